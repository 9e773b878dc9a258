// halvern/mcp/reports/self_observation_documents.h
//
// The monitor's reports on itself: the live watch of its own runtime figures, its own
// memory attribution, the explanation of an overhead burst, the merged session-health
// lines, the grouped diagnostics summary, and the support-bundle manifest with the
// export privacy tier it is computed for. Only the memory attribution has the direct
// writer (the engine's own method); the rest are MCP answers.
//
//   auto tier = read_export_privacy_tier(arguments["privacy_tier"]);
//   if (!tier) return error(tier.error());  // unknown variant `operator`, expected ...
//   report.samples.push_back(watch_sample(now_millis(), lag));
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/store.h"
#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/json_document.h"
#include "halvern/model/record.h"
#include "halvern/model/runtime.h"
#include "halvern/policy/severity.h"

namespace halvern_mcp {

// ---- Export privacy tier -----------------------------------------------------------

// How much an export hides, least revealing first.
enum class ExportPrivacyTier : std::uint32_t { Redacted, OperatorMode, Full };
// clang-format off
HALVERN_ENUM(ExportPrivacyTier,
             HALVERN_VARIANT(Redacted, "redacted"),
             HALVERN_VARIANT(OperatorMode, "operator-mode"),
             HALVERN_VARIANT(Full, "full"));
// clang-format on

// The tier from its text ("full") or a one-key object whose value is null
// ({"full":null}). Errors: an unknown text names itself and the three tiers ("unknown
// variant `operator`, expected one of `redacted`, `operator-mode`, `full`"); an object
// with another member value is "invalid type: ..., expected unit"; an object of other
// than one key is "invalid value: map, expected map with a single key"; any other type
// is "invalid type: <what>, expected string or map".
[[nodiscard]] std::expected<ExportPrivacyTier, std::string> read_export_privacy_tier(
    const halvern_model::Json& value);

// ---- Self memory -------------------------------------------------------------------

// peak minus current, held at the signed 64-bit bounds.
[[nodiscard]] constexpr std::int64_t saturating_signed_difference(std::uint64_t peak,
                                                                  std::uint64_t current) {
  using L = std::numeric_limits<std::int64_t>;
  constexpr auto kMax = static_cast<std::uint64_t>(L::max());
  if (peak >= current) {
    const std::uint64_t up = peak - current;
    return up > kMax ? L::max() : static_cast<std::int64_t>(up);
  }
  const std::uint64_t down = current - peak;
  return down > kMax ? L::min() : -static_cast<std::int64_t>(down);
}

// The monitor's own memory, now and at its peak.
struct SelfRuntimeMemoryAttribution {
  std::uint64_t current_resident_bytes = 0;
  std::uint64_t current_physical_footprint_bytes = 0;
  std::uint64_t peak_resident_bytes = 0;
  std::uint64_t peak_physical_footprint_bytes = 0;
  std::optional<std::uint64_t> peak_at_millis;
  // saturating_signed_difference(peak_resident_bytes, current_resident_bytes)
  std::int64_t peak_delta_from_current_bytes = 0;
  std::uint32_t self_process_id = 0;
  std::optional<std::string> self_entity_id;  // when the process is attributed
  std::optional<std::string> self_display_name;
  std::vector<std::uint32_t> process_ids;      // whose regions were examined
  std::vector<MemoryRegionBreakdown> regions;  // empty when skipped by request
  std::string note;
  std::vector<std::string> caveats;
  friend bool operator==(const SelfRuntimeMemoryAttribution&,
                         const SelfRuntimeMemoryAttribution&) = default;
};
// clang-format off
HALVERN_RECORD(SelfRuntimeMemoryAttribution,
               required("current_resident_bytes", &Self::current_resident_bytes),
               required("current_physical_footprint_bytes", &Self::current_physical_footprint_bytes),
               required("peak_resident_bytes", &Self::peak_resident_bytes),
               required("peak_physical_footprint_bytes", &Self::peak_physical_footprint_bytes),
               none_if_absent("peak_at_millis", &Self::peak_at_millis),
               required("peak_delta_from_current_bytes", &Self::peak_delta_from_current_bytes),
               required("self_process_id", &Self::self_process_id),
               none_if_absent("self_entity_id", &Self::self_entity_id),
               none_if_absent("self_display_name", &Self::self_display_name),
               required("process_ids", &Self::process_ids),
               required("regions", &Self::regions),
               required("note", &Self::note),
               required("caveats", &Self::caveats));
// clang-format on
HALVERN_REPORT_WRITERS(SelfRuntimeMemoryAttribution, Both);

// ---- Watch -------------------------------------------------------------------------

// One reading of the runtime lag figures; timings in milliseconds.
struct SelfRuntimeWatchSample {
  std::uint64_t observed_at_millis = 0;
  float engine_tick_millis = 0;
  float target_tick_millis = 0;
  float collect_millis = 0;
  float history_millis = 0;
  float persist_millis = 0;
  float bridge_fetch_millis = 0;
  float ui_refresh_millis = 0;
  float snapshot_to_render_millis = 0;
  float render_commit_millis = 0;
  float self_cpu_percent = 0;
  std::uint64_t self_memory_bytes = 0;
  std::uint64_t self_memory_physical_footprint_bytes = 0;
  float self_wakeups_per_second = 0;
  float mcp_requests_per_second = 0;
  std::uint32_t mcp_active_client_count = 0;
  std::uint32_t mcp_helper_count = 0;
  std::uint32_t stale_mcp_helper_count = 0;
  friend bool operator==(const SelfRuntimeWatchSample&, const SelfRuntimeWatchSample&) = default;
};
// clang-format off
HALVERN_RECORD(SelfRuntimeWatchSample,
               required("observed_at_millis", &Self::observed_at_millis),
               required("engine_tick_millis", &Self::engine_tick_millis),
               required("target_tick_millis", &Self::target_tick_millis),
               required("collect_millis", &Self::collect_millis),
               required("history_millis", &Self::history_millis),
               required("persist_millis", &Self::persist_millis),
               required("bridge_fetch_millis", &Self::bridge_fetch_millis),
               required("ui_refresh_millis", &Self::ui_refresh_millis),
               required("snapshot_to_render_millis", &Self::snapshot_to_render_millis),
               required("render_commit_millis", &Self::render_commit_millis),
               required("self_cpu_percent", &Self::self_cpu_percent),
               required("self_memory_bytes", &Self::self_memory_bytes),
               required("self_memory_physical_footprint_bytes", &Self::self_memory_physical_footprint_bytes),
               required("self_wakeups_per_second", &Self::self_wakeups_per_second),
               required("mcp_requests_per_second", &Self::mcp_requests_per_second),
               required("mcp_active_client_count", &Self::mcp_active_client_count),
               required("mcp_helper_count", &Self::mcp_helper_count),
               required("stale_mcp_helper_count", &Self::stale_mcp_helper_count));
// clang-format on
HALVERN_REPORT_WRITERS(SelfRuntimeWatchSample, ValueOnly);

// The reading at observed_at_millis: every other field from the lag field of its name.
[[nodiscard]] SelfRuntimeWatchSample watch_sample(std::uint64_t observed_at_millis,
                                                  const halvern_model::RuntimeLagMetrics& lag);

// Means of seven sample fields over all samples.
struct SelfRuntimeWatchAverages {
  float engine_tick_millis = 0;
  float collect_millis = 0;
  float history_millis = 0;
  float persist_millis = 0;
  float self_cpu_percent = 0;
  float self_wakeups_per_second = 0;
  float mcp_requests_per_second = 0;
  friend bool operator==(const SelfRuntimeWatchAverages&,
                         const SelfRuntimeWatchAverages&) = default;
};
// clang-format off
HALVERN_RECORD(SelfRuntimeWatchAverages,
               required("engine_tick_millis", &Self::engine_tick_millis),
               required("collect_millis", &Self::collect_millis),
               required("history_millis", &Self::history_millis),
               required("persist_millis", &Self::persist_millis),
               required("self_cpu_percent", &Self::self_cpu_percent),
               required("self_wakeups_per_second", &Self::self_wakeups_per_second),
               required("mcp_requests_per_second", &Self::mcp_requests_per_second));
// clang-format on
HALVERN_REPORT_WRITERS(SelfRuntimeWatchAverages, ValueOnly);

// A bounded live watch of the monitor's own figures.
struct SelfRuntimeWatchReport {
  std::uint64_t started_at_millis = 0;
  std::uint64_t ended_at_millis = 0;
  std::uint64_t duration_seconds = 0;
  std::uint64_t interval_millis = 0;
  std::uint64_t sample_count = 0;  // entries in samples
  std::string summary;
  SelfRuntimeWatchAverages averages;
  SelfRuntimeMemoryAttribution memory;
  std::vector<SelfRuntimeWatchSample> samples;
  friend bool operator==(const SelfRuntimeWatchReport&, const SelfRuntimeWatchReport&) = default;
};
// clang-format off
HALVERN_RECORD(SelfRuntimeWatchReport,
               required("started_at_millis", &Self::started_at_millis),
               required("ended_at_millis", &Self::ended_at_millis),
               required("duration_seconds", &Self::duration_seconds),
               required("interval_millis", &Self::interval_millis),
               required("sample_count", &Self::sample_count),
               required("summary", &Self::summary),
               required("averages", &Self::averages),
               required("memory", &Self::memory),
               required("samples", &Self::samples));
// clang-format on
HALVERN_REPORT_WRITERS(SelfRuntimeWatchReport, ValueOnly);

// ---- Burst explanation -------------------------------------------------------------

// One overhead source over its threshold.
struct RuntimeBurstDriver {
  std::string key;  // "engine-tick", "history", "persist", "ui-render", ...
  halvern_policy::SeverityBand severity = halvern_policy::SeverityBand::Info;
  std::string metric;  // "engine_tick_millis", "queue_depth", ...
  std::string value;   // formatted for display
  std::string detail;
  std::string recommendation;
  friend bool operator==(const RuntimeBurstDriver&, const RuntimeBurstDriver&) = default;
};
// clang-format off
HALVERN_RECORD(RuntimeBurstDriver,
               required("key", &Self::key),
               required("severity", &Self::severity),
               required("metric", &Self::metric),
               required("value", &Self::value),
               required("detail", &Self::detail),
               required("recommendation", &Self::recommendation));
// clang-format on
HALVERN_REPORT_WRITERS(RuntimeBurstDriver, ValueOnly);

// A diagnostics event that lines up with the burst. Level and subsystem are the
// variant names ("Warn", "AdapterTarnel"), unlike the event's own JSON form.
struct RuntimeBurstCorrelatedEvent {
  std::uint64_t timestamp_millis = 0;
  std::string level;
  std::string subsystem;
  std::string event_type;
  std::string message;
  std::optional<std::string> detail;
  friend bool operator==(const RuntimeBurstCorrelatedEvent&,
                         const RuntimeBurstCorrelatedEvent&) = default;
};
// clang-format off
HALVERN_RECORD(RuntimeBurstCorrelatedEvent,
               required("timestamp_millis", &Self::timestamp_millis),
               required("level", &Self::level),
               required("subsystem", &Self::subsystem),
               required("event_type", &Self::event_type),
               required("message", &Self::message),
               none_if_absent("detail", &Self::detail));
// clang-format on
HALVERN_REPORT_WRITERS(RuntimeBurstCorrelatedEvent, ValueOnly);

// The correlated form of an event: level and subsystem by variant name, and as detail
// the value of the first field, in field order, keyed "aggressive_reason" or "error".
[[nodiscard]] RuntimeBurstCorrelatedEvent runtime_correlated_event(
    const halvern_diagnostics::DiagnosticsEvent& event);

struct RuntimeBurstExplanation {
  std::uint64_t captured_at_millis = 0;
  std::uint64_t window_minutes = 0;
  halvern_policy::SeverityBand severity = halvern_policy::SeverityBand::Info;
  std::string summary;
  std::vector<RuntimeBurstDriver> drivers;
  std::vector<RuntimeBurstCorrelatedEvent> correlated_events;
  std::vector<std::string> recommendations;
  friend bool operator==(const RuntimeBurstExplanation&, const RuntimeBurstExplanation&) = default;
};
// clang-format off
HALVERN_RECORD(RuntimeBurstExplanation,
               required("captured_at_millis", &Self::captured_at_millis),
               required("window_minutes", &Self::window_minutes),
               required("severity", &Self::severity),
               required("summary", &Self::summary),
               required("drivers", &Self::drivers),
               required("correlated_events", &Self::correlated_events),
               required("recommendations", &Self::recommendations));
// clang-format on
HALVERN_REPORT_WRITERS(RuntimeBurstExplanation, ValueOnly);

// ---- Session health ----------------------------------------------------------------

// One line of the merged health view.
struct SessionHealthCheck {
  // "runtime", "diagnostics", "history-store", "capabilities", "host-load", "mcp" or
  // "runtime-bursts"
  std::string key;
  halvern_policy::SeverityBand severity = halvern_policy::SeverityBand::Info;
  std::string summary;
  std::string detail;
  friend bool operator==(const SessionHealthCheck&, const SessionHealthCheck&) = default;
};
// clang-format off
HALVERN_RECORD(SessionHealthCheck,
               required("key", &Self::key),
               required("severity", &Self::severity),
               required("summary", &Self::summary),
               required("detail", &Self::detail));
// clang-format on
HALVERN_REPORT_WRITERS(SessionHealthCheck, ValueOnly);

// ---- Diagnostics summary -----------------------------------------------------------

// The matched events of one subsystem, event type and level. Subsystem and level are
// written by their JSON names ("adapter-tarnel", "warn").
struct DiagnosticsSummaryGroup {
  halvern_diagnostics::DiagnosticsSubsystem subsystem =
      halvern_diagnostics::DiagnosticsSubsystem::Engine;
  std::string event_type;
  halvern_diagnostics::DiagnosticsLevel level = halvern_diagnostics::DiagnosticsLevel::Info;
  std::uint64_t count = 0;
  std::uint64_t first_millis = 0;
  std::uint64_t latest_millis = 0;
  std::string latest_message;
  std::optional<std::string> latest_detail;
  std::map<std::string, std::string> sample_fields;  // a sample event's fields by name
  friend bool operator==(const DiagnosticsSummaryGroup&, const DiagnosticsSummaryGroup&) = default;
};
// clang-format off
HALVERN_RECORD(DiagnosticsSummaryGroup,
               required("subsystem", &Self::subsystem),
               required("event_type", &Self::event_type),
               required("level", &Self::level),
               required("count", &Self::count),
               required("first_millis", &Self::first_millis),
               required("latest_millis", &Self::latest_millis),
               required("latest_message", &Self::latest_message),
               none_if_absent("latest_detail", &Self::latest_detail),
               required("sample_fields", &Self::sample_fields));
// clang-format on
HALVERN_REPORT_WRITERS(DiagnosticsSummaryGroup, ValueOnly);

struct DiagnosticsSummaryReport {
  halvern_diagnostics::DiagnosticsOverview overview;
  std::uint64_t event_count = 0;  // events that matched the query
  std::uint64_t limit = 0;
  std::optional<std::uint64_t> since_millis;
  bool include_persisted = false;
  std::optional<halvern_diagnostics::DiagnosticsLevel> minimum_level;
  std::optional<halvern_diagnostics::DiagnosticsSubsystem> subsystem;
  std::optional<std::string> search;
  std::vector<DiagnosticsSummaryGroup> groups;
  std::vector<std::string> recommendations;
  friend bool operator==(const DiagnosticsSummaryReport&,
                         const DiagnosticsSummaryReport&) = default;
};
// clang-format off
HALVERN_RECORD(DiagnosticsSummaryReport,
               required("overview", &Self::overview),
               required("event_count", &Self::event_count),
               required("limit", &Self::limit),
               none_if_absent("since_millis", &Self::since_millis),
               required("include_persisted", &Self::include_persisted),
               none_if_absent("minimum_level", &Self::minimum_level),
               none_if_absent("subsystem", &Self::subsystem),
               none_if_absent("search", &Self::search),
               required("groups", &Self::groups),
               required("recommendations", &Self::recommendations));
// clang-format on
HALVERN_REPORT_WRITERS(DiagnosticsSummaryReport, ValueOnly);

// ---- Support bundle ----------------------------------------------------------------

// One section of the support bundle at the chosen tier.
struct SupportBundleSectionManifest {
  std::string name;
  std::uint64_t estimated_bytes = 0;  // compact text after the tier's redaction
  bool redacted = false;              // true unless the tier is full
  std::string description;
  friend bool operator==(const SupportBundleSectionManifest&,
                         const SupportBundleSectionManifest&) = default;
};
// clang-format off
HALVERN_RECORD(SupportBundleSectionManifest,
               required("name", &Self::name),
               required("estimated_bytes", &Self::estimated_bytes),
               required("redacted", &Self::redacted),
               required("description", &Self::description));
// clang-format on
HALVERN_REPORT_WRITERS(SupportBundleSectionManifest, ValueOnly);

struct SupportBundleSection {
  std::string_view name;
  std::string_view description;
};

// The bundle's five sections, in bundle order.
inline constexpr std::array<SupportBundleSection, 5> kSupportBundleSections = {{
    {"current_snapshot", "Live snapshot of host, capabilities, and current entities."},
    {"runtime_lag", "Self-observability metrics for Halvern itself."},
    {"diagnostics_overview", "Diagnostics ring and persistence overview."},
    {"history_summary", "Persisted history store range summary."},
    {"diagnostics_events", "Recent diagnostics events included in the support bundle payload."},
}};

// The manifest line of one section holding estimated_bytes at tier.
[[nodiscard]] SupportBundleSectionManifest support_bundle_section_manifest(
    const SupportBundleSection& section, std::uint64_t estimated_bytes, ExportPrivacyTier tier);

}  // namespace halvern_mcp
