// halvern/core/engine/tick.h
//
// The engine's tick: once per interval it samples the machine, turns processes into
// scored, enriched entities, folds them into the history, publishes one numbered
// snapshot and hands it to the history store without ever waiting for the store.
//
//   TickRunner runner(context);        // the real machine
//   TickOutcome outcome = runner.tick();
//   runner.run();                      // the tick slot's body: tick, sleep, until stopped
//
// The runner owns what the tick keeps between ticks (the collector, the facts reader,
// the GPU and sensor samplers and the figures they last gave, the sensor trackers,
// the boot, incident and bridge-process memories, and the deferred history write); a
// restart makes a fresh runner. Not thread-safe: one thread ticks.
//
// Locks: the state lock briefly for the settings, briefly for the capabilities, then
// from the history update to the lag figures; under it the adapter manager's and the
// diagnostics store's locks are taken and the history store's lock is only tried.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/collector/collector.h"
#include "halvern/core/engine/capabilities.h"
#include "halvern/core/engine/engine.h"
#include "halvern/core/engine/incidents.h"
#include "halvern/core/engine/mcp_helpers.h"
#include "halvern/gpu/gpu.h"
#include "halvern/identity/facts_reader.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/host_snapshot.h"
#include "halvern/sensors/sensors.h"

namespace halvern_core::engine {

// A top entity at this friction or more keeps the active cadence.
inline constexpr float kActiveFrictionScore = 45.0f;
// A state lock wait this long or longer is reported.
inline constexpr double kLongStateLockWaitMillis = 500.0;
inline constexpr std::uint64_t kHeartbeatMillis = 600'000;

// Where the tick reads the machine from; every default is the real machine.
struct TickSources {
  // None: Collector().
  std::optional<halvern_collector::CollectorSources> collector = std::nullopt;
  // None: PlatformFactsReader().
  std::optional<halvern_identity::platform::PlatformFactsReader> facts = std::nullopt;
  halvern_gpu::GpuSources gpu{};
  halvern_sensors::SensorSources sensors{};
  // Null: PidfdProcessSignaller.
  std::shared_ptr<ProcessSignaller> signaller = nullptr;
  // The user whose bridge processes are counted; none: this process's.
  std::optional<std::string> own_user = std::nullopt;
  // Measures stages, the GPU interval and the sleep. Never null; outlives the runner.
  const WaitClock* clock = &steady_wait_clock();
};

// The cadence settings copied at the start of a tick.
struct TickSettings {
  std::chrono::milliseconds active_tick{2000};
  std::chrono::milliseconds idle_tick{5000};
  std::chrono::milliseconds low_power_tick{8000};
  std::chrono::milliseconds gpu_sample_interval{30000};
  std::chrono::milliseconds gpu_sample_low_power_interval{60000};
  bool full_collection = false;
  bool adaptive_cadence = true;
};

// The interval until the next tick after publishing host and entities (highest
// friction first): adaptive cadence off gives active; battery or low-power mode
// low-power; an anomaly active; else active when the top entity scores
// kActiveFrictionScore or more or the thermal state is serious or critical, idle
// otherwise (and idle with no entities unless the thermal state is serious or worse).
[[nodiscard]] std::chrono::milliseconds next_tick_interval(
    const TickSettings& settings, const halvern_model::HostSnapshot& host,
    std::span<const halvern_model::EntitySnapshot> entities);

// Sets host.ai_agent_count and host.ai_agent_friction from the AI-agent entities and,
// when the host's GPU is busy, shares its gpu_percent among them by CPU (equally when
// none uses CPU) as metrics.estimated_gpu_percent.
void apply_ai_agent_figures(halvern_model::HostSnapshot& host,
                            std::span<halvern_model::EntitySnapshot> entities);

// "tick-completed" when the tick took at most its target (whole ms), else
// "tick-over-budget".
[[nodiscard]] std::string_view tick_outcome_event_type(std::uint64_t tick_millis,
                                                       std::uint64_t target_millis);
[[nodiscard]] bool is_long_state_lock_wait(double wait_millis);
// Whole milliseconds of a duration (negative counts as 0).
[[nodiscard]] std::uint64_t whole_millis(std::chrono::nanoseconds duration);
// A stage time as event text: three decimals of milliseconds ("12.345").
[[nodiscard]] std::string millis_text(double millis);

// What one tick did, for the loop and for tests.
// Where one tick's time went, wall milliseconds per stage, for the benchmarks: finer
// than the lag metrics (the facts refresh apart from identity resolution, the
// launchers apart from entity building, the package steps apart from the rest of
// enrichment).
struct TickStages {
  bool discovery_scan = false;
  bool counter_tick = false;  // memory and counters were read this tick
  double collect = 0;
  double gpu_sensors = 0;
  double facts = 0;       // cgroups and desktop entries
  double identity = 0;    // resolution alone
  double entities = 0;    // entity building
  double launchers = 0;   // who launched each process
  double friction = 0;
  double packages = 0;    // signing class, package version, reputation
  double enrichment = 0;  // the other enrichment steps
  double history = 0;     // lock wait and history update
  double publish = 0;     // snapshot, events and lag metrics under the lock, less persist
  double persist = 0;
  double total = 0;
};

struct TickOutcome {
  TickStages stages;
  std::uint64_t sequence = 0;
  std::uint64_t tick_millis = 0;
  std::chrono::milliseconds target{0};
  // Left to sleep before the next tick; 0 when the tick took its interval or longer.
  std::chrono::nanoseconds sleep{0};
};

class TickRunner {
 public:
  explicit TickRunner(SlotContext context, TickSources sources = {});
  ~TickRunner();
  TickRunner(const TickRunner&) = delete;
  TickRunner& operator=(const TickRunner&) = delete;

  // One whole tick, without the sleep after it.
  TickOutcome tick();
  // Ticks and sleeps (start to start) until running is cleared.
  void run();

 private:
  struct Memory;
  SlotContext context_;
  const WaitClock* clock_;
  std::unique_ptr<Memory> memory_;
};

// The tick slot's body: a fresh runner of the real machine, run until stopped.
void run_tick_loop(const SlotContext& context);

}  // namespace halvern_core::engine
