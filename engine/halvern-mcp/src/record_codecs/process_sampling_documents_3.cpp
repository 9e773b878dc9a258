// Encoders of records declared in halvern/mcp/reports/process_sampling_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/process_sampling_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(ProcessTreeReport);
HALVERN_RECORD_CODECS(MemoryRegionBreakdown);
HALVERN_RECORD_CODECS(EntityMemoryBreakdown);
}  // namespace halvern_mcp
