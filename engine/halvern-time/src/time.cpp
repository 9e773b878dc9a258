/*
 * Converts wall-clock readings to milliseconds, taking them from whichever clock a shared atomic
 * pointer names. A guard swaps that pointer and later puts the old one back.
 */
#include "halvern/time/time.h"

#include <atomic>

namespace halvern_time {
namespace {

// Read on every timestamp from any thread; a test guard swaps it.
std::atomic<const halvern_platform::Clock*> current_clock{&halvern_platform::system_clock()};

}  // namespace

std::uint64_t millis_since_epoch(std::chrono::nanoseconds realtime) {
  // Without this, the unsigned casts below would turn a negative reading into a huge timestamp.
  if (realtime.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(realtime);
  const auto nanos = realtime - seconds;
  return static_cast<std::uint64_t>(seconds.count()) * 1000 +
         static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
}

std::uint64_t now_millis() {
  return millis_since_epoch(current_clock.load(std::memory_order_acquire)->realtime());
}

ScopedClock::ScopedClock(const halvern_platform::Clock& clock)
    : previous_(current_clock.exchange(&clock, std::memory_order_acq_rel)) {}

// Nested guards must end in reverse order, or an already replaced clock returns.
ScopedClock::~ScopedClock() {
  current_clock.store(previous_, std::memory_order_release);
}

}  // namespace halvern_time
