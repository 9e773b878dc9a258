// The AI runtime summaries: workspace ranks, provider fallbacks, impact texts, burden
// leaders, groups with their shared build, recent changes and recommendations.
#include <gtest/gtest.h>

// The cases name only the members that matter; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <limits>
#include <string>
#include <vector>

#include "halvern/mcp/reports/ai_summaries.h"

namespace halvern_mcp {
namespace {

using halvern_model::AdapterContextKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;
using enum halvern_policy::SeverityBand;

// The cwd goes on the component, while the repo root and workspace path go into its adapter
// context, because ai_workspace ranks these sources apart. A nullopt path means absent, which is
// not the same as an empty string.
ComponentSnapshot context_component(AdapterContextKind kind, std::optional<std::string> repo,
                                    std::optional<std::string> workspace,
                                    std::optional<std::string> cwd = std::nullopt,
                                    std::string title = "") {
  ComponentSnapshot c;
  c.title = std::move(title);
  c.cwd = std::move(cwd);
  halvern_model::AdapterContextSnapshot ctx;
  ctx.kind = kind;
  ctx.repo_root = std::move(repo);
  ctx.workspace_path = std::move(workspace);
  c.adapter_context = ctx;
  return c;
}

// Without an adapter context, the cwd is the one path such a component can offer.
ComponentSnapshot plain_component(std::optional<std::string> cwd) {
  ComponentSnapshot c;
  c.cwd = std::move(cwd);
  return c;
}

// The "Agent " prefix matters: the tests below expect it as display name, title and source, and a
// timeline title is matched against it. Passing badges replaces the default list, so a case that
// still wants "ai-agent" has to name it again.
EntitySnapshot agent(std::string id, std::vector<std::string> badges = {"ai-agent"}) {
  EntitySnapshot e;
  e.entity_id = id;
  e.display_name = "Agent " + id;
  e.entity_kind = halvern_model::EntityKind::AiAgent;
  e.badges = std::move(badges);
  return e;
}

// The pointers aim into the caller's vector, so it must outlive them and must not grow while they
// are in use. That is why the tests finish filling a vector before they call this.
std::vector<const EntitySnapshot*> refs(const std::vector<EntitySnapshot>& v) {
  std::vector<const EntitySnapshot*> out;
  for (const auto& e : v) out.push_back(&e);
  return out;
}

TEST(AiWorkspace, RanksLengthsAndFallbacks) {
  using K = AdapterContextKind;
  struct Row {
    const char* name;
    std::vector<ComponentSnapshot> components;
    std::optional<std::string> expected;
  };
  // Rank decides first and length only breaks ties inside a rank. The 25-character Tarnel
  // repository beats "/abcd" and even "/", while "/abc" beats "/abcd" because both editor kinds
  // share a rank. An empty repo root still counts as present: it is not replaced by its own
  // workspace "/w", and with length 0 it beats "/long/path". The Docker component has no context
  // path, so its "/srv" competes as a plain cwd and loses to the shorter "/x".
  const std::vector<Row> rows{
      {"none", {}, std::nullopt},
      {"cwd only", {plain_component("/home/u")}, "/home/u"},
      {"tarnel without repo offers its workspace",
       {context_component(K::TarnelSession, std::nullopt, "/w/tarnel")}, "/w/tarnel"},
      {"an empty repo root wins its rank",
       {context_component(K::TarnelSession, "/long/path", std::nullopt),
        context_component(K::TarnelSession, "", "/w")},
       ""},
      {"shorter editor path wins",
       {context_component(K::VsCodeWorkspace, std::nullopt, "/abcd"),
        context_component(K::VsCodeRuntime, std::nullopt, "/abc")},
       "/abc"},
      {"tarnel beats editors whatever its length",
       {context_component(K::VsCodeWorkspace, std::nullopt, "/abcd"),
        context_component(K::TarnelSession, "/a/much/longer/repository", std::nullopt),
        plain_component("/")},
       "/a/much/longer/repository"},
      {"context without paths falls back to cwd, rank 2",
       {context_component(K::DockerContainer, std::nullopt, std::nullopt, "/srv"),
        plain_component("/x")},
       "/x"},
      {"equal lengths keep the first", {plain_component("/aa"), plain_component("/bb")}, "/aa"}};
  for (const auto& row : rows) {
    auto e = agent("w");
    e.components = row.components;
    EXPECT_EQ(ai_workspace(e), row.expected) << row.name;
  }
}

TEST(AiProvider, TitleThenBadgesThenUnknown) {
  auto tarnel = [](std::string title) {
    return context_component(AdapterContextKind::TarnelSession, std::nullopt, std::nullopt,
                             std::nullopt, std::move(title));
  };
  auto e = agent("p", {"ai-agent", "claude-code"});
  // The provider is the part of the title before the middle dot, with the blanks around it
  // trimmed.
  e.components = {tarnel(" Anthropic \xc2\xb7 fix the build")};
  EXPECT_EQ(ai_provider_label(e), "Anthropic");
  // The first title has nothing but a blank before its dot, so the label comes from the badges,
  // where "claude-code" gets a space for its dash.
  e.components = {tarnel(" \xc2\xb7 task"), tarnel("Other \xc2\xb7 x")};  // later tabs unread
  EXPECT_EQ(ai_provider_label(e), "claude code");
  e.components.clear();
  // The general "ai-agent" and the "ai-session:" badge are passed over, so the third badge names
  // the provider.
  e.badges = {"ai-agent", "ai-session:42", "open-ai-codex", "at-prompt"};
  EXPECT_EQ(ai_provider_label(e), "open ai codex");
  e.badges = {"ai-agent"};
  EXPECT_EQ(ai_provider_label(e), "Unknown Provider");
  // "delegating" is a state and is passed over, but an empty badge is taken as it is. The result
  // is then an empty label, not "Unknown Provider".
  e.badges = {"delegating", ""};
  EXPECT_EQ(ai_provider_label(e), "");
}

TEST(AiImpact, PartsOrFriction) {
  auto e = agent("i");
  // 4.25 is exact in binary, so one decimal place is a true tie and rounds to the even digit,
  // giving 4.2 and not 4.3.
  e.friction.total_score = 4.25f;
  EXPECT_EQ(ai_impact_summary(e), "friction 4.2");
  // As soon as one metric has something to show, the friction text goes away, although the score
  // is still 4.25. 12.6 rounds to 13%, and 1536 / 1024 gives 1.50 KB.
  e.metrics.cpu_percent = 12.6f;
  e.metrics.memory_resident_bytes = 1536;
  EXPECT_EQ(ai_impact_summary(e), "13% CPU \xc2\xb7 1.50 KB");
  // Wakeups take their place between CPU and memory, so the order of the parts is fixed and does
  // not follow the order in which the metrics were set.
  e.metrics.wakeups_per_second = 3.2f;
  EXPECT_EQ(ai_impact_summary(e), "13% CPU \xc2\xb7 3 wake/s \xc2\xb7 1.50 KB");
}

TEST(AiBurdenLeaders, LargestLaterOnTiesNothingAtZero) {
  std::vector<EntitySnapshot> v{agent("a"), agent("b"), agent("c")};
  v[0].metrics.memory_resident_bytes = 2048;
  v[1].metrics.memory_resident_bytes = 2048;  // the later of equals leads
  v[0].metrics.energy_nj_per_s = 2.5e9;       // 2500 mW
  // The NaN sits on the last agent on purpose: a careless "not smaller than the leader" test would
  // let it take the lead from agent a.
  v[2].metrics.energy_nj_per_s = std::numeric_limits<double>::quiet_NaN();
  v[2].metrics.wakeups_per_second = 7.5f;
  // 0.4 is above zero, so a gpu record appears even though its label rounds down to "0%". The
  // cutoff looks at the value and not at the text.
  v[1].metrics.estimated_gpu_percent = 0.4f;
  const auto leaders = ai_burden_leaders(refs(v));
  const std::vector<AiBurdenLeaderReport> expected{{"memory", "b", "Agent b", "2.00 KB"},
                                                   {"energy", "a", "Agent a", "2.5 W"},
                                                   {"gpu", "b", "Agent b", "0%"},
                                                   {"wakeups", "c", "Agent c", "8/s"}};
  EXPECT_EQ(leaders, expected);  // no cpu record: every agent has 0 CPU
  EXPECT_TRUE(ai_burden_leaders({}).empty());

  // One nJ/s is one nanowatt, so 1e6 makes a milliwatt and 1e9 a watt. From 1e9 up the label
  // changes to watts with one decimal; 999.4e6 stays below and reads "999 mW". 0.5e6 is a tie that
  // rounds to the even 0, yet the record is still there.
  const std::vector<std::pair<double, std::string>> energy{
      {3.4e6, "3 mW"}, {0.5e6, "0 mW"}, {1e9, "1.0 W"}, {999.4e6, "999 mW"}};
  for (const auto& [nw, label] : energy) {
    auto e = agent("e");
    e.metrics.energy_nj_per_s = nw;
    // Energy is the one metric set on this agent, so the list holds a single leader and at(0) is
    // the energy record.
    const std::vector<const EntitySnapshot*> one{&e};
    EXPECT_EQ(ai_burden_leaders(one).at(0).value_label, label) << nw;
  }
}

TEST(AiRuntimeGroups, GroupedTotalsOrderAndSharedBuild) {
  // Title, repo and sha feed three separate results: the provider "Anthropic", the group's
  // workspace, and the build identity the group may share.
  auto tarnel = [](std::string sha, std::string repo) {
    auto c = context_component(AdapterContextKind::TarnelSession, std::move(repo), std::nullopt,
                               std::nullopt, "Anthropic \xc2\xb7 t");
    c.adapter_context->build_sha = std::move(sha);
    return c;
  };
  std::vector<EntitySnapshot> v{agent("a", {"ai-agent", "approval-needed"}), agent("b", {"delegating"}),
                                agent("c", {"ai-agent", "zed"}), agent("d", {"ai-agent", "zed"})};
  // Agents a and b agree in provider and workspace, so they form one group even though their
  // badges differ.
  v[0].components = {tarnel("111", "/r")};
  v[1].components = {tarnel("111", "/r")};
  v[0].metrics.cpu_percent = 1;
  v[1].metrics.cpu_percent = 2;
  v[0].metrics.energy_nj_per_s = 5;
  v[0].agent_cost = halvern_model::AgentCostSummary{.cost_usd = 0.5f};
  // Groups come out by falling total energy: 9 for "/z", 5 + 0 for the Anthropic pair, 0 for
  // "/z2". The larger pair therefore lands in the middle.
  v[2].metrics.energy_nj_per_s = 9;
  v[2].components = {plain_component("/z")};
  // This context has an empty title, so the provider comes from the "zed" badge. Agent c has the
  // same provider, but the other workspace keeps the two in separate groups.
  v[3].components = {context_component(AdapterContextKind::TarnelSession, "/z2", std::nullopt)};
  const auto groups = ai_runtime_groups(refs(v));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].provider, "zed");
  EXPECT_EQ(groups[0].workspace, "/z");
  EXPECT_EQ(groups[1].provider, "Anthropic");
  EXPECT_EQ(groups[1].agent_count, 2u);
  EXPECT_FLOAT_EQ(groups[1].total_cpu_percent, 3.0f);
  EXPECT_FLOAT_EQ(groups[1].total_cost_usd, 0.5f);
  EXPECT_EQ(groups[1].approval_count, 1u);
  EXPECT_EQ(groups[1].delegating_count, 1u);
  ASSERT_TRUE(groups[1].tarnel_build);
  EXPECT_EQ(groups[1].tarnel_build->build_sha, "111");
  // The zed agent whose Tarnel context carries no build fields gives no identity.
  EXPECT_EQ(groups[2].workspace, "/z2");
  EXPECT_EQ(groups[2].tarnel_build, std::nullopt);

