/*
 * Appends a copy of each reported event with its outcome to one vector, and answers counts and
 * snapshots from it under the same mutex.
 */
#include "halvern/diagnostics/testing/recording_sink.h"

#include <algorithm>

namespace halvern_diagnostics {

void RecordingSink::on_emit(const DiagnosticsEvent& event, EmitOutcome outcome) {
  std::lock_guard lock(mutex_);
  // Copied because the reference may point into the store's ring, where a later event can
  // overwrite it.
  entries_.push_back({event, outcome});
}

std::vector<RecordingSink::Entry> RecordingSink::entries() const {
  std::lock_guard lock(mutex_);
  // A snapshot, which stays unchanged while other threads go on emitting.
  return entries_;
}

std::size_t RecordingSink::count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t RecordingSink::count(EmitOutcome outcome) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [&](const Entry& e) { return e.outcome == outcome; }));
}

std::size_t RecordingSink::count_type(std::string_view event_type) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(),
                    [&](const Entry& e) { return e.event.event_type == event_type; }));
}

}  // namespace halvern_diagnostics
