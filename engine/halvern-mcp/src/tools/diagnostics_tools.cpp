// The diagnostics tools: recommendations, anomaly explanations and the engine's own
// diagnostics. Each read is one data-source call; the first that fails ends the tool
// with its text, and nothing partial goes back.
#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <utility>

#include "halvern/mcp/reports/anomaly_explanations.h"
#include "halvern/mcp/reports/diagnostics_summary.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/recommendations.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/diagnostics.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"

namespace halvern_mcp {

namespace {

using halvern_model::Json;

using halvern_time::kMillisPerMinute;

}  // namespace

// Answers diagnostics tool calls by decoding arguments, reading the data source and passing the
// results to a report builder or straight to tool_json. Arguments that fail to decode leave on the
// unexpected side of the outcome, while a failed read goes through tool_error. Recommendations and
// anomaly explanations first wait for a snapshot and take their time from its capture, not from a
// clock; the other three tools need no snapshot. The methods are const and store nothing, so a
// repeated call reads the data source again.
ToolCallOutcome HalvernMcpServer::tool_recommendations(const Json& arguments) const {
  namespace diagnostics = tools::diagnostics;
  auto args = tools::decode_tool_args<diagnostics::tool_recommendations::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  // The capture time stands in for the current time, so the history range ends where the snapshot
  // was taken and the response reports that same moment.
  const std::uint64_t now = snapshot->captured_at_millis;

  auto overview = data_source().diagnostics_overview();
  if (!overview) return tool_error(std::move(overview).error());
  auto lag = data_source().latest_runtime_lag_metrics();
  if (!lag) return tool_error(std::move(lag).error());
  // Saturating subtraction keeps the start at 0 when the capture time is smaller than the history
  // window; a plain unsigned subtraction would wrap to a start far beyond the end.
  auto summary = data_source().history_range_summary(
      halvern_platform::saturating_sub(now, diagnostics::kRecommendationsHistoryMillis), now);
  if (!summary) return tool_error(std::move(summary).error());

  // A limit of 0 reaches the builder unchanged here, whereas tool_explain_anomalies raises it to
  // 1. The saturating cast pins a limit too large for size_t at its maximum instead of cutting off
  // the high bits.
  return tool_json(diagnostics::tool_recommendations::Response{
      .captured_at_millis = now,
      .recommendations = reports::diagnostics::build_recommendations(
          *snapshot, *overview, *lag, history_summary_response(*summary), halvern_platform::saturating_cast<std::size_t>(args->limit))});
}

ToolCallOutcome HalvernMcpServer::tool_explain_anomalies(const Json& arguments) const {
  namespace diagnostics = tools::diagnostics;
  auto args = tools::decode_tool_args<diagnostics::tool_explain_anomalies::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  // No lower bound on the window here: 0 minutes looks back 0 ms.
  const std::uint64_t window_millis = halvern_platform::saturating_mul(args->window_minutes, kMillisPerMinute);
  // The limit is narrowed first and then raised to at least 1, so 0 asks for one explanation. A
  // window of 5 minutes arrives as 300,000 ms, and an enormous one stays at the 64-bit maximum.
  return tool_json(diagnostics::tool_explain_anomalies::Response{
      .captured_at_millis = snapshot->captured_at_millis,
      .explanations = reports::diagnostics::build_anomaly_explanations(
          *snapshot, args->entity_ids, std::max<std::size_t>(halvern_platform::saturating_cast<std::size_t>(args->limit), 1), window_millis)});
}

ToolCallOutcome HalvernMcpServer::tool_query_diagnostics(const Json& arguments) const {
  auto query = tools::decode_diagnostics_query(arguments);
  if (!query) return std::unexpected(std::move(query).error());
  auto events = data_source().query_diagnostics(std::move(*query));
  if (!events) return tool_error(std::move(events).error());
  // A list: MCP clients take only an object as structured content, so the events
  // travel as the pretty text alone, whatever their size.
  return tool_json(*events);
}

ToolCallOutcome HalvernMcpServer::tool_diagnostics_summary(const Json& arguments) const {
  namespace summary_tool = tools::diagnostics::tool_diagnostics_summary;
  auto args = tools::decode_tool_args<summary_tool::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  // Two limits are in play: query_limit bounds the events read, limit the groups reported. With
  // query_limit 500 and limit 10, the read asks for 500 events and the report is built with 10.
  halvern_diagnostics::DiagnosticsQuery query{
      .limit = args->query_limit.value_or(summary_tool::kDefaultQueryLimit),
      .minimum_level = args->minimum_level,
      .subsystem = args->subsystem,
      .search = args->search,
      .since_millis = args->since_millis,
      .include_persisted = args->include_persisted.value_or(summary_tool::kDefaultIncludePersisted)};

  auto overview = data_source().diagnostics_overview();
  if (!overview) return tool_error(std::move(overview).error());
  // The query is passed without a move because the report needs its filters afterwards. This read
  // must come before limit is overwritten below, or the group limit would bound the events.
  auto events = data_source().query_diagnostics(query);
  if (!events) return tool_error(std::move(events).error());
  // The report echoes the filters and keeps limit groups, not the events read.
  query.limit = args->limit.value_or(summary_tool::kDefaultLimit);
  return tool_json(
      reports::diagnostics::build_diagnostics_summary_report(std::move(*overview), std::move(*events), query));
}

// Takes no arguments, so there is no decode step and a failed read is the one early exit.
ToolCallOutcome HalvernMcpServer::tool_diagnostics_overview() const {
  auto overview = data_source().diagnostics_overview();
  if (!overview) return tool_error(std::move(overview).error());
  return tool_json(*overview);
}

}  // namespace halvern_mcp
