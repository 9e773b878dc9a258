// The snapshot tools.
#include <expected>
#include <utility>

#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp {

namespace snapshot_args = tools::snapshot;
using halvern_model::Json;

ToolCallOutcome HalvernMcpServer::tool_current_snapshot(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_args::tool_current_snapshot::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_current_snapshot");
}

ToolCallOutcome HalvernMcpServer::tool_host_summary(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_args::tool_host_summary::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_host_summary");
}

ToolCallOutcome HalvernMcpServer::tool_entity_details(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_args::tool_entity_details::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_entity_details");
}

ToolCallOutcome HalvernMcpServer::tool_runtime_lag() const { return tools::not_built_yet("halvern_runtime_lag"); }

ToolCallOutcome HalvernMcpServer::tool_top_findings(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_args::tool_top_findings::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_top_findings");
}

ToolCallOutcome HalvernMcpServer::tool_host_alerts(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_args::tool_host_alerts::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_host_alerts");
}

ToolCallOutcome HalvernMcpServer::tool_entity_group_tree(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_args::tool_entity_group_tree::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_entity_group_tree");
}

ToolCallOutcome HalvernMcpServer::tool_recent_changes(const Json& arguments) const {
  auto args = tools::decode_tool_args<snapshot_args::tool_recent_changes::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_recent_changes");
}

ToolCallOutcome HalvernMcpServer::tool_capability_status() const { return tools::not_built_yet("halvern_capability_status"); }

}  // namespace halvern_mcp
