// The engine object's forwarding methods: one engine operation under the engine mutex,
// its result converted before the mutex is let go.
#include <string.h>  // explicit_bzero

#include <exception>
#include <nlohmann/json.hpp>
#include <utility>

#include "halvern/ffi/conversion.h"
#include "halvern/ffi/monitor_engine.h"

namespace halvern_ffi {

namespace {

using halvern_core::engine::Engine;
using halvern_model::SystemSnapshot;
using SharedSnapshot = std::shared_ptr<const SystemSnapshot>;

// Runs call on the locked engine; a poisoned mutex ends the call as a failure.
template <class Call>
decltype(auto) on_engine(const SharedEngineMutex& engine, Call&& call) {
  // The guard lives until the function returns, so the result is built while the mutex is still
  // held. An exception thrown by call unwinds through the guard, poisons the mutex and goes on to
  // the caller.
  auto guard = engine->lock();
  // This test must come before the dereference below. It throws because the return type is
  // whatever call returns, which leaves no common value that could stand for a failed lock.
  if (!guard) throw EngineLockPoisonedError();
  // The first dereference reaches the guard inside the lock result, the second the Engine it
  // protects. The reference handed to call is valid only during the call and must not be kept.
  return std::forward<Call>(call)(**guard);
}

// The published snapshot itself: it never changes, so copies are made outside the lock.
SharedSnapshot published_snapshot(const SharedEngineMutex& engine) {
  // The state's own lock is taken inside the engine mutex. Its temporary lasts until the end of
  // the full expression, so the pointer is copied first. Only the shared_ptr is copied here, which
  // keeps the time under both locks short however large the snapshot is.
  return on_engine(engine, [](Engine& e) -> SharedSnapshot { return e.state()->lock()->latest_snapshot; });
}

}  // namespace

// ---- Snapshot polling and application state --------------------------------------------

std::uint64_t MonitorEngine::latest_sequence() const {
  return on_engine(engine_, [](Engine& e) { return e.latest_sequence(); });
}

// The deep copy happens after the engine mutex is released. The temporary shared_ptr holds a
// reference until the copy is finished, so a newer snapshot published meanwhile cannot free this
// one.
SystemSnapshot MonitorEngine::latest_snapshot() const { return *latest_snapshot_shared(); }

std::optional<SystemSnapshot> MonitorEngine::latest_snapshot_if_newer(std::uint64_t last_sequence) const {
  // The shared variant decides first, so a poll that finds nothing new costs no snapshot copy.
  const SharedSnapshot latest = latest_snapshot_if_newer_shared(last_sequence);
  if (!latest) return std::nullopt;
  return *latest;
}

SharedSnapshot MonitorEngine::latest_snapshot_shared() const { return published_snapshot(engine_); }

SharedSnapshot MonitorEngine::latest_snapshot_if_newer_shared(std::uint64_t last_sequence) const {
  SharedSnapshot latest = published_snapshot(engine_);
  // Equal counts as not newer. With a latest sequence of 8, a caller at 7 gets the snapshot, while
  // callers at 8 or 9 get null.
  if (last_sequence >= latest->sequence) return nullptr;
  return latest;
}

std::string MonitorEngine::export_snapshot_json() const {
  // This stands outside the try block, so a poisoned mutex still throws. Only a failure to
  // serialise is turned into JSON text below, and the serialising itself runs without the engine
  // mutex.
  const SharedSnapshot latest = published_snapshot(engine_);
  try {
    return halvern_model::export_snapshot_json(*latest);
  } catch (const std::exception& error) {
    // The nested braces build an object with one member, {"error": "..."}, so the caller gets a
    // JSON object in this case too.
    return nlohmann::ordered_json{{"error", error.what()}}.dump(2);
  }
}

halvern_model::RuntimeLagMetrics MonitorEngine::latest_runtime_lag_metrics() const {
  return on_engine(engine_, [](Engine& e) { return e.latest_runtime_lag_metrics(); });
}

void MonitorEngine::update_ui_lag_metrics(UiLagMetrics metrics) const {
  // Capturing by reference is sound because on_engine runs the lambda before it returns and does
  // not store it. The conversion also runs under the mutex.
  on_engine(engine_, [&](Engine& e) { e.update_ui_lag_metrics(to_engine_lag_metrics(metrics)); });
}

void MonitorEngine::update_frontmost_app_state(halvern_model::FrontmostAppState state) const {
  on_engine(engine_, [&](Engine& e) { e.update_frontmost_app_state(std::move(state)); });
}

void MonitorEngine::clear_frontmost_app_state() const {
  on_engine(engine_, [](Engine& e) { e.clear_frontmost_app_state(); });
}

// ---- Persisted history -------------------------------------------------------------------

std::vector<SystemSnapshot> MonitorEngine::load_history_page(std::uint64_t start_millis, std::uint64_t end_millis,
                                                             std::optional<std::uint64_t> before_millis_exclusive,
                                                             std::uint32_t limit) const {
  // The engine mutex is held for the whole load, so other engine calls wait for it. A poisoned
  // mutex throws here, whereas load_history_page_result reports it in its return value.
  return on_engine(engine_, [&](Engine& e) {
    return e.load_history_page(start_millis, end_millis, before_millis_exclusive, limit);
  });
}

HistoryPageLoadResult MonitorEngine::load_history_page_result(std::uint64_t start_millis, std::uint64_t end_millis,
                                                              std::optional<std::uint64_t> before_millis_exclusive,
                                                              std::uint32_t limit) const {
  // Locks by hand instead of through on_engine, because a poisoned mutex has to come back as a
  // result record and not as an exception.
  auto guard = engine_->lock();
  // Wrapping the lock's error in std::unexpected lets page_load_result turn both kinds of failure,
  // the lock's and the load's, into the same record.
  if (!guard) return page_load_result(std::unexpected(std::move(guard.error())));
  // The engine's result is converted in the return expression, while the guard is still alive.
  return page_load_result((*guard)->try_load_history_page(start_millis, end_millis, before_millis_exclusive, limit));
}

std::vector<SystemSnapshot> MonitorEngine::load_history_range(std::uint64_t start_millis,
                                                              std::uint64_t end_millis) const {
  return on_engine(engine_, [&](Engine& e) { return e.load_history_range(start_millis, end_millis); });
}

std::optional<HistoryRangeSummary> MonitorEngine::history_range_summary(std::uint64_t start_millis,
                                                                        std::uint64_t end_millis) const {
  // The return type has to be written out: one branch returns nullopt and the other a summary, and
  // a lambda cannot deduce one type from both.
  return on_engine(engine_, [&](Engine& e) -> std::optional<HistoryRangeSummary> {
    auto summary = e.history_range_summary(start_millis, end_millis);
    if (!summary) return std::nullopt;
    return to_interface_summary(*summary);
  });
}

HistoryRangeSummaryResult MonitorEngine::history_range_summary_result(std::uint64_t start_millis,
                                                                      std::uint64_t end_millis) const {
  // Same pattern as load_history_page_result: a failed lock is returned as a failed summary
  // result, while history_range_summary throws for it.
  auto guard = engine_->lock();
  if (!guard) return summary_result(std::unexpected(std::move(guard.error())));
  return summary_result((*guard)->try_history_range_summary(start_millis, end_millis));
}

std::optional<halvern_persistence::HistoryMaintenanceReport> MonitorEngine::maintain_history_store(
    bool aggressive) const {
  return on_engine(engine_, [&](Engine& e) { return e.maintain_history_store(aggressive); });
}

std::string MonitorEngine::clear_history() const {
  // An engine call that returns no text gives the empty string, so a caller cannot tell an absent
  // text from an empty one.
  return on_engine(engine_, [](Engine& e) { return e.clear_history().value_or(std::string()); });
}

// ---- Diagnostics -------------------------------------------------------------------------

std::vector<halvern_diagnostics::DiagnosticsEvent> MonitorEngine::latest_diagnostics(std::uint32_t limit) const {
  return on_engine(engine_, [&](Engine& e) { return e.latest_diagnostics(limit); });
}

std::vector<halvern_diagnostics::DiagnosticsEvent> MonitorEngine::query_diagnostics(DiagnosticsQuery query) const {
  // The query is converted by the same to_engine_query that export_diagnostics_query_json uses, so
  // a given query reaches the engine in the same form on both paths. The parameter is this call's
  // own copy and can be moved from.
  return on_engine(engine_, [&](Engine& e) { return e.query_diagnostics(to_engine_query(std::move(query))); });
}

halvern_diagnostics::DiagnosticsOverview MonitorEngine::diagnostics_overview() const {
  return on_engine(engine_, [](Engine& e) { return e.diagnostics_overview(); });
}

void MonitorEngine::record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent event) const {
  on_engine(engine_, [&](Engine& e) { e.record_diagnostics_event(std::move(event)); });
}

