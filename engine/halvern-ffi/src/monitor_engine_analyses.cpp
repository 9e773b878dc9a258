// The engine object's analyses, process operations and startup scans. Those that read
// the engine get a data source of their own for the one call, so the report takes the
// engine mutex once per read and never holds it while its tools run; the rest touch no
// engine state. The reports apply their own clamps: arguments pass on as they came.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "halvern/ffi/monitor_engine.h"
#include "halvern/mcp/reports/anomaly_explanations.h"
#include "halvern/mcp/reports/filter/entity_filter.h"
#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/reports/persistence/persistence_scan.h"
#include "halvern/mcp/reports/process/inspection.h"
#include "halvern/mcp/reports/process/memory/memory_regions.h"
#include "halvern/mcp/reports/process/memory/self_memory_attribution.h"
#include "halvern/mcp/reports/process/process_action/process_action.h"
#include "halvern/mcp/reports/process/process_tree/process_tree.h"
#include "halvern/mcp/reports/process/resources/open_resources.h"
#include "halvern/mcp/reports/process/sampling/sampling.h"
#include "halvern/mcp/reports/report_writer.h"

namespace halvern_ffi {

namespace {

namespace reports = halvern_mcp::reports;

constexpr std::uint32_t kHighestPort = 65535;

JsonQueryResult from_outcome(std::expected<std::string, std::string> outcome) {
  if (outcome) return JsonQueryResult{.json = std::move(*outcome)};
  return JsonQueryResult{.error_message = std::move(outcome.error())};
}

std::span<const std::string> read_only(const std::vector<std::string>& ids) { return ids; }

// The report's result; the floats its writer had to write as 0 are reported to the
// engine's diagnostics, in one event.
template <class Report>
JsonQueryResult noting_repairs(const MonitorEngine& engine, Report&& report) {
  halvern_mcp::ReportRepairLog repairs;
  JsonQueryResult result = std::forward<Report>(report)();
  if (!repairs.empty()) engine.record_diagnostics_event(halvern_mcp::report_repair_event(repairs));
  return result;
}

}  // namespace

JsonQueryResult MonitorEngine::filter_entities_json(std::string expression) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    const halvern_mcp::HalvernMcpDataSource& reads = *source;
    return from_outcome(halvern_mcp::filter_entities_json(reads, expression));
  });
}

JsonQueryResult MonitorEngine::entity_process_tree_json(std::string entity_id) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    return from_outcome(reports::process::process_tree::entity_process_tree_json(*source, entity_id));
  });
}

JsonQueryResult MonitorEngine::explain_anomalies_json(std::vector<std::string> entity_ids, std::uint32_t limit,
                                                      std::uint32_t window_minutes) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    return from_outcome(
        reports::diagnostics::explain_anomalies_json(*source, read_only(entity_ids), limit, window_minutes));
  });
}

JsonQueryResult MonitorEngine::diff_snapshots_json(std::uint64_t before_millis, std::uint64_t after_millis,
                                                   std::vector<std::string> entity_ids, std::uint32_t limit) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    return from_outcome(
        reports::history::diff_snapshots_json(*source, before_millis, after_millis, read_only(entity_ids), limit));
  });
}

JsonQueryResult MonitorEngine::memory_breakdown_json(std::string entity_id, std::uint32_t top_regions) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    return from_outcome(reports::process::memory::memory_breakdown_json(*source, entity_id, top_regions));
  });
}

JsonQueryResult MonitorEngine::self_memory_attribution_json(std::uint32_t top_regions) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    return from_outcome(reports::process::memory::self_memory_attribution_json(*source, top_regions));
  });
}

JsonQueryResult MonitorEngine::profile_entity_json(std::string entity_id, std::uint32_t duration_seconds,
                                                   std::uint32_t top_stacks) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    return from_outcome(
        reports::process::sampling::profile_entity_json(*source, entity_id, duration_seconds, top_stacks));
  });
}

JsonQueryResult MonitorEngine::wakeup_attribution_json(std::string entity_id, std::uint32_t duration_seconds,
                                                       std::uint32_t top_stacks) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    return from_outcome(
        reports::process::sampling::wakeup_attribution_json(*source, entity_id, duration_seconds, top_stacks));
  });
}

JsonQueryResult MonitorEngine::process_inspect_json(std::uint32_t pid) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    // The one-text entry point cannot tell its report from its error, so the builder and
    // the writer it runs are called here; the user unit folders are the engine's.
    auto host = reports::process::inspection::InspectionHost::from_environment();
    host.home = environment_("HOME");
    host.config_home = environment_("XDG_CONFIG_HOME");
    const auto source = make_data_source();
    auto report = reports::process::inspection::build_process_inspection(*source, pid, host);
    if (!report) return JsonQueryResult{.error_message = std::move(report.error())};
    return JsonQueryResult{.json = halvern_mcp::report_json_text(*report)};
  });
}

JsonQueryResult MonitorEngine::process_action_json(std::uint32_t pid, std::string action, bool dry_run,
                                                   std::optional<std::string> reason) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    return from_outcome(reports::process::process_action::process_action_json(*source, pid, action, dry_run, reason));
  });
}

JsonQueryResult MonitorEngine::process_action_history_json(std::uint32_t window_minutes, std::uint32_t limit) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    const auto source = make_data_source();
    return from_outcome(reports::process::process_action::process_action_history_json(*source, window_minutes, limit));
  });
}

JsonQueryResult MonitorEngine::process_sample_json(std::uint32_t pid, std::uint32_t duration_seconds,
                                                   std::uint32_t top_stacks) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    return from_outcome(reports::process::sampling::process_sample_json(pid, duration_seconds, top_stacks));
  });
}

JsonQueryResult MonitorEngine::process_open_resources_json(std::uint32_t pid, std::uint32_t limit) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    return from_outcome(reports::process::resources::process_open_resources_json(pid, limit));
  });
}

JsonQueryResult MonitorEngine::resource_holders_by_file_json(std::string path) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    return from_outcome(reports::process::resources::resource_holders_by_file_json(path));
  });
}

JsonQueryResult MonitorEngine::resource_holders_by_port_json(std::uint32_t port) const {
  return noting_repairs(*this, [&]() -> JsonQueryResult {
    // Checked before narrowing: 65536 + n must not become port n.
    if (port == 0 || port > kHighestPort) {
      return JsonQueryResult{.error_message = std::string("port must be between 1 and 65535")};
    }
    return from_outcome(
        reports::process::resources::resource_holders_by_port_json(static_cast<std::uint16_t>(port)));
  });
}

namespace {

// The scan reads the engine's HOME and XDG folders, not whatever the process has.
JsonQueryResult startup_scan(bool deep, const halvern_platform::EnvironmentLookup& environment) {
  reports::persistence::PersistenceHost host;
  host.environment = environment;
  // Its one text is always the document: the direct writer cannot fail.
  return JsonQueryResult{.json = reports::persistence::persistence_scan_json_for_mode(deep, host)};
}

}  // namespace

JsonQueryResult MonitorEngine::persistence_scan_json() const {
  return noting_repairs(*this, [&] { return startup_scan(false, environment_); });
}

JsonQueryResult MonitorEngine::persistence_deep_scan_json() const {
  return noting_repairs(*this, [&] { return startup_scan(true, environment_); });
}

}  // namespace halvern_ffi
