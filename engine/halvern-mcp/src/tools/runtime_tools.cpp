// The runtime tools.
#include <algorithm>
#include <expected>
#include <string>
#include <utility>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/ai_runtime_history.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/runtime/ai_runtime_report.h"
#include "halvern/mcp/reports/runtime/runtime_burst.h"
#include "halvern/mcp/reports/runtime/self_runtime_watch.h"
#include "halvern/mcp/reports/runtime/session_health.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/runtime.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"

namespace halvern_mcp {

namespace tools::runtime {

namespace tool_watch_self {
// Works on a copy and returns it, so the decoded arguments stay as they were. A request for 0
// seconds at 10 ms becomes 1 second at 250 ms. Each field is bounded by itself, without regard to
// the others.
Args bounded(Args args) {
  args.duration_seconds = std::clamp<std::uint64_t>(args.duration_seconds, 1, 300);
  args.interval_millis = std::clamp<std::uint64_t>(args.interval_millis, 250, 60'000);
  args.top_regions = std::max<std::uint64_t>(args.top_regions, 1);
  return args;
}
}  // namespace tool_watch_self

namespace tool_runtime_burst_explanation {
// Holds the window between 1 and 120 minutes and the events between 1 and 256, so 0 minutes become
// 1 and 500 become 120.
Args bounded(Args args) {
  args.window_minutes = std::clamp<std::uint64_t>(args.window_minutes, 1, 120);
  args.event_limit = std::clamp<std::uint64_t>(args.event_limit, 1, 256);
  return args;
}
}  // namespace tool_runtime_burst_explanation

namespace tool_session_health {
// Returns the worst severity among the checks, or Info when there are none. It relies on
// SeverityBand comparing greater for the more severe band, so reordering its values would change
// the result.
halvern_policy::SeverityBand overall_severity(std::span<const SessionHealthCheck> checks) {
  auto overall = halvern_policy::SeverityBand::Info;
  for (const auto& check : checks) overall = std::max(overall, check.severity);
  return overall;
}
}  // namespace tool_session_health

namespace tool_ai_runtime_report {
// Bounds only the number of history entries. The history window in hours passes unchanged, and
// window_start copes with large values by saturating.
Args bounded(Args args) {
  args.history_limit = std::clamp<std::uint32_t>(args.history_limit, 1, kMaxHistoryLimit);
  return args;
}

// Takes the history and the report by value so that their parts can be moved into the response; a
// caller that is done with them should pass them with std::move.
Response ai_runtime_response(std::uint64_t captured_at_millis, reports::runtime::AiRuntimeHistory history,
                             reports::runtime::AiRuntimeReportData report) {
  Response response;
  response.captured_at_millis = captured_at_millis;
  // A history warning does not stop the report: the sections are still filled, and the status
  // tells the reader that the history behind them is degraded.
  response.history_status = history.warning ? "degraded" : "ok";
  response.history_warning = std::move(history.warning);
  response.summary = std::move(report.summary);
  response.burden_leaders = std::move(report.burden_leaders);
  response.runtime_groups = std::move(report.runtime_groups);
  response.approvals = std::move(report.approvals);
  response.delegations = std::move(report.delegations);
  response.recent_changes = std::move(report.recent_changes);
  response.historical_groups = std::move(report.historical_groups);
  response.recommendations = std::move(report.recommendations);
  return response;
}
}  // namespace tool_ai_runtime_report

}  // namespace tools::runtime

namespace {

namespace runtime_args = tools::runtime;
using halvern_model::Json;

using halvern_time::kMillisPerMinute;
using halvern_time::kMillisPerHour;
// Applies to each of the two event queries of the session health tool separately, so together they
// can return up to 128 events.
constexpr std::uint64_t kSessionEventLimit = 64;

// The start of a window of count units that ends at end, floored at 0.
std::uint64_t window_start(std::uint64_t end, std::uint64_t count, std::uint64_t millis_per_unit) {
  // With an end of 10,000,000 ms, two hours give 2,800,000, while three hours, being 10,800,000
  // ms, give 0. The multiplication saturates as well, so a huge count also ends at 0 instead of
  // wrapping to a recent time.
  return halvern_platform::saturating_sub(end, halvern_platform::saturating_mul(count, millis_per_unit));
}

// Builds the event query for the burst and session health tools. It sets Info as the lowest level,
// includes persisted events and has no upper time bound; a search of nullopt leaves the text
// filter unset.
halvern_diagnostics::DiagnosticsQuery events_since(std::uint64_t since, std::uint64_t limit,
                                                   std::optional<std::string> search) {
  return halvern_diagnostics::DiagnosticsQuery{
      .limit = limit,
      .minimum_level = halvern_diagnostics::DiagnosticsLevel::Info,
      .subsystem = std::nullopt,
      .search = std::move(search),
      .since_millis = since,
      .include_persisted = true,
  };
}

}  // namespace

// Needs no snapshot, unlike the other tools here: the report is built from the data source over
// the length of the watch.
ToolCallOutcome HalvernMcpServer::tool_watch_self(const Json& arguments) const {
  auto decoded = tools::decode_tool_args<runtime_args::tool_watch_self::Args>(arguments);
  if (!decoded) return std::unexpected(std::move(decoded).error());
  // Only the bounded copy is used from here on; reading from decoded instead would bypass the
  // limits.
  const auto args = runtime_args::tool_watch_self::bounded(*decoded);
  // The watch asks the stop token at every sleep, so a stop of the server never waits
  // for the rest of it.
  auto report = reports::runtime::build_self_runtime_watch_report(
      data_source(), args.duration_seconds, args.interval_millis, args.include_memory_breakdown, args.top_regions,
      reports::StopToken([this] { return stop_requested(); }));
  if (!report) return tool_error(std::move(report).error());
  return tool_json(*report);
}

// Explains the minutes that led up to the current snapshot. The lag metrics and the events are
// both required, so a failure of either ends the call with a tool error instead of a partial
// explanation.
ToolCallOutcome HalvernMcpServer::tool_runtime_burst_explanation(const Json& arguments) const {
  auto decoded = tools::decode_tool_args<runtime_args::tool_runtime_burst_explanation::Args>(arguments);
  if (!decoded) return std::unexpected(std::move(decoded).error());
  const auto args = runtime_args::tool_runtime_burst_explanation::bounded(*decoded);
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  // The window is measured back from the capture time, not from the clock, so it lines up with the
  // snapshot.
  const std::uint64_t captured = snapshot->captured_at_millis;
  auto lag = data_source().latest_runtime_lag_metrics();
  if (!lag) return tool_error(std::move(lag).error());
  auto events = data_source().query_diagnostics(
      events_since(window_start(captured, args.window_minutes, kMillisPerMinute), args.event_limit, std::nullopt));
  if (!events) return tool_error(std::move(events).error());
  // Passes the bounded window, the same one the events were queried with, so that the explanation
  // matches its data.
  return tool_json(reports::runtime::build_runtime_burst_explanation(captured, args.window_minutes, *lag, *events));
}

// Combines the current snapshot with the stored ones between the window start and the capture
// time.
ToolCallOutcome HalvernMcpServer::tool_ai_runtime_report(const Json& arguments) const {
  auto decoded = tools::decode_tool_args<runtime_args::tool_ai_runtime_report::Args>(arguments);
  if (!decoded) return std::unexpected(std::move(decoded).error());
  const auto args = runtime_args::tool_ai_runtime_report::bounded(*decoded);
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  const std::uint64_t captured = snapshot->captured_at_millis;
  // There is no error branch for this load; trouble with it travels in history.warning and appears
  // in the response as a degraded status.
  auto history = reports::runtime::load_ai_runtime_history(
      data_source(), window_start(captured, args.history_window_hours, kMillisPerHour), captured, args.history_limit);
  // Has to run before history is moved into the response below, since it reads history.snapshots.
  auto report = reports::runtime::build_ai_runtime_report(*snapshot, history.snapshots);
  return tool_json(
      runtime_args::tool_ai_runtime_report::ai_runtime_response(captured, std::move(history), std::move(report)));
}

// Makes five reads after the snapshot, and the first that fails ends the call with its error, so
// the checks are never built on partial input.
ToolCallOutcome HalvernMcpServer::tool_session_health(const Json& arguments) const {
  auto args = tools::decode_tool_args<runtime_args::tool_session_health::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  const std::uint64_t captured = snapshot->captured_at_millis;
  // Zero hours are not raised to one here: the start then equals the capture time.
  const std::uint64_t start = window_start(captured, args->history_window_hours, kMillisPerHour);
  auto overview = data_source().diagnostics_overview();
  if (!overview) return tool_error(std::move(overview).error());
  auto lag = data_source().latest_runtime_lag_metrics();
  if (!lag) return tool_error(std::move(lag).error());
  auto summary = data_source().history_range_summary(start, captured);
  if (!summary) return tool_error(std::move(summary).error());
  // Queried apart from the general events below, each with its own limit, so a burst of unrelated
  // events cannot crowd out those that match "history".
  auto history_events = data_source().query_diagnostics(events_since(start, kSessionEventLimit, "history"));
  if (!history_events) return tool_error(std::move(history_events).error());
  auto recent_events = data_source().query_diagnostics(events_since(start, kSessionEventLimit, std::nullopt));
  if (!recent_events) return tool_error(std::move(recent_events).error());

  runtime_args::tool_session_health::Response response;
  response.captured_at_millis = captured;
  response.checks = reports::runtime::build_session_health_checks(
      *snapshot, *overview, *lag, history_summary_response(*summary), *history_events, *recent_events);
  // Reads the checks from the response, so it must come after they are stored there.
  response.overall = runtime_args::tool_session_health::overall_severity(response.checks);
  // Moved only now because build_session_health_checks above still had to read the lag metrics.
  response.runtime_lag = std::move(*lag);
  return tool_json(response);
}

}  // namespace halvern_mcp
