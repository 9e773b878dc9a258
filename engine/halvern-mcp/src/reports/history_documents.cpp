/*
 * Turns diagnostics events, metric pairs and the persistence layer's range summary into the plain
 * records that the history reports return, and lists the store's health thresholds by name. The
 * functions share no state and can be called in any order. Input that can't give a meaningful
 * value, such as a negative stored time or a base too small for a percentage, leaves the field
 * absent instead of raising an error.
 */
#include "halvern/mcp/reports/history_documents.h"

#include <cmath>

namespace halvern_mcp {
namespace {

// Rejects negatives before the cast, which would turn -1 into the largest 64-bit value, a time in
// the far future. Zero is accepted as a time.
std::optional<std::uint64_t> epoch_millis(std::optional<std::int64_t> millis) {
  if (!millis || *millis < 0) return std::nullopt;
  return static_cast<std::uint64_t>(*millis);
}

}  // namespace

RebootCorrelationMarker reboot_correlation_marker(
    const halvern_diagnostics::DiagnosticsEvent& event) {
  RebootCorrelationMarker marker;
  marker.timestamp_millis = event.timestamp_millis;
  marker.event_type = event.event_type;
  marker.level = std::string(halvern_model::json_name(event.level));
  marker.message = event.message;
  // The first field named "detail" wins; without one the marker's detail keeps its initial value.
  for (const auto& field : event.fields) {
    if (field.key == "detail") {
      marker.detail = field.value;
      break;
    }
  }
  return marker;
}

SnapshotMetricDelta metric_delta(double before, double after) {
  SnapshotMetricDelta delta;
  delta.before = before;
  delta.after = after;
  // Positive means growth: 200 to 150 gives -50 and, below, -25 percent.
  delta.delta = after - before;
  // A NaN before fails the comparison, so it has no percent either.
  if (std::fabs(before) >= kPercentChangeFloor) {
    // Dividing by the absolute base keeps the percentage's sign the same as the delta's. From -50
    // to -25 the delta is +25 and the change +50 percent, not -50.
    delta.percent_change = delta.delta / std::fabs(before) * 100.0;
  }
  return delta;
}

HistorySummaryResponse history_summary_response(
    const halvern_persistence::HistoryRangeSummary& summary) {
  HistorySummaryResponse response;
  response.store_bytes = summary.store_bytes;
  response.wal_bytes = summary.wal_bytes;
  response.snapshot_count = summary.snapshot_count;
  response.quarantine_count = summary.quarantine_count;
  response.range_count = summary.range_count;
  response.oldest_millis = epoch_millis(summary.oldest_millis);
  response.newest_millis = epoch_millis(summary.newest_millis);
  response.pending_writes = summary.pending_writes;
  response.store_modified_millis = summary.store_modified_millis;
  response.wal_modified_millis = summary.wal_modified_millis;
  return response;
}

// Names the same constants that build_history_store_health compares against, so the published
// limits agree with the severity it reports. A threshold added there needs an entry here.
std::map<std::string, std::uint64_t> history_store_health_thresholds() {
  return {
      {"critical_quarantine_count", kCriticalQuarantineCount},
      {"critical_store_bytes", kCriticalStoreBytes},
      {"critical_wal_bytes", kCriticalWalBytes},
      {"warning_quarantine_count", kWarningQuarantineCount},
      {"warning_store_bytes", kWarningStoreBytes},
      {"warning_wal_bytes", kWarningWalBytes},
  };
}

}  // namespace halvern_mcp