std::string MonitorEngine::export_diagnostics_json(std::uint32_t limit) const {
  return on_engine(engine_, [&](Engine& e) { return e.export_diagnostics_json(limit); });
}

std::string MonitorEngine::export_diagnostics_query_json(DiagnosticsQuery query) const {
  return on_engine(engine_,
                   [&](Engine& e) { return e.export_diagnostics_query_json(to_engine_query(std::move(query))); });
}

std::string MonitorEngine::clear_diagnostics() const {
  // No text from the engine becomes the empty string, as in clear_history.
  return on_engine(engine_, [](Engine& e) { return e.clear_diagnostics().value_or(std::string()); });
}

// ---- Configuration -----------------------------------------------------------------------

void MonitorEngine::configure_runtime_collection(RuntimeCollectionSettingsInput settings) const {
  on_engine(engine_, [&](Engine& e) { e.configure_runtime_collection(to_engine_settings(settings)); });
}

void MonitorEngine::configure_telemetry(std::optional<std::string> endpoint, bool enabled,
                                        std::uint32_t export_interval_secs) const {
  on_engine(engine_, [&](Engine& e) { e.configure_telemetry(std::move(endpoint), enabled, export_interval_secs); });
}

std::string MonitorEngine::verify_telemetry_export() const {
  return on_engine(engine_, [](Engine& e) { return e.verify_telemetry_export(); });
}

