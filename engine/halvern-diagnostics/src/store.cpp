/*
 * Keeps recent events in a bounded ring and, when a log is open, queues the events worth
 * persisting for its writer. Copies of a store share one Shared object, whose mutex guards the
 * ring, id counter, coalescing map, sink and log handle. An emitted event is masked, stamped,
 * checked for coalescing, numbered, queued for the log, pushed into the ring and shown to the
 * sink, in that order. The writer's status has its own mutex, taken after the store mutex.
 */
#include "halvern/diagnostics/store.h"

#include <limits>

#include "halvern/platform/saturating.h"
#include "halvern/platform/secret_text.h"
#include "log_writer.h"
#include "store_state.h"

namespace halvern_diagnostics {
namespace {

using halvern_platform::saturating_increment;
using halvern_platform::saturating_mul;

// Elapsed time from `since` to `now`; 0 when the clock went back.
std::uint64_t age(std::uint64_t now, std::uint64_t since) {
  return now > since ? now - since : 0;
}

// Saturates instead of wrapping: 4294967296 becomes 4294967295, where a bare cast would give 0.
std::uint32_t clamp_u32(std::uint64_t v) {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

// Drops keys whose last accepted event is at least four windows old, which keeps stale keys from
// piling up. With a window of 1000 ms, an entry from 5000 goes at 9000. An entry stamped later
// than `now` has age 0 and stays unless its window is 0.
void prune_coalescing(CoalescingMap& map, std::uint64_t now) {
  std::erase_if(map, [&](const auto& item) {
    return age(now, item.second.last_millis) >= saturating_mul(item.second.window_millis, 4);
  });
}

// Queues the event's log line for the writer, with the status bookkeeping. The status
// lock is held across the send so the writer's outcome for this line is recorded after
// the hand-off's own update, never before it.
void hand_off(const PersistedDiagnostics& log, const DiagnosticsEvent& event) {
  std::string line;
  // Formatting happens before the lock is taken. If it throws, the error is kept in last_error,
  // nothing is queued, and record_event still puts the event in the ring.
  try {
    line.reserve(128);
    append_log_line(line, event);
  } catch (const std::exception& e) {
    std::lock_guard lock(log.status->mutex);
    log.status->last_error = e.what();
    return;
  }
  std::lock_guard lock(log.status->mutex);
  auto& status = *log.status;
  status.pending_writes = saturating_increment(status.pending_writes);
  if (log.commands.send(PersistAppend{std::move(line)})) {
    status.last_error.reset();
  } else {
    if (status.pending_writes > 0) --status.pending_writes;
    status.last_error = std::string(kSendClosedError);
  }
}

}  // namespace

// ---- Construction ------------------------------------------------------------------

DiagnosticsStore::DiagnosticsStore() : DiagnosticsStore(kDefaultRingCapacity) {}

// Shared keeps only a pointer to the clock, so the clock must outlive every copy of the store.
DiagnosticsStore::DiagnosticsStore(std::uint64_t capacity, const halvern_platform::Clock& clock)
    : shared_(std::make_shared<Shared>(capacity, clock)) {}

DiagnosticsStore::DiagnosticsStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::expected<DiagnosticsStore, std::string> DiagnosticsStore::with_persistence(
    std::uint64_t capacity, const std::filesystem::path& path, std::uint64_t line_limit,
    const halvern_platform::Clock& clock) {
  // A capacity of 0 becomes 1, and the line limit is raised to at least the capacity: 500 and 100
  // open the log with 500 and 500.
  const std::uint64_t c = std::max<std::uint64_t>(capacity, 1);
  const std::uint64_t n = std::max(line_limit, c);
  auto opened = PersistedDiagnostics::open(path, n, c);
  if (!opened) return std::unexpected(opened.error());
  return from_opened_log(c, std::move(*opened), clock);
}

DiagnosticsStore DiagnosticsStore::from_opened_log(std::uint64_t capacity, OpenedLog opened,
                                                   const halvern_platform::Clock& clock) {
  auto shared = std::make_shared<Shared>(capacity, clock);
  auto& state = shared->state;
  const std::uint64_t c = state.ring.capacity();
  auto& events = opened.events;
  // Keeps the tail of the list, so the pushes below never overflow the ring and dropped_events
  // stays 0 after a reload.
  if (events.size() > c)
    events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(c));

