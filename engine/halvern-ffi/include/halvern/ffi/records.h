// halvern/ffi/records.h
//
// The records and enumerations of the engine interface. Most are the engine's own
// model, diagnostics and history records, whose declared field orders are the wire
// orders; the records that exist only at the interface are declared here. The type
// lists name all of them, for the interface description and for the tests.
//
//   auto settings = halvern_ffi::lift_argument<RuntimeCollectionSettingsInput>(bytes);
//   auto bytes = halvern_ffi::lower(JsonQueryResult{.json = text});
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/store.h"
#include "halvern/ffi/codec.h"
#include "halvern/model/record.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/persistence/history_records.h"

namespace halvern_ffi {

using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;

// clang-format off
// The filter of a diagnostics query as the application sends it.
struct DiagnosticsQuery {
  std::uint32_t limit = 0;
  // No level is expressed by nullopt and not by a reserved enumerator, so each DiagnosticsLevel
  // value keeps its meaning as a filter. The same holds for the subsystem.
  std::optional<DiagnosticsLevel> minimum_level = std::nullopt;
  std::optional<DiagnosticsSubsystem> subsystem = std::nullopt;
  // An empty string and nullopt are different values here, and they compare unequal. Code that
  // builds a query has to choose between them deliberately.
  std::optional<std::string> search = std::nullopt;
  // Optional so that time 0 stays distinct from no time given.
  std::optional<std::uint64_t> since_millis = std::nullopt;
  bool include_persisted = false;
  friend bool operator==(const DiagnosticsQuery&, const DiagnosticsQuery&) = default;
};
// The entries repeat the member order of the struct, and that order is the wire order. Moving,
// inserting or removing a field therefore changes the encoded bytes, and a reader that still
// expects the old order would take one field's bytes for another's. Change the struct, this list
// and the application's side together.
HALVERN_RECORD(DiagnosticsQuery,
               required("limit", &Self::limit),
               none_if_absent("minimum_level", &Self::minimum_level),
               none_if_absent("subsystem", &Self::subsystem),
               none_if_absent("search", &Self::search),
               none_if_absent("since_millis", &Self::since_millis),
               required("include_persisted", &Self::include_persisted));

// The history store's summary of a range as the application sees it: capture times
// are unsigned and the store's modification times stay inside the engine.
struct HistoryRangeSummary {
  // The counts and sizes are plain numbers that start at 0, so a default-constructed summary looks
  // like that of an empty store. A failure to read the store has to be told through
  // HistoryRangeSummaryResult, not through zeros here.
  std::uint64_t store_bytes = 0;
  std::uint64_t wal_bytes = 0;
  std::uint64_t snapshot_count = 0;
  std::uint64_t quarantine_count = 0;
  std::uint64_t range_count = 0;
  // Nullopt says there is no capture time, which 0 could not say because 0 is itself a time. As
  // the type is unsigned, a signed time must be checked before it is stored: -1 converted plainly
  // would become 18446744073709551615 and read as a time far in the future.
  std::optional<std::uint64_t> oldest_millis = std::nullopt;
  std::optional<std::uint64_t> newest_millis = std::nullopt;
  std::uint64_t pending_writes = 0;
  friend bool operator==(const HistoryRangeSummary&, const HistoryRangeSummary&) = default;
};
// This record also travels nested inside HistoryRangeSummaryResult, so a change to its fields
// alters the bytes of that result as well.
HALVERN_RECORD(HistoryRangeSummary,
               required("store_bytes", &Self::store_bytes),
               required("wal_bytes", &Self::wal_bytes),
               required("snapshot_count", &Self::snapshot_count),
               required("quarantine_count", &Self::quarantine_count),
               required("range_count", &Self::range_count),
               none_if_absent("oldest_millis", &Self::oldest_millis),
               none_if_absent("newest_millis", &Self::newest_millis),
               required("pending_writes", &Self::pending_writes));

// Exactly one side is filled: the summary on success, the error text on failure.
struct HistoryRangeSummaryResult {
  // Both sides start as nullopt and the type does not enforce the rule above, so a
  // default-constructed result is not yet a valid answer. Whoever builds one must fill one side
  // and leave the other alone.
  std::optional<HistoryRangeSummary> summary = std::nullopt;
  std::optional<std::string> error_message = std::nullopt;
  friend bool operator==(const HistoryRangeSummaryResult&, const HistoryRangeSummaryResult&) =
      default;
};
// Both entries are none_if_absent because one side is missing from each valid result.
HALVERN_RECORD(HistoryRangeSummaryResult,
               none_if_absent("summary", &Self::summary),
               none_if_absent("error_message", &Self::error_message));

// A page newest first on success; an empty page and the error text on failure.
struct HistoryPageLoadResult {
  // An empty vector alone does not mean failure: a range without snapshots gives an empty page and
  // no error_message. Test error_message first, then read the page. The snapshots are held by
  // value, so copying the result copies the whole page.
  std::vector<halvern_model::SystemSnapshot> snapshots;
  std::optional<std::string> error_message = std::nullopt;
  friend bool operator==(const HistoryPageLoadResult&, const HistoryPageLoadResult&) = default;
};
// The page is required even on failure, when it is sent as an empty sequence; the error text is
// the part that may be missing.
HALVERN_RECORD(HistoryPageLoadResult,
               required("snapshots", &Self::snapshots),
               none_if_absent("error_message", &Self::error_message));

// The result of every on-demand analysis: the report's JSON text or the error text.
struct JsonQueryResult {
  // The report travels as one string and is not parsed at this level, so a report can change its
  // JSON layout without changing this record. Naming one side, as in JsonQueryResult{.json =
  // text}, leaves the other at nullopt, which keeps the result one-sided.
  std::optional<std::string> json = std::nullopt;
  std::optional<std::string> error_message = std::nullopt;
  friend bool operator==(const JsonQueryResult&, const JsonQueryResult&) = default;
};
HALVERN_RECORD(JsonQueryResult,
               none_if_absent("json", &Self::json),
               none_if_absent("error_message", &Self::error_message));

// The application's responsiveness figures.
struct UiLagMetrics {
  // The zeros are starting values, not measurements; a record that was never filled cannot be told
  // from one whose figures are all 0.
  std::uint64_t updated_at_millis = 0;
  float bridge_fetch_millis = 0;
  float ui_refresh_millis = 0;
  float snapshot_to_ui_millis = 0;
  float snapshot_to_render_millis = 0;
  float render_commit_millis = 0;
  // The frame interval and the refresh rate are stored independently. Nothing here derives one
  // from the other or checks that they agree, as about 8.33 ms and 120 Hz would.
  float display_frame_interval_millis = 0;
  float display_refresh_hz = 0;
  std::uint64_t display_dropped_frames = 0;
  float input_avg_latency_millis = 0;
  float input_max_latency_millis = 0;
  // Read this before the two latencies above: with a count of 0, their 0 means that nothing was
  // measured, not that input was instant.
  std::uint32_t input_sample_count = 0;
  // The floats are compared exactly, without a tolerance. A NaN in one of them makes the record
  // unequal even to its own copy, which matters for tests that compare a record with its decoded
  // form.
  friend bool operator==(const UiLagMetrics&, const UiLagMetrics&) = default;
};
// The quoted names are separate from the member pointers. Renaming a C++ member forces a change of
// the pointer, but the string stays as it was unless it is edited too.
HALVERN_RECORD(UiLagMetrics,
               required("updated_at_millis", &Self::updated_at_millis),
               required("bridge_fetch_millis", &Self::bridge_fetch_millis),
               required("ui_refresh_millis", &Self::ui_refresh_millis),
               required("snapshot_to_ui_millis", &Self::snapshot_to_ui_millis),
               required("snapshot_to_render_millis", &Self::snapshot_to_render_millis),
               required("render_commit_millis", &Self::render_commit_millis),
               required("display_frame_interval_millis", &Self::display_frame_interval_millis),
               required("display_refresh_hz", &Self::display_refresh_hz),
               required("display_dropped_frames", &Self::display_dropped_frames),
               required("input_avg_latency_millis", &Self::input_avg_latency_millis),
               required("input_max_latency_millis", &Self::input_max_latency_millis),
               required("input_sample_count", &Self::input_sample_count));

// The collection cadence the application's settings ask for.
struct RuntimeCollectionSettingsInput {
  // Both switches are lifted strictly when the record arrives through lift_argument.
  bool full_collection = false;
  bool adaptive_cadence = false;
  // The intervals are taken as sent: 0 is representable, and nothing here requires the idle or
  // low-power tick to be longer than the active one. Limits are applied later, when
  // configure_runtime_collection hands the settings to the engine.
  std::uint64_t active_tick_millis = 0;
  std::uint64_t idle_tick_millis = 0;
  std::uint64_t low_power_tick_millis = 0;
  // GPU sampling has intervals of its own, separate from the ticks, with a second one for low
  // power.
  std::uint64_t gpu_sample_interval_millis = 0;
  std::uint64_t gpu_sample_low_power_interval_millis = 0;
  friend bool operator==(const RuntimeCollectionSettingsInput&,
                         const RuntimeCollectionSettingsInput&) = default;
};
// All entries are required, so the application sends the complete settings each time; there is no
// way to leave a field out in order to keep its present value.
HALVERN_RECORD(RuntimeCollectionSettingsInput,
               required("full_collection", &Self::full_collection),
               required("adaptive_cadence", &Self::adaptive_cadence),
               required("active_tick_millis", &Self::active_tick_millis),
               required("idle_tick_millis", &Self::idle_tick_millis),
               required("low_power_tick_millis", &Self::low_power_tick_millis),
               required("gpu_sample_interval_millis", &Self::gpu_sample_interval_millis),
               required("gpu_sample_low_power_interval_millis",
                        &Self::gpu_sample_low_power_interval_millis));

// clang-format on

template <class... T>
struct TypeList {
  // The number of listed types, known at compile time, so a test can check it with static_assert.
  // ServiceRecords::size is 13 and TypeList<>::size is 0.
  static constexpr std::size_t size = sizeof...(T);
};

// The records of the snapshot tree.
using SnapshotRecords =
    TypeList<halvern_model::SystemSnapshot, halvern_model::HostSnapshot, halvern_model::HostTrend,
             halvern_model::CoreLoad, halvern_model::FanReading, halvern_model::TemperatureReading,
             halvern_model::PowerReading, halvern_model::NetworkInterfaceSnapshot,
             halvern_model::BluetoothDeviceBattery, halvern_model::BatteryHealthSnapshot,
             halvern_model::BootSessionSnapshot, halvern_model::RebootCauseSnapshot,
             halvern_model::DiskHealthSnapshot, halvern_model::ThermalForecast,
             halvern_model::EntitySnapshot, halvern_model::AggregateMetrics,
             halvern_model::MetricTrend, halvern_model::FrictionBreakdown,
             halvern_model::FrictionContributor, halvern_model::ProvenanceSnapshot,
             halvern_model::ComponentSnapshot, halvern_model::AdapterContextSnapshot,
             halvern_model::AgentCostSummary, halvern_model::SessionMarker,
             halvern_model::Recommendation, halvern_model::NetworkConnection,
             halvern_model::BinaryReputation, halvern_model::CapabilitySnapshot,
             halvern_model::TimelineEvent, halvern_model::AiRepoSummary,
             halvern_model::TarnelSessionSummary>;

// Diagnostics, history, runtime figures, settings and analysis results.
using ServiceRecords =
    TypeList<halvern_diagnostics::DiagnosticsEvent, halvern_diagnostics::DiagnosticsField,
             DiagnosticsQuery, halvern_diagnostics::DiagnosticsOverview, HistoryRangeSummary,
             HistoryRangeSummaryResult, HistoryPageLoadResult,
             halvern_persistence::HistoryMaintenanceReport, halvern_model::RuntimeLagMetrics,
             UiLagMetrics, RuntimeCollectionSettingsInput, halvern_model::FrontmostAppState,
             JsonQueryResult>;

using InterfaceEnums =
    TypeList<halvern_model::AdapterContextKind, halvern_model::AttributionConfidence,
             halvern_model::BatteryCondition, halvern_model::BluetoothDeviceType,
             halvern_model::CapabilityHealth, halvern_model::CapabilityKind,
             halvern_model::CapabilityState, halvern_model::ComponentKind, halvern_model::CoreKind,
             halvern_model::DiskHealthStatus, halvern_model::EntityKind, halvern_model::PowerUnit,
             halvern_model::ProvenanceKind, halvern_model::RecommendationSeverity,
             halvern_model::ReputationVerdict, halvern_model::SessionMarkerKind,
             halvern_model::ThermalState, halvern_model::TimelineCategory,
             halvern_model::TimelineSeverity, DiagnosticsLevel, DiagnosticsSubsystem>;

// What the engine accepts from the application as a whole argument.
template <class T>
concept EngineArgument = std::same_as<T, RuntimeCollectionSettingsInput> ||
    std::same_as<T, DiagnosticsQuery> || std::same_as<T, halvern_diagnostics::DiagnosticsEvent> ||
    std::same_as<T, halvern_model::FrontmostAppState> || std::same_as<T, UiLagMetrics> ||
    std::same_as<T, halvern_model::CapabilityKind> ||
    std::same_as<T, halvern_model::CapabilityState> ||
    std::same_as<T, std::optional<std::string>> || std::same_as<T, std::optional<std::uint64_t>> ||
    std::same_as<T, std::vector<std::string>> || std::same_as<T, std::string>;

// Lifts one argument the application sent, booleans strictly.
template <EngineArgument T>
[[nodiscard]] std::expected<T, std::string> lift_argument(std::span<const std::uint8_t> buffer) {
  // T cannot be deduced from the bytes, so the caller names it, and a type outside EngineArgument,
  // such as JsonQueryResult, is rejected at compile time. The span only views the caller's buffer,
  // which must stay valid during the call. Failures come back as text in the expected, so check it
  // before using the value.
  return lift<T>(buffer, BoolPolicy::Strict);
}

}  // namespace halvern_ffi

