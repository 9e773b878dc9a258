// halvern/ui/reports/entity_analysis_reports.h
//
// The entity analyses' reports: anomaly explanations, the process tree, the memory
// breakdown, the sampled profile and the wakeup attribution, with the rows nested in
// them and the identities the views list them by.
//
//   auto explanations = decodeJsonQueryResult<std::vector<AnomalyExplanationReport>>(result);
//   auto tree = decodeJsonQueryResult<EntityProcessTreeReportModel>(result);
//   tree->roots.front().id();   // "e1-42-process-root"
//
// The anomaly explanation's document is a list at the top level; every other document
// is one object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/reports/report_descriptor.h"
#include "halvern/ui/reports/snapshot_diff_reports.h"

namespace halvern_ui {

// One metric that drives an anomaly.
struct AnomalyDriverReport {
  std::string metric{};
  double before = 0;
  double after = 0;
  double delta = 0;
  std::string summary{};

  [[nodiscard]] const std::string& id() const { return metric; }
  friend bool operator==(const AnomalyDriverReport&, const AnomalyDriverReport&) = default;
};

// One element of the anomaly explanation list.
struct AnomalyExplanationReport {
  std::string entityId{};
  std::string displayName{};
  std::string severity{};
  std::string summary{};
  std::optional<std::string> recentChangeSummary{};
  std::vector<AnomalyDriverReport> drivers{};
  std::vector<AnalysisRecentChangeReport> supportingEvents{};

  [[nodiscard]] const std::string& id() const { return entityId; }
  friend bool operator==(const AnomalyExplanationReport&, const AnomalyExplanationReport&) = default;
};

// One node of an entity's process tree: a process, or a context without one (no pid).
struct ProcessTreeNodeReportModel {
  std::string title{};
  std::optional<std::uint32_t> pid{};
  std::string relation{};
  std::string ownerEntityId{};
  std::string ownerDisplayName{};
  float selfCpuPercent = 0;
  float subtreeCpuPercent = 0;
  std::uint64_t selfMemoryBytes = 0;
  std::uint64_t subtreeMemoryBytes = 0;
  std::uint32_t subtreeProcessCount = 0;
  std::vector<std::string> badges{};
  std::optional<std::string> user{};
  std::optional<std::string> cwd{};
  std::optional<std::string> provenance{};
  std::optional<std::string> launchedBy{};
  std::optional<std::string> adapterLabel{};
  std::optional<std::string> statusLabel{};
  std::vector<ProcessTreeNodeReportModel> children{};  // empty for a leaf

  // ownerEntityId, "-", the pid in decimal (the title when there is none), "-", relation.
  [[nodiscard]] std::string id() const;
  friend bool operator==(const ProcessTreeNodeReportModel&, const ProcessTreeNodeReportModel&) = default;
};

struct EntityProcessTreeReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::string rootEntityId{};
  std::string rootDisplayName{};
  std::vector<std::string> seedEntityIds{};
  std::vector<std::string> expandedEntityIds{};
  std::uint32_t groupedProcessCount = 0;
  std::uint32_t expandedProcessCount = 0;
  std::vector<std::string> groupingReasons{};
  std::vector<ProcessTreeNodeReportModel> roots{};
  friend bool operator==(const EntityProcessTreeReportModel&, const EntityProcessTreeReportModel&) = default;
};

// One region type; also a row of the self memory attribution.
struct MemoryRegionBreakdownReportModel {
  std::string regionType{};
  std::uint64_t virtualBytes = 0;
  std::uint64_t residentBytes = 0;
  std::uint64_t dirtyBytes = 0;
  std::uint64_t swapBytes = 0;

  [[nodiscard]] const std::string& id() const { return regionType; }
  friend bool operator==(const MemoryRegionBreakdownReportModel&,
                         const MemoryRegionBreakdownReportModel&) = default;
};

struct EntityMemoryBreakdownReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::string entityId{};
  std::string displayName{};
  std::vector<std::uint32_t> processIds{};
  std::uint64_t residentBytes = 0;
  std::uint64_t physicalFootprintBytes = 0;
  std::string memoryMetricNote{};
  std::vector<MemoryRegionBreakdownReportModel> regions{};
  friend bool operator==(const EntityMemoryBreakdownReportModel&,
                         const EntityMemoryBreakdownReportModel&) = default;
};

// One sampled thread or queue stack.
struct SampledStackReportModel {
  std::string threadLabel{};
  std::optional<std::string> queueLabel{};
  std::uint32_t sampleCount = 0;
  std::vector<std::string> topFrames{};
  std::string classification{};

  // queueLabel when present, else threadLabel; then "-" and classification.
  [[nodiscard]] std::string id() const;
  friend bool operator==(const SampledStackReportModel&, const SampledStackReportModel&) = default;
};

struct EntityProfileReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::string entityId{};
  std::string displayName{};
  std::uint64_t durationSeconds = 0;
  std::vector<std::uint32_t> sampledProcessIds{};
  std::int64_t threadCount = 0;
  std::vector<SampledStackReportModel> topStacks{};
  std::string summary{};
  friend bool operator==(const EntityProfileReportModel&, const EntityProfileReportModel&) = default;
};

struct WakeupAttributionReportModel {
  std::uint64_t capturedAtMillis = 0;
  std::string entityId{};
  std::string displayName{};
  std::uint64_t durationSeconds = 0;
  std::vector<std::uint32_t> sampledProcessIds{};
  std::vector<SampledStackReportModel> queueBreakdown{};
  std::optional<std::string> dominantCause{};
  std::string attributionMode{};
  std::vector<std::string> caveats{};
  friend bool operator==(const WakeupAttributionReportModel&, const WakeupAttributionReportModel&) = default;
};

namespace report_codec {
template <>
const ModelTable& modelTable<AnomalyDriverReport>();
template <>
const ModelTable& modelTable<AnomalyExplanationReport>();
template <>
const ModelTable& modelTable<ProcessTreeNodeReportModel>();
template <>
const ModelTable& modelTable<EntityProcessTreeReportModel>();
template <>
const ModelTable& modelTable<MemoryRegionBreakdownReportModel>();
template <>
const ModelTable& modelTable<EntityMemoryBreakdownReportModel>();
template <>
const ModelTable& modelTable<SampledStackReportModel>();
template <>
const ModelTable& modelTable<EntityProfileReportModel>();
template <>
const ModelTable& modelTable<WakeupAttributionReportModel>();
}  // namespace report_codec

}  // namespace halvern_ui
