// The AI tab's derived data: one pass over the snapshot, the builders over the sorted agents.
#include "halvern/ui/aiagents/ai_agents_derived.h"

#include <algorithm>
#include <numeric>

#include "halvern/ui/agents/agent_text.h"

namespace halvern_ui::agents {

using halvern_bindings::AiRepoSummary;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::SystemSnapshot;
using halvern_bindings::TimelineCategory;
using halvern_bindings::TimelineEvent;

namespace {

// Also bounds the events that buildNarratives() receives, since it reads the list cut to this
// size.
constexpr std::size_t kAiTimelineLimit = 10;

// A rank of 0 means a tie and passes on to the next key: with equal friction, the agent using more
// energy comes first. NaN has to rank at a fixed place, because a plain > on floats would give
// std::stable_sort an inconsistent order.
bool agentBefore(const EntitySnapshot& a, const EntitySnapshot& b) {
  if (const int r = rankHigherFirst(a.friction.total_score, b.friction.total_score)) return r < 0;
  if (const int r = rankHigherFirst(a.metrics.energy_nj_per_s, b.metrics.energy_nj_per_s)) return r < 0;
  if (const int r = rankHigherFirst(a.metrics.cpu_percent, b.metrics.cpu_percent)) return r < 0;
  return localeBeforeCI(a.display_name, b.display_name);
}

bool repoBefore(const AiRepoSummary& a, const AiRepoSummary& b) {
  if (const int r = rankHigherFirst(a.total_cost_usd, b.total_cost_usd)) return r < 0;
  if (const int r = rankHigherFirst(a.total_tokens, b.total_tokens)) return r < 0;
  return localeBeforeCI(a.display_name, b.display_name);
}

// An event counts by its agent's id, as a host event about GPU memory, or by its whole lower-cased
// title. The title match catches lifecycle events that carry no known id. Both sets must be
// complete before the first call.
bool isAiEvent(const TimelineEvent& event, const AiAgentsDerived& derived) {
  if (event.entity_id && derived.aiAgentIDs.contains(*event.entity_id)) return true;
  if (event.category == TimelineCategory::Host && event.title.starts_with("GPU memory")) return true;
  return event.category == TimelineCategory::Lifecycle && !derived.aiLifecycleTitles.empty() &&
         derived.aiLifecycleTitles.contains(localeLower(event.title));
}

}  // namespace

// Later steps read fields filled by earlier ones, so the order of the steps matters.
AiAgentsDerived deriveAiAgents(const SystemSnapshot& snapshot, std::span<const SystemSnapshot> history) {
  AiAgentsDerived d;
  // 1, 2: the agents, their ids and their lifecycle titles.
  for (const auto& entity : snapshot.entities) {
    if (entity.entity_kind != EntityKind::AiAgent) continue;
    d.aiAgents.push_back(entity);
    d.aiAgentIDs.insert(entity.entity_id);
    // Lower-cased with the same function as the event title in isAiEvent(); otherwise the lookup
    // would miss.
    d.aiLifecycleTitles.insert(localeLower(entity.display_name + " session ended"));
  }
  // 3, 4: the two display orders (stable: equal keys keep the snapshot's order).
  d.sortedAiAgents = d.aiAgents;
  std::stable_sort(d.sortedAiAgents.begin(), d.sortedAiAgents.end(), agentBefore);
  d.sortedRepoSummaries = snapshot.ai_repo_summaries;
  std::stable_sort(d.sortedRepoSummaries.begin(), d.sortedRepoSummaries.end(), repoBefore);
  // 5: the last ten AI events of the timeline, the last one first.
  std::vector<const TimelineEvent*> kept;
  // Pointers into the snapshot's timeline avoid copying events that the limit then drops.
  for (const auto& event : snapshot.timeline) {
    if (isAiEvent(event, d)) kept.push_back(&event);
  }
  const std::size_t take = std::min(kept.size(), kAiTimelineLimit);
  // Counts back from the end: with 12 kept events, it copies indices 11 down to 2.
  for (std::size_t i = 0; i < take; ++i) d.aiTimelineEvents.push_back(*kept[kept.size() - 1 - i]);
  // 6: the totals, in snapshot order.
  for (const auto& agent : d.aiAgents) {
    // Added before the cost check, so agents without a cost summary still count towards the
    // energy.
    d.totalEnergy += agent.metrics.energy_nj_per_s;
    if (!agent.agent_cost) continue;
    d.totalCost += agent.agent_cost->cost_usd;
    d.totalSessionEnergyNj = saturatingAdd(d.totalSessionEnergyNj, agent.agent_cost->session_energy_nj);
  }
  // 7: the share of memory the GPU holds.
  const auto& host = snapshot.host;
  // Without a known total the share keeps its default of 0 instead of dividing by zero.
  if (host.memory_total_bytes != 0) {
    d.gpuMemoryUnifiedPercent =
        static_cast<double>(host.gpu_memory_bytes) / static_cast<double>(host.memory_total_bytes) * 100.0;
  }
  // 8: the builders, over the sorted agents.
  d.runtimeGroups = buildRuntimeGroups(d.sortedAiAgents);
  d.burdenLeaders = buildBurdenLeaders(d.sortedAiAgents);
  // Needs the runtime groups built just above.
  d.historicalGroupTrends = buildHistoricalGroupTrends(d.runtimeGroups, history);
  d.approvalQueue = buildApprovalQueue(d.sortedAiAgents);
  d.delegationItems = buildDelegationItems(d.sortedAiAgents);
  // Reads the AI timeline from step 5 and takes the snapshot's capture time, not the current
  // clock, so equal inputs give equal results.
  d.narratives = buildNarratives(d.sortedAiAgents, d.aiTimelineEvents, snapshot.captured_at_millis);
  return d;
}

}  // namespace halvern_ui::agents
