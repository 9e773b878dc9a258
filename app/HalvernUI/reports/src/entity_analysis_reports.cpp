/*
 * Describes the models of entity analyses, from anomaly explanations and process trees to memory,
 * profile and wakeup reports, as constant field tables, and builds the row identities of tree
 * nodes and sampled stacks. A table pairs each document key with the member that holds its value,
 * and the shared decoder and encoder reach it through modelTable. The key is a separate text that
 * the compiler does not compare with the member's name: a misspelled required key fails documents
 * that are correct, and a misspelled optional one goes unnoticed.
 */
#include "halvern/ui/reports/entity_analysis_reports.h"

#include <string>
#include <vector>

#include "report_codec.h"

namespace halvern_ui {

// Owner "shell", pid 42 and relation "child" give "shell-42-child"; without a pid the title stands
// in, as in "shell-Workers-child". The test is for presence, so pid 0 is written as "0".
std::string ProcessTreeNodeReportModel::id() const {
  return ownerEntityId + "-" + (pid ? std::to_string(*pid) : title) + "-" + relation;
}

// A queue label that is present replaces the thread label, even when it is empty. With no queue
// label, thread "main" and classification "idle" give "main-idle".
std::string SampledStackReportModel::id() const {
  return queueLabel.value_or(threadLabel) + "-" + classification;
}

namespace report_codec {

// All five keys are required, so bits 0 to 4 of requiredMask are set, which is 31. The mask has 64
// bits, which bounds the number of fields a table can describe.
template <>
const ModelTable& modelTable<AnomalyDriverReport>() {
  using M = AnomalyDriverReport;
  // The table keeps a span over this array instead of a copy, so the array needs static storage:
  // the reference returned below outlives the call. The other tables follow the same pattern.
  static constexpr FieldEntry fields[] = {
      required<&M::metric>("metric"),
      required<&M::before>("before"),
      required<&M::after>("after"),
      required<&M::delta>("delta"),
      required<&M::summary>("summary"),
  };
  static constexpr ModelTable table = makeTable("AnomalyDriverReport", fields);
  return table;
}

// recentChangeSummary, at index 4, may be missing or null, which leaves bit 4 clear and the mask
// at 111. An explanation without drivers or events still has to carry both keys.
template <>
const ModelTable& modelTable<AnomalyExplanationReport>() {
  using M = AnomalyExplanationReport;
  static constexpr FieldEntry fields[] = {
      required<&M::entityId>("entityId"),
      required<&M::displayName>("displayName"),
      required<&M::severity>("severity"),
      required<&M::summary>("summary"),
      optional<&M::recentChangeSummary>("recentChangeSummary"),
      required<&M::drivers>("drivers"),
      required<&M::supportingEvents>("supportingEvents"),
  };
  static constexpr ModelTable table = makeTable("AnomalyExplanationReport", fields);
  return table;
}

// The pid is optional here, which is why id() has a fallback, and the title it falls back to is
// required. A leaf has to carry the children key as well. Field types are reached through
// functions, so a table can lead back to itself, as a tree of nodes needs.
template <>
const ModelTable& modelTable<ProcessTreeNodeReportModel>() {
  using M = ProcessTreeNodeReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::title>("title"),
      optional<&M::pid>("pid"),
      required<&M::relation>("relation"),
      required<&M::ownerEntityId>("ownerEntityId"),
      required<&M::ownerDisplayName>("ownerDisplayName"),
      required<&M::selfCpuPercent>("selfCpuPercent"),
      required<&M::subtreeCpuPercent>("subtreeCpuPercent"),
      required<&M::selfMemoryBytes>("selfMemoryBytes"),
      required<&M::subtreeMemoryBytes>("subtreeMemoryBytes"),
      required<&M::subtreeProcessCount>("subtreeProcessCount"),
      required<&M::badges>("badges"),
      optional<&M::user>("user"),
      optional<&M::cwd>("cwd"),
      optional<&M::provenance>("provenance"),
      optional<&M::launchedBy>("launchedBy"),
      optional<&M::adapterLabel>("adapterLabel"),
      optional<&M::statusLabel>("statusLabel"),
      required<&M::children>("children"),
  };
  static constexpr ModelTable table = makeTable("ProcessTreeNodeReportModel", fields);
  return table;
}

// The two process counts are values of the document itself; nothing here derives them from the id
// lists or from the roots.
template <>
const ModelTable& modelTable<EntityProcessTreeReportModel>() {
  using M = EntityProcessTreeReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      required<&M::rootEntityId>("rootEntityId"),
      required<&M::rootDisplayName>("rootDisplayName"),
      required<&M::seedEntityIds>("seedEntityIds"),
      required<&M::expandedEntityIds>("expandedEntityIds"),
      required<&M::groupedProcessCount>("groupedProcessCount"),
      required<&M::expandedProcessCount>("expandedProcessCount"),
      required<&M::groupingReasons>("groupingReasons"),
      required<&M::roots>("roots"),
  };
  static constexpr ModelTable table = makeTable("EntityProcessTreeReportModel", fields);
  return table;
}

