// halvern/bindings/monitor_engine_protocol.h
//
// The engine object's 53 methods as the application calls them, in the order of the
// engine interface's method table. MonitorEngine implements them over the library;
// a test double implements them over values of its own.
//
//   void refresh(MonitorEngineProtocol& engine, std::uint64_t shown) {
//     if (auto snapshot = engine.latestSnapshotIfNewer(shown)) show(*snapshot);
//   }
//
// Error texts are empty on success. No method reports a failure of the interface
// itself: that stops the program inside the implementation.
//
// The records are only declared here, so that this header stays light; include
// halvern/ffi/records.h where their fields are used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvern_model {
// The fixed underlying type makes both enumerations complete here, so they can be passed by value
// without the records header. It has to match the type in the full definition, or the two
// declarations conflict where both are included.
enum class CapabilityKind : std::uint32_t;
enum class CapabilityState : std::uint32_t;
// An incomplete type is enough to declare a method that returns it or takes it by reference. Code
// that calls or overrides such a method needs the full definition first.
struct FrontmostAppState;
struct RuntimeLagMetrics;
struct SystemSnapshot;
}  // namespace halvern_model

namespace halvern_diagnostics {
struct DiagnosticsEvent;
struct DiagnosticsOverview;
}  // namespace halvern_diagnostics

namespace halvern_persistence {
struct HistoryMaintenanceReport;
}  // namespace halvern_persistence

namespace halvern_ffi {
struct DiagnosticsQuery;
struct HistoryPageLoadResult;
struct HistoryRangeSummary;
struct HistoryRangeSummaryResult;
struct JsonQueryResult;
struct RuntimeCollectionSettingsInput;
struct UiLagMetrics;
}  // namespace halvern_ffi

namespace halvern_bindings {

// Every method is pure virtual, so a new one added here leaves each implementation abstract, and
// unusable, until it overrides it. Arguments of the same type often stand side by side in these
// signatures, and the compiler accepts them swapped.
class MonitorEngineProtocol {
 public:
  using CapabilityKind = halvern_model::CapabilityKind;
  using CapabilityState = halvern_model::CapabilityState;
  using DiagnosticsEvent = halvern_diagnostics::DiagnosticsEvent;
  using DiagnosticsOverview = halvern_diagnostics::DiagnosticsOverview;
  using DiagnosticsQuery = halvern_ffi::DiagnosticsQuery;
  using FrontmostAppState = halvern_model::FrontmostAppState;
  using HistoryMaintenanceReport = halvern_persistence::HistoryMaintenanceReport;
  using HistoryPageLoadResult = halvern_ffi::HistoryPageLoadResult;
  using HistoryRangeSummary = halvern_ffi::HistoryRangeSummary;
  using HistoryRangeSummaryResult = halvern_ffi::HistoryRangeSummaryResult;
  using JsonQueryResult = halvern_ffi::JsonQueryResult;
  using RuntimeCollectionSettingsInput = halvern_ffi::RuntimeCollectionSettingsInput;
  using RuntimeLagMetrics = halvern_model::RuntimeLagMetrics;
  using SystemSnapshot = halvern_model::SystemSnapshot;
  using UiLagMetrics = halvern_ffi::UiLagMetrics;

  // Virtual, so that deleting an implementation through a pointer to this interface runs its own
  // destructor.
  virtual ~MonitorEngineProtocol() = default;

