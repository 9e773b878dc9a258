// The Tarnel adapter's cache refresh against a fake terminal with a manual clock: the
// 30 s gate, deep and light modes, the retry after a failed deep fetch, the events, an
// unresolvable socket, a configure during a fetch, and the stop through the manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "halvern/core/adapters/adapters.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/tarnel.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/time/time.h"
#include "tarnel_fake_terminal.h"

namespace halvern_core::adapters {
namespace {

using halvern_diagnostics::DiagnosticsField;
using tarnel::testing::error_line;
using tarnel::testing::FakeTerminal;
using tarnel::testing::Json;
using tarnel::testing::Reply;

// Realtime of the fixture's clock in milliseconds. The tests add offsets to it, so kTarnelStart +
// 29'999 is one millisecond short of the 30 s gate.
constexpr std::uint64_t kTarnelStart = 1'700'000'000'000;

// GoogleTest builds a new fixture for each test, so a changed script, a recorded event or a cached
// snapshot never reaches the next one. The tests drive refreshes through refresh_at and then check
// three places: the events in the sink, the requests the terminal received, and the adapter state.
class TarnelRefresh : public ::testing::Test {
 protected:
  TarnelRefresh() : use_clock_(clock_) {
    clock_.set_realtime(std::chrono::milliseconds(kTarnelStart));
    store_.set_sink(sink_);
    manager_.set_diagnostics(store_);
    // Three tabs but one session, so an item count of 3 can only come from the tabs. Only tab "a"
    // has a provider, a session and a repository root, which is what leads a fetch on to the
    // runtime and repository tools.
    terminal_.text("tab_list", R"([{"tab_id":"a","ai_provider":"claude","ai_session_id":"s1","repo_root":"/r"},
                                   {"tab_id":"b"},{"tab_id":"c"}])");
    terminal_.text("session_list", R"([{"session_id":"s1"}])");
    terminal_.text("tarnel_runtime_info", R"({"app_version":"1"})");
    terminal_.text("tab_status", R"({"status":"busy"})");
    terminal_.text("runtime_session_get", R"({"state":"running"})");
    terminal_.text("runtime_turn_status", R"({})");
    terminal_.text("repo_get_metadata", R"({"stats":{"total_runs":4}})");
    terminal_.text("repo_get_events", R"({"events":[]})");
    terminal_.text("run_list", R"([{"startedAt":"x"}])");
    manager_.configure_tarnel_endpoint(terminal_.path());
  }

  // Sets an absolute time rather than advancing the clock, so each call site shows its full
  // distance from kTarnelStart. The refresh has finished when this returns, and its events can be
  // read at once.
  void refresh_at(std::uint64_t millis) {
    clock_.set_realtime(std::chrono::milliseconds(millis));
    refresh_tarnel_cache(manager_);
  }

  // "started", "deep", "light" or "failed: <error>" per finished refresh.
  std::vector<std::string> outcomes() const {
    std::vector<std::string> out;
    // Event types other than the two below add nothing, so a refresh held back by the gate leaves
    // no trace in the result.
    for (const auto& entry : sink_->entries()) {
      const auto& e = entry.event;
      if (e.event_type == "adapter-refresh-succeeded") {
        // Holds for every successful refresh in this fixture: a test that replaces the tab list
        // must still serve three tabs. It is an EXPECT because an ASSERT can't be used in a
        // function that returns a value.
        EXPECT_EQ(e.fields.at(0), (DiagnosticsField{"item_count", "3"}));  // tabs, not sessions
        out.push_back(e.fields.at(1).value);
      } else if (e.event_type == "adapter-refresh-failed") {
        out.push_back("failed: " + e.fields.at(0).value);
      }
    }
    return out;
  }

  // A deep fetch asks for the runs once and a light one never does, so this counts deep fetches
  // from the requests themselves, independently of the mode named in the events.
  std::size_t run_lists() const {
    const auto tools = terminal_.tools();
    return static_cast<std::size_t>(std::count(tools.begin(), tools.end(), "run_list"));
  }

  // Takes a new snapshot on each call. Tests that compare several fields keep one result, so that
  // all the fields come from the same moment.
  AdapterState state() const { return manager_.state()->snapshot(); }

