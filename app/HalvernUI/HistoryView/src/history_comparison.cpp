/*
 * Turns change notes, comparison choices and a snapshot diff into display text, a list index and
 * small row structs. The functions keep no state between calls, so their order is free. Building
 * the cards only copies raw numbers and formatting flags; the text is made later, when a card's
 * label methods run, and they share valueLabel except for a byte delta. Times go through one
 * helper, so a caller's formatter governs note rows and diff times alike.
 */
#include "halvern/ui/historyview/history_comparison.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "halvern/ui/datetexts/local_date_texts.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/historyview/history_derived.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui {
namespace {

constexpr const char* kComparisonDot = " \u00B7 ";

// An empty function object tests false, which is how the default argument selects the local date
// texts.
std::string comparisonTimeOf(const HistoryMillisText& timeText, std::uint64_t millis) {
  return timeText ? timeText(millis) : LocalDateTexts::abbreviatedDateTime(millis);
}

std::string comparisonBytesText(double value) { return MonitorByteFormatters::binary().format(value); }

// A plain cast of a double beyond a float's range is undefined; there it is the extreme.
float narrowedRate(double value) {
  // NaN leaves before std::clamp, whose comparisons need ordered values; it stays NaN as a float.
  if (std::isnan(value)) return static_cast<float>(value);
  return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

}  // namespace

std::vector<HistoryChangeNoteRow> historyChangeNoteRows(std::span<const ChangeNoteSummary> notes,
                                                        const HistoryMillisText& timeText) {
  std::vector<HistoryChangeNoteRow> rows;
  rows.reserve(notes.size());
  for (const auto& note : notes) {
    // Filled by position, and all four fields are strings: reordering the struct would still
    // compile and swap texts silently.
    rows.push_back({note.id, note.name, comparisonTimeOf(timeText, note.capturedAtMillis), note.summary});
  }
  return rows;
}

std::string historyChangeNotesCaption(std::size_t count) {
  return std::to_string(std::min(count, kHistoryChangeNoteLimit)) + " persisted change summaries are available for this range.";
}

HistoryComparisonFace historyComparisonFace(bool isLoading, bool hasDiff) {
  // Loading wins even when a diff is already there.
  if (isLoading) return HistoryComparisonFace::loading;
  return hasDiff ? HistoryComparisonFace::diff : HistoryComparisonFace::message;
}

std::string historyComparisonMessage(const std::optional<std::string>& error) {
  // An error that is present but empty still counts and gives an empty message.
  if (error) return *error;
  return "Load at least two persisted samples in the selected range to compare before/after changes.";
}

std::optional<std::size_t> historyCompareIndex(std::span<const HistoryCompareChoice> choices,
                                               std::optional<std::uint64_t> millis) {
  if (!millis) return std::nullopt;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].millis == *millis) return i;
  }
  return std::nullopt;
}

std::string HistoryDeltaMetricCard::valueLabel(double value) const {
  if (bytesMode) return comparisonBytesText(value);
  if (rateMode) {
    const float rate = narrowedRate(value);
    // The signed, unrounded rate picks the decimals: 99.96 gives "100.0/s", 100 gives "100/s" and
    // -250 gives "-250.0/s".
    return formatFixed(rate, rate >= 100 ? 0 : 1) + "/s";
  }
  return formatFixed(value, 1) + valueSuffix;
}

std::string HistoryDeltaMetricCard::deltaLabel() const {
  const double d = delta.delta;
  if (bytesMode) {
    const char* sign = d > 0 ? "+" : d < 0 ? "-" : "";
    // The byte formatter reads negatives as 0, so the sign is written apart and the magnitude
    // formatted.
    return sign + comparisonBytesText(std::fabs(d));
  }
  // The sign is chosen before rounding, so a CPU delta of 0.04 reads "+0.0%".
  return (d > 0 ? "+" : "") + valueLabel(d);
}

std::string HistoryDeltaMetricCard::rangeLabel() const {
  return "from " + valueLabel(delta.before) + " to " + valueLabel(delta.after);
}

std::vector<HistoryDeltaMetricCard> historyDeltaCards(const SnapshotDiffReportModel& diff,
                                                      std::span<const double> frictionSamples) {
  // Friction spans the whole range, not the two compared snapshots, and relies on samples in
  // capture order: 10, 30, 25 gives a delta of 15. A single sample gives 0.
  SnapshotMetricDeltaReport friction;
  friction.before = frictionSamples.empty() ? 0 : frictionSamples.front();
  friction.after = frictionSamples.empty() ? 0 : frictionSamples.back();
  friction.delta = friction.after - friction.before;
  std::vector<HistoryDeltaMetricCard> cards;
  cards.push_back({"Friction", friction, TrendMetricStyle::friction, "", false, false});
  const auto add = [&](const char* key, const char* title, TrendMetricStyle style, const char* suffix, bool bytes,
                       bool rate) {
    const auto found = diff.host.find(key);
    // A key absent from the map adds no card, so missing data is not shown as zero.
    if (found != diff.host.end()) cards.push_back({title, found->second, style, suffix, bytes, rate});
  };
  add("cpu_percent", "CPU", TrendMetricStyle::cpu, "%", false, false);
  add("memory_used_bytes", "Memory", TrendMetricStyle::memory, "", true, false);
  add("wakeups_per_second", "Wakeups", TrendMetricStyle::energy, "", false, true);
  return cards;
}

std::string historyEntityDeltaSummary(const SnapshotEntityDeltaReport& entity) {
  std::string text = "friction " + formatSignedFixed(entity.friction.delta, 1);
  text += kComparisonDot;
  text += "CPU " + formatSignedFixed(entity.cpuPercent.delta, 1) + "%";
  text += kComparisonDot;
  text += "wakeups " + formatSignedFixed(entity.wakeupsPerSecond.delta, 0) + "/s";
  text += kComparisonDot;
  text += "resident " + comparisonBytesText(entity.memoryBytes.after);
  // Memory figures are the later snapshot's amounts, not changes; a footprint of 0 is left out.
  if (entity.memoryPhysicalFootprintBytes.after > 0) {
    text += kComparisonDot;
    text += "footprint " + comparisonBytesText(entity.memoryPhysicalFootprintBytes.after);
  }
  return text;
}

std::string historyDiffTimesLabel(const SnapshotDiffReportModel& diff, const HistoryMillisText& timeText) {
  return comparisonTimeOf(timeText, diff.beforeSnapshotMillis) + " \u2192 " +
         comparisonTimeOf(timeText, diff.afterSnapshotMillis);
}

}  // namespace halvern_ui