  std::optional<std::uint64_t> highest;
  for (const auto& event : events) {
    // Ids that yield no number are passed over. With diag-7 and diag-9 kept, numbering goes on at
    // 10; with no numbered id it starts at 1.
    if (auto n = diagnostics_id_number(event.id); n && (!highest || *n > *highest)) highest = n;
  }
  state.next_id = highest ? saturating_increment(*highest) : 1;
  // Must read the events before the loop below moves them into the ring.
  state.coalescing = seed_coalescing_state(events);
  for (auto& event : events) state.ring.push(std::move(event));
  state.persistence = std::move(opened.handle);
  return DiagnosticsStore(std::move(shared));
}

// ---- emit --------------------------------------------------------------------------

void DiagnosticsStore::emit(DiagnosticsEvent event) const {
  // Reporting must never fail the reporter: running out of memory, or a sink that
  // throws, costs at most this one event.
  try {
    // A command line quoted in a message or a field keeps its secrets out of the ring,
    // the log file and every reader.
    halvern_platform::secrets::mask_command_line(event.message);
    for (DiagnosticsField& field : event.fields) halvern_platform::secrets::mask_command_line(field.value);
    record_event(std::move(event));
  } catch (...) {
  }
}

// One lock covers the whole path, so ids, log lines and ring slots follow the same order across
// threads. The sink is called under it too: a sink that calls back into the store would deadlock.
void DiagnosticsStore::record_event(DiagnosticsEvent event) const {
  std::lock_guard lock(shared_->mutex);
  auto& state = shared_->state;

  if (event.timestamp_millis == 0) {
    event.timestamp_millis = halvern_platform::unix_millis(*shared_->clock);
  }

  if (auto key = diagnostics_coalescing_key(event)) {
    prune_coalescing(state.coalescing, event.timestamp_millis);
    // The window runs from the last accepted event, as a suppressed one leaves the entry alone.
    // With a window of 1000, after an event at 5000 one at 5900 is suppressed and one at 6000 is
    // accepted. A suppressed event uses up no id and reaches neither ring nor log.
    const auto it = state.coalescing.find(key->key);
    if (it != state.coalescing.end() &&
        age(event.timestamp_millis, it->second.last_millis) < key->window_millis) {
      if (shared_->sink) shared_->sink->on_emit(event, EmitOutcome::Suppressed);
      return;
    }
    state.coalescing.insert_or_assign(std::move(key->key),
                                      CoalescingEntry{event.timestamp_millis, key->window_millis});
  }

  event.id = "diag-";
  event.id += std::to_string(state.next_id);
  state.next_id = saturating_increment(state.next_id);

  // Comes after the id is set, so the line carries it, and before the push, which moves the event
  // away.
  if (state.persistence && should_persist_event(event)) hand_off(*state.persistence, event);

  if (state.ring.push(std::move(event))) {
    state.dropped_events = saturating_increment(state.dropped_events);
  }
  // `event` has been moved from, so the sink is given the ring's own element.
  if (shared_->sink) shared_->sink->on_emit(state.ring.newest(), EmitOutcome::Accepted);
}

// ---- clear, counters, overview -----------------------------------------------------

std::expected<void, std::string> DiagnosticsStore::clear() const {
  // Ids start again at 1, so an id can repeat one given out before the clear. The memory side is
  // emptied even when clearing the log fails; that error goes to the caller.
  std::lock_guard lock(shared_->mutex);
  auto& state = shared_->state;
  state.ring.clear();
  state.coalescing.clear();
  state.next_id = 1;
  state.dropped_events = 0;
  if (state.persistence) return state.persistence->clear();
  return {};
}

std::uint64_t DiagnosticsStore::pending_writes() const {
  std::lock_guard lock(shared_->mutex);
  const auto& persistence = shared_->state.persistence;
  if (!persistence) return 0;
  // Store mutex first, then status mutex, as in record_event and hand_off; taking them in reverse
  // elsewhere could deadlock.
  std::lock_guard status_lock(persistence->status->mutex);
  return persistence->status->pending_writes;
}

DiagnosticsOverview DiagnosticsStore::overview() const {
  std::lock_guard lock(shared_->mutex);
  const auto& state = shared_->state;
  const auto& ring = state.ring;
  DiagnosticsOverview o;

  std::optional<std::uint64_t> started;
  for (std::size_t i = ring.size(); i-- > 0;) {
    if (ring.at(i).event_type == "mcp-server-started") {
      started = ring.at(i).timestamp_millis;
      break;
    }
  }
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  for (std::size_t i = ring.size(); i-- > 0;) {
    const auto& event = ring.at(i);
    if (event.level == DiagnosticsLevel::Warn) {
      warnings = saturating_increment(warnings);
    } else if (event.level == DiagnosticsLevel::Error) {
      // A start failure at or before the latest successful start is over.
      if (started && event.event_type == "mcp-server-start-failed" &&
          event.timestamp_millis <= *started) {
        continue;
      }
      // The loop runs from newest to oldest, so the first error counted is the latest one and
      // supplies the last-error fields.
      if (errors == 0) {
        o.last_error_millis = event.timestamp_millis;
        o.last_error_message = event.message;
      }
      errors = saturating_increment(errors);
    }
  }
  o.error_count = clamp_u32(errors);
  o.warn_count = clamp_u32(warnings);
  // newest() on an empty ring would take a remainder by zero, hence the check.
  if (!ring.empty()) o.last_event_millis = ring.newest().timestamp_millis;
  o.ring_capacity = clamp_u32(ring.capacity());
  o.current_size = clamp_u32(ring.size());
  o.dropped_events = state.dropped_events;

  if (state.persistence) {
    const auto& log = *state.persistence;
    {
      std::lock_guard status_lock(log.status->mutex);
      o.persisted_events = log.status->persisted_events;
      o.persistence_error = log.status->last_error;
    }
    o.persisted_path = path_text(log.path);
    o.persisted_bytes = log.file_bytes();
  }
  return o;
}

// ---- Hooks and introspection -------------------------------------------------------

void DiagnosticsStore::set_sink(std::shared_ptr<DiagnosticsSink> sink) const {
  std::lock_guard lock(shared_->mutex);
  shared_->sink = std::move(sink);
}

std::uint64_t DiagnosticsStore::capacity() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.ring.capacity();
}

std::uint64_t DiagnosticsStore::next_id() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.next_id;
}

std::uint64_t DiagnosticsStore::dropped_events() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.dropped_events;
}

CoalescingMap DiagnosticsStore::coalescing_state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.coalescing;
}

bool DiagnosticsStore::has_log_file() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.persistence.has_value();
}

std::optional<std::shared_future<void>> DiagnosticsStore::log_writer_stopped() const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->state.persistence) return std::nullopt;
  // The caller gets its own copy of the future and can wait on it without holding the store mutex.
  return shared_->state.persistence->writer_stopped;
}

}  // namespace halvern_diagnostics
