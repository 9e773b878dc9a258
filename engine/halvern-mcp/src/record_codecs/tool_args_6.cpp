// Encoders of records declared in halvern/mcp/tools/tool_args.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp::tools::investigation::tool_investigation_bundle {
// This tool sits in tools::investigation, while the other three blocks are in tools::diagnostics.
// Args is found through the full path, so a block placed under the wrong parent would not name the
// declared record.
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::investigation::tool_investigation_bundle

namespace halvern_mcp::tools::diagnostics::tool_explain_anomalies {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::diagnostics::tool_explain_anomalies

namespace halvern_mcp::tools::diagnostics::tool_recommendations {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::diagnostics::tool_recommendations

namespace halvern_mcp::tools::diagnostics::tool_diagnostics_summary {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::diagnostics::tool_diagnostics_summary
