// The exports tools.
#include <expected>
#include <utility>

#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp {

namespace exports_args = tools::exports;
using halvern_model::Json;

ToolCallOutcome HalvernMcpServer::tool_support_bundle_manifest(const Json& arguments) const {
  auto args = tools::decode_tool_args<exports_args::tool_support_bundle_manifest::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_support_bundle_manifest");
}

ToolCallOutcome HalvernMcpServer::tool_export_query(const Json& arguments) const {
  auto args = tools::decode_tool_args<exports_args::tool_export_query::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_export_query");
}

}  // namespace halvern_mcp
