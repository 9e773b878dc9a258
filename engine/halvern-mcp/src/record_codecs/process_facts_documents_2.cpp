// Encoders of records declared in halvern/mcp/reports/process_facts_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/process_facts_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(StartupEntryInfo);
HALVERN_RECORD_CODECS(ProcessDylib);
HALVERN_RECORD_CODECS(DylibSummary);
}  // namespace halvern_mcp
