// Reading a tool's outcome in tests: the structured result of a success, or the text
// of a tool error.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "halvern/mcp/server/server.h"
#include "halvern/model/json_parse.h"

namespace halvern_mcp::testing {

// The structured result; fails the test for a request error, a tool error or content
// that is not JSON.
[[nodiscard]] inline halvern_model::Json structured_result(const ToolCallOutcome& outcome) {
  if (!outcome) {
    ADD_FAILURE() << "request error: " << outcome.error().dump();
    return halvern_model::Json();
  }
  if (outcome->is_error) {
    ADD_FAILURE() << "tool error: " << outcome->text;
    return halvern_model::Json();
  }
  auto value = halvern_model::parse_json_limited(outcome->structured_content);
  if (!value) {
    ADD_FAILURE() << "structured content is not JSON: " << outcome->structured_content;
    return halvern_model::Json();
  }
  return *value;
}

// The text of a tool error, or a line saying what came instead.
[[nodiscard]] inline std::string tool_error_text(const ToolCallOutcome& outcome) {
  if (!outcome) return "request error: " + outcome.error().dump();
  return outcome->is_error ? outcome->text : "not an error";
}

}  // namespace halvern_mcp::testing