  // One differing sha is enough to leave the pair without a shared build. The pointers below see
  // this change because they aim at the same agents.
  v[1].components = {tarnel("222", "/r")};
  const std::vector<const EntitySnapshot*> differing{&v[0], &v[1]};
  EXPECT_EQ(common_tarnel_build_identity(differing), std::nullopt);
}

TEST(AiRecentChanges, SummariesAndMatchingTimelineNewestFirst) {
  halvern_model::SystemSnapshot s;
  s.captured_at_millis = 500;
  std::vector<EntitySnapshot> v{agent("a", {"agent-error"}), agent("b", {"delegating"})};
  // The two agents test where a summary's time comes from. Agent a has no session markers and
  // takes the snapshot's capture time, 500; agent b takes its latest marker, 70 and not 40.
  v[0].recent_change_summary = "crashed";
  v[1].recent_change_summary = "spawned";
  v[1].session_markers = {{.timestamp_millis = 40}, {.timestamp_millis = 70}};
  auto event = [](std::string id, std::uint64_t at, halvern_model::TimelineCategory category,
                  std::string title, std::optional<std::string> entity) {
    halvern_model::TimelineEvent e;
    e.id = std::move(id);
    e.timestamp_millis = at;
    e.category = category;
    e.title = std::move(title);
    e.entity_id = std::move(entity);
    e.severity = halvern_model::TimelineSeverity::Warning;
    return e;
  };
  using C = halvern_model::TimelineCategory;
  // An event may qualify without an entity id: t3 carries Agent b's name in other letter case, and
  // t1 is a host event about GPU memory. t4 belongs to agent a by id. t2 belongs to an entity
  // outside the list and is left out.
  s.timeline = {event("t1", 100, C::Host, "GPU memory rose", std::nullopt),
                event("t2", 200, C::Friction, "friction", "other"),
                event("t3", 300, C::Lifecycle, "AGENT B session ended", std::nullopt),
                event("t4", 70, C::Friction, "about a", "a")};
  const auto items = ai_recent_changes(s, refs(v));
  std::vector<std::string> titles;
  for (const auto& i : items) titles.push_back(i.title);
  // Equal times keep input order: b's summary (70) before the timeline event (70).
  EXPECT_EQ(titles, (std::vector<std::string>{"Agent a", "AGENT B session ended", "GPU memory rose",
                                              "Agent b", "about a"}));
  // The severity of a summary follows the agent's badges: "agent-error" makes it critical,
  // "delegating" a warning.
  EXPECT_EQ(items[0].severity, Critical);
  EXPECT_EQ(items[0].source, "Agent a");
  EXPECT_EQ(items[0].timestamp_millis, 500u);
  EXPECT_EQ(items[3].severity, Warning);
  EXPECT_EQ(items[1].source, "timeline");

  // Twelve summaries alone exceed the limit, so the list is cut at 10.
  std::vector<EntitySnapshot> many;
  for (int i = 0; i < 12; ++i) {
    many.push_back(agent(std::to_string(i)));
    many.back().recent_change_summary = "x";
  }
  EXPECT_EQ(ai_recent_changes(s, refs(many)).size(), 10u);
}

