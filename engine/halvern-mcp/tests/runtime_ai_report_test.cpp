// The AI runtime report over a snapshot and a history slice.
#include "halvern/mcp/reports/runtime/ai_runtime_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halvern/mcp/reports/ai_runtime_history.h"
#include "halvern/mcp/testing/fake_data_source.h"

namespace halvern_mcp::reports::runtime {
namespace {

using halvern_model::AdapterContextKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;

constexpr std::uint64_t kGiB = 1073741824ull;

// An agent of the provider badge in workspace (its component's working folder).
EntitySnapshot agent(std::string id, std::string provider, std::string workspace, float cpu = 0,
                     std::uint64_t memory = 0, double energy = 0) {
  // The component gets no title or detail, so an agent built here offers no child session text
  // unless a test adds some. The provider badge is also what the report groups by, shown with a
  // space for the hyphen: "claude-code" becomes "claude code".
  EntitySnapshot e;
  e.entity_id = id;
  e.display_name = "Agent " + id;
  e.entity_kind = EntityKind::AiAgent;
  e.badges = {"ai-agent", std::move(provider)};
  ComponentSnapshot c;
  c.process_id = 100;
  c.cwd = std::move(workspace);
  e.components.push_back(std::move(c));
  e.metrics.cpu_percent = cpu;
  e.metrics.memory_resident_bytes = memory;
  e.metrics.energy_nj_per_s = energy;
  return e;
}

// Carries the two things a delegation row takes from a component: the detail text that is searched
// for a count, and the session id in its adapter context.
ComponentSnapshot tarnel_component(std::string detail, std::string session) {
  ComponentSnapshot c;
  c.title = "Claude · build";
  c.detail = std::move(detail);
  halvern_model::AdapterContextSnapshot context;
  context.kind = AdapterContextKind::TarnelSession;
  context.session_id = std::move(session);
  c.adapter_context = context;
  return c;
}

// Host figures keep their defaults; tests that need memory or GPU values set them on the returned
// snapshot.
SystemSnapshot snapshot_at(std::uint64_t at, std::vector<EntitySnapshot> entities) {
  SystemSnapshot s;
  s.captured_at_millis = at;
  s.entities = std::move(entities);
  return s;
}

TEST(AiRuntimeReport, NoAgentGivesZeroTotalsAndEmptyLists) {
  EntitySnapshot other;
  other.entity_id = "browser";
  // This entity has no ai-agent badge, so its 5e9 must stay out of the energy total.
  other.metrics.energy_nj_per_s = 5e9;
  auto snapshot = snapshot_at(10, {other});
  snapshot.host.memory_total_bytes = 0;
  snapshot.host.gpu_memory_bytes = kGiB;
  snapshot.host.gpu_percent = 7.5f;
  // The history does contain a busy agent, but trends are drawn only for groups in the current
  // snapshot, and there are none.
  const std::vector<SystemSnapshot> history = {snapshot_at(5, {agent("a", "claude-code", "/w", 10, 10)})};
  const auto report = build_ai_runtime_report(snapshot, history);
  EXPECT_EQ(report.summary.agent_count, 0u);
  EXPECT_EQ(report.summary.total_energy_nj_per_s, 0.0);
  EXPECT_EQ(report.summary.total_cost_usd, 0.0f);
  EXPECT_EQ(report.summary.host_gpu_percent, 7.5f);
  // A zero memory total gives 0, not a division by zero.
  EXPECT_EQ(report.summary.host_gpu_memory_unified_percent, 0.0);
  EXPECT_TRUE(report.burden_leaders.empty());
  EXPECT_TRUE(report.runtime_groups.empty());
  EXPECT_TRUE(report.approvals.empty());
  EXPECT_TRUE(report.delegations.empty());
  EXPECT_TRUE(report.recent_changes.empty());
  EXPECT_TRUE(report.historical_groups.empty());
  EXPECT_TRUE(report.recommendations.empty());
}

TEST(AiRuntimeReport, SummarySumsTheAgentsAndTheirCosts) {
  auto a = agent("a", "claude-code", "/w", 10, 100, 2e9);
  a.agent_cost.emplace();
  a.agent_cost->cost_usd = 1.5f;
  a.agent_cost->session_energy_nj = 40;
  auto b = agent("b", "codex", "/w", 20, 200, 1e9);
  b.agent_cost.emplace();
  b.agent_cost->cost_usd = 0.25f;
  b.agent_cost->session_energy_nj = 2;
  // An agent without a cost summary still counts as an agent and adds its energy, but nothing to
  // the cost totals.
  auto c = agent("c", "codex", "/v", 0, 0, 0.5e9);  // no cost summary
  auto snapshot = snapshot_at(10, {a, b, c});
  snapshot.host.memory_total_bytes = 16 * kGiB;
  snapshot.host.gpu_memory_bytes = 2 * kGiB;
  const auto report = build_ai_runtime_report(snapshot, {});
  EXPECT_EQ(report.summary.agent_count, 3u);
  EXPECT_DOUBLE_EQ(report.summary.total_energy_nj_per_s, 3.5e9);
  EXPECT_FLOAT_EQ(report.summary.total_cost_usd, 1.75f);
  // The sum is 40 + 2, taken from the cost summaries and separate from the current energy rate
  // above.
  EXPECT_EQ(report.summary.total_session_energy_nj, 42u);
  // 2 GiB of GPU memory out of 16 GiB in the host is 12.5 percent.
  EXPECT_DOUBLE_EQ(report.summary.host_gpu_memory_unified_percent, 12.5);
  // A group is a provider together with a workspace, so codex in /w and codex in /v stay apart.
  ASSERT_EQ(report.runtime_groups.size(), 3u);
  EXPECT_EQ(report.runtime_groups[0].provider, "claude code");  // highest energy first
  EXPECT_FALSE(report.burden_leaders.empty());
}

// The count must be a positive number in digits directly before "child sessions". Case does not
// matter and a leading plus is accepted, but a spelled-out number, 0 or a number after the words
// gives no delegation.
TEST(AiRuntimeReport, DelegationsCountChildSessionsByTheWordRule) {
  const struct {
    const char* detail;
    std::optional<std::uint64_t> count;
  } cases[] = {{"Running 3 child sessions", 3},
               {"+2 CHILD Sessions", 2},
               {"running three child sessions", std::nullopt},
               {"0 child sessions", std::nullopt},
               {"child sessions 4 later", std::nullopt},
               {"Spawned 4 children", std::nullopt}};
  for (const auto& c : cases) {
    auto e = agent("a", "claude-code", "/w");
    // Every case has the badge, so a missing delegation can only come from the text.
    e.badges.push_back("delegating");
    e.components.insert(e.components.begin(), tarnel_component(c.detail, "s-1"));
    const auto report = build_ai_runtime_report(snapshot_at(1, {e}), {});
    ASSERT_EQ(report.delegations.size(), c.count ? 1u : 0u) << c.detail;
    // Without a count the list is empty, and reading element 0 below would be out of range.
    if (!c.count) continue;
    EXPECT_EQ(report.delegations[0].child_session_count, *c.count);
    EXPECT_EQ(report.delegations[0].detail, c.detail);
    EXPECT_EQ(report.delegations[0].session_id, "s-1");
  }
}

TEST(AiRuntimeReport, AnEntityWithBothBadgesIsApprovalAndDelegation) {
  // 3 * kGiB / 2 is one and a half GiB, which the impact text shows as "1.50 GB"; the GB there is
  // therefore 2^30 bytes.
  auto e = agent("a", "claude-code", "/w", 12, 3 * kGiB / 2);
  e.badges.push_back("approval-needed");
  e.badges.push_back("delegating");
  // No component has a detail here, so this summary serves as the approval text and also supplies
  // the delegation's count of 2.
  e.recent_change_summary = "Waiting on 2 child sessions";
  auto quiet = agent("q", "codex", "/w");
  quiet.badges.push_back("approval-needed");
  const auto report = build_ai_runtime_report(snapshot_at(1, {e, quiet}), {});
  ASSERT_EQ(report.approvals.size(), 2u);
  EXPECT_EQ(report.approvals[0].entity_id, "a");
  EXPECT_EQ(report.approvals[0].detail, "Waiting on 2 child sessions");
  EXPECT_EQ(report.approvals[0].impact, "12% CPU · 1.50 GB");
  EXPECT_EQ(report.approvals[0].workspace, "/w");
  // The second agent has neither a summary nor a component detail, which brings in the fixed
  // sentence.
  EXPECT_EQ(report.approvals[1].detail, "This runtime is waiting for approval before it can continue.");
  ASSERT_EQ(report.delegations.size(), 1u);
  EXPECT_EQ(report.delegations[0].entity_id, "a");
  EXPECT_EQ(report.delegations[0].child_session_count, 2u);
}

TEST(AiRuntimeReport, TrendsFollowTheFirstFourGroupsAndSkipIdleOnes) {
  // Five groups, heaviest energy first: p0 .. p4.
  std::vector<EntitySnapshot> agents;
  for (int i = 0; i < 5; ++i) {
    // Energy falls from 50 to 10 in steps of 10, which fixes the group order that the trend
    // selection depends on.
    agents.push_back(agent("a" + std::to_string(i), "p" + std::to_string(i), "/w", 1, 1, 50.0 - 10.0 * i));
  }
  const auto current = snapshot_at(100, agents);
  // In history the first group never has load; the others always do.
  std::vector<SystemSnapshot> history;
  for (std::uint64_t t = 1; t <= 3; ++t) {
    std::vector<EntitySnapshot> past;
    // Zero CPU and zero memory in every past snapshot make p0 idle, although it leads the current
    // ranking.
    past.push_back(agent("a0", "p0", "/w", 0, 0));
    for (int i = 1; i < 5; ++i) past.push_back(agent("a" + std::to_string(i), "p" + std::to_string(i), "/w", 2, 8));
    // The same provider in another workspace is another group.
    past.push_back(agent("x", "p1", "/elsewhere", 50, 50));
    history.push_back(snapshot_at(t, past));
  }
  const auto report = build_ai_runtime_report(current, history);
  ASSERT_EQ(report.runtime_groups.size(), 5u);
  // The first four groups are p0 to p3. Dropping idle p0 leaves three, and its place is not handed
  // on to p4.
  ASSERT_EQ(report.historical_groups.size(), 3u);
  EXPECT_EQ(report.historical_groups[0].provider, "p1");
  EXPECT_EQ(report.historical_groups[2].provider, "p3");
  EXPECT_EQ(report.historical_groups[0].workspace, "/w");
  // If the /elsewhere agent were mixed in, these points would be 2 + 50 = 52 and the memory points
  // 8 + 50 = 58.
  EXPECT_EQ(report.historical_groups[0].cpu_percent, (std::vector<double>{2, 2, 2}));
  EXPECT_EQ(report.historical_groups[0].memory_bytes, (std::vector<std::uint64_t>{8, 8, 8}));
}

TEST(AiRuntimeReport, TrendsChartTheNewestTwentyFourOldestFirst) {
  testing::FakeDataSource source;
  for (std::uint64_t i = 1; i <= 30; ++i) {
    // CPU and memory both equal the snapshot's number, so each charted point shows which snapshot
    // it came from.
    source.history.push_back(snapshot_at(1000 * i, {agent("a", "claude-code", "/w", static_cast<float>(i), i)}));
  }
  const auto history = load_ai_runtime_history(source, 0, 100000, 64);
  ASSERT_FALSE(history.warning);
  // All 30 must be loaded, otherwise the cut to 24 could have happened in the loader and not in
  // the report.
  ASSERT_EQ(history.snapshots.size(), 30u);
  // The current snapshot has CPU 1 and memory 1, yet the expected series ends at 30: current
  // values select the group but are not added to its trend.
  const auto report = build_ai_runtime_report(snapshot_at(40000, {agent("a", "claude-code", "/w", 1, 1)}),
                                              history.snapshots);
  ASSERT_EQ(report.historical_groups.size(), 1u);
  std::vector<double> expected_cpu;
  std::vector<std::uint64_t> expected_memory;
  // The newest 24 of 30 are numbers 7 to 30, since 30 - 24 + 1 = 7.
  for (std::uint64_t i = 7; i <= 30; ++i) {
    expected_cpu.push_back(static_cast<double>(i));
    expected_memory.push_back(i);
  }
  EXPECT_EQ(report.historical_groups[0].cpu_percent, expected_cpu);
  EXPECT_EQ(report.historical_groups[0].memory_bytes, expected_memory);
}

TEST(AiRuntimeReport, AFailingHistoryReadGivesNoTrendsAndAWarning) {
  testing::FakeDataSource source;
  // This snapshot matches the current group and has load, so it would give a trend if the read
  // succeeded. Its absence is due to the error alone.
  source.history.push_back(snapshot_at(10, {agent("a", "claude-code", "/w", 5, 5)}));
  source.errors["load_history_page"] = "persisted history store is not open";
  const auto history = load_ai_runtime_history(source, 0, 100, 64);
  // The source's own error text is kept after the fixed prefix.
  EXPECT_EQ(history.warning,
            "Historical AI runtime trends are temporarily unavailable: persisted history store is not open");
  const auto report = build_ai_runtime_report(snapshot_at(20, {agent("a", "claude-code", "/w", 5, 5)}),
                                              history.snapshots);
  // The failed read costs only the trends; the summary and groups come from the current snapshot.
  EXPECT_EQ(report.summary.agent_count, 1u);
  EXPECT_EQ(report.runtime_groups.size(), 1u);
  EXPECT_TRUE(report.historical_groups.empty());
}

}  // namespace
}  // namespace halvern_mcp::reports::runtime