  // Declaration order matters here: use_clock_ is built from clock_, so it must come after it and
  // goes before it.
  halvern_platform::ManualClock clock_;
  halvern_time::ScopedClock use_clock_;
  AdapterManager manager_;
  halvern_diagnostics::DiagnosticsStore store_;
  std::shared_ptr<halvern_diagnostics::RecordingSink> sink_ = std::make_shared<halvern_diagnostics::RecordingSink>();
  // Last, so it is destroyed first: a script may call into manager_, which must outlive the server
  // that runs the script.
  FakeTerminal terminal_;
};

// The second call comes 29,999 ms after the first and is dropped; the third, at exactly 30,000 ms,
// passes. The deep fetch ages from its own time, not from the last light one: 269,999 ms is still
// light, 300,000 ms is deep again.
TEST_F(TarnelRefresh, DeepFirstThenLightUntilTheDeepFetchIsOld) {
  refresh_at(kTarnelStart);
  refresh_at(kTarnelStart + 29'999);  // fresh: nothing happens
  refresh_at(kTarnelStart + 30'000);
  refresh_at(kTarnelStart + 269'999);  // light: the deep fetch is 269.999 s old
  refresh_at(kTarnelStart + 300'000);  // 300 s after the deep fetch
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"deep", "light", "light", "deep"}));
  // Five calls but four connections: the gated call doesn't even open the socket.
  EXPECT_EQ(terminal_.connections(), 4u);
  EXPECT_EQ(run_lists(), 2u);
  const auto s = state();
  EXPECT_EQ(s.tarnel_last_deep_millis, kTarnelStart + 300'000);
  EXPECT_EQ(s.tarnel_last_success_millis, kTarnelStart + 300'000);
  ASSERT_TRUE(s.tarnel_snapshot);
  EXPECT_EQ(s.tarnel_snapshot->tabs.size(), 3u);

  // The sink keeps the order of events, so entries 0 and 1 are the start and the success of the
  // first refresh.
  const auto entries = sink_->entries();
  const auto& started = entries.at(0).event;
  EXPECT_EQ(started.event_type, "adapter-refresh-started");
  EXPECT_EQ(started.message, "Starting Tarnel adapter refresh.");
  EXPECT_EQ(started.adapter, "tarnel");
  EXPECT_EQ(started.subsystem, halvern_diagnostics::DiagnosticsSubsystem::AdapterTarnel);
  EXPECT_EQ(entries.at(1).event.message, "Tarnel adapter refresh succeeded.");
}

// The second refresh is light and asks for neither runs nor repository metadata, so the one run
// and the total of 4 must have been carried over from the first snapshot. The deep time stays at
// the first refresh while the attempt time moves on.
TEST_F(TarnelRefresh, LightSnapshotsKeepTheDeepContext) {
  refresh_at(kTarnelStart);
  refresh_at(kTarnelStart + 30'000);
  const auto s = state();
  ASSERT_TRUE(s.tarnel_snapshot);
  EXPECT_EQ(s.tarnel_snapshot->runs.size(), 1u);  // a light fetch reads no runs
  EXPECT_EQ(s.tarnel_snapshot->repo_stats.at("/r").total_runs, 4u);
  EXPECT_EQ(s.tarnel_last_deep_millis, kTarnelStart);
  EXPECT_EQ(s.tarnel_last_attempt_millis, kTarnelStart + 30'000);
}

TEST_F(TarnelRefresh, AFailedDeepFetchIsRetriedDeepAndKeepsTheSnapshot) {
  // Valid JSON of the wrong shape: the call succeeds and the fetch fails when the tabs are read.
  terminal_.text("tab_list", "{}");
  refresh_at(kTarnelStart);
  EXPECT_FALSE(state().tarnel_snapshot);
  terminal_.text("tab_list", R"([{"tab_id":"a"},{"tab_id":"b"},{"tab_id":"c"}])");
  // No deep fetch has succeeded yet, so this one is deep again instead of falling to light 30 s
  // after the failure.
  refresh_at(kTarnelStart + 30'000);
  terminal_.script("tab_list", [](const Json&, std::uint64_t id) { return Reply().send(error_line(id, "x")).keep_open(); });
  refresh_at(kTarnelStart + 60'000);
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"failed: parse tabs: invalid type: map, expected a sequence",
                                                  "deep",
                                                  R"(failed: rpc error for tools/call: {"code":-32000,"message":"x"})"}));
  // After the last failure the snapshot, with its three tabs, and the success time are those of
  // the refresh at 30 s. Only the attempt time and the error text belong to the failed one.
  const auto s = state();
  ASSERT_TRUE(s.tarnel_snapshot);
  EXPECT_EQ(s.tarnel_snapshot->tabs.size(), 3u);
  EXPECT_EQ(s.tarnel_last_success_millis, kTarnelStart + 30'000);
  EXPECT_EQ(s.tarnel_last_attempt_millis, kTarnelStart + 60'000);
  EXPECT_TRUE(s.tarnel_last_error->starts_with("rpc error"));
}

TEST_F(TarnelRefresh, WithoutASocketNothingHappens) {
  // An endpoint of blanks counts as none, which leaves the environment as the next place to look
  // for a socket.
  manager_.configure_tarnel_endpoint("   ");
  halvern_platform::testing::TempTree home;
  // Passed in place of the process environment, so a socket on the developer's machine can't be
  // picked up. The blank HALVERN_TARNEL_SOCKET must count as unset, or the default path below
  // would not be reached.
  const halvern_platform::EnvironmentLookup environment = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.path();
    if (name == "HALVERN_TARNEL_SOCKET") return "  ";
    return std::nullopt;
  };
  refresh_tarnel_cache(*manager_.state(), environment);
  EXPECT_EQ(sink_->count(), 0u);
  // The attempt time must stay 0: the clock doesn't move in this test, so a recorded attempt would
  // make the gate hold back the second refresh.
  EXPECT_EQ(state().tarnel_last_attempt_millis, 0u);
  EXPECT_EQ(terminal_.connections(), 0u);
  // The default socket under the home folder, once it exists.
  home.make_directory(".tarnel");
  // The link gives the running terminal's socket the default name, and connecting follows it.
  home.symlink(".tarnel/mcp.sock", terminal_.path());
  refresh_tarnel_cache(*manager_.state(), environment);
  EXPECT_EQ(outcomes(), std::vector<std::string>{"deep"});
}

TEST_F(TarnelRefresh, AConfigureDuringALightFetchLeavesTheResultUninherited) {
  refresh_at(kTarnelStart);
  terminal_.text("tab_list", R"([{"tab_id":"a","ai_provider":"claude","ai_session_id":"s1","repo_root":"/r"},
                                 {"tab_id":"b"},{"tab_id":"c"}])");
  // Runs in the middle of the light fetch, while the refresh waits for this reply, so configuring
  // must not have to wait for the refresh to end. The terminal holds its own mutex here: path()
  // doesn't take it, but text() or script() would lock it a second time.
  terminal_.script("session_list", [this](const Json&, std::uint64_t id) {
    manager_.configure_tarnel_endpoint(terminal_.path());
    return Reply().send(tarnel::testing::tool_line(id, "[]")).keep_open();
  });
  refresh_at(kTarnelStart + 30'000);
  // The mode was chosen before the configure, so the refresh still reports itself as light.
  EXPECT_EQ(outcomes(), (std::vector<std::string>{"deep", "light"}));
  const auto s = state();
  ASSERT_TRUE(s.tarnel_snapshot);
  // Configuring drops the old snapshot, even with the same path. The light result is stored all
  // the same, but has nothing left to inherit, and the deep time of 0 shows that no deep fetch
  // stands behind it.
  EXPECT_TRUE(s.tarnel_snapshot->runs.empty());
  EXPECT_TRUE(s.tarnel_snapshot->repo_stats.empty());
  EXPECT_EQ(s.tarnel_last_deep_millis, 0u);
  EXPECT_EQ(s.tarnel_last_success_millis, kTarnelStart + 30'000);
}

TEST_F(TarnelRefresh, TheRegistryAdapterRefreshesAndStopsGoToTheConfiguredSocket) {
  const auto& adapters = manager_.registry().adapters();
  // The registry's name is "Tarnel" with a capital, while the events carry "tarnel".
  const auto tarnel = std::find_if(adapters.begin(), adapters.end(),
                                   [](const auto& a) { return a->name() == "Tarnel"; });
  ASSERT_NE(tarnel, adapters.end());
  (*tarnel)->refresh_cache();
  EXPECT_EQ(outcomes(), std::vector<std::string>{"deep"});

  terminal_.text("runtime_session_stop", R"({"ok":true})");
  EXPECT_EQ(stop_tarnel_session(manager_, "s1", true), "");
  // The stop opens a connection of its own, where the handshake takes id 1 and the tool call id 2.
  EXPECT_EQ(terminal_.calls().back(), R"(2 runtime_session_stop {"force":true,"session_id":"s1"})");
  // The terminal did answer, but text that isn't JSON is reported as an error.
  terminal_.text("runtime_session_stop", "stopped");
  EXPECT_TRUE(stop_tarnel_session(manager_, "s1", false).starts_with("parse tool text for runtime_session_stop: "));

  const auto connections = terminal_.connections();
  manager_.configure_tarnel_endpoint(std::nullopt);
  EXPECT_EQ(stop_tarnel_session(manager_, "s1", false), "no Tarnel socket configured");
  // Without an endpoint the stop fails before it connects, so the count taken above is unchanged.
  // The snapshot from the earlier refresh is gone too.
  EXPECT_EQ(terminal_.connections(), connections);
  EXPECT_FALSE(state().tarnel_snapshot);
}

}  // namespace
}  // namespace halvern_core::adapters
