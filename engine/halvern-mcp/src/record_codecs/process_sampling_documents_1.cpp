// Encoders of records declared in halvern/mcp/reports/process_sampling_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/process_sampling_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(SampledStackReport);
HALVERN_RECORD_CODECS(ProcessSampleReport);
HALVERN_RECORD_CODECS(EntityProfileReport);
}  // namespace halvern_mcp
