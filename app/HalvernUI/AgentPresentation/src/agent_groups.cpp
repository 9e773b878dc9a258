// Runtime groups, burden leaders and the groups' trends over persisted history.
#include "halvern/ui/agents/agent_groups.h"

#include <algorithm>
#include <unordered_map>

#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui::agents {

using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::SystemSnapshot;

namespace {

// The optional workspace is folded into the key, with "-" for none: provider "Foo" without a
// workspace gives "Foo|-", and with "/src/app" gives "Foo|/src/app". Both the grouping map and
// RuntimeGroup::id() go through here, so a group's id equals the key it was collected under.
std::string groupId(std::string_view provider, const std::optional<std::string>& workspace) {
  return std::string(provider) + "|" + (workspace ? *workspace : std::string("-"));
}

// Trend series are widened to double element by element, so callers can pass a series of any
// arithmetic type and the result owns its values.
template <typename Series>
std::vector<double> asDoubles(const Series& series) {
  return std::vector<double>(series.begin(), series.end());
}

}  // namespace

std::string RuntimeGroup::id() const {
  return groupId(provider, workspace);
}

// Agents are bucketed by provider and workspace in one pass, then each bucket is sorted and
// totalled, and the buckets are sorted last because their order depends on those totals. The
// groups hold copies of the agents, so the result doesn't refer to the input span.
std::vector<RuntimeGroup> buildRuntimeGroups(std::span<const EntitySnapshot> agents) {
  std::vector<RuntimeGroup> groups;
  std::unordered_map<std::string, std::size_t> indexByKey;
  for (const auto& agent : agents) {
    std::string provider = agentProviderLabel(agent).value_or(std::string(kUnknownProvider));
    std::optional<std::string> workspace = agentProjectContext(agent);
    // The key has to be built here, while provider and workspace still hold their text; both are
    // moved into the group below when the key is new.
    std::string key = groupId(provider, workspace);
    // The map stores positions, not pointers, because groups reallocates as it grows. A new key
    // gets groups.size(), which is exactly the slot the push_back below fills, so at->second is a
    // valid index either way.
    auto [at, inserted] = indexByKey.try_emplace(std::move(key), groups.size());
    if (inserted) {
      groups.push_back(RuntimeGroup{.provider = std::move(provider), .workspace = std::move(workspace)});
    }
    groups[at->second].agents.push_back(agent);
  }
  for (auto& group : groups) {
    // Highest friction first. Agents with equal scores keep their input order, and a NaN score
    // goes last.
    std::stable_sort(group.agents.begin(), group.agents.end(), [](const EntitySnapshot& a, const EntitySnapshot& b) {
      return higherFirst(a.friction.total_score, b.friction.total_score);
    });
    // Memory saturates instead of wrapping. An agent without a cost adds nothing to the cost, and
    // one carrying both badges is counted in both counters.
    for (const auto& agent : group.agents) {
      group.totalCpuPercent += agent.metrics.cpu_percent;
      group.totalMemoryBytes = saturatingAdd(group.totalMemoryBytes, agent.metrics.memory_resident_bytes);
      group.totalEnergyNjPerS += agent.metrics.energy_nj_per_s;
      if (agent.agent_cost) group.totalCostUsd += agent.agent_cost->cost_usd;
      if (hasBadge(agent, "approval-needed")) ++group.approvalCount;
      if (hasBadge(agent, "delegating")) ++group.delegatingCount;
    }
  }
  // Each key decides only when the one before it ties. With equal energy and CPU totals of 10 and
  // 30, rankHigherFirst(10, 30) is 1, so the first group doesn't go before the second and the 30
  // leads. Groups that tie on all three keys stay in order of first appearance.
  std::stable_sort(groups.begin(), groups.end(), [](const RuntimeGroup& a, const RuntimeGroup& b) {
    if (const int energy = rankHigherFirst(a.totalEnergyNjPerS, b.totalEnergyNjPerS)) return energy < 0;
    if (const int cpu = rankHigherFirst(a.totalCpuPercent, b.totalCpuPercent)) return cpu < 0;
    return localeBeforeCI(a.provider, b.provider);
  });
  return groups;
}

namespace {

// The first agent with the greatest value of one burden; null for no agents.
template <typename Value>
const EntitySnapshot* leaderBy(std::span<const EntitySnapshot> agents, Value value) {
  const EntitySnapshot* leader = nullptr;
  for (const auto& agent : agents) {
    // The comparison is strict, so a later equal value doesn't replace the leader, and higherFirst
    // lets a number replace a NaN but not the reverse: 3, NaN, 7, 7 picks the third agent. The
    // pointer leads into the caller's span and lives no longer than it.
    if (leader == nullptr || higherFirst(value(agent), value(*leader))) leader = &agent;
  }
  return leader;
}

}  // namespace

