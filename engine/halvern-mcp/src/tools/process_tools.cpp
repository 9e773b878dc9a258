// The process tools.
#include <expected>
#include <utility>

#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp {

namespace process_args = tools::process;
using halvern_model::Json;

ToolCallOutcome HalvernMcpServer::tool_entity_process_tree(const Json& arguments) const {
  auto args = tools::decode_tool_args<process_args::tool_entity_process_tree::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_entity_process_tree");
}

ToolCallOutcome HalvernMcpServer::tool_memory_breakdown(const Json& arguments) const {
  auto args = tools::decode_tool_args<process_args::tool_memory_breakdown::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_memory_breakdown");
}

ToolCallOutcome HalvernMcpServer::tool_profile_entity(const Json& arguments) const {
  auto args = tools::decode_tool_args<process_args::tool_profile_entity::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_profile_entity");
}

ToolCallOutcome HalvernMcpServer::tool_wakeup_attribution(const Json& arguments) const {
  auto args = tools::decode_tool_args<process_args::tool_wakeup_attribution::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_wakeup_attribution");
}

ToolCallOutcome HalvernMcpServer::tool_process_inspect(const Json& arguments) const {
  auto args = tools::decode_tool_args<process_args::tool_process_inspect::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_process_inspect");
}

ToolCallOutcome HalvernMcpServer::tool_process_open_resources(const Json& arguments) const {
  auto args = tools::decode_tool_args<process_args::tool_process_open_resources::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_process_open_resources");
}

ToolCallOutcome HalvernMcpServer::tool_process_sample(const Json& arguments) const {
  auto args = tools::decode_tool_args<process_args::tool_process_sample::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_process_sample");
}

ToolCallOutcome HalvernMcpServer::tool_process_action(const Json& arguments) const {
  auto args = tools::decode_tool_args<process_args::tool_process_action::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_process_action");
}

ToolCallOutcome HalvernMcpServer::tool_process_action_history(const Json& arguments) const {
  auto args = tools::decode_tool_args<process_args::tool_process_action_history::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_process_action_history");
}

}  // namespace halvern_mcp
