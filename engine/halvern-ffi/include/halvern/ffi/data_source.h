// halvern/ffi/data_source.h
//
// The engine's implementation of the data source the reports and the MCP server read
// through. Each operation takes the engine's outer lock for one engine call and lets it
// go again, so a report that reads three things sees the engine at three moments; the
// report's own work happens outside the lock. Copies share the one engine.
//
//   MonitorEngineDataSource source(engine);   // a SharedEngineMutex
//   auto snapshot = source.latest_snapshot(); // or "engine lock poisoned"
#pragma once

#include "halvern/ffi/engine_mutex.h"
#include "halvern/mcp/data_source.h"

namespace halvern_ffi {

class MonitorEngineDataSource final : public halvern_mcp::HalvernMcpDataSource {
 public:
  explicit MonitorEngineDataSource(SharedEngineMutex engine) : engine_(std::move(engine)) {}

  [[nodiscard]] halvern_mcp::DataResult<halvern_model::SystemSnapshot> latest_snapshot() const override;
  [[nodiscard]] halvern_mcp::DataResult<std::optional<halvern_model::SystemSnapshot>> latest_snapshot_if_newer(
      std::uint64_t last_sequence) const override;
  [[nodiscard]] halvern_mcp::DataResult<std::uint64_t> latest_sequence() const override;
  [[nodiscard]] halvern_mcp::DataResult<halvern_model::RuntimeLagMetrics> latest_runtime_lag_metrics()
      const override;
  [[nodiscard]] halvern_mcp::DataResult<halvern_persistence::HistoryRangeSummary> history_range_summary(
      std::uint64_t start_millis, std::uint64_t end_millis) const override;
  [[nodiscard]] halvern_mcp::DataResult<std::vector<halvern_model::SystemSnapshot>> load_history_page(
      std::uint64_t start_millis, std::uint64_t end_millis, std::optional<std::uint64_t> before_millis_exclusive,
      std::uint32_t limit) const override;
  [[nodiscard]] halvern_mcp::DataResult<halvern_diagnostics::DiagnosticsOverview> diagnostics_overview()
      const override;
  [[nodiscard]] halvern_mcp::DataResult<std::vector<halvern_diagnostics::DiagnosticsEvent>> query_diagnostics(
      halvern_diagnostics::DiagnosticsQuery query) const override;
  // Dropped silently when the lock is poisoned.
  void record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent event) const override;
  void record_mcp_runtime_observation(std::uint64_t total_connections, std::size_t active_clients,
                                      std::uint64_t total_requests) const override;

  [[nodiscard]] const SharedEngineMutex& engine() const { return engine_; }

 private:
  SharedEngineMutex engine_;
};

}  // namespace halvern_ffi
