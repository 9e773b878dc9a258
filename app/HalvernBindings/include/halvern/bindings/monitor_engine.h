// halvern/bindings/monitor_engine.h
//
// The application's proxy of the library's engine object: its handle, how it is made,
// cloned for every call and given back. The proxy owns exactly one reference to the
// engine object while it holds a handle; every method hands the export a clone, which
// the export takes over; destroying the proxy gives its reference back, and the last
// reference stops the engine on the thread that releases it.
//
//   MonitorEngine engine;  // creates and starts the engine
//   std::uint64_t sequence = engine.latestSequence();
//
// Each method makes one call of its export on the caller's thread: the clone, then the
// arguments lowered in order (numbers by value, a truth value as int8_t 1 or 0, a text
// as its raw bytes, anything else in the codec's bytes), then the export, then the
// result lifted (a text over the whole buffer, a value that must use every byte) and its
// buffer given back. Any failure of that stops the program. Every method stays
// overridable.
//
// A test double derives from MonitorEngine, is made with NoPointer and holds no handle;
// releasing it calls nothing in the library, and the methods it does not override stop
// the program when called.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/engine_interface_error.h"
#include "halvern/bindings/monitor_engine_protocol.h"

namespace halvern_bindings {

class MonitorEngine : public MonitorEngineProtocol {
 public:
  struct UnsafeFromRawPointer {
    explicit UnsafeFromRawPointer() = default;
  };
  static constexpr UnsafeFromRawPointer unsafeFromRawPointer{};

  // Creates the engine object through the constructor's frame and adopts its handle.
  // A failed construction, or a null handle, stops the program.
  MonitorEngine();

  // Adopts handle and the one reference it carries; no clone is made.
  MonitorEngine(UnsafeFromRawPointer, void* handle) noexcept : pointer_(handle) {}

  MonitorEngine(const MonitorEngine&) = delete;
  MonitorEngine& operator=(const MonitorEngine&) = delete;

  // Gives the proxy's reference back through a frame, if it holds a handle.
  virtual ~MonitorEngine();

  // The handle with one more reference, for one export to take over. An empty proxy
  // has none to clone: unexpectedNullPointer stops the program.
  [[nodiscard]] virtual void* clonePointer() const;

