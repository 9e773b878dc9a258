/*
 * Builds the JSON document of an export query from a snapshot and the data source, section by
 * section as the request asks. Each section is turned into JSON and then passed through the
 * privacy tier before it enters the payload. Command lines collected from the snapshot and from
 * loaded history are shared by the sections, so they must be gathered before the section that may
 * quote them is redacted. The session health and AI runtime reports come from callbacks in
 * ExportServices. A failed source query normally ends the whole export, but AI runtime history
 * degrades to a warning.
 */
#include "halvern/mcp/reports/export.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/runtime/ai_runtime_report.h"
#include "halvern/mcp/reports/runtime/session_health.h"
#include "halvern/model/json_value.h"

namespace halvern_mcp::reports::exports {

namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsQuery;
using halvern_model::Json;
using halvern_model::SystemSnapshot;

// Keeps the named entities, the host-wide timeline events and those of the kept ones.
void keep_entities(SystemSnapshot& snapshot, const std::vector<std::string>& entity_ids) {
  // An empty list means no filter. Without this return it would remove every entity.
  if (entity_ids.empty()) return;
  // The set is used by both erase passes, so entities and timeline events are filtered by the same
  // ids. Requested ids that match nothing are ignored.
  const std::set<std::string, std::less<>> kept(entity_ids.begin(), entity_ids.end());
  std::erase_if(snapshot.entities, [&](const auto& entity) { return !kept.contains(entity.entity_id); });
  std::erase_if(snapshot.timeline,
                [&](const auto& event) { return event.entity_id && !kept.contains(*event.entity_id); });
}

// The Full tier returns the value untouched; any other tier goes through export_controlled_value
// with the command texts known so far.
Json redacted_section(Json value, ExportPrivacyTier tier, const RedactionContext& context,
                      const halvern_model::CommandTexts& known) {
  if (tier == ExportPrivacyTier::Full) return value;
  return export_controlled_value(std::move(value), tier, std::nullopt, context, known);
}

// Both session health queries share this limit, level and persistence setting and differ only in
// the search text, so the two event lists are drawn on equal terms.
DiagnosticsQuery session_health_query(std::optional<std::string> search, std::uint64_t since_millis) {
  return DiagnosticsQuery{.limit = kSessionHealthEventLimit,
                          .minimum_level = DiagnosticsLevel::Info,
                          .subsystem = std::nullopt,
                          .search = std::move(search),
                          .since_millis = since_millis,
                          .include_persisted = true};
}

// Changes the snapshot it is given: after the entity filter runs, every later section works on the
// reduced one. Sections not requested leave no key in the payload, and the first error returned
// discards what was built.
std::expected<Json, std::string> build_payload(const HalvernMcpDataSource& source, SystemSnapshot& snapshot,
                                               const ExportQueryRequest& request, const ExportServices& services,
                                               const RedactionContext& context) {
  const auto tier = request.privacy_tier;
  // Every section may quote the command lines of the whole snapshot and of the history
  // it loads, also of entities the filter drops.
  halvern_model::CommandTexts known;
  if (tier == ExportPrivacyTier::Redacted) known.add_snapshot(snapshot);
  keep_entities(snapshot, request.entity_ids);

  Json payload = Json::object();
  payload["privacyTier"] = std::string(halvern_model::json_name(tier));
  payload["startMillis"] = request.start_millis;
  payload["endMillis"] = request.end_millis;

  if (request.include_snapshot)
    payload["snapshot"] = redacted_section(halvern_model::to_json_value(snapshot), tier, context, known);

  if (request.include_history) {
    auto summary = source.history_range_summary(request.start_millis, request.end_millis);
    if (!summary) return std::unexpected(std::move(summary.error()));
    auto page = source.load_history_page(request.start_millis, request.end_millis, std::nullopt,
                                         request.history_limit);
    if (!page) return std::unexpected(std::move(page.error()));
    // Has to precede redacted_section below, which can match only the command lines already
    // collected. The texts stay available to the sections after this one.
    if (tier == ExportPrivacyTier::Redacted) known.add_snapshots(*page);
    Json history = Json::object();
    history["summary"] = halvern_model::to_json_value(history_summary_response(*summary));
    // The whole page is exported: the entity filter acts on the current snapshot, not on the
    // stored ones.
    history["snapshots"] = halvern_model::to_json_value(*page);
    payload["history"] = redacted_section(std::move(history), tier, context, known);
  }

  if (request.include_diagnostics) {
    // No minimum level or subsystem is set, so the section is bounded by the start time and the
    // requested limit.
    auto events = source.query_diagnostics(DiagnosticsQuery{.limit = request.diagnostics_limit,
                                                            .minimum_level = std::nullopt,
                                                            .subsystem = std::nullopt,
                                                            .search = std::nullopt,
                                                            .since_millis = request.start_millis,
                                                            .include_persisted = true});
    if (!events) return std::unexpected(std::move(events.error()));
    payload["diagnostics"] = redacted_section(halvern_model::to_json_value(*events), tier, context, known);
  }

  // The checks need six inputs, and each is loaded or tested in turn, so the first failure decides
  // the error text. The snapshot passed on is the filtered one.
  if (request.include_session_health) {
    auto overview = source.diagnostics_overview();
    if (!overview) return std::unexpected(std::move(overview.error()));
    auto lag = source.latest_runtime_lag_metrics();
    if (!lag) return std::unexpected(std::move(lag.error()));
    // Queried again rather than reused, because the history section that also loads it may not
    // have been requested.
    auto summary = source.history_range_summary(request.start_millis, request.end_millis);
    if (!summary) return std::unexpected(std::move(summary.error()));
    auto history_events = source.query_diagnostics(
        session_health_query(std::string(kSessionHealthHistorySearch), request.start_millis));
    if (!history_events) return std::unexpected(std::move(history_events.error()));
    auto recent_events = source.query_diagnostics(session_health_query(std::nullopt, request.start_millis));
    if (!recent_events) return std::unexpected(std::move(recent_events.error()));
    // Calling an empty std::function would throw bad_function_call; this test gives the caller a
    // clear message instead.
    if (!services.session_health) return std::unexpected(std::string(kSessionHealthUnavailable));
    auto checks = services.session_health(snapshot, *overview, *lag, *summary, *history_events, *recent_events);
    if (!checks) return std::unexpected(std::move(checks.error()));
    payload["sessionHealth"] = redacted_section(halvern_model::to_json_value(*checks), tier, context, known);
  }

  if (request.include_ai_runtime_report) {
    // A failed load does not end the export here, unlike in the history section. The report is
    // then built from no snapshots and the reason is carried in the warning.
    auto history =
        runtime::load_ai_runtime_history(source, request.start_millis, request.end_millis, request.history_limit);
    if (tier == ExportPrivacyTier::Redacted) known.add_snapshots(history.snapshots);
    if (!services.ai_runtime_report) return std::unexpected(std::string(kAiRuntimeReportUnavailable));
    auto report = services.ai_runtime_report(snapshot, history.snapshots);
    if (!report) return std::unexpected(std::move(report.error()));
    using halvern_model::to_json_value;
    Json ai = Json::object();
    // Status and warning go together: "ok" comes with a null warning, "degraded" with its text.
    // The warning key is present in both cases, so readers need not test for it.
    ai["historyStatus"] = history.warning ? "degraded" : "ok";
    ai["historyWarning"] = history.warning ? Json(*history.warning) : Json(nullptr);
    ai["summary"] = to_json_value(report->summary);
    ai["burdenLeaders"] = to_json_value(report->burden_leaders);
    ai["runtimeGroups"] = to_json_value(report->runtime_groups);
    ai["approvals"] = to_json_value(report->approvals);
    ai["delegations"] = to_json_value(report->delegations);
    ai["recentChanges"] = to_json_value(report->recent_changes);
    ai["historicalGroups"] = to_json_value(report->historical_groups);
    ai["recommendations"] = to_json_value(report->recommendations);
    // The parts are redacted together as one object, including the warning text taken from the
    // data source.
    payload["aiRuntimeReport"] = redacted_section(std::move(ai), tier, context, known);
  }
  return payload;
}

}  // namespace

