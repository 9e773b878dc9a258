// halvern/mcp/reports/process/dynamic_tool.h
//
// The one road from the eight process MCP tools to their reports: the tool handler
// bounds its arguments, packs them into a DynamicToolRequest, and the runner calls the
// report's builder and wraps the report as a tool result.
//
//   DynamicToolRequest request{DynamicToolRequest::ProcessInspect{.pid = 412}};
//   auto result = process_dynamic_tool_request(source, request);
//   ToolResult reply = result ? std::move(*result) : tool_error(result.error());
//
// Every failure comes back as one text: the builder's own message unchanged, or the
// serializer's. The runner keeps no state and blocks its caller while the builder
// runs (a sample lasts at least its duration).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/process/inspection.h"
#include "halvern/mcp/reports/process/process_action/process_action.h"
#include "halvern/mcp/reports/process/resources/open_resources.h"
#include "halvern/mcp/reports/process/sampling/stack_sampler.h"
#include "halvern/mcp/reports/process_action_documents.h"
#include "halvern/mcp/reports/stop_token.h"
#include "halvern/mcp/server/tool_result.h"
#include "halvern/model/json_value.h"
#include "halvern/platform/file_reader.h"

namespace halvern_mcp::reports::process {

// One request per tool. The handlers apply the bounds noted here before building it;
// the runner repeats only the sample duration's.
struct DynamicToolRequest {
  // halvern_memory_breakdown
  struct MemoryBreakdown {
    std::string entity_id;
    std::uint64_t top_regions = 1;  // at least 1
  };
  // halvern_profile_entity
  struct ProfileEntity {
    std::string entity_id;
    std::uint64_t duration_seconds = 1;  // 1 to 15
    std::uint64_t top_stacks = 1;        // at least 1
  };
  // halvern_wakeup_attribution
  struct WakeupAttribution {
    std::string entity_id;
    std::uint64_t duration_seconds = 1;  // 1 to 15
    std::uint64_t top_stacks = 1;        // at least 1
  };
  // halvern_process_inspect
  struct ProcessInspect {
    std::uint32_t pid = 0;
  };
  // halvern_process_open_resources
  struct ProcessOpenResources {
    std::uint32_t pid = 0;
    std::uint64_t limit = 1;  // 1 to 500
  };
  // halvern_process_sample
  struct ProcessSample {
    std::uint32_t pid = 0;
    std::uint64_t duration_seconds = 1;  // bounded again to 1 to 15 by the runner
    std::uint64_t top_stacks = 1;        // at least 1
  };
  // halvern_process_action
  struct ProcessAction {
    std::uint32_t pid = 0;
    std::string action;
    bool dry_run = true;
    std::optional<std::string> reason;
    std::optional<std::string> action_id;
    std::vector<ProcessActionTargetIdentity> expected_targets;
    std::optional<std::int32_t> restore_nice_value;
    // What the MCP caller asked for. Only the application's own road can approve the
    // privileged helper: here it is never honoured, and the report says so.
    bool privileged_helper_approved = false;
  };
  // halvern_process_action_history
  struct ProcessActionHistory {
    std::uint64_t window_minutes = 1;  // at least 1
    std::uint64_t limit = 1;           // 1 to 200
  };

  using Variant = std::variant<MemoryBreakdown, ProfileEntity, WakeupAttribution, ProcessInspect,
                               ProcessOpenResources, ProcessSample, ProcessAction, ProcessActionHistory>;
  Variant value;
};

// What the builders read besides the engine: the real machine by default, fixtures in
// tests.
struct ProcessToolHost {
  inspection::InspectionHost inspection;
  halvern_platform::FileReader files;  // stands for "/": memory regions, sampled processes
  resources::LsofTool lsof;
  const sampling::StackSampler* sampler = nullptr;  // none: the system's ptrace sampler
  process_action::ProcessActionHost action;

  [[nodiscard]] static ProcessToolHost system();
};

// The sampling duration the runner passes on: 0 becomes 1, above 15 becomes 15. Applied to
// the process sample and, as a guard against a handler that forgot, to the entity
// profile and the wakeup attribution too.
[[nodiscard]] std::uint64_t bounded_sample_seconds(std::uint64_t seconds);

// The complete tool result of the request's report, or the text of the tool error.
[[nodiscard]] std::expected<ToolResult, std::string> process_dynamic_tool_request(
    const HalvernMcpDataSource& source, const DynamicToolRequest& request, const ProcessToolHost& host);
[[nodiscard]] std::expected<ToolResult, std::string> process_dynamic_tool_request(
    const HalvernMcpDataSource& source, const DynamicToolRequest& request);
// The same, with samples that stop asks between their ticks: once it answers true, a
// running sample, entity profile or wakeup attribution ends with kStoppedError.
[[nodiscard]] std::expected<ToolResult, std::string> process_dynamic_tool_request(
    const HalvernMcpDataSource& source, const DynamicToolRequest& request, const ProcessToolHost& host,
    const StopToken& stop);
[[nodiscard]] std::expected<ToolResult, std::string> process_dynamic_tool_request(
    const HalvernMcpDataSource& source, const DynamicToolRequest& request, const StopToken& stop);

// The text of a tool error object: its first content item's "text" when that is a
// string (an empty one stays empty), else "tool request failed".
[[nodiscard]] std::string extract_tool_error_message(const halvern_model::Json& tool_error);

}  // namespace halvern_mcp::reports::process