// SelfRuntimeMemoryAttributionReportModel holds a list of this model too, so a key added or made
// required here also changes what that report must contain.
template <>
const ModelTable& modelTable<MemoryRegionBreakdownReportModel>() {
  using M = MemoryRegionBreakdownReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::regionType>("regionType"),
      required<&M::virtualBytes>("virtualBytes"),
      required<&M::residentBytes>("residentBytes"),
      required<&M::dirtyBytes>("dirtyBytes"),
      required<&M::swapBytes>("swapBytes"),
  };
  static constexpr ModelTable table = makeTable("MemoryRegionBreakdownReportModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<EntityMemoryBreakdownReportModel>() {
  using M = EntityMemoryBreakdownReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      required<&M::entityId>("entityId"),
      required<&M::displayName>("displayName"),
      required<&M::processIds>("processIds"),
      required<&M::residentBytes>("residentBytes"),
      required<&M::physicalFootprintBytes>("physicalFootprintBytes"),
      required<&M::memoryMetricNote>("memoryMetricNote"),
      required<&M::regions>("regions"),
  };
  static constexpr ModelTable table = makeTable("EntityMemoryBreakdownReportModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<SampledStackReportModel>() {
  using M = SampledStackReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::threadLabel>("threadLabel"),
      optional<&M::queueLabel>("queueLabel"),
      required<&M::sampleCount>("sampleCount"),
      required<&M::topFrames>("topFrames"),
      required<&M::classification>("classification"),
  };
  static constexpr ModelTable table = makeTable("SampledStackReportModel", fields);
  return table;
}

template <>
const ModelTable& modelTable<EntityProfileReportModel>() {
  using M = EntityProfileReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      required<&M::entityId>("entityId"),
      required<&M::displayName>("displayName"),
      required<&M::durationSeconds>("durationSeconds"),
      required<&M::sampledProcessIds>("sampledProcessIds"),
      required<&M::threadCount>("threadCount"),
      required<&M::topStacks>("topStacks"),
      required<&M::summary>("summary"),
  };
  static constexpr ModelTable table = makeTable("EntityProfileReportModel", fields);
  return table;
}

// dominantCause may be absent when no cause is named, while attributionMode and caveats must be
// there to say how the figures came about.
template <>
const ModelTable& modelTable<WakeupAttributionReportModel>() {
  using M = WakeupAttributionReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::capturedAtMillis>("capturedAtMillis"),
      required<&M::entityId>("entityId"),
      required<&M::displayName>("displayName"),
      required<&M::durationSeconds>("durationSeconds"),
      required<&M::sampledProcessIds>("sampledProcessIds"),
      required<&M::queueBreakdown>("queueBreakdown"),
      optional<&M::dominantCause>("dominantCause"),
      required<&M::attributionMode>("attributionMode"),
      required<&M::caveats>("caveats"),
  };
  static constexpr ModelTable table = makeTable("WakeupAttributionReportModel", fields);
  return table;
}

}  // namespace report_codec

HALVERN_UI_REPORT_CODECS(AnomalyDriverReport);
HALVERN_UI_REPORT_CODECS(AnomalyExplanationReport);
// A list has no table of its own; its elements use the one of AnomalyExplanationReport. The type
// passes as a single macro argument because it contains no comma outside parentheses.
HALVERN_UI_REPORT_CODECS(std::vector<AnomalyExplanationReport>);
HALVERN_UI_REPORT_CODECS(ProcessTreeNodeReportModel);
HALVERN_UI_REPORT_CODECS(EntityProcessTreeReportModel);
HALVERN_UI_REPORT_CODECS(MemoryRegionBreakdownReportModel);
HALVERN_UI_REPORT_CODECS(EntityMemoryBreakdownReportModel);
HALVERN_UI_REPORT_CODECS(SampledStackReportModel);
HALVERN_UI_REPORT_CODECS(EntityProfileReportModel);
HALVERN_UI_REPORT_CODECS(WakeupAttributionReportModel);

}  // namespace halvern_ui
