// The Tarnel session and repository summaries over hand-built snapshots and entities:
// the tab and detached tables, the status rules, titles, entity links, the order, the
// event labels and the repository summaries' home shortening.
// Records are built with designated initializers naming only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/tarnel.h"

namespace halvern_core::adapters {
namespace {

using halvern_model::AdapterContextSnapshot;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;
using halvern_model::TarnelSessionSummary;
using namespace halvern_core::tarnel;
using Strings = std::vector<std::string>;

// Builds small snapshots and entities by hand, runs the summary functions on them and compares the
// whole results, order included. Entities carry just the three things that the cases vary: badges,
// a working directory and an adapter context. Most tests pass a snapshot in directly, while the
// last one stores it in an AdapterManager first and reads it back through the overloads that take
// the manager.
EntitySnapshot entity(std::string id, Strings badges, std::optional<std::string> cwd = std::nullopt,
                      std::optional<AdapterContextSnapshot> context = std::nullopt) {
  EntitySnapshot e;
  e.entity_id = std::move(id);
  e.badges = std::move(badges);
  ComponentSnapshot c;
  c.cwd = std::move(cwd);
  c.adapter_context = std::move(context);
  e.components.push_back(std::move(c));
  return e;
}

std::vector<std::string> ids(const std::vector<TarnelSessionSummary>& summaries) {
  Strings out;
  for (const auto& s : summaries) out.push_back(s.id);
  return out;
}

TEST(TarnelSummaries, TabAndDetachedSummariesFollowTheirTables) {
  TarnelSnapshot snapshot;
  snapshot.tabs = {TarnelTab{.tab_id = "t1", .title = "tab title", .cwd = "/w", .repo_root = "/repo",
                             .git_branch = std::nullopt, .ai_provider = "", .ai_session_id = "s1",
                             .status = "tab-status", .active_app = "Claude", .window_id = 7},
                   TarnelTab{.tab_id = "t2"}};
  // Tab t1 names s1 as its session, so s1 is merged into that tab's summary. No tab names the
  // other id, so it gets a summary of its own, and only one although it is listed twice.
  snapshot.sessions = {TarnelSession{"s1", "claude", "/repo", 3, "yesterday"},
                       TarnelSession{"0123456789abcdef", "codex", "", 1, "today"},
                       TarnelSession{"0123456789abcdef", "dup", "", 9, ""}};
  snapshot.tab_statuses["t1"] = TarnelTabStatus{.title = "", .git_branch = "main", .status = "", .is_at_prompt = true,
                                                .cto_active = true};
  snapshot.runtime_sessions["s1"] = TarnelRuntimeSessionStatus{
      .state = "", .turn_count = 4, .last_exit_reason = "", .active_run = TarnelActiveRun{1234}, .child_session_count = 2};
  snapshot.runtime_sessions["0123456789abcdef"] = TarnelRuntimeSessionStatus{.state = "idle"};
  const std::vector<EntitySnapshot> entities = {
      entity("e-cwd", {}, "/w"),
      entity("e-badge", {"ai-session:s1", "ai-session:"}),
      entity("e-prefix", {}, "/repo/sub"),  // only a prefix of the root: not linked
  };
  const auto summaries = tarnel_session_summaries(snapshot, entities);
  // The tab t1 comes first because it has linked entities. The other two have none and fall back
  // to their titles, where "session 01234567" sorts before "terminal tab".
  ASSERT_EQ(ids(summaries), (Strings{"tab:t1", "session:0123456789abcdef", "tab:t2"}));

  const auto& tab = summaries[0];
  EXPECT_EQ(tab.tab_id, "t1");
  EXPECT_EQ(tab.session_id, "s1");
  EXPECT_EQ(tab.title, "tab title");       // the empty status title is passed over
  EXPECT_EQ(tab.provider, "claude");       // the tab's empty provider gives way to the session's
  // The runtime state and the status in tab_statuses are both empty, so the prompt flag decides,
  // ahead of the tab's own "tab-status".
  EXPECT_EQ(tab.status, "at-prompt");
  EXPECT_EQ(tab.workspace_path, "/w");
  EXPECT_EQ(tab.repo_root, "/repo");
  EXPECT_EQ(tab.git_branch, "main");
  EXPECT_EQ(tab.active_app, "Claude");
  EXPECT_EQ(tab.window_id, 7u);
  EXPECT_EQ(tab.run_count, 3u);
  EXPECT_EQ(tab.last_active, "yesterday");
  EXPECT_EQ(tab.turn_count, 4u);
  EXPECT_EQ(tab.child_session_count, 2u);
  // The runtime session holds an empty exit reason, which counts as absent here.
  EXPECT_FALSE(tab.last_exit_reason);
  EXPECT_EQ(tab.active_run_duration_millis, 1234u);
  EXPECT_TRUE(tab.is_at_prompt);
  EXPECT_TRUE(tab.cto_active);
  // e-badge is linked through its ai-session:s1 badge and e-cwd through the tab's directory /w.
  // The ids come out sorted, although e-cwd was passed first.
  EXPECT_EQ(tab.linked_entity_ids, (Strings{"e-badge", "e-cwd"}));

  const auto& detached = summaries[1];
  EXPECT_FALSE(detached.tab_id);
  EXPECT_EQ(detached.title, "Session 01234567");
  EXPECT_EQ(detached.provider, "codex");  // the first of the repeated id
  EXPECT_EQ(detached.status, "idle");
  EXPECT_FALSE(detached.workspace_path);
  EXPECT_EQ(detached.run_count, 1u);
  EXPECT_EQ(detached.window_id, 0u);

  const auto& bare = summaries[2];
  EXPECT_EQ(bare.title, "Terminal tab");
  EXPECT_EQ(bare.status, "unknown");
  EXPECT_FALSE(bare.workspace_path);
  EXPECT_TRUE(bare.linked_entity_ids.empty());
}

TEST(TarnelSummaries, StatusRulesInOrder) {
  using Runtime = TarnelRuntimeSessionStatus;
  // The tab's own status is the last fallback, so a row that expects "tab" shows that nothing
  // before it applied.
  const TarnelTab tab{.tab_id = "t", .status = "tab"};
  const struct {
    const char* why;
    std::optional<TarnelTabStatus> tab_status;
    std::optional<Runtime> runtime;
    // These go to tarnel_session_status alone. The loop does not put them in the snapshot, so the
    // summary column cannot depend on them.
    std::vector<TarnelRepoEvent> events;
    std::string summary;     // the summary rule
    std::string enrichment;  // tarnel_session_status
  } cases[] = {
      {"approval with an empty description",
       TarnelTabStatus{.shell_loading = true}, Runtime{.state = "running", .pending_approval = TarnelPendingApproval{}},
       {}, "approval-needed", "approval-needed"},
      {"failed exit", std::nullopt, Runtime{.state = "x", .last_exit_reason = "failed"}, {}, "error", "error"},
      {"Failed is not failed", std::nullopt, Runtime{.state = "x", .last_exit_reason = "Failed"}, {}, "x", "x"},
      {"state before tab status (summary only)", TarnelTabStatus{.status = "busy"}, Runtime{.state = "running"}, {},
       "running", "busy"},
      {"an event kind", TarnelTabStatus{.status = "busy"}, std::nullopt, {{"waiting_input", "m"}}, "busy",
       "waiting-input"},
      {"another event falls through", std::nullopt, std::nullopt, {{"commit", ""}}, "tab", "tab"},
      {"shell loading", TarnelTabStatus{.status = "busy", .is_at_prompt = true, .shell_loading = true},
       std::nullopt, {}, "shell-loading", "shell-loading"},
      {"raw status", TarnelTabStatus{.raw_status = "raw"}, std::nullopt, {}, "raw", "raw"},
      {"empty raw status", TarnelTabStatus{.raw_status = ""}, Runtime{}, {}, "tab", "tab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TarnelSnapshot snapshot;
    TarnelTab t = tab;
    if (c.runtime) {
      // The summary finds the runtime session through this id, so it must equal the key used in
      // runtime_sessions. Rows without a runtime leave it unset.
      t.ai_session_id = "s";
      snapshot.runtime_sessions["s"] = *c.runtime;
    }
    if (c.tab_status) snapshot.tab_statuses["t"] = *c.tab_status;
    snapshot.tabs = {t};
    // There is one tab and its session is attached to it, so one summary is expected. If the list
    // were empty, at(0) would throw instead of reading out of bounds.
    EXPECT_EQ(tarnel_session_summaries(snapshot, {}).at(0).status, c.summary);
    EXPECT_EQ(tarnel_session_status(t, c.tab_status ? &*c.tab_status : nullptr, c.runtime ? &*c.runtime : nullptr,
                                    &c.events),
              c.enrichment);
  }
  // With no runtime, tab status, events or status text on the tab, nothing is left to choose from.
  EXPECT_EQ(tarnel_session_status(TarnelTab{.tab_id = "t"}, nullptr, nullptr, nullptr), "unknown");
}

TEST(TarnelSummaries, SortByApprovalThenLinksThenLowerCaseTitle) {
  TarnelSnapshot snapshot;
  // The titles work against the expected order: "zz" would sort last and "zeta" just before it, so
  // only the approval and the links can bring them to the front. "Same" and "same" are equal in
  // lower case, and same1 stays ahead of same2.
  snapshot.tabs = {TarnelTab{.tab_id = "beta", .title = "beta"}, TarnelTab{.tab_id = "Alpha", .title = "Alpha"},
                   TarnelTab{.tab_id = "linked", .title = "zeta", .cwd = "/w"},
                   TarnelTab{.tab_id = "waiting", .title = "zz", .ai_session_id = "s"},
                   TarnelTab{.tab_id = "same1", .title = "Same"}, TarnelTab{.tab_id = "same2", .title = "same"}};
  snapshot.runtime_sessions["s"].pending_approval = TarnelPendingApproval{"allow rm?"};
  const auto summaries = tarnel_session_summaries(snapshot, {entity("e1", {}, "/w"), entity("e2", {}, "/w")});
  EXPECT_EQ(ids(summaries),
            (Strings{"tab:waiting", "tab:linked", "tab:Alpha", "tab:beta", "tab:same1", "tab:same2"}));
}

TEST(TarnelSummaries, LinksTitlesAndLabels) {
  std::map<std::string, std::set<std::string>> sessions{{"s", {"b", "a"}}};
  std::map<std::string, std::set<std::string>> paths{{"/p", {"c", "a"}}, {"/q", {"d"}}};
  // The session gives a and b, the first path a and c, the second path d. The union is sorted and
  // holds a only once.
  EXPECT_EQ(linked_tarnel_entity_ids(sessions, paths, "s", "/p", "/q"), (Strings{"a", "b", "c", "d"}));
  // Paths are matched as exact text: "/p/" does not find the key "/p", so the result is empty.
  EXPECT_EQ(linked_tarnel_entity_ids(sessions, paths, std::nullopt, "/p/", std::nullopt), Strings{});

  // The first candidate that is neither absent nor empty wins, then the id, then the fixed text.
  // The id is cut to eight characters, not bytes: each é takes two bytes in UTF-8, so a cut at
  // eight bytes would leave only four of them. A shorter id such as "abc" stays whole.
  const struct {
    std::optional<std::string> a, b, c, id;
    std::string title;
  } titles[] = {
      {"", "second", "third", "id", "second"},
      {std::nullopt, std::nullopt, std::nullopt, "0123456789abcdef", "Session 01234567"},
      {std::nullopt, std::nullopt, std::nullopt, "abc", "Session abc"},
      {std::nullopt, std::nullopt, std::nullopt, "ééééééééé", "Session éééééééé"},
      {std::nullopt, std::nullopt, "", std::nullopt, "Terminal tab"},
  };
  for (const auto& t : titles) EXPECT_EQ(tarnel_catalog_title(t.a, t.b, t.c, t.id), t.title);

  // A message with visible text wins and is trimmed. A blank one gives way to a text chosen by the
  // event type, and tool_call_started shows the general form, with underscores turned into spaces.
  const struct {
    TarnelRepoEvent event;
    std::string label;
  } labels[] = {
      {{"waiting_input", "  needs a reply \n"}, "needs a reply"},
      {{"waiting_input", "  "}, "waiting for input"},
      {{"idle", ""}, "agent is idle"},
      {{"finished", ""}, "run finished"},
      {{"permission", ""}, "blocked on permission"},
      {{"process_ended", ""}, "linked subprocess exited"},
      {{"tool_call_started", ""}, "tool call started"},
  };
  for (const auto& l : labels) EXPECT_EQ(tarnel_event_label(l.event), l.label);
}

TEST(TarnelSummaries, ManagerSummariesReadTheCachedSnapshot) {
  AdapterManager manager;
  // A manager that has not been given a snapshot yields empty lists, not an error.
  EXPECT_TRUE(tarnel_session_summaries(manager, {}).empty());
  EXPECT_TRUE(ai_repo_summaries(manager).empty());
  TarnelSnapshot snapshot;
  snapshot.tabs = {TarnelTab{.tab_id = "t"}};
  snapshot.repo_stats["/opt/app"] = TarnelRepoStats{1, 2, 0.5f, 9, {"claude"}};
  snapshot.repo_stats["/Users/ann/src/app"] = TarnelRepoStats{3, 4, 1.5f, 9, {"codex", "claude"}};
  manager.with_state([&](AdapterState& s) { s.tarnel_snapshot = snapshot; });
  EXPECT_EQ(ids(tarnel_session_summaries(manager, {})), Strings{"tab:t"});
  // A fixed HOME keeps the expected "~" path independent of the machine that runs the test.
  const halvern_platform::EnvironmentLookup environment = [](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return "/Users/ann";
    return std::nullopt;
  };
  // Only the first path lies under HOME, so only its display text is shortened, and the full path
  // is kept beside it. The providers keep their stored order, codex before claude. The 9 in each
  // stats record appears in neither summary.
  EXPECT_EQ(ai_repo_summaries(manager, environment),
            (std::vector<halvern_model::AiRepoSummary>{
                {"/Users/ann/src/app", "~/src/app", 3, 4, 1.5f, {"codex", "claude"}},
                {"/opt/app", "/opt/app", 1, 2, 0.5f, {"claude"}}}));
}

}  // namespace
}  // namespace halvern_core::adapters
