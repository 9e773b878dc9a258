// Encoders of the records declared in halvern/mcp/tools/runtime.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/runtime.h"

namespace halvern_mcp::tools::runtime::tool_session_health {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::runtime::tool_session_health

namespace halvern_mcp::tools::runtime::tool_ai_runtime_report {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::runtime::tool_ai_runtime_report
