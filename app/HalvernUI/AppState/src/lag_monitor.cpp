/*
 * Measures how smoothly the event loop runs, from two sources. A timer set to the screen's refresh
 * rate shows by its late ticks how long frames take and how many were missed, and an
 * application-wide event filter measures how long input waited before delivery. Both write into
 * figures guarded by lock_, which sample() reads as one consistent set. Starting twice has no
 * further effect, and stopping keeps the figures gathered so far.
 */
#include "halvern/ui/appstate/lag_monitor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QObject>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "halvern/platform/clock.h"

namespace halvern_ui {

// Counts input events delivered to a window; propagation to parents is not counted again.
class LagMonitor::InputFilter final : public QObject {
 public:
  explicit InputFilter(LagMonitor& monitor) : monitor_(monitor) {}

  // Returning false lets the event travel on; the filter only watches.
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
        if (watched->isWindowType()) {
          monitor_.recordInput(
              static_cast<std::uint32_t>(static_cast<QInputEvent*>(event)->timestamp()));
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  LagMonitor& monitor_;
};

namespace {

// Empty without a QGuiApplication or without a screen, in which case startDisplayLink creates no
// timer.
std::optional<double> primaryScreenRefreshRate() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty()) return std::nullopt;
    screen = screens.front();
  }
  return screen->refreshRate();
}

double monotonicSeconds(const halvern_platform::Clock& clock) {
  return std::chrono::duration<double>(clock.monotonic()).count();
}

}  // namespace

LagMonitor::LagMonitor() : LagMonitor(LagMonitorOptions{}) {}

// The defaults are filled in once here, so the other methods use the rate function and the clock
// without checking them.
LagMonitor::LagMonitor(LagMonitorOptions options) : options_(std::move(options)) {
  if (!options_.screenRefreshRate) options_.screenRefreshRate = primaryScreenRefreshRate;
  if (options_.clock == nullptr) options_.clock = &halvern_platform::system_clock();
}

// The filter holds a reference to this monitor, so it has to be gone before the monitor is.
LagMonitor::~LagMonitor() { stop(); }

void LagMonitor::start() {
  startDisplayLink();
  startInputMonitoring();
}

void LagMonitor::stop() {
  frameTimer_.reset();
  stopInputMonitoring();
}

bool LagMonitor::frameSourceRunning() const { return frameTimer_ != nullptr; }
bool LagMonitor::inputMonitoringActive() const { return inputFilter_ != nullptr; }

// If no rate is available nothing is created, so a later start() tries again.
void LagMonitor::startDisplayLink() {
  if (frameTimer_) return;
  const std::optional<double> rate = options_.screenRefreshRate();
  if (!rate) return;
  // A screen that reports no sensible rate is taken as 60 Hz.
  const double hz = std::isfinite(*rate) && *rate >= 1 && *rate <= 1000 ? *rate : 60.0;
  const double frameSeconds = 1.0 / hz;
  frameTimer_ = std::make_unique<QTimer>();
  frameTimer_->setTimerType(Qt::PreciseTimer);
  // The timer takes whole milliseconds: 60 Hz gives 16.67, rounded to 17. The unrounded frame
  // length goes to handleDisplayLink separately, so the rounding does not distort the count of
  // missed frames.
  frameTimer_->setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / hz))));
  // The timer is also the connection's context, so resetting frameTimer_ ends the callback with
  // it.
  QObject::connect(frameTimer_.get(), &QTimer::timeout, frameTimer_.get(), [this, frameSeconds] {
    handleDisplayLink(monotonicSeconds(*options_.clock), frameSeconds);
  });
  frameTimer_->start();
}

void LagMonitor::startInputMonitoring() {
  if (inputFilter_ || QCoreApplication::instance() == nullptr) return;
  inputFilter_ = std::make_unique<InputFilter>(*this);
  QCoreApplication::instance()->installEventFilter(inputFilter_.get());
}

void LagMonitor::stopInputMonitoring() {
  if (!inputFilter_) return;
  // During shutdown the application object may be gone already, and there is then nothing to
  // detach from.
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeEventFilter(inputFilter_.get());
  }
  inputFilter_.reset();
}

