// Data quality of a run of persisted snapshots, the store's efficiency and its health.

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/persistence/history_store.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/text.h"

namespace halvern_mcp::reports::history {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_model::SystemSnapshot;
using halvern_policy::SeverityBand;

namespace {

// A gap is more than three expected intervals: with one snapshot every 5000 ms, anything above
// 15000 ms.
constexpr std::uint64_t kGapThresholdFactor = 3;
// One hour, compared inclusively, so a gap of exactly 3600000 ms is already critical.
constexpr std::uint64_t kCriticalLargestGapMillis = 3600000;
constexpr std::uint64_t kCriticalDuplicateCount = 63;  // more than this is critical
// Base of the count pressure, a double so that the division keeps its fraction. 2400 snapshots are
// 80 percent, where the warning starts.
constexpr double kSnapshotSoftCap = 3000;
constexpr std::uint64_t kCriticalSnapshotCount = 5000;
constexpr double kPressureWarningPercent = 80;
constexpr double kPressureCriticalPercent = 100;

// Describes the first maintenance event in the order given, so the caller's ordering decides which
// run is reported. The wording matters beyond display, because the efficiency report searches this
// text to choose its advice.
std::string checkpoint_status(std::span<const DiagnosticsEvent> events) {
  const auto found = std::find_if(events.begin(), events.end(), [](const DiagnosticsEvent& event) {
    return event.event_type == "history-maintained" ||
           event.event_type == "history-retention-maintained";
  });
  if (found == events.end()) return std::string(kNoCheckpointEvent);
  const std::string* checkpointed = found->first_field("checkpointed");
  // A missing field is treated like any value other than "true". Letter case is ignored.
  if (checkpointed == nullptr || ascii_lowercase(*checkpointed) != "true") {
    return fmt::format("Maintenance ran at {} but did not report a checkpoint.",
                       found->timestamp_millis);
  }
  // Stays "unknown" when the size field is missing or isn't a number; the checkpoint itself is
  // still reported.
  std::string wal = "unknown";
  if (const std::string* after = found->first_field("wal_bytes_after")) {
    if (auto bytes = halvern_platform::parse_number<std::uint64_t>(*after)) wal = format_bytes(*bytes);
  }
  return fmt::format("Checkpointed at {}; WAL after maintenance {}.", found->timestamp_millis, wal);
}

}  // namespace

// Expects the snapshots oldest first: the ends give the covered span and the stream pass compares
// neighbours. The counts are completed first, then the severity is chosen from them, and the
// advice and summary are written last.
HistoryDataQualityReport build_history_data_quality_report(std::span<const SystemSnapshot> snapshots,
                                                           std::uint64_t window_start_millis,
                                                           std::uint64_t window_end_millis,
                                                           std::uint64_t expected_interval_millis) {
  HistoryDataQualityReport report;
  const std::uint64_t n = snapshots.size();
  // An interval of 0 is raised to 1 ms, which keeps the gap threshold at 3 ms or more.
  report.expected_interval_millis = std::max<std::uint64_t>(expected_interval_millis, 1);
  // Saturates so that a huge interval pins the threshold at the maximum; a wrapped product could
  // be tiny and make every pair look like a gap.
  report.gap_threshold_millis =
      halvern_platform::saturating_mul(report.expected_interval_millis, kGapThresholdFactor);
  report.window_start_millis = window_start_millis;
  report.window_end_millis = window_end_millis;
  report.sampled_snapshots = n;
  if (n > 0) {
    report.oldest_millis = snapshots.front().captured_at_millis;
    report.newest_millis = snapshots.back().captured_at_millis;
    report.coverage_millis = halvern_platform::saturating_sub(*report.newest_millis, *report.oldest_millis);
  }
  // An empty or reversed window skips the ratio, which avoids a division by zero and an unsigned
  // wrap.
  if (window_end_millis > window_start_millis) {
    const double ratio = static_cast<double>(report.coverage_millis) /
                         static_cast<double>(window_end_millis - window_start_millis);
    // Capped at 1 because the snapshots may span more than the window. 45 covered minutes in a
    // 60-minute window give 0.75.
    report.coverage_ratio = std::min(ratio, 1.0);
  }

  // Works on a sorted copy so that equal times are neighbours even if the input is out of order.
  // Each copy after the first counts, so 10, 10, 10 gives 2.
  std::vector<std::uint64_t> times;
  times.reserve(snapshots.size());
  for (const auto& snapshot : snapshots) times.push_back(snapshot.captured_at_millis);
  std::sort(times.begin(), times.end());
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] == times[i - 1]) ++report.duplicate_timestamp_count;
  }

  // A continuous stream is one engine run: every engine start numbers its snapshots
  // from 1 again, and the store keeps only some of them. A stream begins after a
  // coverage gap, at a new boot session, and where the sequence counts again: it falls
  // back to (or below) the first sequence of the stream it was in, or to the first one
  // a fresh run stores. A stream's own first may lie lower than that (a write deferred
  // while the store was busy is stored out of turn), so a successor storing its fifth
  // after a predecessor that stored its third still counts again. A fall that begins a
  // stream is a reset; only a fall inside one stream is a regression.
  std::uint64_t stream_first = n > 0 ? snapshots.front().sequence : 0;
  for (std::size_t i = 1; i < snapshots.size(); ++i) {
    const SystemSnapshot& previous = snapshots[i - 1];
    const SystemSnapshot& next = snapshots[i];
    // A clock that steps backwards between two snapshots gives 0 here, not a huge wrapped gap.
    const std::uint64_t difference =
        halvern_platform::saturating_sub(next.captured_at_millis, previous.captured_at_millis);
    // Taken over every pair, including those across a boot, so an hour without snapshots around a
    // reboot also reaches the critical limit.
    report.largest_gap_millis = std::max(report.largest_gap_millis, difference);
    const bool went_back = next.sequence < previous.sequence;
    const bool gap = difference > report.gap_threshold_millis;
    // The keys are optional: two missing keys are the same boot, while a key on one side only
    // counts as a boundary.
    const bool new_boot = snapshot_boot_key(previous) != snapshot_boot_key(next);
    // With stream_first at 40, a fall from 90 to 40 starts a new stream, while a fall from 90 to
    // 41 does not unless kEngineStoreEveryN is 41 or more.
    const bool counts_again =
        went_back && next.sequence <= std::max<std::uint64_t>(stream_first, halvern_persistence::kEngineStoreEveryN);
    if (gap) ++report.gap_count;
    if (new_boot) ++report.boot_boundary_count;
    if (gap || new_boot || counts_again) {
      // A gap or a new boot can start a stream while the sequence keeps rising, so a reset is
      // counted only for a fall. The stream's first sequence is replaced either way, since later
      // falls are judged against the new stream.
      if (went_back) ++report.sequence_reset_count;
      stream_first = next.sequence;
    } else if (went_back) {
      ++report.sequence_regression_count;
    }
  }

  // The critical tests come first, so an empty run is critical. 63 duplicate timestamps still mean
  // a warning and 64 are critical.
  if (n == 0 || report.sequence_regression_count > 0 ||
      report.largest_gap_millis >= kCriticalLargestGapMillis ||
      report.duplicate_timestamp_count > kCriticalDuplicateCount) {
    report.severity = SeverityBand::Critical;
  } else if (n == 1 || report.gap_count > 0 || report.duplicate_timestamp_count > 0) {
    report.severity = SeverityBand::Warning;
  } else {
    report.severity = SeverityBand::Info;
  }

  // The findings are independent, so one report can carry several pieces of advice, in this fixed
  // order.
  auto& advice = report.recommendations;
  if (n == 0) {
    advice.emplace_back(
        "History has no readable snapshots in this window; verify writer startup, SQLite path, "
        "and quarantine diagnostics.");
  }
  if (report.gap_count > 0) {
    advice.push_back(fmt::format("Investigate {} history coverage gap(s) above {}.", report.gap_count,
                                 format_duration_millis(report.gap_threshold_millis)));
  }
  if (report.duplicate_timestamp_count > 0) {
    advice.emplace_back(
        "Audit history writer idempotency; duplicate captured_at timestamps should be rare.");
  }
  if (report.sequence_regression_count > 0) {
    advice.emplace_back(
        "Sequence numbers regressed inside a continuous history stream; audit writer ordering and "
        "flush concurrency.");
  }
  if (report.sequence_reset_count > 0) {
    advice.emplace_back(
        "Sequence numbers reset where a new history stream began, which usually indicates an "
        "engine restart or a reboot; correlate with engine diagnostics before treating it as "
        "corruption.");
  }
  if (advice.empty()) advice.emplace_back("History ordering and coverage look healthy for this window.");

  const std::string largest = format_duration_millis(report.largest_gap_millis);
  switch (report.severity) {
    case SeverityBand::Info:
      report.summary = fmt::format("{} snapshots sampled; largest gap {}; no ordering issues detected.",
                                   n, largest);
      break;
    case SeverityBand::Warning:
      report.summary = fmt::format(
          "{} snapshots sampled; {} gap(s), {} duplicate timestamp(s), {} sequence reset(s), largest "
          "gap {}.",
          n, report.gap_count, report.duplicate_timestamp_count, report.sequence_reset_count, largest);
      break;
    case SeverityBand::Critical:
      report.summary = fmt::format(
          "{} snapshots sampled; {} in-stream sequence regression(s), {} gap(s), largest gap {}.", n,
          report.sequence_regression_count, report.gap_count, largest);
      break;
  }
  return report;
}

