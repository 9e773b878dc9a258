// The real engine's records: libhalvern_ffi in a home of its own, its Tarnel client
// pointed by HALVERN_TARNEL_SOCKET at a fake terminal scripted with 0, 1 and 5 tabs, and a
// process family the test starts in a folder one tab names as its repository. The lifted
// snapshots go through deriveTarnel; the family's process tree and memory breakdown
// documents decode through the report models into topBranches and the region vocabulary.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "halvern/bindings/monitor_engine.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/reports/report_decoding.h"
#include "halvern/ui/tarnel/memory_regions.h"
#include "halvern/ui/tarnel/tarnel_derived.h"
#include "tarnel_fake_terminal.h"
#include "tarnel_fixtures.h"

namespace halvern_ui::tarnel {
namespace {

using halvern_core::tarnel::testing::FakeTerminal;
using halvern_core::tarnel::testing::Json;
using halvern_core::tarnel::testing::Reply;
using halvern_core::tarnel::testing::tool_line;
using halvern_platform::testing::ScopedVariable;
using namespace testing;  // NOLINT: the fixture builders

// sh with two sleeping children, in a process group of its own, working in `folder`; the
// children run a copy of sleep inside it, as a terminal's tools run from a repository.
class TarnelViewFamily {
 public:
  explicit TarnelViewFamily(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path tool = fs::path(folder) / "sleep";
    fs::copy_file(fs::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep", tool);
    fs::permissions(tool, fs::perms::owner_all);
    group_.emplace(halvern_platform::testing::ChildSpawn{.argv = {"sh", "-c", "./sleep 600 & ./sleep 600 & wait"},
                                                         .directory = folder});
  }
  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(group_->pid()); }

