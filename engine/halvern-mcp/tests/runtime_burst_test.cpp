// The runtime burst explanation: driver levels, MCP pressure, queues, adapter refreshes,
// correlated events and the ranking.
#include "halvern/mcp/reports/runtime/runtime_burst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace halvern_mcp::reports::runtime {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::RuntimeLagMetrics;
using enum halvern_policy::SeverityBand;

// Builds an event with a chosen time. The time is also put in the message, so a failed comparison
// shows which event it was.
DiagnosticsEvent event(std::uint64_t at, DiagnosticsSubsystem subsystem, std::string type,
                       DiagnosticsLevel level = DiagnosticsLevel::Info) {
  auto e = DiagnosticsEvent::builder(level, subsystem, type, "message " + std::to_string(at)).build();
  // Overwrites the time after build(), so order and age in the tests depend on the argument and
  // not on when the test runs.
  e.timestamp_millis = at;
  return e;
}

// Returns a pointer into burst.drivers, or null when no driver has the key. The explanation must
// therefore be a named object that outlives the pointer, not a temporary.
const RuntimeBurstDriver* find_driver(const RuntimeBurstExplanation& burst, std::string_view key) {
  for (const auto& d : burst.drivers) {
    if (d.key == key) return &d;
  }
  return nullptr;
}

// Shortens the table tests to one comparison: nullopt means the driver was not raised at all,
// which differs from a driver raised at Info. The severity is copied out, because the explanation
// it comes from dies on return.
std::optional<halvern_policy::SeverityBand> severity_of(const RuntimeLagMetrics& lag, std::string_view key,
                                                        std::span<const DiagnosticsEvent> events = {}) {
  const auto burst = build_runtime_burst_explanation(1, 10, lag, events);
  const auto* d = find_driver(burst, key);
  return d ? std::optional(d->severity) : std::nullopt;
}

TEST(RuntimeBurstThresholds, EachLevelCountsWhenReachedAndNanReachesNone) {
  // Runs over the whole table, so a row added to kBurstThresholds is held to the same rules
  // without a change here. The rows must have a positive warning level below the critical one for
  // the cases to make sense.
  for (const auto& threshold : kBurstThresholds) {
    // The largest float below the warning level. Together with the case at the level itself it
    // pins the comparison to "reached" rather than "exceeded", with no gap between the two values.
    const float below = std::nextafter(threshold.warning, 0.0f);
    // Infinity passes both levels and is Critical. NaN compares false with everything, so it must
    // end as no driver; a test written as "not below the level" would let it through.
    const struct {
      float value;
      std::optional<halvern_policy::SeverityBand> expected;
    } cases[] = {{below, std::nullopt},
                 {threshold.warning, Warning},
                 {std::nextafter(threshold.critical, 0.0f), Warning},
                 {threshold.critical, Critical},
                 {std::numeric_limits<float>::infinity(), Critical},
                 {std::numeric_limits<float>::quiet_NaN(), std::nullopt}};
    for (const auto& c : cases) {
      // A fresh vector for each value, so its size alone tells whether this push added a driver.
      std::vector<RuntimeBurstDriver> drivers;
      push_threshold_driver(drivers, threshold, c.value);
      ASSERT_EQ(drivers.size(), c.expected ? 1u : 0u) << threshold.key << " " << c.value;
      // Without a driver there is no drivers[0] to look at.
      if (!c.expected) continue;
      EXPECT_EQ(drivers[0].severity, *c.expected) << threshold.key << " " << c.value;
      EXPECT_EQ(drivers[0].key, threshold.key);
      EXPECT_EQ(drivers[0].metric, threshold.metric);
      EXPECT_EQ(drivers[0].detail, threshold.detail);
    }
  }
  std::vector<RuntimeBurstDriver> drivers;
  // Tied to the first row of the table: the recommendation below is the one about scan breadth, so
  // moving another row to the front breaks this part. The value is printed with one decimal and no
  // unit.
  push_threshold_driver(drivers, kBurstThresholds[0], 75.0f);
  EXPECT_EQ(drivers[0].value, "75.0");
  EXPECT_EQ(drivers[0].recommendation,
            "Reduce scan breadth or increase cadence when live investigation does not need full collection.");
}

