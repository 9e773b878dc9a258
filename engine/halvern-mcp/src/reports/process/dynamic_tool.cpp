/*
 * Turns one request variant into one report and returns it as a tool result or a plain error
 * string. The shorter overloads fill in the system host or a default StopToken and forward until
 * the call reaches the four-argument one, which visits the variant, calls the matching builder
 * with just the parts of the host it needs and passes the outcome through wrapped. The three
 * sampling requests share one stoppable sampler and have their seconds clamped first. If one of
 * them fails after a stop, the stop error replaces its own.
 */
#include "halvern/mcp/reports/process/dynamic_tool.h"

#include <algorithm>
#include <utility>

#include "halvern/mcp/reports/process/memory/memory_regions.h"
#include "halvern/mcp/reports/process/sampling/sampling.h"

namespace halvern_mcp::reports::process {
namespace {

// Gathers the call operators of several lambdas in one object, so std::visit picks the lambda by
// the request's type. There is no catch-all, so an alternative that no lambda accepts fails to
// compile instead of being dropped at run time.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The report as a tool result; a report that cannot be written becomes the text of
// the tool error the writer gave.
template <class Report>
std::expected<ToolResult, std::string> wrapped(std::expected<Report, std::string> report) {
  if (!report) return std::unexpected(std::move(report.error()));
  ToolResult result = tool_json(*report);
  // A writer failure arrives as a ToolResult with is_error set. Moving it to the error side gives
  // callers one failure channel, so a value returned from here is not an error result.
  if (result.is_error) return std::unexpected(extract_tool_error_message(tool_result_value(result)));
  return result;
}

}  // namespace

// The sampler is held by pointer and not owned by the host; the other members are built anew on
// each call.
ProcessToolHost ProcessToolHost::system() {
  return ProcessToolHost{inspection::InspectionHost::from_environment(), halvern_platform::FileReader(),
                         resources::LsofTool::system(), &sampling::system_stack_sampler(),
                         process_action::ProcessActionHost::from_environment()};
}

// Brings a requested duration into 1 to 15 seconds: 0 becomes 1, 10 stays 10 and 60 becomes 15.
std::uint64_t bounded_sample_seconds(std::uint64_t seconds) { return std::clamp<std::uint64_t>(seconds, 1, 15); }

std::expected<ToolResult, std::string> process_dynamic_tool_request(const HalvernMcpDataSource& source,
                                                                    const DynamicToolRequest& request,
                                                                    const ProcessToolHost& host) {
  return process_dynamic_tool_request(source, request, host, StopToken());
}

std::expected<ToolResult, std::string> process_dynamic_tool_request(const HalvernMcpDataSource& source,
                                                                    const DynamicToolRequest& request,
                                                                    const StopToken& stop) {
  return process_dynamic_tool_request(source, request, ProcessToolHost::system(), stop);
}

std::expected<ToolResult, std::string> process_dynamic_tool_request(const HalvernMcpDataSource& source,
                                                                    const DynamicToolRequest& request,
                                                                    const ProcessToolHost& host,
                                                                    const StopToken& stop) {
  using R = DynamicToolRequest;
  // A host without a sampler falls back to the system one. The wrapper is built before the visit
  // because the lambdas capture it by reference.
  const sampling::StoppableSampler sampler(
      host.sampler != nullptr ? *host.sampler : sampling::system_stack_sampler(), stop);
  // std::visit needs one return type from all lambdas, although each builder returns a different
  // report; wrapped gives them that common type.
  auto result = std::visit(
      Overloaded{
          [&](const R::MemoryBreakdown& r) {
            return wrapped(memory::build_entity_memory_breakdown(source, r.entity_id, r.top_regions, host.files));
          },
          [&](const R::ProfileEntity& r) {
            return wrapped(sampling::build_entity_profile(source, sampler, r.entity_id,
                                                          bounded_sample_seconds(r.duration_seconds), r.top_stacks));
          },
          [&](const R::WakeupAttribution& r) {
            return wrapped(sampling::build_wakeup_attribution(
                source, sampler, r.entity_id, bounded_sample_seconds(r.duration_seconds), r.top_stacks));
          },
          [&](const R::ProcessInspect& r) {
            return wrapped(inspection::build_process_inspection(source, r.pid, host.inspection));
          },
          [&](const R::ProcessOpenResources& r) {
            return wrapped(resources::build_process_open_resources(host.lsof, r.pid, r.limit));
          },
          [&](const R::ProcessSample& r) {
            return wrapped(sampling::build_process_sample(sampler, host.files, r.pid,
                                                          bounded_sample_seconds(r.duration_seconds), r.top_stacks));
          },
          [&](const R::ProcessAction& r) {
            ProcessActionRequestContext context;
            context.reason = r.reason;
            context.action_id = r.action_id;
            context.expected_targets = r.expected_targets;
            context.restore_nice_value = r.restore_nice_value;
            // Copied as the caller sent it; whether it counts is decided by the separate field set
            // next.
            context.privileged_helper_approved = r.privileged_helper_approved;
            // An MCP caller cannot approve the privileged helper for itself.
            context.helper_approval_honoured = false;
            return wrapped(process_action::build_process_action_with_context(source, r.pid, r.action, r.dry_run,
                                                                             std::move(context), host.action));
          },
          [&](const R::ProcessActionHistory& r) {
            return wrapped(process_action::build_process_action_history(source, r.window_minutes, r.limit));
          },
      },
      request.value);
  // Whatever a stopped sample failed with, the caller learns why it ended.
  const bool samples = std::holds_alternative<R::ProfileEntity>(request.value) ||
                       std::holds_alternative<R::WakeupAttribution>(request.value) ||
                       std::holds_alternative<R::ProcessSample>(request.value);
  // Only an error is replaced: a sample that finished before the stop is still returned, and a
  // request that does not sample keeps its own error.
  if (!result && samples && stop_requested(stop)) return std::unexpected(std::string(kStoppedError));
  return result;
}

std::expected<ToolResult, std::string> process_dynamic_tool_request(const HalvernMcpDataSource& source,
                                                                    const DynamicToolRequest& request) {
  return process_dynamic_tool_request(source, request, ProcessToolHost::system());
}

// Reads content[0].text and checks the shape before each step, so an unexpected one yields the
// general text at the end instead of an exception. For {"content":[{"text":"no such pid"}]} the
// result is "no such pid"; later content items are not looked at.
std::string extract_tool_error_message(const halvern_model::Json& tool_error) {
  if (tool_error.is_object()) {
    const auto content = tool_error.find("content");
    if (content != tool_error.end() && content->is_array() && !content->empty()) {
      const auto& first = content->front();
      if (first.is_object()) {
        const auto text = first.find("text");
        if (text != first.end() && text->is_string()) return text->get<std::string>();
      }
    }
  }
  return "tool request failed";
}

}  // namespace halvern_mcp::reports::process
