// Encoders of records declared in halvern/mcp/tools/tool_args.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp::tools::snapshot::tool_recent_changes {
// Args resolves to the record of tool_recent_changes because of the enclosing namespace; the
// Response of the same tool is listed in snapshot_1.cpp.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::snapshot::tool_recent_changes

namespace halvern_mcp::tools::runtime::tool_watch_self {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::runtime::tool_watch_self

namespace halvern_mcp::tools::runtime::tool_runtime_burst_explanation {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::runtime::tool_runtime_burst_explanation

namespace halvern_mcp::tools::runtime::tool_ai_runtime_report {
// Arguments only: the Response records of this tool and of tool_session_health below have their
// lines in runtime.cpp.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::runtime::tool_ai_runtime_report

namespace halvern_mcp::tools::runtime::tool_session_health {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::runtime::tool_session_health