TEST(RuntimeBurstThresholds, EachFigureFeedsItsOwnDriver) {
  // A pointer to member lets one loop set a different field per case while all others stay at
  // their defaults. Each value is high enough to be Critical for its own driver.
  const struct {
    float RuntimeLagMetrics::*field;
    std::string_view key;
    float value;
  } cases[] = {{&RuntimeLagMetrics::collect_millis, "collect", 150},
               {&RuntimeLagMetrics::history_millis, "history", 100},
               {&RuntimeLagMetrics::persist_millis, "persist", 50},
               {&RuntimeLagMetrics::snapshot_to_render_millis, "ui-render", 120},
               {&RuntimeLagMetrics::self_cpu_percent, "self-cpu", 25},
               {&RuntimeLagMetrics::self_wakeups_per_second, "self-wakeups", 1000}};
  for (const auto& c : cases) {
    RuntimeLagMetrics lag;
    lag.target_tick_millis = 2000;
    lag.*c.field = c.value;
    const auto burst = build_runtime_burst_explanation(1, 10, lag, {});
    // Exactly one driver shows two things: the figure reaches its own driver, and it does not leak
    // into another one.
    ASSERT_EQ(burst.drivers.size(), 1u) << c.key;
    EXPECT_EQ(burst.drivers[0].key, c.key);
    EXPECT_EQ(burst.drivers[0].severity, Critical);
  }
  RuntimeLagMetrics lag;
  // A lower render time than the 120 above, still enough to raise the driver; drivers[0] is read
  // without a size check and depends on that.
  lag.snapshot_to_render_millis = 60;
  EXPECT_EQ(build_runtime_burst_explanation(1, 10, lag, {}).drivers[0].recommendation,
            "Profile the costliest sections of the application's QML views and stop refreshing hidden tabs.");
}

TEST(RuntimeBurstEngineTick, LevelsAgainstTheTargetRaisedToOneMillisecond) {
  // The level is the tick's share of the target, Warning from 35% and Critical from 75%. A target
  // below 1 ms counts as 1 ms, so with target 0 a tick of 0.74 is 74% and a Warning, while 0.34 is
  // 34% and raises nothing. Without the raise, a target of 0 would mean a division by zero. A NaN
  // tick raises nothing.
  const struct {
    float target, tick;
    std::optional<halvern_policy::SeverityBand> expected;
  } cases[] = {{0, 0.75f, Critical},  {0, 0.74f, Warning}, {0, 0.34f, std::nullopt},
               {0.5f, 0.75f, Critical}, {100, 75, Critical}, {100, 35, Warning},
               {100, 34.9f, std::nullopt}, {100, std::nanf(""), std::nullopt}};
  for (const auto& c : cases) {
    RuntimeLagMetrics lag;
    lag.target_tick_millis = c.target;
    lag.engine_tick_millis = c.tick;
    EXPECT_EQ(severity_of(lag, "engine-tick"), c.expected) << c.target << " " << c.tick;
  }
  RuntimeLagMetrics lag;
  lag.target_tick_millis = 2000;
  // 1613 of 2000 is 80.65%, shown rounded as 81%. The share is above 75%, so this is the Critical
  // wording of the recommendation.
  lag.engine_tick_millis = 1613;
  const auto burst = build_runtime_burst_explanation(1, 10, lag, {});
  ASSERT_EQ(burst.drivers.size(), 1u);
  EXPECT_EQ(burst.drivers[0].value, "1613.0 ms");
  EXPECT_EQ(burst.drivers[0].detail, "Engine tick is using 81% of the active target cadence.");
  EXPECT_EQ(burst.drivers[0].recommendation,
            "Inspect collector and UI/render drivers before lowering cadence further.");
  // 800 of 2000 is 40%, a Warning, and the recommendation changes with the level.
  lag.engine_tick_millis = 800;
  EXPECT_EQ(build_runtime_burst_explanation(1, 10, lag, {}).drivers[0].recommendation,
            "Watch for repeated over-budget ticks and correlate with adapter or history work.");
}

