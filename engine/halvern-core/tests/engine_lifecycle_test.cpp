// The engine's six slots with fake bodies: one set per start, the stop flags, the
// one-shot system-log slot that is released rather than waited for, a slot the system
// refuses to start; the interruptible waits; the hourly reduction.
#include <gtest/gtest.h>

#include <thread>

#include <algorithm>
#include <atomic>
#include <future>
#include <latch>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "halvern/core/adapters/manager.h"
#include "halvern/core/engine/engine.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_core::engine {
namespace {

using namespace std::chrono_literals;

// An environment whose data folder is a fresh temporary folder.
halvern_platform::EnvironmentLookup temp_environment(const halvern_platform::testing::TempTree& tree) {
  return [home = tree.path()](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME" || name == "HOME") return home;
    return std::nullopt;
  };
}

EngineOptions options_for(const halvern_platform::testing::TempTree& tree) {
  EngineOptions options;
  options.environment = temp_environment(tree);
  options.adapters = adapters::AdapterManager(
      std::make_shared<adapters::AdapterStateCell>(),
      std::make_shared<const adapters::registry::AdapterRegistry>(adapters::registry::AdapterRegistry::AdapterList{}));
  return options;
}

// The steady clock, recording the longest sleep it is asked for, so the bodies below
// behave like real loops.
class SleepRecordingClock final : public WaitClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration, const std::function<bool()>& woken) const override {
    {
      std::lock_guard guard(mutex_);
      longest_ = std::max(longest_, duration);
    }
    steady_wait_clock().sleep_for(duration, woken);
  }
  std::chrono::nanoseconds longest() const {
    std::lock_guard guard(mutex_);
    return longest_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::chrono::nanoseconds longest_{0};
};

// What the counting bodies record. The bodies share it: the system-log body is released,
// not joined, so it may run after the test that started it has returned.
struct CountingState {
  std::array<std::atomic<int>, kEngineSlotCount> runs{};
  std::array<std::atomic<int>, kEngineSlotCount> ended{};
  std::mutex mutex;
  std::vector<std::uint64_t> system_log_generations;
  SleepRecordingClock clock;
};

// Bodies that count their runs and loop on a long wait until stopped.
struct CountingBodies {
  std::shared_ptr<CountingState> state = std::make_shared<CountingState>();
  std::array<std::atomic<int>, kEngineSlotCount>& runs = state->runs;
  std::array<std::atomic<int>, kEngineSlotCount>& ended = state->ended;
  std::mutex& mutex = state->mutex;
  std::vector<std::uint64_t>& system_log_generations = state->system_log_generations;
  SleepRecordingClock& clock = state->clock;

  EngineBodies make() {
    EngineBodies bodies;
    for (std::size_t i = 0; i < kEngineSlotCount; ++i) {
      const auto slot = static_cast<EngineSlot>(i);
      bodies[slot] = [state = state, i, slot](const SlotContext& context) {
        ++state->runs[i];
        if (slot == EngineSlot::SystemLog) {
          std::lock_guard guard(state->mutex);
          state->system_log_generations.push_back(context.run_generation);
        } else {
          while (context.running->load()) sleep_with_stop(*context.running, 1h, state->clock);
        }
        ++state->ended[i];
      };
    }
    return bodies;
  }

