// Encoders of records declared in halvern/mcp/reports/self_observation_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/self_observation_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(SelfRuntimeWatchAverages);
HALVERN_RECORD_CODECS(SelfRuntimeWatchReport);
HALVERN_RECORD_CODECS(RuntimeBurstDriver);
}  // namespace halvern_mcp
