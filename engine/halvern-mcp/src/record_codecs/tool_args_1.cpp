// Encoders of records declared in halvern/mcp/tools/tool_args.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp::tools::snapshot::tool_current_snapshot {
// Many tools declare a record named Args, so the enclosing namespace decides which one this line
// names. The macro must stay in the block of its own tool.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::snapshot::tool_current_snapshot

namespace halvern_mcp::tools::snapshot::tool_host_summary {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::snapshot::tool_host_summary

namespace halvern_mcp::tools::snapshot::tool_entity_details {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::snapshot::tool_entity_details

namespace halvern_mcp::tools::snapshot::tool_top_findings {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::snapshot::tool_top_findings

namespace halvern_mcp::tools::snapshot::tool_host_alerts {
// Covers only the arguments of tool_host_alerts; the Response of that namespace has its line in
// snapshot_1.cpp.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::snapshot::tool_host_alerts

namespace halvern_mcp::tools::snapshot::tool_entity_group_tree {
// The matching Response is listed in snapshot_2.cpp.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::snapshot::tool_entity_group_tree