  // Waits (bounded) until the released system-log body has ended this many runs.
  void wait_for_system_log(int count) const {
    const auto& done = state->ended[static_cast<std::size_t>(EngineSlot::SystemLog)];
    for (int i = 0; i < 1000 && done.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST(EngineLifecycle, StartTwiceRunsOneSetAndStopJoinsIt) {
  halvern_platform::testing::TempTree tree;
  CountingBodies counting;
  auto options = options_for(tree);
  options.bodies = counting.make();
  Engine engine(std::move(options));

  ASSERT_TRUE(engine.start().has_value());
  ASSERT_TRUE(engine.start().has_value());
  EXPECT_TRUE(engine.running()->load());
  EXPECT_FALSE(engine.cancel()->load());
  EXPECT_EQ(engine.generation()->load(), 1u);

  // The one-shot system-log body is released, not joined: on a loaded machine it may
  // start after stop() has returned, so the test waits for it (bounded) on both sides.
  const auto system_log = static_cast<std::size_t>(EngineSlot::SystemLog);
  const auto wait_for = [](const std::atomic<int>& counter) {
    for (int i = 0; i < 1000 && counter.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  for (std::size_t i = 0; i < kEngineSlotCount; ++i) wait_for(counting.runs[i]);
  // The bodies wait an hour at a time: stop() ends those waits rather than outlasting
  // them, and returns once every loop has ended (the ceiling only keeps a fault from
  // hanging the suite).
  auto stopped = std::async(std::launch::async, [&] { engine.stop(); });
  ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready) << "stop() did not end the waits";
  stopped.get();
  wait_for(counting.ended[system_log]);
  for (std::size_t i = 0; i < kEngineSlotCount; ++i) {
    EXPECT_EQ(counting.runs[i].load(), 1) << slot_name(static_cast<EngineSlot>(i));
    EXPECT_EQ(counting.ended[i].load(), 1) << slot_name(static_cast<EngineSlot>(i));
  }
  // Each wait slept towards the whole hour at once, not in slices.
  EXPECT_GT(counting.clock.longest(), 59min);
  EXPECT_FALSE(engine.running()->load());
  EXPECT_TRUE(engine.cancel()->load());
  EXPECT_EQ(engine.generation()->load(), 2u);
}

TEST(EngineLifecycle, StopWithoutStartOnlyFlipsTheFlags) {
  halvern_platform::testing::TempTree tree;
  CountingBodies counting;
  auto options = options_for(tree);
  options.bodies = counting.make();
  Engine engine(std::move(options));

  engine.stop();
  EXPECT_FALSE(engine.running()->load());
  EXPECT_TRUE(engine.cancel()->load());
  EXPECT_EQ(engine.generation()->load(), 1u);
  for (const auto& runs : counting.runs) EXPECT_EQ(runs.load(), 0);
}

TEST(EngineLifecycle, StopThenStartRunsASecondSetWithANewGeneration) {
  halvern_platform::testing::TempTree tree;
  CountingBodies counting;
  auto options = options_for(tree);
  options.bodies = counting.make();
  Engine engine(std::move(options));

  ASSERT_TRUE(engine.start().has_value());
  engine.stop();
  ASSERT_TRUE(engine.start().has_value());
  EXPECT_FALSE(engine.cancel()->load());
  engine.stop();
  counting.wait_for_system_log(2);

  for (const auto& runs : counting.runs) EXPECT_EQ(runs.load(), 2);
  std::lock_guard guard(counting.mutex);
  EXPECT_EQ(counting.system_log_generations, (std::vector<std::uint64_t>{1, 3}));
}

TEST(EngineLifecycle, BusySystemLogSlotIsReleasedAndRecordsNothingAfterStop) {
  halvern_platform::testing::TempTree tree;
  // Shared with the released thread, which may outlive this test's locals.
  struct Sync {
    std::latch entered{1};
    std::latch release{1};
    std::promise<bool> recorded;
  };
  auto sync = std::make_shared<Sync>();
  auto done = sync->recorded.get_future();

  auto options = options_for(tree);
  options.bodies[EngineSlot::SystemLog] = [sync](const SlotContext& context) {
    sync->entered.count_down();
    sync->release.wait();  // the log tool, still running when the engine stops
    const bool current = context.running->load() && context.generation->load() == context.run_generation;
    if (current) {
      context.diagnostics.emit(halvern_diagnostics::DiagnosticsEvent::builder(
                                   halvern_diagnostics::DiagnosticsLevel::Info,
                                   halvern_diagnostics::DiagnosticsSubsystem::Engine, "system-log-marker", "late")
                                   .build());
    }
    sync->recorded.set_value(current);
  };
  Engine engine(std::move(options));
  ASSERT_TRUE(engine.start().has_value());
  sync->entered.wait();

  // Were the slot joined, stop() would wait for release, which comes only after it.
  engine.stop();
  sync->release.count_down();
  EXPECT_FALSE(done.get());
  EXPECT_TRUE(engine.diagnostics().query({.limit = 100, .search = "system-log-marker"}).empty());
}

TEST(EngineLifecycle, FinishedSystemLogSlotAndFailingBodiesAreJoined) {
  halvern_platform::testing::TempTree tree;
  std::atomic<int> runs{0};
  auto options = options_for(tree);
  for (std::size_t i = 0; i < kEngineSlotCount; ++i) {
    options.bodies.slots[i] = [&](const SlotContext&) {
      ++runs;
      throw std::runtime_error("body failed");
    };
  }
  Engine engine(std::move(options));
  // Every body fails at once; stop() comes once all have run, so it finds them ended.
  ASSERT_TRUE(engine.start().has_value());
  while (runs.load() < 6) std::this_thread::yield();
  engine.stop();
  ASSERT_TRUE(engine.start().has_value());
  while (runs.load() < 12) std::this_thread::yield();
  engine.stop();
  EXPECT_EQ(runs.load(), 12);
}

TEST(EngineLifecycle, RefusedThreadNamesTheSlotAndLeavesTheEngineStopped) {
  halvern_platform::testing::TempTree tree;
  CountingBodies counting;
  auto options = options_for(tree);
  options.bodies = counting.make();
  int launched = 0;
  options.launch_thread = [&](std::function<void()> f) -> std::thread {
    if (++launched == 3) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(f));
  };
  Engine engine(std::move(options));

  const auto started = engine.start();
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("spawn telemetry thread: ")) << started.error();
  EXPECT_FALSE(engine.running()->load());
  EXPECT_TRUE(engine.cancel()->load());
  EXPECT_EQ(counting.ended[static_cast<std::size_t>(EngineSlot::Tick)].load(), 1);
  EXPECT_EQ(counting.ended[static_cast<std::size_t>(EngineSlot::AdapterRefresh)].load(), 1);
  EXPECT_EQ(counting.runs[static_cast<std::size_t>(EngineSlot::Telemetry)].load(), 0);

  // Nothing is left half-started: a later start brings up the full set.
  ASSERT_TRUE(engine.start().has_value());
  engine.stop();
  EXPECT_EQ(counting.runs[static_cast<std::size_t>(EngineSlot::Regression)].load(), 1);
}

TEST(EngineLifecycle, DestructorStops) {
  halvern_platform::testing::TempTree tree;
  CountingBodies counting;
  {
    auto options = options_for(tree);
    options.bodies = counting.make();
    Engine engine(std::move(options));
    ASSERT_TRUE(engine.start().has_value());
  }
  // The released system-log body may start only after the engine is gone.
  counting.wait_for_system_log(1);
  for (std::size_t i = 0; i < kEngineSlotCount; ++i) {
    EXPECT_EQ(counting.ended[i].load(), 1) << slot_name(static_cast<EngineSlot>(i));
  }
}

// ---- Waits ---------------------------------------------------------------------------

// Time moves only when a wait sleeps, by at most `step` a sleep (a sleep that returns
// early, as a real one may); a hook runs after each numbered sleep and sees woken().
class ManualWaitClock final : public WaitClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return now_; }
  void sleep_for(std::chrono::nanoseconds duration, const std::function<bool()>& woken) const override {
    sleeps.push_back(duration);
    now_ += std::min(duration, step);
    if (after_sleep) after_sleep(sleeps.size(), woken);
  }
  std::chrono::nanoseconds step = std::chrono::hours(24);
  mutable std::vector<std::chrono::nanoseconds> sleeps;
  std::function<void(std::size_t, const std::function<bool()>&)> after_sleep;

