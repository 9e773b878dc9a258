// The seven session health checks.
#include "halvern/mcp/reports/runtime/session_health.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/platform/clock.h"
#include "halvern/time/time.h"

namespace halvern_mcp::reports::runtime {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsOverview;
using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;
using halvern_model::CapabilityState;
using halvern_model::RuntimeLagMetrics;
using halvern_model::SystemSnapshot;
using enum halvern_policy::SeverityBand;

// Sizes are printed in steps of 1024, so whole multiples of this give round figures in the
// expected texts.
constexpr std::uint64_t kMiB = 1048576ull;
// The time the fixture's clock is set to. Event and error ages are written as kNow minus
// something, which makes even an age of exactly ten minutes testable.
constexpr std::uint64_t kNow = 1'700'000'000'000ull;
constexpr std::uint64_t kMinute = 60000;

// Holds the arguments of build_session_health_checks as one object. Left as it is, it stands for a
// session with no data; a test changes only what it is about.
struct Inputs {
  SystemSnapshot snapshot;
  DiagnosticsOverview overview;
  RuntimeLagMetrics lag;
  HistorySummaryResponse summary;
  std::vector<DiagnosticsEvent> history_events;
  std::vector<DiagnosticsEvent> recent_events;
};

// Keeps the inputs and a fixed clock. The function under test takes no clock argument, so the time
// is set through the scoped clock for as long as the fixture lives.
class SessionHealth : public ::testing::Test {
 protected:
  SessionHealth() { clock_.set_realtime(std::chrono::milliseconds(kNow)); }

  // Builds all checks anew from the current inputs, so a test can change a field and call again
  // without any reset of earlier results.
  std::vector<SessionHealthCheck> checks() const {
    return build_session_health_checks(in.snapshot, in.overview, in.lag, in.summary, in.history_events,
                                       in.recent_events);
  }
  // Returns one check by key, as a copy because the list it comes from is temporary.
  SessionHealthCheck check(std::string_view key) const {
    for (auto& c : checks()) {
      if (c.key == key) return c;
    }
    // Records a failure without stopping the test; the empty check returned next then usually
    // fails the caller's comparisons as well.
    ADD_FAILURE() << "no check " << key;
    return {};
  }

  Inputs in;

