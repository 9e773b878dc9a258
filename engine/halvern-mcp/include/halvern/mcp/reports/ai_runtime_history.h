// halvern/mcp/reports/ai_runtime_history.h
//
// The persisted history slice the AI runtime report trends over, and the report's data
// as its callers (the AI runtime tool and the export) write it.
//
//   auto history = load_ai_runtime_history(source, start, end, 64);
//   if (history.warning) ...;   // the store failed: no trends, a warning to show
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/ai_runtime_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::runtime {

inline constexpr std::string_view kAiRuntimeHistoryWarningPrefix =
    "Historical AI runtime trends are temporarily unavailable: ";

struct AiRuntimeHistory {
  std::vector<halvern_model::SystemSnapshot> snapshots;  // newest first
  std::optional<std::string> warning;
};

// The AI runtime report; not written as one record (callers write its parts).
struct AiRuntimeReportData {
  AiRuntimeSummary summary;
  std::vector<AiBurdenLeaderReport> burden_leaders;
  std::vector<AiRuntimeGroupReport> runtime_groups;
  std::vector<AiApprovalReport> approvals;
  std::vector<AiDelegationReport> delegations;
  std::vector<RecentChangeItem> recent_changes;
  std::vector<AiHistoricalTrendReport> historical_groups;
  std::vector<RecommendationItem> recommendations;
};

// One history page of [start, end], no before-bound, at most limit snapshots (the page
// size type caps it), newest first. Never fails: a store error gives no snapshots and
// the warning "Historical AI runtime trends are temporarily unavailable: {error}".
[[nodiscard]] AiRuntimeHistory load_ai_runtime_history(const HalvernMcpDataSource& data_source,
                                                      std::uint64_t start_millis, std::uint64_t end_millis,
                                                      std::uint64_t limit);

}  // namespace halvern_mcp::reports::runtime
