/*
 * Samples the machine, publishes the result as a snapshot and repeats until a shared flag is
 * cleared. A tick collects processes and host figures, reaps stale bridges, adds GPU and sensor
 * readings and builds entities. It then locks the shared state to update history, publish, persist
 * and report. What one tick must remember for the next lives in Memory, owned by the runner;
 * settings, the latest snapshot and the lag metrics live in the shared state. The interval chosen
 * near the end decides how long the loop sleeps.
 */
#include "halvern/core/engine/tick.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "halvern/core/adapters/tarnel.h"
#include "halvern/core/pipeline.h"
#include "halvern/diagnostics/event.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"

namespace halvern_core::engine {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsEventBuilder;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::EntityKind;
using halvern_model::EntitySnapshot;
using halvern_model::HostSnapshot;
using halvern_model::SystemSnapshot;
using halvern_model::ThermalState;
using TimePoint = std::chrono::steady_clock::time_point;

// Held as 64 bits so that std::min can compare it directly with 64-bit queue depths before they
// are narrowed.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

double millis_between(TimePoint from, TimePoint to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

bool thermal_pressure(ThermalState state) {
  return state == ThermalState::Serious || state == ThermalState::Critical;
}

// For wall-clock differences: if the clock was set back between two readings, the age is 0 instead
// of a wrapped, enormous number.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// The collection's own timing breakdown, the same in every report event.
struct CollectionFigures {
  double collect_millis = 0;
  float host_refresh_millis = 0;
  float process_refresh_millis = 0;
  float process_sampling_millis = 0;
  float storage_refresh_millis = 0;
  float environment_refresh_millis = 0;
  float post_process_millis = 0;
  bool discovery_scan = false;
  bool sampled_rusage = false;
  std::uint32_t pid_count = 0;
  bool refreshed_memory = false;
};

// Appends to the caller's builder in place. Durations go in as three-decimal text, so a non-finite
// reading becomes "0.000".
void add_collection_fields(DiagnosticsEventBuilder& event, const CollectionFigures& c) {
  event.field("collect_millis", millis_text(c.collect_millis))
      .field("collect_host_refresh_millis", millis_text(c.host_refresh_millis))
      .field("collect_process_refresh_millis", millis_text(c.process_refresh_millis))
      .field("collect_process_sampling_millis", millis_text(c.process_sampling_millis))
      .field("collect_storage_refresh_millis", millis_text(c.storage_refresh_millis))
      .field("collect_environment_refresh_millis", millis_text(c.environment_refresh_millis))
      .field("collect_post_process_millis", millis_text(c.post_process_millis))
      .field("collect_discovery_scan", c.discovery_scan)
      .field("collect_sampled_rusage", c.sampled_rusage)
      .field("collect_process_refresh_pid_count", c.pid_count)
      .field("collect_process_refresh_refreshed_memory", c.refreshed_memory);
}

// Copies only what the collector measured. The tick fills in the frontmost app, GPU, fan,
// temperature, power and AI agent figures afterwards.
HostSnapshot host_from(const halvern_collector::RawHostSample& raw) {
  HostSnapshot host;
  host.cpu_percent = raw.cpu_percent;
  host.memory_used_bytes = raw.memory_used_bytes;
  host.memory_total_bytes = raw.memory_total_bytes;
  host.swap_used_bytes = raw.swap_used_bytes;
  host.compressed_memory_bytes = raw.compressed_memory_bytes;
  host.disk_read_bps = raw.disk_read_bps;
  host.disk_write_bps = raw.disk_write_bps;
  host.network_receive_bps = raw.network_receive_bps;
  host.network_send_bps = raw.network_send_bps;
  host.wakeups_per_second = raw.wakeups_per_second;
  host.thermal_state = raw.thermal_state;
  host.on_battery = raw.on_battery;
  host.battery_charge_percent = raw.battery_charge_percent;
  host.low_power_mode = raw.low_power_mode;
  host.battery_health = raw.battery_health;
  host.boot_session = raw.boot_session;
  host.network_interfaces = raw.network_interfaces;
  host.disks = raw.disks;
  host.bluetooth_devices = raw.bluetooth_devices;
  host.per_core_cpu = raw.per_core_cpu;
  return host;
}

}  // namespace

// ---- Small rules -----------------------------------------------------------------------

std::chrono::milliseconds next_tick_interval(const TickSettings& settings, const HostSnapshot& host,
                                             std::span<const EntitySnapshot> entities) {
  // The checks run in order of priority. A fixed cadence overrides everything, and battery or low
  // power mode outranks an anomaly, so a laptop on battery keeps the slow tick even while one is
  // detected.
  if (!settings.adaptive_cadence) return settings.active_tick;
  if (host.on_battery || host.low_power_mode) return settings.low_power_tick;
  if (std::any_of(entities.begin(), entities.end(),
                  [](const EntitySnapshot& e) { return e.anomaly_detected; })) {
    return settings.active_tick;
  }
  const bool hot = thermal_pressure(host.thermal_state);
  // Must come before front(), which is undefined on an empty list. Thermal pressure alone is
  // enough for the active tick.
  if (entities.empty()) return hot ? settings.active_tick : settings.idle_tick;
  // Looks at the first entity alone, so the result relies on the list having its highest friction
  // score in front.
  return entities.front().friction.total_score >= kActiveFrictionScore || hot
             ? settings.active_tick
             : settings.idle_tick;
}

// Totals the agents first, then splits the host's GPU figure among them by CPU share. With 60% GPU
// and two agents at 30% and 10% CPU, the sum is 40 and they get 45% and 15%.
void apply_ai_agent_figures(HostSnapshot& host, std::span<EntitySnapshot> entities) {
  std::uint32_t count = 0;
  float friction = 0;
  double cpu_sum = 0;
  for (const EntitySnapshot& entity : entities) {
    if (entity.entity_kind != EntityKind::AiAgent) continue;
    if (count < kU32Max) ++count;
    friction += entity.friction.total_score;
    cpu_sum += entity.metrics.cpu_percent;
  }
  host.ai_agent_count = count;
  host.ai_agent_friction = friction;
  // Written as a negated comparison so that NaN returns here as well. Past this line count is at
  // least 1, which the even split below divides by.
  if (!(host.gpu_percent > 0) || count == 0) return;
  for (EntitySnapshot& entity : entities) {
    if (entity.entity_kind != EntityKind::AiAgent) continue;
    // When all agents show zero CPU there is no share to go by, so they split the GPU evenly: 60%
    // over two agents is 30% each.
    entity.metrics.estimated_gpu_percent =
        cpu_sum > 0 ? static_cast<float>(host.gpu_percent * (entity.metrics.cpu_percent / cpu_sum))
                    : host.gpu_percent / static_cast<float>(count);
  }
}

// Reaching the target exactly still counts as completed.
std::string_view tick_outcome_event_type(std::uint64_t tick_millis, std::uint64_t target_millis) {
  return tick_millis <= target_millis ? "tick-completed" : "tick-over-budget";
}

bool is_long_state_lock_wait(double wait_millis) { return wait_millis >= kLongStateLockWaitMillis; }

// Rounds down, so 1,999,999 ns is 1 ms. Negative durations return 0 first, because the unsigned
// cast would turn them into huge values.
std::uint64_t whole_millis(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return 0;
  return static_cast<std::uint64_t>(duration.count()) / 1'000'000;
}

// Gives 12.34567 as "12.346". NaN and infinity are replaced so that a consumer can parse the field
// as a number.
std::string millis_text(double millis) {
  if (!std::isfinite(millis)) return "0.000";
  return fmt::format("{:.3f}", millis);
}

// ---- The runner --------------------------------------------------------------------------

struct TickRunner::Memory {
  halvern_collector::Collector collector;
  halvern_identity::platform::PlatformFactsReader facts;
  pipeline::EntityPipelineCaches entity_caches;
  halvern_gpu::GpuSampler gpu;
  halvern_sensors::SensorSampler sensors;
  std::shared_ptr<ProcessSignaller> signaller;
  std::string own_user;

