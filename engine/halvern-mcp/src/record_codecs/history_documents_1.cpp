// Encoders of records declared in halvern/mcp/reports/history_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/history_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(RebootSessionReport);
HALVERN_RECORD_CODECS(RebootCorrelationMarker);
HALVERN_RECORD_CODECS(RebootBoundaryReport);
}  // namespace halvern_mcp
