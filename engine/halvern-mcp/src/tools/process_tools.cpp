// The process tools.
#include <algorithm>
#include <expected>
#include <utility>

#include "halvern/mcp/reports/process/dynamic_tool.h"
#include "halvern/mcp/reports/process/process_tree/process_tree.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/process.h"
#include "halvern/mcp/tools/tool_args.h"

namespace halvern_mcp {

namespace tools::process {
namespace {

using R = DynamicToolRequest;

// Bounds a sampling time to 1 through 15 seconds: 0 becomes 1, 10 stays 10 and 60 becomes 15. The
// profile, wakeup and process sample requests share it.
std::uint64_t sample_seconds(std::uint64_t seconds) { return std::clamp<std::uint64_t>(seconds, 1, 15); }
// Turns a count of zero into one and sets no upper limit.
std::uint64_t at_least_one(std::uint64_t count) { return std::max<std::uint64_t>(count, 1); }

// The path shared by the tools that run_process_tool knows: decode the JSON into Args, turn that
// into a bounded request, and pass it to the runner. The runner is not called when decoding fails.
template <class Args>
ToolCallOutcome decode_and_run(const halvern_model::Json& arguments, const ProcessToolRunner& runner) {
  auto args = decode_tool_args<Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  // The type of Args picks the process_tool_request overload, so a new tool needs its own overload
  // as well as a branch in run_process_tool.
  auto result = runner(process_tool_request(*args));
  // A failed run is answered through tool_error, while a decoding failure above is returned as the
  // unexpected side of the outcome.
  if (!result) return tool_error(std::move(result).error());
  return std::move(*result);
}

}  // namespace

// These overloads are where the limits on caller input are applied; the runner receives the
// adjusted values. Here only the region count changes, with 0 raised to 1.
DynamicToolRequest process_tool_request(const tool_memory_breakdown::Args& args) {
  return {R::MemoryBreakdown{.entity_id = args.entity_id, .top_regions = at_least_one(args.top_regions)}};
}

// A call asking for 60 seconds and 0 stacks becomes a request for 15 seconds and 1 stack.
DynamicToolRequest process_tool_request(const tool_profile_entity::Args& args) {
  return {R::ProfileEntity{.entity_id = args.entity_id,
                           .duration_seconds = sample_seconds(args.duration_seconds),
                           .top_stacks = at_least_one(args.top_stacks)}};
}

DynamicToolRequest process_tool_request(const tool_wakeup_attribution::Args& args) {
  return {R::WakeupAttribution{.entity_id = args.entity_id,
                               .duration_seconds = sample_seconds(args.duration_seconds),
                               .top_stacks = at_least_one(args.top_stacks)}};
}

// The pid goes through as decoded; whether such a process exists is not checked at this point.
DynamicToolRequest process_tool_request(const tool_process_inspect::Args& args) {
  return {R::ProcessInspect{.pid = args.pid}};
}

// Keeps the number of resources between 1 and 500, so 0 becomes 1 and 10,000 becomes 500.
DynamicToolRequest process_tool_request(const tool_process_open_resources::Args& args) {
  return {R::ProcessOpenResources{.pid = args.pid, .limit = std::clamp<std::uint64_t>(args.limit, 1, 500)}};
}

// Has the same limits as the entity profile, but is addressed by pid instead of entity id.
DynamicToolRequest process_tool_request(const tool_process_sample::Args& args) {
  return {R::ProcessSample{.pid = args.pid,
                           .duration_seconds = sample_seconds(args.duration_seconds),
                           .top_stacks = at_least_one(args.top_stacks)}};
}

// Copies the fields without bounding or defaulting them, so dry_run and expected_targets reach the
// runner just as they were decoded.
DynamicToolRequest process_tool_request(const tool_process_action::Args& args) {
  // The request keeps what the caller asked for; the runner never honours an approval
  // of the privileged helper that arrives over MCP.
  return {R::ProcessAction{.pid = args.pid,
                           .action = args.action,
                           .dry_run = args.dry_run,
                           .reason = args.reason,
                           .action_id = args.action_id,
                           .expected_targets = args.expected_targets,
                           .restore_nice_value = args.restore_nice_value,
                           .privileged_helper_approved = args.privileged_helper_approved}};
}

// The window has a floor of one minute and no ceiling here; the number of entries is held between
// 1 and 200.
DynamicToolRequest process_tool_request(const tool_process_action_history::Args& args) {
  return {R::ProcessActionHistory{.window_minutes = at_least_one(args.window_minutes),
                                  .limit = std::clamp<std::uint64_t>(args.limit, 1, 200)}};
}

// Picks the argument type by the exact, case-sensitive tool name. The runner is a parameter, so
// decoding and limits work the same with whatever callable executes the request.
ToolCallOutcome run_process_tool(std::string_view tool, const halvern_model::Json& arguments,
                                 const ProcessToolRunner& runner) {
  if (tool == "halvern_memory_breakdown") return decode_and_run<tool_memory_breakdown::Args>(arguments, runner);
  if (tool == "halvern_profile_entity") return decode_and_run<tool_profile_entity::Args>(arguments, runner);
  if (tool == "halvern_wakeup_attribution") return decode_and_run<tool_wakeup_attribution::Args>(arguments, runner);
  if (tool == "halvern_process_inspect") return decode_and_run<tool_process_inspect::Args>(arguments, runner);
  if (tool == "halvern_process_open_resources")
    return decode_and_run<tool_process_open_resources::Args>(arguments, runner);
  if (tool == "halvern_process_sample") return decode_and_run<tool_process_sample::Args>(arguments, runner);
  if (tool == "halvern_process_action") return decode_and_run<tool_process_action::Args>(arguments, runner);
  if (tool == "halvern_process_action_history")
    return decode_and_run<tool_process_action_history::Args>(arguments, runner);
  // Reached without decoding the arguments or calling the runner.
  return tool_error("Unknown tool: " + std::string(tool));
}

}  // namespace tools::process

namespace {

// The machine's runner, with the server's stop token reaching every sample.
tools::process::ProcessToolRunner system_runner(const HalvernMcpServer& server) {
  // Captures the server by reference, so the runner must not outlive it. The methods below use it
  // only within their own call.
  return [&server](const tools::process::DynamicToolRequest& request) {
    // The stop check is passed as a callable, not as a value read once, so a stop requested after
    // the sample began can still be seen.
    return reports::process::process_dynamic_tool_request(server.data_source(), request,
                                                          [&server] { return server.stop_requested(); });
  };
}

}  // namespace

using halvern_model::Json;

// Does not go through run_process_tool: the tree is built from the current snapshot, so this
// method decodes its arguments and waits for the snapshot itself.
ToolCallOutcome HalvernMcpServer::tool_entity_process_tree(const Json& arguments) const {
  auto args = tools::decode_tool_args<tools::process::tool_entity_process_tree::Args>(arguments);
  if (!args) return std::unexpected(std::move(args).error());
  auto snapshot = wait_for_nonzero_snapshot();
  if (!snapshot) return std::move(snapshot).error();
  auto report = reports::process::process_tree::build_process_tree_report(*snapshot, args->entity_id);
  // A report that cannot be built for the requested entity comes back as a tool error, not as an
  // empty tree.
  if (!report) return tool_error(std::move(report).error());
  return tool_json(*report);
}

// The name passed here, as in the seven methods after it, must match a branch of run_process_tool
// exactly. A misspelt one still compiles and shows up only at run time, as an unknown tool.
ToolCallOutcome HalvernMcpServer::tool_memory_breakdown(const Json& arguments) const {
  return tools::process::run_process_tool("halvern_memory_breakdown", arguments, system_runner(*this));
}

ToolCallOutcome HalvernMcpServer::tool_profile_entity(const Json& arguments) const {
  return tools::process::run_process_tool("halvern_profile_entity", arguments, system_runner(*this));
}

// Shares the limit of 15 seconds with the profile and the process sample, through sample_seconds.
ToolCallOutcome HalvernMcpServer::tool_wakeup_attribution(const Json& arguments) const {
  return tools::process::run_process_tool("halvern_wakeup_attribution", arguments, system_runner(*this));
}

ToolCallOutcome HalvernMcpServer::tool_process_inspect(const Json& arguments) const {
  return tools::process::run_process_tool("halvern_process_inspect", arguments, system_runner(*this));
}

ToolCallOutcome HalvernMcpServer::tool_process_open_resources(const Json& arguments) const {
  return tools::process::run_process_tool("halvern_process_open_resources", arguments, system_runner(*this));
}

ToolCallOutcome HalvernMcpServer::tool_process_sample(const Json& arguments) const {
  return tools::process::run_process_tool("halvern_process_sample", arguments, system_runner(*this));
}

// Adds no check of its own before handing over; a dry run and a real action take the same path to
// the runner.
ToolCallOutcome HalvernMcpServer::tool_process_action(const Json& arguments) const {
  return tools::process::run_process_tool("halvern_process_action", arguments, system_runner(*this));
}

// A limit of 1,000 in the arguments reaches the runner as 200.
ToolCallOutcome HalvernMcpServer::tool_process_action_history(const Json& arguments) const {
  return tools::process::run_process_tool("halvern_process_action_history", arguments, system_runner(*this));
}

}  // namespace halvern_mcp
