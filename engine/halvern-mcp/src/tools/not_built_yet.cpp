/*
 * Answers a call to an unfinished tool with an error naming it.
 */
#include <string>

#include "halvern/mcp/tools/decode.h"

namespace halvern_mcp::tools {

// name must not be null, since a std::string is built from it.
ToolCallOutcome not_built_yet(const char* name) { return tool_error(std::string(name) + " is not built yet"); }

}  // namespace halvern_mcp::tools
