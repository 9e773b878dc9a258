/*
 * Describes the snapshot diff models and the recent change model to the report codec. Each model
 * has a modelTable specialization pairing JSON key strings with member pointers, and each is then
 * named once to the codec macro. The tables are constant and shared by reference, so looking one
 * up builds nothing at run time. The one piece of ordinary logic is the identifier composed for a
 * recent change.
 */
#include "halvern/ui/reports/snapshot_diff_reports.h"

#include <string>

#include "report_codec.h"

namespace halvern_ui {

// Derived on each call and not a key in the table below. Timestamp 1700, source "cpu" and title
// "Spike" give "1700-cpu-Spike". Changes that agree in these three share an id, whatever their
// severity, entity or detail.
std::string AnalysisRecentChangeReport::id() const {
  return std::to_string(timestampMillis) + "-" + source + "-" + title;
}

namespace report_codec {

template <>
const ModelTable& modelTable<SnapshotMetricDeltaReport>() {
  using M = SnapshotMetricDeltaReport;
  static constexpr FieldEntry fields[] = {
      required<&M::before>("before"),
      required<&M::after>("after"),
      required<&M::delta>("delta"),
      optional<&M::percentChange>("percentChange"),
  };
  static constexpr ModelTable table = makeTable("SnapshotMetricDeltaReport", fields);
  return table;
}

template <>
const ModelTable& modelTable<SnapshotDiffSummaryReport>() {
  using M = SnapshotDiffSummaryReport;
  static constexpr FieldEntry fields[] = {
      required<&M::hostSummary>("hostSummary"),
      required<&M::entitySummary>("entitySummary"),
  };
  static constexpr ModelTable table = makeTable("SnapshotDiffSummaryReport", fields);
  return table;
}

template <>
const ModelTable& modelTable<SnapshotEntityDeltaReport>() {
  using M = SnapshotEntityDeltaReport;
  static constexpr FieldEntry fields[] = {
      required<&M::entityId>("entityId"),
      required<&M::displayName>("displayName"),
      required<&M::beforePresent>("beforePresent"),
      required<&M::afterPresent>("afterPresent"),
      required<&M::friction>("friction"),
      required<&M::cpuPercent>("cpuPercent"),
      required<&M::memoryBytes>("memoryBytes"),
      required<&M::memoryPhysicalFootprintBytes>("memoryPhysicalFootprintBytes"),
      required<&M::wakeupsPerSecond>("wakeupsPerSecond"),
      required<&M::processCount>("processCount"),
      optional<&M::recentChangeSummary>("recentChangeSummary"),
  };
  static constexpr ModelTable table = makeTable("SnapshotEntityDeltaReport", fields);
  return table;
}

template <>
const ModelTable& modelTable<SnapshotDiffReportModel>() {
  using M = SnapshotDiffReportModel;
  // The host member is declared through mapField because its keys are data, not a fixed set of
  // field names.
  static constexpr FieldEntry fields[] = {
      required<&M::beforeSnapshotMillis>("beforeSnapshotMillis"),
      required<&M::afterSnapshotMillis>("afterSnapshotMillis"),
      required<&M::summary>("summary"),
      mapField<&M::host>("host"),
      required<&M::entities>("entities"),
  };
  static constexpr ModelTable table = makeTable("SnapshotDiffReportModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<AnalysisRecentChangeReport>() {
  using M = AnalysisRecentChangeReport;
  static constexpr FieldEntry fields[] = {
      required<&M::timestampMillis>("timestampMillis"),
      required<&M::severity>("severity"),
      required<&M::source>("source"),
      optional<&M::entityId>("entityId"),
      required<&M::title>("title"),
      required<&M::detail>("detail"),
  };
  static constexpr ModelTable table = makeTable("AnalysisRecentChangeReport", fields);
  return table;
}

}  // namespace report_codec

// C++ requires an explicit specialization to be declared before a use that would instantiate it,
// so these lines stay below the tables.
HALVERN_UI_REPORT_CODECS(SnapshotMetricDeltaReport);
HALVERN_UI_REPORT_CODECS(SnapshotDiffSummaryReport);
HALVERN_UI_REPORT_CODECS(SnapshotEntityDeltaReport);
HALVERN_UI_REPORT_CODECS(SnapshotDiffReportModel);
HALVERN_UI_REPORT_CODECS(AnalysisRecentChangeReport);

}  // namespace halvern_ui