// The end defaults to the capture time and the start to one default window before the end,
// whichever way the end was chosen. An explicit start is used as given.
ExportWindow resolve_export_window(std::optional<std::uint64_t> start_millis, std::optional<std::uint64_t> end_millis,
                                   const halvern_model::SystemSnapshot& snapshot) {
  const std::uint64_t end = end_millis.value_or(snapshot.captured_at_millis);
  // The comparison keeps the unsigned subtraction from wrapping: an end of 5 with a longer default
  // window gives a start of 0.
  const std::uint64_t start =
      start_millis.value_or(end > kDefaultExportWindowMillis ? end - kDefaultExportWindowMillis : 0);
  return {.start_millis = start, .end_millis = end};
}

// Adapts build_session_health_checks to the callback type, converting the stored history summary
// to its response form on the way. The lambda captures nothing, so the returned builder can
// outlive any request.
SessionHealthBuilder session_health_builder() {
  return [](const SystemSnapshot& snapshot, const halvern_diagnostics::DiagnosticsOverview& overview,
            const halvern_model::RuntimeLagMetrics& lag, const halvern_persistence::HistoryRangeSummary& summary,
            std::span<const DiagnosticsEvent> history_events, std::span<const DiagnosticsEvent> recent_events)
             -> std::expected<std::vector<SessionHealthCheck>, std::string> {
    return runtime::build_session_health_checks(snapshot, overview, lag, history_summary_response(summary),
                                                history_events, recent_events);
  };
}

