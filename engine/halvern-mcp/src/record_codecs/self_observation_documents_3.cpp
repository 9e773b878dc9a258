// Encoders of records declared in halvern/mcp/reports/self_observation_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/self_observation_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(RuntimeBurstCorrelatedEvent);
HALVERN_RECORD_CODECS(RuntimeBurstExplanation);
HALVERN_RECORD_CODECS(SessionHealthCheck);
HALVERN_RECORD_CODECS(DiagnosticsSummaryGroup);
}  // namespace halvern_mcp
