/*
 * Turns times, health words, severities and byte counts into short display texts and status
 * colours. The freshness labels pass their date through dateMillis and then relativeTimeLabel,
 * which words it against a current time supplied by the caller. Along that path 0 milliseconds
 * means no time at all. Nothing is kept between calls except one constant byte formatter.
 */
#include "halvern/ui/diagnostics/diagnostics_formatters.h"

#include <array>

#include "halvern/ui/byteformat/byte_count_formatter.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"

namespace halvern_ui::diagnostics {

namespace {
std::string countWith(std::uint64_t count, const char* unit) { return std::to_string(count) + unit; }
}  // namespace

// Each unit is cut off, not rounded: 59,999 ms gives "59s" and 60,000 ms gives "1m". From one hour
// on the minutes are what is left after whole hours, so 3,725,000 ms gives "1h 2m". Hours are
// never folded into days.
std::string durationLabel(std::uint64_t millis) {
  if (millis <= 59'999) return countWith(millis / 1000, "s");
  if (millis <= 3'599'999) return countWith(millis / 60'000, "m");
  const std::uint64_t minutes = ((millis / 1000) % 3600) / 60;
  return std::to_string(millis / 3'600'000) + "h " + countWith(minutes, "m");
}

std::string relativeTimeLabel(std::uint64_t millis, std::uint64_t nowMillis) {
  // A time of 0 is none: ageLabel's "n/a".
  if (millis == 0) return ageLabel(millis, nowMillis);
  // A time ahead of now has no age to show, so it is caught before ageLabel is asked for one.
  if (nowMillis < millis) return "just now";
  return ageLabel(millis, nowMillis) + " ago";
}

// A date before the epoch becomes 0 instead of wrapping to a huge unsigned value, so
// relativeTimeLabel treats it as no time.
std::uint64_t dateMillis(Date date) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
  return millis > 0 ? static_cast<std::uint64_t>(millis) : 0;
}

std::string diagnosticsFreshnessLabel(const std::optional<Date>& lastQuery, std::uint64_t nowMillis) {
  if (!lastQuery) return "Diagnostics not loaded yet";
  return "Diagnostics updated " + relativeTimeLabel(dateMillis(*lastQuery), nowMillis);
}

std::string sessionLogFreshnessLabel(const std::optional<Date>& lastAnalysis, std::uint64_t nowMillis,
                                     bool unavailable) {
  // Unavailability outranks a date held from an earlier analysis.
  if (unavailable) return "Journal unavailable";
  if (!lastAnalysis) return "Journal not analyzed yet";
  return "Journal analyzed " + relativeTimeLabel(dateMillis(*lastAnalysis), nowMillis) + " over last 6m";
}

// The match is exact, case included; a word in none of the lists gets no status.
std::optional<Status> healthColor(std::string_view word) {
  // "Enabled" is a setting, not a check: an export switched on but not verified is not
  // shown as good.
  static constexpr std::array<std::string_view, 6> kSuccess{"Clean", "Quiet", "Stable", "Bounded", "Verified", "Live"};
  static constexpr std::array<std::string_view, 9> kWarning{"Watch",   "Noisy",   "Chatty",   "Stale",  "Pending",
                                                            "Unknown", "Starting", "Down", "Unavailable"};
  static constexpr std::array<std::string_view, 5> kError{"Degraded", "Denied", "Failed", "Hot", "Investigate"};
  const auto in = [word](const auto& words) {
    for (const auto candidate : words) {
      if (candidate == word) return true;
    }
    return false;
  };
  if (in(kSuccess)) return Status::success;
  if (in(kWarning)) return Status::warning;
  if (in(kError)) return Status::error;
  return std::nullopt;
}

std::string_view severityLabel(OperatorSeverity severity) {
  switch (severity) {
    case OperatorSeverity::info: return "Stable";
    case OperatorSeverity::warning: return "Watch";
    case OperatorSeverity::critical: return "Critical";
  }
  // Reached only by a value outside the named enumerators.
  return "Stable";
}

Status severityStatus(OperatorSeverity severity) {
  switch (severity) {
    case OperatorSeverity::info: return Status::ready;
    case OperatorSeverity::warning: return Status::warning;
    case OperatorSeverity::critical: return Status::error;
  }
  return Status::ready;
}

std::string diagnosticsByteText(std::uint64_t bytes) {
  static const ByteCountFormatter formatter{ByteCountStyle::file, {}};
  return formatter.format(bytes);
}

}  // namespace halvern_ui::diagnostics
