// halvern/ui/agents/agent_groups.h
//
// The AI agents screen's figures by runtime: agents grouped by provider and workspace
// with their totals, the agent that leads each of five burdens, and the leading groups'
// CPU and memory over the newest persisted snapshots. Pure functions of their inputs.
//
//   auto groups = agents::buildRuntimeGroups(sortedAgents);
//   auto leaders = agents::buildBurdenLeaders(sortedAgents);          // at most five
//   auto trends = agents::buildHistoricalGroupTrends(groups, state.historySnapshots());
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui::agents {

inline constexpr std::string_view kUnknownProvider = "Unknown Provider";

struct RuntimeGroup {
  std::string provider;                                    // a provider label, or "Unknown Provider"
  std::optional<std::string> workspace;                    // the agents' project; none without one
  std::vector<halvern_bindings::EntitySnapshot> agents{};  // highest friction first
  float totalCpuPercent = 0;
  std::uint64_t totalMemoryBytes = 0;  // resident; saturates at 2^64 - 1
  double totalEnergyNjPerS = 0;
  float totalCostUsd = 0;
  int approvalCount = 0;    // agents carrying "approval-needed"
  int delegatingCount = 0;  // agents carrying "delegating"

  // "<provider>|<workspace>", "-" for no workspace.
  [[nodiscard]] std::string id() const;
  friend bool operator==(const RuntimeGroup&, const RuntimeGroup&) = default;
};

// Groups in the order their keys first appear, then by energy, CPU (higher first, NaN
// last) and provider in the locale order.
[[nodiscard]] std::vector<RuntimeGroup> buildRuntimeGroups(std::span<const halvern_bindings::EntitySnapshot> agents);

struct BurdenLeader {
  std::string id;  // "cpu", "memory", "energy", "gpu", "wakeups"
  std::string title;
  std::string entityName;
  std::string valueLabel;
  ColourToken colour;
  std::vector<double> trend{};  // the leader's samples, oldest first
  friend bool operator==(const BurdenLeader&, const BurdenLeader&) = default;
};

// Per burden the first agent with the greatest value (a number beats NaN); a burden
// whose greatest value is not above 0 has no leader.
[[nodiscard]] std::vector<BurdenLeader> buildBurdenLeaders(std::span<const halvern_bindings::EntitySnapshot> agents);

struct HistoricalGroupTrend {
  std::string id;  // the group's id
  std::string provider;
  std::optional<std::string> workspace;
  double latestCpuPercent = 0;
  std::uint64_t latestMemoryBytes = 0;
  std::vector<double> cpuSamples{};     // one per snapshot of the window, oldest first
  std::vector<double> memorySamples{};  // bytes
  friend bool operator==(const HistoricalGroupTrend&, const HistoricalGroupTrend&) = default;
};

// The first four groups over the newest 24 snapshots of history (oldest first); a group
// none of whose agents shows in the window gets no trend.
[[nodiscard]] std::vector<HistoricalGroupTrend> buildHistoricalGroupTrends(
    std::span<const RuntimeGroup> groups, std::span<const halvern_bindings::SystemSnapshot> history);

}  // namespace halvern_ui::agents
