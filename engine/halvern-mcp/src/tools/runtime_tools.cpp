// The runtime tools.
#include <expected>
#include <utility>

#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp {

namespace runtime_args = tools::runtime;
using halvern_model::Json;

ToolCallOutcome HalvernMcpServer::tool_watch_self(const Json& arguments) const {
  auto args = tools::decode_tool_args<runtime_args::tool_watch_self::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_watch_self");
}

ToolCallOutcome HalvernMcpServer::tool_runtime_burst_explanation(const Json& arguments) const {
  auto args = tools::decode_tool_args<runtime_args::tool_runtime_burst_explanation::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_runtime_burst_explanation");
}

ToolCallOutcome HalvernMcpServer::tool_ai_runtime_report(const Json& arguments) const {
  auto args = tools::decode_tool_args<runtime_args::tool_ai_runtime_report::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_ai_runtime_report");
}

ToolCallOutcome HalvernMcpServer::tool_session_health(const Json& arguments) const {
  auto args = tools::decode_tool_args<runtime_args::tool_session_health::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_session_health");
}

}  // namespace halvern_mcp
