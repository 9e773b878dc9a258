// Encoders of records declared in halvern/mcp/reports/ai_runtime_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/ai_runtime_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(AiRuntimeSummary);
HALVERN_RECORD_CODECS(AiBurdenLeaderReport);
HALVERN_RECORD_CODECS(AiApprovalReport);
HALVERN_RECORD_CODECS(AiDelegationReport);
}  // namespace halvern_mcp