 private:
  mutable std::chrono::steady_clock::time_point now_{};
};

using Sleeps = std::vector<std::chrono::nanoseconds>;

TEST(EngineWaits, SleepWithStopSleepsTheWholeDurationAtOnce) {
  std::atomic<bool> running{true};
  struct Case {
    const char* name;
    std::chrono::nanoseconds duration;
    std::chrono::nanoseconds step;
    Sleeps want;
  };
  const std::vector<Case> cases{
      {"zero duration", 0ms, 24h, {}},
      {"one sleep for the period", 1s, 24h, {1s}},
      {"an hour in one sleep", 1h, 24h, {1h}},
      {"early returns sleep the rest", 1s, 400ms, {1s, 600ms, 200ms}},
  };
  for (const auto& c : cases) {
    ManualWaitClock clock;
    clock.step = c.step;
    sleep_with_stop(running, c.duration, clock);
    EXPECT_EQ(clock.sleeps, c.want) << c.name;
  }
  {
    // Stopped during the second sleep: the sleep sees it, and no third one follows.
    ManualWaitClock clock;
    clock.step = 1s;
    std::vector<bool> woken_seen;
    clock.after_sleep = [&](std::size_t n, const std::function<bool()>& woken) {
      if (n == 2) running = false;
      woken_seen.push_back(woken());
    };
    sleep_with_stop(running, 1h, clock);
    EXPECT_EQ(clock.sleeps.size(), 2u);
    EXPECT_EQ(woken_seen, (std::vector<bool>{false, true}));
  }
  {
    ManualWaitClock clock;
    sleep_with_stop(running, 1h, clock);
    EXPECT_TRUE(clock.sleeps.empty()) << "not running";
  }
}

