// The state behind every copy of a DiagnosticsStore handle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "halvern/diagnostics/store.h"
#include "log_writer.h"

namespace halvern_diagnostics {

// Fixed-capacity first-in first-out ring. Storage grows with use up to the capacity and
// is then reused, so a steady stream of events allocates no ring storage.
class EventRing {
 public:
  explicit EventRing(std::uint64_t capacity) : capacity_(std::max<std::uint64_t>(capacity, 1)) {
    // Reserve up front for ordinary capacities; a huge request grows on demand instead
    // of failing here.
    slots_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, kReserveLimit)));
  }

  std::uint64_t capacity() const { return capacity_; }
  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }

  // Appends at the newest end; true when the oldest event had to leave for it.
  bool push(DiagnosticsEvent event) {
    if (slots_.size() < capacity_) {
      slots_.push_back(std::move(event));
      return false;
    }
    slots_[head_] = std::move(event);
    head_ = (head_ + 1) % slots_.size();
    return true;
  }

  // i = 0 is the oldest event.
  const DiagnosticsEvent& at(std::size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
  const DiagnosticsEvent& newest() const { return at(slots_.size() - 1); }

  void clear() {
    slots_.clear();
    head_ = 0;
  }

 private:
  static constexpr std::uint64_t kReserveLimit = 1u << 16;
  std::uint64_t capacity_;
  std::vector<DiagnosticsEvent> slots_;
  std::size_t head_ = 0;  // index of the oldest event once the ring is full
};

struct DiagnosticsState {
  std::optional<PersistedDiagnostics> persistence;
  EventRing ring;
  std::uint64_t next_id = 1;
  std::uint64_t dropped_events = 0;
  CoalescingMap coalescing;

  explicit DiagnosticsState(std::uint64_t capacity) : ring(capacity) {}
};

struct DiagnosticsStore::Shared {
  std::mutex mutex;
  DiagnosticsState state;
  std::shared_ptr<DiagnosticsSink> sink;
  const halvern_platform::Clock* clock;  // stamps unstamped events

  Shared(std::uint64_t capacity, const halvern_platform::Clock& clock)
      : state(capacity), clock(&clock) {}
};

}  // namespace halvern_diagnostics
