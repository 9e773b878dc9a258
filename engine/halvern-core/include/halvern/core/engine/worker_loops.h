// halvern/core/engine/worker_loops.h
//
// The bodies of the engine's periodic slots beside the tick, and the small choices of
// how long each waits after a pass.
//
//   EngineOptions options;
//   options.bodies.slots[...] = ...;            // or
//   options.bodies = default_worker_bodies();   // every slot, the tick included
//
// Every wait is a parameter (WorkerWaits) so tests can run the loops quickly.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/persistence/history_records.h"
#include "halvern/regression/regression.h"
#include "halvern/core/system_log/system_log.h"

#include "halvern/core/engine/engine.h"
#include "halvern/telemetry/exporter.h"

namespace halvern_core::engine {

struct WorkerWaits {
  std::chrono::milliseconds adapter_after_refresh{1000};
  std::chrono::milliseconds adapter_idle{5000};
  // An enabled export waits its interval, but never less than this.
  std::chrono::milliseconds telemetry_minimum{5000};
  std::chrono::milliseconds telemetry_disabled{30000};
  std::chrono::milliseconds maintenance_first{45000};
  std::chrono::milliseconds maintenance_regular{600000};
  // While the store is above kHistoryStoreTargetBytes after a run.
  std::chrono::milliseconds maintenance_over_target{60000};
  // A run at least this long is reported as over budget.
  std::chrono::milliseconds maintenance_budget{5000};
  std::chrono::milliseconds regression_first{120000};
  std::chrono::milliseconds regression_period{21600000};
};

// How far back the regression loop asks the store, and how many hourly points it uses.
inline constexpr std::uint64_t kRegressionWindowMillis = 604'800'000;  // seven days
inline constexpr std::size_t kRegressionMaxPoints = 400;

inline constexpr std::uint64_t kHistoryStoreTargetBytes = 402'653'184;

// Whether a pass of the adapter refresh loop refreshes: some context adapter's
// capability (Chromium debugging, Docker socket, privileged helper, Tarnel, endpoint
// security) is granted.
[[nodiscard]] bool adapter_refresh_qualifies(const CapabilityMap& capabilities);
// After a pass that refreshed: adapter_after_refresh; else adapter_idle.
[[nodiscard]] std::chrono::milliseconds adapter_refresh_wait(bool refreshed,
                                                             const WorkerWaits& waits = {});
// Enabled: max(interval_secs, telemetry_minimum); disabled: telemetry_disabled.
[[nodiscard]] std::chrono::milliseconds telemetry_wait(const halvern_telemetry::OtlpConfig& config,
                                                       const WorkerWaits& waits = {});

// What a maintenance run leads to: the event to record, if any, and the next wait.
struct MaintenanceDecision {
  std::optional<halvern_diagnostics::DiagnosticsEvent> event;
  std::chrono::milliseconds next_wait{0};
};
using MaintenanceResult = std::expected<halvern_persistence::HistoryMaintenanceReport, std::string>;
// result none: the run was skipped (store busy or not open). elapsed_millis: from
// before the lock was tried to the end of the run. A failure records
// "history-maintenance-failed" (field error); a cancelled report
// "history-maintenance-cancelled", an over-budget one "history-maintenance-over-budget"
// (fields elapsed_millis, store_bytes_after, wal_bytes_after, pruned_rows).
[[nodiscard]] MaintenanceDecision decide_maintenance(const std::optional<MaintenanceResult>& result,
                                                     std::uint64_t elapsed_millis,
                                                     const WorkerWaits& waits = {});

// Refreshes the adapters' caches while a qualifying capability is granted, until
// running is cleared. A pass in which a refresh failed ends the loop by throwing
// std::runtime_error with the registry's text, which the engine keeps until stop().
void run_adapter_refresh_loop(const SlotContext& context, const WorkerWaits& waits = {});
// Exports metrics at the exporter's interval while export is enabled and looks again
// every telemetry_disabled while it is not, until running is cleared. Export errors
// are the exporter's to report.
void run_telemetry_loop(const SlotContext& context, const WorkerWaits& waits = {});

// Keeps the history store within bounds: a first wait of maintenance_first (or until
// woken), then runs of the default policy with the engine's cancel flag, only when the
// store's lock is free, until running is cleared. Waits end early when woken.
void run_maintenance_loop(const SlotContext& context, const WorkerWaits& waits = {});

// The "bundle:kind" keys of the regressions already recorded by one run of the loop.
using RegressionMemory = std::set<std::string, std::less<>>;
// Records each finding whose "bundle:kind" key is not yet in memory, in order, with
// the title "<display name>: Memory creep" or "<display name>: Idle CPU rose after
// update" and the finding's message as detail; returns how many were recorded.
std::size_t record_new_regressions(halvern_history::History& history, RegressionMemory& memory,
                                   std::span<const halvern_regression::RegressionFinding> findings,
                                   std::uint64_t now_millis);
// The hourly points of the last kRegressionWindowMillis the store keeps, oldest first;
// empty when the store is busy, not open or the load fails.
[[nodiscard]] std::vector<halvern_model::SystemSnapshot> load_regression_points(
    const SharedHistoryStore& store, std::uint64_t now_millis);
// After regression_first, looks for regressions every regression_period until running
// is cleared, recording each bundle and kind once per run of the loop.
void run_regression_loop(const SlotContext& context, const WorkerWaits& waits = {});

// Makes the source the system-log slot reads; the default reads this machine's journal.
using SystemLogSourceFactory = std::function<std::unique_ptr<system_log::SystemLogSource>()>;
[[nodiscard]] SystemLogSourceFactory journal_source_factory();
// The one-shot system-log pass: reads from the newest recorded marker (else twelve
// hours back) and records the new markers. It keeps its own shares of the store, the
// running flag and the generation, since stop() may release the thread before it ends.
[[nodiscard]] system_log::IngestOutcome run_system_log_once(const SlotContext& context,
                                                            system_log::SystemLogSource& source);
[[nodiscard]] SlotBody system_log_body(SystemLogSourceFactory make_source = journal_source_factory());

// The engine's bodies with the tick (run_tick_loop, the real machine) and these loops
// in their slots.
[[nodiscard]] EngineBodies default_worker_bodies(const WorkerWaits& waits = {},
                                                 SystemLogSourceFactory make_source = journal_source_factory());

}  // namespace halvern_core::engine
