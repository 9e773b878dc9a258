// halvern/mcp/tools/runtime.h
//
// The response records of halvern_session_health and halvern_ai_runtime_report, and
// the bounds the runtime tools put on their arguments before the builders see them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/mcp/reports/ai_runtime_history.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/model/record.h"
#include "halvern/model/runtime.h"
#include "halvern/policy/severity.h"

namespace halvern_mcp::tools::runtime {

namespace tool_watch_self {
// duration 1..300 s, interval 250..60000 ms, at least one region.
[[nodiscard]] Args bounded(Args args);
}  // namespace tool_watch_self

namespace tool_runtime_burst_explanation {
// window 1..120 minutes, 1..256 events.
[[nodiscard]] Args bounded(Args args);
}  // namespace tool_runtime_burst_explanation

namespace tool_session_health {
struct Response {
  std::uint64_t captured_at_millis = 0;
  halvern_model::RuntimeLagMetrics runtime_lag;
  halvern_policy::SeverityBand overall = halvern_policy::SeverityBand::Info;  // the highest of the checks
  std::vector<SessionHealthCheck> checks;
};
// clang-format off
HALVERN_RECORD(Response,
               required("captured_at_millis", &Self::captured_at_millis),
               required("runtime_lag", &Self::runtime_lag),
               required("overall", &Self::overall),
               required("checks", &Self::checks));
// clang-format on
HALVERN_REPORT_WRITERS(Response, ValueOnly);

// The highest severity among the checks; info for none.
[[nodiscard]] halvern_policy::SeverityBand overall_severity(std::span<const SessionHealthCheck> checks);
}  // namespace tool_session_health

namespace tool_ai_runtime_report {
// The history page is read under the engine's lock: held at 500 snapshots like a
// history page (0 reads as 1).
inline constexpr std::uint32_t kMaxHistoryLimit = 500;
[[nodiscard]] Args bounded(Args args);

struct Response {
  std::uint64_t captured_at_millis = 0;
  std::string history_status;  // "ok" or "degraded"
  std::optional<std::string> history_warning;
  AiRuntimeSummary summary;
  std::vector<AiBurdenLeaderReport> burden_leaders;
  std::vector<AiRuntimeGroupReport> runtime_groups;
  std::vector<AiApprovalReport> approvals;
  std::vector<AiDelegationReport> delegations;
  std::vector<RecentChangeItem> recent_changes;
  std::vector<AiHistoricalTrendReport> historical_groups;
  std::vector<RecommendationItem> recommendations;
};
// clang-format off
HALVERN_RECORD(Response,
               required("captured_at_millis", &Self::captured_at_millis),
               required("history_status", &Self::history_status),
               none_if_absent("history_warning", &Self::history_warning),
               required("summary", &Self::summary),
               required("burden_leaders", &Self::burden_leaders),
               required("runtime_groups", &Self::runtime_groups),
               required("approvals", &Self::approvals),
               required("delegations", &Self::delegations),
               required("recent_changes", &Self::recent_changes),
               required("historical_groups", &Self::historical_groups),
               required("recommendations", &Self::recommendations));
// clang-format on
HALVERN_REPORT_WRITERS(Response, ValueOnly);

[[nodiscard]] Response ai_runtime_response(std::uint64_t captured_at_millis, reports::runtime::AiRuntimeHistory history,
                                           reports::runtime::AiRuntimeReportData report);
}  // namespace tool_ai_runtime_report

}  // namespace halvern_mcp::tools::runtime
