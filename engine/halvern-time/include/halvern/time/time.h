// halvern/time/time.h
//
// The engine's one source of millisecond timestamps.
//
//   std::uint64_t stamp = halvern_time::now_millis();    // wall clock, ms since the epoch
//
// Tests that need fixed timestamps swap the clock for the scope of a guard:
//
//   halvern_platform::ManualClock clock;
//   clock.set_realtime(std::chrono::milliseconds(1'700'000'000'000));
//   halvern_time::ScopedClock use(clock);
//   EXPECT_EQ(halvern_time::now_millis(), 1'700'000'000'000u);
#pragma once

#include <chrono>
#include <cstdint>

#include "halvern/platform/clock.h"

namespace halvern_time {

inline constexpr std::uint64_t kMillisPerMinute = 60'000;
inline constexpr std::uint64_t kMillisPerHour = 60 * kMillisPerMinute;

// Wall-clock milliseconds since the Unix epoch (whole seconds times 1000 plus the
// nanoseconds divided by 1,000,000); 0 when the clock reads before the epoch.
[[nodiscard]] std::uint64_t now_millis();

// The same conversion for a given reading of the wall clock.
[[nodiscard]] std::uint64_t millis_since_epoch(std::chrono::nanoseconds realtime);

// Makes now_millis read clock until the guard is destroyed, then restores the clock
// it read before. The clock must outlive the guard. Guards nest; they are meant for
// tests and are not to be created on several threads at once.
class ScopedClock {
 public:
  explicit ScopedClock(const halvern_platform::Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const halvern_platform::Clock* previous_;
};

}  // namespace halvern_time
