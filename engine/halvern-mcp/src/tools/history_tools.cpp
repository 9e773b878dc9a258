// The history tools.
#include <expected>
#include <utility>

#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp {

namespace history_args = tools::history;
using halvern_model::Json;

ToolCallOutcome HalvernMcpServer::tool_diff_snapshots(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_diff_snapshots::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_diff_snapshots");
}

ToolCallOutcome HalvernMcpServer::tool_reboot_report(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_reboot_report::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_reboot_report");
}

ToolCallOutcome HalvernMcpServer::tool_history_summary(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_history_summary::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_history_summary");
}

ToolCallOutcome HalvernMcpServer::tool_history_page(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_history_page::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_history_page");
}

ToolCallOutcome HalvernMcpServer::tool_history_store_health(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_history_store_health::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_history_store_health");
}

ToolCallOutcome HalvernMcpServer::tool_history_data_quality(const Json& arguments) const {
  auto args = tools::decode_tool_args<history_args::tool_history_data_quality::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  return tools::not_built_yet("halvern_history_data_quality");
}

}  // namespace halvern_mcp
