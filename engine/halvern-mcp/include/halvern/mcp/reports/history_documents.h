// halvern/mcp/reports/history_documents.h
//
// The documents of the persisted history: the reboot report with its sessions,
// boundaries and markers, the snapshot diff, the range summary, the store-health and
// data-quality audits, and the investigation bundle. Only the snapshot diff and its
// parts have the direct writer (the engine's diff method); the rest are MCP answers.
//
//   diff.host["cpu_percent"] = metric_delta(before.cpu_percent, after.cpu_percent);
//   auto summary = history_summary_response(*store.range_summary(start, end));
//   boundary.correlated_markers.push_back(reboot_correlation_marker(event));
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/host_health.h"
#include "halvern/model/record.h"
#include "halvern/persistence/history_records.h"
#include "halvern/policy/severity.h"

namespace halvern_mcp {

using halvern_model::RebootCauseSnapshot;

// ---- Reboot report -----------------------------------------------------------------

// One boot session as the persisted snapshots show it.
struct RebootSessionReport {
  // None when the boot id is unknown. Two empty optionals compare equal, so a match between two
  // sessions' ids shows the same boot only when both hold a value.
  std::optional<std::string> boot_id;
  std::optional<std::uint64_t> boot_time_millis;
  std::uint64_t first_snapshot_millis = 0;
  // For a session of one snapshot this equals first_snapshot_millis, with snapshot_count 1.
  // reboot_session returns none for an empty group, so it does not yield a session with a count of
  // 0.
  std::uint64_t last_snapshot_millis = 0;
  std::uint64_t snapshot_count = 0;
  std::uint64_t first_sequence = 0;
  // Not a way to count snapshots. A new engine run can restart the sequence, so this may be lower
  // than first_sequence, and the unsigned difference would then wrap to a huge number. Use
  // snapshot_count instead.
  std::uint64_t last_sequence = 0;
  std::optional<RebootCauseSnapshot> previous_shutdown;
  // The defaulted comparison takes in a newly added field by itself. The HALVERN_RECORD list below
  // names its fields one by one, so a new field has to be added there as well. The same holds for
  // the other structs here.
  friend bool operator==(const RebootSessionReport&, const RebootSessionReport&) = default;
};
// clang-format off
HALVERN_RECORD(RebootSessionReport,
               none_if_absent("boot_id", &Self::boot_id),
               none_if_absent("boot_time_millis", &Self::boot_time_millis),
               required("first_snapshot_millis", &Self::first_snapshot_millis),
               required("last_snapshot_millis", &Self::last_snapshot_millis),
               required("snapshot_count", &Self::snapshot_count),
               required("first_sequence", &Self::first_sequence),
               required("last_sequence", &Self::last_sequence),
               none_if_absent("previous_shutdown", &Self::previous_shutdown));
// clang-format on
HALVERN_REPORT_WRITERS(RebootSessionReport, ValueOnly);

// One diagnostics event near a reboot; level is the event's lowercase JSON name.
struct RebootCorrelationMarker {
  // The marker has no place for the event id, which same_reboot_event compares first. Duplicates
  // therefore have to be dropped with without_adjacent_duplicates while the items are still
  // events; afterwards two distinct events with equal texts and times can't be told apart.
  std::uint64_t timestamp_millis = 0;
  std::string event_type;
  // Held as text and not as an enum, so code that compares levels must use the exact lowercase
  // spelling, such as "warn".
  std::string level;
  std::string message;
  // None when the event has no field keyed "detail". If an event has two such fields, the first
  // one counts and the second does not reach the marker.
  std::optional<std::string> detail;
  friend bool operator==(const RebootCorrelationMarker&, const RebootCorrelationMarker&) = default;
};
// clang-format off
HALVERN_RECORD(RebootCorrelationMarker,
               required("timestamp_millis", &Self::timestamp_millis),
               required("event_type", &Self::event_type),
               required("level", &Self::level),
               required("message", &Self::message),
               none_if_absent("detail", &Self::detail));
// clang-format on
HALVERN_REPORT_WRITERS(RebootCorrelationMarker, ValueOnly);

// The marker of an event: its level by JSON name ("warn"), and the value of its first
// field keyed "detail" as the detail.
[[nodiscard]] RebootCorrelationMarker reboot_correlation_marker(
    const halvern_diagnostics::DiagnosticsEvent& event);

// One reboot between two consecutive sessions.
struct RebootBoundaryReport {
  std::uint64_t before_snapshot_millis = 0;
  std::uint64_t after_snapshot_millis = 0;
  // Optional because the moment of the reboot may be unknown even though the snapshots on both
  // sides are. What is certain then is that it lies between before_snapshot_millis and
  // after_snapshot_millis.
  std::optional<std::uint64_t> reboot_detected_at_millis;
  // Unsigned, so it has no way to express a negative gap. A subtraction that feeds it needs the
  // later time first: 9000 - 4000 gives 5000, while 4000 - 9000 would wrap to a number near 2^64.
  std::uint64_t gap_millis = 0;
  // Both ids can be none on a real boundary. Comparing the two is then no test for a reboot, since
  // two empty optionals are equal.
  std::optional<std::string> before_boot_id;
  std::optional<std::string> after_boot_id;
  std::optional<std::uint64_t> before_boot_time_millis;
  std::optional<std::uint64_t> after_boot_time_millis;
  std::optional<RebootCauseSnapshot> previous_shutdown;
  // Names for reading, not keys for lookup. first_entity_names builds such a list from display
  // names in the snapshot's own order, so what counts as "top" depends on how the snapshot was
  // sorted.
  std::vector<std::string> before_top_entities;
  std::vector<std::string> after_top_entities;
  // Selected by event type through is_reboot_marker_type, with both ends of the window included.
  // Order follows the events passed in, so they must be sorted beforehand if the list is to read
  // by time.
  std::vector<RebootCorrelationMarker> correlated_markers;
  // Shares the marker type with correlated_markers but has another filter and window: over-budget
  // ticks and host incidents, up to and including the last time before the reboot. With a last
  // time of 5000, an event at 5000 is kept and one at 5001 is not.
  std::vector<RebootCorrelationMarker> pre_reboot_incidents;
  friend bool operator==(const RebootBoundaryReport&, const RebootBoundaryReport&) = default;
};
// clang-format off
HALVERN_RECORD(RebootBoundaryReport,
               required("before_snapshot_millis", &Self::before_snapshot_millis),
               required("after_snapshot_millis", &Self::after_snapshot_millis),
               none_if_absent("reboot_detected_at_millis", &Self::reboot_detected_at_millis),
               required("gap_millis", &Self::gap_millis),
               none_if_absent("before_boot_id", &Self::before_boot_id),
               none_if_absent("after_boot_id", &Self::after_boot_id),
               none_if_absent("before_boot_time_millis", &Self::before_boot_time_millis),
               none_if_absent("after_boot_time_millis", &Self::after_boot_time_millis),
               none_if_absent("previous_shutdown", &Self::previous_shutdown),
               required("before_top_entities", &Self::before_top_entities),
               required("after_top_entities", &Self::after_top_entities),
               required("correlated_markers", &Self::correlated_markers),
               required("pre_reboot_incidents", &Self::pre_reboot_incidents));
// clang-format on
HALVERN_REPORT_WRITERS(RebootBoundaryReport, ValueOnly);

// Sessions are the stretches of uptime and boundaries are the joins between neighbours, so n
// sessions have at most n - 1 boundaries: 4 sessions give up to 3. For an empty range, guard any
// "session_count - 1", because the unsigned value would wrap.
struct RebootReport {
  std::uint64_t range_start_millis = 0;
  std::uint64_t range_end_millis = 0;
  // Stored apart from the vectors, and nothing in this struct ties them together. Code that
  // filters or appends to sessions or boundaries must update the matching count itself.
  std::uint64_t session_count = 0;
  std::uint64_t boundary_count = 0;
  std::vector<RebootSessionReport> sessions;
  std::vector<RebootBoundaryReport> boundaries;
  friend bool operator==(const RebootReport&, const RebootReport&) = default;
};
// clang-format off
HALVERN_RECORD(RebootReport,
               required("range_start_millis", &Self::range_start_millis),
               required("range_end_millis", &Self::range_end_millis),
               required("session_count", &Self::session_count),
               required("boundary_count", &Self::boundary_count),
               required("sessions", &Self::sessions),
               required("boundaries", &Self::boundaries));
// clang-format on
HALVERN_REPORT_WRITERS(RebootReport, ValueOnly);

// ---- Snapshot diff -----------------------------------------------------------------

// One metric at two points.
struct SnapshotMetricDelta {
  double before = 0;
  double after = 0;
  // Signed, so a drop is negative. From 40 to 50 the delta is 10 and the percent change 25; from
  // 40 to 30 they are -10 and -25.
  double delta = 0;
  // None when the earlier value is 0, as no ratio exists: from 0 to 5 the delta is 5 with no
  // percent. Dividing by the magnitude keeps the sign of the delta for negative starts too: from
  // -40 to -30 gives 10 and +25, not -25. Check for a value before reading it.
  std::optional<double> percent_change;
  // Doubles compare by IEEE rules, so a delta that holds NaN is unequal even to its own copy. The
  // entity delta, the diff report and the investigation bundle contain these deltas and behave the
  // same way.
  friend bool operator==(const SnapshotMetricDelta&, const SnapshotMetricDelta&) = default;
};
// clang-format off
HALVERN_RECORD(SnapshotMetricDelta,
               required("before", &Self::before),
               required("after", &Self::after),
               required("delta", &Self::delta),
               none_if_absent("percent_change", &Self::percent_change));
// clang-format on
HALVERN_REPORT_WRITERS(SnapshotMetricDelta, Both);

// Below this magnitude of the earlier value, a percent change means nothing.
inline constexpr double kPercentChangeFloor = 2.220446049250313e-16;

// delta = after - before; percent_change = delta / |before| * 100, none when |before|
// is below kPercentChangeFloor or not a number.
[[nodiscard]] SnapshotMetricDelta metric_delta(double before, double after);

// Both texts are required in the record, so a diff with nothing to say still needs a sentence in
// each place instead of an absent field.
struct SnapshotDiffSummary {
  std::string host_summary;
  std::string entity_summary;
  friend bool operator==(const SnapshotDiffSummary&, const SnapshotDiffSummary&) = default;
};
// clang-format off
HALVERN_RECORD(SnapshotDiffSummary,
               required("host_summary", &Self::host_summary),
               required("entity_summary", &Self::entity_summary));
// clang-format on
HALVERN_REPORT_WRITERS(SnapshotDiffSummary, Both);

// Covers the case of an empty entity list in words, so that the reader of a summary can tell
// "nothing to compare" from a text that was left blank.
inline constexpr std::string_view kNoEntityDeltas =
    "No entity deltas were available for the selected window.";

// One entity's change between the two snapshots.
struct SnapshotEntityDelta {
  std::string entity_id;
  std::string display_name;
  // The two presence flags tell a missing entity from one that measured 0, because
  // snapshot_entity_delta uses 0 for the missing side. An entity new in the later snapshot at 12
  // percent CPU shows 0, 12, delta 12 and no percent change. One that has gone shows 12, 0, delta
  // -12 and -100 percent, which looks like a drop to idle unless after_present is checked.
  bool before_present = false;
  bool after_present = false;
  SnapshotMetricDelta friction;
  SnapshotMetricDelta cpu_percent;
  // Byte counts are carried as double like the other metrics, so that one delta type serves them
  // all. Whole numbers stay exact up to 2^53, far above real memory sizes.
  SnapshotMetricDelta memory_bytes;
  SnapshotMetricDelta memory_physical_footprint_bytes;
  SnapshotMetricDelta wakeups_per_second;
  // A count, also held as double. Going from 4 processes to 6 reads as delta 2 and 50 percent.
  SnapshotMetricDelta process_count;
  // Text from one side, not a comparison. An entity that is absent from the later snapshot has no
  // source for it.
  std::optional<std::string> recent_change_summary;  // from the later snapshot
  friend bool operator==(const SnapshotEntityDelta&, const SnapshotEntityDelta&) = default;
};
// clang-format off
HALVERN_RECORD(SnapshotEntityDelta,
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               required("before_present", &Self::before_present),
               required("after_present", &Self::after_present),
               required("friction", &Self::friction),
               required("cpu_percent", &Self::cpu_percent),
               required("memory_bytes", &Self::memory_bytes),
               required("memory_physical_footprint_bytes", &Self::memory_physical_footprint_bytes),
               required("wakeups_per_second", &Self::wakeups_per_second),
               required("process_count", &Self::process_count),
               none_if_absent("recent_change_summary", &Self::recent_change_summary));
// clang-format on
HALVERN_REPORT_WRITERS(SnapshotEntityDelta, Both);

// The host metrics of a diff, by the names its host map uses (in byte order).
inline constexpr std::array<std::string_view, 5> kDiffHostMetrics = {
    "compressed_memory_bytes", "cpu_percent", "memory_used_bytes", "swap_used_bytes",
    "wakeups_per_second"};

// Puts two snapshots side by side: boot identity and shutdown cause for each, then host metrics by
// name, then one delta per listed entity. Swapping the two snapshots flips the sign of each
// nonzero delta and also changes the percentages, since these are relative to the earlier side: 40
// to 50 is +25 percent, 50 to 40 is -20.
struct SnapshotDiffReport {
  std::uint64_t before_snapshot_millis = 0;
  std::uint64_t after_snapshot_millis = 0;
  // Kept as its own flag because the optional boot ids can't always settle the question: when
  // either is none, comparing them proves nothing. Figures that accumulate from boot are not
  // comparable across such a boundary.
  bool crossed_boot_boundary = false;
  std::optional<std::string> before_boot_id;
  std::optional<std::string> after_boot_id;
  std::optional<std::uint64_t> before_boot_time_millis;
  std::optional<std::uint64_t> after_boot_time_millis;
  std::optional<RebootCauseSnapshot> before_previous_shutdown;
  std::optional<RebootCauseSnapshot> after_previous_shutdown;
  SnapshotDiffSummary summary;
  // std::map iterates in byte order of its keys, the same order as kDiffHostMetrics. Use find or
  // at to read: operator[] with a misspelt name inserts a delta of zeros, which would then be
  // written out as a real metric.
  std::map<std::string, SnapshotMetricDelta> host;  // by kDiffHostMetrics name
  std::vector<SnapshotEntityDelta> entities;
  friend bool operator==(const SnapshotDiffReport&, const SnapshotDiffReport&) = default;
};
// clang-format off
HALVERN_RECORD(SnapshotDiffReport,
               required("before_snapshot_millis", &Self::before_snapshot_millis),
               required("after_snapshot_millis", &Self::after_snapshot_millis),
               required("crossed_boot_boundary", &Self::crossed_boot_boundary),
               none_if_absent("before_boot_id", &Self::before_boot_id),
               none_if_absent("after_boot_id", &Self::after_boot_id),
               none_if_absent("before_boot_time_millis", &Self::before_boot_time_millis),
               none_if_absent("after_boot_time_millis", &Self::after_boot_time_millis),
               none_if_absent("before_previous_shutdown", &Self::before_previous_shutdown),
               none_if_absent("after_previous_shutdown", &Self::after_previous_shutdown),
               required("summary", &Self::summary),
               required("host", &Self::host),
               required("entities", &Self::entities));
// clang-format on
HALVERN_REPORT_WRITERS(SnapshotDiffReport, Both);

// ---- Range summary and store health ------------------------------------------------

// The history range summary with the file times.
struct HistorySummaryResponse {
  std::uint64_t store_bytes = 0;
  // Kept apart from store_bytes because the log has its own, much lower limits. 40 MiB is past
  // kWarningWalBytes here, yet it would be small for the store file.
  std::uint64_t wal_bytes = 0;
  std::uint64_t snapshot_count = 0;    // the whole store
  std::uint64_t quarantine_count = 0;  // the whole store
  // Can be 0 while snapshot_count is large. That means the range holds no snapshots, not that the
  // store is empty.
  std::uint64_t range_count = 0;       // inside the range
  // None and not 0 when there is no time to give, as 0 is itself a valid time, the epoch. A
  // negative capture time must be caught before conversion to unsigned: -5 would otherwise turn
  // into 18446744073709551611.
  std::optional<std::uint64_t> oldest_millis;
  std::optional<std::uint64_t> newest_millis;
  std::uint64_t pending_writes = 0;
  std::optional<std::uint64_t> store_modified_millis;
  std::optional<std::uint64_t> wal_modified_millis;
  friend bool operator==(const HistorySummaryResponse&, const HistorySummaryResponse&) = default;
};
// clang-format off
HALVERN_RECORD(HistorySummaryResponse,
               required("store_bytes", &Self::store_bytes),
               required("wal_bytes", &Self::wal_bytes),
               required("snapshot_count", &Self::snapshot_count),
               required("quarantine_count", &Self::quarantine_count),
               required("range_count", &Self::range_count),
               none_if_absent("oldest_millis", &Self::oldest_millis),
               none_if_absent("newest_millis", &Self::newest_millis),
               required("pending_writes", &Self::pending_writes),
               none_if_absent("store_modified_millis", &Self::store_modified_millis),
               none_if_absent("wal_modified_millis", &Self::wal_modified_millis));
// clang-format on
HALVERN_REPORT_WRITERS(HistorySummaryResponse, ValueOnly);

// The answer for a store's range summary. A capture time before the epoch (which the
// range query, bounded below by 0, never returns) has no value here and reads as none.
[[nodiscard]] HistorySummaryResponse history_summary_response(
    const halvern_persistence::HistoryRangeSummary& summary);

// Judges how far the history in a window can be relied on: how much of it is covered, where
// snapshots are missing, and whether times and sequence numbers run in order. The measures are
// reported along with the interval and threshold they depend on, so a reader can check the
// verdict.
struct HistoryDataQualityReport {
  // A default-constructed report already says Info. Code that fills one has to set the band
  // explicitly, or a poor result reads as harmless.
  halvern_policy::SeverityBand severity = halvern_policy::SeverityBand::Info;
  std::string summary;
  std::uint64_t window_start_millis = 0;
  std::uint64_t window_end_millis = 0;
  // Read this before the counts below. With 0 or 1 samples there is no pair of neighbours to
  // compare, so zero gaps, duplicates and regressions say nothing about quality.
  std::uint64_t sampled_snapshots = 0;
  std::optional<std::uint64_t> oldest_millis;
  std::optional<std::uint64_t> newest_millis;
  std::uint64_t coverage_millis = 0;
  double coverage_ratio = 0;
  std::uint64_t expected_interval_millis = 0;
  // Published with the result because gap_count has no meaning without it. With a threshold of
  // 15000, a step of 20000 between snapshots is a gap, while one of 10000 is just a late sample.
  std::uint64_t gap_threshold_millis = 0;
  std::uint64_t largest_gap_millis = 0;
  std::uint64_t gap_count = 0;
  std::uint64_t duplicate_timestamp_count = 0;
  // Told apart from resets so that an engine restart is not mistaken for disorder. Sequences 7, 8,
  // 6 within one run contain a regression; 8 followed by 1 at the start of a new run is a reset.
  std::uint64_t sequence_regression_count = 0;  // inside one continuous stream
  std::uint64_t sequence_reset_count = 0;       // where a new stream (engine run) began
  std::uint64_t boot_boundary_count = 0;
  std::vector<std::string> recommendations;
  friend bool operator==(const HistoryDataQualityReport&,
                         const HistoryDataQualityReport&) = default;
};
// clang-format off
HALVERN_RECORD(HistoryDataQualityReport,
               required("severity", &Self::severity),
               required("summary", &Self::summary),
               required("window_start_millis", &Self::window_start_millis),
               required("window_end_millis", &Self::window_end_millis),
               required("sampled_snapshots", &Self::sampled_snapshots),
               none_if_absent("oldest_millis", &Self::oldest_millis),
               none_if_absent("newest_millis", &Self::newest_millis),
               required("coverage_millis", &Self::coverage_millis),
               required("coverage_ratio", &Self::coverage_ratio),
               required("expected_interval_millis", &Self::expected_interval_millis),
               required("gap_threshold_millis", &Self::gap_threshold_millis),
               required("largest_gap_millis", &Self::largest_gap_millis),
               required("gap_count", &Self::gap_count),
               required("duplicate_timestamp_count", &Self::duplicate_timestamp_count),
               required("sequence_regression_count", &Self::sequence_regression_count),
               required("sequence_reset_count", &Self::sequence_reset_count),
               required("boot_boundary_count", &Self::boot_boundary_count),
               required("recommendations", &Self::recommendations));
// clang-format on
HALVERN_REPORT_WRITERS(HistoryDataQualityReport, ValueOnly);

// Stands in for a missing event because checkpoint_status is a plain string, not an optional. To
// test for "no checkpoint", compare with this constant; checking for an empty string would miss
// it.
inline constexpr std::string_view kNoCheckpointEvent =
    "No checkpoint event found in the selected diagnostics window.";

// Write rate and size pressure of the store.
struct HistoryEfficiencyDiagnostics {
  halvern_policy::SeverityBand severity = halvern_policy::SeverityBand::Info;
  std::string summary;
  std::uint64_t window_millis = 0;
  double write_rate_per_minute = 0;
  double estimated_bytes_per_minute = 0;
  std::uint64_t average_snapshot_bytes = 0;
  double store_pressure_percent = 0;
  double wal_pressure_percent = 0;
  double snapshot_count_pressure_percent = 0;
  // None differs from 0 here: 0 is an age, that of a log written just now, while none means that
  // no age is known.
  std::optional<std::uint64_t> wal_age_millis;
  std::string checkpoint_status;  // the latest checkpoint event, or kNoCheckpointEvent
  // Optional because an estimate needs growth. At a rate of 0 the limit is never reached, and a
  // floating-point division would give infinity, which JSON has no number for. A 0 in its place
  // would read as "limit reached now".
  std::optional<double> estimated_minutes_to_store_warning;
  std::optional<double> estimated_minutes_to_wal_warning;
  std::vector<std::string> recommendations;
  friend bool operator==(const HistoryEfficiencyDiagnostics&,
                         const HistoryEfficiencyDiagnostics&) = default;
};
// clang-format off
HALVERN_RECORD(HistoryEfficiencyDiagnostics,
               required("severity", &Self::severity),
               required("summary", &Self::summary),
               required("window_millis", &Self::window_millis),
               required("write_rate_per_minute", &Self::write_rate_per_minute),
               required("estimated_bytes_per_minute", &Self::estimated_bytes_per_minute),
               required("average_snapshot_bytes", &Self::average_snapshot_bytes),
               required("store_pressure_percent", &Self::store_pressure_percent),
               required("wal_pressure_percent", &Self::wal_pressure_percent),
               required("snapshot_count_pressure_percent", &Self::snapshot_count_pressure_percent),
               none_if_absent("wal_age_millis", &Self::wal_age_millis),
               required("checkpoint_status", &Self::checkpoint_status),
               none_if_absent("estimated_minutes_to_store_warning",
                              &Self::estimated_minutes_to_store_warning),
               none_if_absent("estimated_minutes_to_wal_warning",
                              &Self::estimated_minutes_to_wal_warning),
               required("recommendations", &Self::recommendations));
// clang-format on
HALVERN_REPORT_WRITERS(HistoryEfficiencyDiagnostics, ValueOnly);

// The limits a store-health verdict is judged by.
inline constexpr std::uint64_t kWarningStoreBytes = 536870912;    // 512 MiB
// Twice the warning limit. In each pair the warning value must stay below the critical one,
// otherwise the warning band could not occur.
inline constexpr std::uint64_t kCriticalStoreBytes = 1073741824;  // 1 GiB
inline constexpr std::uint64_t kWarningWalBytes = 33554432;       // 32 MiB
// Four times the warning limit, a wider step than the factor of two used for the store file.
inline constexpr std::uint64_t kCriticalWalBytes = 134217728;     // 128 MiB
inline constexpr std::uint64_t kWarningQuarantineCount = 64;
// A count of 300 is above both quarantine limits, so a verdict has to test the critical one first
// or it would stop at warning. These constants also reach clients through
// history_store_health_thresholds, so a changed value shows up in the answers.
inline constexpr std::uint64_t kCriticalQuarantineCount = 256;

// The six limits by the names the report gives them.
[[nodiscard]] std::map<std::string, std::uint64_t> history_store_health_thresholds();

// Gathers the size figures, the write-rate diagnostics and, if it was run, the data-quality audit
// under one verdict. The nested reports each have a severity of their own, and nothing in this
// struct keeps the outer one in line with them; that is up to the code that builds it.
struct HistoryStoreHealth {
  halvern_policy::SeverityBand severity = halvern_policy::SeverityBand::Info;
  std::string summary;
  HistorySummaryResponse range;
  HistoryEfficiencyDiagnostics efficiency;
  // The initializer runs for each object that doesn't set this member, so even a bare report names
  // the limits. It also means the function must be declared above the struct. The map takes part
  // in the comparison below.
  std::map<std::string, std::uint64_t> thresholds = history_store_health_thresholds();
  // None says that no audit was made, which is not the same as an audit that found nothing: that
  // one is present with its own severity and counts.
  std::optional<HistoryDataQualityReport> data_quality;  // when the audit was run
  std::vector<halvern_diagnostics::DiagnosticsEvent> recent_history_events;
  std::vector<std::string> recommendations;
  friend bool operator==(const HistoryStoreHealth&, const HistoryStoreHealth&) = default;
};
// clang-format off
HALVERN_RECORD(HistoryStoreHealth,
               required("severity", &Self::severity),
               required("summary", &Self::summary),
               required("range", &Self::range),
               required("efficiency", &Self::efficiency),
               required("thresholds", &Self::thresholds),
               none_if_absent("data_quality", &Self::data_quality),
               required("recent_history_events", &Self::recent_history_events),
               required("recommendations", &Self::recommendations));
// clang-format on
HALVERN_REPORT_WRITERS(HistoryStoreHealth, ValueOnly);

// ---- Investigation bundle ----------------------------------------------------------

// Everything a crash or freeze investigation needs in one answer.
struct InvestigationBundleReport {
  std::uint64_t captured_at_millis = 0;
  std::uint64_t window_start_millis = 0;
  std::uint64_t window_end_millis = 0;
  // The window length again, in another unit, with nothing here to keep the three fields in step.
  // One minute is 60000 ms, so a window of 30 minutes has its start and end 1800000 apart.
  std::uint64_t window_minutes = 0;
  std::vector<std::string> entity_ids;
  std::vector<HostAlert> host_alerts;
  std::vector<TopFinding> top_findings;
  std::vector<RecentChangeItem> recent_changes;
  std::vector<halvern_diagnostics::DiagnosticsEvent> diagnostics;
  // None says there was no history to compare. A diff that is present but has an empty entities
  // list is a different result: the comparison took place.
  std::optional<SnapshotDiffReport> history_diff;  // when history was available
  std::vector<ProcessTreeReport> process_trees;
  std::vector<std::string> caveats;
  // captured_at_millis is compared too, so two bundles of the same findings taken at different
  // moments are unequal. Tests that compare content need to set that time to a fixed value.
  friend bool operator==(const InvestigationBundleReport&,
                         const InvestigationBundleReport&) = default;
};
// clang-format off
HALVERN_RECORD(InvestigationBundleReport,
               required("captured_at_millis", &Self::captured_at_millis),
               required("window_start_millis", &Self::window_start_millis),
               required("window_end_millis", &Self::window_end_millis),
               required("window_minutes", &Self::window_minutes),
               required("entity_ids", &Self::entity_ids),
               required("host_alerts", &Self::host_alerts),
               required("top_findings", &Self::top_findings),
               required("recent_changes", &Self::recent_changes),
               required("diagnostics", &Self::diagnostics),
               none_if_absent("history_diff", &Self::history_diff),
               required("process_trees", &Self::process_trees),
               required("caveats", &Self::caveats));
// clang-format on
HALVERN_REPORT_WRITERS(InvestigationBundleReport, ValueOnly);

}  // namespace halvern_mcp
