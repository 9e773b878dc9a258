// halvern/bridge/testing/fake_monitor_engine.h
//
// An engine proxy without an engine, for the tests of the bridge and of everything
// that reaches the engine through it: a MonitorEngine made without a handle whose 53
// methods record each call with its arguments and answer from values the test sets.
// It calls nothing in the library; the process tree, unless the test sets its answer, is
// the engine's own report builder and writer over the served snapshot.
//
//   auto owned = std::make_unique<halvern_bridge::testing::FakeMonitorEngine>();
//   auto& fake = *owned;
//   fake.answers.texts["startLocalMcpServer"] = "address in use";
//   fake.publish(snapshotOfSequence(7));
//   halvern_bridge::EngineBridge bridge(std::move(owned));
//   ... exercise the code under test ...
//   EXPECT_EQ(fake.callsOf("setCapabilityState").size(), 1u);
//   EXPECT_EQ(fake.calls().back().arguments.at(0), Argument(CapabilityKind::DockerSocket));
//
// For one thread at a time, like the bridge it stands behind.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "halvern/bindings/monitor_engine.h"
#include "halvern/ffi/records.h"

namespace halvern_bridge::testing {

class FakeMonitorEngine : public halvern_bindings::MonitorEngine {
 public:
  // One argument as the method received it.
  using Argument =
      std::variant<bool, std::uint8_t, std::uint32_t, std::uint64_t, float, std::string,
                   std::optional<std::string>, std::optional<std::uint64_t>,
                   std::vector<std::string>, CapabilityKind, CapabilityState,
                   RuntimeCollectionSettingsInput, DiagnosticsQuery, DiagnosticsEvent,
                   FrontmostAppState, UiLagMetrics>;

  struct Call {
    std::string method;  // the protocol's name: "setCapabilityState"
    std::vector<Argument> arguments;
    friend bool operator==(const Call&, const Call&) = default;
  };

  // What the methods answer.
  struct Answers {
    // Served by latestSnapshot; latestSequence is its sequence, and
    // latestSnapshotIfNewer serves it to a caller that has an older one.
    SystemSnapshot snapshot;
    // The text results by method name ("clearHistory", "exportSnapshotJson"); the empty
    // text (success, for an error text) when none is set.
    std::map<std::string, std::string, std::less<>> texts;
    // The analyses' results by method name; {"{}", none} when none is set, except
    // entityProcessTreeJson, which then answers as the engine does over `snapshot`.
    std::map<std::string, JsonQueryResult, std::less<>> reports;
    // The stored snapshots the history loads select from by capture time: the range
    // oldest first, a page newest first. With historyError set they find none, and the
    // two result records carry it.
    std::vector<SystemSnapshot> history;
    std::optional<std::string> historyError;
    std::optional<HistoryRangeSummary> rangeSummary;
    std::optional<HistoryMaintenanceReport> maintenanceReport;
    // Oldest first: latestDiagnostics gives the newest `limit` of them, queryDiagnostics
    // all of them.
    std::vector<DiagnosticsEvent> diagnostics;
    DiagnosticsOverview overview;
    RuntimeLagMetrics runtimeLagMetrics;
  };

  FakeMonitorEngine() : MonitorEngine(NoPointer{}) {}

  Answers answers;

  // Makes snapshot the latest one.
  void publish(SystemSnapshot snapshot) { answers.snapshot = std::move(snapshot); }

  // Every call so far, in order.
  [[nodiscard]] const std::vector<Call>& calls() const { return calls_; }
  // The calls of one method, in order.
  [[nodiscard]] std::vector<Call> callsOf(std::string_view method) const;
  void clearCalls() { calls_.clear(); }
  // Forgets the calls of one method, keeping the others in order.
  void forgetCallsOf(std::string_view method) {
    std::erase_if(calls_, [method](const Call& call) { return call.method == method; });
  }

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

 private:
  template <class... A>
  void note(const char* method, const A&... arguments) {
    calls_.push_back(Call{method, {Argument(std::in_place_type<A>, arguments)...}});
  }
  [[nodiscard]] std::string text(std::string_view method) const;
  [[nodiscard]] JsonQueryResult report(std::string_view method) const;
  [[nodiscard]] std::vector<SystemSnapshot> page(std::uint64_t startMillis, std::uint64_t endMillis,
                                                 const std::optional<std::uint64_t>& before,
                                                 std::uint32_t limit) const;

  std::vector<Call> calls_;
};

// A call as GoogleTest prints it: the method and its arguments.
void PrintTo(const FakeMonitorEngine::Call& call, std::ostream* out);

}  // namespace halvern_bridge::testing