 private:
  std::optional<halvern_platform::testing::ChildGroup> group_;
};

const EntitySnapshot* tarnelEntityHolding(const SystemSnapshot& snapshot, std::uint32_t pid) {
  for (const auto& entity : snapshot.entities) {
    if (std::ranges::any_of(entity.components, [pid](const auto& c) { return c.process_id == pid; })) return &entity;
  }
  return nullptr;
}

// A tool whose answer depends on one argument: answers[argument], else {}.
void tarnelScriptBy(FakeTerminal& terminal, const std::string& tool, const std::string& argument,
              std::map<std::string, Json> answers) {
  terminal.script(tool, [argument, answers = std::move(answers)](const Json& arguments, std::uint64_t id) {
    const auto found = answers.find(arguments.value(argument, ""));
    return Reply().send(tool_line(id, found == answers.end() ? "{}" : found->second.dump())).keep_open();
  });
}

void tarnelScriptTerminal(FakeTerminal& terminal, const Json& tabs, const Json& sessions) {
  terminal.text("tab_list", tabs.dump());
  terminal.text("session_list", sessions.dump());
  terminal.text("tarnel_runtime_info",
                R"({"app_version":"1.8.2","build_sha":"abcdef0123456","build_timestamp":"2026-12-01T10:00:00Z",
                    "build_channel":"beta"})");
  terminal.text("runtime_turn_status", "{}");
  terminal.text("repo_get_metadata", "{}");
  terminal.text("repo_get_events", R"({"events":[]})");
  terminal.text("run_list", "[]");
}

// The first snapshot, published after the terminal answered a whole deep fetch, that
// satisfies done; the last one seen when none does within the wait.
SystemSnapshot tarnelSnapshotWhen(halvern_bindings::MonitorEngine& engine, const FakeTerminal& terminal,
                            const std::function<bool(const SystemSnapshot&)>& done) {
  // The first ticks of a sanitized build can take a while on a busy machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::uint64_t fetchedBy = 0;
  SystemSnapshot snapshot;
  while (std::chrono::steady_clock::now() < until) {
    const auto tools = terminal.tools();
    if (fetchedBy == 0 && std::ranges::find(tools, "run_list") != tools.end()) fetchedBy = engine.latestSequence() + 1;
    if (fetchedBy != 0 && engine.latestSequence() > fetchedBy) {
      snapshot = engine.latestSnapshot();
      if (done(snapshot)) return snapshot;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return snapshot;
}

// The first snapshot with `count` session records in which the family's entity has joined
// a session and some record links it.
SystemSnapshot tarnelJoinedSnapshot(halvern_bindings::MonitorEngine& engine, const FakeTerminal& terminal,
                                    std::uint32_t shell, std::size_t count) {
  return tarnelSnapshotWhen(engine, terminal, [&](const SystemSnapshot& s) {
    const auto* holder = tarnelEntityHolding(s, shell);
    return s.tarnel_sessions.size() == count && holder != nullptr && isLinkedToTarnelSession(*holder) &&
           std::ranges::any_of(s.tarnel_sessions, [](const auto& r) { return !r.linked_entity_ids.empty(); });
  });
}

// What the engine made of the family and the tabs, for a failure's message.
std::string tarnelJoinState(const SystemSnapshot& snapshot, std::uint32_t shell) {
  std::string out = std::to_string(snapshot.tarnel_sessions.size()) + " records;";
  for (const auto& r : snapshot.tarnel_sessions) out += " " + r.id + " links " + std::to_string(r.linked_entity_ids.size()) + ";";
  const auto* holder = tarnelEntityHolding(snapshot, shell);
  if (holder == nullptr) return out + " no entity holds the shell";
  out += " the shell is in " + holder->entity_id + ", badges:";
  for (const auto& b : holder->badges) out += " " + b;
  out += "; cwds:";
  for (const auto& c : holder->components) out += " " + c.cwd.value_or("-");
  return out;
}

// "title(pid)[children]" of each node, for a failure's message.
std::string tarnelTreeText(const std::vector<ProcessTreeNodeReportModel>& nodes) {
  std::string out;
  for (const auto& node : nodes) {
    out += node.title + "(" + (node.pid ? std::to_string(*node.pid) : "-") + ")";
    if (!node.children.empty()) out += "[" + tarnelTreeText(node.children) + "]";
    out += " ";
  }
  return out;
}

TarnelDerived tarnelDeriveSelected(const SystemSnapshot& snapshot, TarnelViewState& view) {
  const ProcessTreeReports trees;
  const MemoryBreakdownReports breakdowns;
  auto derived = deriveTarnel({snapshot, {}, trees, breakdowns, view});
  if (ensureSelectedSessionValid(view.selectedSessionKey, derived.sessionSummaries)) {
    reselect(derived, view.selectedSessionKey, snapshot);
  }
  return derived;
}

class TarnelViewRealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = home_.tree.at("src/halvern");
    std::filesystem::create_directories(repo_);
    family_ = std::make_unique<TarnelViewFamily>(repo_);
    ASSERT_GT(family_->pid(), 0u);
  }

  // The engine, its Tarnel client sent to the terminal.
  halvern_bindings::MonitorEngine& start() {
    socket_ = std::make_unique<ScopedVariable>("HALVERN_TARNEL_SOCKET", terminal_.path());
    engine_ = std::make_unique<halvern_bindings::MonitorEngine>();
    return *engine_;
  }
  // The first snapshot with `count` records in which the family has joined its tab.
  SystemSnapshot joinedSnapshot(std::size_t count) {
    return tarnelJoinedSnapshot(*engine_, terminal_, family_->pid(), count);
  }
  // The entity holding the family's shell when it has joined a tab, else null.
  [[nodiscard]] const EntitySnapshot* joinedHolder(const SystemSnapshot& snapshot) const {
    const auto* holder = tarnelEntityHolding(snapshot, family_->pid());
    return holder != nullptr && isLinkedToTarnelSession(*holder) ? holder : nullptr;
  }

  halvern_platform::testing::TemporaryHome home_;
  std::string repo_;
  std::unique_ptr<TarnelViewFamily> family_;
  FakeTerminal terminal_;
  std::unique_ptr<ScopedVariable> socket_;
  std::unique_ptr<halvern_bindings::MonitorEngine> engine_;  // last, so it stops first
  const ScopedLocale english_{"en_US"};
};

TEST_F(TarnelViewRealEngine, NoTabsGiveNoSessionsAndNoSelection) {
  tarnelScriptTerminal(terminal_, Json::array(), Json::array());
  const auto snapshot = tarnelSnapshotWhen(start(), terminal_, [](const SystemSnapshot&) { return true; });
  ASSERT_GT(snapshot.sequence, 0u) << "the engine never fetched from the terminal";
  EXPECT_TRUE(snapshot.tarnel_sessions.empty());

  TarnelViewState view{.compareBeforeMillis = std::nullopt, .compareAfterMillis = std::nullopt, .selectedSessionKey = "tab:gone"};
  const auto derived = tarnelDeriveSelected(snapshot, view);
  EXPECT_TRUE(derived.sessionSummaries.empty());
  EXPECT_FALSE(view.selectedSessionKey);
  EXPECT_FALSE(derived.selectedSession());
  EXPECT_TRUE(derived.linkedEntityIds.empty());
  EXPECT_FALSE(derived.buildIdentity);
  ASSERT_TRUE(derived.capability);
  EXPECT_TRUE(derived.capability->detail.starts_with("Tarnel MCP socket detected at " + terminal_.path()))
      << derived.capability->detail;
  ASSERT_FALSE(derived.forensicsItems.empty());
  EXPECT_EQ(derived.forensicsItems.front().id, "adapter-health");
}

TEST_F(TarnelViewRealEngine, OneTabAtPromptHoldsTheFamilyWithItsTreeAndMemory) {
  tarnelScriptTerminal(terminal_,
                 Json::array({{{"tab_id", "solo"}, {"title", "Solo"}, {"cwd", repo_}, {"repo_root", repo_},
                               {"ai_provider", "codex"}, {"ai_session_id", "sess-solo"}}}),
                 Json::array({{{"session_id", "sess-solo"}, {"provider", "codex"}, {"run_count", 1}}}));
  tarnelScriptBy(terminal_, "tab_status", "tab_id", {{"solo", {{"title", "Solo"}, {"is_at_prompt", true}}}});
  tarnelScriptBy(terminal_, "runtime_session_get", "session_id", {});
  auto& engine = start();
  const std::uint32_t shell = family_->pid();
  const auto snapshot = joinedSnapshot(1);
  const auto* holder = joinedHolder(snapshot);
  ASSERT_TRUE(snapshot.tarnel_sessions.size() == 1 && holder != nullptr) << tarnelJoinState(snapshot, shell);

  TarnelViewState view;
  const auto derived = tarnelDeriveSelected(snapshot, view);
  ASSERT_EQ(derived.sessionSummaries.size(), 1u);
  const auto& solo = derived.sessionSummaries[0];
  EXPECT_EQ(solo.id, "tab:solo");
  EXPECT_EQ(solo.title, "Solo");
  EXPECT_EQ(solo.provider, "codex");
  EXPECT_EQ(solo.status, "at-prompt");
  EXPECT_TRUE(solo.isAtPrompt);
  EXPECT_EQ(solo.workspace, repo_);
  EXPECT_EQ(solo.detail, "halvern · at prompt · 1 runs");
  EXPECT_TRUE(solo.hasLiveAttribution);
  EXPECT_TRUE(std::ranges::find(solo.linkedEntityIds, holder->entity_id) != solo.linkedEntityIds.end());
  EXPECT_EQ(view.selectedSessionKey, "tab:solo");
  ASSERT_NE(derived.selectedSession(), nullptr);
  const auto& rows = derived.selectedSessionProcesses;
  EXPECT_TRUE(std::ranges::any_of(rows, [&](const auto& row) { return row.pid == shell && row.title == "sh"; }));
  EXPECT_EQ(std::ranges::count(rows, std::string("sleep"), &SessionProcessSummary::title), 2);
  // The family's session context carries the terminal's build.
  EXPECT_TRUE(std::ranges::find(derived.linkedEntityIds, holder->entity_id) != derived.linkedEntityIds.end());
  ASSERT_TRUE(derived.buildIdentity);
  EXPECT_EQ(*derived.buildIdentity, (BuildIdentity{"1.8.2", "abcdef0123456", "2026-12-01T10:00:00Z", "beta"}));
  EXPECT_EQ(derived.buildLabel, "v1.8.2 · Beta · #abcdef0");

  // The engine's documents of the family's entity, as the application state caches them.
  const auto tree = decodeJsonQueryResult<EntityProcessTreeReportModel>(engine.entityProcessTreeJson(holder->entity_id));
  ASSERT_TRUE(tree) << "the process tree did not decode";
  // The tree's root is the tab's session; its one branch the shell, holding both sleeps.
  ASSERT_EQ(tree->roots.size(), 1u) << tarnelTreeText(tree->roots);
  EXPECT_EQ(tree->roots[0].title, "codex · Solo");
  const auto branches = topBranches(holder, {{holder->entity_id, *tree}});
  ASSERT_EQ(branches.size(), 1u) << tarnelTreeText(tree->roots);
  EXPECT_EQ(branches[0].pid, shell);
  EXPECT_EQ(branches[0].title, "sh");
  EXPECT_EQ(branches[0].subtreeProcessCount, 3u);
  EXPECT_EQ(collect(branches[0].children, &ProcessTreeNodeReportModel::title), (Strings{"sleep", "sleep"}));

  const auto memory = decodeJsonQueryResult<EntityMemoryBreakdownReportModel>(engine.memoryBreakdownJson(holder->entity_id, 8));
  ASSERT_TRUE(memory) << "the memory breakdown did not decode";
  ASSERT_FALSE(memory->regions.empty());
  std::uint64_t malloc = 0;
  const MemoryRegionBreakdownReportModel* firstAnonymous = nullptr;
  for (const auto& region : memory->regions) {
    if (region.regionType == "heap" || region.regionType == "anonymous") malloc += region.residentBytes;
    if (region.regionType == "anonymous" && firstAnonymous == nullptr) firstAnonymous = &region;
    EXPECT_FALSE(region.regionType.starts_with("MALLOC_")) << region.regionType;
  }
  EXPECT_GT(malloc, 0u) << "no heap or anonymous region in the shell family";
  EXPECT_EQ(regionSums(memory->regions).mallocBackedBytes, malloc);
  EXPECT_EQ(largeAllocationRegion(*memory), firstAnonymous);
  // The shell's branch holds about all of the entity's memory; a shell swaps nothing near
  // the large-allocation threshold.
  const auto cards = recommendations(holder, branches, {{holder->entity_id, *memory}}, derived.sessionSummaries);
  EXPECT_EQ(collect(cards, &TarnelRecommendation::id), Strings{"branch-memory"});
  ASSERT_FALSE(cards.empty());
  EXPECT_TRUE(cards[0].detail.starts_with("sh is holding ") && cards[0].detail.ends_with(" across 3 processes."))
      << cards[0].detail;
}

TEST_F(TarnelViewRealEngine, FiveTabsInTheirOrder) {
  const auto tab = [](const char* id, const char* title, const char* provider, const char* session) {
    Json t{{"tab_id", id}, {"title", title}};
    if (provider != nullptr) t["ai_provider"] = provider;
    if (session != nullptr) t["ai_session_id"] = session;
    return t;
  };
  Json approval = tab("t1", "Fix flaky tests", "claude", "sess-approval");
  approval["cwd"] = repo_;
  approval["repo_root"] = repo_;
  approval["git_branch"] = "main";
  tarnelScriptTerminal(terminal_,
                 Json::array({approval, tab("t2", "Agent at prompt", "codex", "sess-prompt"),
                              tab("t3", "Refactor", "claude", "sess-cto"), tab("t4", "Delegator", "claude", "sess-parent"),
                              tab("t5", "plain shell", nullptr, nullptr)}),
                 Json::array({{{"session_id", "sess-approval"}, {"provider", "claude"}, {"run_count", 3},
                               {"last_active", "just now"}}}));
  tarnelScriptBy(terminal_, "tab_status", "tab_id",
           {{"t2", {{"is_at_prompt", true}}}, {"t3", {{"cto_active", true}, {"status", "busy"}}}});
  tarnelScriptBy(terminal_, "runtime_session_get", "session_id",
           {{"sess-approval", {{"state", "running"}, {"turn_count", 4}, {"pending_approval", {{"description", "Allow rm -rf build?"}}}}},
            {"sess-parent", {{"state", "running"}, {"child_session_count", 2}, {"active_run", {{"duration_so_far_ms", 61000}}}}}});
  start();
  const auto snapshot = joinedSnapshot(5);
  ASSERT_TRUE(snapshot.tarnel_sessions.size() == 5 && joinedHolder(snapshot) != nullptr)
      << tarnelJoinState(snapshot, family_->pid());

  TarnelViewState view{.compareBeforeMillis = std::nullopt, .compareAfterMillis = std::nullopt, .selectedSessionKey = "tab:t4"};
  const auto derived = tarnelDeriveSelected(snapshot, view);
  // Waiting first; the rest have no live attribution and sort by title.
  EXPECT_EQ(collect(derived.sessionSummaries, &SessionSummary::id),
            (Strings{"tab:t1", "tab:t2", "tab:t4", "tab:t5", "tab:t3"}));
  ASSERT_EQ(derived.sessionSummaries.size(), 5u);
  const auto& waiting = derived.sessionSummaries[0];
  EXPECT_EQ(waiting.status, "approval-needed");
  EXPECT_EQ(waiting.pendingApprovalDescription, "Allow rm -rf build?");
  EXPECT_EQ(waiting.detail, "halvern · main · 3 runs · 4 turns · Allow rm -rf build?");
  EXPECT_EQ(waiting.lastActive, "just now");
  EXPECT_TRUE(waiting.hasLiveAttribution);
  const auto& prompt = derived.sessionSummaries[1];
  EXPECT_TRUE(prompt.isAtPrompt);
  EXPECT_EQ(prompt.status, "at-prompt");
  EXPECT_FALSE(prompt.hasLiveAttribution);
  const auto& parent = derived.sessionSummaries[2];
  EXPECT_EQ(parent.childSessionCount, 2u);
  EXPECT_EQ(parent.activeRunDurationMillis, 61'000u);
  EXPECT_EQ(parent.detail, "2 child sessions · active 1m 1s");
  EXPECT_EQ(derived.sessionSummaries[3].provider, "shell");
  EXPECT_EQ(derived.sessionSummaries[3].status, "unknown");
  const auto& cto = derived.sessionSummaries[4];
  EXPECT_TRUE(cto.ctoActive);
  EXPECT_EQ(cto.status, "busy");
  EXPECT_EQ(cto.detail, "cto active");
  // The selection stays on its session; its processes are none, as nothing is attributed to it.
  EXPECT_EQ(view.selectedSessionKey, "tab:t4");
  ASSERT_NE(derived.selectedSession(), nullptr);
  EXPECT_EQ(derived.selectedSession()->id, "tab:t4");
  EXPECT_TRUE(derived.selectedSessionProcesses.empty());
}

}  // namespace
}  // namespace halvern_ui::tarnel
