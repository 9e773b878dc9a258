// Encoders of the records declared in halvern/mcp/reports/process/process_action/process_action.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/process/process_action/process_action.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(ProcessActionReasonEnvelope);
}  // namespace halvern_mcp