  virtual std::string clearDiagnostics() = 0;
  virtual void clearFrontmostAppState() = 0;
  virtual std::string clearHistory() = 0;
  // Absence and an empty string are different arguments here, and both reach the implementation as
  // given.
  virtual void configureTarnelEndpoint(const std::optional<std::string>& socketPath) = 0;
  virtual void configureChromiumEndpoint(const std::optional<std::string>& endpoint) = 0;
  // Unlike the endpoint calls above, this takes a plain string, so a caller cannot pass an absent
  // path.
  virtual void configureDockerSocketPath(const std::string& socketPath) = 0;
  // The path and the switch are independent: a path may come with enabled false, and enabled true
  // may come without a path.
  virtual void configurePrivilegedHelper(const std::optional<std::string>& helperPath,
                                         bool enabled) = 0;
  virtual void configureRuntimeCollection(const RuntimeCollectionSettingsInput& settings) = 0;
  // The interval is in whole seconds. A fractional value is cut off on conversion, so 0.5 arrives
  // as 0.
  virtual void configureTelemetry(const std::optional<std::string>& endpoint, bool enabled,
                                  std::uint32_t exportIntervalSecs) = 0;
  virtual DiagnosticsOverview diagnosticsOverview() = 0;
  virtual JsonQueryResult diffSnapshotsJson(std::uint64_t beforeMillis, std::uint64_t afterMillis,
                                            const std::vector<std::string>& entityIds,
                                            std::uint32_t limit) = 0;
  virtual JsonQueryResult entityProcessTreeJson(const std::string& entityId) = 0;
  // The limit comes before the window here, but processActionHistoryJson takes the window first.
  // Both are 32-bit numbers, so the wrong order compiles.
  virtual JsonQueryResult explainAnomaliesJson(const std::vector<std::string>& entityIds,
                                               std::uint32_t limit,
                                               std::uint32_t windowMinutes) = 0;
  virtual std::string exportDiagnosticsJson(std::uint32_t limit) = 0;
  virtual std::string exportDiagnosticsQueryJson(const DiagnosticsQuery& query) = 0;
  virtual std::string exportSnapshotJson() = 0;
  virtual JsonQueryResult filterEntitiesJson(const std::string& expression) = 0;
  // An empty optional carries no reason with it. historyRangeSummaryResult takes the same range
  // but returns a record instead of an optional.
  virtual std::optional<HistoryRangeSummary> historyRangeSummary(std::uint64_t startMillis,
                                                                 std::uint64_t endMillis) = 0;
  virtual HistoryRangeSummaryResult historyRangeSummaryResult(std::uint64_t startMillis,
                                                              std::uint64_t endMillis) = 0;
  virtual std::vector<DiagnosticsEvent> latestDiagnostics(std::uint32_t limit) = 0;
  virtual RuntimeLagMetrics latestRuntimeLagMetrics() = 0;
  virtual std::uint64_t latestSequence() = 0;
  // Returned by value, so the caller holds a snapshot of its own; callers that poll can use
  // latestSnapshotIfNewer to receive one only when there is something new.
  virtual SystemSnapshot latestSnapshot() = 0;
  // The caller passes the sequence it already shows. With 41 on screen, an empty result means
  // there is nothing after 41 to draw, and the caller keeps what it has.
  virtual std::optional<SystemSnapshot> latestSnapshotIfNewer(std::uint64_t lastSequence) = 0;
  // The result is a bare vector, so an empty page looks the same whatever caused it. The optional
  // bound lets a caller ask for a page without a cursor, which is not the same as passing 0.
  virtual std::vector<SystemSnapshot> loadHistoryPage(
      std::uint64_t startMillis, std::uint64_t endMillis,
      const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) = 0;
  virtual HistoryPageLoadResult loadHistoryPageResult(
      std::uint64_t startMillis, std::uint64_t endMillis,
      const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) = 0;
  // There is no limit parameter, so a caller can keep the result small only by narrowing the
  // range; the page calls take a limit.
  virtual std::vector<SystemSnapshot> loadHistoryRange(std::uint64_t startMillis,
                                                       std::uint64_t endMillis) = 0;
  virtual std::optional<HistoryMaintenanceReport> maintainHistoryStore(bool aggressive) = 0;
  virtual JsonQueryResult memoryBreakdownJson(const std::string& entityId,
                                              std::uint32_t topRegions) = 0;
  virtual JsonQueryResult persistenceDeepScanJson() = 0;
  virtual JsonQueryResult persistenceScanJson() = 0;
  virtual JsonQueryResult processActionHistoryJson(std::uint32_t windowMinutes,
                                                   std::uint32_t limit) = 0;
  // A string literal converts silently to bool. If dryRun is left out and the reason is written in
  // its place, the literal becomes true, so name the flag's value explicitly.
  virtual JsonQueryResult processActionJson(std::uint32_t pid, const std::string& action,
                                            bool dryRun,
                                            const std::optional<std::string>& reason) = 0;
  virtual JsonQueryResult processInspectJson(std::uint32_t pid) = 0;
  virtual JsonQueryResult processOpenResourcesJson(std::uint32_t pid, std::uint32_t limit) = 0;
  // Duration comes before the stack count, the same order as in profileEntityJson and
  // wakeupAttributionJson. Keep the three alike, since a swap would go unnoticed by the compiler.
  virtual JsonQueryResult processSampleJson(std::uint32_t pid, std::uint32_t durationSeconds,
                                            std::uint32_t topStacks) = 0;
  virtual JsonQueryResult profileEntityJson(const std::string& entityId,
                                            std::uint32_t durationSeconds,
                                            std::uint32_t topStacks) = 0;
  virtual std::vector<DiagnosticsEvent> queryDiagnostics(const DiagnosticsQuery& query) = 0;
  virtual void recordDiagnosticsEvent(const DiagnosticsEvent& event) = 0;
  // The fan number is 8 bits wide. A larger integer wraps on conversion, so 256 would address fan
  // 0; check the range before calling.
  virtual std::string resetFanAuto(std::uint8_t fanId) = 0;
  virtual JsonQueryResult resourceHoldersByFileJson(const std::string& path) = 0;
  // The port is wider than 16 bits, so a number such as 70000 reaches the implementation unchanged
  // instead of wrapping to another port.
  virtual JsonQueryResult resourceHoldersByPortJson(std::uint32_t port) = 0;
  virtual JsonQueryResult selfMemoryAttributionJson(std::uint32_t topRegions) = 0;
  // The key has no absent form, so a caller that turns the feature off still has to pass a string.
  virtual void setBinaryReputationConfig(bool enabled, const std::string& apiKey) = 0;
  virtual void setCapabilityState(CapabilityKind kind, CapabilityState state,
                                  const std::optional<std::string>& detailOverride) = 0;
  virtual std::string setFanMinRpm(std::uint8_t fanId, float rpm) = 0;
  // Starting returns a text while stopLocalMcpServer returns nothing, so only the start can tell
  // its caller that it failed.
  virtual std::string startLocalMcpServer(const std::optional<std::string>& socketPath) = 0;
  virtual std::string stopAgentSession(const std::string& sessionId, bool force) = 0;
  virtual void stopLocalMcpServer() = 0;
  virtual void updateFrontmostAppState(const FrontmostAppState& state) = 0;
  virtual void updateUiLagMetrics(const UiLagMetrics& metrics) = 0;
  virtual std::string verifyTelemetryExport() = 0;
  virtual JsonQueryResult wakeupAttributionJson(const std::string& entityId,
                                                std::uint32_t durationSeconds,
                                                std::uint32_t topStacks) = 0;
};

}  // namespace halvern_bindings
