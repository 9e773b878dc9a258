// The runtime tools: the watch's bounds and its stop, the burst window, session health
// windows and its overall severity, and the AI report with and without history.
#include "halvern/mcp/tools/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "halvern/mcp/reports/runtime/self_runtime_watch.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/platform/clock.h"
#include "tool_outcomes.h"

namespace halvern_mcp::tools::runtime {
namespace {

using halvern_mcp::testing::FakeDataSource;
using halvern_mcp::testing::structured_result;
using halvern_mcp::testing::tool_error_text;
using halvern_model::Json;
using halvern_policy::SeverityBand;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

// One fixed capture time in milliseconds, shared by the snapshot and the manual clock, so that
// each expected window start below is exact arithmetic instead of a range around the real time.
constexpr std::uint64_t kCaptured = 1'700'000'000'000ull;

// Matches by prefix and keeps the order in which the source recorded the calls. The strings
// include the arguments, so comparing the whole vector checks the count, the order and the
// arguments at once. A name that begins another call's name would pick up both.
std::vector<std::string> calls_named(const FakeDataSource& source, std::string_view name) {
  std::vector<std::string> found;
  for (const auto& call : source.calls())
    if (call.starts_with(name)) found.push_back(call);
  return found;
}

// What a watch did: the samples in its report and each sleep it asked for, in order. A failed
// report leaves samples at 0, while the sleeps made until then stay recorded.
struct WatchRun {
  std::size_t samples = 0;
  std::vector<milliseconds> sleeps;
};

// The handler's bounds, then the watch on a settable clock with a sleeper that moves it.
WatchRun watch_on_manual_clock(const char* arguments) {
  auto decoded = decode_tool_args<tool_watch_self::Args>(Json::parse(arguments));
  EXPECT_TRUE(decoded.has_value());
  // The report builder is called directly below, past the tool's handler, so the limits have to be
  // applied here for the arguments to arrive as bounded values.
  const auto args = tool_watch_self::bounded(*decoded);
  FakeDataSource source;
  halvern_platform::ManualClock clock;
  clock.set_realtime(milliseconds(kCaptured));
  WatchRun run;
  auto report = reports::runtime::build_self_runtime_watch_report(
      source, args.duration_seconds, args.interval_millis, args.include_memory_breakdown, args.top_regions, clock,
      [&](std::chrono::nanoseconds span) {
        // Each requested span is recorded and then added to the manual clock, so minutes of
        // watching pass without real waiting. The cast drops any part below a millisecond.
        run.sleeps.push_back(std::chrono::duration_cast<milliseconds>(span));
        clock.advance(span);
      });
  EXPECT_TRUE(report.has_value());
  if (report) run.samples = report->samples.size();
  return run;
}

TEST(WatchSelfTool, DefaultsAndBounds) {
  const auto defaults = watch_on_manual_clock("{}");
  EXPECT_EQ(defaults.samples, 31u);  // 30 s at 1 s, and the first sample at once
  EXPECT_EQ(defaults.sleeps.front(), 1000ms);
  const auto decoded = decode_tool_args<tool_watch_self::Args>(Json::object());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(decoded->include_memory_breakdown);
  EXPECT_EQ(tool_watch_self::bounded(*decoded).top_regions, 10u);

  // An interval of 10 ms is raised to 250 ms, so one second is split into four equal sleeps.
  const auto fast = watch_on_manual_clock(R"({"duration_seconds":1,"interval_millis":10})");
  EXPECT_EQ(fast.sleeps, (std::vector<milliseconds>{250ms, 250ms, 250ms, 250ms}));
  // A duration of 0 becomes 1 s: four sleeps of 250 ms, plus the sample taken at once, make 5.
  EXPECT_EQ(watch_on_manual_clock(R"({"duration_seconds":0,"interval_millis":250})").samples, 5u);
  // Both values are cut: 900 s to 300 s and 100'000 ms to 60'000 ms, which leaves 300 / 60 = 5
  // sleeps.
  const auto longest = watch_on_manual_clock(R"({"duration_seconds":900,"interval_millis":100000})");
  EXPECT_EQ(longest.sleeps, (std::vector<milliseconds>{60'000ms, 60'000ms, 60'000ms, 60'000ms, 60'000ms}));
  EXPECT_EQ(tool_watch_self::bounded({.top_regions = 0}).top_regions, 1u);
}

// At one second per sleep, 300 s would need far more than three sleeps. Stopping on the third must
// therefore end the watch at once, with an error in place of a partial report, and the count shows
// that no further sleep was asked for.
TEST(WatchSelfTool, ASleeperThatAnswersStoppedEndsTheWatch) {
  FakeDataSource source;
  halvern_platform::ManualClock clock;
  int sleeps = 0;
  auto report = reports::runtime::build_self_runtime_watch_report(
      source, 300, 1000, false, 1, clock, [&](std::chrono::nanoseconds span) {
        clock.advance(span);
        return ++sleeps == 3 ? reports::runtime::WatchSleep::Stopped : reports::runtime::WatchSleep::Slept;
      });
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error(), "MCP server stopped");
  EXPECT_EQ(sleeps, 3);
}

// The server and the tests share one source through the shared pointer, so a snapshot, error or
// metric set after construction is what the next tool call reads.
class RuntimeTools : public ::testing::Test {
 protected:
  RuntimeTools() : source_(std::make_shared<FakeDataSource>()), server_(source_, nullptr, &running_) {
    source_->snapshot = halvern_model::testing::make_snapshot(2, 1);
    source_->snapshot.sequence = 5;
    source_->snapshot.captured_at_millis = kCaptured;
  }

  // Must stay declared before server_, which is given its address: members are built in this order
  // and destroyed in reverse, so the flag outlives the server.
  std::atomic<bool> running_{true};
  std::shared_ptr<FakeDataSource> source_;
  HalvernMcpServer server_;
};

TEST_F(RuntimeTools, StopOfTheServerEndsARunningWatch) {
  // The call blocks for its whole duration, so it runs on another thread while this one clears the
  // flag. This watch sleeps in real time; if the stop were missed, get() below would wait for
  // about 300 s.
  auto watch = std::async(std::launch::async, [&] { return server_.tool_watch_self(Json::parse(R"({"duration_seconds":300})")); });
  std::this_thread::sleep_for(300ms);
  running_.store(false);
  const auto outcome = watch.get();
  // A stopped watch is still a value of the outcome, one that holds a tool error with the same
  // text the report builder gives.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, tool_error("MCP server stopped"));
}

TEST_F(RuntimeTools, BurstWindowAndEventLimitAreBounded) {
  const struct {
    const char* arguments;
    std::uint64_t window_minutes;
    std::uint64_t limit;
  } cases[] = {{"{}", 10, 64}, {R"({"window_minutes":0,"event_limit":0})", 1, 1},
               {R"({"window_minutes":1000,"event_limit":1000})", 120, 256}};
  for (const auto& c : cases) {
    // Without this the calls of earlier cases would remain, and the comparison with a single
    // expected query would fail.
    source_->clear_calls();
    const Json report = structured_result(server_.tool_runtime_burst_explanation(Json::parse(c.arguments)));
    EXPECT_EQ(report["window_minutes"], c.window_minutes) << c.arguments;
    EXPECT_EQ(report["captured_at_millis"], kCaptured);
    // The start of the query follows the bounded window, not the requested one. Asking for 1000
    // minutes gives 120, so since is kCaptured - 7'200'000.
    EXPECT_EQ(calls_named(*source_, "query_diagnostics"),
              (std::vector<std::string>{fmt::format(
                  "query_diagnostics(limit={},level=info,subsystem=none,search=none,since={},persisted=true)", c.limit,
                  kCaptured - c.window_minutes * 60'000)}))
        << c.arguments;
  }
  source_->errors["latest_runtime_lag_metrics"] = "engine lock poisoned";
  EXPECT_EQ(*server_.tool_runtime_burst_explanation(Json::object()), tool_error("engine lock poisoned"));
}

TEST_F(RuntimeTools, SessionHealthWindowsAndOverall) {
  // Zero hours is accepted as it stands, not raised to a minimum as the burst window is: the range
  // starts and ends at the capture time.
  const Json zero = structured_result(server_.tool_session_health(Json::parse(R"({"history_window_hours":0})")));
  EXPECT_EQ(calls_named(*source_, "history_range_summary"),
            (std::vector<std::string>{fmt::format("history_range_summary({},{})", kCaptured, kCaptured)}));
  const auto queries = calls_named(*source_, "query_diagnostics");
  // Asserted, not just expected, because the next checks index both entries. The search for
  // history comes first, the unfiltered query second.
  ASSERT_EQ(queries.size(), 2u);
  EXPECT_EQ(queries[0], fmt::format("query_diagnostics(limit=64,level=info,subsystem=none,search=history,since={},"
                                    "persisted=true)",
                                    kCaptured));
  EXPECT_EQ(queries[1], fmt::format("query_diagnostics(limit=64,level=info,subsystem=none,search=none,since={},"
                                    "persisted=true)",
                                    kCaptured));
  EXPECT_EQ(zero["captured_at_millis"], kCaptured);
  EXPECT_EQ(zero["checks"].size(), 7u);
  EXPECT_TRUE(zero["runtime_lag"].is_object());

  source_->clear_calls();
  source_->lag_metrics.target_tick_millis = 100;
  source_->lag_metrics.engine_tick_millis = 100;  // a critical runtime check
  // This many hours, turned into milliseconds, is about 3600 times what 64 bits hold. The start
  // must come out as 0, not as a wrapped number somewhere else in time.
  const Json overflow = structured_result(server_.tool_session_health(
      Json{{"history_window_hours", std::numeric_limits<std::uint64_t>::max() / 1000}}));
  EXPECT_EQ(calls_named(*source_, "history_range_summary"),
            (std::vector<std::string>{fmt::format("history_range_summary(0,{})", kCaptured)}));
  EXPECT_EQ(overflow["overall"], "critical");

  std::vector<SessionHealthCheck> checks(3);
  EXPECT_EQ(tool_session_health::overall_severity(checks), SeverityBand::Info);
  EXPECT_EQ(tool_session_health::overall_severity({}), SeverityBand::Info);
  // The critical check sits before the warning, so a result that simply took the last severity
  // would fail here.
  checks[1].severity = SeverityBand::Critical;
  checks[2].severity = SeverityBand::Warning;
  EXPECT_EQ(tool_session_health::overall_severity(checks), SeverityBand::Critical);

  // The first failing read, in order, decides the text.
  source_->errors["latest_runtime_lag_metrics"] = "lag failed";
  source_->errors["history_range_summary"] = "persisted history store is not open";
  EXPECT_EQ(*server_.tool_session_health(Json::object()), tool_error("lag failed"));
}

TEST_F(RuntimeTools, AiReportDegradesWithoutHistoryAndHoldsItsLimit) {
  source_->history = {halvern_model::testing::make_snapshot(2, 1)};
  source_->history[0].captured_at_millis = kCaptured - 1000;
  const Json ok = structured_result(server_.tool_ai_runtime_report(Json::object()));
  EXPECT_EQ(ok["history_status"], "ok");
  EXPECT_TRUE(ok["history_warning"].is_null());
  for (const char* part : {"summary", "burden_leaders", "runtime_groups", "approvals", "delegations",
                           "recent_changes", "historical_groups", "recommendations", "captured_at_millis"})
    EXPECT_TRUE(ok.contains(part)) << part;
  // With no arguments the window is 72 hours, so the page starts 259'200'000 ms before the capture
  // time, and the limit is 120.
  EXPECT_EQ(calls_named(*source_, "load_history_page"),
            (std::vector<std::string>{fmt::format("load_history_page({},{},none,120)", kCaptured - 72 * 3'600'000ull,
                                                  kCaptured)}));

  // Pairs of the requested limit and the one that must reach the source: 0 is raised to 1, and
  // 100'000 is cut to 500.
  for (const auto& [limit, asked] : {std::pair{0u, 1u}, std::pair{100'000u, 500u}}) {
    source_->clear_calls();
    (void)structured_result(server_.tool_ai_runtime_report(Json{{"history_limit", limit}}));
    const auto pages = calls_named(*source_, "load_history_page");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].ends_with(fmt::format(",{})", asked))) << pages[0];
  }

  // Unlike session health, where a failed read becomes the tool's error, a failed history read
  // here still yields a report, with the cause appended to its warning.
  source_->errors["load_history_page"] = "persisted history store is not open";
  const Json degraded = structured_result(server_.tool_ai_runtime_report(Json::object()));
  EXPECT_EQ(degraded["history_status"], "degraded");
  EXPECT_EQ(degraded["history_warning"],
            "Historical AI runtime trends are temporarily unavailable: persisted history store is not open");
  // The snapshot has not changed since the first report, so an equal summary shows that losing
  // history leaves the current figures alone.
  EXPECT_EQ(degraded["summary"], ok["summary"]);
}

}  // namespace
}  // namespace halvern_mcp::tools::runtime
