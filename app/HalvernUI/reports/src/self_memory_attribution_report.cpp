/*
 * Binds each key of the self memory attribution document to a model member in one constexpr table,
 * which modelTable returns by reference, then names the model to the codec macro.
 */
#include "halvern/ui/reports/self_memory_attribution_report.h"

#include "report_codec.h"

namespace halvern_ui {

namespace report_codec {

template <>
const ModelTable& modelTable<SelfRuntimeMemoryAttributionReportModel>() {
  using M = SelfRuntimeMemoryAttributionReportModel;
  // The string is the key and the member pointer is the destination, so the two can be renamed
  // separately. Only the peak time and the entity's id and name are declared optional.
  static constexpr FieldEntry fields[] = {
      required<&M::currentResidentBytes>("currentResidentBytes"),
      required<&M::currentPhysicalFootprintBytes>("currentPhysicalFootprintBytes"),
      required<&M::peakResidentBytes>("peakResidentBytes"),
      required<&M::peakPhysicalFootprintBytes>("peakPhysicalFootprintBytes"),
      optional<&M::peakAtMillis>("peakAtMillis"),
      required<&M::peakDeltaFromCurrentBytes>("peakDeltaFromCurrentBytes"),
      required<&M::selfProcessId>("selfProcessId"),
      optional<&M::selfEntityId>("selfEntityId"),
      optional<&M::selfDisplayName>("selfDisplayName"),
      required<&M::processIds>("processIds"),
      required<&M::regions>("regions"),
      required<&M::note>("note"),
      required<&M::caveats>("caveats"),
  };
  // Static storage keeps the returned reference valid after the call.
  static constexpr ModelTable table = makeTable("SelfRuntimeMemoryAttributionReportModel", fields);
  return table;
}

}  // namespace report_codec

HALVERN_UI_REPORT_CODECS(SelfRuntimeMemoryAttributionReportModel);

}  // namespace halvern_ui
