// halvern/ui/reports/snapshot_diff_reports.h
//
// The comparison of two persisted snapshots, and the recent-change item an anomaly
// explanation carries as supporting evidence.
//
//   auto diff = decodeJsonQueryResult<SnapshotDiffReportModel>(result);
//   diff->host.at("cpu_percent").percentChange;   // host keys are the engine's metric names
//
// The host map's keys are data and arrive unconverted; the deltas stored under them are
// models like any other. The boot-boundary keys of the document are not read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/reports/report_descriptor.h"

namespace halvern_ui {

// One metric at the earlier and the later snapshot (counts and byte sizes too).
struct SnapshotMetricDeltaReport {
  double before = 0;
  double after = 0;
  double delta = 0;                     // after - before
  std::optional<double> percentChange{};  // none when before is 0
  friend bool operator==(const SnapshotMetricDeltaReport&, const SnapshotMetricDeltaReport&) = default;
};

struct SnapshotDiffSummaryReport {
  std::string hostSummary{};
  std::string entitySummary{};
  friend bool operator==(const SnapshotDiffSummaryReport&, const SnapshotDiffSummaryReport&) = default;
};

// One entity's change between the two snapshots.
struct SnapshotEntityDeltaReport {
  std::string entityId{};
  std::string displayName{};
  bool beforePresent = false;  // the entity existed in the earlier snapshot
  bool afterPresent = false;   // and in the later one
  SnapshotMetricDeltaReport friction{};
  SnapshotMetricDeltaReport cpuPercent{};
  SnapshotMetricDeltaReport memoryBytes{};
  SnapshotMetricDeltaReport memoryPhysicalFootprintBytes{};
  SnapshotMetricDeltaReport wakeupsPerSecond{};
  SnapshotMetricDeltaReport processCount{};
  std::optional<std::string> recentChangeSummary{};

  // The row identity: the entity id.
  [[nodiscard]] const std::string& id() const { return entityId; }
  friend bool operator==(const SnapshotEntityDeltaReport&, const SnapshotEntityDeltaReport&) = default;
};

// The whole document of a snapshot diff.
struct SnapshotDiffReportModel {
  std::uint64_t beforeSnapshotMillis = 0;  // capture times of the two snapshots compared
  std::uint64_t afterSnapshotMillis = 0;
  SnapshotDiffSummaryReport summary{};
  // "cpu_percent", "memory_used_bytes", "compressed_memory_bytes", "swap_used_bytes",
  // "wakeups_per_second"
  std::map<std::string, SnapshotMetricDeltaReport> host{};
  std::vector<SnapshotEntityDeltaReport> entities{};  // in the engine's order
  friend bool operator==(const SnapshotDiffReportModel&, const SnapshotDiffReportModel&) = default;
};

// One supporting event of an anomaly explanation. severity and source stay the
// engine's texts.
struct AnalysisRecentChangeReport {
  std::uint64_t timestampMillis = 0;
  std::string severity{};
  std::string source{};
  std::optional<std::string> entityId{};
  std::string title{};
  std::string detail{};

  // The row identity: timestampMillis in decimal, "-", source, "-", title; nothing trimmed.
  [[nodiscard]] std::string id() const;
  friend bool operator==(const AnalysisRecentChangeReport&, const AnalysisRecentChangeReport&) = default;
};

namespace report_codec {
template <>
const ModelTable& modelTable<SnapshotMetricDeltaReport>();
template <>
const ModelTable& modelTable<SnapshotDiffSummaryReport>();
template <>
const ModelTable& modelTable<SnapshotEntityDeltaReport>();
template <>
const ModelTable& modelTable<SnapshotDiffReportModel>();
template <>
const ModelTable& modelTable<AnalysisRecentChangeReport>();
}  // namespace report_codec

}  // namespace halvern_ui
