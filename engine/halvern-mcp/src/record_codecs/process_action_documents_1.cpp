// Encoders of records declared in halvern/mcp/reports/process_action_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/process_action_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(ProcessActionTargetIdentity);
HALVERN_RECORD_CODECS(ProcessActionBlastRadius);
HALVERN_RECORD_CODECS(ProcessActionTargetOutcome);
HALVERN_RECORD_CODECS(ProcessActionFollowUpCheck);
}  // namespace halvern_mcp
