// The 53 methods of the proxy. Each one names its export and hands it to the one body
// of its shape: methods with the same arguments and result (and so the same export
// signature) share one instantiation.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "halvern/bindings/engine_call.h"
#include "halvern/bindings/engine_value_converter.h"
#include "halvern/bindings/monitor_engine.h"
#include "halvern/ffi/records.h"

namespace halvern_bindings {

namespace {

// The C form of one argument: numbers by value, a truth value as 1 or 0, everything
// else (a text as its raw bytes) in a new library buffer.
template <class T>
auto lowerEngineArgument(const T& value) {
  // Tested before the numbers because the C side takes an int8_t: a bool passed on as it is would
  // fail the signature check in callEngineExport.
  if constexpr (std::same_as<T, bool>) {
    return static_cast<std::int8_t>(value ? 1 : 0);
  } else if constexpr (std::same_as<T, std::uint8_t> || std::same_as<T, std::uint32_t> ||
                       std::same_as<T, std::uint64_t> || std::same_as<T, float>) {
    // Just these four types travel by value. Another number type, such as std::int32_t, would go
    // to the buffer branch until it is added here.
    return value;
  } else {
    // Optional values, lists, records and enumerations all land here, even an optional number. The
    // buffer is not released in this file; it is handed to the export.
    return demandSuccess(EngineValueConverter<T>::lower(value));
  }
}

// The raw result an export returns for a method result.
template <class Result>
using RawEngineResult =
    std::conditional_t<std::is_void_v<Result> || std::same_as<Result, std::uint64_t>, Result,
                       EngineBuffer>;

// Left undefined, so an argument that doesn't fit the specialisation below stops compilation.
template <class Export>
struct ExportSignature;
// Since C++17 noexcept is part of a function's type, so this pattern takes pointers to noexcept
// functions and no others. The first entry of Parameters is the handle and the last is the status.
template <class R, class... P>
struct ExportSignature<R (*)(P...) noexcept> {
  using Raw = R;
  using Parameters = std::tuple<P...>;
};

// One method: clone, lower the arguments in their declared order, call the export in a
// frame, then lift the result and give its buffer back.
template <class Result, class Export, class... Args>
Result callEngineExport(const MonitorEngine& engine, Export exportFunction, const Args&... args) {
  using Signature = ExportSignature<Export>;
  // RawEngineResult knows void, std::uint64_t and buffers. A method returning another plain number
  // needs that alias and the branches at the end of this function extended together.
  static_assert(std::same_as<typename Signature::Raw, RawEngineResult<Result>>,
                "the export's result is not the method result's C form");
  // The decltype only asks for types and lowers nothing. For configureTelemetry the expected list
  // is void*, EngineBuffer, std::int8_t, std::uint32_t, EngineCallStatus*. All buffers have one C
  // type, so the check can't tell a wrong record, or a text in place of an optional text, from the
  // right one; those must be matched to the export by hand.
  static_assert(
      std::same_as<typename Signature::Parameters,
                   std::tuple<void*, decltype(lowerEngineArgument(args))..., EngineCallStatus*>>,
      "the export's parameters are not the handle, the method arguments' C forms and the status");
  // Cloning and lowering happen when makeEngineCall runs this body, not before. The clone call
  // goes through a makeEngineCall of its own with its own status, so the status given here reaches
  // the export alone.
  const auto body = [&](EngineCallStatus* status) {
    // The export receives a clone, so pointer_ stays with the proxy until its destructor. The
    // clone is passed along with the call and is not freed here.
    void* clone = engine.clonePointer();
    // A braced list is evaluated left to right: the buffers are made in declared order.
    std::tuple<decltype(lowerEngineArgument(args))...> lowered{lowerEngineArgument(args)...};
    // Unpacks the tuple between handle and status, the order asserted above. Without method
    // arguments the tuple is empty and the export gets just those two.
    return std::apply(
        [&](auto... arguments) { return exportFunction(clone, arguments..., status); }, lowered);
  };
  if constexpr (std::is_void_v<Result>) {
    makeEngineCall(body);
  } else if constexpr (std::same_as<Result, std::uint64_t>) {
    // A number comes back by value, so there is no buffer to decode or release.
    return makeEngineCall(body);
  } else {
    // The template argument Result alone decides how the returned bytes are decoded. It must name
    // the type the export encodes, since the assertion sees no more than an EngineBuffer.
    return demandSuccess(EngineValueConverter<Result>::lift(makeEngineCall(body)));
  }
}

}  // namespace

// The plainest shape with a buffer result: no arguments, one text back. clearHistory,
// exportSnapshotJson and verifyTelemetryExport use the same instantiation and differ in the export
// pointer alone.
std::string MonitorEngine::clearDiagnostics() {
  return callEngineExport<std::string>(*this,
                                       &halvern_ffi_fn_method_monitorengine_clear_diagnostics);
}

// Nothing is decoded for a void result, but the call still runs through makeEngineCall and its
// status.
void MonitorEngine::clearFrontmostAppState() {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_clear_frontmost_app_state);
}