TEST(EngineWaits, WakeEndsTheWaitAndIsAlwaysLeftFalse) {
  std::atomic<bool> running{true};
  std::atomic<bool> wake{true};
  {
    ManualWaitClock clock;
    sleep_until_wake_or_stop(running, wake, 1h, clock);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_FALSE(wake.load());
  }
  {
    ManualWaitClock clock;
    clock.step = 1s;
    std::vector<bool> woken_seen;
    clock.after_sleep = [&](std::size_t n, const std::function<bool()>& woken) {
      if (n == 2) wake = true;
      woken_seen.push_back(woken());
    };
    sleep_until_wake_or_stop(running, wake, 1h, clock);
    EXPECT_EQ(clock.sleeps.size(), 2u);
    EXPECT_EQ(woken_seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(wake.load());
  }
  {
    // Set during the last sleep: the time is up first, and the flag is still cleared.
    ManualWaitClock clock;
    clock.after_sleep = [&](std::size_t, const std::function<bool()>&) { wake = true; };
    sleep_until_wake_or_stop(running, wake, 250ms, clock);
    EXPECT_EQ(clock.sleeps.size(), 1u);
    EXPECT_FALSE(wake.load());
  }
  {
    ManualWaitClock clock;
    clock.step = 1s;
    clock.after_sleep = [&](std::size_t, const std::function<bool()>&) {
      running = false;
      wake = true;
    };
    sleep_until_wake_or_stop(running, wake, 1h, clock);
    EXPECT_EQ(clock.sleeps.size(), 1u);
    EXPECT_FALSE(wake.load());
  }
}

// On the steady clock an hour-long wait ends once a stop or a wake is requested, however
// the request falls against the waiter's own look at the flags (so a few rounds each).
// The ceiling only keeps a fault from hanging the suite.
TEST(EngineWaits, RequestsEndAnHourLongWaitOnTheSteadyClock) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> running{true};
    auto waiting = std::async(std::launch::async, [&] { sleep_with_stop(running, 1h); });
    request_stop(running);
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready) << "stop, round " << round;
  }
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> running{true};
    std::atomic<bool> wake{false};
    auto waiting = std::async(std::launch::async, [&] { sleep_until_wake_or_stop(running, wake, 1h); });
    request_wake(wake);
    ASSERT_EQ(waiting.wait_for(60s), std::future_status::ready) << "wake, round " << round;
    // Only the wake could end it, and the wait takes the flag it ended on.
    EXPECT_FALSE(wake.load()) << "round " << round;
  }
}

// ---- Hourly reduction ------------------------------------------------------------------

std::vector<halvern_model::SystemSnapshot> at_minutes(std::initializer_list<std::uint64_t> minutes) {
  std::vector<halvern_model::SystemSnapshot> snapshots;
  std::uint64_t sequence = 0;
  for (const std::uint64_t m : minutes) {
    halvern_model::SystemSnapshot s;
    s.sequence = ++sequence;
    s.captured_at_millis = m * 60'000;
    snapshots.push_back(std::move(s));
  }
  return snapshots;
}

std::vector<std::uint64_t> sequences(const std::vector<halvern_model::SystemSnapshot>& snapshots) {
  std::vector<std::uint64_t> out;
  for (const auto& s : snapshots) out.push_back(s.sequence);
  return out;
}

TEST(EngineDownsample, FirstOfEachHourThenTheNewest) {
  const struct {
    const char* why;
    std::vector<halvern_model::SystemSnapshot> input;
    std::size_t max_points;
    std::vector<std::uint64_t> kept;
  } cases[] = {
      {"00:10 00:50 01:05 00:20", at_minutes({10, 50, 65, 20}), 400, {1, 3}},
      {"the same with a maximum of 1", at_minutes({10, 50, 65, 20}), 1, {3}},
      {"buckets need not be contiguous", at_minutes({5, 300, 310, 61}), 400, {1, 2, 4}},
      {"cut from the front", at_minutes({0, 60, 120, 180}), 2, {3, 4}},
      {"maximum 0", at_minutes({0, 60}), 0, {}},
      {"empty", {}, 5, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sequences(downsample_hourly(c.input, c.max_points)), c.kept) << c.why;
  }
}

}  // namespace
}  // namespace halvern_core::engine
