// halvern/ui/diagnostics/diagnostics_formatters.h
//
// The diagnostics window's shared texts and colours: durations and ages in short units,
// the two freshness lines, the colour of a health word, the recommendation severities and
// the file-style byte counts. Pure functions: the current time comes in as an argument.
//
//   durationLabel(5'400'000);                              // "1h 30m"
//   relativeTimeLabel(now - 65'000, now);                  // "1m ago"
//   healthColor("Stable");                                 // Status::success
//   diagnosticsByteText(1'500'000);                        // "1.5 MB"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "halvern/ui/appstate/app_state_records.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/operatorinsights/operator_insights.h"

namespace halvern_ui::diagnostics {

// Whole seconds up to 59 999 ms, whole minutes up to 3 599 999 ms, then "<h>h <m>m".
[[nodiscard]] std::string durationLabel(std::uint64_t millis);
// "n/a" for 0, "just now" for a time ahead of now; else "<n>s ago", "<n>m ago", "<n>h ago"
// or "<n>d ago", truncated (halvern_ui::ageLabel's units).
[[nodiscard]] std::string relativeTimeLabel(std::uint64_t millis, std::uint64_t nowMillis);
// A date as whole milliseconds since the epoch (0 before it).
[[nodiscard]] std::uint64_t dateMillis(Date date);

[[nodiscard]] std::string diagnosticsFreshnessLabel(const std::optional<Date>& lastQuery, std::uint64_t nowMillis);
// The analysis reads the journal's last six minutes; unavailable: the last read failed.
[[nodiscard]] std::string sessionLogFreshnessLabel(const std::optional<Date>& lastAnalysis, std::uint64_t nowMillis,
                                                   bool unavailable = false);

// The status colour of a health word, compared exactly; none for any other word.
[[nodiscard]] std::optional<Status> healthColor(std::string_view word);

// A recommendation's severity as its card labels and colours it.
[[nodiscard]] std::string_view severityLabel(OperatorSeverity severity);
[[nodiscard]] Status severityStatus(OperatorSeverity severity);

// A byte count in the file style every section writes sizes with (multiples of 1000).
[[nodiscard]] std::string diagnosticsByteText(std::uint64_t bytes);

}  // namespace halvern_ui::diagnostics
