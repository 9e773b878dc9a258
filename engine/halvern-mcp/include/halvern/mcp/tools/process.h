// halvern/mcp/tools/process.h
//
// The process tools' road to their reports. Eight tools bound their arguments into a
// DynamicToolRequest and hand it to a runner; the entity process tree reads the
// snapshot itself. The runner is a parameter so tests can record what a call asks for:
//
//   ProcessToolRunner record = [&](const DynamicToolRequest& r) { seen.push_back(r); return ...; };
//   auto outcome = run_process_tool("halvern_process_sample", arguments, record);
//
// An MCP caller can never approve the privileged helper: the runner is always told the
// approval may not be honoured, and the report reads "approved-but-unavailable".
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "halvern/mcp/reports/process/dynamic_tool.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/tool_args.h"
#include "halvern/model/json_document.h"

namespace halvern_mcp::tools::process {

using reports::process::DynamicToolRequest;

// Builds the report of a request, or says why it could not.
using ProcessToolRunner = std::function<std::expected<ToolResult, std::string>(const DynamicToolRequest&)>;

// The bounded requests of the eight runner-based tools.
[[nodiscard]] DynamicToolRequest process_tool_request(const tool_memory_breakdown::Args& args);
[[nodiscard]] DynamicToolRequest process_tool_request(const tool_profile_entity::Args& args);
[[nodiscard]] DynamicToolRequest process_tool_request(const tool_wakeup_attribution::Args& args);
[[nodiscard]] DynamicToolRequest process_tool_request(const tool_process_inspect::Args& args);
[[nodiscard]] DynamicToolRequest process_tool_request(const tool_process_open_resources::Args& args);
[[nodiscard]] DynamicToolRequest process_tool_request(const tool_process_sample::Args& args);
[[nodiscard]] DynamicToolRequest process_tool_request(const tool_process_action::Args& args);
[[nodiscard]] DynamicToolRequest process_tool_request(const tool_process_action_history::Args& args);

// Decodes the named tool's arguments (-32602 when they do not decode), bounds them and
// runs the request: the runner's result, or a tool error with its text. A name that is
// not one of the eight is a tool error "Unknown tool: {name}".
[[nodiscard]] ToolCallOutcome run_process_tool(std::string_view tool, const halvern_model::Json& arguments,
                                               const ProcessToolRunner& runner);

}  // namespace halvern_mcp::tools::process