 private:
  // Must stay declared before use_clock_, which is built from it. Members are destroyed in reverse
  // order, so the scoped clock is gone before the clock it refers to.
  halvern_platform::ManualClock clock_;
  halvern_time::ScopedClock use_clock_{clock_};
};

TEST_F(SessionHealth, SevenChecksInOrderFromAllZeroInputs) {
  const auto all = checks();
  std::vector<std::string> keys;
  for (const auto& c : all) keys.push_back(c.key);
  // The order is part of the result: the expectations below pick the checks by index.
  EXPECT_EQ(keys, (std::vector<std::string>{"runtime", "diagnostics", "history-store", "capabilities", "host-load",
                                            "mcp", "runtime-bursts"}));
  // No data is not a problem in itself: zero targets, totals and counts must neither raise a level
  // nor put a failed division into the texts.
  for (const auto& c : all) EXPECT_EQ(c.severity, Info) << c.key;
  EXPECT_EQ(all[0].summary, "Engine tick 0.0 ms against a 0 ms target.");
  EXPECT_EQ(all[0].detail,
            "Runtime sample 0, collect 0.0 ms, history 0.0 ms, persist 0.0 ms, history queue 0, diagnostics queue 0, "
            "MCP helpers 0 (0 stale). Halvern self: CPU 0.0%, memory 0 B, wakeups 0/s.");
  EXPECT_EQ(all[1].summary, "0 warnings, 0 errors, 0 persisted diagnostics events.");
  EXPECT_EQ(all[1].detail, "No current diagnostics error is attached.");
  EXPECT_EQ(all[2].summary, "0 B DB, 0 B WAL, 0 persisted snapshots, 0.0 samples/min.");
  // The average snapshot size has no snapshots to divide by here and is given as 0 B. With no
  // maintenance event the checkpoint part says so instead of being left out.
  EXPECT_EQ(all[2].detail,
            "0 quarantined rows, average snapshot 0 B, DB pressure 0%, WAL pressure 0%, checkpoint: No checkpoint "
            "event found in the selected diagnostics window.");
  EXPECT_EQ(all[3].summary, "0 capability checks are currently tracked.");
  // The detail is a joined list of capabilities, so without any it is empty.
  EXPECT_EQ(all[3].detail, "");
  EXPECT_EQ(all[4].summary, "0 B used / 0 B, 0 B compressed, 0 B swap, 0 wakeups/s.");
  EXPECT_EQ(all[4].detail, "No current burden leaders are visible.");
  EXPECT_EQ(all[5].summary,
            "The local in-app MCP server is serving the current app-owned engine state with 0 active client(s).");
  EXPECT_EQ(all[5].detail,
            "Agents should consume these tools instead of starting a second collector process. Total MCP requests: "
            "0, current rate: 0.0/s.");
  EXPECT_EQ(all[6].summary, "No dominant runtime burst driver is visible in the current sample.");
  EXPECT_EQ(all[6].detail, "No dominant Halvern runtime burst driver is visible in the current sample.");
}

TEST_F(SessionHealth, RuntimeLevelsAgainstTheTargetAsGiven) {
  // Without a positive target there is nothing to measure against, and a tick of 1000 ms stays
  // Info. The burst driver differs: it raises a zero target to 1 ms and would call the same tick
  // Critical. With a target of 100 the levels begin at 35 and 75.
  const struct {
    float target, tick;
    halvern_policy::SeverityBand expected;
  } cases[] = {{0, 1000, Info}, {-5, 1000, Info}, {100, 75, Critical}, {100, 35, Warning}, {100, 34.9f, Info}};
  for (const auto& c : cases) {
    in.lag.target_tick_millis = c.target;
    in.lag.engine_tick_millis = c.tick;
    EXPECT_EQ(check("runtime").severity, c.expected) << c.target << " " << c.tick;
  }
  // Clears what the loop left behind, since the detail prints nearly all of these figures.
  in.lag = {};
  in.lag.updated_at_millis = kNow;
  in.lag.target_tick_millis = 2000;
  // The tick keeps one decimal, so 812.26 is shown as 812.3, while the target is shown without
  // any.
  in.lag.engine_tick_millis = 812.26f;
  in.lag.collect_millis = 40.5f;
  in.lag.history_queue_depth = 2;
  in.lag.stale_mcp_helper_count = 1;
  in.lag.mcp_helper_count = 3;
  in.lag.self_cpu_percent = 4.3f;
  // 1536 / 1024 = 1.50 KB. The wakeups are rounded to whole numbers, 99.6 to 100.
  in.lag.self_memory_bytes = 1536;
  in.lag.self_wakeups_per_second = 99.6f;
  const auto runtime = check("runtime");
  EXPECT_EQ(runtime.summary, "Engine tick 812.3 ms against a 2000 ms target.");
  EXPECT_EQ(runtime.detail,
            "Runtime sample 1700000000000, collect 40.5 ms, history 0.0 ms, persist 0.0 ms, history queue 2, "
            "diagnostics queue 0, MCP helpers 3 (1 stale). Halvern self: CPU 4.3%, memory 1.50 KB, wakeups 100/s.");
}

TEST_F(SessionHealth, DiagnosticsLevelsAndTheTenMinuteActiveErrorRule) {
  // Counts alone do not make errors Critical. Sixty errors are Critical while the last one is at
  // most ten minutes old and a Warning after that, as retained errors may be long over. A
  // persistence error is Critical without any count. The detail shows the last message while it is
  // current, and otherwise tells an old error from one with no time.
  const struct {
    const char* name;
    std::uint32_t errors, warnings;
    std::optional<std::uint64_t> error_age;
    bool persistence_error;
    halvern_policy::SeverityBand expected;
    const char* detail;
  } cases[] = {
      {"persistence error, nothing counted", 0, 0, std::nullopt, true, Critical,
       "No current diagnostics error is attached."},
      {"60 errors, last 11 minutes ago", 60, 0, 11 * kMinute, false, Warning,
       "Retained diagnostics errors are stale or already recovered."},
      {"60 errors, last 5 minutes ago", 60, 0, 5 * kMinute, false, Critical, "disk full"},
      {"800 warnings, last error now", 0, 800, 0, false, Critical, "disk full"},
      {"10 errors, last error now", 10, 0, 0, false, Warning, "disk full"},
      {"200 warnings, no error time", 0, 200, std::nullopt, false, Warning,
       "No current diagnostics error is attached."},
      {"3 errors, last 20 minutes ago", 3, 0, 20 * kMinute, false, Info,
       "Retained diagnostics errors are stale or already recovered."},
      {"exactly 10 minutes counts as current", 60, 0, 10 * kMinute, false, Critical, "disk full"},
  };
  for (const auto& c : cases) {
    // The optional fields are set for some cases only, so without this reset an error time or a
    // persistence error would carry over into the next case.
    in.overview = {};
    in.overview.error_count = c.errors;
    in.overview.warn_count = c.warnings;
    if (c.error_age) {
      // Works with an age of 0 too: the optional is tested for having a value, not for being
      // non-zero.
      in.overview.last_error_millis = kNow - *c.error_age;
      in.overview.last_error_message = "disk full";
    }
    if (c.persistence_error) in.overview.persistence_error = "cannot write diagnostics.ndjson";
    const auto diagnostics = check("diagnostics");
    EXPECT_EQ(diagnostics.severity, c.expected) << c.name;
    EXPECT_EQ(diagnostics.detail, c.detail) << c.name;
  }
  // Starts from a clean overview so the summary shows just these three counts, each different so
  // that swapped figures would be seen.
  in.overview = {};
  in.overview.warn_count = 4;
  in.overview.error_count = 2;
  in.overview.persisted_events = 90;
  EXPECT_EQ(check("diagnostics").summary, "4 warnings, 2 errors, 90 persisted diagnostics events.");
}

TEST_F(SessionHealth, HistoryStoreTakesTheHigherOfItsOwnLevelAndTheEfficiency) {
  // Two sources of severity are combined and the higher one counts, so a case may be decided by
  // either. For quarantined rows the step lies between 63 and 64, and 256 are Critical. A large
  // WAL or a large number of snapshots is Critical even when the store itself is small.
  const struct {
    const char* name;
    std::uint64_t store, wal, quarantine, snapshots;
    halvern_policy::SeverityBand expected;
  } cases[] = {
      // 600 MiB is also past the efficiency's own store budget, so it is already critical there.
      {"600 MiB store, 10 MiB WAL", 600 * kMiB, 10 * kMiB, 0, 100, Critical},
      {"1 GiB store", 1024 * kMiB, 0, 0, 100, Critical},
      {"64 quarantined rows", 1 * kMiB, 0, 64, 100, Warning},
      {"63 quarantined rows", 1 * kMiB, 0, 63, 100, Info},
      {"256 quarantined rows", 1 * kMiB, 0, 256, 100, Critical},
      {"128 MiB WAL", 1 * kMiB, 128 * kMiB, 0, 100, Critical},
      {"5000 snapshots in a small store", 1 * kMiB, 0, 0, 5000, Critical},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty summary, so a level comes from the figures in its own row.
    in.summary = {};
    in.summary.store_bytes = c.store;
    in.summary.wal_bytes = c.wal;
    in.summary.quarantine_count = c.quarantine;
    in.summary.snapshot_count = c.snapshots;
    EXPECT_EQ(check("history-store").severity, c.expected) << c.name;
  }
  in.summary = {};
  // 100 MiB over 1000 snapshots is 102.40 KB each. The pressures of 20% and 25% fit budgets of 500
  // MiB for the store and 32 MiB for the WAL.
  in.summary.store_bytes = 100 * kMiB;
  in.summary.wal_bytes = 8 * kMiB;
  in.summary.snapshot_count = 1000;
  in.summary.quarantine_count = 3;
  // 30 samples between the oldest and newest time, ten minutes apart, give the 3.0 samples per
  // minute of the summary.
  in.summary.range_count = 30;
  in.summary.oldest_millis = kNow - 10 * kMinute;
  in.summary.newest_millis = kNow;
  // The checkpoint text is put together from this event's fields and its time, so the field names
  // and the "true" text must match what the check looks for.
  auto maintained = DiagnosticsEvent::builder(halvern_diagnostics::DiagnosticsLevel::Info,
                                              halvern_diagnostics::DiagnosticsSubsystem::Persistence,
                                              "history-maintained", "History maintained.")
                        .field("checkpointed", "true")
                        .field("wal_bytes_after", "0")
                        .build();
  // One minute before kNow, which is the 1699999940000 in the expected text.
  maintained.timestamp_millis = kNow - kMinute;
  in.history_events = {maintained};
  const auto store = check("history-store");
  EXPECT_EQ(store.severity, Info);
  EXPECT_EQ(store.summary, "100.00 MB DB, 8.00 MB WAL, 1000 persisted snapshots, 3.0 samples/min.");
  EXPECT_EQ(store.detail,
            "3 quarantined rows, average snapshot 102.40 KB, DB pressure 20%, WAL pressure 25%, checkpoint: "
            "Checkpointed at 1699999940000; WAL after maintenance 0 B.");
}

TEST_F(SessionHealth, CapabilitiesByStateAndHealth) {
  // The health defaults to Live, so a case that names only a state is judged by that state.
  const auto capability = [](CapabilityKind kind, CapabilityState state,
                             CapabilityHealth health = CapabilityHealth::Live) {
    CapabilitySnapshot c;
    c.kind = kind;
    c.state = state;
    c.health = health;
    return c;
  };
  // State and health are judged together. Degraded turns a granted capability into a Warning but
  // leaves an unavailable one at Info, so something that is not there does not raise an alarm. A
  // request still open is a Warning, a denial is Critical, and Unknown stays Info.
  const struct {
    CapabilityState state;
    CapabilityHealth health;
    halvern_policy::SeverityBand expected;
  } cases[] = {{CapabilityState::Granted, CapabilityHealth::Live, Info},
               {CapabilityState::Granted, CapabilityHealth::Degraded, Warning},
               {CapabilityState::Unavailable, CapabilityHealth::Degraded, Info},
               {CapabilityState::Requested, CapabilityHealth::Configured, Warning},
               {CapabilityState::Denied, CapabilityHealth::Live, Critical},
               {CapabilityState::Unknown, CapabilityHealth::Cached, Info}};
  for (const auto& c : cases) {
    // The second capability is granted and quiet, so the result must come from the worst entry and
    // not from the last one.
    in.snapshot.capabilities = {capability(CapabilityKind::Tarnel, c.state, c.health),
                                capability(CapabilityKind::Accessibility, CapabilityState::Granted)};
    EXPECT_EQ(check("capabilities").severity, c.expected)
        << halvern_model::variant_name(c.state) << "/" << halvern_model::variant_name(c.health);
  }
  // A denied capability outranks a later warning.
  in.snapshot.capabilities = {capability(CapabilityKind::Accessibility, CapabilityState::Denied),
                              capability(CapabilityKind::FullDiskAccess, CapabilityState::Requested)};
  EXPECT_EQ(check("capabilities").severity, Critical);
  // The detail lists kind and state in input order, joined by commas; the health is not part of
  // it.
  in.snapshot.capabilities = {capability(CapabilityKind::Accessibility, CapabilityState::Granted),
                              capability(CapabilityKind::DockerSocket, CapabilityState::Unavailable)};
  const auto capabilities = check("capabilities");
  EXPECT_EQ(capabilities.summary, "2 capability checks are currently tracked.");
  EXPECT_EQ(capabilities.detail, "Accessibility: Granted, DockerSocket: Unavailable");
}

TEST_F(SessionHealth, HostLoadFromTheHostFindings) {
  // A reference into the inputs, so the change of the wakeup rate further down reaches the next
  // check without another assignment.
  auto& host = in.snapshot.host;
  // 8 * 1024 MiB is 8 GiB, shown as 8.00 GB.
  host.memory_used_bytes = 8 * 1024 * kMiB;
  host.memory_total_bytes = 16 * 1024 * kMiB;
  host.compressed_memory_bytes = 512 * kMiB;
  host.swap_used_bytes = 0;
  host.wakeups_per_second = 12000;
  // An entity with some friction, so the detail has a leader to name in place of the sentence used
  // for an empty list.
  halvern_model::EntitySnapshot browser;
  browser.entity_id = "browser";
  browser.display_name = "Browser";
  browser.friction.total_score = 30;
  in.snapshot.entities = {browser};
  const auto load = check("host-load");
  EXPECT_EQ(load.severity, Warning);
  EXPECT_EQ(load.summary, "8.00 GB used / 16.00 GB, 512.00 MB compressed, 0 B swap, 12000 wakeups/s.");
  EXPECT_EQ(load.detail, "Top non-Halvern burden leaders: Browser.");
  // Nothing but the wakeup rate changes, so it alone lifts the check from Warning to Critical.
  host.wakeups_per_second = 25000;
  EXPECT_EQ(check("host-load").severity, Critical);
}

TEST_F(SessionHealth, McpByHelperCountsAndStaleHelpers) {
  // Live helpers are judged by number: up to three are normal, four to seven a Warning, eight
  // Critical. A stale helper is Critical on its own, even when the helper count is zero.
  const struct {
    std::uint32_t helpers, stale;
    halvern_policy::SeverityBand expected;
  } cases[] = {{3, 0, Info}, {4, 0, Warning}, {5, 0, Warning}, {7, 0, Warning}, {8, 0, Critical}, {0, 1, Critical}};
  for (const auto& c : cases) {
    in.lag.mcp_helper_count = c.helpers;
    in.lag.stale_mcp_helper_count = c.stale;
    EXPECT_EQ(check("mcp").severity, c.expected) << c.helpers << "/" << c.stale;
  }
  in.lag.mcp_helper_count = 0;
  // The summary and the detail choose their wording separately. With no helpers counted the
  // summary leaves helpers out, while the stale one still takes over the detail.
  in.lag.stale_mcp_helper_count = 1;
  // 20 * 60000 ms is printed as 20.0 min.
  in.lag.oldest_mcp_helper_age_millis = 20 * kMinute;
  in.lag.mcp_active_client_count = 2;
  auto mcp = check("mcp");
  EXPECT_EQ(mcp.summary,
            "The local in-app MCP server is serving the current app-owned engine state with 2 active client(s).");
  EXPECT_EQ(mcp.detail,
            "1 helper processes have been alive for at least 15 minutes; oldest helper age is 20.0 min. Helpers "
            "should exit when clients disconnect.");

  // With helpers present and none stale, the summary gives the counts and the detail turns to the
  // age and the request figures. 90000 ms is 1.5 minutes.
  in.lag.mcp_helper_count = 2;
  in.lag.stale_mcp_helper_count = 0;
  in.lag.oldest_mcp_helper_age_millis = 90000;
  in.lag.mcp_total_requests = 1234;
  in.lag.mcp_requests_per_second = 2.3f;
  mcp = check("mcp");
  EXPECT_EQ(mcp.summary,
            "The local in-app MCP server is serving current engine state with 2 helper processes (0 stale) and 2 "
            "active client(s).");
  EXPECT_EQ(mcp.detail,
            "Oldest helper age is 1.5 min; helpers older than 15 minutes become lifecycle signals. Total MCP "
            "requests: 1234, current rate: 2.3/s.");
}

TEST_F(SessionHealth, RuntimeBurstsListTheDriversOverTheRecentEvents) {
  // The burst check is built from the same inputs, so no explanation has to be prepared for it.
  in.snapshot.captured_at_millis = kNow;
  in.lag.target_tick_millis = 2000;
  // 50 ms is Critical and the CPU figure of 12 a Warning. The check takes the severity of the
  // stronger driver, and its detail lists both in rank order as metric and text.
  in.lag.persist_millis = 50;
  in.lag.self_cpu_percent = 12;
  const auto bursts = check("runtime-bursts");
  EXPECT_EQ(bursts.severity, Critical);
  EXPECT_EQ(bursts.summary, "2 runtime burst driver(s); strongest signal is persist_millis at 50.0.");
  EXPECT_EQ(bursts.detail,
            "persist_millis: SQLite persistence work is elevated. self_cpu_percent: Halvern self CPU is elevated.");

  // The recent events, not the history-related ones, feed the adapter driver.
  in.lag = {};
  // The metrics were just cleared, so from here on events alone can raise a driver. Twenty
  // failures in the history list must leave the check at Info.
  for (int i = 0; i < 20; ++i) {
    in.history_events.push_back(DiagnosticsEvent::builder(halvern_diagnostics::DiagnosticsLevel::Warn,
                                                          halvern_diagnostics::DiagnosticsSubsystem::AdapterDocker,
                                                          "adapter-refresh-failed", "failed")
                                    .build());
  }
  EXPECT_EQ(check("runtime-bursts").severity, Info);
  // The very same events in the other list give the Warning, which proves which of the two lists
  // the check reads.
  in.recent_events = in.history_events;
  EXPECT_EQ(check("runtime-bursts").severity, Warning);
}

}  // namespace
}  // namespace halvern_mcp::reports::runtime
