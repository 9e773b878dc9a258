// The Tarnel session step over hand-built snapshots, and the whole pass with the
// signing, version and reputation steps wired in over a fixture package database.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "halvern/core/adapters/enrichment.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/signing_reputation.h"
#include "halvern/platform/testing/replay_command_runner.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/reputation/digest.h"

namespace {

namespace ha = halvern_core::adapters;
namespace hm = halvern_model;
namespace ht = halvern_core::tarnel;

// Arguments left out stay unset, so tab("s") is a plain shell tab with no provider, app or
// repository.
ht::TarnelTab tab(std::string id, std::optional<std::string> provider = std::nullopt,
                  std::optional<std::string> app = std::nullopt, std::optional<std::string> repo = std::nullopt) {
  ht::TarnelTab t;
  t.tab_id = std::move(id);
  // The title is built from t.tab_id because id has already been moved from on the line above.
  // Swapping the two would need the title to read id instead.
  t.title = "Tab " + t.tab_id;
  t.ai_provider = std::move(provider);
  t.active_app = std::move(app);
  t.repo_root = std::move(repo);
  return t;
}

// Each path becomes a component of its own. The entity's own executable_path stays unset, and the
// tests that need it fill it in themselves.
hm::EntitySnapshot entity(std::string name, hm::EntityKind kind, std::vector<std::string> paths = {}) {
  hm::EntitySnapshot e;
  e.display_name = std::move(name);
  e.entity_kind = kind;
  for (auto& path : paths) {
    hm::ComponentSnapshot component;
    component.executable_path = std::move(path);
    e.components.push_back(std::move(component));
  }
  return e;
}

// Everything but the Tarnel snapshot keeps its default, so the session step has no other source to
// draw on.
ha::EnrichmentCopy copy_of(ht::TarnelSnapshot snapshot) {
  ha::EnrichmentCopy copy;
  copy.tarnel = std::move(snapshot);
  return copy;
}

// The order of the list is kept, which lets a test check what stands first as well as what is
// present.
std::vector<std::string> titles(const hm::EntitySnapshot& e) {
  std::vector<std::string> out;
  for (const auto& r : e.recommendations) out.push_back(r.title);
  return out;
}

hm::Recommendation recommendation(std::string title) {
  hm::Recommendation r;
  r.title = std::move(title);
  return r;
}

TEST(TarnelPaths, ComparedComponentByComponent) {
  // The rows separate path components from text prefixes: "/sr" begins "/src/app" as text, yet no
  // component is called "sr". A trailing slash, a doubled slash and "." add no component, so
  // "/a//b/./c" lies under "/a/b". A path counts as under itself, and a relative path is never
  // under an absolute root here.
  const struct {
    const char* path;
    const char* root;
    bool under;
  } cases[] = {
      {"/src/app", "/src", true},          {"/src/app", "/sr", false},
      {"/Users/me/app/x", "/Users/me/ap", false}, {"/Users/me/app", "/Users/me/app/", true},
      {"/Users/me/app", "/Users/me/app", true},   {"/a//b/./c", "/a/b", true},
      {"a/b", "/a", false},                {"/a", "/a/b", false},
      {"/anything", "/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ha::path_starts_with_components(c.path, c.root), c.under) << c.path << " under " << c.root;
  }
}

TEST(TarnelMatching, RulesAndTheThirtyTabLimit) {
  ht::TarnelSnapshot snapshot;
  // The shell tab stands first and its root is one letter short of the folder used below. A
  // comparison by text prefix would stop at it and return the wrong tab.
  snapshot.tabs = {tab("shell", std::nullopt, std::nullopt, "/Users/me/ap"), tab("c", "claude", "Claude")};
  const auto claude = entity("Claude", hm::EntityKind::AiAgent);
  ASSERT_NE(ha::matching_tarnel_tab(claude, snapshot), nullptr);
  EXPECT_EQ(ha::matching_tarnel_tab(claude, snapshot)->tab_id, "c");

  // A sibling folder whose name only starts like the repository is not inside it.
  const auto vite = entity("node", hm::EntityKind::App, {"/Users/me/app/node_modules/.bin/vite"});
  EXPECT_EQ(ha::matching_tarnel_tab(vite, snapshot), nullptr);
  // With the true root present, the component path /Users/me/app/node_modules/.bin/vite lies under
  // it and the entity is matched, although "node" names no tab.
  snapshot.tabs.push_back(tab("repo", std::nullopt, std::nullopt, "/Users/me/app"));
  ASSERT_NE(ha::matching_tarnel_tab(vite, snapshot), nullptr);
  EXPECT_EQ(ha::matching_tarnel_tab(vite, snapshot)->tab_id, "repo");

  // Rule 1 needs an AI agent; the app name then only has to be contained in its name.
  auto helper = entity("Claude Helper", hm::EntityKind::App);
  EXPECT_EQ(ha::matching_tarnel_tab(helper, snapshot), nullptr);
  // Only the kind changes between the two checks, so the match below is due to that alone.
  helper.entity_kind = hm::EntityKind::AiAgent;
  EXPECT_NE(ha::matching_tarnel_tab(helper, snapshot), nullptr);
  // Rule 3 compares Unicode-lowered names whole.
  EXPECT_NE(ha::matching_tarnel_tab(entity("CLAUDE", hm::EntityKind::App), snapshot), nullptr);

  ht::TarnelSnapshot many;
  // Thirty tabs that match nothing take indexes 0 to 29, which puts the "Editor" tab at index 30,
  // just past the limit.
  for (int i = 0; i < 30; ++i) many.tabs.push_back(tab(std::to_string(i)));
  many.tabs.push_back(tab("31st", std::nullopt, "Editor"));
  EXPECT_EQ(ha::matching_tarnel_tab(entity("Editor", hm::EntityKind::App), many), nullptr);
  // Removing one filler moves "Editor" to index 29, the last place still looked at, so the same
  // entity is now found.
  many.tabs.erase(many.tabs.begin());
  EXPECT_NE(ha::matching_tarnel_tab(entity("Editor", hm::EntityKind::App), many), nullptr);
}

TEST(TarnelSession, AgentTabComponentBadgesCostMarkersAndSignals) {
  ht::TarnelSnapshot snapshot;
  auto t = tab("t1", "claude", "Claude", "/home/me/proj");
  t.title = "fix tests";
  // The working directory lies below the repository root, so the test can tell workspace_path,
  // filled from cwd, from repo_root.
  t.cwd = "/home/me/proj/src";
  t.git_branch = "main";
  // This id joins the tab to its runtime session and its runs, which are stored under "abc". The
  // tab status is found by the tab id "t1" instead, and the repository statistics by the root
  // path, so a key that differs in any of them would silently lose that part.
  t.ai_session_id = "abc";
  snapshot.tabs = {t};
  snapshot.runtime_info = ht::TarnelRuntimeInfo{"1.4.0", "0123456789abcdef", "2024-05-01", "beta"};
  ht::TarnelTabStatus tab_status;
  tab_status.is_at_prompt = true;
  tab_status.cto_active = true;
  snapshot.tab_statuses["t1"] = tab_status;
  ht::TarnelRuntimeSessionStatus runtime;
  runtime.turn_count = 3;
  runtime.child_session_count = 2;
  runtime.last_exit_reason = "failed";
  // The value is in milliseconds: 61,000 is 61 seconds and is shown as "1m 1s" in both the detail
  // and the summary.
  runtime.active_run = ht::TarnelActiveRun{61'000};
  snapshot.runtime_sessions["abc"] = runtime;
  snapshot.repo_stats["/home/me/proj"] = ht::TarnelRepoStats{4, 1200, 0.5f, 9, {"claude", "codex"}};
  snapshot.sessions = {{"abc", "claude", "/home/me/proj", 4, ""}};
  // 12:00:00Z is 1,714,564,800,000 ms, and the two ends add 60,000 and 180,000 to it. Two runs of
  // this session therefore give three markers, because a start that does not parse costs only its
  // own marker and not the end of the same run.
  snapshot.runs = {{"2024-05-01T12:00:00Z", "2024-05-01T12:01:00Z", "abc", "claude"},
                   {"not a time", "2024-05-01T12:03:00Z", "abc", "claude"},
                   {"2024-05-01T12:05:00Z", std::nullopt, "other", "codex"}};
  const auto copy = copy_of(snapshot);

  auto e = entity("Claude", hm::EntityKind::AiAgent);
  ha::add_tarnel_session(e, copy);
  ASSERT_EQ(e.components.size(), 1u);
  const auto& c = e.components[0];
  EXPECT_EQ(c.kind, hm::ComponentKind::AdapterContext);
  EXPECT_FALSE(c.provenance);
  EXPECT_EQ(c.title, "claude · fix tests");
  // The repository is shown by its last folder, "proj", and the build by the first seven
  // characters of its sha. The status is "error" because the last exit failed, even though a run
  // is active and the tab is at its prompt. The 3 turns are the session's own, while the 9 in the
  // notes belong to the whole repository.
  EXPECT_EQ(c.detail,
            "status error · proj · main · v1.4.0 beta #0123456 · at prompt · cto active · 4 runs · 3 turns · "
            "active 1m 1s · 2 child sessions · last exit failed");
  ASSERT_TRUE(c.adapter_context);
  EXPECT_EQ(c.adapter_context->kind, hm::AdapterContextKind::TarnelSession);
  EXPECT_EQ(c.adapter_context->status, "error");
  EXPECT_EQ(c.adapter_context->workspace_path, "/home/me/proj/src");
  EXPECT_EQ(c.adapter_context->repo_root, "/home/me/proj");
  EXPECT_EQ(c.adapter_context->session_id, "abc");
  // The context keeps the full sha, which the detail line shortens for display.
  EXPECT_EQ(c.adapter_context->build_sha, "0123456789abcdef");
  EXPECT_EQ(c.adapter_context->build_timestamp, "2024-05-01");

  // The whole list is compared, so the order in which the step adds badges is part of the check.
  // "delegating" follows from the two child sessions and "agent-error" from the failed exit.
  EXPECT_EQ(e.badges, (std::vector<std::string>{"claude", "ai-agent", "tarnel-live", "ai-session:abc",
                                                "agent-error", "delegating", "at-prompt", "cto-active"}));
  EXPECT_EQ(e.agent_cost, (hm::AgentCostSummary{1200, 0, 0.5f, 4, 0}));
  EXPECT_EQ(e.attribution_notes,
            (std::vector<std::string>{"Tarnel repo activity: 9 total turn(s) across claude, codex.",
                                      "The last Tarnel turn for session abc exited with failed.",
                                      "Tarnel reports 2 child session(s) delegated from this runtime."}));
  // Each time that parses is a marker; the other session's run is not this one's.
  EXPECT_EQ(e.session_markers,
            (std::vector<hm::SessionMarker>{{1'714'564'800'000, hm::SessionMarkerKind::RunStart, "claude run"},
                                            {1'714'564'860'000, hm::SessionMarkerKind::RunEnd, "claude done"},
                                            {1'714'564'980'000, hm::SessionMarkerKind::RunEnd, "claude done"}}));
  EXPECT_EQ(titles(e), (std::vector<std::string>{"Inspect failed agent turn"}));
  // The entity had no summary before, so the active run may supply one.
  EXPECT_EQ(e.recent_change_summary, "claude has been active in Tarnel for 1m 1s.");

  // Once more over the same value: guarded notes, badges and recommendations stay single.
  ha::add_tarnel_session(e, copy);
  // The component is not guarded against repeats, so a second pass over the same entity adds
  // another. Run the step once for each fresh snapshot to avoid doubles.
  EXPECT_EQ(e.components.size(), 2u);
  EXPECT_EQ(e.attribution_notes.size(), 3u);
  EXPECT_EQ(e.recommendations.size(), 1u);
  EXPECT_EQ(e.badges.size(), 8u);
}

TEST(TarnelSession, ShellTabKeepsTheKindAndExactExitReasons) {
  ht::TarnelSnapshot snapshot;
  auto t = tab("s", std::nullopt, std::nullopt, "/Users/me/app");
  t.ai_session_id = "s1";
  snapshot.tabs = {t};
  ht::TarnelRuntimeSessionStatus runtime;
  // In upper case this reason brings neither the "agent-error" badge nor a recommendation, whereas
  // "failed" brought both in the test above.
  runtime.last_exit_reason = "FAILED";
  runtime.active_run = ht::TarnelActiveRun{5'000};
  snapshot.runtime_sessions["s1"] = runtime;
  // "node" is no tab's app, so the match comes from the component path lying inside the tab's
  // repository.
  auto e = entity("node", hm::EntityKind::App, {"/Users/me/app/node_modules/.bin/vite"});
  e.recent_change_summary = "earlier";
  ha::add_tarnel_session(e, copy_of(snapshot));
  EXPECT_EQ(e.entity_kind, hm::EntityKind::App);
  ASSERT_EQ(e.components.size(), 2u);  // its own process and the session
  EXPECT_EQ(e.components[1].title, "shell · Tab s");
  // With no provider on the tab, the provider and "ai-agent" badges are absent and the title says
  // "shell" instead. The session badge still appears, since it depends on the session id.
  EXPECT_EQ(e.badges, (std::vector<std::string>{"tarnel-live", "ai-session:s1"}));
  EXPECT_TRUE(e.recommendations.empty());
  EXPECT_EQ(e.recent_change_summary, "earlier");  // the active-run summary never overwrites

  // No copy: nothing at all.
  auto untouched = entity("node", hm::EntityKind::App, {"/Users/me/app/x"});
  ha::add_tarnel_session(untouched, ha::EnrichmentCopy{});
  EXPECT_EQ(untouched.components.size(), 1u);
  EXPECT_TRUE(untouched.badges.empty());
}

TEST(TarnelSession, EventsApprovalsAndTheCutToFour) {
  ht::TarnelSnapshot snapshot;
  auto t = tab("t", "codex", "Codex", "/r");
  t.ai_session_id = "x";
  snapshot.tabs = {t};
  ht::TarnelRuntimeSessionStatus runtime;
  // The approval text is empty, so the recommendation falls back to the general sentence checked
  // below and does not show a blank detail.
  runtime.pending_approval = ht::TarnelPendingApproval{""};
  runtime.last_exit_reason = "error";
  runtime.active_run = ht::TarnelActiveRun{1'000};
  snapshot.runtime_sessions["x"] = runtime;
  // With both events present the summary names the permission one, and the idle event does not
  // replace it.
  snapshot.repo_events["/r"] = {{"permission", ""}, {"idle", ""}};

  auto e = entity("Codex", hm::EntityKind::App);
  ha::add_tarnel_session(e, copy_of(snapshot));
  // The entity came in as an App and was matched by name. The tab's provider is what turns it into
  // an agent.
  EXPECT_EQ(e.entity_kind, hm::EntityKind::AiAgent);
  // A pending approval and a permission event are both present, yet the badge must appear once.
  EXPECT_EQ(std::count(e.badges.begin(), e.badges.end(), "approval-needed"), 1);
  ASSERT_EQ(e.recommendations.size(), 2u);
  EXPECT_EQ(e.recommendations[0].detail, "This Tarnel session is waiting for an approval before it can continue.");
  // The event label replaces the active-run summary set just before it.
  EXPECT_EQ(e.recent_change_summary, "Recent Tarnel event: blocked on permission.");

  // The message holds only blanks, so the summary is made from the event's label alone.
  snapshot.repo_events["/r"] = {{"waiting_input", "  "}};
  auto crowded = entity("Codex", hm::EntityKind::App);
  // Two entries are there beforehand and two are added, which fills the list to exactly four. The
  // older ones keep their place at the front.
  crowded.recommendations = {recommendation("old 1"), recommendation("old 2")};
  ha::add_tarnel_session(crowded, copy_of(snapshot));
  EXPECT_EQ(titles(crowded), (std::vector<std::string>{"old 1", "old 2", "Resolve pending agent approval",
                                                       "Inspect failed agent turn"}));
  EXPECT_EQ(crowded.recent_change_summary, "Recent Tarnel event: waiting for input.");
  EXPECT_NE(std::find(crowded.badges.begin(), crowded.badges.end(), "waiting-input"), crowded.badges.end());

  snapshot.repo_events["/r"] = {{"process_ended", ""}};
  auto ended = entity("Codex", hm::EntityKind::App);
  ha::add_tarnel_session(ended, copy_of(snapshot));
  // The second call sees the note from the first and must not add it again, hence the count of 1.
  ha::add_tarnel_session(ended, copy_of(snapshot));
  EXPECT_EQ(std::count(ended.attribution_notes.begin(), ended.attribution_notes.end(),
                       "A recent Tarnel-linked process exit was observed for this repo session."),
            1);
}

// ---- The whole pass, steps 6 to 9 wired in ---------------------------------------

// A root whose package "tool" owns /usr/bin/tool; /usr/bin/stray is nobody's.
class WiredPass : public ::testing::Test {
 protected:
  // The tool has to be written before its digest is taken, because the md5sums entry must agree
  // with the file for the package to vouch for it. The stray appears in no package list, which is
  // what makes it unsigned later.
  void SetUp() override {
    tree.write("usr/bin/tool", "tool body");
    tree.write("usr/bin/stray", "stray body");
    tree.write("var/lib/dpkg/status", "Package: tool\n");
    tree.write("var/lib/dpkg/info/tool.list", "/usr/bin/tool\n");
    // The reader is rooted at the temporary tree, so "/usr/bin/tool" means the file written above
    // and not one on the host.
    const auto md5 = halvern_reputation::hash_file_with_identity(
        "/usr/bin/tool", halvern_reputation::DigestAlgorithm::Md5, halvern_platform::FileReader(tree.path()));
    tree.write("var/lib/dpkg/info/tool.md5sums", md5.value().digest + "  usr/bin/tool\n");
    // The reply is tied to this exact argument list. Its trailing newline has to be stripped,
    // since the test expects "2.1-1".
    runner.reply_to({"/usr/bin/dpkg-query", "-W", "--showformat=${Version}", "--", "tool"},
                    halvern_platform::testing::exited(0, "2.1-1\n"));
  }

  // The result holds pointers to fixture members and a callback that captures this, so it must not
  // be used after the fixture is gone. The callback only notes the path and reports success, so no
  // lookup worker runs.
  ha::SigningReputationServices services() {
    return {.signing = &signing,
            .versions = &versions,
            .runner = &runner,
            .spawn = [this](ha::ReputationWorkerInput input) {
              std::lock_guard lock(mutex);
              spawned.push_back(input.executable_path);
              return true;
            }};
  }

  // Members are initialised in the order they are declared, and signing and versions use tree and
  // runner in their initialisers. Those two must therefore stay above them. The readers are built
  // over a tree that is still empty, as SetUp fills it only after construction.
  halvern_platform::testing::TempTree tree;
  halvern_platform::testing::ReplayCommandRunner runner;
  halvern_reputation::DpkgSigning signing{halvern_platform::FileReader(tree.path())};
  halvern_reputation::DpkgVersions versions{runner, halvern_platform::FileReader(tree.path())};
  std::mutex mutex;
  std::vector<std::string> spawned;
};

TEST_F(WiredPass, SocketsFeedSigningAndReputationAndTarnelComesAfterTheVersion) {
  ha::AdapterState state;
  state.binary_reputation_enabled = true;
  state.binary_reputation_api_key = "key";
  // Pid 40 talks to the network only as the helper sees it.
  state.helper_processes = std::vector<ha::PrivilegedProcessSample>{
      {40, "stray", std::nullopt, {"TCP 10.0.0.2:5000->1.2.3.4:443 (ESTABLISHED)"}}};
  ht::TarnelSnapshot snapshot;
  // The tab's app is "tool", so it matches that entity by name, and its provider makes the entity
  // an agent.
  snapshot.tabs = {tab("t", "claude", "tool")};
  state.tarnel_snapshot = snapshot;
  ha::AdapterManager manager(std::move(state));
  ha::EnrichmentCapabilities capabilities;
  for (auto kind : {hm::CapabilityKind::PrivilegedHelper, hm::CapabilityKind::Tarnel}) {
    capabilities[kind] = hm::CapabilitySnapshot{kind, hm::CapabilityState::Granted, {}, "", 0};
  }

  auto tool = entity("tool", hm::EntityKind::App);
  tool.executable_path = "/usr/bin/tool";
  auto stray = entity("stray", hm::EntityKind::Daemon);
  stray.executable_path = "/usr/bin/stray";
  hm::ComponentSnapshot process;
  // The pid ties the entity to the helper's record. The stray has no connections of its own, so
  // the one that leads to its lookup can only arrive through the socket step, which has to run
  // first.
  process.process_id = 40;
  stray.components.push_back(process);
  // The vector takes copies, so tool and stray stay as they were and can be used again as fresh
  // input for the second pass.
  std::vector<hm::EntitySnapshot> entities{tool, stray};
  manager.enrich_entities(entities, capabilities, services());

  // The tool: packaged, so the platform's class, its package's version, and then the
  // Tarnel tab, which makes it an agent after the version step saw an app.
  EXPECT_EQ(entities[0].signing_classification, "apple");
  EXPECT_EQ(entities[0].app_version, "2.1-1");
  EXPECT_EQ(entities[0].entity_kind, hm::EntityKind::AiAgent);
  // The stray: unsigned, its connections from the helper, so it is looked up.
  EXPECT_EQ(entities[1].signing_classification, "unsigned");
  EXPECT_EQ(entities[1].network_connections.size(), 1u);
  // The tool is absent from this list: with a package behind it, it is not looked up.
  EXPECT_EQ(spawned, (std::vector<std::string>{"/usr/bin/stray"}));

  // The caches are keyed by executable path, and entries are kept for unsigned results as well as
  // signed ones.
  const auto after = manager.state()->snapshot();
  EXPECT_EQ(after.signing_cache.at("/usr/bin/tool").classification, "apple");
  EXPECT_EQ(after.signing_cache.at("/usr/bin/stray").classification, "unsigned");
  EXPECT_EQ(after.app_version_cache.at("/usr/bin/tool").version, "2.1-1");
  // The time of the lookup is recorded here, and the spacing between lookups in the next pass is
  // measured from it.
  EXPECT_NE(after.last_reputation_lookup_millis, 0u);

  // The next tick reuses the caches: no further dpkg-query, no lookup within 16 s.
  std::vector<hm::EntitySnapshot> again{tool, stray};
  manager.enrich_entities(again, capabilities, services());
  EXPECT_EQ(again[0].app_version, "2.1-1");
  EXPECT_EQ(again[1].signing_classification, "unsigned");
  // One query serves both passes: the tool's version comes from the cache the second time, and the
  // stray has no package to ask about.
  EXPECT_EQ(versions.queries_run(), 1u);
  EXPECT_EQ(spawned.size(), 1u);
}

// Copying a manager must not duplicate its tools, or each copy would start with its own. The test
// compares addresses, because equal contents would not prove sharing.
TEST(EnrichmentTools, TheManagersToolsAreSharedByItsCopies) {
  ha::AdapterManager manager;
  const ha::AdapterManager copy = manager;
  EXPECT_EQ(&manager.enrichment_tools(), &copy.enrichment_tools());
  const auto services = manager.enrichment_tools().services();
  // The services hand out the addresses of the manager's own tools and not of copies, so a caller
  // works with the same objects the manager keeps.
  EXPECT_EQ(services.signing, &manager.enrichment_tools().signing());
  EXPECT_EQ(services.versions, &manager.enrichment_tools().versions());
  EXPECT_NE(services.runner, nullptr);
}

}  // namespace
