/*
 * Checks what History publishes and how it bounds its data, along with push_recommendation and the
 * interning of entity ids. Events enter through push_event or record_regression, stay in the
 * History, and are read back from the result of update or from timeline(). Where the public calls
 * give no way in, state_of opens the internal state so a test can plant a stored trend or move the
 * id counter. No History is shared between tests, so times and ids start afresh in each one that
 * uses them.
 */
#include "halvern/history/history.h"
#include "history_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using halvern_history::History;
using halvern_history::push_recommendation;
using halvern_history::detail::state_of;
using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::Recommendation;
using halvern_model::RecommendationSeverity;
using halvern_model::TimelineCategory;
using halvern_model::TimelineEvent;
using halvern_model::TimelineSeverity;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

EntitySnapshot entity(std::string id) {
  EntitySnapshot e;
  e.entity_id = id;
  e.display_name = "Name of " + id;
  return e;
}

std::vector<std::string> event_ids(const std::vector<TimelineEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.id);
  return out;
}

std::vector<std::string> rec_titles(const EntitySnapshot& e) {
  std::vector<std::string> out;
  for (const auto& r : e.recommendations) out.push_back(r.title);
  return out;
}

TEST(History, NewHistoryPublishesNothing) {
  History history;
  const HostSnapshot host;
  std::vector<EntitySnapshot> entities;
  const auto result = history.update(1'000, host, entities);
  EXPECT_THAT(result.timeline, IsEmpty());
  EXPECT_EQ(result.thermal_forecast, std::nullopt);
  EXPECT_THAT(result.host_trend.max_cpu_temperature, IsEmpty());

  // Thresholds are read by position, so reordering them breaks this test even when the values stay
  // the same. Battery health is the one checked for alert_below: there a falling value is the bad
  // direction, and 50 is a floor.
  ASSERT_EQ(history.alert_thresholds().size(), 3u);
  EXPECT_EQ(history.alert_thresholds()[1].metric, "battery_health");
  EXPECT_TRUE(history.alert_thresholds()[1].alert_below);
  EXPECT_FLOAT_EQ(history.alert_thresholds()[1].critical, 50.0f);
}

TEST(History, StepsRunInTheirFixedOrder) {
  // ElementsAre compares order as well as content, so adding, renaming or moving a step must be
  // mirrored here. With the cap last, events written by earlier steps are already counted when the
  // timeline is trimmed.
  EXPECT_THAT(
      History::step_names(),
      ElementsAre("begin-tick", "host-series", "sensor-alerts", "process-lifecycle",
                  "entity-trends", "thermal-state", "connections-and-grouping",
                  "friction-transitions", "agent-sessions", "thermal-forecast", "timeline-cap"));
}

// Several ticks over the same entities: state and timeline carry over, change summaries
// do not, and the entities keep the order friction scoring gave them.
TEST(History, KeepsStateAcrossTicks) {
  History history;
  HostSnapshot host;
  // b stands before a so that a sort by id would show up in the checks after the loop.
  std::vector<EntitySnapshot> entities{entity("process:b"), entity("process:a")};
  entities[0].recommendations.push_back(Recommendation{
      "Reduce active compute", "x", RecommendationSeverity::Urgent, "suspend", 7, "node"});

  // The stale summary and the event are both planted before update runs. The timeline must then
  // hold 1, 2 and 3 events in turn, while the summaries come back empty because nothing in these
  // idle ticks writes a new one.
  for (std::uint64_t tick = 1; tick <= 3; ++tick) {
    const std::uint64_t now = tick * 2'000;
    for (auto& e : entities)
      e.recent_change_summary = "left over from tick " + std::to_string(tick);
    history.push_event(now, TimelineCategory::Friction, TimelineSeverity::Warning,
                       entities[0].entity_id, "title", "detail");
    const auto result = history.update(now, host, entities);
    EXPECT_EQ(result.timeline.size(), tick);
    for (const auto& e : entities) EXPECT_EQ(e.recent_change_summary, std::nullopt);
  }
  EXPECT_EQ(entities[0].entity_id, "process:b");
  EXPECT_THAT(rec_titles(entities[0]), ElementsAre("Reduce active compute"));

  // The host trend is published from the stored series, oldest first, after this
  // tick's value has been added.
  halvern_model::HostTrend stored = state_of(history).host_trend.trend();
  // Only two series are replaced, and with different lengths, to show that they grow
  // independently. The default host then adds one 0 to each: three CPU values become four, and one
  // memory value becomes two.
  stored.cpu_percent = {10, 20, 30};
  stored.memory_used_bytes = {5};
  state_of(history).host_trend.assign(stored);
  const auto result = history.update(8'000, host, entities);
  EXPECT_THAT(result.host_trend.cpu_percent, ElementsAre(10, 20, 30, 0));
  EXPECT_THAT(result.host_trend.memory_used_bytes, ElementsAre(5u, 0u));
  // No event was pushed for the tick at 8000, so the timeline still ends with the one from 6000.
  EXPECT_THAT(event_ids(result.timeline),
              ElementsAre("process:b:2000", "process:b:4000", "process:b:6000"));
}

TEST(History, EventIdsNameTheEntityOrSystemAndRepeat) {
  History history;
  // An id is the entity id, or "system" when there is none, followed by the time. Two events for
  // one subject in the same millisecond therefore share an id, and both are kept, so an id cannot
  // serve as a unique key.
  history.push_event(1'500, TimelineCategory::Host, TimelineSeverity::Critical, std::nullopt,
                     "Memory pressure severe", "d");
  history.push_event(1'500, TimelineCategory::Host, TimelineSeverity::Info, std::nullopt, "t", "d");
  history.push_event(1'500, TimelineCategory::Lifecycle, TimelineSeverity::Info,
                     std::string("terminal:ttys001"), "t", "d");
  history.push_event(1'500, TimelineCategory::Lifecycle, TimelineSeverity::Info,
                     std::string("terminal:ttys001"), "t", "d");
  // The entity list is empty here, yet the terminal events stay: an event does not need its entity
  // to be present in the tick.
  const auto result = history.update(1'500, HostSnapshot{}, {});
  EXPECT_THAT(
      event_ids(result.timeline),
      ElementsAre("system:1500", "system:1500", "terminal:ttys001:1500", "terminal:ttys001:1500"));
  const TimelineEvent& first = result.timeline[0];
  EXPECT_EQ(first.category, TimelineCategory::Host);
  EXPECT_EQ(first.severity, TimelineSeverity::Critical);
  EXPECT_EQ(first.entity_id, std::nullopt);
  EXPECT_EQ(first.title, "Memory pressure severe");
  EXPECT_EQ(result.timeline[2].entity_id, "terminal:ttys001");
}

TEST(History, TimelineKeepsTheNewest120AtTheEndOfAnUpdate) {
  History history;
  for (int i = 0; i < 130; ++i)
    history.push_event(1'000 + i, TimelineCategory::Host, TimelineSeverity::Info, std::nullopt, "t",
                       "d");
  EXPECT_EQ(history.timeline().size(), 130u);  // pushing alone never caps

  // The ids run from system:1000 to system:1129. Trimming 130 events to 120 drops the ten oldest,
  // which leaves system:1010 in front.
  const auto result = history.update(2'000, HostSnapshot{}, {});
  ASSERT_EQ(result.timeline.size(), 120u);
  EXPECT_EQ(result.timeline.front().id, "system:1010");
  EXPECT_EQ(result.timeline.back().id, "system:1129");

  // The next tick keeps the cap as new events arrive.
  history.push_event(3'000, TimelineCategory::Host, TimelineSeverity::Info, std::nullopt, "t", "d");
  const auto next = history.update(3'000, HostSnapshot{}, {});
  ASSERT_EQ(next.timeline.size(), 120u);
  EXPECT_EQ(next.timeline.front().id, "system:1011");
  EXPECT_EQ(next.timeline.back().id, "system:3000");
}

TEST(History, RegressionEventsCapAtOnce) {
  History history;
  for (int i = 0; i < 120; ++i)
    history.push_event(i, TimelineCategory::Host, TimelineSeverity::Info, std::nullopt, "t", "d");
  // The timeline is already full with system:0 to system:119. Recording a regression is event 121
  // and pushes out system:0 straight away, without waiting for an update as push_event does.
  history.record_regression(9'000, "org.example.editor", "memory-creep", TimelineSeverity::Warning,
                            "Editor memory is creeping up", "detail text");
  ASSERT_EQ(history.timeline().size(), 120u);
  EXPECT_EQ(history.timeline().front().id, "system:1");
  const TimelineEvent& event = history.timeline().back();
  EXPECT_EQ(event.id, "regression:org.example.editor:memory-creep:9000");
  EXPECT_EQ(event.category, TimelineCategory::Regression);
  EXPECT_EQ(event.severity, TimelineSeverity::Warning);
  // The subject of a regression appears only in the event id; entity_id stays empty.
  EXPECT_EQ(event.entity_id, std::nullopt);
  EXPECT_EQ(event.title, "Editor memory is creeping up");
  EXPECT_EQ(event.detail, "detail text");
}

TEST(PushRecommendation, DeduplicatesByTitleAndStopsAtFour) {
  EntitySnapshot e = entity("process:a");
  e.recommendations = {
      Recommendation{"Reduce active compute", "a", RecommendationSeverity::Urgent, "suspend", 7,
                     "node"},
      Recommendation{"Relieve memory pressure", "b", RecommendationSeverity::Suggested,
                     std::nullopt, std::nullopt, std::nullopt},
  };
  // A repeated title leaves the existing entry whole, so its detail remains "a" and the new text
  // is dropped.
  push_recommendation(e, "Reduce active compute", "a different detail");
  EXPECT_THAT(rec_titles(e), ElementsAre("Reduce active compute", "Relieve memory pressure"));
  EXPECT_EQ(e.recommendations[0].detail, "a");

  push_recommendation(e, "Third", "c");
  push_recommendation(e, "Fourth", "d");
  // Two entries plus "Third" and "Fourth" fill the list, so "Fifth" is dropped silently and no
  // earlier entry makes room for it.
  push_recommendation(e, "Fifth", "e");
  EXPECT_THAT(rec_titles(e),
              ElementsAre("Reduce active compute", "Relieve memory pressure", "Third", "Fourth"));
  // An entry added by push_recommendation gets severity Suggested and leaves its last three fields
  // empty.
  EXPECT_EQ(e.recommendations[2], (Recommendation{"Third", "c", RecommendationSeverity::Suggested,
                                                  std::nullopt, std::nullopt, std::nullopt}));
  // Titles compare byte for byte.
  push_recommendation(e, "third", "c");
  EXPECT_EQ(e.recommendations.size(), 4u);
}

TEST(InternEntityId, FirstIdIsZeroAndRepeatsAreStable) {
  History history;
  // The id doubles as the index into interned_names. Only a new name advances next_entity_id,
  // which is why three calls with two names leave it at 2.
  EXPECT_EQ(state_of(history).intern_entity_id("process:a"), 0);
  EXPECT_EQ(state_of(history).intern_entity_id("process:b"), 1);
  EXPECT_EQ(state_of(history).intern_entity_id("process:a"), 0);
  EXPECT_EQ(state_of(history).next_entity_id, 2);
  EXPECT_THAT(state_of(history).interned_names, ElementsAre("process:a", "process:b"));
}

TEST(InternEntityId, CounterWrapsAfterTheLastId) {
  History history;
  EXPECT_EQ(state_of(history).intern_entity_id("process:first"), 0);
  // Jumping to the last 16-bit id avoids interning 65,534 names first. Storing a text at index
  // 65535 forces the table to grow to 65536 entries.
  state_of(history).next_entity_id = 65535;
  EXPECT_EQ(state_of(history).intern_entity_id("process:last"), 65535);
  ASSERT_EQ(state_of(history).interned_names.size(), 65536u);
  EXPECT_EQ(state_of(history).interned_names[1], "");  // gaps are empty texts
  EXPECT_EQ(state_of(history).next_entity_id, 0);
  // After the wrap, id 0 is handed out again and its text is overwritten. The lookup by name still
  // remembers the first holder, so two names now map to 0 while the table shows only the newer
  // one.
  EXPECT_EQ(state_of(history).intern_entity_id("process:wrapped"), 0);
  EXPECT_EQ(state_of(history).interned_names[0], "process:wrapped");
  EXPECT_EQ(state_of(history).intern_entity_id("process:first"), 0);
}

}  // namespace