std::string MonitorEngine::clearHistory() {
  return callEngineExport<std::string>(*this, &halvern_ffi_fn_method_monitorengine_clear_history);
}

// An empty optional is still sent as a buffer made by the optional's converter; it is not turned
// into an empty text or a null pointer. configureChromiumEndpoint shares this shape.
void MonitorEngine::configureTarnelEndpoint(const std::optional<std::string>& socketPath) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_configure_tarnel_endpoint,
                         socketPath);
}

void MonitorEngine::configureChromiumEndpoint(const std::optional<std::string>& endpoint) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_configure_chromium_endpoint,
                         endpoint);
}

// Takes a plain text, which is lowered as raw bytes, unlike the optional texts of the two methods
// above. Both forms are an EngineBuffer in C, so changing one to the other here would compile and
// send different bytes.
void MonitorEngine::configureDockerSocketPath(const std::string& socketPath) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_configure_docker_socket_path,
                         socketPath);
}

// The flag crosses as 1 or 0 after the buffer for the path. Both are sent even when enabled is
// false.
void MonitorEngine::configurePrivilegedHelper(const std::optional<std::string>& helperPath,
                                              bool enabled) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_configure_privileged_helper,
                         helperPath, enabled);
}

// The whole record goes in one buffer, so a change to its fields leaves the export's signature as
// it is and passes the assertions in callEngineExport. The field counts in records.cpp are what
// notice it.
void MonitorEngine::configureRuntimeCollection(const RuntimeCollectionSettingsInput& settings) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_configure_runtime_collection,
                         settings);
}

void MonitorEngine::configureTelemetry(const std::optional<std::string>& endpoint, bool enabled,
                                       std::uint32_t exportIntervalSecs) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_configure_telemetry, endpoint,
                         enabled, exportIntervalSecs);
}

MonitorEngine::DiagnosticsOverview MonitorEngine::diagnosticsOverview() {
  return callEngineExport<DiagnosticsOverview>(
      *this, &halvern_ffi_fn_method_monitorengine_diagnostics_overview);
}

// The two times and the limit go by value and the ids in one buffer, also when the list is empty.
// The times have the same type, so the compiler won't notice if they are swapped.
MonitorEngine::JsonQueryResult MonitorEngine::diffSnapshotsJson(
    std::uint64_t beforeMillis, std::uint64_t afterMillis,
    const std::vector<std::string>& entityIds, std::uint32_t limit) {
  return callEngineExport<JsonQueryResult>(*this,
                                           &halvern_ffi_fn_method_monitorengine_diff_snapshots_json,
                                           beforeMillis, afterMillis, entityIds, limit);
}

// Shares its instantiation with filterEntitiesJson and resourceHoldersByFileJson. A pointer to one
// of the other two exports would compile here just as well.
MonitorEngine::JsonQueryResult MonitorEngine::entityProcessTreeJson(const std::string& entityId) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_entity_process_tree_json, entityId);
}

