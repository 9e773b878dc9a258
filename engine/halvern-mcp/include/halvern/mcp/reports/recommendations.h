// halvern/mcp/reports/recommendations.h
//
// What to do about the machine now, ranked, and the small trend and leader texts other
// reports share. Plain functions of their arguments: no state, no lock, no failure.
//
//   auto items = reports::diagnostics::build_recommendations(snapshot, overview, lag,
//                                                           summary, 10);
//   auto drivers = reports::diagnostics::entity_metric_drivers(entity);
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/store.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::diagnostics {

// Memory, wakeup, history-store, diagnostics, MCP helper and observer-overhead advice,
// then the first two recommendations of each top-friction entity; most severe first
// (ties by title), first max(limit, 1).
[[nodiscard]] std::vector<RecommendationItem> build_recommendations(
    const halvern_model::SystemSnapshot& snapshot,
    const halvern_diagnostics::DiagnosticsOverview& overview,
    const halvern_model::RuntimeLagMetrics& lag_metrics,
    const HistorySummaryResponse& history_summary, std::size_t limit);

// One sentence naming the three highest-friction entities, others before the monitor's.
[[nodiscard]] std::string host_load_detail(const halvern_model::SystemSnapshot& snapshot);

// The entity's trend series that moved, in series order: friction, cpu_percent,
// memory_bytes, wakeups_per_second, disk_activity_bps, network_activity_bps.
[[nodiscard]] std::vector<AnomalyDriver> entity_metric_drivers(
    const halvern_model::EntitySnapshot& entity);

// Appends the driver of one series (oldest first): the last value against the mean of
// the earlier ones. Nothing for fewer than two values or a move below the f64 epsilon.
void push_driver(std::vector<AnomalyDriver>& drivers, std::string_view metric,
                 std::vector<double> values);

}  // namespace halvern_mcp::reports::diagnostics
