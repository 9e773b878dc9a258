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

// The collection cadence the application's settings ask for, in milliseconds; the
// engine clamps it (configure_runtime_collection).
struct RuntimeCollectionSettingsInput {
  bool full_collection = false;
  bool adaptive_cadence = false;
  std::uint64_t active_tick_millis = 0;
  std::uint64_t idle_tick_millis = 0;
  std::uint64_t low_power_tick_millis = 0;
  std::uint64_t gpu_sample_interval_millis = 0;
  std::uint64_t gpu_sample_low_power_interval_millis = 0;
  friend bool operator==(const RuntimeCollectionSettingsInput&, const RuntimeCollectionSettingsInput&) = default;
};

// The error of the history reads that pass errors on, when the engine has no store.
inline constexpr std::string_view kHistoryStoreNotOpen = "persisted history store is not open";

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

  // ---- Methods of the engine interface and the data source (engine_methods.cpp) ----
  //
  // Each runs on the caller's thread and takes at most one of the state, history store
  // and telemetry locks at a time; the four endpoint setters take the adapters' lock in
  // the forward and the state lock only afterwards. Failures are values: an optional
  // error text (none is success), a value or an error text, or an empty result. Pages
  // come newest first.

  // Snapshots.
  // The sequence of the latest published snapshot (0 before the first).
  [[nodiscard]] std::uint64_t latest_sequence() const;
  // A copy of the latest published snapshot.
  [[nodiscard]] halvern_model::SystemSnapshot latest_snapshot() const;
  // A copy exactly when its sequence is greater than last_sequence.
  [[nodiscard]] std::optional<halvern_model::SystemSnapshot> latest_snapshot_if_newer(
      std::uint64_t last_sequence) const;

  // History. Without a store (or on a store error) the plain reads give an empty
  // result and clear_history succeeds; the try_ reads give kHistoryStoreNotOpen or the
  // store's error text.
  [[nodiscard]] std::optional<std::string> clear_history() const;
  [[nodiscard]] std::vector<halvern_model::SystemSnapshot> load_history_page(
      std::uint64_t start_millis, std::uint64_t end_millis, std::optional<std::uint64_t> before_millis_exclusive,
      std::uint32_t limit) const;
  [[nodiscard]] std::expected<std::vector<halvern_model::SystemSnapshot>, std::string> try_load_history_page(
      std::uint64_t start_millis, std::uint64_t end_millis, std::optional<std::uint64_t> before_millis_exclusive,
      std::uint32_t limit) const;
  // The store's newest 500 snapshots of the range, oldest first.
  [[nodiscard]] std::vector<halvern_model::SystemSnapshot> load_history_range(std::uint64_t start_millis,
                                                                             std::uint64_t end_millis) const;
  [[nodiscard]] std::optional<halvern_persistence::HistoryRangeSummary> history_range_summary(
      std::uint64_t start_millis, std::uint64_t end_millis) const;
  [[nodiscard]] std::expected<halvern_persistence::HistoryRangeSummary, std::string> try_history_range_summary(
      std::uint64_t start_millis, std::uint64_t end_millis) const;
  // Aggressive: the storage steps with a full VACUUM when worth it; else the default
  // retention policy. Not cancellable. None without a store or on a store error.
  [[nodiscard]] std::optional<halvern_persistence::HistoryMaintenanceReport> maintain_history_store(
      bool aggressive) const;

  // Diagnostics, through the store's own lock.
  [[nodiscard]] std::optional<std::string> clear_diagnostics() const;  // "clear diagnostics: <error>"
  [[nodiscard]] std::vector<halvern_diagnostics::DiagnosticsEvent> query_diagnostics(
      halvern_diagnostics::DiagnosticsQuery query) const;
  [[nodiscard]] std::vector<halvern_diagnostics::DiagnosticsEvent> latest_diagnostics(std::uint32_t limit) const;
  [[nodiscard]] halvern_diagnostics::DiagnosticsOverview diagnostics_overview() const;
  [[nodiscard]] std::string export_diagnostics_json(std::uint32_t limit) const;
  [[nodiscard]] std::string export_diagnostics_query_json(halvern_diagnostics::DiagnosticsQuery query) const;
  void record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent event) const;

  // Runtime figures and the frontmost application.
  [[nodiscard]] halvern_model::RuntimeLagMetrics latest_runtime_lag_metrics() const;
  // Takes updated_at_millis and the interface group of metrics; the rest stays.
  void update_ui_lag_metrics(const halvern_model::RuntimeLagMetrics& metrics) const;
  // Stores the MCP server's counters with the request rate since the last observation
  // (0 on the first one or when the total went down); active_clients held at 32 bits.
  void record_mcp_runtime_observation(std::uint64_t total_connections, std::size_t active_clients,
                                      std::uint64_t total_requests) const;
  void update_frontmost_app_state(halvern_model::FrontmostAppState state) const;
  void clear_frontmost_app_state() const;

  // Settings.
  // Active at least 500 ms, idle and low power at least active, GPU at least 5000 ms,
  // GPU low power at least GPU; records "runtime-collection-config-updated".
  void configure_runtime_collection(const RuntimeCollectionSettingsInput& settings) const;
  // A blank or absent endpoint means the exporter's default; the interval is at least
  // 5 s. Records "telemetry-config-updated".
  void configure_telemetry(std::optional<std::string> endpoint, bool enabled,
                           std::uint32_t export_interval_secs) const;
  // One verification export of the latest snapshot: "" on success, else the error.
  [[nodiscard]] std::string verify_telemetry_export() const;
  // The key is only handed to the adapters; it never reaches an event or a text.
  void set_binary_reputation_config(bool enabled, std::string_view api_key) const;
  // Each forwards to the adapters, then refreshes its capability (a new sequence).
  void configure_tarnel_endpoint(std::optional<std::string> socket_path);
  void configure_chromium_endpoint(std::optional<std::string> endpoint);
  void configure_privileged_helper(std::optional<std::string> helper_path, bool enabled);
  void configure_docker_socket_path(std::string_view socket_path);

  // Adapter actions: "" on success, else the adapters' error text unchanged.
  [[nodiscard]] std::string reset_fan_auto(std::uint8_t fan_id) const;
  [[nodiscard]] std::string set_fan_min_rpm(std::uint8_t fan_id, float rpm) const;
  [[nodiscard]] std::string stop_agent_session(std::string_view session_id, bool force) const;

  // ---- End of the interface methods ------------------------------------------------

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

// The waits below sleep their whole duration in one go and are ended early only by
// these two: whoever ends a run or asks for a wake goes through them, so that a waiting
// loop costs no wake-ups while it waits and still sees a stop at once.
// Sets running false and ends every wait on it.
void request_stop(std::atomic<bool>& running);
// Sets wake and ends the waits that watch it.
void request_wake(std::atomic<bool>& wake);

// The steady clock the waits measure with; tests replace it.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() const = 0;
  // Sleeps for duration or until woken() holds, whichever is first; it may also return
  // sooner (the caller looks again). woken is read under the lock request_stop and
  // request_wake take, so no request is missed between the look and the sleep.
  virtual void sleep_for(std::chrono::nanoseconds duration, const std::function<bool()>& woken) const = 0;
};
[[nodiscard]] const WaitClock& steady_wait_clock();

// Returns once duration has passed or as soon as running is false.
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