void MonitorEngine::configure_tarnel_endpoint(std::optional<std::string> socket_path) const {
  on_engine(engine_, [&](Engine& e) { e.configure_tarnel_endpoint(std::move(socket_path)); });
}

void MonitorEngine::configure_chromium_endpoint(std::optional<std::string> endpoint) const {
  on_engine(engine_, [&](Engine& e) { e.configure_chromium_endpoint(std::move(endpoint)); });
}

void MonitorEngine::configure_docker_socket_path(std::string socket_path) const {
  on_engine(engine_, [&](Engine& e) { e.configure_docker_socket_path(socket_path); });
}

void MonitorEngine::configure_privileged_helper(std::optional<std::string> helper_path, bool enabled) const {
  on_engine(engine_, [&](Engine& e) { e.configure_privileged_helper(std::move(helper_path), enabled); });
}

void MonitorEngine::set_binary_reputation_config(bool enabled, std::string api_key) const {
  // on_engine would throw on a poisoned mutex and skip the wipe below. Here a failed lock only
  // skips the setting, and control still reaches the wipe. The key is passed without std::move, so
  // this string still holds its characters when they are overwritten. The guard's scope ends with
  // the if, so the wipe runs after the mutex is released.
  if (auto guard = engine_->lock()) (*guard)->set_binary_reputation_config(enabled, api_key);
  // The adapters keep their own copy; this one does not linger in freed memory.
  if (!api_key.empty()) explicit_bzero(api_key.data(), api_key.size());
}

void MonitorEngine::set_capability_state(halvern_model::CapabilityKind kind, halvern_model::CapabilityState state,
                                         std::optional<std::string> detail_override) const {
  on_engine(engine_, [&](Engine& e) { e.set_capability_state(kind, state, std::move(detail_override)); });
}

// ---- Fans and the Tarnel terminal --------------------------------------------------------

std::string MonitorEngine::set_fan_min_rpm(std::uint8_t fan_id, float rpm) const {
  auto guard = engine_->lock();
  // The lock's error text becomes the return value, so the caller receives it through the same
  // string as the engine's own answer and needs no exception handling for it.
  if (!guard) return std::move(guard.error());
  return (*guard)->set_fan_min_rpm(fan_id, rpm);
}

std::string MonitorEngine::reset_fan_auto(std::uint8_t fan_id) const {
  // Reports a failed lock in the returned string, as set_fan_min_rpm does.
  auto guard = engine_->lock();
  if (!guard) return std::move(guard.error());
  return (*guard)->reset_fan_auto(fan_id);
}

std::string MonitorEngine::stop_agent_session(std::string session_id, bool force) const {
  // Unlike the two fan calls, this one throws when the mutex is poisoned. Its returned string
  // comes from the engine alone.
  return on_engine(engine_, [&](Engine& e) { return e.stop_agent_session(session_id, force); });
}

}  // namespace halvern_ffi