TEST(RuntimeBurstMcp, RateLevelsWithAndWithoutHelperPressure) {
  // Helper pressure is one stale helper, four clients, four helpers or an oldest helper of 15
  // minutes (900000 ms); any one is enough. Pressure raises the outcome for the same rate: 30/s
  // goes from Warning to Critical, and 12/s from nothing to Warning. It cannot raise a driver by
  // itself, since 9.9/s and NaN stay quiet even with a stale helper.
  const struct {
    const char* name;
    float rate;
    std::uint32_t clients, helpers, stale;
    std::uint64_t oldest_age;
    std::optional<halvern_policy::SeverityBand> expected;
  } cases[] = {
      {"30/s, one client", 30, 1, 1, 0, 600000, Warning},
      {"30/s, a stale helper", 30, 1, 1, 1, 600000, Critical},
      {"30/s, four clients", 30, 4, 1, 0, 600000, Critical},
      {"30/s, four helpers", 30, 1, 4, 0, 600000, Critical},
      {"30/s, a 15-minute helper", 30, 1, 1, 0, 900000, Critical},
      {"25/s exactly", 25, 1, 1, 0, 0, Warning},
      {"12/s, no pressure", 12, 1, 1, 0, 0, std::nullopt},
      {"12/s, four clients", 12, 4, 0, 0, 0, Warning},
      {"10/s, a stale helper", 10, 0, 1, 1, 0, Warning},
      {"9.9/s, a stale helper", 9.9f, 0, 1, 1, 0, std::nullopt},
      {"NaN, a stale helper", std::nanf(""), 0, 1, 1, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    RuntimeLagMetrics lag;
    lag.mcp_requests_per_second = c.rate;
    lag.mcp_active_client_count = c.clients;
    lag.mcp_helper_count = c.helpers;
    lag.stale_mcp_helper_count = c.stale;
    lag.oldest_mcp_helper_age_millis = c.oldest_age;
    EXPECT_EQ(severity_of(lag, "mcp-requests"), c.expected) << c.name;
  }
  RuntimeLagMetrics lag;
  lag.mcp_requests_per_second = 30;
  lag.mcp_active_client_count = 1;
  lag.mcp_helper_count = 2;
  // 600000 ms is 10.0 minutes, below the age that counts as pressure, so the detail can be checked
  // with the driver at its ordinary level.
  lag.oldest_mcp_helper_age_millis = 600000;
  const auto burst = build_runtime_burst_explanation(1, 10, lag, {});
  ASSERT_EQ(burst.drivers.size(), 1u);
  EXPECT_EQ(burst.drivers[0].metric, "mcp_requests_per_second");
  EXPECT_EQ(burst.drivers[0].value, "30.0/s");
  EXPECT_EQ(burst.drivers[0].detail, "1 active client(s), 2 helper(s), oldest helper 10.0 min.");
}

TEST(RuntimeBurstQueues, SumSaturatesAndIsCriticalFromTen) {
  // The two depths are added and the sum is judged: 9 is a Warning, 3 + 7 = 10 is Critical though
  // neither queue is that deep. In the last case the 32-bit sum must stop at its maximum; wrapping
  // would give 4 and turn a huge backlog into a mere Warning.
  const struct {
    std::uint32_t history, diagnostics;
    std::optional<halvern_policy::SeverityBand> expected;
    const char* value;
  } cases[] = {{0, 0, std::nullopt, ""},
               {3, 7, Critical, "10"},
               {9, 0, Warning, "9"},
               {0, 1, Warning, "1"},
               {std::numeric_limits<std::uint32_t>::max(), 5, Critical, "4294967295"}};
  for (const auto& c : cases) {
    RuntimeLagMetrics lag;
    lag.history_queue_depth = c.history;
    lag.diagnostics_queue_depth = c.diagnostics;
    const auto burst = build_runtime_burst_explanation(1, 10, lag, {});
    const auto* d = find_driver(burst, "queues");
    ASSERT_EQ(d != nullptr, c.expected.has_value()) << c.history << "+" << c.diagnostics;
    // The empty-queue case expects no driver, and the check above has already confirmed that.
    if (!d) continue;
    EXPECT_EQ(d->severity, *c.expected);
    EXPECT_EQ(d->value, c.value);
    EXPECT_EQ(d->metric, "queue_depth");
  }
  RuntimeLagMetrics lag;
  // The value shows the sum, while the detail keeps the two depths apart so the reader can tell
  // which queue is behind.
  lag.history_queue_depth = 3;
  lag.diagnostics_queue_depth = 7;
  EXPECT_EQ(build_runtime_burst_explanation(1, 10, lag, {}).drivers[0].detail,
            "History queue 3, diagnostics queue 7.");
}

TEST(RuntimeBurstAdapterRefreshes, CountsPrefixesAndExactFailures) {
  // Makes n events of one type with times 0 to n - 1. The subsystem stays the same throughout, so
  // differences in the results come from the type and the count.
  const auto refreshes = [](std::size_t n, std::string type = "adapter-refresh-complete") {
    std::vector<DiagnosticsEvent> events;
    for (std::size_t i = 0; i < n; ++i) events.push_back(event(i, DiagnosticsSubsystem::AdapterDocker, type));
    return events;
  };
  // Successful refreshes need twenty events to be worth a driver, and then it is only Info.
  EXPECT_EQ(severity_of({}, "adapter-refresh", refreshes(19)), std::nullopt);
  EXPECT_EQ(severity_of({}, "adapter-refresh", refreshes(20)), Info);

  // One failure is enough for a Warning, far below the twenty needed for plain refreshes. The same
  // event counts both as a refresh and as a failure, hence "1" twice in the detail.
  const auto failed = refreshes(1, "adapter-refresh-failed");
  const auto burst = build_runtime_burst_explanation(1, 10, {}, failed);
  const auto* d = find_driver(burst, "adapter-refresh");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->severity, Warning);
  EXPECT_EQ(d->value, "1");
  EXPECT_EQ(d->detail, "1 adapter refresh event(s), 1 failure(s), in the selected window.");

  // Only the exact type is a failure; a longer one is just a refresh.
  EXPECT_EQ(severity_of({}, "adapter-refresh", refreshes(1, "adapter-refresh-failed-twice")), std::nullopt);
  // Twenty-five events would be plenty, but the text stands at the end of the type and not at its
  // start, so none of them counts.
  EXPECT_EQ(severity_of({}, "adapter-refresh", refreshes(25, "docker-adapter-refresh")), std::nullopt);
}

