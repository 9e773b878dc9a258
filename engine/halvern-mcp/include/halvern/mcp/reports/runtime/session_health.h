// halvern/mcp/reports/runtime/session_health.h
//
// One merged view of how the monitor itself is doing this session: seven checks, always
// in the order runtime, diagnostics, history-store, capabilities, host-load, mcp,
// runtime-bursts. A pure function of its arguments except for the wall clock, which
// dates the last diagnostics error and the WAL.
//
//   auto checks = build_session_health_checks(snapshot, overview, lag, summary,
//                                             history_events, recent_events);
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/store.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::runtime {

// The window the runtime-bursts check explains, in minutes.
inline constexpr std::uint64_t kSessionBurstWindowMinutes = 10;

// The seven checks. history_events feed the store's efficiency diagnostics (checkpoint
// status); recent_events feed the burst explanation.
[[nodiscard]] std::vector<SessionHealthCheck> build_session_health_checks(
    const halvern_model::SystemSnapshot& snapshot, const halvern_diagnostics::DiagnosticsOverview& overview,
    const halvern_model::RuntimeLagMetrics& lag, const HistorySummaryResponse& history_summary,
    std::span<const halvern_diagnostics::DiagnosticsEvent> history_events,
    std::span<const halvern_diagnostics::DiagnosticsEvent> recent_events);

}  // namespace halvern_mcp::reports::runtime
