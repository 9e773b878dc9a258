// Encoders of records declared in halvern/mcp/reports/persistence/persistence_scan.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/reports/persistence/persistence_scan.h"

namespace halvern_mcp::reports::persistence {
HALVERN_RECORD_CODECS(PersistenceItem);
HALVERN_RECORD_CODECS(PersistenceScanReport);
}  // namespace halvern_mcp::reports::persistence
