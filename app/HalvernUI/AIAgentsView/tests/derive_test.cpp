// The AI tab's derivation: which entities are agents, the two orders (NaN last), the AI
// timeline, the totals, the GPU memory share and the builders' inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "agent_fixtures.h"
#include "halvern/ui/aiagents/ai_agents_derived.h"

namespace halvern_ui::agents {
namespace {

using halvern_bindings::AiRepoSummary;
using halvern_bindings::SystemSnapshot;
using halvern_bindings::TimelineCategory;
using halvern_bindings::TimelineEvent;
using testing::Agent;
using testing::ScopedLocale;
using testing::collect;

SystemSnapshot aiAgentsSnapshotOf(std::initializer_list<Agent> agents) {
  SystemSnapshot snapshot;
  snapshot.captured_at_millis = 1'700'000'000'000;
  snapshot.entities = testing::entities(agents);
  return snapshot;
}

// Only the four fields the repository order and its texts need are filled. The path is built
// before name is moved from; with those two lines swapped it would be joined from a moved-from
// string.
AiRepoSummary aiAgentsRepo(std::string name, float cost, std::uint64_t tokens) {
  AiRepoSummary repo;
  repo.repo_path = "/home/dev/" + name;
  repo.display_name = std::move(name);
  repo.total_cost_usd = cost;
  repo.total_tokens = tokens;
  return repo;
}

// No time is set on the event, so its place in the timeline is its only age. Left without an
// entity, an event can count as the AI tab's only through its category and title.
TimelineEvent aiAgentsEvent(std::string id, TimelineCategory category, std::string title,
                            std::optional<std::string> entity = std::nullopt) {
  TimelineEvent event;
  event.id = std::move(id);
  event.category = category;
  event.title = std::move(title);
  event.entity_id = std::move(entity);
  return event;
}

TEST(AiAgentsDerive, RepositorySummariesWithoutAgents) {
  const ScopedLocale english("en_US");
  // The only entity is an App that carries 5e9 of energy, so the zero totals below show that
  // entities which are no agents are left out, not merely that there was nothing to add.
  auto snapshot = aiAgentsSnapshotOf({Agent("app", "Editor", EntityKind::App).metrics(40, 1 << 20, 5e9)});
  // beta leads on cost 2 though it has the fewest tokens. The other three tie at cost 1: gamma's
  // 99 tokens beat 10, and zeta and Alpha tie again, so the name puts Alpha ahead although zeta
  // was given first.
  snapshot.ai_repo_summaries = {aiAgentsRepo("zeta", 1, 10), aiAgentsRepo("beta", 2, 5), aiAgentsRepo("Alpha", 1, 10),
                                aiAgentsRepo("gamma", 1, 99)};
  // GPU memory in use with a total of 0 would divide by zero; the share has to come out as 0, not
  // as infinity.
  snapshot.host.memory_total_bytes = 0;
  snapshot.host.gpu_memory_bytes = 1 << 30;
  const auto d = deriveAiAgents(snapshot, {});
  EXPECT_TRUE(d.aiAgents.empty());
  EXPECT_TRUE(d.sortedAiAgents.empty());
  EXPECT_TRUE(d.runtimeGroups.empty());
  EXPECT_TRUE(d.burdenLeaders.empty());
  EXPECT_EQ(d.totalEnergy, 0);
  EXPECT_EQ(d.totalCost, 0);
  EXPECT_EQ(d.totalSessionEnergyNj, 0u);
  EXPECT_EQ(d.gpuMemoryUnifiedPercent, 0) << "no total memory";
  // Cost first, then more tokens, then the name ignoring case.
  EXPECT_EQ(collect(d.sortedRepoSummaries, &AiRepoSummary::display_name),
            (std::vector<std::string>{"beta", "gamma", "Alpha", "zeta"}));
  // With no agent and no timeline, the repository summaries alone make the tab worth showing; the
  // next line's empty snapshot has none and so no content.
  EXPECT_TRUE(d.hasContent());
  EXPECT_FALSE(deriveAiAgents(SystemSnapshot{}, {}).hasContent());
}

// NaN compares false with everything, so a plain less-than would break the strict weak ordering
// std::sort needs. Here a NaN key loses at its own level: nan-energy comes last among the friction
// 5 agents despite its CPU of 50, and nan-friction last of all despite the highest energy.
TEST(AiAgentsDerive, AgentsByFrictionEnergyCpuThenNameWithNaNLast) {
  const ScopedLocale english("en_US");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each pair differs in one key once the earlier ones tie: friction 9 over 5, energy 2e6 over
  // 1e6, then CPU 2 over 1. alpha before Beta needs the name compared without case, as byte order
  // puts capitals first. The two twins tie on the name too, and same-1 stays ahead.
  const auto snapshot = aiAgentsSnapshotOf({
      Agent("nan-friction", "Aaron").friction(nan).metrics(99, 0, 9e9),
      Agent("beta", "Beta").friction(5).metrics(1, 0, 1e6),
      Agent("alpha", "alpha").friction(5).metrics(1, 0, 1e6),
      Agent("same-1", "Twin").friction(5).metrics(1, 0, 1e6),
      Agent("same-2", "twin").friction(5).metrics(1, 0, 1e6),
      Agent("more-cpu", "Zed").friction(5).metrics(2, 0, 1e6),
      Agent("more-energy", "Zed").friction(5).metrics(0, 0, 2e6),
      Agent("nan-energy", "Abe").friction(5).metrics(50, 0, std::nan("")),
      Agent("top", "Yak").friction(9),
      Agent("not-an-agent", "Daemon", EntityKind::Daemon).friction(99),
  });
  const auto d = deriveAiAgents(snapshot, {});
  // Ten entities go in and nine come out: the Daemon is dropped by its kind, although its friction
  // of 99 would have put it first.
  EXPECT_EQ(collect(d.aiAgents, &EntitySnapshot::entity_id).size(), 9u);
  EXPECT_EQ(d.aiAgents.front().entity_id, "nan-friction") << "snapshot order kept";
  EXPECT_EQ(collect(d.sortedAiAgents, &EntitySnapshot::entity_id),
            (std::vector<std::string>{"top", "more-energy", "more-cpu", "alpha", "beta", "same-1", "same-2",
                                      "nan-energy", "nan-friction"}));
  EXPECT_TRUE(d.aiAgentIDs.contains("alpha"));
  EXPECT_FALSE(d.aiAgentIDs.contains("not-an-agent"));
  // The title is made from an agent's display name and kept in lower case, so a lookup has to
  // lower the event's title as well. Twin and twin lead to this same entry.
  EXPECT_TRUE(d.aiLifecycleTitles.contains("twin session ended"));
}

TEST(AiAgentsDerive, TheLastTenAiEventsNewestFirst) {
  const ScopedLocale english("en_US");
  auto snapshot = aiAgentsSnapshotOf({Agent("agent-1", "claude")});
  // Fifteen qualifying events among others.
  for (int i = 0; i < 15; ++i) {
    // Belonging to an agent is enough whatever the category: i % 7 runs through the values 0 to 6
    // and all fifteen events qualify. The events of app-1 between them do not, since no agent has
    // that id.
    snapshot.timeline.push_back(aiAgentsEvent("q" + std::to_string(i), static_cast<TimelineCategory>(i % 7),
                                              "step " + std::to_string(i), "agent-1"));
    snapshot.timeline.push_back(aiAgentsEvent("other" + std::to_string(i), TimelineCategory::Friction, "x", "app-1"));
  }
  // The newest event is the last in the vector. Ten of the fifteen are kept from the end, so q14
  // comes first and q5 last, and q4 to q0 fall away.
  auto d = deriveAiAgents(snapshot, {});
  EXPECT_EQ(collect(d.aiTimelineEvents, &TimelineEvent::id),
            (std::vector<std::string>{"q14", "q13", "q12", "q11", "q10", "q9", "q8", "q7", "q6", "q5"}));

  // None of these has an entity, so category and title decide together. A Lifecycle title must
  // name a present agent, ignoring case, which Codex fails; the GPU memory title needs the Host
  // category and its exact case, which gpu-lower fails. The later of the two matches is listed
  // first.
  snapshot.timeline = {
      aiAgentsEvent("ended", TimelineCategory::Lifecycle, "Claude session ended"),
      aiAgentsEvent("ended-other", TimelineCategory::Lifecycle, "Codex session ended"),
      aiAgentsEvent("ended-as-host", TimelineCategory::Host, "Claude session ended"),
      aiAgentsEvent("gpu", TimelineCategory::Host, "GPU memory above 80%"),
      aiAgentsEvent("gpu-lower", TimelineCategory::Host, "gpu memory above 80%"),
      aiAgentsEvent("gpu-thermal", TimelineCategory::Thermal, "GPU memory above 80%"),
  };
  d = deriveAiAgents(snapshot, {});
  EXPECT_EQ(collect(d.aiTimelineEvents, &TimelineEvent::id), (std::vector<std::string>{"gpu", "ended"}));
  // Once the agent is gone its lifecycle event is no longer the AI tab's.
  snapshot.entities.clear();
  d = deriveAiAgents(snapshot, {});
  // The GPU memory event depends on no agent and so outlives them.
  EXPECT_EQ(collect(d.aiTimelineEvents, &TimelineEvent::id), (std::vector<std::string>{"gpu"}));
}

TEST(AiAgentsDerive, TotalsAndTheGpuMemoryShare) {
  const ScopedLocale english("en_US");
  // cost() has to run first, because the next line reaches through agent_cost to set the energy.
  // The agent is taken by value, so the caller's own is not changed.
  auto withCost = [](Agent agent, float usd, std::uint64_t nj) {
    agent.cost(usd);
    agent.entity.agent_cost->session_energy_nj = nj;
    return agent;
  };
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // Session energy adds max - 5 and 10, which would wrap round to 4. Energy is 1.5e9 + 0.5e9 and
  // cost 1.25 + 0.5; b has no cost and adds none, and the App's 7e9 and 9 dollars stay out of both
  // sums.
  auto snapshot = aiAgentsSnapshotOf({withCost(Agent("a").metrics(1, 0, 1.5e9), 1.25f, max - 5),
                                      Agent("b").metrics(1, 0, 0.5e9),
                                      withCost(Agent("c"), 0.5f, 10),
                                      Agent("d", "d", EntityKind::App).metrics(1, 0, 7e9).cost(9)});
  snapshot.host.memory_total_bytes = 16ull << 30;
  snapshot.host.gpu_memory_bytes = 4ull << 30;
  const auto d = deriveAiAgents(snapshot, {});
  EXPECT_DOUBLE_EQ(d.totalEnergy, 2e9);
  EXPECT_FLOAT_EQ(d.totalCost, 1.75f);
  EXPECT_EQ(d.totalSessionEnergyNj, max) << "saturates instead of wrapping";
  EXPECT_DOUBLE_EQ(d.gpuMemoryUnifiedPercent, 25);
}

TEST(AiAgentsDerive, TheBuildersReadTheSortedAgentsAndTheHistory) {
  const ScopedLocale english("en_US");
  // high stands second in the snapshot but first once sorted, so a builder fed in snapshot order
  // could give a different result.
  auto snapshot = aiAgentsSnapshotOf({
      Agent("low", "Low").badge("claude").friction(1).metrics(5, 100).cwd("/work/a"),
      Agent("high", "High").badges({"codex", "approval-needed", "delegating"}).friction(8).metrics(30, 200)
          .session("codex · fix", "s1", "/work/b", "2 child sessions").summary("rewrote tests"),
  });
  snapshot.timeline = {aiAgentsEvent("e1", TimelineCategory::Friction, "spike", "high")};
  std::vector<SystemSnapshot> history(3, snapshot);
  const auto d = deriveAiAgents(snapshot, history);
  ASSERT_EQ(d.sortedAiAgents.front().entity_id, "high");
  // The expected values are rebuilt from the derivation's own sorted agents, groups and events,
  // which pins what each builder is given; what the builders make of it is not checked here.
  EXPECT_EQ(d.runtimeGroups, buildRuntimeGroups(d.sortedAiAgents));
  EXPECT_EQ(d.burdenLeaders, buildBurdenLeaders(d.sortedAiAgents));
  EXPECT_EQ(d.historicalGroupTrends, buildHistoricalGroupTrends(d.runtimeGroups, history));
  EXPECT_EQ(d.historicalGroupTrends.size(), 2u);
  EXPECT_EQ(d.approvalQueue, buildApprovalQueue(d.sortedAiAgents));
  EXPECT_EQ(d.delegationItems, buildDelegationItems(d.sortedAiAgents));
  EXPECT_EQ(d.narratives, buildNarratives(d.sortedAiAgents, d.aiTimelineEvents, snapshot.captured_at_millis));
  // high alone carries the approval-needed and delegating badges. The sizes keep the equalities
  // above from holding merely because both sides are empty.
  EXPECT_EQ(d.approvalQueue.size(), 1u);
  EXPECT_EQ(d.delegationItems.size(), 1u);
  EXPECT_FALSE(d.narratives.empty());
  EXPECT_TRUE(deriveAiAgents(snapshot, {}).historicalGroupTrends.empty()) << "no history, no trend";
}

}  // namespace
}  // namespace halvern_ui::agents
