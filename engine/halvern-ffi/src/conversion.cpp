// Conversions between the interface records and the engine's values.
#include "halvern/ffi/conversion.h"

#include <utility>

namespace halvern_ffi {

namespace {

// An absent time stays absent. A negative one becomes 0, because a plain cast would wrap it: -1
// would turn into 18446744073709551615, a time far in the future.
std::optional<std::uint64_t> unsigned_millis(std::optional<std::int64_t> millis) {
  if (!millis) return std::nullopt;
  return *millis < 0 ? 0 : static_cast<std::uint64_t>(*millis);
}

}  // namespace

// Taken by value so that the search text can be moved out of it instead of copied. Designated
// initializers have to follow the order in which the engine's struct declares its fields.
halvern_diagnostics::DiagnosticsQuery to_engine_query(DiagnosticsQuery query) {
  return {.limit = query.limit,
          .minimum_level = query.minimum_level,
          .subsystem = query.subsystem,
          .search = std::move(query.search),
          .since_millis = query.since_millis,
          .include_persisted = query.include_persisted};
}

// The two time bounds go through unsigned_millis, so an absent bound stays absent and one before
// the epoch reads as 0. The other fields are copied directly, and the braces reject a narrowing
// conversion at compile time.
HistoryRangeSummary to_interface_summary(const halvern_persistence::HistoryRangeSummary& summary) {
  return {.store_bytes = summary.store_bytes,
          .wal_bytes = summary.wal_bytes,
          .snapshot_count = summary.snapshot_count,
          .quarantine_count = summary.quarantine_count,
          .range_count = summary.range_count,
          .oldest_millis = unsigned_millis(summary.oldest_millis),
          .newest_millis = unsigned_millis(summary.newest_millis),
          .pending_writes = summary.pending_writes};
}

// Copies field by field into a default-constructed engine record. A field that is not assigned
// here keeps what that construction gave it, so a new UI metric passes through only once it has
// its own line.
halvern_model::RuntimeLagMetrics to_engine_lag_metrics(const UiLagMetrics& metrics) {
  halvern_model::RuntimeLagMetrics full;
  full.updated_at_millis = metrics.updated_at_millis;
  full.bridge_fetch_millis = metrics.bridge_fetch_millis;
  full.ui_refresh_millis = metrics.ui_refresh_millis;
  full.snapshot_to_ui_millis = metrics.snapshot_to_ui_millis;
  full.snapshot_to_render_millis = metrics.snapshot_to_render_millis;
  full.render_commit_millis = metrics.render_commit_millis;
  full.display_frame_interval_millis = metrics.display_frame_interval_millis;
  full.display_refresh_hz = metrics.display_refresh_hz;
  full.display_dropped_frames = metrics.display_dropped_frames;
  full.input_avg_latency_millis = metrics.input_avg_latency_millis;
  full.input_max_latency_millis = metrics.input_max_latency_millis;
  full.input_sample_count = metrics.input_sample_count;
  return full;
}

// The two types share a name: the unqualified one is the interface's record, the qualified one the
// engine's. Intervals are passed on as given, with no clamping at this point.
halvern_core::engine::RuntimeCollectionSettingsInput to_engine_settings(
    const RuntimeCollectionSettingsInput& settings) {
  return {.full_collection = settings.full_collection,
          .adaptive_cadence = settings.adaptive_cadence,
          .active_tick_millis = settings.active_tick_millis,
          .idle_tick_millis = settings.idle_tick_millis,
          .low_power_tick_millis = settings.low_power_tick_millis,
          .gpu_sample_interval_millis = settings.gpu_sample_interval_millis,
          .gpu_sample_low_power_interval_millis = settings.gpu_sample_low_power_interval_millis};
}

// Turns the expected into a record that can cross the interface: a failure fills only
// error_message, a success only json, and the other field keeps its default.
JsonQueryResult json_query_result(std::expected<std::string, std::string> outcome) {
  if (!outcome) return {.error_message = std::move(outcome.error())};
  return {.json = std::move(*outcome)};
}

HistoryRangeSummaryResult summary_result(
    std::expected<halvern_persistence::HistoryRangeSummary, std::string> outcome) {
  if (!outcome) return {.error_message = std::move(outcome.error())};
  return {.summary = to_interface_summary(*outcome)};
}

// A successful load may also hold no snapshots, so an empty list alone does not mean failure.
HistoryPageLoadResult page_load_result(std::expected<std::vector<halvern_model::SystemSnapshot>, std::string> outcome) {
  if (!outcome) return {.snapshots = {}, .error_message = std::move(outcome.error())};
  return {.snapshots = std::move(*outcome)};
}

}  // namespace halvern_ffi
