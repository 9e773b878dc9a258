// Encoders of records declared in halvern/mcp/reports/history_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/history_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(HistoryDataQualityReport);
HALVERN_RECORD_CODECS(HistoryEfficiencyDiagnostics);
}  // namespace halvern_mcp
