// halvern/ui/appstate/app_state_records.h
//
// The small records the application state keeps beside the engine's: points in time,
// the session-log summary, the two heavy-tab cost summaries and the recently finished
// processes. None has value equality: assigning one always notifies.
//
//   SessionLogSummary summary{.windowMinutes = 6, .cursorUiEntries = 2};
//   summary.fingerprint();                                // "6:0:0:0:0:2:0:0:0"
//   state.setHistoryUiDiagnostics(HistoryUiDiagnosticsSummary::empty());
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace halvern_ui {

// A wall-clock point in time: nanoseconds since the Unix epoch.
using Date = std::chrono::sys_time<std::chrono::nanoseconds>;

// Earlier than any real date, and still far enough from the ends of the count that
// "now − distantPast" neither overflows nor is ever small (about 146 years back).
inline constexpr Date kDistantPast{std::chrono::nanoseconds(INT64_MIN / 2)};

// Seconds from earlier to later, as a double (never overflows).
[[nodiscard]] inline double secondsBetween(Date earlier, Date later) {
  return (static_cast<double>(later.time_since_epoch().count()) -
          static_cast<double>(earlier.time_since_epoch().count())) /
         1e9;
}

struct SessionLogSummary {
  // From this many invalid display identifiers on, they are worth attention.
  static constexpr std::int64_t invalidDisplayIdentifierWarningThreshold = 3;

  std::int64_t windowMinutes = 0;
  std::int64_t notificationLogEntries = 0;
  std::int64_t notificationAuthorizationFailures = 0;
  std::int64_t metalLoadFailures = 0;
  std::int64_t nonActiveWindowWarnings = 0;
  std::int64_t cursorUiEntries = 0;
  std::int64_t tccAccessRequests = 0;
  std::int64_t viewBridgeCancellationCount = 0;
  std::int64_t invalidDisplayIdentifierCount = 0;

  // The nine counts in decimal, in field order, joined by ":".
  [[nodiscard]] std::string fingerprint() const;
};

struct HistoryUiDiagnosticsSummary {
  std::optional<Date> updatedAt;
  double pageDecodeDurationMillis = 0;
  std::int64_t snapshotCount = 0;
  std::int64_t entityCount = 0;
  double derivedSummaryBuildDurationMillis = 0;
  std::int64_t recurringEntityCount = 0;
  std::int64_t changeSummaryCount = 0;

  [[nodiscard]] static HistoryUiDiagnosticsSummary empty() { return {}; }
};

struct TimelinePayloadDiagnosticsSummary {
  std::optional<Date> updatedAt;
  std::int64_t totalEventCount = 0;
  std::int64_t filteredEventCount = 0;
  std::int64_t visibleEventCount = 0;
  double filterDurationMillis = 0;
  bool safeModeEnabled = false;

  [[nodiscard]] static TimelinePayloadDiagnosticsSummary empty() { return {}; }
};

// A process that ended recently, identified by its pid; from persisted history.
struct FinishedProcessModel {
  std::uint32_t pid = 0;
  std::string name;
  std::string entityName;
  float lastCpuPercent = 0;
  std::uint64_t lastMemoryBytes = 0;
  std::optional<std::string> user;
  std::uint64_t startTimeMillis = 0;
  std::uint64_t lastSeenMillis = 0;

  [[nodiscard]] std::uint32_t id() const { return pid; }
};

}  // namespace halvern_ui