TEST(RuntimeBurstExplanation, QuietSampleHasNoDriverAndInfoSeverity) {
  RuntimeLagMetrics lag;
  lag.target_tick_millis = 2000;
  // The capture time and the window are handed through unchanged, also when there is nothing to
  // report.
  const auto burst = build_runtime_burst_explanation(1700000000000, 15, lag, {});
  EXPECT_EQ(burst.captured_at_millis, 1700000000000u);
  EXPECT_EQ(burst.window_minutes, 15u);
  EXPECT_EQ(burst.severity, Info);
  EXPECT_TRUE(burst.drivers.empty());
  EXPECT_TRUE(burst.recommendations.empty());
  EXPECT_EQ(burst.summary, "No dominant runtime burst driver is visible in the current sample.");
}

TEST(RuntimeBurstExplanation, DriversRankBySeverityThenKey) {
  RuntimeLagMetrics lag;
  lag.target_tick_millis = 2000;
  lag.self_cpu_percent = 12;   // warning "self-cpu"
  lag.history_millis = 60;     // warning "history"
  lag.persist_millis = 50;     // critical "persist"
  std::vector<DiagnosticsEvent> events;
  // Twenty refreshes give the Info driver. They also show that the event type decides here, since
  // these events come from the collector and not from an adapter.
  for (int i = 0; i < 20; ++i) events.push_back(event(i, DiagnosticsSubsystem::Collector, "adapter-refresh"));
  const auto burst = build_runtime_burst_explanation(1, 10, lag, events);
  std::vector<std::string> keys;
  for (const auto& d : burst.drivers) keys.push_back(d.key);
  // Severity comes first and the key breaks ties: "history" stands before "self-cpu" among the
  // warnings, and "adapter-refresh" is last as Info although its key sorts first.
  EXPECT_EQ(keys, (std::vector<std::string>{"persist", "history", "self-cpu", "adapter-refresh"}));
  EXPECT_EQ(burst.severity, Critical);
  // The overall severity and the summary take the top-ranked driver, so both depend on the sort.
  // The summary names the metric, not the key.
  EXPECT_EQ(burst.summary, "4 runtime burst driver(s); strongest signal is persist_millis at 50.0.");
  // Recommendations follow the order of the drivers: index 0 belongs to "persist" and index 3 to
  // "adapter-refresh".
  ASSERT_EQ(burst.recommendations.size(), 4u);
  EXPECT_EQ(burst.recommendations[0], "Check pending writes, WAL pressure, and checkpoint status.");
  EXPECT_EQ(burst.recommendations[3],
            "If collection time spikes align with adapter refreshes, lengthen adapter cadence or cache expensive "
            "adapter calls.");
}

