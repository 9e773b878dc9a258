// Encoders of records declared in halvern/mcp/reports/history_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/history_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(SnapshotDiffReport);
HALVERN_RECORD_CODECS(HistorySummaryResponse);
}  // namespace halvern_mcp