  // None until the first sample: the first tick samples.
  std::optional<TimePoint> last_gpu_sample;
  // The last successful readings. Ticks between samples, and samples that fail, publish these
  // again instead of dropping to zero.
  float gpu_percent = 0;
  float ane_percent = 0;
  std::uint64_t gpu_memory_bytes = 0;
  std::optional<float> gpu_temperature_celsius;
  std::vector<halvern_model::FanReading> fans;
  std::vector<halvern_model::TemperatureReading> cpu_temperatures;
  std::vector<halvern_model::PowerReading> power_readings;

  // One tracker per sensor family, at the same position as in kSensorFamilies.
  std::array<SensorAvailability, kSensorFamilies.size()> sensor_trackers{};
  std::optional<std::string> last_boot_key;
  HostIncidentMemos host_incidents;
  // Pids signalled lately with the time of the attempt; losing this between ticks would signal a
  // lingering bridge again at once.
  ReapedHelpers reaped_helpers;
  McpHelperLifecycleState lifecycle;

  // Shared and immutable, so keeping it costs no copy.
  std::shared_ptr<const SystemSnapshot> deferred;
  // True while a run of busy ticks lasts. deferred_since keeps the time of the first tick in that
  // run, whereas deferred is replaced by each newer snapshot.
  bool deferring = false;
  std::uint64_t deferred_since = 0;

