// Encoders of records declared in halvern/mcp/reports/ai_runtime_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/ai_runtime_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(TarnelBuildIdentityReport);
HALVERN_RECORD_CODECS(AiRuntimeGroupReport);
HALVERN_RECORD_CODECS(AiHistoricalTrendReport);
}  // namespace halvern_mcp
