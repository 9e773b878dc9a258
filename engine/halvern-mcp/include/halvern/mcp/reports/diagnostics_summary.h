// halvern/mcp/reports/diagnostics_summary.h
//
// The engine's own diagnostics with repeated noise grouped: one group per subsystem,
// event type and level, ranked by size and recency, with advice on where to look.
//
//   auto events = source.query_diagnostics(query);
//   auto report = reports::diagnostics::build_diagnostics_summary_report(
//       *overview, std::move(*events), query);
#pragma once

#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/store.h"
#include "halvern/mcp/reports/self_observation_documents.h"

namespace halvern_mcp::reports::diagnostics {

// Groups the events in any time order (the latest event of a group gives its message,
// detail and sample fields), keeps the first max(query.limit, 1) groups and adds the
// advice texts. Cannot fail.
[[nodiscard]] DiagnosticsSummaryReport build_diagnostics_summary_report(
    halvern_diagnostics::DiagnosticsOverview overview,
    std::vector<halvern_diagnostics::DiagnosticsEvent> events,
    const halvern_diagnostics::DiagnosticsQuery& query);

}  // namespace halvern_mcp::reports::diagnostics
