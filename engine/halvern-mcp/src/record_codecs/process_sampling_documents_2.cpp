// Encoders of records declared in halvern/mcp/reports/process_sampling_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/process_sampling_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(WakeupAttributionReport);
HALVERN_RECORD_CODECS(ProcessTreeNodeReport);
}  // namespace halvern_mcp