// The limit comes before the window here, while processActionHistoryJson takes the window first.
// Both are std::uint32_t, so a mix-up compiles.
MonitorEngine::JsonQueryResult MonitorEngine::explainAnomaliesJson(
    const std::vector<std::string>& entityIds, std::uint32_t limit, std::uint32_t windowMinutes) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_explain_anomalies_json, entityIds, limit,
      windowMinutes);
}

std::string MonitorEngine::exportDiagnosticsJson(std::uint32_t limit) {
  return callEngineExport<std::string>(
      *this, &halvern_ffi_fn_method_monitorengine_export_diagnostics_json, limit);
}

// The query record travels as one buffer, where exportDiagnosticsJson passes a bare number by
// value.
std::string MonitorEngine::exportDiagnosticsQueryJson(const DiagnosticsQuery& query) {
  return callEngineExport<std::string>(
      *this, &halvern_ffi_fn_method_monitorengine_export_diagnostics_query_json, query);
}

std::string MonitorEngine::exportSnapshotJson() {
  return callEngineExport<std::string>(*this,
                                       &halvern_ffi_fn_method_monitorengine_export_snapshot_json);
}

MonitorEngine::JsonQueryResult MonitorEngine::filterEntitiesJson(const std::string& expression) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_filter_entities_json, expression);
}

// An absent summary is decoded from the returned buffer as an empty optional.
// historyRangeSummaryResult takes the same arguments but decodes a different record, so the two
// exports can't be exchanged.
std::optional<MonitorEngine::HistoryRangeSummary> MonitorEngine::historyRangeSummary(
    std::uint64_t startMillis, std::uint64_t endMillis) {
  return callEngineExport<std::optional<HistoryRangeSummary>>(
      *this, &halvern_ffi_fn_method_monitorengine_history_range_summary, startMillis, endMillis);
}

MonitorEngine::HistoryRangeSummaryResult MonitorEngine::historyRangeSummaryResult(
    std::uint64_t startMillis, std::uint64_t endMillis) {
  return callEngineExport<HistoryRangeSummaryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_history_range_summary_result, startMillis,
      endMillis);
}

std::vector<MonitorEngine::DiagnosticsEvent> MonitorEngine::latestDiagnostics(std::uint32_t limit) {
  return callEngineExport<std::vector<DiagnosticsEvent>>(
      *this, &halvern_ffi_fn_method_monitorengine_latest_diagnostics, limit);
}

MonitorEngine::RuntimeLagMetrics MonitorEngine::latestRuntimeLagMetrics() {
  return callEngineExport<RuntimeLagMetrics>(
      *this, &halvern_ffi_fn_method_monitorengine_latest_runtime_lag_metrics);
}

// The one method here whose result is a plain number, and so the one that takes the std::uint64_t
// branch of callEngineExport.
std::uint64_t MonitorEngine::latestSequence() {
  return callEngineExport<std::uint64_t>(*this,
                                         &halvern_ffi_fn_method_monitorengine_latest_sequence);
}

MonitorEngine::SystemSnapshot MonitorEngine::latestSnapshot() {
  return callEngineExport<SystemSnapshot>(*this,
                                          &halvern_ffi_fn_method_monitorengine_latest_snapshot);
}

// No sequence numbers are compared on this side: lastSequence is passed on, and whether a snapshot
// comes back is read from the result buffer.
std::optional<MonitorEngine::SystemSnapshot> MonitorEngine::latestSnapshotIfNewer(
    std::uint64_t lastSequence) {
  return callEngineExport<std::optional<SystemSnapshot>>(
      *this, &halvern_ffi_fn_method_monitorengine_latest_snapshot_if_newer, lastSequence);
}

