// Encoders of the records declared in halvern/mcp/tools/exports.h.
#include "halvern/model/record_codecs.h"

#include "halvern/mcp/tools/exports.h"

namespace halvern_mcp::tools::exports::tool_support_bundle_manifest {
HALVERN_RECORD_CODECS(Response);
}  // namespace halvern_mcp::tools::exports::tool_support_bundle_manifest
