// halvern/app/workspaces/workspace_rules.h
//
// What the Activity, System and Agents workspaces derive from the application state:
// counts, labels, tones and the texts of their pills, rails, tiles and cards. Pure
// functions of their inputs, so the models only gather the inputs and the tests feed
// records directly.
//
//   relativeActivityTime(now - 61'000, now);        // "1m ago"
//   storeSizeText(summary);                         // "1.5 MB", or "No summary"
//   tarnelStatus(snapshot);                         // TarnelStatus::unavailable
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"

namespace halvern_app {

using halvern_bindings::SystemSnapshot;
using halvern_bindings::TimelineEvent;
using HistorySummary = halvern_bindings::HistoryRangeSummary;
using OptionalHistorySummary = std::optional<HistorySummary>;

// The platform's standard colours a health or severity takes; QML maps each to a token.
enum class Tone : std::uint8_t { green, orange, red, blue, secondary, accent };
[[nodiscard]] std::string_view toneName(Tone tone);

// One rail module or status pill or metric card as the views draw it.
struct StatusPillText {
  std::string title;
  std::string value;
  std::string symbol;
  Tone tone = Tone::secondary;
  friend bool operator==(const StatusPillText&, const StatusPillText&) = default;
};
struct ModuleText {
  std::string key;
  std::string title;
  std::string eyebrow;
  std::string symbol;
  std::string description;
  std::string summary;
  Tone tone = Tone::secondary;
  friend bool operator==(const ModuleText&, const ModuleText&) = default;
};
struct MetricText {
  std::string title;
  std::string value;
  std::string detail;
  std::string symbol;
  Tone tone = Tone::secondary;
  friend bool operator==(const MetricText&, const MetricText&) = default;
};
struct DetailLine {
  std::string title;
  std::string value;
  friend bool operator==(const DetailLine&, const DetailLine&) = default;
};

// Each workspace's modules by their raw values, in declaration order.
inline constexpr std::array<std::string_view, 4> kActivityTabNames{"overview", "history", "timeline", "storage"};
inline constexpr std::array<std::string_view, 4> kSystemTabNames{"sensors", "persistence", "diagnostics", "fleet"};
inline constexpr std::array<std::string_view, 2> kAgentsTabNames{"tarnel", "aiAgents"};

// --- Activity ------------------------------------------------------------------------

// The store summary when present, else the range summary.
[[nodiscard]] const OptionalHistorySummary& effectiveHistorySummary(const OptionalHistorySummary& store,
                                                                    const OptionalHistorySummary& range);
// "just now" for an instant after now; else whole seconds, minutes, hours or days, "… ago".
[[nodiscard]] std::string relativeActivityTime(std::uint64_t instantMillis, std::uint64_t nowMillis);
[[nodiscard]] std::string historyCoverageLabel(const OptionalHistorySummary& summary, std::uint64_t nowMillis);
// Base 1024 in KB, MB or GB.
[[nodiscard]] std::string activityByteText(std::uint64_t bytes);
// Database plus WAL, or "No summary".
[[nodiscard]] std::string storeSizeText(const OptionalHistorySummary& summary);
// The five newest events, newest first; equal timestamps keep their timeline order.
[[nodiscard]] std::vector<TimelineEvent> recentEvents(const std::vector<TimelineEvent>& timeline);

struct TimelineCounts {
  std::uint64_t total = 0;
  std::uint64_t warning = 0;
  std::uint64_t critical = 0;
};
[[nodiscard]] TimelineCounts timelineCounts(const std::vector<TimelineEvent>& timeline);
[[nodiscard]] std::string timelinePressureDetail(const TimelineCounts& counts);
[[nodiscard]] Tone eventPressureTone(const TimelineCounts& counts);

// What of the application state the history tones and texts read.
struct HistoryInputs {
  OptionalHistorySummary storeSummary;
  OptionalHistorySummary rangeSummary;
  std::optional<halvern_bindings::HistoryMaintenanceReport> maintenance;
  std::optional<std::string> loadError;
  bool isLoading = false;
  std::uint64_t loadedSnapshots = 0;
  std::optional<std::string> loadStatus;
  double lastLoadDurationMillis = 0;
  [[nodiscard]] const OptionalHistorySummary& summary() const {
    return effectiveHistorySummary(storeSummary, rangeSummary);
  }
};
[[nodiscard]] Tone historyLoadTone(const HistoryInputs& history);
[[nodiscard]] Tone storeHealthTone(const OptionalHistorySummary& summary);
// Orange when the WAL outgrows both half the database and 64 MiB.
[[nodiscard]] Tone walTone(const OptionalHistorySummary& summary);

enum class ActivityTab : std::uint8_t { overview, history, timeline, storage };

[[nodiscard]] std::vector<StatusPillText> activityStatusPills(const TimelineCounts& counts, const HistoryInputs& history);
[[nodiscard]] std::vector<ModuleText> activityModules(const TimelineCounts& counts, const HistoryInputs& history);
[[nodiscard]] std::vector<MetricText> activityOverviewTiles(const TimelineCounts& counts, const HistoryInputs& history,
                                                            bool safeMode, std::uint64_t nowMillis);
// Absent without an effective summary (the panel shows its placeholder).
[[nodiscard]] std::optional<std::vector<DetailLine>> historyStatusLines(const HistoryInputs& history,
                                                                        std::uint64_t nowMillis);
[[nodiscard]] std::vector<MetricText> storageCards(const HistoryInputs& history);
// Empty without a maintenance report.
[[nodiscard]] std::vector<DetailLine> maintenanceLines(const HistoryInputs& history);

// --- System --------------------------------------------------------------------------

enum class SystemTab : std::uint8_t { sensors, persistence, diagnostics, fleet };

[[nodiscard]] std::string thermalStateName(halvern_bindings::ThermalState state);
[[nodiscard]] Tone thermalTone(halvern_bindings::ThermalState state);
[[nodiscard]] Tone diagnosticsTone(const halvern_bindings::DiagnosticsOverview& overview);
// "n/7 live" over the seven sensor families, or "Waiting".
[[nodiscard]] std::string sensorCoverageLabel(const halvern_bindings::HostSnapshot& host);
// "n errors", else "n warnings", else "Quiet"; plural for one too.
[[nodiscard]] std::string diagnosticsLabel(const halvern_bindings::DiagnosticsOverview& overview);

struct SystemGroup {
  std::string title;
  std::vector<ModuleText> modules;
};
[[nodiscard]] std::vector<StatusPillText> systemStatusPills(const halvern_bindings::HostSnapshot& host,
                                                            const halvern_bindings::DiagnosticsOverview& overview);
[[nodiscard]] std::vector<SystemGroup> systemGroups(const halvern_bindings::HostSnapshot& host,
                                                    const halvern_bindings::DiagnosticsOverview& overview);

// --- Agents --------------------------------------------------------------------------

enum class AgentsTab : std::uint8_t { tarnel, aiAgents };

enum class TarnelStatus : std::uint8_t { enriched, running, configured, unavailable };

// The entity is the Tarnel application: by the identity table of the Tarnel tab
// (halvern_ui::tarnel::isTarnelIdentity), so the prompt and the tab agree.
[[nodiscard]] bool isTarnelApplication(const halvern_bindings::EntitySnapshot& entity);
// configured needs a capability whose health is not degraded and whose state is not
// unavailable: without a socket the health alone still reads configured.
[[nodiscard]] TarnelStatus tarnelStatus(const SystemSnapshot& snapshot);

struct TarnelPresentation {
  std::string symbol;
  Tone tint = Tone::accent;
  std::string headline;
  std::string body;
};
[[nodiscard]] TarnelPresentation tarnelPresentation(const SystemSnapshot& snapshot);
// Sessions, Linked groups, AI agents, Adapter.
[[nodiscard]] std::vector<DetailLine> agentsPromptMetrics(const SystemSnapshot& snapshot);
// What the status task makes of the selection after a status change.
[[nodiscard]] AgentsTab agentsTabAfterStatus(TarnelStatus status, AgentsTab selected);

}  // namespace halvern_app
