// halvern/mcp/server/tool_result.h
//
// The two shapes every MCP tool answers with. A success carries the report twice: as
// text for the model and as structured content; an error carries only its message.
//
//   ToolResult ok = tool_json(report);            // any record, list of records or document
//   ToolResult failed = tool_error("Unknown tool: halvern_nope");
//   std::string text = tool_result_text(ok);      // {"content":[...],"structuredContent":{...}}
//
// The report is never built as a document: the key-sorted streaming writer prints it
// once compact (kept as the structured content, spliced into the reply as it stands)
// and, when that is at most kToolTextLimit bytes, once indented for the text.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/json_document.h"
#include "halvern/model/json_value.h"
#include "halvern/model/json_value_text.h"

namespace halvern_mcp {

// Compact reports above this many bytes get a size note as their text instead.
inline constexpr std::size_t kToolTextLimit = 8192;
inline constexpr std::string_view kStructuredResultNote = "Structured result attached (";

struct ToolResult {
  std::string text;  // the one text content item
  bool is_error = false;
  // The compact JSON of the structured content. Empty for an error, and for a report
  // that is not an object: MCP clients accept only an object there.
  std::string structured_content;
  // Set only for the full export tier, which the user asked for with everything in it:
  // mask_tool_result lets such an answer pass as it is.
  bool unmasked = false;

  [[nodiscard]] bool has_structured_content() const { return !structured_content.empty(); }
  friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

// Anything with a value form that a tool may hand back.
template <class R>
concept ToolReport =
    halvern_model::ModelJson<R> || ValueBuilderRecord<R> ||
    (halvern_model::ModelList<R> && (ValueBuilderRecord<typename R::value_type> ||
                                     halvern_model::ModelJson<typename R::value_type>));

// {"content":[{"text":message,"type":"text"}],"isError":true}
[[nodiscard]] ToolResult tool_error(std::string message);

namespace detail {

// Picks the text from the compact bytes and, when needed, the indented ones.
template <class Print>
[[nodiscard]] ToolResult finish_tool_json(std::string compact, bool is_object, Print&& print_indented) {
  ToolResult result;
  if (is_object && compact.size() > kToolTextLimit) {
    result.text = std::string(kStructuredResultNote) + std::to_string(compact.size()) + " bytes JSON).";
  } else {
    try {
      result.text = print_indented();
    } catch (const std::exception& error) {
      return tool_error(std::string("serialize tool result: ") + error.what());
    }
  }
  if (is_object) result.structured_content = std::move(compact);
  return result;
}

}  // namespace detail

// The success result of a report; a tool error when the report cannot be written.
template <ToolReport R>
[[nodiscard]] ToolResult tool_json(const R& report) {
  using halvern_model::JsonLayout;
  std::string compact;
  if constexpr (halvern_model::ModelJson<R>) {
    try {
      compact = halvern_model::print_json(report, JsonLayout::Compact);
    } catch (const std::exception& error) {
      return tool_error(std::string("serialize tool result: ") + error.what());
    }
    return detail::finish_tool_json(std::move(compact), report.is_object(), [&] {
      return halvern_model::print_json(report, JsonLayout::Indented);
    });
  } else {
    try {
      compact = halvern_model::to_json_value_text(report, JsonLayout::Compact);
    } catch (const std::exception& error) {
      return tool_error(std::string("serialize structured content: ") + error.what());
    }
    return detail::finish_tool_json(std::move(compact), !halvern_model::ModelList<R>, [&] {
      return halvern_model::to_json_value_text(report, JsonLayout::Indented);
    });
  }
}

// The answer as an AI client may read it: the command lines, URLs and environment values
// of its structured content and of its JSON text pass through the secret mask
// (reports/secret_mask.h); an error's message and the size note are no such texts and
// stay. A result marked unmasked passes whole. JSON that cannot be read turns the result
// into a tool error, so nothing leaves unmasked by mistake.
void mask_tool_result(ToolResult& result);

// Appends the result object, compact with its keys in ascending order.
void append_tool_result(std::string& out, const ToolResult& result);
[[nodiscard]] std::string tool_result_text(const ToolResult& result);
// The result object as a document, for callers that must hold it as a value.
[[nodiscard]] halvern_model::Json tool_result_value(const ToolResult& result);

}  // namespace halvern_mcp
