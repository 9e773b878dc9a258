// halvern/mcp/tools/diagnostics.h
//
// The answers of the diagnostics tools that wrap a builder's list, and the defaults
// their handlers apply. The other diagnostics tools answer with a report record as it
// stands (DiagnosticsOverview, DiagnosticsSummaryReport) or with the events themselves.
//
//   tool_recommendations::Response{.captured_at_millis = snapshot.captured_at_millis,
//                                  .recommendations = std::move(items)};
#pragma once

#include <cstdint>
#include <vector>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/model/record.h"

namespace halvern_mcp::tools::diagnostics {

// The history the recommendations weigh: the 72 hours before the snapshot.
inline constexpr std::uint64_t kRecommendationsHistoryMillis = 259'200'000;

namespace tool_recommendations {
struct Response {
  std::uint64_t captured_at_millis = 0;
  std::vector<RecommendationItem> recommendations;
  friend bool operator==(const Response&, const Response&) = default;
};
HALVERN_RECORD(Response,
               required("captured_at_millis", &Self::captured_at_millis),
               required("recommendations", &Self::recommendations));
HALVERN_REPORT_WRITERS(Response, ValueOnly);
}  // namespace tool_recommendations

namespace tool_explain_anomalies {
struct Response {
  std::uint64_t captured_at_millis = 0;
  std::vector<AnomalyExplanation> explanations;
  friend bool operator==(const Response&, const Response&) = default;
};
HALVERN_RECORD(Response,
               required("captured_at_millis", &Self::captured_at_millis),
               required("explanations", &Self::explanations));
HALVERN_REPORT_WRITERS(Response, ValueOnly);
}  // namespace tool_explain_anomalies

namespace tool_diagnostics_summary {
// Groups kept, events read and whether the log file is merged, when the caller is silent.
inline constexpr std::uint64_t kDefaultLimit = 25;
inline constexpr std::uint64_t kDefaultQueryLimit = 5000;
inline constexpr bool kDefaultIncludePersisted = true;
}  // namespace tool_diagnostics_summary

}  // namespace halvern_mcp::tools::diagnostics
