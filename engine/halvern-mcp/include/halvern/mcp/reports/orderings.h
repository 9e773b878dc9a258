// halvern/mcp/reports/orderings.h
//
// The fixed order of every report list. Each ordering is a strict "comes first"
// comparison over one record type; builders sort with a stable sort and then cut:
//
//   sort_and_keep(findings, top_findings_before, limit);  // keeps max(limit, 1)
//
// Rules shared by all of them: texts compare as bytes, severities by SeverityBand
// (highest first puts critical first), magnitudes as absolute values, and a float key
// that is NaN ranks below every number (last when highest first), so every comparison
// is a strict weak ordering.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/ai_runtime_documents.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/process_facts_documents.h"
#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp {

// Stable sort by `before`, then keep the first max(limit, 1) items (all when fewer).
template <class T, class Before>
void sort_and_keep(std::vector<T>& items, Before before, std::size_t limit) {
  std::stable_sort(items.begin(), items.end(), before);
  const std::size_t keep = std::max<std::size_t>(limit, 1);
  if (items.size() > keep) items.erase(items.begin() + static_cast<std::ptrdiff_t>(keep), items.end());
}

// Stable sort by `before` without a cut.
template <class T, class Before>
void sort_all(std::vector<T>& items, Before before) {
  std::stable_sort(items.begin(), items.end(), before);
}

// Snapshot and findings.
[[nodiscard]] bool top_findings_before(const TopFinding& a, const TopFinding& b);
[[nodiscard]] bool change_feed_before(const RecentChangeItem& a, const RecentChangeItem& b);
[[nodiscard]] bool recommendations_before(const RecommendationItem& a,
                                          const RecommendationItem& b);
[[nodiscard]] bool capability_before(const CapabilityStatusItem& a, const CapabilityStatusItem& b);
[[nodiscard]] bool group_tree_before(const GroupTreeNode& a, const GroupTreeNode& b);

// Entity rankings, over the entities themselves.
[[nodiscard]] bool friction_ranking_before(const halvern_model::EntitySnapshot& a,
                                           const halvern_model::EntitySnapshot& b);
[[nodiscard]] bool memory_ranking_before(const halvern_model::EntitySnapshot& a,
                                         const halvern_model::EntitySnapshot& b);
[[nodiscard]] bool wakeup_ranking_before(const halvern_model::EntitySnapshot& a,
                                         const halvern_model::EntitySnapshot& b);
[[nodiscard]] bool anomaly_driver_before(const AnomalyDriver& a, const AnomalyDriver& b);

// Process reports. The tree orderings compare the nodes' subtree totals.
[[nodiscard]] bool process_tree_root_before(const ProcessTreeNodeReport& a,
                                            const ProcessTreeNodeReport& b);
[[nodiscard]] bool process_tree_child_before(const ProcessTreeNodeReport& a,
                                             const ProcessTreeNodeReport& b);
[[nodiscard]] bool dylib_before(const ProcessDylib& a, const ProcessDylib& b);
[[nodiscard]] bool stack_before(const SampledStackReport& a, const SampledStackReport& b);
[[nodiscard]] bool region_before(const MemoryRegionBreakdown& a, const MemoryRegionBreakdown& b);

// Entitlements in byte order with repeats removed.
[[nodiscard]] std::vector<std::string> ordered_entitlements(std::vector<std::string> entitlements);

// Pids ascending with repeats removed.
[[nodiscard]] std::vector<std::uint32_t> ordered_pids(std::vector<std::uint32_t> pids);

// History.
[[nodiscard]] bool snapshot_diff_before(const SnapshotEntityDelta& a, const SnapshotEntityDelta& b);
[[nodiscard]] bool history_series_before(const halvern_model::SystemSnapshot& a,
                                         const halvern_model::SystemSnapshot& b);
[[nodiscard]] bool reboot_events_before(const halvern_diagnostics::DiagnosticsEvent& a,
                                        const halvern_diagnostics::DiagnosticsEvent& b);
[[nodiscard]] bool bundle_diagnostics_before(const halvern_diagnostics::DiagnosticsEvent& a,
                                             const halvern_diagnostics::DiagnosticsEvent& b);

// Runtime and AI.
[[nodiscard]] bool ai_group_before(const AiRuntimeGroupReport& a, const AiRuntimeGroupReport& b);
[[nodiscard]] bool ai_recent_changes_before(const RecentChangeItem& a, const RecentChangeItem& b);
[[nodiscard]] bool burst_driver_before(const RuntimeBurstDriver& a, const RuntimeBurstDriver& b);
[[nodiscard]] bool burst_event_before(const RuntimeBurstCorrelatedEvent& a,
                                      const RuntimeBurstCorrelatedEvent& b);

// Diagnostics.
[[nodiscard]] bool diagnostics_group_before(const DiagnosticsSummaryGroup& a,
                                            const DiagnosticsSummaryGroup& b);

}  // namespace halvern_mcp
