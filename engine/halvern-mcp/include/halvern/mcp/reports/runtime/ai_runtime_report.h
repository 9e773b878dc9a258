// halvern/mcp/reports/runtime/ai_runtime_report.h
//
// The AI runtime report from the latest snapshot and a persisted history slice: what
// the running agents cost together, who leads each burden, how they group by provider
// and workspace, who waits for approval or delegates, what changed, how the leading
// groups trended and what to do. Never fails.
//
//   auto history = load_ai_runtime_history(source, start, end, limit);
//   auto report = build_ai_runtime_report(snapshot, history.snapshots);
#pragma once

#include <cstddef>
#include <span>

#include "halvern/mcp/reports/ai_runtime_history.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::runtime {

// Runtime groups that get a history trend (the first in group order).
inline constexpr std::size_t kAiTrendGroups = 4;

// history: the loaded slice in any order; each trend covers its newest 24 snapshots,
// oldest first.
[[nodiscard]] AiRuntimeReportData build_ai_runtime_report(const halvern_model::SystemSnapshot& snapshot,
                                                          std::span<const halvern_model::SystemSnapshot> history);

}  // namespace halvern_mcp::reports::runtime
