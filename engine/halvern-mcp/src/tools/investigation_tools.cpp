// The investigation tools.
#include <expected>
#include <utility>

#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp {

namespace investigation_args = tools::investigation;
using halvern_model::Json;

ToolCallOutcome HalvernMcpServer::tool_investigation_bundle(const Json& arguments) const {
  auto args = tools::decode_tool_args<investigation_args::tool_investigation_bundle::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_investigation_bundle");
}

}  // namespace halvern_mcp
