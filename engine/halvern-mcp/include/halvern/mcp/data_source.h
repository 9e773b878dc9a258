// halvern/mcp/data_source.h
//
// The one door through which reports, the export and the MCP server read the engine and
// write back to it, so none of that code sees the engine type. Values cross by copy;
// every fallible operation gives its value or an error text. Implementations are safe
// to call from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/store.h"
#include "halvern/model/runtime.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/persistence/history_records.h"

namespace halvern_mcp {

template <class T>
using DataResult = std::expected<T, std::string>;

class HalvernMcpDataSource {
 public:
  virtual ~HalvernMcpDataSource() = default;

  // A copy of the latest published snapshot.
  [[nodiscard]] virtual DataResult<halvern_model::SystemSnapshot> latest_snapshot() const = 0;
  // The latest snapshot only when its sequence is greater than last_sequence.
  [[nodiscard]] virtual DataResult<std::optional<halvern_model::SystemSnapshot>> latest_snapshot_if_newer(
      std::uint64_t last_sequence) const = 0;
  [[nodiscard]] virtual DataResult<std::uint64_t> latest_sequence() const = 0;
  [[nodiscard]] virtual DataResult<halvern_model::RuntimeLagMetrics> latest_runtime_lag_metrics() const = 0;
  [[nodiscard]] virtual DataResult<halvern_persistence::HistoryRangeSummary> history_range_summary(
      std::uint64_t start_millis, std::uint64_t end_millis) const = 0;
  // At most limit snapshots captured within [start, end] and before before_millis_exclusive
  // when given, newest first.
  [[nodiscard]] virtual DataResult<std::vector<halvern_model::SystemSnapshot>> load_history_page(
      std::uint64_t start_millis, std::uint64_t end_millis, std::optional<std::uint64_t> before_millis_exclusive,
      std::uint32_t limit) const = 0;
  [[nodiscard]] virtual DataResult<halvern_diagnostics::DiagnosticsOverview> diagnostics_overview() const = 0;
  [[nodiscard]] virtual DataResult<std::vector<halvern_diagnostics::DiagnosticsEvent>> query_diagnostics(
      halvern_diagnostics::DiagnosticsQuery query) const = 0;
  // Best effort: an event the engine cannot take is dropped.
  virtual void record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent event) const = 0;
  virtual void record_mcp_runtime_observation(std::uint64_t total_connections, std::size_t active_clients,
                                              std::uint64_t total_requests) const = 0;
};

}  // namespace halvern_mcp
