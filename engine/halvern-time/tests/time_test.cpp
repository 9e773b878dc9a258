/*
 * Checks the conversion on fixed readings, then the clock swap through nested guards and back to
 * the system clock.
 */
#include <gtest/gtest.h>
#include <time.h>

#include "halvern/time/time.h"

namespace halvern_time {
namespace {

using namespace std::chrono_literals;

TEST(MillisSinceEpoch, SecondsTimesAThousandPlusWholeMilliseconds) {
  const struct {
    std::chrono::nanoseconds realtime;
    std::uint64_t millis;
  } cases[] = {
      {0ns, 0},
      {999'999ns, 0},  // below one millisecond: truncated, not rounded
      {1'000'000ns, 1},
      {1'700'000'000s + 123'999'999ns, 1'700'000'000'123},
      {-1ns, 0},  // before the epoch
      {-1'700'000'000s, 0},
  };
  // For example, 1,700,000,000 s gives 1,700,000,000,000 and 123,999,999 ns adds 123. The streamed
  // count identifies the failing row.
  for (const auto& c : cases) {
    EXPECT_EQ(millis_since_epoch(c.realtime), c.millis) << c.realtime.count();
  }
}

TEST(NowMillis, FollowsTheGuardedClockAndRestoresTheRealOne) {
  halvern_platform::ManualClock outer, inner;
  outer.set_realtime(1'700'000'000'000ms);
  // A reading before the epoch must give 0, which also tells the inner clock apart from the outer.
  inner.set_realtime(-5s);
  {
    ScopedClock use_outer(outer);
    EXPECT_EQ(now_millis(), 1'700'000'000'000u);
    outer.advance(2500ms);
    EXPECT_EQ(now_millis(), 1'700'000'002'500u);
    {
      ScopedClock use_inner(inner);
      EXPECT_EQ(now_millis(), 0u);
    }
    // The inner guard has ended, so the outer clock's advanced reading is back.
    EXPECT_EQ(now_millis(), 1'700'000'002'500u);
  }
  // The real time can't be predicted, so two direct system readings bracket it.
  timespec before{}, after{};
  clock_gettime(CLOCK_REALTIME, &before);
  const std::uint64_t now = now_millis();
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_GE(now, static_cast<std::uint64_t>(before.tv_sec) * 1000 + before.tv_nsec / 1'000'000);
  EXPECT_LE(now, static_cast<std::uint64_t>(after.tv_sec) * 1000 + after.tv_nsec / 1'000'000);
}

}  // namespace
}  // namespace halvern_time
