/*
 * Gives the engine its time sources: SystemClock reads the kernel's clocks through one helper,
 * while ManualClock returns stored counters that the set and advance methods change. Code takes a
 * Clock reference, as unix_millis does, so either kind can stand behind it.
 */
#include "halvern/platform/clock.h"

#include <time.h>

namespace halvern_platform {
namespace {

std::chrono::nanoseconds read_clock(clockid_t id) {
  timespec ts{};
  // The result is not checked; a failed read leaves ts zeroed and gives 0.
  clock_gettime(id, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

std::chrono::nanoseconds SystemClock::realtime() const {
  return read_clock(CLOCK_REALTIME);
}
std::chrono::nanoseconds SystemClock::monotonic() const {
  return read_clock(CLOCK_MONOTONIC);
}
std::chrono::nanoseconds SystemClock::boottime() const {
  return read_clock(CLOCK_BOOTTIME);
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::chrono::nanoseconds ManualClock::realtime() const {
  return std::chrono::nanoseconds(realtime_.load());
}
std::chrono::nanoseconds ManualClock::monotonic() const {
  return std::chrono::nanoseconds(monotonic_.load());
}
std::chrono::nanoseconds ManualClock::boottime() const {
  return std::chrono::nanoseconds(boottime_.load());
}

void ManualClock::set_realtime(std::chrono::nanoseconds value) {
  realtime_.store(value.count());
}
void ManualClock::set_monotonic(std::chrono::nanoseconds value) {
  monotonic_.store(value.count());
}
void ManualClock::set_boottime(std::chrono::nanoseconds value) {
  boottime_.store(value.count());
}

// Moves the three counters one after another, so a concurrent reader can see some moved and others
// not yet.
void ManualClock::advance(std::chrono::nanoseconds delta) {
  realtime_.fetch_add(delta.count());
  monotonic_.fetch_add(delta.count());
  boottime_.fetch_add(delta.count());
}

// Rounds down: 1,999,999 ns gives 1. A time before 1970 gives 0 instead of wrapping to a huge
// unsigned number.
std::uint64_t unix_millis(const Clock& clock) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(clock.realtime());
  return millis.count() < 0 ? 0 : static_cast<std::uint64_t>(millis.count());
}

}  // namespace halvern_platform
