// halvern/ui/appstate/lag_monitor.h
//
// How smoothly the application's own interface runs: the pacing of frames and the delay
// between an input event and its handling. The application state switches it on while
// someone looks at the figures (the diagnostics window) or exports them, and copies a
// sample() into the engine's lag record on every refresh.
//
//   LagMonitor monitor;
//   monitor.start();                        // frame source, then input monitoring
//   LocalLagSample figures = monitor.sample();
//   monitor.stop();                         // the figures stay
//
// Qt has no display link: the frame source is a precise timer on the main thread at the
// primary screen's refresh interval, so a "dropped frame" here is a turn of the main loop
// that came a frame or more late: a stall of the application itself, not of the
// compositor. Input comes from an application event filter (mouse presses, key presses,
// wheel turns; events pass on untouched). On xcb an event's time is the X server's
// 32-bit millisecond count of CLOCK_MONOTONIC.
//
// The figures sit under one mutex, taken by every callback and by sample(); a frame or
// an input event allocates nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

namespace halvern_platform {
class Clock;
}

namespace halvern_ui {

struct LocalLagSample {
  double displayFrameIntervalMillis = 0;
  double displayRefreshHz = 0;
  std::uint64_t displayDroppedFrames = 0;
  double inputAvgLatencyMillis = 0;
  double inputMaxLatencyMillis = 0;
  std::uint32_t inputSampleCount = 0;
  friend bool operator==(const LocalLagSample&, const LocalLagSample&) = default;
};

struct LagMonitorOptions {
  // The screen's refresh rate in Hz; none when there is no screen. Default: the primary
  // screen of the QGuiApplication, else its first screen.
  std::function<std::optional<double>()> screenRefreshRate;
  // The monotonic reading that input times are measured against. Default: the system's.
  const halvern_platform::Clock* clock = nullptr;
};

class LagMonitor {
 public:
  static constexpr std::size_t kMaxInputSamples = 64;
  // An input latency beyond this came from another clock origin and is dropped.
  static constexpr std::int32_t kMaxInputLatencyMillis = 10'000;

  LagMonitor();
  explicit LagMonitor(LagMonitorOptions options);
  ~LagMonitor();
  LagMonitor(const LagMonitor&) = delete;
  LagMonitor& operator=(const LagMonitor&) = delete;

  // The frame source (none without a screen), then input monitoring; each part is kept
  // when it already runs. Main thread.
  void start();
  // Detaches both; the figures stay, so the first frame after a restart counts the pause.
  void stop();
  [[nodiscard]] LocalLagSample sample() const;

  [[nodiscard]] bool frameSourceRunning() const;
  [[nodiscard]] bool inputMonitoringActive() const;

  // One frame: t its time stamp in seconds, frameDuration the nominal frame length in
  // seconds (0 or less: unknown).
  void handleDisplayLink(double t, double frameDuration);
  // One input event of the given 32-bit millisecond time, on the monotonic clock.
  void recordInput(std::uint32_t eventTimeMillis);

 private:
  class InputFilter;

  void appendLatency(double latencyMillis);
  void startDisplayLink();
  void startInputMonitoring();
  void stopInputMonitoring();

  LagMonitorOptions options_;
  std::unique_ptr<QTimer> frameTimer_;
  std::unique_ptr<InputFilter> inputFilter_;

  mutable std::mutex lock_;
  std::optional<double> lastDisplaySeconds_;
  double nominalFrameIntervalMillis_ = 0;
  double smoothedFrameIntervalMillis_ = 0;
  std::uint64_t displayDroppedFrames_ = 0;
  // The latest latencies: a ring, oldest at inputHead_ once it is full.
  std::array<double, kMaxInputSamples> inputLatenciesMillis_{};
  std::size_t inputHead_ = 0;
  std::size_t inputCount_ = 0;
};

}  // namespace halvern_ui
