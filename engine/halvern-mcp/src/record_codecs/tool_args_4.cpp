// Encoders of records declared in halvern/mcp/tools/tool_args.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp::tools::history::tool_history_data_quality {
// The last history tool listed here; the blocks after it belong to tools::process. The whole
// namespace path selects the record, so the middle part matters as much as the tool name.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::history::tool_history_data_quality

namespace halvern_mcp::tools::process::tool_entity_process_tree {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::process::tool_entity_process_tree

namespace halvern_mcp::tools::process::tool_memory_breakdown {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::process::tool_memory_breakdown

namespace halvern_mcp::tools::process::tool_profile_entity {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::process::tool_profile_entity

namespace halvern_mcp::tools::process::tool_wakeup_attribution {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::process::tool_wakeup_attribution

namespace halvern_mcp::tools::process::tool_process_inspect {
// Args is a separate type in every tool namespace, so this line does not repeat the ones above it.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::process::tool_process_inspect
