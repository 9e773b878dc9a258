// Encoders of records declared in halvern/mcp/tools/snapshot.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/snapshot.h"

namespace halvern_mcp::tools::snapshot {
HALVERN_RECORD_CODECS(EntitySummary);
HALVERN_RECORD_CODECS(HostSummary);
}  // namespace halvern_mcp::tools::snapshot

namespace halvern_mcp::tools::snapshot::tool_host_alerts {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::snapshot::tool_host_alerts

namespace halvern_mcp::tools::snapshot::tool_top_findings {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::snapshot::tool_top_findings

namespace halvern_mcp::tools::snapshot::tool_recent_changes {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::snapshot::tool_recent_changes
