// halvern/ui/diagnostics/service_sections.h
//
// What three diagnostics sections show: the local MCP server and the bridge processes AI
// clients start, Halvern's own memory, and what the History and Timeline tabs cost. Pure
// functions of the engine's runtime metrics, the MCP controller's fields and the state's
// records; the current time comes in as an argument.
//
//   mcpLifecycleColor(metrics);                          // Status::warning at 4 bridges
//   mcpServerCards(mcpServerInputs, metrics, now)[0];    // {"Listener", "Live", …}
//   selfMemoryCards(report, metrics, now)[2].subtitle;   // "3m ago · delta +1.5 MB"
//   uiPayloadCards(history, timeline)[0].value;          // "12.3 ms"
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/appstate/app_state_records.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/mcp/local_mcp_client_registrar.h"

namespace halvern_ui {
struct SelfRuntimeMemoryAttributionReportModel;
}

namespace halvern_ui::diagnostics {

using RuntimeLagMetrics = halvern_bindings::RuntimeLagMetrics;

// A diagnostics metric card; no value status means the card's default colour.
struct DiagnosticsCard {
  std::string title;
  std::string value;
  std::string subtitle;
  std::optional<Status> valueStatus;
  friend bool operator==(const DiagnosticsCard&, const DiagnosticsCard&) = default;
};

// ---- MCP server and bridge processes ----

// The engine's stale age for a bridge process, in whole minutes.
[[nodiscard]] std::uint64_t staleBridgeThresholdMinutes();

// Error for a stale bridge or 8 and more, warning for 4 and more or 10 requests a second.
[[nodiscard]] Status mcpLifecycleColor(const RuntimeLagMetrics& metrics);
// At least 8 bridges, and no fewer than the connected clients.
[[nodiscard]] bool mcpPoolCandidate(const RuntimeLagMetrics& metrics);
// "Pool candidate", "Idle" or "Per-client", and its colour.
[[nodiscard]] std::string_view transportStrategyValue(const RuntimeLagMetrics& metrics);
[[nodiscard]] Status transportStrategyStatus(const RuntimeLagMetrics& metrics);
[[nodiscard]] std::string transportStrategySubtitle(const RuntimeLagMetrics& metrics);
[[nodiscard]] std::string mcpLifecycleGuidance(const RuntimeLagMetrics& metrics);
// "N clients · M helpers".
[[nodiscard]] std::string mcpSwitcherSignal(const RuntimeLagMetrics& metrics);

// The controller's fields the server box reads; dates in whole milliseconds since the epoch.
struct McpServerInputs {
  bool serverHealthy = false;
  std::optional<std::string> lastStartError;
  std::optional<std::string> lastProbeDetail;
  std::optional<std::uint64_t> lastStartAttemptMillis;
  std::optional<std::uint64_t> lastStartSucceededMillis;
  std::int64_t restartCount = 0;
  std::int64_t consecutiveProbeFailures = 0;
  std::string socketPath;
  LocalMcpClientStatusList clientStatuses;
};

// "Live", "Failed", "Down" or "Starting".
[[nodiscard]] std::string_view mcpServerStatusWord(const McpServerInputs& server);
[[nodiscard]] std::string mcpServerDetail(const McpServerInputs& server);
// The start error worth showing under the cards: present and not empty.
[[nodiscard]] std::optional<std::string> mcpShownStartError(const McpServerInputs& server);
// A state's case name split before each capital and capitalised word by word.
[[nodiscard]] std::string clientStateLabel(LocalMcpClientRegistrationState state);
// Installed and able to register automatically; of those, the registered ones.
[[nodiscard]] std::vector<const LocalMcpClientRegistrationStatus*> eligibleMcpClients(
    const LocalMcpClientStatusList& statuses);
[[nodiscard]] std::size_t registeredMcpClientCount(const LocalMcpClientStatusList& statuses);

// The seven cards of "Local MCP server" and of "MCP helper lifecycle".
[[nodiscard]] std::array<DiagnosticsCard, 7> mcpServerCards(const McpServerInputs& server,
                                                            const RuntimeLagMetrics& metrics, std::uint64_t nowMillis);
[[nodiscard]] std::array<DiagnosticsCard, 7> mcpLifecycleCards(const RuntimeLagMetrics& metrics,
                                                               std::uint64_t nowMillis);

// ---- Halvern's own memory ----

using OptionalSelfMemoryReport = std::optional<SelfRuntimeMemoryAttributionReportModel>;

// "current self telemetry" without a report; else the peak's age (when known) and the
// delta, "+" only before a positive one.
[[nodiscard]] std::string selfPeakSubtitle(const OptionalSelfMemoryReport& report, std::uint64_t nowMillis);
[[nodiscard]] std::array<DiagnosticsCard, 4> selfMemoryCards(const OptionalSelfMemoryReport& report,
                                                             const RuntimeLagMetrics& metrics,
                                                             std::uint64_t nowMillis);

// The capture area, in precedence.
enum class SelfMemoryCaptureArea : std::uint8_t { capturing, failed, empty, captured };
[[nodiscard]] SelfMemoryCaptureArea selfMemoryCaptureArea(bool isLoading, const std::optional<std::string>& error,
                                                          const OptionalSelfMemoryReport& report);
inline constexpr std::size_t kSelfMemoryShownRegions = 6;
struct SelfMemoryRegionRow {
  std::string regionType;
  std::string residentText;
  friend bool operator==(const SelfMemoryRegionRow&, const SelfMemoryRegionRow&) = default;
};
// The report's first six regions, in its order.
[[nodiscard]] std::vector<SelfMemoryRegionRow> selfMemoryRegionRows(const SelfRuntimeMemoryAttributionReportModel& report);
// The caveats joined by one space.
[[nodiscard]] std::string selfMemoryCaveatsLine(const SelfRuntimeMemoryAttributionReportModel& report);
// The held report's resident bytes, else the live figure.
[[nodiscard]] std::string selfMemorySwitcherSignal(const OptionalSelfMemoryReport& report,
                                                   const RuntimeLagMetrics& metrics);

// ---- Heavy-tab payloads ----

[[nodiscard]] std::array<DiagnosticsCard, 4> uiPayloadCards(const HistoryUiDiagnosticsSummary& history,
                                                            const TimelinePayloadDiagnosticsSummary& timeline);
[[nodiscard]] std::string_view uiPayloadGuidance(const TimelinePayloadDiagnosticsSummary& timeline);
// "F/T timeline events", success in operator-safe mode, else warning.
[[nodiscard]] std::string uiPayloadSwitcherSignal(const TimelinePayloadDiagnosticsSummary& timeline);
[[nodiscard]] Status uiPayloadSwitcherStatus(const TimelinePayloadDiagnosticsSummary& timeline);

}  // namespace halvern_ui::diagnostics