  // Moves the supplied collector out of the sources, so one TickSources can build one Memory.
  // make_facts does the same.
  static halvern_collector::Collector make_collector(TickSources& s) {
    if (s.collector) return halvern_collector::Collector(std::move(*s.collector));
    return halvern_collector::Collector();
  }
  static halvern_identity::platform::PlatformFactsReader make_facts(TickSources& s) {
    if (s.facts) return std::move(*s.facts);
    return halvern_identity::platform::PlatformFactsReader();
  }

  // Anything the sources leave out gets the real implementation. An unknown user name becomes the
  // empty string, which turns off counting and reaping of bridges.
  explicit Memory(TickSources& s)
      : collector(make_collector(s)),
        facts(make_facts(s)),
        gpu(s.gpu),
        sensors(s.sensors),
        signaller(s.signaller ? s.signaller : std::make_shared<PidfdProcessSignaller>()),
        own_user(s.own_user ? *s.own_user : current_user_name().value_or("")) {}
};

TickRunner::TickRunner(SlotContext context, TickSources sources)
    : context_(std::move(context)),
      clock_(sources.clock),
      memory_(std::make_unique<Memory>(sources)) {}

// Defined here because Memory is an incomplete type in the header, and unique_ptr needs the
// complete type to delete it.
TickRunner::~TickRunner() = default;

TickOutcome TickRunner::tick() {
  Memory& m = *memory_;
  const halvern_diagnostics::DiagnosticsStore& diagnostics = context_.diagnostics;
  const auto emit = [&](DiagnosticsEventBuilder event) { diagnostics.emit(std::move(event).build()); };

  // Durations come from the steady clock, which cannot jump. The wall-clock time below is read
  // once, so all events and the snapshot of this tick carry the same timestamp.
  const TimePoint tick_start = clock_->now();
  const std::uint64_t now = halvern_time::now_millis();
  const auto event = [now](DiagnosticsLevel level, DiagnosticsSubsystem subsystem,
                           std::string_view type, std::string_view message) {
    return DiagnosticsEvent::builder(level, subsystem, type, message).timestamp_millis(now);
  };

  TickSettings settings;
  {
    // Copies the settings and releases the lock at the end of the block, so other users of the
    // state are not blocked during collection. A change made after this point applies from the
    // next tick.
    auto state = context_.state->lock();
    settings = TickSettings{state->active_tick,         state->idle_tick,
                            state->low_power_tick,      state->gpu_sample_interval,
                            state->gpu_sample_low_power_interval, state->full_collection,
                            state->adaptive_cadence};
  }
  m.collector.full_collection = settings.full_collection;
  emit(event(DiagnosticsLevel::Debug, DiagnosticsSubsystem::Engine, "tick-started",
             "Engine tick started."));

  TimePoint stage = clock_->now();
  halvern_collector::RawSnapshot raw = m.collector.collect();
  CollectionFigures collection{
      .collect_millis = millis_between(stage, clock_->now()),
      .host_refresh_millis = raw.host_refresh_millis,
      .process_refresh_millis = raw.process_refresh_millis,
      .process_sampling_millis = raw.process_sampling_millis,
      .storage_refresh_millis = raw.storage_refresh_millis,
      .environment_refresh_millis = raw.environment_refresh_millis,
      .post_process_millis = raw.post_process_millis,
      .discovery_scan = raw.discovery_scan,
      .sampled_rusage = raw.sampled_rusage,
      .pid_count = raw.process_refresh_pid_count,
      .refreshed_memory = raw.process_refresh_refreshed_memory,
  };
  const std::uint64_t process_count = raw.processes.size();

  // Counted before reaping, so stale_count still includes the bridges that are about to be
  // signalled.
  const McpHelperSummary helpers = summarize_mcp_helpers(raw.processes, now, m.own_user);
  const std::uint32_t reaped =
      reap_stale_mcp_helpers(raw.processes, now, m.reaped_helpers, m.own_user, *m.signaller);
  if (reaped > 0) {
    emit(event(DiagnosticsLevel::Warn, DiagnosticsSubsystem::Engine, "mcp-helper-reaped",
               "Terminated orphaned local MCP helper process(es).")
             .field("reaped_count", reaped)
             .field("stale_mcp_helper_count", helpers.stale_count));
  }

  std::optional<halvern_model::FrontmostAppState> frontmost;
  CapabilityMap capabilities;
  {
    // Copies are taken here so that enrichment can use the capabilities later without the lock.
    auto state = context_.state->lock();
    refresh_adapter_capabilities(state->capabilities, context_.adapters, now);
    frontmost = state->frontmost_app;
    capabilities = state->capabilities;
  }

  HostSnapshot host = host_from(raw.host);
  if (frontmost) {
    host.frontmost_app_name = frontmost->app_name;
    host.frontmost_window_title = frontmost->window_title;
  }
  // Starts from the remembered readings, because most of what follows must also work on a tick
  // that takes no GPU sample.
  host.gpu_percent = m.gpu_percent;
  host.ane_percent = m.ane_percent;
  host.gpu_memory_bytes = m.gpu_memory_bytes;
  host.fans = m.fans;
  host.cpu_temperatures = m.cpu_temperatures;
  host.power_readings = m.power_readings;

  const auto gpu_interval = raw.host.on_battery || raw.host.low_power_mode
                                ? settings.gpu_sample_low_power_interval
                                : settings.gpu_sample_interval;
  double gpu_sample_millis = 0;
  // The first tick has no earlier sample and always reads. After that the interval depends on the
  // power state seen in this very collection.
  if (!m.last_gpu_sample || clock_->now() - *m.last_gpu_sample >= gpu_interval) {
    stage = clock_->now();
    if (std::optional<halvern_gpu::GpuSample> gpu = m.gpu.sample()) {
      m.gpu_percent = gpu->gpu_percent;
      m.ane_percent = gpu->ane_percent;
      m.gpu_memory_bytes = gpu->gpu_memory_bytes;
      m.gpu_temperature_celsius = gpu->gpu_temperature_celsius;
      emit(event(DiagnosticsLevel::Debug, DiagnosticsSubsystem::Gpu, "gpu-sample-read",
                 "Read a GPU sample.")
               .field("gpu_percent", gpu->gpu_percent)
               .field("ane_percent", gpu->ane_percent)
               .field("gpu_memory_bytes", gpu->gpu_memory_bytes));
    }
    gpu_sample_millis = millis_between(stage, clock_->now());
    // Set even when the sample came back empty, so a failing GPU source is tried once per interval
    // and not on every tick. The interval runs from the end of the read.
    m.last_gpu_sample = clock_->now();
    host.gpu_percent = m.gpu_percent;
    host.ane_percent = m.ane_percent;
    host.gpu_memory_bytes = m.gpu_memory_bytes;
    host.gpu_temperature_celsius = m.gpu_temperature_celsius;
    // Sensors share the GPU interval. An empty result leaves the earlier fans, temperatures and
    // power readings in both the memory and the host.
    if (std::optional<halvern_sensors::SensorSample> sensors = m.sensors.sample()) {
      m.fans = std::move(sensors->fans);
      m.cpu_temperatures = std::move(sensors->temperatures);
      m.power_readings = std::move(sensors->power);
      host.fans = m.fans;
      host.cpu_temperatures = m.cpu_temperatures;
      host.power_readings = m.power_readings;
    }
  }

  // Checked after the readings are merged into host, so a family whose remembered values are
  // reused does not appear to vanish between samples. The flags, trackers and families share one
  // index and must keep the same order.
  const std::array<bool, 5> available = sensor_families_available(host);
  for (std::size_t i = 0; i < kSensorFamilies.size(); ++i) {
    check_capability_transition(diagnostics, m.sensor_trackers[i], available[i],
                                kSensorFamilies[i].key, kSensorFamilies[i].label, now);
  }

  // Runs after the GPU and sensor block because it is handed the host as filled so far.
  pipeline::EntityPipelineOutput entities = pipeline::run_entity_pipeline(
      m.facts, m.entity_caches, raw.processes, raw.sample_interval_millis, host, frontmost);
  stage = clock_->now();
  const adapters::EnrichmentTimes enrich_times =
      context_.adapters.enrich_entities(entities.entities, capabilities);
  const double enrich_millis = millis_between(stage, clock_->now());

  // Has to come before the history update, which receives the same host and entities, and before
  // both are moved into the snapshot.
  apply_ai_agent_figures(host, entities.entities);

  halvern_model::RuntimeLagMetrics figures;
  TickOutcome outcome;
  TickStages& stages = outcome.stages;
  stages.discovery_scan = raw.discovery_scan;
  stages.counter_tick = raw.process_refresh_refreshed_memory;
  stages.collect = collection.collect_millis;
  stages.gpu_sensors = gpu_sample_millis;
  // The pipeline's timings are nested, so the inner part is subtracted to avoid counting it twice.
  // Identity at 12 ms with 5 ms of facts is shown as 7 and 5. Launchers within attribution and
  // packages within enrichment are handled alike.
  stages.facts = entities.facts_millis;
  stages.identity = entities.identity_millis - entities.facts_millis;
  stages.entities = entities.attribution_millis - entities.launchers_millis;
  stages.launchers = entities.launchers_millis;
  stages.friction = entities.friction_millis;
  stages.packages = enrich_times.package_millis;
  stages.enrichment = enrich_millis - enrich_times.package_millis;
  TimePoint published_from{};
  std::uint64_t sequence = 0;
  std::optional<DiagnosticsEventBuilder> completion;
  {
    // Three readings separate waiting from working. A 2 ms wait and a 5 ms update give a lock wait
    // of 2, an update of 5 and a history time of 7. The lock is then held to the end of this
    // block.
    const TimePoint requested = clock_->now();
    auto state = context_.state->lock();
    const TimePoint locked = clock_->now();
    const double lock_wait_millis = millis_between(requested, locked);
    halvern_history::UpdateResult update =
        state->history.update(now, host, entities.entities, entities.processes);
    const TimePoint updated = clock_->now();
    const double history_update_millis = millis_between(locked, updated);
    const double history_millis = millis_between(requested, updated);
    stages.history = history_millis;
    published_from = updated;
    if (is_long_state_lock_wait(lock_wait_millis)) {
      emit(event(DiagnosticsLevel::Warn, DiagnosticsSubsystem::Engine, "long-state-lock-wait",
                 "Engine tick waited unusually long for the shared state lock.")
               .field("wait_millis", millis_text(lock_wait_millis))
               .field("history_update_millis", millis_text(history_update_millis))
               .field("entities_processed", static_cast<std::uint64_t>(entities.entities.size())));
    }

    // Saturates, so the sequence stays at its maximum instead of wrapping to 0 and seeming to go
    // backwards.
    state->sequence = halvern_platform::saturating_add<std::uint64_t>(state->sequence, 1);
    sequence = state->sequence;
    auto snapshot = std::make_shared<SystemSnapshot>();
    // Reads the entities, so it must stay above the line that moves them into the snapshot.
    snapshot->tarnel_sessions = adapters::tarnel_session_summaries(context_.adapters, entities.entities);
    snapshot->ai_repo_summaries = adapters::ai_repo_summaries(context_.adapters);
    snapshot->sequence = sequence;
    snapshot->captured_at_millis = now;
    snapshot->host = std::move(host);
    snapshot->host_trend = std::move(update.host_trend);
    snapshot->capabilities.reserve(capabilities.size());
    // The map is this tick's own copy, so its values can be moved out without touching the shared
    // state.
    for (auto& entry : capabilities) snapshot->capabilities.push_back(std::move(entry.second));
    snapshot->entities = std::move(entities.entities);
    snapshot->timeline = std::move(update.timeline);
    snapshot->thermal_forecast = std::move(update.thermal_forecast);
    // From here on the snapshot is const. Readers can keep the pointer after the lock is released,
    // and later code must use published, since host and entities have been moved from.
    std::shared_ptr<const SystemSnapshot> published = std::move(snapshot);
    state->latest_snapshot = published;
    const auto with_sequence = [&](DiagnosticsLevel level, DiagnosticsSubsystem subsystem,
                                   std::string_view type, std::string_view message) {
      return event(level, subsystem, type, message).sequence(sequence);
    };

    emit_boot_session_observed(diagnostics, *published, m.last_boot_key);
    emit_host_incident_snapshots(diagnostics, *published, m.host_incidents, *context_.wake);

    // The store is only tried: maintenance may hold it for seconds.
    const TimePoint persist_start = clock_->now();
    std::uint64_t history_depth = 0;
    std::optional<std::uint64_t> recovered_age;
    {
      auto store = context_.history_store->try_lock();
      if (!store) {
        // Only the newest snapshot is kept. If the store is busy at 1000, 2000 and 3000 ms, the
        // events report 0, 1000 and 2000 ms of deferral, and the snapshot of 3000 is the one
        // written later.
        m.deferred = published;
        if (!m.deferring) {
          m.deferring = true;
          m.deferred_since = now;
        }
        history_depth = 1;
        emit(with_sequence(DiagnosticsLevel::Warn, DiagnosticsSubsystem::Persistence,
                           "history-store-busy",
                           "Deferred the latest history write because maintenance held the store lock.")
                 .field("deferred_snapshot", true)
                 .field("deferred_for_millis", minus_or_zero(now, m.deferred_since)));
      } else if (store->has_value()) {
        halvern_persistence::HistoryStore& history_store = **store;
        // The deferred snapshot is older, so it is handed over before the current one. Its age
        // counts from its own capture: kept at 3000 and flushed at 4000 gives 1000, however long
        // the store was busy.
        if (m.deferred) {
          recovered_age = minus_or_zero(now, m.deferred->captured_at_millis);
          history_store.store_immediately(*m.deferred);
          m.deferred.reset();
          m.deferring = false;
        }
        history_store.maybe_store(*published);
        history_depth = history_store.pending_writes();
      }
    }
    // Reported after the block above, when the store lock has been released.
    if (recovered_age) {
      emit(with_sequence(DiagnosticsLevel::Info, DiagnosticsSubsystem::Persistence,
                         "history-store-recovered",
                         "Flushed a deferred history write after store maintenance released the lock.")
               .field("deferred_age_millis", *recovered_age)
               .field("pending_writes", history_depth));
    }
    const double persist_millis = millis_between(persist_start, clock_->now());
    stages.persist = persist_millis;
    // Capped before the figures narrow these depths to 32 bits; an uncapped value would lose its
    // high bits and could look small.
    const std::uint64_t history_queue_depth = std::min(history_depth, kU32Max);
    const std::uint64_t diagnostics_queue_depth = std::min(diagnostics.pending_writes(), kU32Max);

    outcome.target = next_tick_interval(settings, published->host, published->entities);
    const std::uint64_t target_millis = whole_millis(outcome.target);

    emit_mcp_helper_lifecycle(diagnostics, now, sequence, helpers.helper_count, helpers.stale_count,
                              helpers.oldest_age_millis, m.lifecycle);

    const auto add_stage_fields = [&](DiagnosticsEventBuilder& e) {
      e.field("identity_millis", millis_text(entities.identity_millis))
          .field("attribution_millis", millis_text(entities.attribution_millis))
          .field("friction_millis", millis_text(entities.friction_millis))
          .field("enrich_millis", millis_text(enrich_millis))
          .field("history_millis", millis_text(history_millis))
          .field("state_lock_wait_millis", millis_text(lock_wait_millis))
          .field("history_update_millis", millis_text(history_update_millis))
          .field("persist_millis", millis_text(persist_millis));
    };
    const std::uint64_t entity_count = published->entities.size();
    {
      auto e = with_sequence(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine,
                             "snapshot-published", "Published a new system snapshot.");
      e.field("entity_count", entity_count).field("process_count", process_count);
      add_collection_fields(e, collection);
      add_stage_fields(e);
      emit(std::move(e));
    }

    // Measured before the heartbeat, the lag metrics and the completion event, so their cost is
    // missing here but is part of stages.total.
    outcome.tick_millis = whole_millis(clock_->now() - tick_start);
    // Zero means that no heartbeat has been recorded yet, so the first tick writes one.
    if (state->last_heartbeat_millis == 0 ||
        minus_or_zero(now, state->last_heartbeat_millis) >= kHeartbeatMillis) {
      std::uint64_t freelist_pages = 0;
      // Tried, not waited for, as the state lock is still held. A busy or absent store is reported
      // as 0 pages.
      if (auto store = context_.history_store->try_lock(); store && store->has_value()) {
        freelist_pages = (*store)->freelist_pages().value_or(0);
      }
      // Points into the published snapshot, which stays alive through the local shared pointer.
      const EntitySnapshot* top = published->entities.empty() ? nullptr : &published->entities.front();
      auto e = with_sequence(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine, "runtime-heartbeat",
                             "Recorded a low-frequency runtime heartbeat.");
      e.field("entity_count", entity_count)
          .field("process_count", process_count)
          .field("top_entity", top ? std::string_view(top->display_name) : std::string_view("none"))
          .field("top_friction",
                 top ? fmt::format("{:.1f}", top->friction.total_score) : std::string("0.0"))
          .field("target_tick_millis", target_millis)
          .field("tick_millis", outcome.tick_millis);
      add_collection_fields(e, collection);
      e.field("history_queue_depth", history_depth)
          .field("diagnostics_queue_depth", std::min(diagnostics.pending_writes(), kU32Max))
          .field("history_millis", millis_text(history_millis))
          .field("state_lock_wait_millis", millis_text(lock_wait_millis))
          .field("history_update_millis", millis_text(history_update_millis))
          .field("history_freelist_pages", freelist_pages)
          .field("mcp_helper_count", helpers.helper_count)
          .field("stale_mcp_helper_count", helpers.stale_count);
      emit(std::move(e));
      state->last_heartbeat_millis = now;
    }

    // Only the tick's own figures: the MCP counters and interface timings written by
    // other callers meanwhile stay.
    figures = state->lag_metrics;
    figures.oldest_mcp_helper_age_millis = helpers.oldest_age_millis;
    figures.engine_tick_millis = static_cast<float>(outcome.tick_millis);
    figures.collect_millis = static_cast<float>(collection.collect_millis);
    figures.identity_millis = static_cast<float>(entities.identity_millis);
    figures.attribution_millis = static_cast<float>(entities.attribution_millis);
    figures.friction_millis = static_cast<float>(entities.friction_millis);
    figures.enrich_millis = static_cast<float>(enrich_millis);
    figures.history_millis = static_cast<float>(history_millis);
    figures.persist_millis = static_cast<float>(persist_millis);
    figures.gpu_sample_millis = static_cast<float>(gpu_sample_millis);
    figures.target_tick_millis = static_cast<float>(target_millis);
    figures.history_queue_depth = static_cast<std::uint32_t>(history_queue_depth);
    figures.diagnostics_queue_depth = static_cast<std::uint32_t>(diagnostics_queue_depth);
    figures.mcp_helper_count = helpers.helper_count;
    figures.stale_mcp_helper_count = helpers.stale_count;
    // Without a sample of the engine's own process, the previous self figures remain, because
    // figures began as a copy of the shared metrics.
    if (raw.self_process) {
      figures.self_memory_bytes = raw.self_process->memory_bytes;
      figures.self_memory_physical_footprint_bytes = raw.self_process->memory_physical_footprint_bytes;
      figures.self_energy_nj_per_s = raw.self_process->energy_nj_per_s;
      figures.self_cpu_percent = raw.self_process->cpu_percent;
      figures.self_wakeups_per_second = raw.self_process->wakeups_per_second;
    }
    state->lag_metrics.apply_tick(figures, now);

    // Built under the lock, while the sequence and stage timings are in scope, but emitted after
    // the lock is released. Level, type and message use the same comparison and must agree.
    completion.emplace(with_sequence(
        outcome.tick_millis <= target_millis ? DiagnosticsLevel::Debug : DiagnosticsLevel::Warn,
        DiagnosticsSubsystem::Engine, tick_outcome_event_type(outcome.tick_millis, target_millis),
        outcome.tick_millis <= target_millis ? "Engine tick completed."
                                             : "Engine tick exceeded the fast-path budget."));
    completion->field("tick_millis", outcome.tick_millis)
        .field("entity_count", entity_count)
        .field("process_count", process_count);
    add_collection_fields(*completion, collection);
    add_stage_fields(*completion);
  }
  // Covers the time from the end of the history update to the release of the state lock, less
  // persistence, which has a stage of its own.
  stages.publish = millis_between(published_from, clock_->now()) - stages.persist;
  emit(std::move(*completion));
  stages.total = millis_between(tick_start, clock_->now());
  outcome.sequence = sequence;
  // Read again so that the sleep makes up for the whole tick: a 1000 ms target after 300 ms of
  // work leaves 700. An overrun gives zero, not a negative duration.
  const auto elapsed = clock_->now() - tick_start;
  outcome.sleep = elapsed < outcome.target
                      ? std::chrono::duration_cast<std::chrono::nanoseconds>(outcome.target - elapsed)
                      : std::chrono::nanoseconds{0};
  return outcome;
}

void TickRunner::run() {
  // The flag is read between ticks, so a tick already under way finishes before the loop ends.
  // After an overrun the next tick starts without sleeping.
  while (context_.running->load()) {
    const TickOutcome outcome = tick();
    if (outcome.sleep.count() > 0) sleep_with_stop(*context_.running, outcome.sleep, *clock_);
  }
}

void run_tick_loop(const SlotContext& context) {
  // Checked before the runner is built, so a slot that has already been stopped does not set up
  // collectors and samplers for nothing.
  if (!context.running->load()) return;
  TickRunner runner(context);
  runner.run();
}

}  // namespace halvern_core::engine
