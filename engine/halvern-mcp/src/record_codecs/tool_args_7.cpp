// Encoders of records declared in halvern/mcp/tools/tool_args.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp::tools::exports::tool_support_bundle_manifest {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::exports::tool_support_bundle_manifest

namespace halvern_mcp::tools::exports::tool_export_query {
HALVERN_RECORD_CODECS(Args);
}  // namespace halvern_mcp::tools::exports::tool_export_query
