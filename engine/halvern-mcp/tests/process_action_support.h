// Snapshots of the processes a process-action test started, and a data source whose
// diagnostics go to a real store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "halvern/diagnostics/store.h"
#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/process/process_action/execution.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::testing {

// The constructor is not explicit, so tests can write a process as a short list: {412, 1} is pid
// 412 with parent 1. Start time and path come after the parent, so a process without one needs
// std::nullopt there.
struct SnapshotProcess {
  SnapshotProcess(std::uint32_t pid, std::optional<std::uint32_t> parent, std::uint64_t start_time_millis = 0,
                  std::optional<std::string> executable_path = std::nullopt)
      : pid(pid), parent(parent), start_time_millis(start_time_millis), executable_path(std::move(executable_path)) {}
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent;  // written as the attribution writes it
  // 0 stands for a start time that was not given or could not be read.
  std::uint64_t start_time_millis = 0;
  std::optional<std::string> executable_path;
};

// The process as the collector would show it now: its live start time and executable.
inline SnapshotProcess live_process(std::uint32_t pid, std::optional<std::uint32_t> parent = std::nullopt) {
  namespace action = halvern_mcp::reports::process::process_action;
  SnapshotProcess process{pid, parent, 0, std::nullopt};
  // If the process has already gone, either read can fail and leaves its field at 0 or empty. No
  // error is raised, so a test that needs a real identity must check for it.
  if (auto start = action::live_process_start_millis(pid)) process.start_time_millis = *start;
  if (auto path = action::live_executable_path(pid)) process.executable_path = *path;
  return process;
}

// One entity "entity-test" ("Test Entity") holding every process as a component.
inline halvern_model::SystemSnapshot snapshot_of(const std::vector<SnapshotProcess>& processes) {
  halvern_model::SystemSnapshot snapshot;
  // Fixed at 1, so two snapshots built here cannot be told apart by sequence.
  snapshot.sequence = 1;
  halvern_model::EntitySnapshot entity;
  entity.entity_id = "entity-test";
  entity.display_name = "Test Entity";
  for (const auto& process : processes) {
    halvern_model::ComponentSnapshot component;
    component.kind = halvern_model::ComponentKind::Process;
    component.title = fmt::format("process {}", process.pid);
    component.process_id = process.pid;
    component.start_time_millis = process.start_time_millis;
    component.executable_path = process.executable_path;
    // This text is the only trace of the parent: no numeric field is set, so the planner has to
    // find the pid between "(pid " and ")". Changing the format would leave tree plans with the
    // root alone. Without a parent the summary stays unset.
    if (process.parent) component.parent_summary = fmt::format("halvern_test_child (pid {})", *process.parent);
    entity.components.push_back(std::move(component));
  }
  snapshot.entities.push_back(std::move(entity));
  return snapshot;
}

// Snapshot fixed; events recorded in and queried from a real diagnostics store.
class StoreDataSource final : public HalvernMcpDataSource {
 public:
  // Takes the store by value, so the source keeps its own member for as long as it lives, apart
  // from the caller's variable.
  explicit StoreDataSource(halvern_diagnostics::DiagnosticsStore store) : store_(std::move(store)) {}
  // Public so that a test can set it directly; latest_sequence follows whatever sequence it
  // carries.
  halvern_model::SystemSnapshot snapshot;

  [[nodiscard]] DataResult<halvern_model::SystemSnapshot> latest_snapshot() const override { return snapshot; }
  [[nodiscard]] DataResult<std::optional<halvern_model::SystemSnapshot>> latest_snapshot_if_newer(
      std::uint64_t) const override {
    // The sequence passed in is ignored: the snapshot is returned even when the caller already has
    // it.
    return snapshot;
  }
  [[nodiscard]] DataResult<std::uint64_t> latest_sequence() const override { return snapshot.sequence; }
  [[nodiscard]] DataResult<halvern_model::RuntimeLagMetrics> latest_runtime_lag_metrics() const override {
    return halvern_model::RuntimeLagMetrics{};
  }
  [[nodiscard]] DataResult<halvern_persistence::HistoryRangeSummary> history_range_summary(
      std::uint64_t, std::uint64_t) const override {
    // An error and not an empty summary, so a report that starts to depend on history fails
    // visibly.
    return std::unexpected(std::string("no history here"));
  }
  [[nodiscard]] DataResult<std::vector<halvern_model::SystemSnapshot>> load_history_page(
      std::uint64_t, std::uint64_t, std::optional<std::uint64_t>, std::uint32_t) const override {
    return std::unexpected(std::string("no history here"));
  }
  [[nodiscard]] DataResult<halvern_diagnostics::DiagnosticsOverview> diagnostics_overview() const override {
    return std::unexpected(std::string("no overview here"));
  }
  [[nodiscard]] DataResult<std::vector<halvern_diagnostics::DiagnosticsEvent>> query_diagnostics(
      halvern_diagnostics::DiagnosticsQuery query) const override {
    // Goes to the real store, so its own searching and limits take part in the history tests.
    return store_.query(query);
  }
  void record_diagnostics_event(halvern_diagnostics::DiagnosticsEvent event) const override {
    store_.emit(std::move(event));
  }
  // Dropped, so the store holds just the events that were recorded as diagnostics.
  void record_mcp_runtime_observation(std::uint64_t, std::size_t, std::uint64_t) const override {}

 private:
  halvern_diagnostics::DiagnosticsStore store_;
};

}  // namespace halvern_mcp::testing
