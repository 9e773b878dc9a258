// halvern/ui/diagnostics/health_section.h
//
// The diagnostics window's health section as values: the five health words and their
// subtitles, the overview's seventeen cards, the persistence rows and the switcher's
// line, all pure functions of one HealthInputs record (the current time inside it).
//
//   HealthInputs in = healthInputsOf(state, nowMillis);
//   diagnosticsHealthTitle(in);            // "Clean", "Quiet", "Watch", "Stale", "Degraded"
//   overviewCards(in)[6].value;           // "12.5 ms"
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/appstate/app_state_records.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui {
class AppState;
}

namespace halvern_ui::diagnostics {

// events refers to the state's retained list: the inputs are read before it changes.
struct HealthInputs {
  std::uint64_t nowMillis = 0;
  halvern_bindings::DiagnosticsOverview overview;
  std::span<const halvern_bindings::DiagnosticsEvent> events;
  std::int64_t recentWarningCount = 0;
  halvern_bindings::RuntimeLagMetrics lag;
  // The store's summary, else the range's.
  std::optional<halvern_bindings::HistoryRangeSummary> historySummary;
  std::optional<halvern_bindings::HistoryMaintenanceReport> maintenance;
  std::size_t historySnapshotCount = 0;
  double historyLastLoadDurationMillis = 0;
  std::optional<SessionLogSummary> sessionLog;
  std::optional<std::string> sessionLogError;
  std::optional<Date> lastSessionLogAnalysis;
  std::optional<Date> lastDiagnosticsQuery;
  bool telemetryEnabled = false;
  std::string telemetryEndpoint;
  std::optional<std::string> telemetryVerificationStatus;
  // The notification server did not answer the last check.
  bool notificationCheckFailed = false;
};

[[nodiscard]] HealthInputs healthInputsOf(const AppState& state, std::uint64_t nowMillis);

// The last error's text while it is at most ten minutes old or ahead of now.
[[nodiscard]] std::optional<std::string> recentDiagnosticsErrorMessage(const HealthInputs& in);
// The first loaded history-load failure or quarantine event's text.
[[nodiscard]] std::optional<std::string> lastHistoryLoadFailure(const HealthInputs& in);

[[nodiscard]] std::string diagnosticsHealthTitle(const HealthInputs& in);
[[nodiscard]] std::string diagnosticsHealthSubtitle(const HealthInputs& in);
[[nodiscard]] std::string unifiedLogHealthTitle(const HealthInputs& in);
[[nodiscard]] std::string unifiedLogHealthSubtitle(const HealthInputs& in);
[[nodiscard]] std::string permissionHealthTitle(const HealthInputs& in);
[[nodiscard]] std::string permissionHealthSubtitle(const HealthInputs& in);
[[nodiscard]] std::string telemetryHealthTitle(const HealthInputs& in);
[[nodiscard]] std::string telemetryHealthSubtitle(const HealthInputs& in);
[[nodiscard]] std::string halvernOverheadTitle(const HealthInputs& in);
[[nodiscard]] std::string halvernOverheadSubtitle(const HealthInputs& in);
[[nodiscard]] std::string diagnosticsErrorSubtitle(const HealthInputs& in);

struct HealthCard {
  std::string title;
  std::string value;
  std::string subtitle;
  std::optional<Status> colour;  // none: the card's default colour
  friend bool operator==(const HealthCard&, const HealthCard&) = default;
};
struct HealthRow {
  std::string label;
  std::string value;
  friend bool operator==(const HealthRow&, const HealthRow&) = default;
};

// Diagnostics, Journal, Permissions, Telemetry, Halvern overhead.
[[nodiscard]] std::vector<HealthCard> sessionHealthCards(const HealthInputs& in);
// Buffered events … Display / Input.
[[nodiscard]] std::vector<HealthCard> overviewCards(const HealthInputs& in);
// Diagnostics file … Signal policy, those that apply.
[[nodiscard]] std::vector<HealthRow> persistenceRows(const HealthInputs& in);

// The switcher's line: the diagnostics word, " · ", the overhead word. It reads only
// nowMillis, overview, recentWarningCount and lag.
struct HealthSignal {
  std::string text;
  std::optional<Status> colour;  // none: the secondary colour
};
[[nodiscard]] HealthSignal healthSignal(const HealthInputs& in);

}  // namespace halvern_ui::diagnostics
