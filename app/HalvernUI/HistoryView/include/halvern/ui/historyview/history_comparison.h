// halvern/ui/historyview/history_comparison.h
//
// The History page's change notes and its before/after comparison as pure functions: the
// note rows and the safe-mode caption, the face the comparison takes with its message,
// the pickers' options and shown index, the delta cards with their labels, and the
// entity delta rows. Numbers are written in the C locale; byte counts through the
// monitor's 1024-based formatter (NaN and negatives read 0, beyond 2^64 − 1 that).
//
//   historyDeltaCards(diff, content.hostFrictionSamples);    // Friction, then those in diff.host
//   historyEntityDeltaSummary(entity);  // "friction +2.5 · CPU +10.0% · wakeups +3/s · resident …"
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/ui/reports/snapshot_diff_reports.h"
#include "halvern/ui/trendmetriccard/trend_metric.h"

namespace halvern_ui {

struct ChangeNoteSummary;
struct HistoryCompareChoice;

// Epoch milliseconds as a local date and time (default: LocalDateTexts).
using HistoryMillisText = std::function<std::string(std::uint64_t millis)>;

struct HistoryChangeNoteRow {
  std::string id;
  std::string name;
  std::string time;
  std::string summary;
  friend bool operator==(const HistoryChangeNoteRow&, const HistoryChangeNoteRow&) = default;
};
[[nodiscard]] std::vector<HistoryChangeNoteRow> historyChangeNoteRows(std::span<const ChangeNoteSummary> notes,
                                                                      const HistoryMillisText& timeText = {});
// "12 persisted change summaries are available for this range."; at most 12 counted.
[[nodiscard]] std::string historyChangeNotesCaption(std::size_t count);

enum class HistoryComparisonFace : std::uint8_t { loading, diff, message };
[[nodiscard]] HistoryComparisonFace historyComparisonFace(bool isLoading, bool hasDiff);
// The error when there is one, else the hint to load two samples.
[[nodiscard]] std::string historyComparisonMessage(const std::optional<std::string>& error);

// The first choice at millis; none without a time or when no choice has it.
[[nodiscard]] std::optional<std::size_t> historyCompareIndex(std::span<const HistoryCompareChoice> choices,
                                                             std::optional<std::uint64_t> millis);

struct HistoryDeltaMetricCard {
  std::string title;
  SnapshotMetricDeltaReport delta;
  TrendMetricStyle style = TrendMetricStyle::friction;
  std::string valueSuffix;
  bool bytesMode = false;
  bool rateMode = false;

  // Bytes: the byte count; rates: "%.0f/s" from 100 on, else "%.1f/s", of the value
  // narrowed to a float (beyond its range ±FLT_MAX); else "%.1f" and the suffix.
  [[nodiscard]] std::string valueLabel(double value) const;
  // Bytes: "+", "-" or nothing, then the count of the magnitude; else "+" above 0, then
  // the value label (a negative carries its own sign).
  [[nodiscard]] std::string deltaLabel() const;
  // "from <before> to <after>"
  [[nodiscard]] std::string rangeLabel() const;
};

// Friction from the first and last of the range's friction samples (0 for none), then
// CPU, Memory and Wakeups for the keys the diff's host map holds.
[[nodiscard]] std::vector<HistoryDeltaMetricCard> historyDeltaCards(const SnapshotDiffReportModel& diff,
                                                                    std::span<const double> frictionSamples);

[[nodiscard]] std::string historyEntityDeltaSummary(const SnapshotEntityDeltaReport& entity);
inline constexpr std::size_t kHistoryEntityDeltaRows = 6;
// "<before> → <after>"
[[nodiscard]] std::string historyDiffTimesLabel(const SnapshotDiffReportModel& diff,
                                                const HistoryMillisText& timeText = {});

}  // namespace halvern_ui
