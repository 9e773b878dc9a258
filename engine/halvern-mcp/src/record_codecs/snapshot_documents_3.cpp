// Encoders of records declared in halvern/mcp/reports/snapshot_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/snapshot_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(CapabilityStatusItem);
HALVERN_RECORD_CODECS(GroupTreeNode);
}  // namespace halvern_mcp
