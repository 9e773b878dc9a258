// Entity series, churn, anomaly, thermal state and friction transitions across ticks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "signals_support.h"

namespace {

using halvern_history::History;
using halvern_history::detail::state_of;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::ThermalState;
using halvern_model::TimelineCategory;
using halvern_model::TimelineEvent;
using halvern_model::TimelineSeverity;
using signals_test::kMiB;
using signals_test::make_entity;
using signals_test::run_tick;
using signals_test::titles;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Copies the matching events in their original order. One tick can return events of several
// categories, so a test that expects an exact list first narrows it to the category it checks.
std::vector<TimelineEvent> of_category(const std::vector<TimelineEvent>& events,
                                       TimelineCategory category) {
  std::vector<TimelineEvent> out;
  for (const auto& e : events)
    if (e.category == category) out.push_back(e);
  return out;
}

// The series take 31 values, one more than they hold, so exactly one value must fall off the
// front. The first tick is checked on its own to show that each series starts with a single value
// and no padding.
TEST(EntitySeries, TrendHoldsTheLatestThirtyOfEachMetric) {
  History history;
  std::vector<EntitySnapshot> entities{make_entity("process:a", "A")};
  for (int i = 1; i <= 31; ++i) {
    auto& m = entities[0].metrics;
    entities[0].friction.total_score = static_cast<float>(i);
    m.cpu_percent = static_cast<float>(i);
    m.memory_resident_bytes = static_cast<std::uint64_t>(i);
    // Fixed read and receive rates that differ from each other show that the two activity series
    // store sums: the first tick must give 1 + 1 = 2 for disk and 2 + 1 = 3 for network.
    m.disk_read_bps = 1;
    m.disk_write_bps = static_cast<std::uint64_t>(i);
    m.network_receive_bps = 2;
    m.network_send_bps = static_cast<std::uint64_t>(i);
    m.wakeups_per_second = static_cast<float>(i);
    // The tick fills in the trend on the entity passed to it, which is why the results are read
    // back from the same vector afterwards.
    run_tick(history, static_cast<std::uint64_t>(i) * 2'000, HostSnapshot{}, entities);
    const auto& trend = entities[0].trend;
    if (i == 1) {
      EXPECT_THAT(trend.friction, ElementsAre(1.0f));
      EXPECT_THAT(trend.cpu_percent, ElementsAre(1.0f));
      EXPECT_THAT(trend.memory_resident_bytes, ElementsAre(1u));
      EXPECT_THAT(trend.disk_activity_bps, ElementsAre(2u));
      EXPECT_THAT(trend.network_activity_bps, ElementsAre(3u));
      EXPECT_THAT(trend.wakeups_per_second, ElementsAre(1.0f));
    }
  }
  const auto& trend = entities[0].trend;
  ASSERT_EQ(trend.friction.size(), 30u);
  // After 31 ticks the value 1 has been dropped, leaving 2 to 31 with the oldest first. The last
  // network value is 2 + 31 = 33.
  EXPECT_EQ(trend.friction.front(), 2.0f);
  EXPECT_EQ(trend.friction.back(), 31.0f);
  EXPECT_EQ(trend.wakeups_per_second.size(), 30u);
  EXPECT_EQ(trend.memory_resident_bytes.front(), 2u);
  EXPECT_EQ(trend.network_activity_bps.back(), 33u);
}

TEST(Churn, DiskFiresAtThresholdAndRearmsAfterAQuietTick) {
  // 2^25 is 33,554,432 bytes per second, which the messages below print as 32.0 MiB/s.
  constexpr std::uint64_t kThreshold = std::uint64_t{1} << 25;
  // Each pair is a total disk rate and the number of events expected. The rates run just below, at
  // and above the threshold, then below and at it again: the limit is inclusive, staying above it
  // is silent, and one tick below is enough to allow a second event.
  const std::vector<std::pair<std::uint64_t, std::size_t>> steps = {
      {kThreshold - 1, 0}, {kThreshold, 1}, {kThreshold * 2, 0},
      {kThreshold - 1, 0}, {kThreshold, 1},
  };
  History history;
  std::uint64_t now = 0;
  for (const auto& [disk, expected] : steps) {
    SCOPED_TRACE(disk);
    // A new entity is built for each step, so whatever suppresses the repeat event has to live in
    // the history under the entity's id. It also means the recommendation counted below comes from
    // this tick alone.
    std::vector<EntitySnapshot> entities{make_entity("process:a", "Indexer")};
    // Subtracting the same truncated quarter that is used for writes keeps the sum exact. For
    // 33,554,431 the parts are 25,165,824 and 8,388,607, so neither rate reaches the threshold and
    // only their total decides.
    entities[0].metrics.disk_read_bps = disk - disk / 4;
    entities[0].metrics.disk_write_bps = disk / 4;
    entities[0].metrics.process_count = 3;
    now += 2'000;
    const auto events =
        of_category(run_tick(history, now, HostSnapshot{}, entities), TimelineCategory::Friction);
    ASSERT_EQ(events.size(), expected);
    if (expected == 0) continue;
    EXPECT_EQ(events[0].title, "Indexer is causing disk churn");
    EXPECT_EQ(events[0].severity, TimelineSeverity::Warning);
    // Both firing steps sit exactly on the threshold, so one literal text fits them. A step that
    // fires at another rate would need its own expected text.
    EXPECT_EQ(events[0].detail,
              "This entity is driving about 32.0 MiB/s of read + write throughput across 3 "
              "process(es).");
    ASSERT_EQ(entities[0].recommendations.size(), 1u);
    EXPECT_EQ(entities[0].recommendations[0].title, "Reduce disk churn");
    EXPECT_EQ(entities[0].recent_change_summary,
              "Disk throughput climbed to 32.0 MiB/s across this entity.");
  }
}

TEST(Churn, WakeupAndBackgroundNetworkChurn) {
  History history;
  std::vector<EntitySnapshot> entities{make_entity("process:w", "Watcher"),
                                       make_entity("process:f", "Front"),
                                       make_entity("process:s", "Sync")};
  entities[0].metrics.wakeups_per_second = 1200;
  entities[1].metrics.is_foreground = true;
  // Far more traffic than the Sync entity has, so only the foreground flag can explain why no
  // event appears for this one.
  entities[1].metrics.network_receive_bps = 500 * kMiB;
  entities[2].metrics.network_receive_bps = 12 * kMiB;
  entities[2].metrics.network_send_bps = 4 * kMiB;  // exactly 16 MiB/s
  const auto events =
      of_category(run_tick(history, 2'000, HostSnapshot{}, entities), TimelineCategory::Friction);
  ASSERT_THAT(titles(events),
              ElementsAre("Watcher is generating timer churn", "Sync is busy in the background"));
  EXPECT_EQ(events[0].detail,
            "Wakeups climbed to about 1200/s, which is consistent with a noisy watcher, polling "
            "loop, extension host, or background refresh cycle.");
  EXPECT_EQ(events[1].detail,
            "Background network activity reached 16.0 MiB/s. Check sync, downloads, uploads, or "
            "remote dev sessions tied to this entity.");
  EXPECT_EQ(entities[0].recent_change_summary, "Wakeups climbed to about 1200/s for this entity.");
  EXPECT_EQ(entities[1].recent_change_summary, std::nullopt);  // foreground: never
  EXPECT_EQ(entities[2].recent_change_summary,
            "Background network activity reached 16.0 MiB/s for this entity.");
  // Wakeup churn sets a summary but adds no recommendation, unlike disk churn.
  EXPECT_THAT(entities[0].recommendations, IsEmpty());

  // Conditions that persist do not fire again.
  EXPECT_THAT(
      of_category(run_tick(history, 4'000, HostSnapshot{}, entities), TimelineCategory::Friction),
      IsEmpty());
}

// Runs the friction series through one entity so that the last value is scored on an
// evaluating update; returns the anomaly events of that update.
std::vector<TimelineEvent> anomaly_after(History& history, const std::vector<float>& series,
                                         EntitySnapshot& last_state) {
  // The update whose pre-increment counter is a multiple of 5 evaluates.
  state_of(history).anomaly_tick = static_cast<std::uint8_t>((10 - (series.size() - 1) % 5) % 5);
  // Worked example for the counter set above: seven values give (10 - 6 % 5) % 5 = 4, so the
  // updates see 4, 5, 6, 7, 8, 9, 10 and the seventh evaluates. The second does too, but fewer
  // than five values raise no flag.
  std::vector<TimelineEvent> events;
  std::uint64_t now = 0;
  for (const float score : series) {
    std::vector<EntitySnapshot> entities{make_entity("process:a", "Builder")};
    entities[0].friction.total_score = score;
    now += 2'000;
    // Assigned rather than appended, so events from earlier updates are discarded and only those
    // of the last one are returned.
    events =
        of_category(run_tick(history, now, HostSnapshot{}, entities), TimelineCategory::Anomaly);
    last_state = entities[0];
  }
  return events;
}

// Mean and deviation include the newest score, and the squared differences are divided by the full
// count. For 10, 10, 10, 10, 40 the mean is 16 and the deviation 12, so the limit is 16 + 24 = 40,
// which the score meets but does not exceed. With six tens the mean is about 14.3, the deviation
// about 10.5 and the limit about 35.3, so 40 is flagged.
TEST(Anomaly, FlagsOnlyScoresMoreThanTwoDeviationsAboveTheMean) {
  struct Case {
    const char* name;
    std::vector<float> series;
    bool flagged;
  };
  const std::vector<Case> cases = {
      {"exactly two deviations", {10, 10, 10, 10, 40}, false},
      {"about 2.45 deviations", {10, 10, 10, 10, 10, 10, 40}, true},
      {"constant", {30, 30, 30, 30, 30, 30}, false},
      {"fewer than five values", {10, 10, 10, 90}, false},
      {"deviation below 1", {10, 10, 10, 10, 10, 10, 10, 10, 12}, false},
  };
  // The last case would pass the two-deviation test: its mean is about 10.22 and its deviation
  // about 0.63, putting 12 some 2.8 deviations up. It stays unflagged only because a deviation
  // below 1 is ruled out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    History history;
    EntitySnapshot entity;
    const auto events = anomaly_after(history, c.series, entity);
    EXPECT_EQ(entity.anomaly_detected, c.flagged);
    // Looking the id up with at() also requires an entry to exist for an entity that was not
    // flagged.
    EXPECT_EQ(state_of(history).anomaly_flags.at("process:a"), c.flagged);
    if (!c.flagged) {
      EXPECT_THAT(events, IsEmpty());
      continue;
    }
    ASSERT_THAT(titles(events), ElementsAre("Builder anomaly detected"));
    EXPECT_EQ(events[0].severity, TimelineSeverity::Warning);
    EXPECT_EQ(events[0].detail, "Friction 40.0 is unusually high for this entity");
    EXPECT_EQ(entity.recent_change_summary,
              "Friction jumped to 40.0, which is unusual for this entity.");
  }
}

TEST(Anomaly, FlagHoldsBetweenEvaluationsAndFiresOnceWhileHeld) {
  History history;
  EntitySnapshot entity;
  ASSERT_EQ(anomaly_after(history, {10, 10, 10, 10, 10, 10, 40}, entity).size(), 1u);
  ASSERT_TRUE(entity.anomaly_detected);
  // The next four updates copy the flag whatever the score does; the fifth re-evaluates.
  std::uint64_t now = 100'000;
  // The helper's seven ticks ended at 14,000, so starting from 100,000 keeps time moving forward
  // in the shared history.
  for (int i = 1; i <= 5; ++i) {
    std::vector<EntitySnapshot> entities{make_entity("process:a", "Builder")};
    // By the fifth update the series holds ten tens, 40 and 200, with a mean near 28.3 and a
    // deviation near 52.4. The limit is then about 133, so 200 is flagged again and the flag never
    // drops in between.
    entities[0].friction.total_score = i < 5 ? 10.0f : 200.0f;
    now += 2'000;
    const auto events =
        of_category(run_tick(history, now, HostSnapshot{}, entities), TimelineCategory::Anomaly);
    EXPECT_TRUE(entities[0].anomaly_detected) << i;
    EXPECT_THAT(events, IsEmpty()) << i;  // still flagged at the fifth: no new event
  }
}

TEST(ThermalState, RisesNameTheTopThreeAndMarkThem) {
  struct Step {
    ThermalState state;
    std::vector<std::string> titles;
  };
  // An event needs a state higher than the one of the previous tick. Repeating Fair or falling
  // from Critical to Fair is silent, while the last Fair fires again because Nominal came just
  // before it, so the comparison is not with the highest state seen. A new history already treats
  // Fair as a rise.
  const std::vector<Step> steps = {
      {ThermalState::Fair, {"Thermal state: fair"}},
      {ThermalState::Fair, {}},
      {ThermalState::Serious, {"Thermal state: serious"}},
      {ThermalState::Critical, {"Thermal state: critical"}},
      {ThermalState::Fair, {}},
      {ThermalState::Nominal, {}},
      {ThermalState::Fair, {"Thermal state: fair"}},
  };
  History history;
  std::uint64_t now = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(now);
    // Four entities, one more than the contributor limit, so that D shows who is left out.
    std::vector<EntitySnapshot> entities{
        make_entity("process:a", "A"), make_entity("process:b", "B"), make_entity("process:c", "C"),
        make_entity("process:d", "D")};
    HostSnapshot host;
    host.thermal_state = step.state;
    now += 2'000;
    const auto events =
        of_category(run_tick(history, now, host, entities), TimelineCategory::Thermal);
    EXPECT_THAT(titles(events), ElementsAreArray(step.titles));
    if (!events.empty()) {
      EXPECT_EQ(events[0].severity, TimelineSeverity::Warning);
      EXPECT_EQ(events[0].entity_id, std::nullopt);
      EXPECT_EQ(events[0].detail, "Top contributors: A, B, C");
    }
    // Contributors follow the current state, not the events: ticks that stay at Fair or fall back
    // to it still list and mark three entities, and only Nominal clears them.
    if (step.state == ThermalState::Nominal) {
      EXPECT_THAT(state_of(history).thermal_top_contributors, IsEmpty());
      EXPECT_EQ(entities[0].thermal_contribution, std::nullopt);
    } else {
      EXPECT_THAT(state_of(history).thermal_top_contributors,
                  ElementsAre("process:a", "process:b", "process:c"));
      EXPECT_EQ(entities[2].thermal_contribution,
                "Likely contributing to " + std::string(halvern_model::display_text(step.state)) +
                    " thermal state");
      EXPECT_EQ(entities[3].thermal_contribution, std::nullopt);
    }
  }

  // A rise with no entities names nobody.
  History empty;
  HostSnapshot host;
  host.thermal_state = ThermalState::Serious;
  const auto events = of_category(run_tick(empty, 2'000, host, {}), TimelineCategory::Thermal);
  ASSERT_EQ(events.size(), 1u);
  // The event is still sent when there is nobody to list, and its detail ends after the prefix.
  EXPECT_EQ(events[0].detail, "Top contributors: ");
}

TEST(FrictionTransitions, ActivationsAndSpikesOfTheTopFive) {
  History history;
  std::vector<EntitySnapshot> entities;
  const std::vector<std::pair<float, EntityKind>> first = {
      {25, EntityKind::App},    {17, EntityKind::App}, {12, EntityKind::App},
      {30, EntityKind::Daemon}, {0, EntityKind::App},  {90, EntityKind::App}};
  // Entities are considered by position, not by score: the last one has the highest score, 90, yet
  // is ignored because it comes sixth.
  for (std::size_t i = 0; i < first.size(); ++i) {
    entities.push_back(make_entity("process:" + std::to_string(i), "E" + std::to_string(i)));
    entities[i].friction.total_score = first[i].first;
    entities[i].entity_kind = first[i].second;
    entities[i].friction.reasons = {"high CPU", "many wakeups"};
  }
  const auto events = run_tick(history, 2'000, HostSnapshot{}, entities);
  // A first sighting counts as a rise from zero. E0 at 25 gives only an activation although it
  // also rose by more than 15, so an entity gets one event at most here. E1 at 17 is too low to
  // activate but rose enough to spike, and E2 at 12 does neither.
  ASSERT_THAT(titles(events), ElementsAre("E0 became active", "E1 friction spiked",
                                          "Background agent E3 became active"));
  EXPECT_EQ(events[0].category, TimelineCategory::Lifecycle);
  EXPECT_EQ(events[0].severity, TimelineSeverity::Warning);
  EXPECT_EQ(events[0].detail, "high CPU, many wakeups");
  EXPECT_EQ(events[1].category, TimelineCategory::Friction);
  EXPECT_EQ(events[1].severity, TimelineSeverity::Critical);
  EXPECT_EQ(events[2].entity_id, "process:3");
  EXPECT_FALSE(state_of(history).last_friction.contains("process:5"));  // sixth: never looked at

  // Next tick: E0 +15 spikes, E1 +14 does not, the foreground daemon is just active.
  entities[0].friction.total_score = 40;
  // From 17 to 31, E1 passes the 25 that activated E0 but yields no activation either, so the
  // earlier score matters as well as the new one.
  entities[1].friction.total_score = 31;
  entities[3].friction.total_score = 30;
  entities[4].friction.total_score = 22;
  entities[4].entity_kind = EntityKind::Service;
  // Being in the foreground removes the "Background agent" prefix that E3 received.
  entities[4].metrics.is_foreground = true;
  EXPECT_THAT(titles(run_tick(history, 4'000, HostSnapshot{}, entities)),
              ElementsAre("E0 friction spiked", "E4 became active"));
}

}  // namespace
