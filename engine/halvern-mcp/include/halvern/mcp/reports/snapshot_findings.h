// halvern/mcp/reports/snapshot_findings.h
//
// The first statements about the machine, drawn from one snapshot: host alerts for
// memory pressure and wakeup storms, the ranked top findings, and the recent-changes
// feed. Plain functions: no state, no lock, no failure; they copy only what they return.
//
//   auto alerts = reports::snapshot::build_host_alerts(snapshot, 3);
//   auto findings = reports::snapshot::build_top_findings(snapshot, overview, summary, 8);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "halvern/diagnostics/store.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::snapshot {

// The memory-pressure alert, then the wakeup-storm alert, each only when raised. The
// memory alert names max(limit, 1) memory leaders, other entities before the monitor's.
[[nodiscard]] std::vector<HostAlert> build_host_alerts(const halvern_model::SystemSnapshot& snapshot,
                                                       std::size_t limit);

// The host, history-store and diagnostics findings and one finding for each of the four
// highest-friction entities, most severe first (ties by id); first max(limit, 1).
[[nodiscard]] std::vector<TopFinding> build_top_findings(
    const halvern_model::SystemSnapshot& snapshot,
    const halvern_diagnostics::DiagnosticsOverview& overview,
    const HistorySummaryResponse& history_summary, std::size_t limit);

// The timeline events of the last window_millis before the capture and every entity's
// recent-change summary, newest first (ties most severe first); first max(limit, 1).
[[nodiscard]] std::vector<RecentChangeItem> build_recent_changes(
    const halvern_model::SystemSnapshot& snapshot, std::uint64_t window_millis, std::size_t limit);

}  // namespace halvern_mcp::reports::snapshot