// The interface walks of every record above are compiled once, in src/interface_records/.
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::SystemSnapshot);
// These lines follow the order of SnapshotRecords, 31 records from SystemSnapshot to
// TarnelSessionSummary, which makes it easy to compare the two lists. The enumerations have no
// line here.
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::HostSnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::HostTrend);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::CoreLoad);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::FanReading);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::TemperatureReading);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::PowerReading);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::NetworkInterfaceSnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::BluetoothDeviceBattery);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::BatteryHealthSnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::BootSessionSnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::RebootCauseSnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::DiskHealthSnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::ThermalForecast);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::EntitySnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::AggregateMetrics);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::MetricTrend);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::FrictionBreakdown);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::FrictionContributor);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::ProvenanceSnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::ComponentSnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::AdapterContextSnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::AgentCostSummary);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::SessionMarker);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::Recommendation);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::NetworkConnection);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::BinaryReputation);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::CapabilitySnapshot);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::TimelineEvent);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::AiRepoSummary);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::TarnelSessionSummary);
// From here on the order is that of ServiceRecords, 13 records, which makes 44 lines in all.
HALVERN_INTERFACE_RECORD_EXTERN(halvern_diagnostics::DiagnosticsEvent);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_diagnostics::DiagnosticsField);
// The namespace is already closed at this point, so the interface's own records need the
// halvern_ffi prefix too.
HALVERN_INTERFACE_RECORD_EXTERN(halvern_ffi::DiagnosticsQuery);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_diagnostics::DiagnosticsOverview);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_ffi::HistoryRangeSummary);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_ffi::HistoryRangeSummaryResult);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_ffi::HistoryPageLoadResult);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_persistence::HistoryMaintenanceReport);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::RuntimeLagMetrics);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_ffi::UiLagMetrics);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_ffi::RuntimeCollectionSettingsInput);
HALVERN_INTERFACE_RECORD_EXTERN(halvern_model::FrontmostAppState);
// A record added to one of the type lists belongs here as well, together with its compiled walk in
// src/interface_records/.
HALVERN_INTERFACE_RECORD_EXTERN(halvern_ffi::JsonQueryResult);
