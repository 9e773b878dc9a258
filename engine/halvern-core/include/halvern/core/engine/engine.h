// halvern/core/engine/engine.h
//
// The monitoring engine: the one object the application and the AI clients hold. It
// owns the shared state the tick publishes, the adapter manager, the history store,
// the metrics exporter and the diagnostics store, and runs six worker threads over
// shared handles of them.
//
//   halvern_core::engine::Engine engine;               // never fails; stopped
//   if (auto started = engine.start(); !started) log(started.error());
//   auto sequence = engine.state()->lock()->sequence;
//   engine.stop();                                     // also on destruction
//
// Construction never fails: a diagnostics log that cannot be opened leaves the store in
// memory, a history database that cannot be opened leaves no store, and telemetry
// falls back to its defaults.
//
// Lock order: the state lock before the adapter state's lock and the diagnostics
// store's lock; with the state lock held the history store's lock is only tried. The
// state, history store and telemetry locks are never held together.
//
// Threads: start() spawns, in order, the tick, adapter refresh, telemetry,
// maintenance, system-log and regression slots; stop() joins them in that order except
// the one-shot system-log slot, which is joined only once it has finished and else
// released (it abandons its work when it sees the run generation change).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/registry.h"
#include "halvern/diagnostics/store.h"
#include "halvern/history/history.h"
#include "halvern/model/capability.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/persistence/history_store.h"
#include "halvern/platform/environment.h"
#include "halvern/telemetry/exporter.h"

namespace halvern_core::engine {

using adapters::registry::CapabilityMap;

// A value behind its own mutex. Locks carry no poisoned state: whatever a holder left
// when it unwound stays as it was.
template <class T>
class Guarded {
 public:
  // The value, held while this lives (or not at all, after a failed try_lock).
  class Access {
   public:
    [[nodiscard]] explicit operator bool() const { return lock_.owns_lock(); }
    [[nodiscard]] T& operator*() const { return *value_; }
    [[nodiscard]] T* operator->() const { return value_; }

