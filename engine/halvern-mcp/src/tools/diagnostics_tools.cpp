// The diagnostics tools.
#include <expected>
#include <utility>

#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp {

namespace diagnostics_args = tools::diagnostics;
using halvern_model::Json;

ToolCallOutcome HalvernMcpServer::tool_explain_anomalies(const Json& arguments) const {
  auto args = tools::decode_tool_args<diagnostics_args::tool_explain_anomalies::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_explain_anomalies");
}

ToolCallOutcome HalvernMcpServer::tool_diagnostics_overview() const { return tools::not_built_yet("halvern_diagnostics_overview"); }

ToolCallOutcome HalvernMcpServer::tool_diagnostics_summary(const Json& arguments) const {
  auto args = tools::decode_tool_args<diagnostics_args::tool_diagnostics_summary::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_diagnostics_summary");
}

ToolCallOutcome HalvernMcpServer::tool_query_diagnostics(const Json& arguments) const {
  auto args = tools::decode_diagnostics_query(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_query_diagnostics");
}

ToolCallOutcome HalvernMcpServer::tool_recommendations(const Json& arguments) const {
  auto args = tools::decode_tool_args<diagnostics_args::tool_recommendations::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_recommendations");
}

}  // namespace halvern_mcp
