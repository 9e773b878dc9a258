// halvern/bridge/engine/engine_bridge.h
//
// The application's one way into the engine: it holds the engine proxy for the
// application's lifetime and offers one method per engine method, mostly plain
// forwarding under the application's names, with these adaptations: an error text
// comes back absent on success (an empty text, and only that), the frontmost
// application is stamped with the current time, the collection settings are built from
// their seven values, and the three polling methods are declared able to fail (they
// never do).
//
//   halvern_bridge::EngineBridge bridge;  // creates and starts the engine
//   if (auto snapshot = bridge.latestSnapshotIfNewer(shown); snapshot && *snapshot) {
//     show(**snapshot);
//   }
//   if (auto failure = bridge.startLocalMcpServer(std::nullopt)) report(*failure);
//
// No lock, queue, cache or thread: each call blocks its caller for the engine's work
// (a sample for its duration, a scan for seconds); which thread calls is the caller's
// choice. Releasing the bridge releases the engine, which then stops.
//
// The records are only declared here; include halvern/ffi/records.h to use them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/monitor_engine_protocol.h"

namespace halvern_platform {
class Clock;
}

namespace halvern_bridge {

class EngineBridge {
 public:
  using Engine = halvern_bindings::MonitorEngineProtocol;
  using CapabilityKind = Engine::CapabilityKind;
  using CapabilityState = Engine::CapabilityState;
  using DiagnosticsEvent = Engine::DiagnosticsEvent;
  using DiagnosticsOverview = Engine::DiagnosticsOverview;
  using DiagnosticsQuery = Engine::DiagnosticsQuery;
  using HistoryMaintenanceReport = Engine::HistoryMaintenanceReport;
  using HistoryPageLoadResult = Engine::HistoryPageLoadResult;
  using HistoryRangeSummary = Engine::HistoryRangeSummary;
  using HistoryRangeSummaryResult = Engine::HistoryRangeSummaryResult;
  using JsonQueryResult = Engine::JsonQueryResult;
  using RuntimeLagMetrics = Engine::RuntimeLagMetrics;
  using SystemSnapshot = Engine::SystemSnapshot;
  using UiLagMetrics = Engine::UiLagMetrics;

  // Makes the engine proxy, which checks the interface and creates and starts the
  // engine; the only place the application makes one.
  EngineBridge();

  // Over an engine the caller made (a test double), stamping with clock; both must be
  // given (a null engine stops the program) and the clock must outlive the bridge.
  explicit EngineBridge(std::unique_ptr<Engine> engine);
  EngineBridge(std::unique_ptr<Engine> engine, const halvern_platform::Clock& clock);

  EngineBridge(const EngineBridge&) = delete;
  EngineBridge& operator=(const EngineBridge&) = delete;
  ~EngineBridge();

  // Polling, declared able to fail.
  std::expected<SystemSnapshot, std::string> latestSnapshot();
  // The latest snapshot when its sequence is greater than since, else absent.
  std::expected<std::optional<SystemSnapshot>, std::string> latestSnapshotIfNewer(
      std::uint64_t since);
  std::expected<std::uint64_t, std::string> latestSequence();
  RuntimeLagMetrics latestRuntimeLagMetrics();

  // The application's findings and settings.
  void setCapability(CapabilityKind kind, CapabilityState state,
                     const std::optional<std::string>& detail);
  // Stamped with the current time in milliseconds since 1970 (0 before it).
  void updateFrontmostAppState(const std::string& appName,
                               const std::optional<std::string>& bundleId,
                               const std::optional<std::string>& executablePath,
                               const std::optional<std::string>& windowTitle);
  void clearFrontmostAppState();
  void configureChromiumEndpoint(const std::optional<std::string>& endpoint);
  void configureDockerSocketPath(const std::string& socketPath);
  void configurePrivilegedHelper(const std::optional<std::string>& path, bool enabled);
  void configureTarnelEndpoint(const std::optional<std::string>& socketPath);
  void setBinaryReputationConfig(bool enabled, const std::string& apiKey);
  void configureTelemetry(const std::optional<std::string>& endpoint, bool enabled,
                          std::uint32_t exportIntervalSeconds);
  // The values pass unchanged: converting and raising them is the caller's, and the
  // engine applies its own floors.
  void configureRuntimeCollection(bool fullCollection, bool adaptiveCadence,
                                  std::uint64_t activeTickMillis, std::uint64_t idleTickMillis,
                                  std::uint64_t lowPowerTickMillis,
                                  std::uint64_t gpuSampleIntervalMillis,
                                  std::uint64_t gpuSampleLowPowerIntervalMillis);
  void updateUiLagMetrics(const UiLagMetrics& metrics);

