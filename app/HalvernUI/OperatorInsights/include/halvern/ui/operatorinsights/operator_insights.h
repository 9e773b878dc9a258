// halvern/ui/operatorinsights/operator_insights.h
//
// Short operator-facing summaries of one snapshot and the engine's health records: at most
// five ranked recommendations (host memory and wakeups, the history store, the diagnostics
// stream, Halvern's own overhead, the entities' own advice), up to four burden leaders
// (memory, wakeups, disk, network) and one sentence each on what a capability's state
// means and what to do about it. Pure and reentrant: every call computes afresh from its
// arguments; the clock is the only outside reading and is injected.
//
//   auto rows = halvern_ui::buildOperatorRecommendations(snapshot, diagnostics, history, lag);
//   auto leaders = halvern_ui::buildBurdenLeaders(snapshot);   // "memory", "wakeups", …
//   halvern_ui::capabilityRemediationText(capability);          // "No action needed."
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/platform/clock.h"

namespace halvern_ui {

// Ordered by raw value, info lowest.
enum class OperatorSeverity : int { info = 0, warning = 1, critical = 2 };
// None for any raw value but 0, 1 and 2.
[[nodiscard]] std::optional<OperatorSeverity> operatorSeverityFromRawValue(int rawValue);
[[nodiscard]] constexpr int operatorSeverityRawValue(OperatorSeverity severity) {
  return static_cast<int>(severity);
}

struct OperatorRecommendationSummary {
  std::string id;
  std::string title;
  std::string detail;
  std::string action;  // the next step, or where to look
  OperatorSeverity severity = OperatorSeverity::info;
  friend bool operator==(const OperatorRecommendationSummary&,
                         const OperatorRecommendationSummary&) = default;
};

struct BurdenLeaderSummary {
  std::string id;     // "memory", "wakeups", "disk", "network"
  std::string title;  // "Memory leader", …
  std::string entityId;
  std::string entityName;
  std::string metricValue;  // formatted: "8 GB", "2000/s", "64 MB/s"
  std::string detail;
  OperatorSeverity severity = OperatorSeverity::info;
  friend bool operator==(const BurdenLeaderSummary&, const BurdenLeaderSummary&) = default;
};

// The larger of the entity's resident and footprint bytes.
[[nodiscard]] std::uint64_t entityEffectiveMemoryBytes(
    const halvern_bindings::EntitySnapshot& entity);

// Critical from 88 % used, 12 % compressed or 8 % swapped; warning from 75 %, 5 % or 2 %;
// a total of 1 byte or less counts as 1.
[[nodiscard]] OperatorSeverity operatorHostPressureBand(const halvern_bindings::HostSnapshot& host);
// Errors: critical while the last one is under 30 minutes old, of unknown time or in the
// future, else warning; without errors a warning from 100 warnings on.
[[nodiscard]] OperatorSeverity operatorDiagnosticsSeverity(
    const halvern_bindings::DiagnosticsOverview& diagnostics, const halvern_platform::Clock& clock);

// Zero to five rows: higher severity first, then titles in Unicode scalar order after
// canonical composition; equal rows keep the order they were gathered in.
[[nodiscard]] std::vector<OperatorRecommendationSummary> buildOperatorRecommendations(
    const halvern_bindings::SystemSnapshot& snapshot,
    const halvern_bindings::DiagnosticsOverview& diagnostics,
    const std::optional<halvern_bindings::HistoryRangeSummary>& history,
    const halvern_bindings::RuntimeLagMetrics& runtime,
    const halvern_platform::Clock& clock = halvern_platform::system_clock());

// At most four rows, in the order memory (above 0), wakeups (from 100/s), disk and network
// (above 0); in each the first entity with the largest value. A wakeup rate that is not a
// number never leads.
[[nodiscard]] std::vector<BurdenLeaderSummary> buildBurdenLeaders(
    const halvern_bindings::SystemSnapshot& snapshot);

// What the capability's state means for the user (by kind and state).
[[nodiscard]] std::string capabilityConsequenceText(
    const halvern_bindings::CapabilitySnapshot& capability);
// What to do about it (by state; an unavailable one by its detail, lower-cased in the
// user's locale).
[[nodiscard]] std::string capabilityRemediationText(
    const halvern_bindings::CapabilitySnapshot& capability);

}  // namespace halvern_ui