// The numbers come from the store summary, and the events only supply the checkpoint status. Rate
// and average size must be set before the growth estimate, and that before the time left to each
// budget.
HistoryEfficiencyDiagnostics build_history_efficiency_diagnostics(
    const HistorySummaryResponse& summary, std::span<const DiagnosticsEvent> events) {
  HistoryEfficiencyDiagnostics report;
  // The strict comparison rules out a reversed range, whose unsigned difference would wrap, and a
  // range of no length.
  if (summary.oldest_millis && summary.newest_millis && *summary.oldest_millis < *summary.newest_millis) {
    report.window_millis = *summary.newest_millis - *summary.oldest_millis;
  }
  const double minutes = static_cast<double>(report.window_millis) / 60000.0;
  // 1200 rows over 600000 ms, which is 10 minutes, give 120 per minute. The guard avoids dividing
  // by zero for an empty window.
  if (minutes > 0) report.write_rate_per_minute = static_cast<double>(summary.range_count) / minutes;
  // Integer division, so the average is rounded down: 1000 bytes in 3 snapshots give 333. An empty
  // store skips it.
  if (summary.snapshot_count > 0) report.average_snapshot_bytes = summary.store_bytes / summary.snapshot_count;
  report.estimated_bytes_per_minute =
      report.write_rate_per_minute * static_cast<double>(report.average_snapshot_bytes);

  // Both byte pressures are measured against the warning thresholds, so 100 percent means that the
  // warning budget is used up.
  report.store_pressure_percent =
      static_cast<double>(summary.store_bytes) / static_cast<double>(kWarningStoreBytes) * 100.0;
  report.wal_pressure_percent =
      static_cast<double>(summary.wal_bytes) / static_cast<double>(kWarningWalBytes) * 100.0;
  report.snapshot_count_pressure_percent =
      static_cast<double>(summary.snapshot_count) / kSnapshotSoftCap * 100.0;

  if (summary.wal_modified_millis) {
    // The age needs both a WAL time and a readable clock. A WAL time ahead of the clock gives an
    // age of 0 instead of wrapping.
    if (const auto now = current_unix_millis()) {
      report.wal_age_millis = halvern_platform::saturating_sub(*now, *summary.wal_modified_millis);
    }
  }

  // Gives 0 once the budget is reached and nothing when there is no growth to project from. With
  // 6000000 bytes left and 600000 per minute the answer is 10. Testing the budget first also keeps
  // the unsigned subtraction from wrapping.
  const auto minutes_to = [&](std::uint64_t bytes, std::uint64_t budget) -> std::optional<double> {
    if (bytes >= budget) return 0.0;
    if (report.estimated_bytes_per_minute > 0) {
      return static_cast<double>(budget - bytes) / report.estimated_bytes_per_minute;
    }
    return std::nullopt;
  };
  // Both estimates use the one growth rate derived from the average stored snapshot, the WAL
  // included.
  report.estimated_minutes_to_store_warning = minutes_to(summary.store_bytes, kWarningStoreBytes);
  report.estimated_minutes_to_wal_warning = minutes_to(summary.wal_bytes, kWarningWalBytes);

  report.checkpoint_status = checkpoint_status(events);

  auto& advice = report.recommendations;
  if (summary.pending_writes > 0) {
    advice.push_back(fmt::format(
        "{} history write(s) are currently queued; watch for backlog before raising retention.",
        summary.pending_writes));
  }
  if (report.store_pressure_percent >= kPressureWarningPercent) {
    advice.emplace_back(
        "History DB is approaching its soft byte budget; shorten retention or increase "
        "checkpoint/trim cadence before it reaches the warning threshold.");
  }
  if (report.wal_pressure_percent >= kPressureWarningPercent) {
    advice.emplace_back(
        "History WAL is approaching its checkpoint budget; confirm maintenance is checkpointing "
        "under sustained write pressure.");
  }
  if (report.snapshot_count_pressure_percent >= kPressureWarningPercent) {
    advice.emplace_back(
        "Persisted snapshot count is approaching its soft cap; reduce write cadence or trim older "
        "samples.");
  }
  // Depends on the wording of the status, case included. A maintenance run that reported no
  // checkpoint has a different text and does not match, and an empty WAL has nothing to
  // checkpoint, so neither gets this advice.
  if (report.checkpoint_status.find("No checkpoint") != std::string::npos && summary.wal_bytes != 0) {
    advice.emplace_back(
        "No recent checkpoint event was found in diagnostics; keep persistence diagnostics enabled "
        "to prove WAL control.");
  }

  // The snapshot count takes part in the warning through its pressure but has its own critical
  // limit. 3000 to 4999 snapshots are 100 to 167 percent of the soft cap and, with low byte
  // pressures, still only a warning.
  const double highest = std::max({report.store_pressure_percent, report.wal_pressure_percent,
                                   report.snapshot_count_pressure_percent});
  if (summary.snapshot_count >= kCriticalSnapshotCount ||
      report.store_pressure_percent >= kPressureCriticalPercent ||
      report.wal_pressure_percent >= kPressureCriticalPercent) {
    report.severity = SeverityBand::Critical;
  } else if (highest >= kPressureWarningPercent || summary.pending_writes > 0) {
    // One queued write is enough for a warning, whatever the pressures are.
    report.severity = SeverityBand::Warning;
  } else {
    report.severity = SeverityBand::Info;
  }

  report.summary = fmt::format(
      "{} persisted sample(s)/min, average snapshot {}, DB pressure {}%, WAL pressure {}%.",
      decimals_text(report.write_rate_per_minute, 1), format_bytes(report.average_snapshot_bytes),
      decimals_text(report.store_pressure_percent, 0), decimals_text(report.wal_pressure_percent, 0));
  return report;
}

