// Encoders of records declared in halvern/mcp/reports/process_facts_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/process_facts_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(ProcessInspectionReport);
}  // namespace halvern_mcp
