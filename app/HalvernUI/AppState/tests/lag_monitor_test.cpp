/*
 * Checks how LagMonitor turns frame stamps and input stamps into the figures of a LocalLagSample.
 * Most tests feed frames by hand through handleDisplayLink, with a manual clock and no screen, so
 * the expected numbers can be worked out exactly. Inputs come in through recordInput or, once
 * start() has run, through Qt events sent to a window. The last test lets the real event loop
 * produce the frames and therefore checks only that the figures are positive.
 */
#include "halvern/ui/appstate/lag_monitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>
#include <cstdint>

#include "halvern/platform/clock.h"

namespace halvern_ui {
namespace {

using namespace std::chrono_literals;

// The options keep the clock's address, so the clock must outlive the monitor; the tests declare
// it first. An empty refresh rate stands for no screen, and start() then leaves the frame source
// off.
LagMonitorOptions noScreen(const halvern_platform::Clock& clock) {
  return {.screenRefreshRate = [] { return std::optional<double>(); }, .clock = &clock};
}

TEST(LagMonitor, GapsCountDroppedFramesAgainstTheNominalInterval) {
  struct GapCase {
    double gapMillis;
    std::uint64_t dropped;
  };
  // Whole nominal intervals are counted, not rounded: 19.9 ms is 1.99 intervals and drops nothing,
  // 25 ms holds two and drops one, 30 ms holds three and drops two.
  const GapCase cases[] = {{10, 0}, {19.9, 0}, {25, 1}, {30, 2}};
  halvern_platform::ManualClock clock;
  for (const auto& c : cases) {
    // A new monitor for each case keeps the drop count at zero and the gap unsmoothed.
    LagMonitor monitor(noScreen(clock));
    monitor.handleDisplayLink(100.0, 0.010);
    monitor.handleDisplayLink(100.0 + c.gapMillis / 1000, 0.010);
    EXPECT_EQ(monitor.sample().displayDroppedFrames, c.dropped) << c.gapMillis;
    EXPECT_NEAR(monitor.sample().displayFrameIntervalMillis, c.gapMillis, 1e-9);
  }
}

TEST(LagMonitor, FirstFrameAndSmoothing) {
  halvern_platform::ManualClock clock;
  LagMonitor monitor(noScreen(clock));
  EXPECT_EQ(monitor.sample(), LocalLagSample{});
  monitor.handleDisplayLink(1.0, 1.0 / 60);
  LocalLagSample first = monitor.sample();
  // One frame has no predecessor to measure from, so the interval stays 0 while the rate already
  // follows from the frame duration.
  EXPECT_EQ(first.displayFrameIntervalMillis, 0);
  EXPECT_NEAR(first.displayRefreshHz, 60, 1e-9);
  EXPECT_EQ(first.displayDroppedFrames, 0u);
  monitor.handleDisplayLink(1.020, 1.0 / 60);
  monitor.handleDisplayLink(1.030, 1.0 / 60);
  // The first gap, 20 ms, is taken as it is; the next, 10 ms, enters with weight 0.2, which gives
  // 18 ms.
  EXPECT_NEAR(monitor.sample().displayFrameIntervalMillis, 0.2 * 10 + 0.8 * 20, 1e-6);
  // A time stamp going back counts nothing and smooths nothing.
  monitor.handleDisplayLink(1.000, 1.0 / 60);
  EXPECT_NEAR(monitor.sample().displayFrameIntervalMillis, 18, 1e-6);
}

TEST(LagMonitor, WithoutAPositiveFrameDurationNothingIsDropped) {
  halvern_platform::ManualClock clock;
  LagMonitor monitor(noScreen(clock));
  monitor.handleDisplayLink(1.0, 0);
  monitor.handleDisplayLink(1.050, -1);
  monitor.handleDisplayLink(1.500, 0);
  const LocalLagSample sample = monitor.sample();
  EXPECT_EQ(sample.displayDroppedFrames, 0u);
  // With no usable duration the rate comes from the measured interval, so the two figures must
  // agree with each other.
  EXPECT_NEAR(sample.displayRefreshHz, 1000 / sample.displayFrameIntervalMillis, 1e-9);
}

TEST(LagMonitor, KeepsTheLatestSixtyFourInputs) {
  halvern_platform::ManualClock clock;
  clock.set_monotonic(std::chrono::milliseconds(100'000));
  LagMonitor monitor(noScreen(clock));
  for (std::uint32_t latency = 1; latency <= 65; ++latency) monitor.recordInput(100'000 - latency);
  const LocalLagSample sample = monitor.sample();
  EXPECT_EQ(sample.inputSampleCount, 64u);
  EXPECT_EQ(sample.inputMaxLatencyMillis, 65);
  EXPECT_DOUBLE_EQ(sample.inputAvgLatencyMillis, (2.0 + 65.0) / 2);  // the first is gone
}

TEST(LagMonitor, InputTimesAreThirtyTwoBitMillisecondsOfTheMonotonicClock) {
  halvern_platform::ManualClock clock;
  LagMonitor monitor(noScreen(clock));
  // The server's count wrapped just before now: 3 ms before the wrap, now 5 ms after.
  clock.set_monotonic(std::chrono::milliseconds((std::int64_t{1} << 32) + 5));
  // The subtraction works modulo 2^32: the clock's low 32 bits are 5, and 5 - 0xFFFFFFFD gives 8.
  monitor.recordInput(0xFFFF'FFFDu);
  EXPECT_EQ(monitor.sample().inputMaxLatencyMillis, 8);
  // Later than now: 0. Beyond 10 s either way: another clock, dropped.
  monitor.recordInput(9);
  monitor.recordInput(5 - 20'000);
  monitor.recordInput(5 + 20'000);
  const LocalLagSample sample = monitor.sample();
  // The 8 ms input and the one from the future, counted as 0, remain, hence the average of 4.
  EXPECT_EQ(sample.inputSampleCount, 2u);
  EXPECT_DOUBLE_EQ(sample.inputAvgLatencyMillis, 4);
}

TEST(LagMonitor, WithoutAScreenOnlyInputIsMonitored) {
  halvern_platform::ManualClock clock;
  LagMonitor monitor(noScreen(clock));
  monitor.start();
  EXPECT_FALSE(monitor.frameSourceRunning());
  EXPECT_TRUE(monitor.inputMonitoringActive());
  monitor.stop();
  EXPECT_FALSE(monitor.inputMonitoringActive());

  LagMonitor withScreen({.screenRefreshRate = [] { return std::optional<double>(60); }, .clock = &clock});
  withScreen.start();
  // A second start() must not need a second stop().
  withScreen.start();
  EXPECT_TRUE(withScreen.frameSourceRunning());
  withScreen.stop();
  EXPECT_FALSE(withScreen.frameSourceRunning());
}

TEST(LagMonitor, TheEventFilterRecordsKeysSentToAWindowAndPassesThemOn) {
  halvern_platform::ManualClock clock;
  clock.set_monotonic(std::chrono::milliseconds(50'000));
  LagMonitor monitor(noScreen(clock));
  monitor.start();
  QWindow window;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  press.setTimestamp(49'990);
  QCoreApplication::sendEvent(&window, &press);
  // Were the release counted, the maximum would be 20 ms instead of 10.
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
  release.setTimestamp(49'980);
  QCoreApplication::sendEvent(&window, &release);
  QObject notAWindow;
  QCoreApplication::sendEvent(&notAWindow, &press);
  EXPECT_EQ(monitor.sample().inputSampleCount, 1u);
  EXPECT_EQ(monitor.sample().inputMaxLatencyMillis, 10);
  monitor.stop();
  QCoreApplication::sendEvent(&window, &press);
  EXPECT_EQ(monitor.sample().inputSampleCount, 1u);  // the figures stay, nothing is added
}

TEST(LagMonitor, TheFrameSourceMeasuresTheMainLoop) {
  LagMonitor monitor({.screenRefreshRate = [] { return std::optional<double>(100); }});
  monitor.start();
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  const LocalLagSample sample = monitor.sample();
  // An interval above zero takes at least two frames, as the first alone reports 0.
  EXPECT_GT(sample.displayFrameIntervalMillis, 0);
  EXPECT_GT(sample.displayRefreshHz, 0);
}

}  // namespace
}  // namespace halvern_ui
