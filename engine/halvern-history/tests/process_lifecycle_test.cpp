// Process bursts, relaunches, restart loops and hot short-lived exits across ticks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "signals_support.h"

namespace {

using halvern_history::EntityProcesses;
using halvern_history::History;
using halvern_history::ProcessSample;
using halvern_history::detail::state_of;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::TimelineCategory;
using halvern_model::TimelineEvent;
using halvern_model::TimelineSeverity;
using signals_test::kMiB;
using signals_test::make_entity;
using signals_test::run_tick;
using signals_test::titles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Milliseconds, chosen far from zero: unsigned subtractions such as kBase - 60'000 cannot wrap,
// and seeded stamps such as 1'000 lie more than two hours in the past.
constexpr std::uint64_t kBase = 10'000'000;
const std::string kHelperPath = "/opt/app/helper";

// A `start` of 0 stands for an unknown start time. The launcher is left unset here; tests that
// need one assign `launched_by` on the result.
ComponentSnapshot component(std::uint32_t pid, std::uint64_t start, std::string title,
                            std::optional<std::string> exe = std::nullopt, float cpu = 0) {
  ComponentSnapshot c;
  c.title = std::move(title);
  c.process_id = pid;
  c.start_time_millis = start;
  c.executable_path = std::move(exe);
  c.cpu_percent = cpu;
  return c;
}

EntitySnapshot app(std::vector<ComponentSnapshot> components) {
  EntitySnapshot e = make_entity("process-path:/opt/app", "App");
  e.components = std::move(components);
  // Counted from e.components, because the parameter has just been moved from and its size can no
  // longer be relied on.
  e.metrics.process_count = static_cast<std::uint32_t>(e.components.size());
  return e;
}

// The entities are taken by mutable reference because the history writes recommendations and
// change summaries back into them, and the tests read those after the call. With the default empty
// `processes`, the components are what the history has to go by.
std::vector<TimelineEvent> tick(History& history, std::uint64_t now,
                                std::vector<EntitySnapshot>& entities,
                                std::span<const EntityProcesses> processes = {}) {
  return run_tick(history, now, HostSnapshot{}, entities, processes);
}

// Two separate roads lead to a burst report: at least three distinct new processes, or a single
// one that is busy. At 35 % CPU one launch is enough, and the severity rises from Info to Warning.
TEST(ProcessBursts, NewProcessGroupsReportAtThreeOrWhenHot) {
  struct Case {
    const char* name;
    std::vector<ComponentSnapshot> components;
    // Empty when no event is due; `severity` and `detail` are then never read, because the loop
    // moves on before comparing them.
    std::vector<std::string> titles;
    TimelineSeverity severity;
    std::string detail;
  };
  const std::uint64_t now = kBase;
  // The age limit includes its end: a start 15'000 ms back is counted, which makes four in the
  // first case, while 15'001 ms is not. The detail names three labels at most, so "d" is missing
  // from the text although the title counts it.
  const std::vector<Case> cases = {
      {"four new, one exactly 15 s old",
       {component(1, now - 1'000, "a"), component(2, now - 2'000, "b"),
        component(3, now - 15'000, "c"), component(4, now - 1'000, "d")},
       {"App spawned 4 new process(es)"},
       TimelineSeverity::Info,
       "Recent launches: a, b, c. Most likely launcher: the current app/process tree"},
      {"two new", {component(1, now - 1'000, "a"), component(2, now - 1'000, "b")}, {}, {}, ""},
      {"one hot",
       {component(1, now - 1'000, "a", std::nullopt, 35)},
       {"App spawned 1 new process(es)"},
       TimelineSeverity::Warning,
       "Recent launches: a. Most likely launcher: the current app/process tree"},
      {"older than 15 s",
       {component(1, now - 15'001, "a"), component(2, now - 20'000, "b"),
        component(3, now - 20'000, "c")},
       {},
       {},
       ""},
      {"repeated key counts once",
       {component(1, now - 1'000, "a"), component(1, now - 1'000, "a"),
        component(2, now - 1'000, "b")},
       {},
       {},
       ""},
      {"start time unknown",
       {component(1, 0, "a"), component(2, 0, "b"), component(3, 0, "c")},
       {},
       {},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new history per case, since processes remembered from an earlier case would no longer
    // count as new.
    History history;
    std::vector<EntitySnapshot> entities{app(c.components)};
    const auto events = tick(history, now, entities);
    EXPECT_THAT(titles(events), ::testing::ElementsAreArray(c.titles));
    // A quiet tick must leave the entity without advice as well. The `continue` also keeps the
    // checks below from indexing an empty list.
    if (events.empty()) {
      EXPECT_THAT(entities[0].recommendations, IsEmpty());
      continue;
    }
    EXPECT_EQ(events[0].category, TimelineCategory::Lifecycle);
    EXPECT_EQ(events[0].severity, c.severity);
    EXPECT_EQ(events[0].entity_id, "process-path:/opt/app");
    EXPECT_EQ(events[0].detail, c.detail);
    ASSERT_EQ(entities[0].recommendations.size(), 1u);
    EXPECT_EQ(entities[0].recommendations[0].title, "Inspect recent process churn");
  }
}

TEST(ProcessBursts, BurstWritesRecommendationSummaryAndLauncher) {
  History history;
  // Only this one of the three components knows its launcher, and that is enough for the detail to
  // name it in place of the fallback text about the current tree.
  auto with_launcher = component(3, kBase - 500, "c");
  with_launcher.launched_by = "systemd";
  std::vector<EntitySnapshot> entities{
      app({component(1, kBase - 500, "a"), component(2, kBase - 500, "b"), with_launcher})};
  const auto events = tick(history, kBase, entities);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].detail, "Recent launches: a, b, c. Most likely launcher: systemd");
  EXPECT_EQ(entities[0].recommendations[0].detail,
            "Halvern saw 3 new process(es) under this entity in the last few seconds. Check "
            "helpers, extensions, watchers, or child tasks first.");
  EXPECT_EQ(entities[0].recent_change_summary,
            "A burst of 3 new processes appeared under this entity.");

  // Seen once, the same processes are no longer new.
  EXPECT_THAT(tick(history, kBase + 2'000, entities), IsEmpty());
}

// The single cool launch is below the burst limit of three, so the loop report has to stand alone
// in the list of titles.
TEST(ProcessBursts, RelaunchOfALabelWithTwoExitsIsARestartLoop) {
  History history;
  // Exits are keyed by executable path when there is one, not by title, which is why the texts
  // below say /opt/app/helper and not "helper". Both stamps are far older than a minute, so the
  // relaunch check counts stored exits without a time window.
  state_of(history).exit_history[kHelperPath] = {1'000, 2'000};  // old, still counted
  auto helper = component(7, kBase - 1'000, "helper", kHelperPath);
  helper.launched_by = "systemd";
  std::vector<EntitySnapshot> entities{app({helper})};
  const auto events = tick(history, kBase, entities);
  ASSERT_THAT(titles(events), ElementsAre("App may be restart-looping"));
  EXPECT_EQ(events[0].severity, TimelineSeverity::Critical);
  EXPECT_EQ(events[0].detail,
            "/opt/app/helper relaunched after multiple short-lived exits. Most likely launcher: "
            "systemd");
  ASSERT_EQ(entities[0].recommendations.size(), 1u);
  EXPECT_EQ(entities[0].recommendations[0].title, "Investigate restart loop");
  // The Linux words: user services, not launch agents.
  EXPECT_EQ(entities[0].recommendations[0].detail,
            "Halvern saw /opt/app/helper relaunch after repeated short-lived exits. Check helpers, user "
            "services, extensions, or child processes that may be crashing and restarting.");
  EXPECT_EQ(entities[0].recent_change_summary,
            "Repeated short-lived relaunches suggest a restart loop for /opt/app/helper.");
}

// A helper that lives one second and is relaunched every four: the third exit within a
// minute reports the loop, later exits stay quiet until a minute after that report.
TEST(RestartLoops, ReportedOncePerMinute) {
  History history;
  std::vector<std::uint64_t> loop_reports;
  std::vector<std::uint64_t> relaunch_reports;
  std::uint32_t pid = 100;
  // Ticks run from +0 s to +80 s so that the second report, due at +74 s, falls inside the loop.
  for (std::uint64_t now = kBase; now <= kBase + 80'000; now += 2'000) {
    // Seen at +0 s, +4 s, +8 s and so on, gone at +2 s, +6 s, +10 s. Each absence is what the
    // history takes for an exit.
    const bool present = (now - kBase) % 4'000 == 0;
    // The pid is raised and the start time moves with every launch, so each helper is a different
    // process under the same label. Starting 1 s before it is seen, it is found gone 3 s after its
    // start, well below the 30 s limit for a short life.
    std::vector<EntitySnapshot> entities{
        app(present ? std::vector{component(++pid, now - 1'000, "helper", kHelperPath)}
                    : std::vector<ComponentSnapshot>{})};
    // One tick may bring both kinds of report, so events are sorted by title and not by position.
    for (const auto& event : tick(history, now, entities)) {
      if (event.title == "App may be in a restart loop") {
        loop_reports.push_back(now);
        EXPECT_EQ(event.severity, TimelineSeverity::Critical);
        // The texts are compared once, on the first report, when exactly three exits are stored
        // and the count in the detail is known.
        if (loop_reports.size() == 1) {
          EXPECT_EQ(event.detail,
                    "/opt/app/helper exited 3 times within about a minute. Last seen helper: "
                    "helper.");
          EXPECT_EQ(entities[0].recommendations.at(0).title, "Investigate restart loop");
          EXPECT_EQ(entities[0].recommendations.at(0).detail,
                    "Halvern saw repeated short-lived exits for /opt/app/helper. Check helpers, user "
                    "services, extensions, or child processes that may be crashing and restarting.");
          EXPECT_EQ(entities[0].recent_change_summary,
                    "Halvern observed repeated short-lived exits for /opt/app/helper within "
                    "about a minute.");
        }
      } else if (event.title == "App may be restart-looping") {
        relaunch_reports.push_back(now);
      } else {
        // No third kind of event is expected: one new helper at 0 % CPU is neither a burst nor a
        // hot loss. The failure is recorded and the loop goes on, so later ticks still show up in
        // the result.
        ADD_FAILURE() << event.title;
      }
    }
  }
  // Exits at +2 s, +6 s, +10 s...; the report at +10 s holds until +70 s has passed.
  EXPECT_THAT(loop_reports, ElementsAre(kBase + 10'000, kBase + 74'000));
  // Every launch after the second exit is a relaunch of the looping label.
  ASSERT_FALSE(relaunch_reports.empty());
  // Exits at +2 s and +6 s come first; the launch at +4 s has one exit behind it and stays quiet,
  // the one at +8 s has two.
  EXPECT_EQ(relaunch_reports.front(), kBase + 8'000);
}

// A hot loss needs a life of at most about half a minute and enough load. 40 % CPU alone is too
// little, 45 % is enough, and 40 % is enough once 2 MiB/s of disk or 250 wakeups come with it.
TEST(RestartLoops, LongLivedOrCoolExitsAreRecordedQuietly) {
  struct Case {
    const char* name;
    std::uint64_t lifetime;
    float cpu;
    std::uint64_t disk_bps;
    float wakeups;
    std::optional<std::string> detail;  // the hot-loss detail, when one is due
  };
  const std::vector<Case> cases = {
      {"40 % CPU only", 4'000, 40, 0, 0, std::nullopt},
      {"45 % CPU", 4'000, 45, 0, 0,
       "helper exited after 4.0s with 45.0% CPU / 0.0 MiB/s disk / 0.0 MiB/s network."},
      {"40 % CPU and 2 MiB/s disk", 4'500, 40, 2 * kMiB, 0,
       "helper exited after 4.5s with 40.0% CPU / 2.0 MiB/s disk / 0.0 MiB/s network."},
      {"40 % CPU and 250 wakeups", 4'000, 40, 0, 250,
       "helper exited after 4.0s with 40.0% CPU / 0.0 MiB/s disk / 0.0 MiB/s network."},
      {"hot but lived 31 s", 31'000, 90, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    History history;
    // Two recent exits: a third would be a loop unless the process lived too long.
    if (c.lifetime > 30'000)
      state_of(history).exit_history[kHelperPath] = {kBase - 4'000, kBase - 2'000};
    // Counted back from the tick that finds the process gone, not from the one that sees it: a
    // lifetime of 4'000 gives a start 2 s before kBase.
    const std::uint64_t start = kBase + 2'000 - c.lifetime;
    std::vector<EntitySnapshot> entities{app({component(9, start, "helper", kHelperPath, c.cpu)})};
    // The rates belong to the entity and are shared among its processes; with a single process it
    // receives the whole amount, so 2 MiB/s shows up unchanged in the detail.
    entities[0].metrics.disk_write_bps = c.disk_bps;
    entities[0].metrics.wakeups_per_second = c.wakeups;
    // The events of this tick are dropped on purpose: a busy new process may be reported as a
    // burst here, and only the exit is under test.
    tick(history, kBase, entities);
    // The entity stays while its process list becomes empty, so it is the process that ends and
    // not the entity.
    entities = {app({})};
    const auto events = tick(history, kBase + 2'000, entities);
    if (c.detail) {
      ASSERT_THAT(titles(events), ElementsAre("App lost a short-lived hot process"));
      EXPECT_EQ(events[0].severity, TimelineSeverity::Warning);
      EXPECT_EQ(events[0].detail, *c.detail);
    } else {
      EXPECT_THAT(events, IsEmpty());
    }
    // The exit is stored with the time of the tick that noticed it, in the quiet cases too, and
    // the observation is removed so that the same exit cannot be counted again.
    EXPECT_EQ(state_of(history).exit_history.at(kHelperPath).back(), kBase + 2'000);
    EXPECT_THAT(state_of(history).process_observations, IsEmpty());
  }
}

// Labels whose stored exits can no longer matter are dropped; labels that still make a
// relaunch candidate are kept however old.
TEST(RestartLoops, ExitHistoryForgetsOnlyWhatCannotMatter) {
  History history;
  state_of(history).exit_history["/opt/old-pair"] = {1'000, 2'000};
  // Already 40 s old, so its exit is no loop candidate, yet it is still written to the exit
  // history.
  std::vector<EntitySnapshot> entities{app({component(1, kBase - 40'000, "once", "/opt/once")})};
  tick(history, kBase, entities);
  entities = {app({})};
  tick(history, kBase + 2'000, entities);
  EXPECT_EQ(state_of(history).exit_history.at("/opt/once").size(), 1u);
  // The exit was stored at +2'000, so it is now 60'001 ms old, just beyond the minute. The pair is
  // much older but stays, because two stored exits make the next launch a relaunch report.
  tick(history, kBase + 62'001, entities);
  EXPECT_FALSE(state_of(history).exit_history.contains("/opt/once"));
  EXPECT_TRUE(state_of(history).exit_history.contains("/opt/old-pair"));
}

// An entity of twelve processes whose components show a different top eight every
// tick: nothing has exited or spawned, so nothing is reported.
TEST(ProcessLifecycle, ProcessesOutsideTheTopEightAreNotExits) {
  const std::string exe = "/usr/lib/chromium/chromium";
  EntityProcesses all{"bundle-path:/usr/lib/chromium", {}};
  // Starts differ by 1 ms and lie 5 s back, so the twelve are distinct and all count as new on the
  // first tick.
  for (std::uint32_t i = 0; i < 12; ++i)
    all.processes.push_back(ProcessSample{1000 + i, kBase - 5'000 + i, "chromium", exe, {}, 1.0f});

  History history;
  std::vector<std::vector<std::string>> events_per_tick;
  for (std::uint64_t t = 0; t < 12; ++t) {
    EntitySnapshot entity = make_entity(all.entity_id, "Chromium");
    for (std::uint64_t k = 0; k < 8; ++k) {
      // The window of eight moves by three per tick: 0 to 7, then 3 to 10, then 6 to 11 followed
      // by 0 and 1. Taken from the components alone, three processes would seem to vanish at each
      // step.
      const ProcessSample& p = all.processes[(t * 3 + k) % 12];
      entity.components.push_back(
          component(p.pid, p.start_time_millis, p.title, exe, p.cpu_percent));
    }
    std::vector<EntitySnapshot> entities{std::move(entity)};
    events_per_tick.push_back(
        titles(run_tick(history, kBase + t * 2'000, HostSnapshot{}, entities, {&all, 1})));
    // Twelve observations against eight components: the full list is what gets tracked.
    EXPECT_EQ(state_of(history).process_observations.size(), 12u);
  }
  EXPECT_THAT(events_per_tick.front(), ElementsAre("Chromium spawned 12 new process(es)"));
  for (std::size_t t = 1; t < events_per_tick.size(); ++t)
    EXPECT_THAT(events_per_tick[t], IsEmpty());
  EXPECT_THAT(state_of(history).exit_history, IsEmpty());

  // Spawns outside the top eight are seen too, and a real exit is recorded once.
  const std::uint64_t now = kBase + 24'000;
  // Pid 1000 ends after 29 s. That is a short life, but at 1 % CPU and as the first exit of its
  // label it brings no event, only an entry in the exit history.
  all.processes.erase(all.processes.begin());
  for (std::uint32_t i = 0; i < 3; ++i)
    all.processes.push_back(ProcessSample{2000 + i, now - 1'000, "chromium", exe, {}, 0});
  // No components at all this time, so the three spawns can only be seen through the process list.
  std::vector<EntitySnapshot> entities{make_entity(all.entity_id, "Chromium")};
  EXPECT_THAT(titles(run_tick(history, now, HostSnapshot{}, entities, {&all, 1})),
              ElementsAre("Chromium spawned 3 new process(es)"));
  ASSERT_TRUE(state_of(history).exit_history.contains(exe));
  EXPECT_EQ(state_of(history).exit_history.at(exe).size(), 1u);
}

// The entity has no components and a process_count of 0, so the divisor of 4 can only come from
// the process list.
TEST(ProcessLifecycle, RatesAreSharedOverAllProcesses) {
  History history;
  EntityProcesses all{"process-path:/opt/app", {}};
  for (std::uint32_t i = 0; i < 4; ++i)
    all.processes.push_back(ProcessSample{10 + i, kBase - 60'000, "worker", kHelperPath, {}, 2});
  std::vector<EntitySnapshot> entities{app({})};
  // Read and write are added before the division: 10 + 3 = 13, and 13 / 4 gives 3 in whole bytes.
  // Wakeups are divided as floats, 6 / 4 = 1.5.
  entities[0].metrics.disk_read_bps = 10;
  entities[0].metrics.disk_write_bps = 3;
  entities[0].metrics.network_send_bps = 8;
  entities[0].metrics.wakeups_per_second = 6;
  tick(history, kBase, entities, {&all, 1});
  ASSERT_EQ(state_of(history).process_observations.size(), 4u);
  // Observations are keyed by start time first, then pid, so a reused pid with another start time
  // is a different process.
  const auto& obs = state_of(history).process_observations.at({kBase - 60'000, 10});
  EXPECT_EQ(obs.disk_bps, 3u);  // 13 / 4, whole bytes
  EXPECT_EQ(obs.network_bps, 2u);
  EXPECT_FLOAT_EQ(obs.wakeups_per_second, 1.5f);
  EXPECT_EQ(obs.entity_id, "process-path:/opt/app");
  EXPECT_EQ(obs.display_name, "App");
  EXPECT_EQ(obs.executable_path, kHelperPath);
}

}  // namespace