// The optional bound sits in a buffer between numbers passed by value: void*, std::uint64_t,
// std::uint64_t, EngineBuffer, std::uint32_t, status. That keeps "no bound" distinct from a bound
// of 0.
std::vector<MonitorEngine::SystemSnapshot> MonitorEngine::loadHistoryPage(
    std::uint64_t startMillis, std::uint64_t endMillis,
    const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) {
  return callEngineExport<std::vector<SystemSnapshot>>(
      *this, &halvern_ffi_fn_method_monitorengine_load_history_page, startMillis, endMillis,
      beforeMillisExclusive, limit);
}

MonitorEngine::HistoryPageLoadResult MonitorEngine::loadHistoryPageResult(
    std::uint64_t startMillis, std::uint64_t endMillis,
    const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) {
  return callEngineExport<HistoryPageLoadResult>(
      *this, &halvern_ffi_fn_method_monitorengine_load_history_page_result, startMillis, endMillis,
      beforeMillisExclusive, limit);
}

// Has neither a limit nor a page bound; the whole list arrives in one buffer and is decoded before
// the method returns.
std::vector<MonitorEngine::SystemSnapshot> MonitorEngine::loadHistoryRange(
    std::uint64_t startMillis, std::uint64_t endMillis) {
  return callEngineExport<std::vector<SystemSnapshot>>(
      *this, &halvern_ffi_fn_method_monitorengine_load_history_range, startMillis, endMillis);
}

std::optional<MonitorEngine::HistoryMaintenanceReport> MonitorEngine::maintainHistoryStore(
    bool aggressive) {
  return callEngineExport<std::optional<HistoryMaintenanceReport>>(
      *this, &halvern_ffi_fn_method_monitorengine_maintain_history_store, aggressive);
}

MonitorEngine::JsonQueryResult MonitorEngine::memoryBreakdownJson(const std::string& entityId,
                                                                  std::uint32_t topRegions) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_memory_breakdown_json, entityId, topRegions);
}

// Same shape as persistenceScanJson, so the export name is all that separates the two.
MonitorEngine::JsonQueryResult MonitorEngine::persistenceDeepScanJson() {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_persistence_deep_scan_json);
}

MonitorEngine::JsonQueryResult MonitorEngine::persistenceScanJson() {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_persistence_scan_json);
}

// Shares an instantiation with processOpenResourcesJson, although the first number is a window
// here and a pid there.
MonitorEngine::JsonQueryResult MonitorEngine::processActionHistoryJson(std::uint32_t windowMinutes,
                                                                       std::uint32_t limit) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_process_action_history_json, windowMinutes,
      limit);
}

// Mixes the forms: pid by value, action as raw bytes, dryRun as 1 or 0, reason as an encoded
// optional. The action text isn't checked on this side.
MonitorEngine::JsonQueryResult MonitorEngine::processActionJson(
    std::uint32_t pid, const std::string& action, bool dryRun,
    const std::optional<std::string>& reason) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_process_action_json, pid, action, dryRun, reason);
}

MonitorEngine::JsonQueryResult MonitorEngine::processInspectJson(std::uint32_t pid) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_process_inspect_json, pid);
}

MonitorEngine::JsonQueryResult MonitorEngine::processOpenResourcesJson(std::uint32_t pid,
                                                                       std::uint32_t limit) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_process_open_resources_json, pid, limit);
}

// Three numbers of one type in a row; their order here is all that gives them meaning to the
// export.
MonitorEngine::JsonQueryResult MonitorEngine::processSampleJson(std::uint32_t pid,
                                                                std::uint32_t durationSeconds,
                                                                std::uint32_t topStacks) {
  return callEngineExport<JsonQueryResult>(*this,
                                           &halvern_ffi_fn_method_monitorengine_process_sample_json,
                                           pid, durationSeconds, topStacks);
}

MonitorEngine::JsonQueryResult MonitorEngine::profileEntityJson(const std::string& entityId,
                                                                std::uint32_t durationSeconds,
                                                                std::uint32_t topStacks) {
  return callEngineExport<JsonQueryResult>(*this,
                                           &halvern_ffi_fn_method_monitorengine_profile_entity_json,
                                           entityId, durationSeconds, topStacks);
}