// Combines three judgements: efficiency, the store's absolute limits and, when given, data
// quality. The arguments are taken by value because they are moved into the result at the end.
HistoryStoreHealth build_history_store_health(HistorySummaryResponse summary,
                                              std::vector<DiagnosticsEvent> events,
                                              std::optional<HistoryDataQualityReport> data_quality) {
  HistoryStoreHealth health;
  health.efficiency = build_history_efficiency_diagnostics(summary, events);

  SeverityBand store_band = SeverityBand::Info;
  // The critical limits are tested before the warning ones, and any single measure is enough: a
  // high quarantine count raises the band even for a small store.
  if (summary.store_bytes >= kCriticalStoreBytes || summary.wal_bytes >= kCriticalWalBytes ||
      summary.quarantine_count >= kCriticalQuarantineCount) {
    store_band = SeverityBand::Critical;
  } else if (summary.store_bytes >= kWarningStoreBytes || summary.wal_bytes >= kWarningWalBytes ||
             summary.quarantine_count >= kWarningQuarantineCount) {
    store_band = SeverityBand::Warning;
  }
  // The worst band wins. Taking the maximum relies on SeverityBand's values rising from Info
  // through Warning to Critical.
  health.severity = std::max(health.efficiency.severity, store_band);
  if (data_quality) health.severity = std::max(health.severity, data_quality->severity);

  health.thresholds = history_store_health_thresholds();

  auto& advice = health.recommendations;
  if (summary.store_bytes >= kWarningStoreBytes) {
    advice.emplace_back("Trim persisted history more aggressively or shorten the default retention window.");
  }
  if (summary.wal_bytes >= kWarningWalBytes) {
    advice.emplace_back(
        "Investigate write pressure and ensure checkpointing is keeping WAL growth under control.");
  }
  if (summary.quarantine_count >= kWarningQuarantineCount) {
    advice.emplace_back(
        "Inspect persisted history compatibility issues; quarantined rows should stay near zero.");
  }
  // Advice from a report at Info, such as its all-clear line, is left out so that it can't stand
  // beside real problems.
  if (data_quality && data_quality->severity != SeverityBand::Info) {
    advice.insert(advice.end(), data_quality->recommendations.begin(), data_quality->recommendations.end());
  }
  advice.insert(advice.end(), health.efficiency.recommendations.begin(),
                health.efficiency.recommendations.end());

  health.summary = fmt::format("{} DB, {} WAL, {} persisted snapshots, {} quarantined rows.",
                               format_bytes(summary.store_bytes), format_bytes(summary.wal_bytes),
                               summary.snapshot_count, summary.quarantine_count);
  // The moves come last because the summary text and the advice above still read these values.
  health.range = std::move(summary);
  health.data_quality = std::move(data_quality);
  health.recent_history_events = std::move(events);
  return health;
}

}  // namespace halvern_mcp::reports::history
