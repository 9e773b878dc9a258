/*
 * Checks that the manual clock moves only when told to, that Unix milliseconds don't go below
 * zero, and that the system clock's readings are plausible.
 */
#include <gtest/gtest.h>

#include "halvern/platform/clock.h"

namespace halvern_platform {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, StandsStillUntilMoved) {
  ManualClock clock;
  clock.set_realtime(1'700'000'000'123ms);
  clock.set_boottime(50s);
  EXPECT_EQ(unix_millis(clock), 1'700'000'000'123u);
  clock.advance(2s);
  EXPECT_EQ(unix_millis(clock), 1'700'000'002'123u);
  EXPECT_EQ(clock.boottime(), 52s);
  // The monotonic clock shows just the 2 s advance: setting the real time or the boot time doesn't
  // move it.
  EXPECT_EQ(clock.monotonic(), 2s);
}

TEST(ManualClock, UnixMillisIsZeroBeforeTheEpoch) {
  ManualClock clock;
  clock.set_realtime(-5s);
  // The result is unsigned, so a negative time has to become 0 rather than wrap to a huge number.
  EXPECT_EQ(unix_millis(clock), 0u);
}

TEST(SystemClock, ReadsTheMachinesClocks) {
  const Clock& clock = system_clock();
  EXPECT_GT(unix_millis(clock), 1'600'000'000'000u);  // after September 2020
  const auto monotonic = clock.monotonic();
  const auto boottime = clock.boottime();
  EXPECT_GE(boottime, monotonic);  // boot time counts suspend, monotonic does not
  EXPECT_GE(clock.monotonic(), monotonic);
}

}  // namespace
}  // namespace halvern_platform