std::vector<BurdenLeader> buildBurdenLeaders(std::span<const EntitySnapshot> agents) {
  std::vector<BurdenLeader> leaders;
  // Every leaderBy result below is dereferenced without a null check, which relies on this return
  // for an empty span.
  if (agents.empty()) return leaders;
  const auto add = [&](std::string_view id, std::string_view title, const EntitySnapshot& agent, std::string valueLabel,
                       ColourToken colour, std::vector<double> trend) {
    leaders.push_back(
        {std::string(id), std::string(title), agent.display_name, std::move(valueLabel), colour, std::move(trend)});
  };
  // The leader holds the greatest value, so when it fails the test against 0 no agent has a
  // positive one and the card is left out. The same test guards each card, so the result has
  // between zero and five entries in this fixed order.
  if (const auto* a = leaderBy(agents, [](const EntitySnapshot& e) { return e.metrics.cpu_percent; });
      a->metrics.cpu_percent > 0) {
    add("cpu", "Top CPU", *a, formatFixed(a->metrics.cpu_percent, 0) + "%", toneColour(Tone::cpu),
        asDoubles(a->trend.cpu_percent));
  }
  if (const auto* a = leaderBy(agents, [](const EntitySnapshot& e) { return e.metrics.memory_resident_bytes; });
      a->metrics.memory_resident_bytes != 0) {
    add("memory", "Top Memory", *a, MonitorByteFormatters::binary().format(a->metrics.memory_resident_bytes),
        toneColour(Tone::memory), asDoubles(a->trend.memory_resident_bytes));
  }
  if (const auto* a = leaderBy(agents, [](const EntitySnapshot& e) { return e.metrics.energy_nj_per_s; });
      a->metrics.energy_nj_per_s > 0) {
    // The card draws the CPU series: there is no energy series.
    add("energy", "Top Energy", *a, agentFormatEnergy(a->metrics.energy_nj_per_s), toneColour(Tone::energy),
        asDoubles(a->trend.cpu_percent));
  }
  // As for energy, the trend handed over is the leader's CPU series.
  if (const auto* a = leaderBy(agents, [](const EntitySnapshot& e) { return e.metrics.estimated_gpu_percent; });
      a->metrics.estimated_gpu_percent > 0) {
    add("gpu", "Top GPU", *a, formatFixed(a->metrics.estimated_gpu_percent, 0) + "%", toneColour(Tone::gpu),
        asDoubles(a->trend.cpu_percent));
  }
  if (const auto* a = leaderBy(agents, [](const EntitySnapshot& e) { return e.metrics.wakeups_per_second; });
      a->metrics.wakeups_per_second > 0) {
    add("wakeups", "Top Wakeups", *a, formatFixed(a->metrics.wakeups_per_second, 0) + "/s",
        statusColour(Status::warning), asDoubles(a->trend.wakeups_per_second));
  }
  return leaders;
}

namespace {

constexpr std::size_t kTrendWindow = 24;
constexpr std::size_t kTrendGroups = 4;

// An AI agent of one snapshot as history matching sees it.
struct HistoryAgent {
  std::string provider;
  std::optional<std::string> workspace;
  double cpu;
  std::uint64_t memory;
};

}  // namespace

// Labels the agents of the recent snapshots, then sums them for each of the leading groups.
// Matching works because provider and workspace come from the same two functions that
// buildRuntimeGroups uses.
std::vector<HistoricalGroupTrend> buildHistoricalGroupTrends(std::span<const RuntimeGroup> groups,
                                                             std::span<const SystemSnapshot> history) {
  std::vector<HistoricalGroupTrend> trends;
  if (history.empty() || groups.empty()) return trends;
  // Keeps the last 24 snapshots: 30 of them give an offset of 6, and 10 give 0. The size test
  // comes first because the unsigned subtraction would wrap for a shorter history. The last
  // element is treated as the latest, so history must run from oldest to newest.
  const auto window = history.subspan(history.size() > kTrendWindow ? history.size() - kTrendWindow : 0);
  // Each snapshot's agents are labelled once, not once per group.
  std::vector<std::vector<HistoryAgent>> agentsBySnapshot;
  agentsBySnapshot.reserve(window.size());
  for (const auto& snapshot : window) {
    auto& agents = agentsBySnapshot.emplace_back();
    for (const auto& entity : snapshot.entities) {
      if (entity.entity_kind != EntityKind::AiAgent) continue;
      auto provider = agentProviderLabel(entity);
      if (!provider) continue;  // an agent without a label matches no group, not even "Unknown Provider"
      agents.push_back({std::move(*provider), agentProjectContext(entity),
                        static_cast<double>(entity.metrics.cpu_percent), entity.metrics.memory_resident_bytes});
    }
  }
  // Groups are taken in the order given; for the output of buildRuntimeGroups these are the ones
  // with the highest energy. The min matters because first() must not be asked for more elements
  // than the span has.
  for (const auto& group : groups.first(std::min(groups.size(), kTrendGroups))) {
    HistoricalGroupTrend trend{.id = group.id(), .provider = group.provider, .workspace = group.workspace};
    bool any = false;
    // These two live outside the snapshot loop on purpose: they are reset for each snapshot, and
    // after the loop they still hold the sums of the last one, which become the latest values.
    std::uint64_t memory = 0;
    double cpu = 0;
    for (const auto& agents : agentsBySnapshot) {
      cpu = 0;
      memory = 0;
      for (const auto& agent : agents) {
        // Both parts must match exactly; a group without a workspace matches only agents that have
        // none either.
        if (agent.provider != group.provider || agent.workspace != group.workspace) continue;
        cpu += agent.cpu;
        memory = saturatingAdd(memory, agent.memory);
      }
      any = any || cpu != 0 || memory != 0;
      // A snapshot in which the group doesn't appear still adds a zero sample, so both series have
      // one entry per snapshot of the window and stay aligned with each other.
      trend.cpuSamples.push_back(cpu);
      trend.memorySamples.push_back(static_cast<double>(memory));
    }
    // A group whose sums were zero in every snapshot gets no trend at all, so the result can be
    // shorter than the number of groups examined.
    if (!any) continue;
    trend.latestCpuPercent = cpu;
    trend.latestMemoryBytes = memory;
    trends.push_back(std::move(trend));
  }
  return trends;
}

}  // namespace halvern_ui::agents
