// Encoders of records declared in halvern/mcp/tools/snapshot.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/snapshot.h"

namespace halvern_mcp::tools::snapshot::tool_capability_status {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::snapshot::tool_capability_status

namespace halvern_mcp::tools::snapshot::tool_entity_group_tree {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::snapshot::tool_entity_group_tree
