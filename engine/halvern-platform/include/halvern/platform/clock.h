// halvern/platform/clock.h
//
// The clocks the engine reads, behind an interface so that tests can set them.
// Code that needs the time takes a `const Clock&`; production passes
// system_clock(), tests a ManualClock they move by hand.
//
//   halvern_platform::ManualClock clock;
//   clock.set_realtime(std::chrono::milliseconds(1'700'000'000'000));
//   EXPECT_EQ(halvern_platform::unix_millis(clock), 1'700'000'000'000u);
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace halvern_platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time since the Unix epoch; negative before it.
  [[nodiscard]] virtual std::chrono::nanoseconds realtime() const = 0;
  // Time that only moves forward and stops while the machine is suspended.
  [[nodiscard]] virtual std::chrono::nanoseconds monotonic() const = 0;
  // Time since boot, suspend included.
  [[nodiscard]] virtual std::chrono::nanoseconds boottime() const = 0;
};

// CLOCK_REALTIME, CLOCK_MONOTONIC and CLOCK_BOOTTIME.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] std::chrono::nanoseconds realtime() const override;
  [[nodiscard]] std::chrono::nanoseconds monotonic() const override;
  [[nodiscard]] std::chrono::nanoseconds boottime() const override;
};

// The process-wide system clock.
[[nodiscard]] const Clock& system_clock();

// A clock that stands still until a test moves it. All three readings start at 0;
// advance() moves all three, the setters move one. Safe to read from other threads
// while a test moves it.
class ManualClock final : public Clock {
 public:
  [[nodiscard]] std::chrono::nanoseconds realtime() const override;
  [[nodiscard]] std::chrono::nanoseconds monotonic() const override;
  [[nodiscard]] std::chrono::nanoseconds boottime() const override;

  void set_realtime(std::chrono::nanoseconds value);
  void set_monotonic(std::chrono::nanoseconds value);
  void set_boottime(std::chrono::nanoseconds value);
  void advance(std::chrono::nanoseconds delta);

 private:
  std::atomic<std::int64_t> realtime_{0};
  std::atomic<std::int64_t> monotonic_{0};
  std::atomic<std::int64_t> boottime_{0};
};

// Wall-clock milliseconds since the epoch; 0 before the epoch.
[[nodiscard]] std::uint64_t unix_millis(const Clock& clock);

}  // namespace halvern_platform
