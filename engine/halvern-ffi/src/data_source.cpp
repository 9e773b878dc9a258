// The data source over the engine's outer lock: one lock per operation.
#include "halvern/ffi/data_source.h"

namespace halvern_ffi {

namespace {

// Runs call on the locked engine; the poisoned lock's text otherwise.
template <class Call>
auto with_engine(const SharedEngineMutex& engine, Call&& call)
    -> halvern_mcp::DataResult<std::invoke_result_t<Call, halvern_core::engine::Engine&>> {
  // The guard lives until the return value has been built, so call runs entirely under the lock.
  // The lambdas passed in below return by value, which keeps references into the engine from
  // outliving the guard.
  auto guard = engine->lock();
  if (!guard) return std::unexpected(std::move(guard.error()));
  // The first star unwraps the lock result, the second goes through the guard to the engine.
  return std::forward<Call>(call)(**guard);
}

// Joins two layers of failure into one: the outer error means the lock could not be taken, the
// inner one that the engine's own call failed. The caller gets either as the same kind of error.
template <class T>
halvern_mcp::DataResult<T> flatten(halvern_mcp::DataResult<std::expected<T, std::string>> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return std::move(*result);
}

}  // namespace

using halvern_core::engine::Engine;

halvern_mcp::DataResult<halvern_model::SystemSnapshot> MonitorEngineDataSource::latest_snapshot() const {
  return with_engine(engine_, [](Engine& engine) { return engine.latest_snapshot(); });
}

// An error here means that the lock failed, while an empty optional is the engine's own answer.
// Capturing last_sequence by reference works because with_engine runs the lambda before it
// returns.
halvern_mcp::DataResult<std::optional<halvern_model::SystemSnapshot>> MonitorEngineDataSource::latest_snapshot_if_newer(
    std::uint64_t last_sequence) const {
  return with_engine(engine_, [&](Engine& engine) { return engine.latest_snapshot_if_newer(last_sequence); });
}

// The lock is released again on return, so the engine may have moved on before the caller's next
// call; two calls do not form one consistent read.
halvern_mcp::DataResult<std::uint64_t> MonitorEngineDataSource::latest_sequence() const {
  return with_engine(engine_, [](Engine& engine) { return engine.latest_sequence(); });
}

halvern_mcp::DataResult<halvern_model::RuntimeLagMetrics> MonitorEngineDataSource::latest_runtime_lag_metrics() const {
  return with_engine(engine_, [](Engine& engine) { return engine.latest_runtime_lag_metrics(); });
}

// The try_ call returns an expected of its own, so with_engine yields one expected inside another;
// flatten brings that down to the declared return type.
halvern_mcp::DataResult<halvern_persistence::HistoryRangeSummary> MonitorEngineDataSource::history_range_summary(
    std::uint64_t start_millis, std::uint64_t end_millis) const {
  return flatten(with_engine(
      engine_, [&](Engine& engine) { return engine.try_history_range_summary(start_millis, end_millis); }));
}

halvern_mcp::DataResult<std::vector<halvern_model::SystemSnapshot>> MonitorEngineDataSource::load_history_page(
    std::uint64_t start_millis, std::uint64_t end_millis, std::optional<std::uint64_t> before_millis_exclusive,
    std::uint32_t limit) const {
  return flatten(with_engine(engine_, [&](Engine& engine) {
    return engine.try_load_history_page(start_millis, end_millis, before_millis_exclusive, limit);
  }));
}

halvern_mcp::DataResult<halvern_diagnostics::DiagnosticsOverview> MonitorEngineDataSource::diagnostics_overview()
    const {
  return with_engine(engine_, [](Engine& engine) { return engine.diagnostics_overview(); });
}

// The lambda moves from the captured query, which is sound because with_engine calls it at most
// once, and not at all when the lock fails.
halvern_mcp::DataResult<std::vector<halvern_diagnostics::DiagnosticsEvent>> MonitorEngineDataSource::query_diagnostics(
    halvern_diagnostics::DiagnosticsQuery query) const {
  return with_engine(engine_, [&](Engine& engine) { return engine.query_diagnostics(std::move(query)); });
}

// There is no result to carry an error, so the event is dropped when the lock fails. The guard is
// scoped to the if statement and covers the whole call.
void MonitorEngineDataSource::record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent event) const {
  if (auto guard = engine_->lock()) (*guard)->record_diagnostics_event(std::move(event));
}

// As with record_diagnostics_event, a failed lock means the observation is skipped without notice.
void MonitorEngineDataSource::record_mcp_runtime_observation(std::uint64_t total_connections,
                                                             std::size_t active_clients,
                                                             std::uint64_t total_requests) const {
  if (auto guard = engine_->lock()) {
    (*guard)->record_mcp_runtime_observation(total_connections, active_clients, total_requests);
  }
}

}  // namespace halvern_ffi
