// Encoders of records declared in halvern/mcp/reports/process_facts_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/process_facts_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(ProcessPsSummary);
HALVERN_RECORD_CODECS(ProcessBundleInfo);
HALVERN_RECORD_CODECS(ProcessSignatureInfo);
HALVERN_RECORD_CODECS(EnvVarEntry);
}  // namespace halvern_mcp
