// halvern/mcp/tools/catalogue.h
//
// The 36 MCP tools as one table: name, description, input properties and the server
// operation that runs each. "tools/list" prints the definitions built from it and
// "tools/call" finds the tool in it, so clients and the dispatcher always agree.
//
//   for (const auto& tool : tool_descriptors()) print_json(tool.definition());
//   ToolCallOutcome outcome = dispatch_tool(server, "halvern_runtime_lag", arguments);
//
// The table is rebuilt from static data on every request; it holds no state. The schema
// bounds of the integers and lists are enforced before a handler runs (arguments given
// as an object; the handlers' own clamps stay for the array form), and the nice range is
// the action's own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "halvern/mcp/server/server.h"
#include "halvern/model/json_document.h"

namespace halvern_mcp::tools {

// One input property: its key in "properties", its schema and whether it is required.
struct ToolProperty {
  std::string_view name;
  halvern_model::Json schema;
  bool required = false;

  // The same property with "description" set in its schema.
  [[nodiscard]] ToolProperty described(std::string_view description) const;
  // The same property, listed under "required".
  [[nodiscard]] ToolProperty as_required() const;
};

// The server operation that runs a tool; a tool without arguments never sees them.
class ToolHandler {
 public:
  using WithArguments = ToolCallOutcome (HalvernMcpServer::*)(const halvern_model::Json&) const;
  using WithoutArguments = ToolCallOutcome (HalvernMcpServer::*)() const;

  // NOLINTNEXTLINE(google-explicit-constructor): the table lists bare member pointers.
  ToolHandler(WithArguments operation) : operation_(operation) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  ToolHandler(WithoutArguments operation) : operation_(operation) {}

  [[nodiscard]] bool takes_arguments() const { return std::holds_alternative<WithArguments>(operation_); }
  // Runs the operation on the server; arguments are discarded unread when it takes none.
  [[nodiscard]] ToolCallOutcome run(const HalvernMcpServer& server, const halvern_model::Json& arguments) const;

  friend bool operator==(const ToolHandler&, const ToolHandler&) = default;

 private:
  std::variant<WithArguments, WithoutArguments> operation_;
};

struct ToolDescriptor {
  std::string_view name;
  std::string_view description;
  std::vector<ToolProperty> properties;  // catalogue order, which is the order of "required"
  ToolHandler handler;

  // {"description","inputSchema":{"additionalProperties":false,"properties",
  //  "required" (left out when empty),"type":"object"},"name"}
  [[nodiscard]] halvern_model::Json definition() const;
};

// The 36 tools in catalogue order; a new list on every call.
[[nodiscard]] std::vector<ToolDescriptor> tool_descriptors();

// The definitions of tool_descriptors(), as the JSON array "tools/list" answers.
[[nodiscard]] halvern_model::Json tool_definitions();

// Why arguments given as an object fall outside the tool's schema: the first integer
// below its "minimum" or above its "maximum", or list longer than its "maxItems", also
// inside the objects of a list ("expected_targets[0].nice_value 20 is above the maximum
// 19"); none when everything bounded is inside, and for any other form of arguments.
// Values of another type are left to the tool's decoder.
[[nodiscard]] std::optional<std::string> argument_bounds_refusal(const ToolDescriptor& tool,
                                                                 const halvern_model::Json& arguments);

// Runs the tool whose name equals `name` byte for byte; the tool error
// "Unknown tool: {name}" when there is none (the arguments are then not looked at). Values
// outside a schema's bounds reach the handler, which clamps them (callers rely on it) or,
// for the process action, refuses them with the same bounds.
[[nodiscard]] ToolCallOutcome dispatch_tool(const HalvernMcpServer& server, std::string_view name,
                                            const halvern_model::Json& arguments);

// ---- Property builders (required false; see ToolProperty::as_required) -------------

// {"type":"integer","minimum":minimum} plus "maximum" and "default" when given.
[[nodiscard]] ToolProperty uint(std::string_view name, std::uint64_t minimum,
                                std::optional<std::uint64_t> maximum = std::nullopt,
                                std::optional<std::uint64_t> default_value = std::nullopt);
// {"type":"string"}
[[nodiscard]] ToolProperty string(std::string_view name);
// {"type":"boolean"} plus "default" when given.
[[nodiscard]] ToolProperty boolean(std::string_view name, std::optional<bool> default_value = std::nullopt);
// {"type":"string","enum":[values in the given order]}
[[nodiscard]] ToolProperty string_enum(std::string_view name, std::initializer_list<std::string_view> values);
// entity_ids: {"type":"array","items":{"type":"string"},"maxItems":100}
[[nodiscard]] ToolProperty string_array();
// The properties of the two diagnostics query tools: limit (maximum 100 with
// query_limit, else 5000), query_limit (maximum 5000, only when wanted), minimum_level,
// subsystem, search, since_millis, include_persisted.
[[nodiscard]] std::vector<ToolProperty> diagnostics_properties(bool with_query_limit);

}  // namespace halvern_mcp::tools
