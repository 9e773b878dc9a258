// halvern/mcp/reports/anomaly_explanations.h
//
// Why entities look unusual: per entity the trend series that moved most and its
// recent timeline events.
//
//   auto explanations = reports::diagnostics::build_anomaly_explanations(snapshot, {}, 5,
//                                                                       600000);
//   auto json = reports::diagnostics::explain_anomalies_json(source, ids, 5, 10);
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::diagnostics {

// The requested entities (unknown ids ignored, repeats once), or without any the
// anomalous ones and those with a recent change; highest friction first, first
// max(limit, 1). Supporting events come from the last window_millis before the capture.
[[nodiscard]] std::vector<AnomalyExplanation> build_anomaly_explanations(
    const halvern_model::SystemSnapshot& snapshot, std::span<const std::string> entity_ids,
    std::size_t limit, std::uint64_t window_millis);

// The explanations of the latest snapshot as one compact JSON array; a limit or a window
// of 0 counts as 1. The data source's error text is returned unchanged.
[[nodiscard]] std::expected<std::string, std::string> explain_anomalies_json(
    const HalvernMcpDataSource& source, std::span<const std::string> entity_ids,
    std::size_t limit, std::uint64_t window_minutes);

}  // namespace halvern_mcp::reports::diagnostics
