// halvern/mcp/tools/decode.h
//
// Turns a tool call's "arguments" value into the tool's argument record, or into the
// -32602 request error the client gets back before anything is read from the engine.
//
//   auto args = decode_tool_args<tool_recommendations::Args>(arguments);
//   if (!args) return std::unexpected(std::move(args).error());
//
// The arguments are an object (members in key order, the first failure wins, keys that
// name no field skipped unread) or an array of the fields by position. Errors name the
// record as "struct Args" ("struct DiagnosticsQuery", "struct ProcessActionTargetIdentity")
// and are worded as a request's: "invalid length 2, expected fewer elements in array".
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/server/server.h"
#include "halvern/model/json_document.h"
#include "halvern/model/json_value_reader.h"
#include "halvern/model/record.h"

namespace halvern_mcp::tools {

// {"code":-32602,"message":"invalid tool arguments: <message>"}
[[nodiscard]] inline halvern_model::Json invalid_tool_arguments(const std::string& message) {
  return jsonrpc_error(kInvalidParams, "invalid tool arguments: " + message);
}

template <halvern_model::ModelRecord Args>
[[nodiscard]] std::expected<Args, halvern_model::Json> decode_tool_args(const halvern_model::Json& arguments) {
  auto decoded = halvern_model::from_json_value<Args>(
      arguments, halvern_model::ValueReadOptions{.errors = halvern_model::ValueErrors::Request});
  if (!decoded) return std::unexpected(invalid_tool_arguments(decoded.error()));
  return std::move(*decoded);
}

// The arguments of halvern_query_diagnostics are the query itself, read as any other
// arguments: also as an array of up to six items, missing trailing items taking the
// same values as absent keys.
[[nodiscard]] std::expected<halvern_diagnostics::DiagnosticsQuery, halvern_model::Json>
decode_diagnostics_query(const halvern_model::Json& arguments);

}  // namespace halvern_mcp::tools
