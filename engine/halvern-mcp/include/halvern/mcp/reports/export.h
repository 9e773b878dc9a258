// halvern/mcp/reports/export.h
//
// The export payload an AI client asks for: the current snapshot, a slice of persisted
// history, recent diagnostics, the session health checks and the AI runtime report,
// each on request, at one privacy tier.
//
//   auto window = resolve_export_window(start_argument, end_argument, snapshot);
//   ExportQueryRequest request{.start_millis = window.start_millis, .end_millis = window.end_millis,
//                              .privacy_tier = ExportPrivacyTier::Redacted, .include_snapshot = true};
//   auto payload = build_export_query_response(source, std::move(snapshot), request);
//   // {"endMillis":...,"privacyTier":"redacted","snapshot":{...},"startMillis":...}
//
// Members are camelCase and come out in byte order. Every data-source read is made
// once, in section order; the first failing read ends the export with its text and
// nothing partial is returned.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/store.h"
#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/ai_runtime_history.h"
#include "halvern/mcp/reports/redaction.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/model/json_document.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/persistence/history_records.h"
#include "halvern/platform/environment.h"

namespace halvern_mcp::reports::exports {

// 72 hours: the window an export covers when the caller gives no start.
inline constexpr std::uint64_t kDefaultExportWindowMillis = 259'200'000;
// The session health section's two diagnostics reads.
inline constexpr std::uint64_t kSessionHealthEventLimit = 64;
inline constexpr std::string_view kSessionHealthHistorySearch = "history";

struct ExportQueryRequest {
  std::vector<std::string> entity_ids;  // empty: every entity
  std::uint64_t start_millis = 0;
  std::uint64_t end_millis = 0;
  std::uint64_t diagnostics_limit = 0;
  std::uint32_t history_limit = 0;  // also the AI report's history limit
  ExportPrivacyTier privacy_tier = ExportPrivacyTier::Redacted;
  bool include_snapshot = false;
  bool include_history = false;
  bool include_diagnostics = false;
  bool include_session_health = false;
  bool include_ai_runtime_report = false;
};

struct ExportWindow {
  std::uint64_t start_millis = 0;
  std::uint64_t end_millis = 0;
};

// Absent end: the snapshot's capture time. Absent start: end minus 72 hours, floored at
// 0. A start after the end passes unchanged.
[[nodiscard]] ExportWindow resolve_export_window(std::optional<std::uint64_t> start_millis,
                                                 std::optional<std::uint64_t> end_millis,
                                                 const halvern_model::SystemSnapshot& snapshot);

// The session health checks from the filtered snapshot and the section's reads.
using SessionHealthBuilder = std::function<std::expected<std::vector<SessionHealthCheck>, std::string>(
    const halvern_model::SystemSnapshot& snapshot, const halvern_diagnostics::DiagnosticsOverview& overview,
    const halvern_model::RuntimeLagMetrics& lag, const halvern_persistence::HistoryRangeSummary& summary,
    std::span<const halvern_diagnostics::DiagnosticsEvent> history_events,
    std::span<const halvern_diagnostics::DiagnosticsEvent> recent_events)>;
// The AI runtime report from the filtered snapshot and the loaded history (newest first).
using AiRuntimeReportBuilder = std::function<std::expected<runtime::AiRuntimeReportData, std::string>(
    const halvern_model::SystemSnapshot& snapshot, std::span<const halvern_model::SystemSnapshot> history)>;

// Asking for a section whose builder was left empty fails with these.
inline constexpr std::string_view kSessionHealthUnavailable =
    "sessionHealth is unavailable: no session health builder was given";
inline constexpr std::string_view kAiRuntimeReportUnavailable =
    "aiRuntimeReport is unavailable: no AI runtime report builder was given";

// runtime::build_session_health_checks over the section's reads.
[[nodiscard]] SessionHealthBuilder session_health_builder();
// runtime::build_ai_runtime_report over the loaded history.
[[nodiscard]] AiRuntimeReportBuilder ai_runtime_report_builder();

// What the export calls besides the data source. Tests put stubs in place of the two
// report builders.
struct ExportServices {
  SessionHealthBuilder session_health = session_health_builder();
  AiRuntimeReportBuilder ai_runtime_report = ai_runtime_report_builder();
  // Read once per export, for the home folder the redaction hides.
  halvern_platform::EnvironmentLookup environment = halvern_platform::process_environment();
};

// The payload object, or the first error's text.
[[nodiscard]] std::expected<halvern_model::Json, std::string> build_export_query_response(
    const HalvernMcpDataSource& data_source, halvern_model::SystemSnapshot snapshot,
    const ExportQueryRequest& request, const ExportServices& services = {});

// The one note a support-bundle manifest shows for its tier.
[[nodiscard]] std::vector<std::string> privacy_tier_notes(ExportPrivacyTier tier);

}  // namespace halvern_mcp::reports::exports
