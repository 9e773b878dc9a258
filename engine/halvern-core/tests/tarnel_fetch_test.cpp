// The snapshot fetch and the session stop against a fake terminal: which requests go
// out with which ids and arguments, what lands in the snapshot, which failures end the
// fetch, the deadline, and the deep-context inheritance of light snapshots.
// Records are built with designated initializers naming only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "halvern/core/tarnel/fetch.h"
#include "tarnel_fake_terminal.h"

namespace halvern_core::tarnel {
namespace {

using namespace std::chrono_literals;
using testing::error_line;
using testing::Json;
using testing::Reply;
using testing::FakeTerminal;
using testing::tool_line;
using Strings = std::vector<std::string>;

// n AI tabs t0..t(n-1), each with its own session s<i> and root /r<i>.
std::string ai_tabs(int n) {
  // Starts as an explicit array, so that n = 0 gives [] and not null. Keep n at 10 or below where
  // a test relies on map order: t10 would sort before t2.
  Json tabs = Json::array();
  for (int i = 0; i < n; ++i) {
    tabs.push_back({{"tab_id", fmt::format("t{}", i)},
                    {"ai_provider", "claude"},
                    {"ai_session_id", fmt::format("s{}", i)},
                    {"repo_root", fmt::format("/r{}", i)}});
  }
  return tabs.dump();
}

// A terminal that answers every tool the fetch uses.
void serve_all(FakeTerminal& terminal, std::string tabs) {
  // Call this before a test sets its own scripts: a later script for the same tool replaces the
  // one set here. Some answers differ on purpose, to show which source won: "old" comes only from
  // the fallback runtime_info, and "other" only from the turn status.
  terminal.text("tab_list", std::move(tabs));
  terminal.text("session_list", R"([{"session_id":"s0","provider":"claude","run_count":2}])");
  terminal.text("tarnel_runtime_info", R"({"app_version":"1.2"})");
  terminal.text("runtime_info", R"({"app_version":"old"})");
  terminal.text("tab_status", R"({"title":"status","status":"busy"})");
  terminal.text("runtime_session_get", R"({"state":"running","child_session_count":2})");
  terminal.text("runtime_turn_status", R"({"state":"other","turn_count":5,"last_exit_reason":"done"})");
  terminal.text("repo_get_metadata", R"({"stats":{"total_runs":3,"providers":["claude"]}})");
  terminal.text("repo_get_events", R"({"events":[{"type":"idle","message":""}]})");
  terminal.text("run_list", R"([{"startedAt":"2024-01-01T00:00:00Z","provider":"claude"}])");
}

std::size_t count(const Strings& names, std::string_view name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// The lists and the runtime info come first, then status, session and turn status of the tab, then
// its repository, and the runs last. Ids rise by one per request from 2, since the handshake took
// 1; a step added or moved in the fetch shifts every id after it.
TEST(TarnelFetch, DeepFetchAsksInOrderAndMergesTurnStatus) {
  FakeTerminal terminal;
  serve_all(terminal, ai_tabs(1));
  const auto snapshot = fetch_snapshot_with_options(terminal.path(), kDeepFetch);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(terminal.calls(), (Strings{
                                  "2 tab_list {}",
                                  "3 session_list {}",
                                  "4 tarnel_runtime_info {}",
                                  R"(5 tab_status {"tab_id":"t0"})",
                                  R"(6 runtime_session_get {"session_id":"s0"})",
                                  R"(7 runtime_turn_status {"session_id":"s0"})",
                                  R"(8 repo_get_metadata {"repo_path":"/r0"})",
                                  R"(9 repo_get_events {"limit":12,"repo_path":"/r0"})",
                                  R"(10 run_list {"limit":10})",
                              }));
  EXPECT_EQ(snapshot->runtime_info->app_version, "1.2");
  EXPECT_EQ(snapshot->tab_statuses.at("t0").status, "busy");
  const auto& runtime = snapshot->runtime_sessions.at("s0");
  // The turn status says "other" here, but it only fills what the session left open: turn_count
  // and last_exit_reason are absent from the session's answer and come from the turn status.
  EXPECT_EQ(runtime.state, "running");  // the session's own state stays
  EXPECT_EQ(runtime.turn_count, 5u);    // filled from the turn status
  EXPECT_EQ(runtime.last_exit_reason, "done");
  EXPECT_EQ(runtime.child_session_count, 2u);
  EXPECT_EQ(snapshot->repo_stats.at("/r0").total_runs, 3u);
  EXPECT_EQ(snapshot->repo_events.at("/r0").size(), 1u);
  EXPECT_EQ(snapshot->runs.size(), 1u);
  EXPECT_EQ(snapshot->sessions.at(0).run_count, 2u);
  // All nine calls and the handshake share one connection.
  EXPECT_EQ(terminal.connections(), 1u);
}

TEST(TarnelFetch, LimitsAndSkipsFollowTheOptions) {
  {
    SCOPED_TRACE("no AI tab: lists only, runs still in deep mode");
    FakeTerminal terminal;
    // Tab "a" has a repository root but no AI provider, and that alone keeps its repository from
    // being asked about. The runs belong to no tab, so a deep fetch still lists them.
    serve_all(terminal, R"([{"tab_id":"a","repo_root":"/r"},{"tab_id":"b"}])");
    const auto snapshot = fetch_snapshot_with_options(terminal.path(), kDeepFetch);
    ASSERT_TRUE(snapshot) << snapshot.error();
    EXPECT_EQ(terminal.tools(), (Strings{"tab_list", "session_list", "tarnel_runtime_info", "run_list"}));
    EXPECT_EQ(snapshot->tabs.size(), 2u);
    EXPECT_TRUE(snapshot->tab_statuses.empty());
    EXPECT_TRUE(snapshot->runtime_sessions.empty());
    EXPECT_TRUE(snapshot->repo_stats.empty());
  }
  // With ten AI tabs on offer, a light fetch stops after 4 and a deep one after 8.
  for (const auto& [options, statuses] : {std::pair{kLightFetch, 4u}, std::pair{kDeepFetch, 8u}}) {
    SCOPED_TRACE(fmt::format("ten AI tabs, {} deep", options.deep));
    FakeTerminal terminal;
    serve_all(terminal, ai_tabs(10));
    const auto snapshot = fetch_snapshot_with_options(terminal.path(), options);
    ASSERT_TRUE(snapshot) << snapshot.error();
    const auto tools = terminal.tools();
    EXPECT_EQ(count(tools, "tab_status"), statuses);
    EXPECT_EQ(snapshot->tab_statuses.size(), statuses);
    // The map is sorted by tab id, so its last key, t3 or t7, shows that the first tabs of the
    // list were taken and not some others.
    EXPECT_EQ(snapshot->tab_statuses.rbegin()->first, fmt::format("t{}", statuses - 1));
    // The turn status is a deep-only request, one for each tab that was asked about, since every
    // tab here has its own session.
    EXPECT_EQ(count(tools, "runtime_turn_status"), options.deep ? statuses : 0u);
    // Deep: the first three roots only; light: none, and no runs.
    EXPECT_EQ(count(tools, "repo_get_metadata"), options.deep ? 3u : 0u);
    EXPECT_EQ(count(tools, "repo_get_events"), options.deep ? 3u : 0u);
    EXPECT_EQ(count(tools, "run_list"), options.deep ? 1u : 0u);
    if (options.deep) {
      // Together with the count of three, a last key of /r2 means that /r0, /r1 and /r2 were read.
      EXPECT_EQ(snapshot->repo_stats.rbegin()->first, "/r2");
    }
  }
  {
    SCOPED_TRACE("two tabs share a session: one runtime_session_get");
    FakeTerminal terminal;
    // Both tabs get their own status request, but the second finds its session already read.
    serve_all(terminal, R"([{"tab_id":"a","ai_provider":"x","ai_session_id":"s"},
                            {"tab_id":"b","ai_provider":"x","ai_session_id":"s"}])");
    ASSERT_TRUE(fetch_snapshot_with_options(terminal.path(), kLightFetch));
    // The order also shows that tabs are handled one after the other: the session request stands
    // between the two statuses.
    EXPECT_EQ(terminal.tools(), (Strings{"tab_list", "session_list", "tarnel_runtime_info", "tab_status",
                                         "runtime_session_get", "tab_status"}));
  }
}

// Ids count the requests really sent, not the steps of the fetch. If the first name gives no
// usable answer, the fallback takes id 5 and the tab status moves from 5 to 6.
TEST(TarnelFetch, RuntimeInfoFallbackShiftsTheIds) {
  for (const bool first_reads : {true, false}) {
    SCOPED_TRACE(first_reads ? "tarnel_runtime_info reads" : "tarnel_runtime_info does not read");
    FakeTerminal terminal;
    serve_all(terminal, ai_tabs(1));
    // A valid reply of the wrong shape, so the fallback follows from unreadable content and not
    // only from a failed call.
    if (!first_reads) terminal.text("tarnel_runtime_info", "[1]");
    const auto snapshot = fetch_snapshot_with_options(terminal.path(), kLightFetch);
    ASSERT_TRUE(snapshot) << snapshot.error();
    const auto calls = terminal.calls();
    // Indexes 0 to 2 are the two lists and tarnel_runtime_info in both cases; the difference
    // starts at index 3.
    if (first_reads) {
      EXPECT_EQ(calls.at(3), R"(5 tab_status {"tab_id":"t0"})");
      EXPECT_EQ(snapshot->runtime_info->app_version, "1.2");
    } else {
      EXPECT_EQ(calls.at(3), "5 runtime_info {}");
      EXPECT_EQ(calls.at(4), R"(6 tab_status {"tab_id":"t0"})");
      EXPECT_EQ(snapshot->runtime_info->app_version, "old");
    }
  }
}

// Once both lists are read, a failing step costs only its own part of the snapshot. Four kinds of
// failure are mixed here: an error reply, text that isn't JSON, a wrong shape, and a missing
// member.
TEST(TarnelFetch, AbsorbsLaterFailures) {
  FakeTerminal terminal;
  serve_all(terminal, ai_tabs(1));
  terminal.script("runtime_session_get",
                  [](const Json&, std::uint64_t id) { return Reply().send(error_line(id, "gone")).keep_open(); });
  // The 9 is there to be ignored: it must not appear as the child count below.
  terminal.text("runtime_turn_status", R"({"state":"waiting","child_session_count":9,"turn_count":1})");
  terminal.text("repo_get_metadata", R"({"name":"no stats"})");
  terminal.text("tab_status", "not json");
  terminal.text("run_list", R"({"not":"a list"})");
  const auto snapshot = fetch_snapshot_with_options(terminal.path(), kDeepFetch);
  ASSERT_TRUE(snapshot) << snapshot.error();
  // The turn status stands in, but the child count is the failed session's 0.
  EXPECT_EQ(snapshot->runtime_sessions.at("s0"),
            (TarnelRuntimeSessionStatus{.state = "waiting", .turn_count = 1, .child_session_count = 0}));
  // A failed status leaves no entry at all, not an empty one.
  EXPECT_TRUE(snapshot->tab_statuses.empty());
  EXPECT_TRUE(snapshot->repo_stats.empty());
  EXPECT_EQ(snapshot->repo_events.size(), 1u);  // still asked after metadata without stats
  EXPECT_TRUE(snapshot->runs.empty());
}

// The counterpart of the test above: without a handshake, tabs and sessions there is no snapshot.
// A single tab without its id fails the whole list; it isn't dropped on its own.
TEST(TarnelFetch, FailsOnlyOnTheHandshakeAndTheLists) {
  const struct {
    const char* why;
    std::function<void(FakeTerminal&)> setup;
    std::string error;  // prefix
  } cases[] = {
      {"tab list not an array", [](FakeTerminal& t) { t.text("tab_list", R"({"tabs":[]})"); },
       "parse tabs: invalid type: map, expected a sequence"},
      {"a tab without tab_id", [](FakeTerminal& t) { t.text("tab_list", R"([{"title":"x"}])"); },
       "parse tabs: missing field `tab_id`"},
      {"session list unreadable", [](FakeTerminal& t) { t.text("session_list", "[1]"); }, "parse sessions: "},
      {"tab list call fails",
       [](FakeTerminal& t) {
         t.script("tab_list", [](const Json&, std::uint64_t id) { return Reply().send(error_line(id, "no")).keep_open(); });
       },
       R"(rpc error for tools/call: {"code":-32000,"message":"no"})"},
      {"handshake fails",
       [](FakeTerminal& t) { t.on_initialize([](std::uint64_t id) { return Reply().send(error_line(id, "busy")); }); },
       "rpc error for initialize: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakeTerminal terminal;
    serve_all(terminal, ai_tabs(1));
    // After serve_all, because the last script set for a tool wins; in the other order the good
    // answers would hide the failure.
    c.setup(terminal);
    const auto snapshot = fetch_snapshot_with_options(terminal.path(), kDeepFetch);
    ASSERT_FALSE(snapshot);
    EXPECT_TRUE(snapshot.error().starts_with(c.error)) << snapshot.error();
  }
}

// A passed deadline is the exception to absorbing later failures: a status that merely failed
// would be left out, but here the fetch returns an error instead of a partial snapshot.
TEST(TarnelFetch, ASilentStepEndsTheFetchAtItsDeadline) {
  FakeTerminal terminal;
  serve_all(terminal, ai_tabs(2));
  terminal.script("tab_status", [](const Json&, std::uint64_t) { return Reply().silence(); });
  const auto snapshot = fetch_snapshot_with_options(terminal.path(), kDeepFetch, 2000ms);
  ASSERT_FALSE(snapshot);
  // Names the JSON-RPC method, which is the same for every tool, so the text doesn't tell which
  // tool was silent.
  EXPECT_EQ(snapshot.error(), "deadline of 2000 ms exceeded at tools/call");
  // There are two AI tabs, and the second is no longer asked.
  EXPECT_EQ(count(terminal.tools(), "tab_status"), 1u);
}

// Each stop is a session of its own, with a new connection and handshake, so its call has id 2
// every time.
TEST(TarnelStop, SendsForceAsABooleanAndReportsFailures) {
  FakeTerminal terminal;
  terminal.text("runtime_session_stop", R"({"stopped":true})");
  ASSERT_TRUE(stop_session(terminal.path(), "abc", true));
  EXPECT_EQ(terminal.calls(), (Strings{R"(2 runtime_session_stop {"force":true,"session_id":"abc"})"}));
  // The raw line shows force as the JSON value true, not as a string.
  EXPECT_EQ(terminal.lines().back(),
            R"({"id":2,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"force":true,"session_id":"abc"},"name":"runtime_session_stop"}})"
            "\n");

  // The terminal may well have stopped the session, yet the caller gets an error, since the text
  // of a tool must be JSON.
  terminal.text("runtime_session_stop", "session stopped");
  const auto prose = stop_session(terminal.path(), "abc", false);
  ASSERT_FALSE(prose);
  EXPECT_TRUE(prose.error().starts_with("parse tool text for runtime_session_stop: ")) << prose.error();

  terminal.script("runtime_session_stop", [](const Json&, std::uint64_t) { return Reply().silence(); });
  // The limit is passed per call; the earlier stops ran with the default.
  const auto silent = stop_session(terminal.path(), "abc", false, 1500ms);
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error(), "deadline of 1500 ms exceeded at tools/call");
}

// A light snapshot takes over older data only for tabs, sessions and roots it still knows, key by
// key, and its own entries win. No terminal is involved: both snapshots are built by hand.
TEST(TarnelInherit, FillsOnlyWhatStillApplies) {
  TarnelSnapshot previous;
  previous.runtime_info = TarnelRuntimeInfo{.app_version = "1"};
  previous.tabs = {TarnelTab{.tab_id = "kept", .repo_root = "/kept", .ai_session_id = "s-kept"},
                   TarnelTab{.tab_id = "closed", .repo_root = "/closed", .ai_session_id = "s-closed"}};
  previous.tab_statuses = {{"kept", {.title = "old kept"}}, {"closed", {.title = "old closed"}}};
  // Three situations: s-kept belongs to an open tab, s-closed to a tab that is gone, and
  // s-detached to no tab in either snapshot.
  previous.runtime_sessions = {{"s-kept", {.state = "old"}}, {"s-closed", {.state = "old"}}, {"s-detached", {.state = "d"}}};
  previous.repo_stats = {{"/kept", {.total_runs = 1}}, {"/closed", {.total_runs = 2}}};
  previous.repo_events = {{"/kept", {{"idle", ""}}}, {"/closed", {{"finished", ""}}}};
  previous.runs = {TarnelRun{.started_at = "then"}};

  TarnelSnapshot light;
  // The kept tab without an AI provider still carries its repository's data over.
  light.tabs = {TarnelTab{.tab_id = "kept", .repo_root = "/kept", .ai_session_id = "s-kept"}};
  // Being in the session list is enough for s-detached to keep its runtime status without a tab.
  light.sessions = {TarnelSession{.session_id = "s-detached"}};
  // Already read by the light fetch, so the older state for the same key must not replace it.
  light.runtime_sessions = {{"s-kept", {.state = "new"}}};
  light.inherit_deep_context_from(previous);

  EXPECT_EQ(light.runtime_info, previous.runtime_info);
  EXPECT_EQ(light.tab_statuses, (std::map<std::string, TarnelTabStatus>{{"kept", {.title = "old kept"}}}));
  // s-kept stays "new", s-detached is added, and s-closed is dropped because neither a tab nor the
  // session list names it.
  EXPECT_EQ(light.runtime_sessions,
            (std::map<std::string, TarnelRuntimeSessionStatus>{{"s-kept", {.state = "new"}},
                                                               {"s-detached", {.state = "d"}}}));
  // /closed is gone because no tab has that root any more.
  EXPECT_EQ(light.repo_stats, (std::map<std::string, TarnelRepoStats>{{"/kept", {.total_runs = 1}}}));
  EXPECT_EQ(light.repo_events.size(), 1u);
  EXPECT_TRUE(light.repo_events.contains("/kept"));
  // Runs aren't tied to a tab, so the old list is taken as a whole when the new one is empty.
  EXPECT_EQ(light.runs, previous.runs);

  // What the new snapshot has of its own stays.
  TarnelSnapshot own;
  own.runtime_info = TarnelRuntimeInfo{.app_version = "2"};
  // One run of its own is enough to keep the whole older list out; the two are not merged.
  own.runs = {TarnelRun{.started_at = "now"}};
  own.inherit_deep_context_from(previous);
  EXPECT_EQ(own.runtime_info->app_version, "2");
  EXPECT_EQ(own.runs.at(0).started_at, "now");
  // This snapshot has no tabs, so none of the older statuses apply to it.
  EXPECT_TRUE(own.tab_statuses.empty());
}

}  // namespace
}  // namespace halvern_core::tarnel
