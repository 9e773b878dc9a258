// Encoders of records declared in halvern/mcp/tools/tool_args.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp::tools::process::tool_process_open_resources {
// Each block reopens the namespace in which its Args is declared, since the unqualified name would
// otherwise not reach that record. The four tools here share the tools::process parent but no
// argument type.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::process::tool_process_open_resources

namespace halvern_mcp::tools::process::tool_process_sample {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::process::tool_process_sample

namespace halvern_mcp::tools::process::tool_process_action {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::process::tool_process_action

namespace halvern_mcp::tools::process::tool_process_action_history {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::process::tool_process_action_history
