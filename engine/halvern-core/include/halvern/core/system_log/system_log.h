// halvern/core/system_log/system_log.h
//
// Markers of what the machine did while Halvern was not watching: sleep, wake, the
// previous shutdown's cause, kernel panics and lockups, thermal throttling and power
// saving. Once per engine start the system log is read from just after the newest
// marker already recorded (at most twelve hours back) and each new marker is recorded
// once as a diagnostics event, which the reboot and incident reports read back.
//
//   halvern_core::system_log::JournalSource journal;      // the machine's journal
//   const auto since = system_log_since_millis(store);
//   ingest_recent_system_markers(store, running, generation, my_generation, since, journal);
//
// The read is bounded (30 s, 500 000 entries): a cut-off run records the oldest
// markers it found and the next start continues after them.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/store.h"
#include "halvern/model/record.h"
#include "halvern/platform/clock.h"

namespace halvern_core::system_log {

// How far back a start with no recorded marker looks.
inline constexpr std::uint64_t kSystemLogWindowMillis = 43'200'000;

// The event types of the markers, which are also the types the next start looks for.
inline constexpr std::array<std::string_view, 6> kSystemMarkerEventTypes{
    "system-previous-shutdown-cause", "system-panic-marker",   "system-wake-marker",
    "system-sleep-marker",            "system-thermal-marker", "system-power-marker",
};

// One system-log entry: its time in the form "2025-01-15 18:23:45.123456+0000" and its
// message as valid UTF-8.
struct UnifiedLogEntry {
  std::optional<std::string> timestamp;
  std::optional<std::string> event_message;
  friend bool operator==(const UnifiedLogEntry&, const UnifiedLogEntry&) = default;
};
HALVERN_RECORD(UnifiedLogEntry,
               none_if_absent("timestamp", &Self::timestamp),
               none_if_absent("eventMessage", &Self::event_message));

// A JSON array of entry objects (keys in any order, absent or null meaning absent,
// other keys skipped, a repeated key an error).
[[nodiscard]] std::expected<std::vector<UnifiedLogEntry>, std::string> read_unified_log_entries(
    std::string_view json);

struct SystemMarker {
  std::string detail;  // the entry's message as logged
  std::optional<std::string> marker_key;
  std::string event_type;
  std::string message;
  std::string category;
  std::uint64_t timestamp_millis = 0;
  halvern_diagnostics::DiagnosticsLevel level = halvern_diagnostics::DiagnosticsLevel::Info;
  friend bool operator==(const SystemMarker&, const SystemMarker&) = default;
};

// Milliseconds since the epoch of "YYYY-MM-DD HH:MM:SS.F+HHMM" (one or more fraction
// digits, truncated to the millisecond; the offset's sign and four digits); none for
// any other form, trailing text, an impossible date or time, or a time before the epoch.
[[nodiscard]] std::optional<std::uint64_t> parse_log_timestamp_millis(std::string_view text);

// The marker an entry is, if any: both parts present, the time readable, the message
// not a routine one and holding a phrase of one of the six kinds.
[[nodiscard]] std::optional<SystemMarker> classify_system_marker(UnifiedLogEntry entry);

// Info for a thermal message that reports a normal level, warn otherwise.
[[nodiscard]] halvern_diagnostics::DiagnosticsLevel thermal_marker_level(
    std::string_view lowercased_message);

// The time of the newest marker the store holds, in its ring or anywhere in its log file.
[[nodiscard]] std::optional<std::uint64_t> last_persisted_system_marker_millis(
    const halvern_diagnostics::DiagnosticsStore& store);

// Where a start's read begins: the newest recorded marker's time, else twelve hours
// before now (0 at the earliest).
[[nodiscard]] std::uint64_t system_log_since_millis(
    const halvern_diagnostics::DiagnosticsStore& store);

// Where the entries come from: the journal on Linux, fixtures in tests.
class SystemLogSource {
 public:
  virtual ~SystemLogSource() = default;
  // Hands the entries logged at or after start_millis to on_entry, oldest first, until
  // there are no more or on_entry returns false. An error means the log could not be
  // read (further); the entries handed before it stand.
  [[nodiscard]] virtual std::expected<void, std::string> read_entries(
      std::uint64_t start_millis, const std::function<bool(UnifiedLogEntry)>& on_entry) = 0;
};

struct IngestLimits {
  std::chrono::milliseconds deadline{30'000};
  std::uint64_t max_entries = 500'000;
  // Measures the deadline (its monotonic reading); must outlive the call. None: the
  // system clock.
  const halvern_platform::Clock* clock = &halvern_platform::system_clock();
};

struct IngestOutcome {
  std::uint64_t entries_read = 0;
  std::uint64_t markers_recorded = 0;
  bool cut_short = false;  // the deadline or the entry limit ended the read
  bool stopped = false;    // running cleared or the generation changed: nothing more recorded
  std::optional<std::string> source_error = std::nullopt;
  friend bool operator==(const IngestOutcome&, const IngestOutcome&) = default;
};

// Reads the source from max(since, now - 12 h) and records, oldest first, every marker
// newer than since that is not the repeat of the one before it (same time, type and
// detail), as an engine event with the fields "category", "detail" and, when present,
// "marker_key". Nothing is recorded once running is false or generation differs from
// expected_generation; both are checked between entries and before each record.
IngestOutcome ingest_recent_system_markers(const halvern_diagnostics::DiagnosticsStore& store,
                                           const std::atomic<bool>& running,
                                           const std::atomic<std::uint64_t>& generation,
                                           std::uint64_t expected_generation,
                                           std::uint64_t since_millis, SystemLogSource& source,
                                           const IngestLimits& limits = {});

}  // namespace halvern_core::system_log