// Wraps the report builder in a callback that can carry an error, so that build_payload handles
// both services in the same way.
AiRuntimeReportBuilder ai_runtime_report_builder() {
  return [](const SystemSnapshot& snapshot, std::span<const SystemSnapshot> history)
             -> std::expected<runtime::AiRuntimeReportData, std::string> {
    return runtime::build_ai_runtime_report(snapshot, history);
  };
}

// Takes the snapshot by value because the entity filter erases from it; the caller's own copy is
// left alone.
std::expected<Json, std::string> build_export_query_response(const HalvernMcpDataSource& data_source,
                                                             SystemSnapshot snapshot,
                                                             const ExportQueryRequest& request,
                                                             const ExportServices& services) {
  // The environment is consulted only for tiers that redact. Without that service the context
  // stays default-constructed and the tier still applies.
  const RedactionContext context =
      request.privacy_tier == ExportPrivacyTier::Full || !services.environment
          ? RedactionContext{}
          : redaction_context(services.environment);
  // Turns an exception into the same error form as a failed query, so callers have one path to
  // handle.
  try {
    return build_payload(data_source, snapshot, request, services, context);
  } catch (const std::exception& error) {
    // Serialization is the only step that can throw (memory, a malformed document).
    return std::unexpected(std::string(error.what()));
  }
}

// Full leaves the switch by break and shares the final return, which also answers for a value
// outside the enum: such a tier gets the note that sensitive fields are included.
std::vector<std::string> privacy_tier_notes(ExportPrivacyTier tier) {
  switch (tier) {
    case ExportPrivacyTier::Redacted:
      return {"Redacted exports hide sensitive paths, URLs, titles, commands, and session identifiers."};
    case ExportPrivacyTier::OperatorMode:
      return {"Operator mode keeps structure but sanitizes paths, hosts, commands, and sensitive diagnostics."};
    case ExportPrivacyTier::Full:
      break;
  }
  return {"Full exports include paths, titles, URLs, commands, and other sensitive fields."};
}

}  // namespace halvern_mcp::reports::exports