TEST(AiRecommendations, FirstEightAgentsTwoEach) {
  std::vector<EntitySnapshot> v;
  // Ten agents with three recommendations each would give 30 items. The limits of eight agents and
  // two items each leave 16.
  for (int i = 0; i < 10; ++i) {
    v.push_back(agent(std::to_string(i), i == 0 ? std::vector<std::string>{"approval-needed"}
                                                : std::vector<std::string>{"agent-error"}));
    for (int r = 0; r < 3; ++r) {
      halvern_model::Recommendation rec;
      rec.title = "r" + std::to_string(r);
      rec.suggested_action = "suspend";
      rec.target_pid = 40u + static_cast<std::uint32_t>(r);
      v.back().recommendations.push_back(rec);
    }
  }
  const auto items = ai_recommendations(refs(v));
  ASSERT_EQ(items.size(), 16u);
  EXPECT_EQ(items[0].severity, Warning);
  // Item 2 is the first one of agent 1, whose "agent-error" badge makes it critical; the items of
  // agent 0 take a warning from "approval-needed".
  EXPECT_EQ(items[2].severity, Critical);
  EXPECT_EQ(items[1].title, "r1");
  EXPECT_EQ(items[1].target_pid, 41u);
  // Index 15 is the second item of the eighth agent, so agents 8 and 9 were dropped and the input
  // order was kept.
  EXPECT_EQ(items[15].entity_id, "7");
  EXPECT_EQ(items[0].source, "Agent 0");
  // The recommendation itself sets no benefit, so this sentence is filled in by the report.
  EXPECT_EQ(items[0].expected_benefit, "Lower AI runtime friction and clearer operator action.");
}

}  // namespace
}  // namespace halvern_mcp