// The cut to twenty happens in input order and before the sort. Of the matches timed 1 to 30,
// those timed 21 to 30 are dropped although they are newer, and the kept ones are then turned
// round to 20, 19, down to 1.
TEST(RuntimeBurstCorrelatedEvents, FirstTwentyMatchesNewestFirst) {
  std::vector<DiagnosticsEvent> events;
  for (std::uint64_t i = 1; i <= 30; ++i) {
    // The type has none of the matching names used further down, so these events are matched by
    // their Engine subsystem.
    events.push_back(event(i, DiagnosticsSubsystem::Engine, "tick-over-budget"));
    // Interleaved non-matching events neither count nor show.
    events.push_back(event(100 + i, DiagnosticsSubsystem::Collector, "collector-pass"));
  }
  const auto burst = build_runtime_burst_explanation(1, 10, {}, events);
  ASSERT_EQ(burst.correlated_events.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(burst.correlated_events[i].timestamp_millis, 20 - i);

  // Matching by event type, whatever the subsystem; equal times keep input order.
  const std::vector<DiagnosticsEvent> by_type = {event(5, DiagnosticsSubsystem::Telemetry, "mcp-client-connected"),
                                                 event(5, DiagnosticsSubsystem::Gpu, "history-write-backpressure"),
                                                 event(9, DiagnosticsSubsystem::Ffi, "adapter-refresh-complete"),
                                                 event(7, DiagnosticsSubsystem::Friction, "friction-scored")};
  // Three of the four match. "friction-scored" is dropped, and the two events at time 5 stay in
  // the order they were given, which needs a stable sort.
  const auto typed = build_runtime_burst_explanation(1, 10, {}, by_type).correlated_events;
  ASSERT_EQ(typed.size(), 3u);
  EXPECT_EQ(typed[0].event_type, "adapter-refresh-complete");
  EXPECT_EQ(typed[1].event_type, "mcp-client-connected");
  EXPECT_EQ(typed[2].event_type, "history-write-backpressure");
}

TEST(RuntimeBurstCorrelatedEvents, CaseNamesAndTheFirstDetailField) {
  // "error" is chosen as the detail although "elapsed_ms" was added before it and
  // "aggressive_reason" after it, so the choice does not simply follow the first or last field
  // added.
  auto e = DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::AdapterTarnel,
                                     "adapter-refresh-failed", "Tarnel refresh failed.")
               .field("elapsed_ms", "12")
               .field("error", "socket closed")
               .field("aggressive_reason", "tick budget")
               .build();
  e.timestamp_millis = 42;
  // A span over the single event, which avoids building a vector for it.
  const auto burst = build_runtime_burst_explanation(1, 10, {}, std::span(&e, 1));
  ASSERT_EQ(burst.correlated_events.size(), 1u);
  const auto& c = burst.correlated_events[0];
  EXPECT_EQ(c.level, "Warn");
  EXPECT_EQ(c.subsystem, "AdapterTarnel");
  EXPECT_EQ(c.message, "Tarnel refresh failed.");
  EXPECT_EQ(c.detail, "socket closed");
  // Calls the conversion directly. Without fields the detail is absent, not an empty string.
  const auto plain = runtime_correlated_event(event(1, DiagnosticsSubsystem::AdapterVsCode, "x"));
  EXPECT_EQ(plain.subsystem, "AdapterVsCode");
  EXPECT_EQ(plain.level, "Info");
  EXPECT_EQ(plain.detail, std::nullopt);
}

}  // namespace
}  // namespace halvern_mcp::reports::runtime
