// halvern/mcp/reports/findings.h
//
// The host, diagnostics and history-store findings, worded for the top-findings list,
// and the host load severity drawn from the two host findings. Leader lists leave the
// monitor's own entities out, so an operator is sent to the real load first.
#pragma once

#include <optional>

#include "halvern/diagnostics/store.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp {

// "host-wakeups": warning from 12000 wakeups/s, critical from 25000. A NaN rate is no
// finding.
[[nodiscard]] std::optional<TopFinding> wakeup_finding(
    const halvern_model::SystemSnapshot& snapshot);

// "host-memory-pressure": memory ratio 0.8, 4 GiB compressed or 8 GiB swap and above.
[[nodiscard]] std::optional<TopFinding> memory_pressure_finding(
    const halvern_model::SystemSnapshot& snapshot);

// "diagnostics-health" from the error and warning counts and the persistence error.
[[nodiscard]] std::optional<TopFinding> diagnostics_finding(
    const halvern_diagnostics::DiagnosticsOverview& overview);

// "history-store-health" from the store, WAL and quarantine sizes.
[[nodiscard]] std::optional<TopFinding> history_store_finding(
    const HistorySummaryResponse& summary);

// The higher severity of the memory and wakeup findings; info without either.
[[nodiscard]] SeverityBand host_load_severity(const halvern_model::SystemSnapshot& snapshot);

}  // namespace halvern_mcp
