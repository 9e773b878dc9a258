/*
 * Supplies the bodies that the engine's worker slots run, with the small decision functions behind
 * them. default_worker_bodies binds one body to each slot it fills. Adapter refresh, telemetry,
 * maintenance and regression loop here until the running flag clears, while the system log body
 * makes a single pass and returns. The loops share state through the slot context, copy what they
 * can out from under its locks, and end each pass in a sleep that a stop can cut short. How long
 * to wait and what to report is mostly decided in functions that neither lock nor sleep.
 */
#include "halvern/core/engine/worker_loops.h"
#include "halvern/core/engine/tick.h"

#include <algorithm>
#include <stdexcept>

#include "halvern/core/system_log/journal_source.h"
#include "halvern/time/time.h"

namespace halvern_core::engine {

using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;

// One granted kind from the list is enough, whatever the others say: DockerSocket not granted but
// Tarnel granted gives true. An empty map gives false.
bool adapter_refresh_qualifies(const CapabilityMap& capabilities) {
  for (const auto& [kind, snapshot] : capabilities) {
    switch (kind) {
      case CapabilityKind::ChromiumDebug:
      case CapabilityKind::DockerSocket:
      case CapabilityKind::PrivilegedHelper:
      case CapabilityKind::Tarnel:
      case CapabilityKind::EndpointSecurity:
        if (snapshot.state == CapabilityState::Granted) return true;
        break;
      // Other kinds don't count even when granted, so a new adapter whose cache needs this loop
      // has to be listed above.
      default:
        break;
    }
  }
  return false;
}

// The choice depends on whether a refresh ran, not on whether it changed anything.
std::chrono::milliseconds adapter_refresh_wait(bool refreshed, const WorkerWaits& waits) {
  return refreshed ? waits.adapter_after_refresh : waits.adapter_idle;
}

std::chrono::milliseconds telemetry_wait(const halvern_telemetry::OtlpConfig& config,
                                         const WorkerWaits& waits) {
  // The loop reads the config afresh on each pass, so this wait bounds how late a newly enabled
  // exporter is noticed.
  if (!config.enabled) return waits.telemetry_disabled;
  const std::chrono::milliseconds interval = std::chrono::seconds(config.interval_secs);
  // The floor keeps a tiny or zero interval from spinning the loop. With a minimum of 5000 ms,
  // interval_secs 2 gives 5000 and 10 gives 10000.
  return std::max(interval, waits.telemetry_minimum);
}

void run_adapter_refresh_loop(const SlotContext& context, const WorkerWaits& waits) {
  while (context.running->load()) {
    // The refreshes run without the state lock: only the copy is taken under it.
    const CapabilityMap capabilities = context.state->with([](EngineState& s) { return s.capabilities; });
    const bool refresh = adapter_refresh_qualifies(capabilities);
    if (refresh) {
      if (auto done = context.adapters.registry().refresh_caches(capabilities); !done) {
        // A failed refresh leaves the loop altogether: the exception passes to whoever runs the
        // body, and no further pass or sleep happens here.
        throw std::runtime_error(done.error());
      }
    }
    sleep_with_stop(*context.running, adapter_refresh_wait(refresh, waits));
  }
}

void run_telemetry_loop(const SlotContext& context, const WorkerWaits& waits) {
  while (context.running->load()) {
    // One copy of the config serves the whole pass, so the enabled test and the wait below agree
    // even if the settings change in between.
    const halvern_telemetry::OtlpConfig config =
        context.telemetry->with([](halvern_telemetry::TelemetryExporter& e) { return e.config(); });
    if (config.enabled) {
      // The state and telemetry locks are taken one after the other, never together.
      auto [snapshot, lag] = context.state->with([](EngineState& s) {
        // The pair copies both members under one lock, so the exported snapshot and lag figures
        // belong to the same moment.
        return std::pair(s.latest_snapshot, s.lag_metrics);
      });
      context.telemetry->with([&](halvern_telemetry::TelemetryExporter& e) {
        // The exporter records its own failure events.
        (void)e.export_metrics(*snapshot, lag);
      });
    }
    sleep_with_stop(*context.running, telemetry_wait(config, waits));
  }
}

// Turns the outcome of one pass into an optional event and the next wait. It touches no clock or
// lock, since the caller passes in the elapsed time.
MaintenanceDecision decide_maintenance(const std::optional<MaintenanceResult>& result,
                                       std::uint64_t elapsed_millis, const WorkerWaits& waits) {
  using halvern_diagnostics::DiagnosticsEvent;
  using halvern_diagnostics::DiagnosticsLevel;
  using halvern_diagnostics::DiagnosticsSubsystem;
  // No result means the store was busy or absent. That is not reported, just tried again after the
  // regular wait.
  if (!result) return {std::nullopt, waits.maintenance_regular};
  if (!*result) {
    return {DiagnosticsEvent::builder(DiagnosticsLevel::Error, DiagnosticsSubsystem::Persistence,
                                      "history-maintenance-failed", "Persisted history maintenance failed.")
                .field("error", result->error())
                .build(),
            waits.maintenance_regular};
  }
  // The first star opens the optional, the second the expected. Both were checked above.
  const auto& report = **result;
  MaintenanceDecision decision;
  // The size after pruning decides. A store of exactly the target size counts as within it and
  // gets the regular wait.
  decision.next_wait =
      report.store_bytes_after > kHistoryStoreTargetBytes ? waits.maintenance_over_target : waits.maintenance_regular;
  std::optional<halvern_diagnostics::DiagnosticsEventBuilder> builder;
  // Cancellation is tested before the budget, so a long pass cut short by shutdown is logged as
  // information and not as a slow run.
  if (report.cancelled) {
    builder = DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Persistence,
                                        "history-maintenance-cancelled",
                                        "Cancelled persisted history maintenance during shutdown.");
  } else if (elapsed_millis >= static_cast<std::uint64_t>(waits.maintenance_budget.count())) {
    builder = DiagnosticsEvent::builder(DiagnosticsLevel::Warn, DiagnosticsSubsystem::Persistence,
                                        "history-maintenance-over-budget",
                                        "Persisted history maintenance took longer than expected.");
  }
  // A pass that finished within its budget leaves the builder empty and so produces no event.
  if (builder) {
    decision.event = std::move(*builder)
                         .field("elapsed_millis", elapsed_millis)
                         .field("store_bytes_after", report.store_bytes_after)
                         .field("wal_bytes_after", report.wal_bytes_after)
                         .field("pruned_rows", report.pruned_rows)
                         .build();
  }
  return decision;
}

