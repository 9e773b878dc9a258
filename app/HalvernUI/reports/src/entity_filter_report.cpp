/*
 * Describes the result of an entity filter expression as one constant field table for the shared
 * decoder and encoder.
 */
#include "halvern/ui/reports/entity_filter_report.h"

#include "report_codec.h"

namespace halvern_ui {

namespace report_codec {

// Only error may be missing or null, so the mask is 31. A document that reports an error must
// still carry the other five keys.
template <>
const ModelTable& modelTable<EntityFilterReportModel>() {
  using M = EntityFilterReportModel;
  static constexpr FieldEntry fields[] = {
      required<&M::expression>("expression"),
      required<&M::matchedEntityIds>("matchedEntityIds"),
      required<&M::matchedPids>("matchedPids"),
      required<&M::matchedCount>("matchedCount"),
      required<&M::evaluatedEntities>("evaluatedEntities"),
      optional<&M::error>("error"),
  };
  static constexpr ModelTable table = makeTable("EntityFilterReportModel", fields);
  return table;
}

}  // namespace report_codec

HALVERN_UI_REPORT_CODECS(EntityFilterReportModel);

}  // namespace halvern_ui
