/*
 * Builds, masks and prints the result of a tool call. append_tool_result and tool_result_value
 * give the same shape, one as text and one as a Json value, and in both an error leaves structured
 * content out.
 */
#include "halvern/mcp/server/tool_result.h"

#include <utility>

#include "halvern/mcp/reports/secret_mask.h"
#include "halvern/model/json_format.h"

namespace halvern_mcp {

ToolResult tool_error(std::string message) {
  ToolResult result;
  result.text = std::move(message);
  result.is_error = true;
  return result;
}

void mask_tool_result(ToolResult& result) {
  // Errors and results flagged as unmasked pass through untouched.
  if (result.unmasked || result.is_error) return;
  const auto mask = [&](std::string& json) {
    auto masked = reports::secrets::masked_json_text(json);
    if (!masked) {
      // Replaces the whole result, so partly masked content does not go out. json refers into
      // result, which is why the caller must stop on false.
      result = tool_error("mask tool result: " + std::move(masked).error());
      return false;
    }
    // An empty inner value means there is no replacement, and the text stays as it was.
    if (*masked) json = std::move(**masked);
    return true;
  };
  if (result.has_structured_content() && !mask(result.structured_content)) return;
  if (!result.text.starts_with(kStructuredResultNote)) mask(result.text);
}

void append_tool_result(std::string& out, const ToolResult& result) {
  out += R"({"content":[{"text":)";
  halvern_model::append_json_string(out, result.text);
  out += R"(,"type":"text"}])";
  if (result.is_error) {
    out += R"(,"isError":true)";
  } else if (result.has_structured_content()) {
    out += R"(,"structuredContent":)";
    // Appended as it stands, so structured_content must already be valid JSON.
    out += result.structured_content;
  }
  out += '}';
}

std::string tool_result_text(const ToolResult& result) {
  std::string out;
  // The fixed text, with the quotes around the text, comes to 60 characters, which leaves 20 for
  // escapes before the string has to grow.
  out.reserve(result.text.size() + result.structured_content.size() + 80);
  append_tool_result(out, result);
  return out;
}

halvern_model::Json tool_result_value(const ToolResult& result) {
  halvern_model::Json item = halvern_model::Json::object();
  item["text"] = result.text;
  item["type"] = "text";
  halvern_model::Json value = halvern_model::Json::object();
  value["content"] = halvern_model::Json::array({std::move(item)});
  if (result.is_error) {
    value["isError"] = true;
  } else if (result.has_structured_content()) {
    // Our own writer's output: well-formed, so the unbounded parse is safe here.
    value["structuredContent"] = halvern_model::Json::parse(result.structured_content);
  }
  return value;
}

}  // namespace halvern_mcp