void run_maintenance_loop(const SlotContext& context, const WorkerWaits& waits) {
  // The first pass is delayed too, but a wake or a stop ends the delay early.
  sleep_until_wake_or_stop(*context.running, *context.wake, waits.maintenance_first);
  const halvern_persistence::HistoryMaintenancePolicy policy{};
  while (context.running->load()) {
    const auto started = std::chrono::steady_clock::now();
    std::optional<MaintenanceResult> result;
    // try_lock keeps this worker from queueing behind other users of the store. Once taken, the
    // lock is held for the whole maintenance call, because store lives until the end of the if.
    if (auto store = context.history_store->try_lock(); store && store->has_value()) {
      result = (*store)->maintain_with_policy_cancellable(policy, *context.cancel);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    auto decision = decide_maintenance(result, static_cast<std::uint64_t>(elapsed.count()), waits);
    if (decision.event) context.diagnostics.emit(std::move(*decision.event));
    sleep_until_wake_or_stop(*context.running, *context.wake, decision.next_wait);
  }
}

// Writes each finding to the history once per app and kind, and returns how many were new. The
// memory belongs to the caller and must outlive a single call for this to work across passes.
std::size_t record_new_regressions(halvern_history::History& history, RegressionMemory& memory,
                                   std::span<const halvern_regression::RegressionFinding> findings,
                                   std::uint64_t now_millis) {
  using halvern_regression::RegressionKind;
  std::size_t recorded = 0;
  for (const auto& finding : findings) {
    const std::string_view kind = halvern_regression::kind_name(finding.kind);
    // Severity and message are not part of the key, so a finding that later gets worse is still
    // treated as already recorded.
    std::string key = finding.bundle_id + ":" + std::string(kind);
    if (memory.contains(key)) continue;
    // Remembering the key at once also drops a repeat within the same batch.
    memory.insert(std::move(key));
    const std::string_view title =
        finding.kind == RegressionKind::MemoryCreep ? "Memory creep" : "Idle CPU rose after update";
    history.record_regression(now_millis, finding.bundle_id, kind, finding.severity,
                              finding.display_name + ": " + std::string(title), finding.message);
    ++recorded;
  }
  return recorded;
}

// A busy store, an absent one and a failed read all end in an empty list, which the regression
// loop takes as nothing to examine.
std::vector<halvern_model::SystemSnapshot> load_regression_points(const SharedHistoryStore& store,
                                                                  std::uint64_t now_millis) {
  std::vector<halvern_model::SystemSnapshot> loaded;
  {
    auto access = store->try_lock();
    if (access && access->has_value()) {
      // The values are unsigned, so a clock reading smaller than the window would wrap on
      // subtraction. With now 500 and a window of 1000 the start is 0.
      const std::uint64_t start = now_millis > kRegressionWindowMillis ? now_millis - kRegressionWindowMillis : 0;
      if (auto rows = (*access)->load_hourly(start, now_millis, static_cast<std::uint32_t>(kRegressionMaxPoints))) {
        loaded = std::move(*rows);
      }
    }
  }
  // Downsampling sits outside the block above so that the store lock is already released.
  return downsample_hourly(std::move(loaded), kRegressionMaxPoints);
}

void run_regression_loop(const SlotContext& context, const WorkerWaits& waits) {
  sleep_with_stop(*context.running, waits.regression_first);
  // Lives as long as this loop. If the body is started again, findings still present are recorded
  // once more.
  RegressionMemory memory;
  while (context.running->load()) {
    // One reading serves the load, the detection and the recorded time, so they all refer to the
    // same moment.
    const std::uint64_t now = halvern_time::now_millis();
    // The store lock is released before the state lock is taken.
    const auto points = load_regression_points(context.history_store, now);
    if (!points.empty()) {
      const auto findings = halvern_regression::detect_regressions(points, now);
      if (!findings.empty()) {
        // The history is part of the engine state, hence the lock. Detection has already finished
        // by then and doesn't hold it up.
        context.state->with([&](EngineState& s) { record_new_regressions(s.history, memory, findings, now); });
      }
    }
    sleep_with_stop(*context.running, waits.regression_period);
  }
}

SystemLogSourceFactory journal_source_factory() {
  return [] { return std::make_unique<system_log::JournalSource>(); };
}

system_log::IngestOutcome run_system_log_once(const SlotContext& context, system_log::SystemLogSource& source) {
  // Shares of their own: the engine may drop its handles while this still reads.
  const halvern_diagnostics::DiagnosticsStore store = context.diagnostics;
  const SharedFlag running = context.running;
  const SharedCounter generation = context.generation;
  // The starting point is derived from the diagnostics store, so this function keeps no position
  // of its own between runs.
  const std::uint64_t since = system_log::system_log_since_millis(store);
  return system_log::ingest_recent_system_markers(store, *running, *generation, context.run_generation, since,
                                                  source);
}

SlotBody system_log_body(SystemLogSourceFactory make_source) {
  return [make_source = std::move(make_source)](const SlotContext& context) {
    // A copy of the whole context keeps every handle alive for as long as the pass runs.
    const SlotContext own = context;
    auto source = make_source();
    // A factory may return null, in which case the body ends without reading anything.
    if (source) (void)run_system_log_once(own, *source);
  };
}

EngineBodies default_worker_bodies(const WorkerWaits& waits, SystemLogSourceFactory make_source) {
  EngineBodies bodies;
  bodies[EngineSlot::Tick] = run_tick_loop;
  // The waits are captured by value because the bodies are called after this function has returned
  // and its reference may be gone.
  bodies[EngineSlot::AdapterRefresh] = [waits](const SlotContext& c) { run_adapter_refresh_loop(c, waits); };
  bodies[EngineSlot::Telemetry] = [waits](const SlotContext& c) { run_telemetry_loop(c, waits); };
  bodies[EngineSlot::Maintenance] = [waits](const SlotContext& c) { run_maintenance_loop(c, waits); };
  bodies[EngineSlot::SystemLog] = system_log_body(std::move(make_source));
  bodies[EngineSlot::Regression] = [waits](const SlotContext& c) { run_regression_loop(c, waits); };
  return bodies;
}

}  // namespace halvern_core::engine
