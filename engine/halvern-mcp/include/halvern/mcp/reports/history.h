// halvern/mcp/reports/history.h
//
// The reports built from persisted history: paged loading, the reboot report, the
// snapshot diff, and the data-quality, efficiency and store-health audits. Plain
// functions: they keep nothing between calls and read the engine only through the
// data source, one call at a time.
//
//   namespace history = halvern_mcp::reports::history;
//   auto report = history::build_reboot_report(source, start, end);
//   auto snapshots = history::load_history_snapshots_raw(source, start, end, 2048);
//   auto quality = history::build_history_data_quality_report(*snapshots, start, end, 10000);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::history {

// Snapshots per history page read.
inline constexpr std::uint32_t kHistoryPageLimit = 256;
// Snapshots the reboot report reads at most (plus the rest of the last page).
inline constexpr std::size_t kRebootReportSnapshots = 2048;
// The one page a diff by time chooses its two snapshots from.
inline constexpr std::uint32_t kDiffPageLimit = 512;

inline constexpr std::string_view kNoRebootSnapshots =
    "No persisted snapshots were available for that reboot report window.";
inline constexpr std::string_view kNoComparisonSnapshots =
    "No persisted snapshots were available for that comparison window.";
inline constexpr std::string_view kNoInvestigationSnapshots =
    "No persisted snapshots were available inside the investigation window.";
inline constexpr std::string_view kSingleInvestigationSnapshot =
    "Only one persisted snapshot was available inside the investigation window; history diff "
    "omitted.";

// ---- Loading -----------------------------------------------------------------------

// The snapshots captured within [start, end], oldest first (ties in the order read:
// newer pages first). Pages of 256 are appended whole until max_count is reached; 0
// reads nothing. A page ends where the previous one ended, inclusive, and what was
// already read is dropped, so no row between pages is lost; only one millisecond with
// more than a page of snapshots can be cut. Data-source errors come back unchanged.
[[nodiscard]] DataResult<std::vector<halvern_model::SystemSnapshot>> load_history_snapshots_raw(
    const HalvernMcpDataSource& source, std::uint64_t start_millis, std::uint64_t end_millis,
    std::size_t max_count);

// The boot id, else the boot time in decimal, else none.
[[nodiscard]] std::optional<std::string> snapshot_boot_key(
    const halvern_model::SystemSnapshot& snapshot);

// The events of the ten reboot-related types from since on (as the store applies it)
// and at or before until, by time then id, adjacent duplicates removed. The first
// failing query's error comes back unchanged.
[[nodiscard]] DataResult<std::vector<halvern_diagnostics::DiagnosticsEvent>> load_reboot_diagnostics(
    const HalvernMcpDataSource& source, std::uint64_t since_millis, std::uint64_t until_millis);

// The latest panic or previous-shutdown event in [from, to] as a shutdown cause.
[[nodiscard]] std::optional<RebootCauseSnapshot> extract_previous_shutdown_from_events(
    std::span<const halvern_diagnostics::DiagnosticsEvent> events, std::uint64_t from_millis,
    std::uint64_t to_millis);

// The boot sessions of [start, end] and every reboot between two of them.
[[nodiscard]] DataResult<RebootReport> build_reboot_report(const HalvernMcpDataSource& source,
                                                           std::uint64_t start_millis,
                                                           std::uint64_t end_millis);

// ---- Snapshot diff -----------------------------------------------------------------

// |value| with one decimal and the suffix, signed "+" above 0 and "-" below: "+2.3%".
[[nodiscard]] std::string format_signed_decimal(double value, std::string_view suffix);

// The diff of two snapshots. With entity_ids, exactly those (repeats kept); without,
// every id of either side by friction shift, first max(limit, 1). Each side's shutdown
// cause comes from its boot session, else from the events near its capture time.
[[nodiscard]] SnapshotDiffReport build_snapshot_diff_report_with_diagnostics(
    const halvern_model::SystemSnapshot& before, const halvern_model::SystemSnapshot& after,
    std::span<const std::string> entity_ids, std::size_t limit,
    std::span<const halvern_diagnostics::DiagnosticsEvent> events);

// The diff of the persisted snapshots nearest the two times (in either order), chosen
// from the newest 512 of the range, as compact JSON text.
[[nodiscard]] DataResult<std::string> diff_snapshots_json(const HalvernMcpDataSource& source,
                                                          std::uint64_t before_millis,
                                                          std::uint64_t after_millis,
                                                          std::span<const std::string> entity_ids,
                                                          std::size_t limit);

// The diff of the oldest and newest persisted snapshots (oldest first), the current
// snapshot standing in for a newest that is older; none, with a caveat appended, when
// there is nothing or only one snapshot to compare.
[[nodiscard]] std::optional<SnapshotDiffReport> investigation_history_diff(
    const halvern_model::SystemSnapshot& current,
    std::span<const halvern_model::SystemSnapshot> persisted,
    std::span<const std::string> entity_ids, std::size_t limit,
    std::span<const halvern_diagnostics::DiagnosticsEvent> events,
    std::vector<std::string>& caveats);

// The requested ids, or without any the alerts' ids then the top friction entities;
// empty ids and repeats skipped, first max(limit, 1).
[[nodiscard]] std::vector<std::string> select_investigation_entity_ids(
    const halvern_model::SystemSnapshot& current, std::span<const std::string> requested_ids,
    std::span<const HostAlert> host_alerts, std::size_t limit);

// ---- Data quality and store health -------------------------------------------------

// Coverage, gaps, repeated times, sequence regressions and resets, and boot boundaries
// of the snapshots in the order given. An interval of 0 counts as 1. A sequence that
// falls where a new stream begins (after a gap, at a new boot session, or counting
// again from the stream's first number or 1, as after an engine restart) is a reset;
// only a fall inside one stream is a regression.
[[nodiscard]] HistoryDataQualityReport build_history_data_quality_report(
    std::span<const halvern_model::SystemSnapshot> snapshots, std::uint64_t window_start_millis,
    std::uint64_t window_end_millis, std::uint64_t expected_interval_millis);

// Write rate, growth and pressure against the soft budgets, and the first maintenance
// event's checkpoint. Reads the wall clock once (halvern_time).
[[nodiscard]] HistoryEfficiencyDiagnostics build_history_efficiency_diagnostics(
    const HistorySummaryResponse& summary,
    std::span<const halvern_diagnostics::DiagnosticsEvent> events);

// One verdict over the store summary, its efficiency and the data-quality report.
[[nodiscard]] HistoryStoreHealth build_history_store_health(
    HistorySummaryResponse summary, std::vector<halvern_diagnostics::DiagnosticsEvent> events,
    std::optional<HistoryDataQualityReport> data_quality);

}  // namespace halvern_mcp::reports::history
