/*
 * Turns each call on the bridge into one call on the engine it owns and hands back the engine's
 * answer, reshaped in a few places. All constructors end in the one that takes an engine and a
 * clock, where a null engine stops the program, so the methods use the pointer without checking
 * it. Error texts pass through absentWhenEmpty on their way out, and captureMillis supplies the
 * time for the frontmost application. Engine and clock are fixed at construction and the bridge
 * keeps no other state, so it demands no order of calls itself.
 */
#include "halvern/bridge/engine/engine_bridge.h"

#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

#include "halvern/bindings/monitor_engine.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/clock.h"

namespace halvern_bridge {

namespace {

// Takes and returns the pointer by value so that the check can run inside the member initializer:
// engine_ is const and cannot be checked first and filled in later. Ownership passes through
// unchanged.
std::unique_ptr<EngineBridge::Engine> demandEngine(std::unique_ptr<EngineBridge::Engine> engine) {
  // A bridge without an engine would fail on its first call, far from the mistake.
  if (!engine) std::abort();
  return engine;
}

// Only the length decides: any text but the empty one is the failure's description.
std::optional<std::string> absentWhenEmpty(std::string text) {
  // Nothing is trimmed: "" gives an absent result, while " " comes back as a failure whose text is
  // one space.
  if (text.empty()) return std::nullopt;
  return text;
}

// The clock's seconds as a double, times 1000, truncated toward zero. A clock before
// 1970 gives 0: a negative double converted to an unsigned integer is undefined.
std::uint64_t captureMillis(const halvern_platform::Clock& clock) {
  // Converting to floating seconds before multiplying keeps the fraction: a clock at 1.2345 s
  // gives 1234.5 here and 1234 after the final cast. Casting to whole seconds first would give
  // 1000.
  const double millis = std::chrono::duration<double>(clock.realtime()).count() * 1000.0;
  // Written as a negated comparison so that NaN, for which every ordered comparison is false, also
  // ends as 0. A plain millis <= 0.0 would let NaN through to the cast.
  if (!(millis > 0.0)) return 0;
  // The bound is 2^64 and not the largest 64-bit value, because a double cannot hold 2^64 - 1 and
  // would round it up to 2^64.
  constexpr double kBeyond = 18446744073709551616.0;  // 2^64
  // The equal case must be caught too, since 2^64 itself no longer fits and casting it would be
  // undefined. Infinity also ends here. The largest double below the bound is 2^64 - 2048, which
  // the cast can take.
  if (millis >= kBeyond) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(millis);
}

}  // namespace

EngineBridge::EngineBridge() : EngineBridge(std::make_unique<halvern_bindings::MonitorEngine>()) {}

// The bridge stores a reference to the clock and no copy, so this relies on system_clock() naming
// an object that lives on after the constructor returns.
EngineBridge::EngineBridge(std::unique_ptr<Engine> engine)
    : EngineBridge(std::move(engine), halvern_platform::system_clock()) {}

// engine_ is declared before clock_ and so is initialized first: a null engine aborts before
// anything else is set up. Passing a temporary as clock would leave clock_ dangling once the
// constructor call ends.
EngineBridge::EngineBridge(std::unique_ptr<Engine> engine, const halvern_platform::Clock& clock)
    : engine_(demandEngine(std::move(engine))), clock_(clock) {}

// Destroying engine_ is all that happens here. The bridge can be neither copied nor moved, so the
// engine it owns is released exactly once.
EngineBridge::~EngineBridge() = default;

std::expected<EngineBridge::SystemSnapshot, std::string> EngineBridge::latestSnapshot() {
  // The engine's value is wrapped as the success side. Nothing is caught here, so an exception
  // from the engine would reach the caller as an exception and not as the error text.
  return engine_->latestSnapshot();
}

std::expected<std::optional<EngineBridge::SystemSnapshot>, std::string>
EngineBridge::latestSnapshotIfNewer(std::uint64_t since) {
  // Two layers come back. When nothing is newer, the outer result still counts as a success and
  // holds an absent snapshot, so a caller has to test both before reading. With since at 7, a
  // latest sequence of 7 gives that empty success, and 8 gives the snapshot.
  return engine_->latestSnapshotIfNewer(since);
}

std::expected<std::uint64_t, std::string> EngineBridge::latestSequence() {
  return engine_->latestSequence();
}

EngineBridge::RuntimeLagMetrics EngineBridge::latestRuntimeLagMetrics() {
  return engine_->latestRuntimeLagMetrics();
}

void EngineBridge::setCapability(CapabilityKind kind, CapabilityState state,
                                 const std::optional<std::string>& detail) {
  engine_->setCapabilityState(kind, state, detail);
}

void EngineBridge::updateFrontmostAppState(const std::string& appName,
                                           const std::optional<std::string>& bundleId,
                                           const std::optional<std::string>& executablePath,
                                           const std::optional<std::string>& windowTitle) {
  // The fields are filled by position, so the order must match the record's declaration. The three
  // optional texts share one type, and swapping two of them would still compile. The clock is read
  // anew on each call, so repeating the same application sends a fresh time.
  engine_->updateFrontmostAppState(halvern_model::FrontmostAppState{
      appName, bundleId, executablePath, windowTitle, captureMillis(clock_)});
}

void EngineBridge::clearFrontmostAppState() {
  engine_->clearFrontmostAppState();
}

void EngineBridge::configureChromiumEndpoint(const std::optional<std::string>& endpoint) {
  engine_->configureChromiumEndpoint(endpoint);
}

void EngineBridge::configureDockerSocketPath(const std::string& socketPath) {
  engine_->configureDockerSocketPath(socketPath);
}

void EngineBridge::configurePrivilegedHelper(const std::optional<std::string>& path, bool enabled) {
  // The two values travel independently: a path given with enabled false is still passed on, not
  // dropped.
  engine_->configurePrivilegedHelper(path, enabled);
}

void EngineBridge::configureTarnelEndpoint(const std::optional<std::string>& socketPath) {
  engine_->configureTarnelEndpoint(socketPath);
}

void EngineBridge::setBinaryReputationConfig(bool enabled, const std::string& apiKey) {
  engine_->setBinaryReputationConfig(enabled, apiKey);
}

void EngineBridge::configureTelemetry(const std::optional<std::string>& endpoint, bool enabled,
                                      std::uint32_t exportIntervalSeconds) {
  engine_->configureTelemetry(endpoint, enabled, exportIntervalSeconds);
}

void EngineBridge::configureRuntimeCollection(bool fullCollection, bool adaptiveCadence,
                                              std::uint64_t activeTickMillis,
                                              std::uint64_t idleTickMillis,
                                              std::uint64_t lowPowerTickMillis,
                                              std::uint64_t gpuSampleIntervalMillis,
                                              std::uint64_t gpuSampleLowPowerIntervalMillis) {
  // Also filled by position: the two flags, then five 64-bit intervals that the compiler cannot
  // tell apart. Active, idle and low power ticks of 1000, 5000 and 10000 must arrive in that
  // order, followed by the normal and the low power GPU interval. The braces do not allow a
  // narrowing conversion, so a field made smaller would not silently cut a value.
  engine_->configureRuntimeCollection(halvern_ffi::RuntimeCollectionSettingsInput{
      fullCollection, adaptiveCadence, activeTickMillis, idleTickMillis, lowPowerTickMillis,
      gpuSampleIntervalMillis, gpuSampleLowPowerIntervalMillis});
}

void EngineBridge::updateUiLagMetrics(const UiLagMetrics& metrics) {
  engine_->updateUiLagMetrics(metrics);
}

std::optional<std::string> EngineBridge::verifyTelemetryExport() {
  // The result reads the other way round from a success flag: in a condition it is true when the
  // call failed. The other methods that go through absentWhenEmpty behave alike.
  return absentWhenEmpty(engine_->verifyTelemetryExport());
}

std::optional<std::string> EngineBridge::stopAgentSession(const std::string& sessionId,
                                                          bool force) {
  return absentWhenEmpty(engine_->stopAgentSession(sessionId, force));
}

std::optional<std::string> EngineBridge::setFanMinRpm(std::uint8_t fanId, float rpm) {
  // Neither the fan number nor the speed is checked here, so out-of-range values and NaN reach the
  // engine as given.
  return absentWhenEmpty(engine_->setFanMinRpm(fanId, rpm));
}

std::optional<std::string> EngineBridge::resetFanAuto(std::uint8_t fanId) {
  return absentWhenEmpty(engine_->resetFanAuto(fanId));
}

std::optional<std::string> EngineBridge::startLocalMcpServer(
    const std::optional<std::string>& socketPath) {
  // An absent path is passed on as absent; no default is chosen here.
  return absentWhenEmpty(engine_->startLocalMcpServer(socketPath));
}

std::optional<std::string> EngineBridge::clearDiagnostics() {
  return absentWhenEmpty(engine_->clearDiagnostics());
}

std::optional<std::string> EngineBridge::clearHistory() {
  return absentWhenEmpty(engine_->clearHistory());
}

void EngineBridge::stopLocalMcpServer() {
  engine_->stopLocalMcpServer();
}

std::string EngineBridge::exportSnapshotJSON() {
  // This text does not go through absentWhenEmpty, so an empty one is returned as an empty string.
  return engine_->exportSnapshotJson();
}

EngineBridge::JsonQueryResult EngineBridge::diffSnapshotsJSON(
    std::uint64_t beforeMillis, std::uint64_t afterMillis,
    const std::vector<std::string>& entityIds, std::uint32_t limit) {
  return engine_->diffSnapshotsJson(beforeMillis, afterMillis, entityIds, limit);
}

EngineBridge::JsonQueryResult EngineBridge::explainAnomaliesJSON(
    const std::vector<std::string>& entityIds, std::uint32_t limit, std::uint32_t windowMinutes) {
  return engine_->explainAnomaliesJson(entityIds, limit, windowMinutes);
}

EngineBridge::JsonQueryResult EngineBridge::entityProcessTreeJSON(const std::string& entityId) {
  return engine_->entityProcessTreeJson(entityId);
}

EngineBridge::JsonQueryResult EngineBridge::memoryBreakdownJSON(const std::string& entityId,
                                                                std::uint32_t topRegions) {
  return engine_->memoryBreakdownJson(entityId, topRegions);
}

EngineBridge::JsonQueryResult EngineBridge::selfMemoryAttributionJSON(std::uint32_t topRegions) {
  return engine_->selfMemoryAttributionJson(topRegions);
}

EngineBridge::JsonQueryResult EngineBridge::profileEntityJSON(const std::string& entityId,
                                                              std::uint32_t durationSeconds,
                                                              std::uint32_t topStacks) {
  // Duration and stack count are neighbours of the same type, so exchanging them compiles without
  // complaint; the same holds for the wakeup and process sample calls.
  return engine_->profileEntityJson(entityId, durationSeconds, topStacks);
}

EngineBridge::JsonQueryResult EngineBridge::wakeupAttributionJSON(const std::string& entityId,
                                                                  std::uint32_t durationSeconds,
                                                                  std::uint32_t topStacks) {
  return engine_->wakeupAttributionJson(entityId, durationSeconds, topStacks);
}

EngineBridge::JsonQueryResult EngineBridge::processInspectJSON(std::uint32_t pid) {
  return engine_->processInspectJson(pid);
}

EngineBridge::JsonQueryResult EngineBridge::persistenceScanJSON() {
  return engine_->persistenceScanJson();
}

EngineBridge::JsonQueryResult EngineBridge::persistenceDeepScanJSON() {
  return engine_->persistenceDeepScanJson();
}

EngineBridge::JsonQueryResult EngineBridge::filterEntitiesJSON(const std::string& expression) {
  return engine_->filterEntitiesJson(expression);
}

EngineBridge::JsonQueryResult EngineBridge::processOpenResourcesJSON(std::uint32_t pid,
                                                                     std::uint32_t limit) {
  return engine_->processOpenResourcesJson(pid, limit);
}

EngineBridge::JsonQueryResult EngineBridge::resourceHoldersByPortJSON(std::uint32_t port) {
  // The port stays 32 bits wide: 70000 is passed on as 70000, where a 16-bit type would wrap it to
  // 4464.
  return engine_->resourceHoldersByPortJson(port);
}

EngineBridge::JsonQueryResult EngineBridge::resourceHoldersByFileJSON(const std::string& path) {
  return engine_->resourceHoldersByFileJson(path);
}

EngineBridge::JsonQueryResult EngineBridge::processSampleJSON(std::uint32_t pid,
                                                              std::uint32_t durationSeconds,
                                                              std::uint32_t topStacks) {
  return engine_->processSampleJson(pid, durationSeconds, topStacks);
}

EngineBridge::JsonQueryResult EngineBridge::processActionJSON(
    std::uint32_t pid, const std::string& action, bool dryRun,
    const std::optional<std::string>& reason) {
  // The action is free text and is not interpreted here, nor does the bridge hold anything back
  // when dryRun is false. The parameter has no default, so each caller must choose.
  return engine_->processActionJson(pid, action, dryRun, reason);
}

EngineBridge::JsonQueryResult EngineBridge::processActionHistoryJSON(std::uint32_t windowMinutes,
                                                                     std::uint32_t limit) {
  return engine_->processActionHistoryJson(windowMinutes, limit);
}

std::vector<EngineBridge::SystemSnapshot> EngineBridge::loadHistoryRange(std::uint64_t startMillis,
                                                                         std::uint64_t endMillis) {
  return engine_->loadHistoryRange(startMillis, endMillis);
}

std::vector<EngineBridge::SystemSnapshot> EngineBridge::loadHistoryPage(
    std::uint64_t startMillis, std::uint64_t endMillis,
    const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) {
  // The bridge remembers no position between pages; the caller carries beforeMillisExclusive from
  // one call to the next, and an absent value is passed on as absent.
  return engine_->loadHistoryPage(startMillis, endMillis, beforeMillisExclusive, limit);
}

std::optional<EngineBridge::HistoryRangeSummary> EngineBridge::historyRangeSummary(
    std::uint64_t startMillis, std::uint64_t endMillis) {
  // Absence comes straight from the engine here and must not be read as the success it stands for
  // in clearHistory.
  return engine_->historyRangeSummary(startMillis, endMillis);
}

EngineBridge::HistoryRangeSummaryResult EngineBridge::historyRangeSummaryResult(
    std::uint64_t startMillis, std::uint64_t endMillis) {
  return engine_->historyRangeSummaryResult(startMillis, endMillis);
}

EngineBridge::HistoryPageLoadResult EngineBridge::loadHistoryPageResult(
    std::uint64_t startMillis, std::uint64_t endMillis,
    const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) {
  return engine_->loadHistoryPageResult(startMillis, endMillis, beforeMillisExclusive, limit);
}

std::optional<EngineBridge::HistoryMaintenanceReport> EngineBridge::maintainHistoryStore(
    bool aggressive) {
  return engine_->maintainHistoryStore(aggressive);
}

std::vector<EngineBridge::DiagnosticsEvent> EngineBridge::latestDiagnostics(std::uint32_t limit) {
  return engine_->latestDiagnostics(limit);
}

std::vector<EngineBridge::DiagnosticsEvent> EngineBridge::queryDiagnostics(
    const DiagnosticsQuery& query) {
  return engine_->queryDiagnostics(query);
}

EngineBridge::DiagnosticsOverview EngineBridge::diagnosticsOverview() {
  return engine_->diagnosticsOverview();
}

std::string EngineBridge::exportDiagnosticsJSON(std::uint32_t limit) {
  return engine_->exportDiagnosticsJson(limit);
}

std::string EngineBridge::exportDiagnosticsQueryJSON(const DiagnosticsQuery& query) {
  return engine_->exportDiagnosticsQueryJson(query);
}

void EngineBridge::recordDiagnosticsEvent(const DiagnosticsEvent& event) {
  // The event goes on exactly as given. Unlike the frontmost application, it gets no time from the
  // bridge's clock, so the caller fills in every field.
  engine_->recordDiagnosticsEvent(event);
}

}  // namespace halvern_bridge
