#include "halvern/mcp/reports/process/dynamic_tool.h"

#include <algorithm>
#include <utility>

#include "halvern/mcp/reports/process/memory/memory_regions.h"

namespace halvern_mcp::reports::process {
namespace {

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
  if (result.is_error) return std::unexpected(extract_tool_error_message(tool_result_value(result)));
  return result;
}

}  // namespace

ProcessToolHost ProcessToolHost::system() {
  return ProcessToolHost{inspection::InspectionHost::from_environment(), halvern_platform::FileReader(),
                         resources::LsofTool::system()};
}

std::uint64_t bounded_sample_seconds(std::uint64_t seconds) { return std::clamp<std::uint64_t>(seconds, 1, 15); }

std::expected<ToolResult, std::string> process_dynamic_tool_request(const HalvernMcpDataSource& source,
                                                                    const DynamicToolRequest& request,
                                                                    const ProcessToolHost& host) {
  using R = DynamicToolRequest;
  return std::visit(
      Overloaded{
          [&](const R::MemoryBreakdown& r) {
            return wrapped(memory::build_entity_memory_breakdown(source, r.entity_id, r.top_regions, host.files));
          },
          [&](const R::ProfileEntity&) -> std::expected<ToolResult, std::string> {
            return std::unexpected(std::string("entity profiles are not available"));
          },
          [&](const R::WakeupAttribution&) -> std::expected<ToolResult, std::string> {
            return std::unexpected(std::string("wakeup attribution is not available"));
          },
          [&](const R::ProcessInspect& r) {
            return wrapped(inspection::build_process_inspection(source, r.pid, host.inspection));
          },
          [&](const R::ProcessOpenResources& r) {
            return wrapped(resources::build_process_open_resources(host.lsof, r.pid, r.limit));
          },
          [&](const R::ProcessSample&) -> std::expected<ToolResult, std::string> {
            return std::unexpected(std::string("process samples are not available"));
          },
          [&](const R::ProcessAction&) -> std::expected<ToolResult, std::string> {
            return std::unexpected(std::string("process actions are not available"));
          },
          [&](const R::ProcessActionHistory&) -> std::expected<ToolResult, std::string> {
            return std::unexpected(std::string("process action history is not available"));
          },
      },
      request.value);
}

std::expected<ToolResult, std::string> process_dynamic_tool_request(const HalvernMcpDataSource& source,
                                                                    const DynamicToolRequest& request) {
  return process_dynamic_tool_request(source, request, ProcessToolHost::system());
}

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