   private:
    friend class Guarded;
    Access(std::unique_lock<std::mutex> lock, T* value) : lock_(std::move(lock)), value_(value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  [[nodiscard]] Access lock() { return Access(std::unique_lock(mutex_), &value_); }
  // Never waits: an Access that is false when another holder has the lock.
  [[nodiscard]] Access try_lock() { return Access(std::unique_lock(mutex_, std::try_to_lock), &value_); }
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard guard(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  std::mutex mutex_;
  T value_;
};

// Everything the tick publishes and the engine's methods read, behind the state lock.
struct EngineState {
  // Shared and immutable once published, so readers copy it outside the state lock.
  std::shared_ptr<const halvern_model::SystemSnapshot> latest_snapshot =
      std::make_shared<const halvern_model::SystemSnapshot>();
  std::uint64_t sequence = 0;  // each publication and capability change adds one
  CapabilityMap capabilities;
  std::chrono::milliseconds active_tick{2000};
  std::chrono::milliseconds idle_tick{5000};
  std::chrono::milliseconds low_power_tick{8000};
  std::chrono::milliseconds gpu_sample_interval{30000};
  std::chrono::milliseconds gpu_sample_low_power_interval{60000};
  bool full_collection = false;
  bool adaptive_cadence = true;
  halvern_model::RuntimeLagMetrics lag_metrics;
  std::uint64_t last_heartbeat_millis = 0;
  std::optional<halvern_model::FrontmostAppState> frontmost_app;
  halvern_history::History history;
};

using SharedEngineState = std::shared_ptr<Guarded<EngineState>>;
using SharedHistoryStore = std::shared_ptr<Guarded<std::optional<halvern_persistence::HistoryStore>>>;
using SharedTelemetry = std::shared_ptr<Guarded<halvern_telemetry::TelemetryExporter>>;
using SharedFlag = std::shared_ptr<std::atomic<bool>>;
using SharedCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// The six worker slots, in the order start() spawns them.
enum class EngineSlot : std::size_t { Tick, AdapterRefresh, Telemetry, Maintenance, SystemLog, Regression };
inline constexpr std::size_t kEngineSlotCount = 6;
// "tick", "adapter refresh", "telemetry", "maintenance", "system-log", "regression".
[[nodiscard]] std::string_view slot_name(EngineSlot slot);

// What a slot's thread gets: its own copies of the engine's shared handles.
struct SlotContext {
  SharedFlag running;
  SharedEngineState state;
  halvern_diagnostics::DiagnosticsStore diagnostics;
  adapters::AdapterManager adapters;
  SharedFlag wake;
  SharedHistoryStore history_store;
  SharedTelemetry telemetry;
  SharedFlag cancel;
  SharedCounter generation;
  // The run generation start() took for this set of threads; the system-log body
  // works only while generation still holds it.
  std::uint64_t run_generation = 0;
};

// The body of one slot. It may throw: the failure is kept and discarded by stop().
using SlotBody = std::function<void(const SlotContext&)>;

// A body per slot; an empty one runs the default (the periodic slots wait for stop,
// the system-log slot returns at once).
struct EngineBodies {
  std::array<SlotBody, kEngineSlotCount> slots{};
  [[nodiscard]] SlotBody& operator[](EngineSlot slot) { return slots[static_cast<std::size_t>(slot)]; }
};

// Starts a thread running f; throws std::system_error when the system refuses.
using ThreadLauncher = std::function<std::thread(std::function<void()> f)>;

struct EngineOptions {
  // None: the process environment.
  halvern_platform::EnvironmentLookup environment = nullptr;
  // None: AdapterManager::from_environment(environment).
  std::optional<adapters::AdapterManager> adapters = std::nullopt;
  EngineBodies bodies = {};
  // None: std::thread.
  ThreadLauncher launch_thread = nullptr;
};

// HALVERN_OTLP_ENDPOINT (as given, when valid UTF-8), HALVERN_OTLP_INTERVAL_SECS (an
// optional "+" and decimal digits within 32 bits, at least 5; anything else keeps 30)
// and HALVERN_OTLP_ENABLED (on for exactly "true", "TRUE", "yes", "YES" or "1") over
// the exporter's defaults.
[[nodiscard]] halvern_telemetry::OtlpConfig otlp_config_from_environment(
    const halvern_platform::EnvironmentLookup& environment);

class Engine {
 public:
  // From the process environment.
  Engine();
  explicit Engine(EngineOptions options);
  ~Engine();  // stop()
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Spawns the six slots unless already running. When the system refuses a thread the
  // ones started are stopped again, the engine is left stopped and the error names the
  // slot: "spawn <name> thread: <reason>".
  [[nodiscard]] std::expected<void, std::string> start();
  // Clears running, raises cancel, bumps the generation, joins the slots (the
  // system-log slot only once finished) and discards their failures.
  void stop();

  // Takes the adapters' current snapshot of kind into the capability map and
  // republishes the map with a new sequence.
  void refresh_capability(halvern_model::CapabilityKind kind);
  // The application's verdict on a permission: records "capability-state-changed" on
  // every call, then updates an existing entry (detail only when an override is given)
  // and republishes with a new sequence, changed or not.
  void set_capability_state(halvern_model::CapabilityKind kind, halvern_model::CapabilityState state,
                            std::optional<std::string> detail_override);

  [[nodiscard]] const SharedEngineState& state() const { return state_; }
  [[nodiscard]] const adapters::AdapterManager& adapters() const { return adapters_; }
  [[nodiscard]] const SharedHistoryStore& history_store() const { return history_store_; }
  [[nodiscard]] const SharedTelemetry& telemetry() const { return telemetry_; }
  [[nodiscard]] const halvern_diagnostics::DiagnosticsStore& diagnostics() const { return diagnostics_; }
  [[nodiscard]] const SharedFlag& running() const { return running_; }
  [[nodiscard]] const SharedFlag& cancel() const { return cancel_; }
  [[nodiscard]] const SharedFlag& wake() const { return wake_; }
  [[nodiscard]] const SharedCounter& generation() const { return generation_; }
  [[nodiscard]] const std::filesystem::path& history_path() const { return history_path_; }

 private:
  // What a slot's body leaves behind for stop().
  struct SlotOutcome {
    std::exception_ptr failure;      // written by the body's thread before finished
    std::atomic<bool> finished{false};  // set at the very end of the body, failure or not
  };
  struct Slot {
    std::thread thread;
    std::shared_ptr<SlotOutcome> outcome;
  };

  [[nodiscard]] SlotContext context(std::uint64_t run_generation) const;
  [[nodiscard]] std::expected<void, std::string> spawn(EngineSlot slot, SlotContext context);
  void stop_locked();

  SharedEngineState state_;
  adapters::AdapterManager adapters_;
  SharedHistoryStore history_store_;
  SharedTelemetry telemetry_;
  SharedFlag cancel_;
  SharedFlag wake_;
  SharedCounter generation_;
  halvern_diagnostics::DiagnosticsStore diagnostics_;
  SharedFlag running_;
  std::array<Slot, kEngineSlotCount> slots_{};

  EngineBodies bodies_;
  ThreadLauncher launch_thread_;
  std::filesystem::path history_path_;
  std::mutex lifecycle_;  // start and stop, one at a time
};

// ---- Waits ---------------------------------------------------------------------------

// Every wait looks at the running flag at least this often.
inline constexpr std::chrono::milliseconds kStopSlice{250};

// The steady clock the waits measure with; tests replace it.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) const = 0;
};
[[nodiscard]] const WaitClock& steady_wait_clock();

// Returns once duration has passed or as soon as running is seen false, sleeping at
// most one kStopSlice at a time.
void sleep_with_stop(const std::atomic<bool>& running, std::chrono::nanoseconds duration,
                     const WaitClock& clock = steady_wait_clock());
// The same, but also returns early when wake was set; always leaves wake false.
void sleep_until_wake_or_stop(const std::atomic<bool>& running, std::atomic<bool>& wake,
                              std::chrono::nanoseconds duration,
                              const WaitClock& clock = steady_wait_clock());

// ---- Regression input ------------------------------------------------------------------

// The first snapshot of each hour (captured_at_millis / 3600000) in the given order,
// then only the last max_points of those.
[[nodiscard]] std::vector<halvern_model::SystemSnapshot> downsample_hourly(
    std::vector<halvern_model::SystemSnapshot> snapshots, std::size_t max_points);

}  // namespace halvern_core::engine
