// halvern/ui/tarnel/tarnel_reports.h
//
// The reports the Tarnel tab builds over the Tarnel entity: its heaviest process-tree
// branches, the persisted snapshots to compare and the comparison, advice cards, freeze
// forensics and its timeline events. Pure functions of their inputs; a null entity is
// Tarnel not running.
//
//   auto branches = tarnel::topBranches(tarnel, state.entityProcessTreeReports());
//   tarnel::initializeComparisonIfNeeded(before, after, state.historySnapshots());
//   auto report = tarnel::compareReport(before, after, state.historySnapshots(), tarnel);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/reports/entity_analysis_reports.h"
#include "halvern/ui/tarnel/tarnel_sessions.h"

namespace halvern_ui::tarnel {

using halvern_bindings::CapabilitySnapshot;
using halvern_bindings::TimelineEvent;
// The application state's cached reports by entity id.
using ProcessTreeReports = std::map<std::string, EntityProcessTreeReportModel>;
using MemoryBreakdownReports = std::map<std::string, EntityMemoryBreakdownReportModel>;

// One persisted snapshot a comparison can pick.
struct CompareChoice {
  std::uint64_t id = 0;  // the capture time
  std::uint64_t millis = 0;
  std::string label;  // "<sequence> · <abbreviated date and short time>"
  friend bool operator==(const CompareChoice&, const CompareChoice&) = default;
};

// The Tarnel entity in two persisted snapshots; a side without it reads 0 for every
// metric, its linked-session count still counted.
struct CompareReport {
  std::uint64_t beforeMillis = 0;
  std::uint64_t afterMillis = 0;
  double beforeCpuPercent = 0;
  double afterCpuPercent = 0;
  std::uint64_t beforeResidentBytes = 0;
  std::uint64_t afterResidentBytes = 0;
  std::uint64_t beforeFootprintBytes = 0;
  std::uint64_t afterFootprintBytes = 0;
  double beforeWakeups = 0;
  double afterWakeups = 0;
  std::uint64_t beforeDiskBps = 0;
  std::uint64_t afterDiskBps = 0;
  double beforeFriction = 0;
  double afterFriction = 0;
  std::int64_t beforeLinkedSessions = 0;
  std::int64_t afterLinkedSessions = 0;
  friend bool operator==(const CompareReport&, const CompareReport&) = default;
};

struct TarnelRecommendation {
  std::string id;
  std::string title;
  std::string detail;
  ColourToken tone = ColourToken::orange;
  std::string footer;
  friend bool operator==(const TarnelRecommendation&, const TarnelRecommendation&) = default;
};

struct ForensicsItem {
  std::string id;
  std::string title;
  std::string detail;
  ColourToken tone = ColourToken::blue;
  std::optional<std::uint64_t> timestampMillis;
  friend bool operator==(const ForensicsItem&, const ForensicsItem&) = default;
};

// The children of the first root of the entity's cached tree, higher memory then higher
// CPU first (NaN last); empty without an entity, a report or a root.
[[nodiscard]] std::vector<ProcessTreeNodeReportModel> topBranches(const EntitySnapshot* tarnel,
                                                                  const ProcessTreeReports& reports);

// Every persisted snapshot, oldest first (equal times in stored order).
[[nodiscard]] std::vector<CompareChoice> compareChoices(std::span<const SystemSnapshot> history);
// Both times set to capture times of loaded snapshots: nothing. Otherwise the oldest and
// the newest capture times, both unset without history. Returns whether either changed.
bool initializeComparisonIfNeeded(std::optional<std::uint64_t>& beforeMillis,
                                  std::optional<std::uint64_t>& afterMillis,
                                  std::span<const SystemSnapshot> history);
// None unless both times are set and differ, a snapshot has each and the entity exists.
[[nodiscard]] std::optional<CompareReport> compareReport(std::optional<std::uint64_t> beforeMillis,
                                                         std::optional<std::uint64_t> afterMillis,
                                                         std::span<const SystemSnapshot> history,
                                                         const EntitySnapshot* tarnel);

// The entity's own recommendations, then the branch-memory, disk-churn, malloc-large and
// approval-queue rules; at most six; none without the entity.
[[nodiscard]] std::vector<TarnelRecommendation> recommendations(const EntitySnapshot* tarnel,
                                                                std::span<const ProcessTreeNodeReportModel> branches,
                                                                const MemoryBreakdownReports& breakdowns,
                                                                std::span<const SessionSummary> sessions);

// The timeline events of the entity and the linked entities, or whose title names Tarnel
// in any case; newest first, equal times in timeline order.
[[nodiscard]] std::vector<TimelineEvent> tarnelTimelineEvents(const SystemSnapshot& snapshot,
                                                              const EntitySnapshot* tarnel,
                                                              const std::set<std::string>& linkedIds);
// Adapter health, the recent peak load and the five newest Tarnel events: at most seven.
[[nodiscard]] std::vector<ForensicsItem> forensicsItems(const SystemSnapshot& snapshot, const EntitySnapshot* tarnel,
                                                        const CapabilitySnapshot* capability,
                                                        std::span<const TimelineEvent> tarnelEvents);

}  // namespace halvern_ui::tarnel
