// Encoders of the records declared in halvern/mcp/tools/history.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/history.h"

namespace halvern_mcp::tools::history::tool_history_page {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::history::tool_history_page
