// Encoders of records declared in halvern/mcp/reports/history_documents.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/history_documents.h"

namespace halvern_mcp {
HALVERN_RECORD_CODECS(RebootReport);
HALVERN_RECORD_CODECS(SnapshotMetricDelta);
HALVERN_RECORD_CODECS(SnapshotDiffSummary);
HALVERN_RECORD_CODECS(SnapshotEntityDelta);
}  // namespace halvern_mcp