// Returns the same list type as latestDiagnostics but sends a query record instead of a limit.
std::vector<MonitorEngine::DiagnosticsEvent> MonitorEngine::queryDiagnostics(
    const DiagnosticsQuery& query) {
  return callEngineExport<std::vector<DiagnosticsEvent>>(
      *this, &halvern_ffi_fn_method_monitorengine_query_diagnostics, query);
}

void MonitorEngine::recordDiagnosticsEvent(const DiagnosticsEvent& event) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_record_diagnostics_event,
                         event);
}

std::string MonitorEngine::resetFanAuto(std::uint8_t fanId) {
  return callEngineExport<std::string>(*this, &halvern_ffi_fn_method_monitorengine_reset_fan_auto,
                                       fanId);
}

MonitorEngine::JsonQueryResult MonitorEngine::resourceHoldersByFileJson(const std::string& path) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_resource_holders_by_file_json, path);
}

// The port is a std::uint32_t and is passed on unchanged. processInspectJson and
// selfMemoryAttributionJson share this shape.
MonitorEngine::JsonQueryResult MonitorEngine::resourceHoldersByPortJson(std::uint32_t port) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_resource_holders_by_port_json, port);
}

MonitorEngine::JsonQueryResult MonitorEngine::selfMemoryAttributionJson(std::uint32_t topRegions) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_self_memory_attribution_json, topRegions);
}

// The flag comes first and the text second, the reverse of configurePrivilegedHelper.
void MonitorEngine::setBinaryReputationConfig(bool enabled, const std::string& apiKey) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_set_binary_reputation_config,
                         enabled, apiKey);
}

// Enumerations aren't numbers to lowerEngineArgument, so kind and state each get a buffer from
// their converter, and the export receives three buffers.
void MonitorEngine::setCapabilityState(CapabilityKind kind, CapabilityState state,
                                       const std::optional<std::string>& detailOverride) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_set_capability_state, kind,
                         state, detailOverride);
}

// Both numbers go by value in their own width, std::uint8_t and float, with no range check on this
// side.
std::string MonitorEngine::setFanMinRpm(std::uint8_t fanId, float rpm) {
  return callEngineExport<std::string>(*this, &halvern_ffi_fn_method_monitorengine_set_fan_min_rpm,
                                       fanId, rpm);
}

std::string MonitorEngine::startLocalMcpServer(const std::optional<std::string>& socketPath) {
  return callEngineExport<std::string>(
      *this, &halvern_ffi_fn_method_monitorengine_start_local_mcp_server, socketPath);
}

// The id is a required text sent as raw bytes, unlike the optional path of startLocalMcpServer.
std::string MonitorEngine::stopAgentSession(const std::string& sessionId, bool force) {
  return callEngineExport<std::string>(
      *this, &halvern_ffi_fn_method_monitorengine_stop_agent_session, sessionId, force);
}

void MonitorEngine::stopLocalMcpServer() {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_stop_local_mcp_server);
}

void MonitorEngine::updateFrontmostAppState(const FrontmostAppState& state) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_update_frontmost_app_state,
                         state);
}

void MonitorEngine::updateUiLagMetrics(const UiLagMetrics& metrics) {
  callEngineExport<void>(*this, &halvern_ffi_fn_method_monitorengine_update_ui_lag_metrics,
                         metrics);
}

std::string MonitorEngine::verifyTelemetryExport() {
  return callEngineExport<std::string>(
      *this, &halvern_ffi_fn_method_monitorengine_verify_telemetry_export);
}

// Same shape as profileEntityJson: one text, then two numbers in the order duration, stacks.
MonitorEngine::JsonQueryResult MonitorEngine::wakeupAttributionJson(const std::string& entityId,
                                                                    std::uint32_t durationSeconds,
                                                                    std::uint32_t topStacks) {
  return callEngineExport<JsonQueryResult>(
      *this, &halvern_ffi_fn_method_monitorengine_wakeup_attribution_json, entityId,
      durationSeconds, topStacks);
}

}  // namespace halvern_bindings
