// Encoders of records declared in halvern/mcp/reports/snapshot_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/snapshot_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(HostAlert);
HALVERN_RECORD_CODECS(TopFinding);
HALVERN_RECORD_CODECS(RecentChangeItem);
HALVERN_RECORD_CODECS(SnapshotEnvelope);
}  // namespace halvern_mcp