  // Absent on success, else the engine's error text (a blank text is an error too).
  std::optional<std::string> verifyTelemetryExport();
  std::optional<std::string> stopAgentSession(const std::string& sessionId, bool force);
  std::optional<std::string> setFanMinRpm(std::uint8_t fanId, float rpm);
  std::optional<std::string> resetFanAuto(std::uint8_t fanId);
  std::optional<std::string> startLocalMcpServer(const std::optional<std::string>& socketPath);
  std::optional<std::string> clearDiagnostics();
  std::optional<std::string> clearHistory();
  void stopLocalMcpServer();

  // Analyses and process operations; several block for seconds.
  std::string exportSnapshotJSON();
  JsonQueryResult diffSnapshotsJSON(std::uint64_t beforeMillis, std::uint64_t afterMillis,
                                    const std::vector<std::string>& entityIds, std::uint32_t limit);
  JsonQueryResult explainAnomaliesJSON(const std::vector<std::string>& entityIds,
                                       std::uint32_t limit, std::uint32_t windowMinutes);
  JsonQueryResult entityProcessTreeJSON(const std::string& entityId);
  JsonQueryResult memoryBreakdownJSON(const std::string& entityId, std::uint32_t topRegions);
  JsonQueryResult selfMemoryAttributionJSON(std::uint32_t topRegions);
  JsonQueryResult profileEntityJSON(const std::string& entityId, std::uint32_t durationSeconds,
                                    std::uint32_t topStacks);
  JsonQueryResult wakeupAttributionJSON(const std::string& entityId, std::uint32_t durationSeconds,
                                        std::uint32_t topStacks);
  JsonQueryResult processInspectJSON(std::uint32_t pid);
  JsonQueryResult persistenceScanJSON();
  JsonQueryResult persistenceDeepScanJSON();
  JsonQueryResult filterEntitiesJSON(const std::string& expression);
  JsonQueryResult processOpenResourcesJSON(std::uint32_t pid, std::uint32_t limit);
  JsonQueryResult resourceHoldersByPortJSON(std::uint32_t port);
  JsonQueryResult resourceHoldersByFileJSON(const std::string& path);
  JsonQueryResult processSampleJSON(std::uint32_t pid, std::uint32_t durationSeconds,
                                    std::uint32_t topStacks);
  JsonQueryResult processActionJSON(std::uint32_t pid, const std::string& action, bool dryRun,
                                    const std::optional<std::string>& reason);
  JsonQueryResult processActionHistoryJSON(std::uint32_t windowMinutes, std::uint32_t limit);

  // History.
  std::vector<SystemSnapshot> loadHistoryRange(std::uint64_t startMillis, std::uint64_t endMillis);
  std::vector<SystemSnapshot> loadHistoryPage(
      std::uint64_t startMillis, std::uint64_t endMillis,
      const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit);
  std::optional<HistoryRangeSummary> historyRangeSummary(std::uint64_t startMillis,
                                                         std::uint64_t endMillis);
  HistoryRangeSummaryResult historyRangeSummaryResult(std::uint64_t startMillis,
                                                      std::uint64_t endMillis);
  HistoryPageLoadResult loadHistoryPageResult(
      std::uint64_t startMillis, std::uint64_t endMillis,
      const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit);
  std::optional<HistoryMaintenanceReport> maintainHistoryStore(bool aggressive);

  // Diagnostics.
  std::vector<DiagnosticsEvent> latestDiagnostics(std::uint32_t limit);
  std::vector<DiagnosticsEvent> queryDiagnostics(const DiagnosticsQuery& query);
  DiagnosticsOverview diagnosticsOverview();
  std::string exportDiagnosticsJSON(std::uint32_t limit);
  std::string exportDiagnosticsQueryJSON(const DiagnosticsQuery& query);
  void recordDiagnosticsEvent(const DiagnosticsEvent& event);

 private:
  const std::unique_ptr<Engine> engine_;
  const halvern_platform::Clock& clock_;
};

}  // namespace halvern_bridge
