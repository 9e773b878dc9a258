// Encoders of the records declared in halvern/mcp/tools/diagnostics.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/diagnostics.h"

namespace halvern_mcp::tools::diagnostics::tool_recommendations {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::diagnostics::tool_recommendations

namespace halvern_mcp::tools::diagnostics::tool_explain_anomalies {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::diagnostics::tool_explain_anomalies
