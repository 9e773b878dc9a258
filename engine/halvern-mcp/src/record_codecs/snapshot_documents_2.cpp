// Encoders of records declared in halvern/mcp/reports/snapshot_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/snapshot_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(SnapshotNotAdvanced);
HALVERN_RECORD_CODECS(AnomalyDriver);
HALVERN_RECORD_CODECS(AnomalyExplanation);
HALVERN_RECORD_CODECS(RecommendationItem);
}  // namespace halvern_mcp
