/*
 * Builds the AI runtime report from the current snapshot and a span of earlier ones. The agents
 * are picked out of the snapshot once, and groups, totals, leaders, approvals and recommendations
 * are all derived from that one list. History is read only for the trends, which are looked up by
 * the keys of the groups built at the start.
 */
#include "halvern/mcp/reports/runtime/ai_runtime_report.h"

#include <algorithm>

#include "halvern/mcp/reports/ai_summaries.h"
#include "halvern/mcp/reports/item_rules.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::runtime {
namespace {

using halvern_model::SystemSnapshot;

AiRuntimeSummary summary_of(const SystemSnapshot& snapshot, const EntityRefs& agents) {
  AiRuntimeSummary summary;
  summary.agent_count = agents.size();
  for (const auto* agent : agents) {
    summary.total_energy_nj_per_s += agent->metrics.energy_nj_per_s;
    // An agent without a cost record still counts in agent_count and the energy rate. The session
    // energy sum stops at its type's maximum instead of wrapping.
    if (const auto& cost = agent->agent_cost) {
      summary.total_cost_usd += cost->cost_usd;
      summary.total_session_energy_nj =
          halvern_platform::saturating_add(summary.total_session_energy_nj, cost->session_energy_nj);
    }
  }
  summary.host_gpu_percent = snapshot.host.gpu_percent;
  const auto total = snapshot.host.memory_total_bytes;
  // A host total of 0 gives 0% rather than a division by zero; 4 GiB of 16 GiB gives 25.
  summary.host_gpu_memory_unified_percent =
      total == 0 ? 0.0 : static_cast<double>(snapshot.host.gpu_memory_bytes) / static_cast<double>(total) * 100.0;
  return summary;
}

}  // namespace

AiRuntimeReportData build_ai_runtime_report(const SystemSnapshot& snapshot, std::span<const SystemSnapshot> history) {
  const EntityRefs agents = ai_entities(snapshot);
  AiRuntimeReportData report;
  // Filled early because the trend keys below are read back from it.
  report.runtime_groups = ai_runtime_groups(agents);
  report.summary = summary_of(snapshot, agents);
  report.burden_leaders = ai_burden_leaders(agents);
  for (const auto* agent : agents) {
    if (auto approval = ai_approval(*agent)) report.approvals.push_back(std::move(*approval));
    if (auto delegation = ai_delegation(*agent)) report.delegations.push_back(std::move(*delegation));
  }
  report.recent_changes = ai_recent_changes(snapshot, agents);

  // A key without load is dropped, not replaced by the next group: the trends follow
  // the leading groups only.
  auto keys = ai_trend_keys(report.runtime_groups);
  if (keys.size() > kAiTrendGroups) keys.resize(kAiTrendGroups);
  for (const auto& key : keys) {
    if (auto trend = ai_historical_trend(key, history)) report.historical_groups.push_back(std::move(*trend));
  }

  report.recommendations = ai_recommendations(agents);
  return report;
}

}  // namespace halvern_mcp::reports::runtime
