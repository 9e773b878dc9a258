// Encoders of the records declared in halvern/mcp/reports/filter/entity_filter.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/filter/entity_filter.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(EntityFilterReport);
}  // namespace halvern_mcp