  std::string clearDiagnostics() override;
  void clearFrontmostAppState() override;
  std::string clearHistory() override;
  void configureTarnelEndpoint(const std::optional<std::string>& socketPath) override;
  void configureChromiumEndpoint(const std::optional<std::string>& endpoint) override;
  void configureDockerSocketPath(const std::string& socketPath) override;
  void configurePrivilegedHelper(const std::optional<std::string>& helperPath,
                                 bool enabled) override;
  void configureRuntimeCollection(const RuntimeCollectionSettingsInput& settings) override;
  void configureTelemetry(const std::optional<std::string>& endpoint, bool enabled,
                          std::uint32_t exportIntervalSecs) override;
  DiagnosticsOverview diagnosticsOverview() override;
  JsonQueryResult diffSnapshotsJson(std::uint64_t beforeMillis, std::uint64_t afterMillis,
                                    const std::vector<std::string>& entityIds,
                                    std::uint32_t limit) override;
  JsonQueryResult entityProcessTreeJson(const std::string& entityId) override;
  JsonQueryResult explainAnomaliesJson(const std::vector<std::string>& entityIds,
                                       std::uint32_t limit, std::uint32_t windowMinutes) override;
  std::string exportDiagnosticsJson(std::uint32_t limit) override;
  std::string exportDiagnosticsQueryJson(const DiagnosticsQuery& query) override;
  std::string exportSnapshotJson() override;
  JsonQueryResult filterEntitiesJson(const std::string& expression) override;
  std::optional<HistoryRangeSummary> historyRangeSummary(std::uint64_t startMillis,
                                                         std::uint64_t endMillis) override;
  HistoryRangeSummaryResult historyRangeSummaryResult(std::uint64_t startMillis,
                                                      std::uint64_t endMillis) override;
  std::vector<DiagnosticsEvent> latestDiagnostics(std::uint32_t limit) override;
  RuntimeLagMetrics latestRuntimeLagMetrics() override;
  std::uint64_t latestSequence() override;
  SystemSnapshot latestSnapshot() override;
  std::optional<SystemSnapshot> latestSnapshotIfNewer(std::uint64_t lastSequence) override;
  std::vector<SystemSnapshot> loadHistoryPage(
      std::uint64_t startMillis, std::uint64_t endMillis,
      const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) override;
  HistoryPageLoadResult loadHistoryPageResult(
      std::uint64_t startMillis, std::uint64_t endMillis,
      const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) override;
  std::vector<SystemSnapshot> loadHistoryRange(std::uint64_t startMillis,
                                               std::uint64_t endMillis) override;
  std::optional<HistoryMaintenanceReport> maintainHistoryStore(bool aggressive) override;
  JsonQueryResult memoryBreakdownJson(const std::string& entityId,
                                      std::uint32_t topRegions) override;
  JsonQueryResult persistenceDeepScanJson() override;
  JsonQueryResult persistenceScanJson() override;
  JsonQueryResult processActionHistoryJson(std::uint32_t windowMinutes,
                                           std::uint32_t limit) override;
  JsonQueryResult processActionJson(std::uint32_t pid, const std::string& action, bool dryRun,
                                    const std::optional<std::string>& reason) override;
  JsonQueryResult processInspectJson(std::uint32_t pid) override;
  JsonQueryResult processOpenResourcesJson(std::uint32_t pid, std::uint32_t limit) override;
  JsonQueryResult processSampleJson(std::uint32_t pid, std::uint32_t durationSeconds,
                                    std::uint32_t topStacks) override;
  JsonQueryResult profileEntityJson(const std::string& entityId, std::uint32_t durationSeconds,
                                    std::uint32_t topStacks) override;
  std::vector<DiagnosticsEvent> queryDiagnostics(const DiagnosticsQuery& query) override;
  void recordDiagnosticsEvent(const DiagnosticsEvent& event) override;
  std::string resetFanAuto(std::uint8_t fanId) override;
  JsonQueryResult resourceHoldersByFileJson(const std::string& path) override;
  JsonQueryResult resourceHoldersByPortJson(std::uint32_t port) override;
  JsonQueryResult selfMemoryAttributionJson(std::uint32_t topRegions) override;
  void setBinaryReputationConfig(bool enabled, const std::string& apiKey) override;
  void setCapabilityState(CapabilityKind kind, CapabilityState state,
                          const std::optional<std::string>& detailOverride) override;
  std::string setFanMinRpm(std::uint8_t fanId, float rpm) override;
  std::string startLocalMcpServer(const std::optional<std::string>& socketPath) override;
  std::string stopAgentSession(const std::string& sessionId, bool force) override;
  void stopLocalMcpServer() override;
  void updateFrontmostAppState(const FrontmostAppState& state) override;
  void updateUiLagMetrics(const UiLagMetrics& metrics) override;
  std::string verifyTelemetryExport() override;
  JsonQueryResult wakeupAttributionJson(const std::string& entityId, std::uint32_t durationSeconds,
                                        std::uint32_t topStacks) override;

 protected:
  struct NoPointer {
    explicit NoPointer() = default;
  };

  // An empty proxy, for a subclass that overrides what it needs.
  explicit MonitorEngine(NoPointer) noexcept : pointer_(nullptr) {}

 private:
  void* const pointer_;
};

class EngineByteReader;
class EngineByteWriter;
template <class T>
struct EngineValueConverter;

// The engine object as a value: a handle crosses by value, or as an unsigned 64-bit
// big-endian number inside other bytes. No engine method passes one; it exists for
// completeness of the interface's types.
template <>
struct EngineValueConverter<MonitorEngine> {
  // A proxy adopting handle (no clone).
  [[nodiscard]] static std::unique_ptr<MonitorEngine> lift(void* handle);
  // The proxy's clone.
  [[nodiscard]] static void* lower(const MonitorEngine& engine);
  // Reads a handle; 0 is unexpectedNullPointer.
  [[nodiscard]] static std::expected<std::unique_ptr<MonitorEngine>, EngineInterfaceError> read(
      EngineByteReader& reader);
  // Writes the proxy's clone.
  static void write(const MonitorEngine& engine, EngineByteWriter& writer);
};

}  // namespace halvern_bindings
