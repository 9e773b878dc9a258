// halvern/diagnostics/store.h
//
// The engine's journal of its own behaviour. DiagnosticsStore is a cheap-to-copy handle;
// all copies share one state behind one lock, and any thread may emit at any time.
//
//   DiagnosticsStore store;                       // memory only, 2000 events, system clock
//   auto persisted = DiagnosticsStore::with_persistence(2000, default_log_path(env), 10000);
//   store.emit(std::move(event));                 // stamps, coalesces, numbers, keeps
//   auto warnings = store.query({.limit = 50, .minimum_level = DiagnosticsLevel::Warn});
//
// Lock order: the store's lock before the log status lock; the log writer takes only
// the status lock, so clear may wait for it while holding the store's lock. A query
// waits for the writer and reads the file without the store's lock, so emits go on
// meanwhile.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/log_file.h"
#include "halvern/diagnostics/rules.h"
#include "halvern/platform/clock.h"

namespace halvern_diagnostics {

// The log writer's side of an opened log file (internal to this component).
struct OpenedLog;

inline constexpr std::uint64_t kDefaultRingCapacity = 2000;

// Summary handed to the application and the MCP tools.
struct DiagnosticsOverview {
  std::uint32_t ring_capacity = 0;
  std::uint32_t current_size = 0;
  std::uint64_t dropped_events = 0;
  std::uint32_t error_count = 0;
  std::uint32_t warn_count = 0;
  std::optional<std::uint64_t> last_event_millis = std::nullopt;
  std::optional<std::uint64_t> last_error_millis = std::nullopt;
  std::optional<std::string> last_error_message = std::nullopt;
  std::uint64_t persisted_events = 0;
  std::optional<std::string> persisted_path = std::nullopt;
  std::uint64_t persisted_bytes = 0;
  std::optional<std::string> persistence_error = std::nullopt;
  friend bool operator==(const DiagnosticsOverview&, const DiagnosticsOverview&) = default;
};
// clang-format off
HALVERN_RECORD(DiagnosticsOverview,
               required("ring_capacity", &Self::ring_capacity),
               required("current_size", &Self::current_size),
               required("dropped_events", &Self::dropped_events),
               required("error_count", &Self::error_count),
               required("warn_count", &Self::warn_count),
               none_if_absent("last_event_millis", &Self::last_event_millis),
               none_if_absent("last_error_millis", &Self::last_error_millis),
               none_if_absent("last_error_message", &Self::last_error_message),
               required("persisted_events", &Self::persisted_events),
               none_if_absent("persisted_path", &Self::persisted_path),
               required("persisted_bytes", &Self::persisted_bytes),
               none_if_absent("persistence_error", &Self::persistence_error));
// clang-format on

enum class EmitOutcome { Accepted, Suppressed };

// Sees every emit, in the store's order, including those that coalescing keeps out of
// the ring. Called with the store's lock held: it must not call back into the store.
class DiagnosticsSink {
 public:
  virtual ~DiagnosticsSink() = default;
  // An accepted event arrives numbered and stamped; a suppressed one stamped only.
  virtual void on_emit(const DiagnosticsEvent& event, EmitOutcome outcome) = 0;
};

class DiagnosticsStore {
 public:
  // A store without a log file holding up to 2000 events.
  DiagnosticsStore();
  // A store without a log file holding up to max(capacity, 1) events. Unstamped events
  // get the clock's wall-clock time; the clock must outlive every copy of the store.
  explicit DiagnosticsStore(std::uint64_t capacity,
                            const halvern_platform::Clock& clock = halvern_platform::system_clock());

  // A store on the log file at path: reloads it, continues its ids and coalescing, and
  // keeps it within max(line_limit, capacity) lines plus a quarter.
  [[nodiscard]] static std::expected<DiagnosticsStore, std::string> with_persistence(
      std::uint64_t capacity, const std::filesystem::path& path, std::uint64_t line_limit,
      const halvern_platform::Clock& clock = halvern_platform::system_clock());

  // A store on an already opened log (the last steps of with_persistence).
  [[nodiscard]] static DiagnosticsStore from_opened_log(
      std::uint64_t capacity, OpenedLog opened,
      const halvern_platform::Clock& clock = halvern_platform::system_clock());

  // Records the event: stamps a time of 0, drops it when its coalescing key got through
  // within its window, numbers it, queues it for the log file when it qualifies and keeps
  // it in the ring. Never fails towards the caller.
  void emit(DiagnosticsEvent event) const;

  // Matching events of the ring (and, on request, the log file), newest first, at most
  // max(limit, 1).
  std::vector<DiagnosticsEvent> query(const DiagnosticsQuery& query) const;
  // Every event of one of the given types, in the ring and in the whole log file (the
  // log writer flushed first), each once, newest first (equal times: the later id
  // first). Unlike query, no window of newest lines limits what the file contributes, so
  // rare events are found behind any number of others.
  std::vector<DiagnosticsEvent> events_of_types(std::span<const std::string_view> event_types) const;
  // The newest max(n, 1) events of the ring, newest first.
  std::vector<DiagnosticsEvent> recent(std::uint64_t n) const;
  std::string query_json(const DiagnosticsQuery& query) const;
  std::string export_json(std::uint64_t n) const;
  // Empties the ring, the coalescing state and the ids, and the log file; the memory part
  // is emptied even when the file cannot be.
  [[nodiscard]] std::expected<void, std::string> clear() const;
  std::uint64_t pending_writes() const;
  DiagnosticsOverview overview() const;

  // Every later emit is shown to sink (none to stop).
  void set_sink(std::shared_ptr<DiagnosticsSink> sink) const;

  std::uint64_t capacity() const;
  std::uint64_t next_id() const;
  std::uint64_t dropped_events() const;
  CoalescingMap coalescing_state() const;
  bool has_log_file() const;
  // Ready once the log writer has ended; none without a log file. The writer ends after
  // the last copy of the store is dropped and everything queued is written.
  std::optional<std::shared_future<void>> log_writer_stopped() const;

 private:
  struct Shared;
  explicit DiagnosticsStore(std::shared_ptr<Shared> shared);
  void record_event(DiagnosticsEvent event) const;
  std::shared_ptr<Shared> shared_;
};

// Whether the event passes the query's filters; search_text is the prepared (trimmed,
// ASCII-lowered, non-empty) search, or none.
bool diagnostics_event_matches(const DiagnosticsEvent& event, const DiagnosticsQuery& query,
                               const std::optional<std::string>& search_text);

// The query's search text prepared for matching: trimmed of Unicode white space, ASCII
// letters lowered; none when absent or blank.
std::optional<std::string> prepare_search_text(const std::optional<std::string>& search);

}  // namespace halvern_diagnostics
