/*
 * Records each engine call and answers it from values the test has set, so code above the engine
 * can run without one. Every override first passes its name and arguments to note, then reads
 * answers: text results go through text, JSON results mostly through report, and the history loads
 * share page. The overrides change nothing in answers, so the same answer comes back until the
 * test sets another. A method's name is a plain string used twice, once for the recorded call and
 * once as the key into answers, and the compiler does not check that the two agree.
 */
#include "halvern/bridge/testing/fake_monitor_engine.h"

#include <algorithm>
#include <ostream>
#include <type_traits>

#include "halvern/mcp/reports/process/process_tree/process_tree.h"
#include "halvern/mcp/reports/report_writer.h"

namespace halvern_bridge::testing {

// Returns copies, so the result stays as it is when later calls are recorded or clearCalls runs.
// calls() instead gives a reference to the live vector, whose elements may move when the next call
// is recorded.
std::vector<FakeMonitorEngine::Call> FakeMonitorEngine::callsOf(std::string_view method) const {
  std::vector<Call> out;
  for (const Call& call : calls_) {
    if (call.method == method) out.push_back(call);
  }
  return out;
}

// The map's std::less<> lets find take the string_view directly, without building a std::string. A
// name with no entry gives the empty text, so a misspelt key in the test shows up as that default
// and not as an error.
std::string FakeMonitorEngine::text(std::string_view method) const {
  const auto found = answers.texts.find(method);
  return found == answers.texts.end() ? std::string() : found->second;
}

// Same lookup as text, but the default is an empty JSON object in the first field with no error in
// the second.
FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::report(std::string_view method) const {
  const auto found = answers.reports.find(method);
  return found == answers.reports.end() ? JsonQueryResult{"{}", std::nullopt} : found->second;
}

// Selects stored snapshots for the three history loads, newest first. With captures at 10, 20, 30
// and 40, a range of 10 to 40, before 40 and limit 2, it gives 30 and 20; passing before 20 next
// gives 10.
std::vector<FakeMonitorEngine::SystemSnapshot> FakeMonitorEngine::page(
    std::uint64_t startMillis, std::uint64_t endMillis, const std::optional<std::uint64_t>& before,
    std::uint32_t limit) const {
  if (answers.historyError) return {};
  std::vector<SystemSnapshot> selected;
  for (const SystemSnapshot& snapshot : answers.history) {
    const std::uint64_t at = snapshot.captured_at_millis;
    // Both ends of the range are inclusive, while before is exclusive, so the oldest time of one
    // page can be handed back as the cursor of the next without repeating that snapshot.
    if (at >= startMillis && at <= endMillis && (!before || at < *before))
      selected.push_back(snapshot);
  }
  // The sort makes the result independent of the order in which the test filled history. Being
  // stable, it leaves snapshots with equal times in their history order.
  std::stable_sort(selected.begin(), selected.end(), [](const auto& a, const auto& b) {
    return a.captured_at_millis > b.captured_at_millis;
  });
  // The cut must follow the sort, so that the newest matches are the ones kept. A limit of 0
  // leaves nothing.
  if (selected.size() > limit) selected.resize(limit);
  return selected;
}

std::string FakeMonitorEngine::clearDiagnostics() {
  // Without further arguments the recorded call has an empty argument list. The stored diagnostics
  // stay in answers after this call; a test that wants them gone empties them itself.
  note("clearDiagnostics");
  return text("clearDiagnostics");
}

void FakeMonitorEngine::clearFrontmostAppState() {
  note("clearFrontmostAppState");
}

std::string FakeMonitorEngine::clearHistory() {
  note("clearHistory");
  return text("clearHistory");
}

void FakeMonitorEngine::configureTarnelEndpoint(const std::optional<std::string>& socketPath) {
  note("configureTarnelEndpoint", socketPath);
}

void FakeMonitorEngine::configureChromiumEndpoint(const std::optional<std::string>& endpoint) {
  note("configureChromiumEndpoint", endpoint);
}

void FakeMonitorEngine::configureDockerSocketPath(const std::string& socketPath) {
  note("configureDockerSocketPath", socketPath);
}

void FakeMonitorEngine::configurePrivilegedHelper(const std::optional<std::string>& helperPath,
                                                  bool enabled) {
  note("configurePrivilegedHelper", helperPath, enabled);
}

void FakeMonitorEngine::configureRuntimeCollection(const RuntimeCollectionSettingsInput& settings) {
  note("configureRuntimeCollection", settings);
}

void FakeMonitorEngine::configureTelemetry(const std::optional<std::string>& endpoint, bool enabled,
                                           std::uint32_t exportIntervalSecs) {
  // Arguments are stored under their exact parameter types, and variants compare equal only when
  // they hold the same alternative. An interval of 60 matches Argument(std::uint32_t{60}) but not
  // Argument(std::uint64_t{60}).
  note("configureTelemetry", endpoint, enabled, exportIntervalSecs);
}

FakeMonitorEngine::DiagnosticsOverview FakeMonitorEngine::diagnosticsOverview() {
  note("diagnosticsOverview");
  return answers.overview;
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::diffSnapshotsJson(
    std::uint64_t beforeMillis, std::uint64_t afterMillis,
    const std::vector<std::string>& entityIds, std::uint32_t limit) {
  note("diffSnapshotsJson", beforeMillis, afterMillis, entityIds, limit);
  return report("diffSnapshotsJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::entityProcessTreeJson(
    const std::string& entityId) {
  note("entityProcessTreeJson", entityId);
  // The lookup has to come before the call to report, because report alone cannot tell a missing
  // entry from one set to an empty object. An entry here wins over the tree built from the
  // snapshot.
  if (answers.reports.contains(std::string_view("entityProcessTreeJson"))) return report("entityProcessTreeJson");
  // The engine's own builder and writer over the served snapshot, so the document has the
  // engine's shape: its roots, nesting, names and number types.
  auto tree = halvern_mcp::reports::process::process_tree::build_process_tree_report(answers.snapshot, entityId);
  // A failed build fills only the error field and a successful one only the JSON field, so a
  // caller sees exactly one of the two set.
  if (!tree) return JsonQueryResult{std::nullopt, std::move(tree.error())};
  return JsonQueryResult{halvern_mcp::report_json_text(*tree), std::nullopt};
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::explainAnomaliesJson(
    const std::vector<std::string>& entityIds, std::uint32_t limit, std::uint32_t windowMinutes) {
  note("explainAnomaliesJson", entityIds, limit, windowMinutes);
  return report("explainAnomaliesJson");
}

std::string FakeMonitorEngine::exportDiagnosticsJson(std::uint32_t limit) {
  note("exportDiagnosticsJson", limit);
  return text("exportDiagnosticsJson");
}

std::string FakeMonitorEngine::exportDiagnosticsQueryJson(const DiagnosticsQuery& query) {
  note("exportDiagnosticsQueryJson", query);
  return text("exportDiagnosticsQueryJson");
}

// The text comes from answers.texts and is not made from answers.snapshot; publishing a snapshot
// does not alter it.
std::string FakeMonitorEngine::exportSnapshotJson() {
  note("exportSnapshotJson");
  return text("exportSnapshotJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::filterEntitiesJson(
    const std::string& expression) {
  note("filterEntitiesJson", expression);
  return report("filterEntitiesJson");
}

std::optional<FakeMonitorEngine::HistoryRangeSummary> FakeMonitorEngine::historyRangeSummary(
    std::uint64_t startMillis, std::uint64_t endMillis) {
  // This variant has no place for an error and returns rangeSummary whatever historyError holds.
  // The range is recorded but does not affect the answer.
  note("historyRangeSummary", startMillis, endMillis);
  return answers.rangeSummary;
}

FakeMonitorEngine::HistoryRangeSummaryResult FakeMonitorEngine::historyRangeSummaryResult(
    std::uint64_t startMillis, std::uint64_t endMillis) {
  note("historyRangeSummaryResult", startMillis, endMillis);
  // The error takes precedence: a rangeSummary set at the same time is withheld. With neither set,
  // both fields are none.
  if (answers.historyError) return HistoryRangeSummaryResult{std::nullopt, answers.historyError};
  return HistoryRangeSummaryResult{answers.rangeSummary, std::nullopt};
}

std::vector<FakeMonitorEngine::DiagnosticsEvent> FakeMonitorEngine::latestDiagnostics(
    std::uint32_t limit) {
  note("latestDiagnostics", limit);
  const auto& events = answers.diagnostics;
  // Capping at the number of events keeps the start iterator from falling before the beginning.
  // With five events, limit 2 gives the fourth and fifth, limit 9 gives all five and limit 0 gives
  // none.
  const std::size_t kept = std::min<std::size_t>(limit, events.size());
  return std::vector<DiagnosticsEvent>(events.end() - static_cast<std::ptrdiff_t>(kept),
                                       events.end());
}

FakeMonitorEngine::RuntimeLagMetrics FakeMonitorEngine::latestRuntimeLagMetrics() {
  note("latestRuntimeLagMetrics");
  return answers.runtimeLagMetrics;
}

std::uint64_t FakeMonitorEngine::latestSequence() {
  note("latestSequence");
  // Read from the same snapshot that latestSnapshot serves, so one publish moves both together.
  return answers.snapshot.sequence;
}

FakeMonitorEngine::SystemSnapshot FakeMonitorEngine::latestSnapshot() {
  note("latestSnapshot");
  return answers.snapshot;
}

std::optional<FakeMonitorEngine::SystemSnapshot> FakeMonitorEngine::latestSnapshotIfNewer(
    std::uint64_t lastSequence) {
  note("latestSnapshotIfNewer", lastSequence);
  // An equal sequence counts as already seen. With sequence 7 published, a caller holding 7 gets
  // none and a caller holding 6 gets the snapshot.
  if (answers.snapshot.sequence <= lastSequence) return std::nullopt;
  return answers.snapshot;
}

std::vector<FakeMonitorEngine::SystemSnapshot> FakeMonitorEngine::loadHistoryPage(
    std::uint64_t startMillis, std::uint64_t endMillis,
    const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) {
  note("loadHistoryPage", startMillis, endMillis, beforeMillisExclusive, limit);
  return page(startMillis, endMillis, beforeMillisExclusive, limit);
}

FakeMonitorEngine::HistoryPageLoadResult FakeMonitorEngine::loadHistoryPageResult(
    std::uint64_t startMillis, std::uint64_t endMillis,
    const std::optional<std::uint64_t>& beforeMillisExclusive, std::uint32_t limit) {
  note("loadHistoryPageResult", startMillis, endMillis, beforeMillisExclusive, limit);
  // Calls page and not loadHistoryPage, so that a single call is recorded. When historyError is
  // set, page returns nothing, so the error never comes with snapshots.
  return HistoryPageLoadResult{page(startMillis, endMillis, beforeMillisExclusive, limit),
                               answers.historyError};
}

std::vector<FakeMonitorEngine::SystemSnapshot> FakeMonitorEngine::loadHistoryRange(
    std::uint64_t startMillis, std::uint64_t endMillis) {
  note("loadHistoryRange", startMillis, endMillis);
  // No cursor and the largest 32-bit limit make page return the whole range, which is then
  // reversed to oldest first. The reversal also flips snapshots with equal times relative to their
  // history order.
  auto range = page(startMillis, endMillis, std::nullopt, UINT32_MAX);
  std::reverse(range.begin(), range.end());
  return range;
}

std::optional<FakeMonitorEngine::HistoryMaintenanceReport> FakeMonitorEngine::maintainHistoryStore(
    bool aggressive) {
  note("maintainHistoryStore", aggressive);
  // Nothing is removed from answers.history, and aggressive shows only in the recorded call.
  return answers.maintenanceReport;
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::memoryBreakdownJson(
    const std::string& entityId, std::uint32_t topRegions) {
  note("memoryBreakdownJson", entityId, topRegions);
  return report("memoryBreakdownJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::persistenceDeepScanJson() {
  note("persistenceDeepScanJson");
  return report("persistenceDeepScanJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::persistenceScanJson() {
  note("persistenceScanJson");
  return report("persistenceScanJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::processActionHistoryJson(
    std::uint32_t windowMinutes, std::uint32_t limit) {
  note("processActionHistoryJson", windowMinutes, limit);
  return report("processActionHistoryJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::processActionJson(
    std::uint32_t pid, const std::string& action, bool dryRun,
    const std::optional<std::string>& reason) {
  note("processActionJson", pid, action, dryRun, reason);
  return report("processActionJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::processInspectJson(std::uint32_t pid) {
  note("processInspectJson", pid);
  return report("processInspectJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::processOpenResourcesJson(
    std::uint32_t pid, std::uint32_t limit) {
  note("processOpenResourcesJson", pid, limit);
  return report("processOpenResourcesJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::processSampleJson(
    std::uint32_t pid, std::uint32_t durationSeconds, std::uint32_t topStacks) {
  note("processSampleJson", pid, durationSeconds, topStacks);
  return report("processSampleJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::profileEntityJson(
    const std::string& entityId, std::uint32_t durationSeconds, std::uint32_t topStacks) {
  note("profileEntityJson", entityId, durationSeconds, topStacks);
  return report("profileEntityJson");
}

std::vector<FakeMonitorEngine::DiagnosticsEvent> FakeMonitorEngine::queryDiagnostics(
    const DiagnosticsQuery& query) {
  note("queryDiagnostics", query);
  // The query is recorded but not applied: filters and limits in it do not narrow the result.
  return answers.diagnostics;
}

void FakeMonitorEngine::recordDiagnosticsEvent(const DiagnosticsEvent& event) {
  // The event lands only in the recorded calls. It is not added to answers.diagnostics, so
  // latestDiagnostics and queryDiagnostics do not return it.
  note("recordDiagnosticsEvent", event);
}

std::string FakeMonitorEngine::resetFanAuto(std::uint8_t fanId) {
  note("resetFanAuto", fanId);
  return text("resetFanAuto");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::resourceHoldersByFileJson(
    const std::string& path) {
  note("resourceHoldersByFileJson", path);
  return report("resourceHoldersByFileJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::resourceHoldersByPortJson(
    std::uint32_t port) {
  note("resourceHoldersByPortJson", port);
  return report("resourceHoldersByPortJson");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::selfMemoryAttributionJson(
    std::uint32_t topRegions) {
  note("selfMemoryAttributionJson", topRegions);
  return report("selfMemoryAttributionJson");
}

void FakeMonitorEngine::setBinaryReputationConfig(bool enabled, const std::string& apiKey) {
  note("setBinaryReputationConfig", enabled, apiKey);
}

void FakeMonitorEngine::setCapabilityState(CapabilityKind kind, CapabilityState state,
                                           const std::optional<std::string>& detailOverride) {
  note("setCapabilityState", kind, state, detailOverride);
}

std::string FakeMonitorEngine::setFanMinRpm(std::uint8_t fanId, float rpm) {
  note("setFanMinRpm", fanId, rpm);
  return text("setFanMinRpm");
}

std::string FakeMonitorEngine::startLocalMcpServer(const std::optional<std::string>& socketPath) {
  // No server is started. The empty default text reads as success; a test sets an entry under this
  // name to play a failed start.
  note("startLocalMcpServer", socketPath);
  return text("startLocalMcpServer");
}

std::string FakeMonitorEngine::stopAgentSession(const std::string& sessionId, bool force) {
  note("stopAgentSession", sessionId, force);
  return text("stopAgentSession");
}

void FakeMonitorEngine::stopLocalMcpServer() {
  note("stopLocalMcpServer");
}

void FakeMonitorEngine::updateFrontmostAppState(const FrontmostAppState& state) {
  note("updateFrontmostAppState", state);
}

void FakeMonitorEngine::updateUiLagMetrics(const UiLagMetrics& metrics) {
  note("updateUiLagMetrics", metrics);
}

std::string FakeMonitorEngine::verifyTelemetryExport() {
  note("verifyTelemetryExport");
  return text("verifyTelemetryExport");
}

FakeMonitorEngine::JsonQueryResult FakeMonitorEngine::wakeupAttributionJson(
    const std::string& entityId, std::uint32_t durationSeconds, std::uint32_t topStacks) {
  note("wakeupAttributionJson", entityId, durationSeconds, topStacks);
  return report("wakeupAttributionJson");
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace
// that encloses Call. A call to setFanMinRpm with fan 1 and 1200 prints as setFanMinRpm(1, 1200).
void PrintTo(const FakeMonitorEngine::Call& call, std::ostream* out) {
  *out << call.method << '(';
  for (std::size_t i = 0; i < call.arguments.size(); ++i) {
    if (i) *out << ", ";
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          // This branch must precede the arithmetic one, since a std::uint8_t streams as a
          // character and fan 1 would print as a control character. A bool takes the arithmetic
          // branch and prints as 1 or 0 by default.
          if constexpr (std::is_same_v<T, std::uint8_t>) {
            *out << static_cast<unsigned>(value);
          } else if constexpr (std::is_arithmetic_v<T>) {
            *out << value;
          } else if constexpr (std::is_same_v<T, std::string>) {
            *out << '"' << value << '"';
          } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
            // A present text is quoted and an absent one is the bare word, so the text "none" and
            // no text print differently. Enums further down print as their number, and records and
            // string lists as {...}, so two unequal calls can print alike.
            if (value) {
              *out << '"' << *value << '"';
            } else {
              *out << "none";
            }
          } else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>) {
            if (value) {
              *out << *value;
            } else {
              *out << "none";
            }
          } else if constexpr (std::is_enum_v<T>) {
            *out << "case " << static_cast<std::uint32_t>(value);
          } else {
            *out << "{...}";
          }
        },
        call.arguments[i]);
  }
  *out << ')';
}

}  // namespace halvern_bridge::testing