// Takes the time and the frame length in seconds. The first call only stores the time, as there is
// no earlier tick to measure from; time that runs backwards counts as no interval.
void LagMonitor::handleDisplayLink(double t, double frameDuration) {
  const double d = frameDuration < 0 ? 0 : frameDuration;
  std::lock_guard guard(lock_);
  if (d > 0) nominalFrameIntervalMillis_ = d * 1000;
  if (lastDisplaySeconds_) {
    double delta = (t - *lastDisplaySeconds_) * 1000;
    if (delta < 0) delta = 0;
    if (delta > 0) {
      // The first interval is taken as it is; later ones weigh one fifth. After 16 ms, an interval
      // of 36 ms gives 0.2 * 36 + 0.8 * 16 = 20 ms.
      smoothedFrameIntervalMillis_ = smoothedFrameIntervalMillis_ == 0
                                         ? delta
                                         : 0.2 * delta + 0.8 * smoothedFrameIntervalMillis_;
      // Without a nominal length the interval is divided by itself, which gives 1 and so counts no
      // missed frame.
      const double frame = nominalFrameIntervalMillis_ > 0 ? nominalFrameIntervalMillis_ : delta;
      // One frame per interval is expected and the rest were missed. At 60 Hz, 55 ms hold 3 whole
      // frames, so 2 are counted; 30 ms hold only 1, so none is.
      const double frames = std::floor(delta / frame);
      if (frames >= 2) {
        // A pause of centuries still fits: the count saturates instead of wrapping.
        const double dropped = frames - 1;
        const auto room = static_cast<double>(UINT64_MAX - displayDroppedFrames_);
        displayDroppedFrames_ = dropped >= room ? UINT64_MAX
                                                : displayDroppedFrames_ + static_cast<std::uint64_t>(dropped);
      }
    }
  }
  lastDisplaySeconds_ = t;
}

void LagMonitor::recordInput(std::uint32_t eventTimeMillis) {
  const auto nowMillis = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(options_.clock->monotonic()).count());
  // The two counts wrap together every 49.7 days: their 32-bit difference is the latency.
  const auto latency = static_cast<std::int32_t>(nowMillis - eventTimeMillis);
  // A gap beyond the limit in either direction suggests a timestamp counted from another origin,
  // so it is left out. A small negative gap is kept as zero.
  if (latency > kMaxInputLatencyMillis || latency < -kMaxInputLatencyMillis) return;
  appendLatency(latency < 0 ? 0.0 : static_cast<double>(latency));
}

// A ring buffer: once kMaxInputSamples are stored, each new latency overwrites the oldest and the
// count stays at the maximum.
void LagMonitor::appendLatency(double latencyMillis) {
  std::lock_guard guard(lock_);
  inputLatenciesMillis_[inputHead_] = latencyMillis;
  inputHead_ = (inputHead_ + 1) % kMaxInputSamples;
  inputCount_ = std::min(inputCount_ + 1, kMaxInputSamples);
}

// The lock is held throughout, so the fields belong to one moment. Input figures cover only the
// latencies still in the buffer, while the missed frames are a running total.
LocalLagSample LagMonitor::sample() const {
  std::lock_guard guard(lock_);
  LocalLagSample out;
  out.displayFrameIntervalMillis = smoothedFrameIntervalMillis_;
  // The measured rate comes first, so 20 ms gives 50 Hz; the nominal rate stands in until an
  // interval has been measured, and 0 means neither is known.
  out.displayRefreshHz = smoothedFrameIntervalMillis_ > 0   ? 1000 / smoothedFrameIntervalMillis_
                         : nominalFrameIntervalMillis_ > 0 ? 1000 / nominalFrameIntervalMillis_
                                                           : 0;
  out.displayDroppedFrames = displayDroppedFrames_;
  double sum = 0;
  double max = 0;
  // Sum and maximum do not depend on order, so the loop can ignore where inputHead_ stands.
  for (std::size_t i = 0; i < inputCount_; ++i) {
    sum += inputLatenciesMillis_[i];
    max = std::max(max, inputLatenciesMillis_[i]);
  }
  out.inputAvgLatencyMillis = inputCount_ > 0 ? sum / static_cast<double>(inputCount_) : 0;
  out.inputMaxLatencyMillis = max;
  out.inputSampleCount = static_cast<std::uint32_t>(inputCount_);
  return out;
}

}  // namespace halvern_ui
