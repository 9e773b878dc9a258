/*
 * Answers JSON-RPC messages for the MCP server. handle_message counts the message, picks out id
 * and method, and builds an McpResponse or returns nothing when no reply is to be sent. A
 * tools/call goes on through handle_tool_call and dispatch_tool to the tool catalogue.
 * encode_response turns a response into text and reports printing failures as a string. The
 * counters are shared atomics, and each counted message is published to the data source at once.
 */
#include "halvern/mcp/server/server.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "halvern/mcp/tools/catalogue.h"
#include "halvern/model/json_value.h"

namespace halvern_mcp {

using halvern_model::Json;

namespace {

// Total wait and pause between reads in wait_for_nonzero_snapshot; together they allow about 25
// pauses.
constexpr auto kSnapshotWaitLimit = std::chrono::milliseconds(2500);
constexpr auto kSnapshotWaitStep = std::chrono::milliseconds(100);

// Names the body's alternative outright, because a result and an error are both made from a Json
// value and the type alone has to tell them apart.
McpResponse result_response(Json id, Json result) { return McpResponse{std::move(id), decltype(McpResponse::body)(std::in_place_type<Json>, std::move(result))};
}

McpResponse error_response(Json id, std::int64_t code, std::string message) {
  return McpResponse{std::move(id), decltype(McpResponse::body)(std::in_place_type<McpResponse::Error>,
                                                                jsonrpc_error(code, std::move(message)))};
}

// Only a number's characters go out unprinted, whoever filled the text in.
bool is_number_token(std::string_view text) {
  // all_of is true for an empty range, so the empty text needs its own test; otherwise the id
  // would be written as nothing and break the JSON.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  });
}

Json named_empty_list(const char* name) {
  Json object = Json::object();
  object[name] = Json::array();
  return object;
}

}  // namespace

// The three relaxed loads are separate, so other threads may change a counter in between. The
// numbers are statistics and need not form one consistent moment.
void publish_mcp_runtime_stats(const HalvernMcpDataSource& data_source, const McpRuntimeStats& counters) {
  const std::uint64_t connections = counters.total_connections.load(std::memory_order_relaxed);
  const std::uint64_t active = counters.active_clients.load(std::memory_order_relaxed);
  const std::uint64_t requests = counters.total_requests.load(std::memory_order_relaxed);
  data_source.record_mcp_runtime_observation(connections, static_cast<std::size_t>(active), requests);
}

Json jsonrpc_error(std::int64_t code, std::string message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = std::move(message);
  return error;
}

Json jsonrpc_error(std::int64_t code, std::string_view message) {
  return jsonrpc_error(code, std::string(message));
}

// Writes the envelope by hand around the printed body, one overload of Writer for each kind of
// body. The keys come out in alphabetical order: id, jsonrpc, result, or error, id, jsonrpc.
std::expected<std::string, std::string> encode_response(const McpResponse& response) {
  try {
    std::string out;
    out.reserve(128);
    struct Writer {
      std::string& out;
      const McpResponse& response;
      void id() {
        out += "\"id\":";
        // id_text is preferred when it passes the number test, which keeps the id's spelling; a
        // value such as 1.0 or 1e3 might be printed differently from the Json.
        if (response.id_text && is_number_token(*response.id_text)) {
          out += *response.id_text;
        } else {
          halvern_model::append_printed_json(out, response.id);
        }
      }
      void operator()(const Json& result) {
        out += '{';
        id();
        out += R"(,"jsonrpc":"2.0","result":)";
        halvern_model::append_printed_json(out, result);
        out += '}';
      }
      void operator()(const ToolResult& result) {
        out += '{';
        id();
        out += R"(,"jsonrpc":"2.0","result":)";
        append_tool_result(out, result);
        out += '}';
      }
      void operator()(const McpResponse::Error& error) {
        out += R"({"error":)";
        halvern_model::append_printed_json(out, error.error);
        out += ',';
        id();
        out += R"(,"jsonrpc":"2.0"})";
      }
    };
    std::visit(Writer{out, response}, response.body);
    return out;
  } catch (const std::exception& error) {
    // Whatever was already written to out is dropped, so a half-finished response is never
    // returned.
    return std::unexpected(std::string("serialize response: ") + error.what());
  }
}

// The id is null because a message that could not be parsed has no id to repeat, as JSON-RPC
// prescribes.
McpResponse parse_error_response() { return error_response(nullptr, kParseError, "Parse error"); }

// Takes no input from the request: the server states its own protocol version whatever the client
// asked for. The capability flags are all false, so clients are told to expect neither list-change
// notices nor subscriptions.
Json initialize_result() {
  Json result = Json::object();
  result["protocolVersion"] = std::string(kProtocolVersion);
  result["capabilities"] = {
      {"tools", {{"listChanged", false}}},
      {"resources", {{"subscribe", false}, {"listChanged", false}}},
      {"prompts", {{"listChanged", false}}},
  };
  result["serverInfo"] = {{"name", std::string(kServerName)}, {"version", std::string(kServerVersion)}};
  return result;
}

// The data source and counters are shared, but running is a bare pointer that the server does not
// own; the flag must outlive the server.
HalvernMcpServer::HalvernMcpServer(std::shared_ptr<const HalvernMcpDataSource> data_source,
                                   std::shared_ptr<McpRuntimeStats> counters,
                                   const std::atomic<bool>* running)
    : data_source_(std::move(data_source)), counters_(std::move(counters)), running_(running) {}

// The increment comes before publishing, so the published total includes the current message.
// Without counters nothing is counted or published; with them, data_source_ must not be null.
void HalvernMcpServer::count_message() {
  if (!counters_) return;
  counters_->total_requests.fetch_add(1, std::memory_order_relaxed);
  publish_mcp_runtime_stats(*data_source_, *counters_);
}

std::optional<McpResponse> HalvernMcpServer::handle_message(const Json& request) {
  // Counts before any check, so notifications and malformed requests are part of the total.
  count_message();
  const bool is_object = request.is_object();
  Json id = nullptr;
  if (is_object) {
    if (auto found = request.find("id"); found != request.end()) id = *found;
  }
  const Json* method_value = nullptr;
  if (is_object) {
    if (auto found = request.find("method"); found != request.end() && found->is_string()) method_value = &*found;
  }
  // Tested before the notification rule, so a message without a usable method gets an error even
  // when it has no id; the reply then carries a null id. It also ensures that request is an object
  // for the lookups below.
  if (method_value == nullptr) return error_response(std::move(id), kInvalidRequest, "Invalid request: missing method");
  // JSON-RPC forbids answering a notification, and clients cannot take an id-null reply.
  if (!request.contains("id")) return std::nullopt;

  // From here on the request has an id. A tools/call sent without one has already returned, so its
  // tool does not run. An explicit null id counts as present and is answered.
  const auto& method = method_value->get_ref<const std::string&>();
  if (method == "initialize") return result_response(std::move(id), initialize_result());
  if (method == "ping") return result_response(std::move(id), Json::object());
  if (method == "tools/list") {
    Json result = Json::object();
    result["tools"] = tool_definitions();
    return result_response(std::move(id), std::move(result));
  }
  if (method == "tools/call") {
    const auto found = request.find("params");
    const Json empty = Json::object();
    // Missing params become an empty object, which handle_tool_call refuses for lack of a name.
    ToolCallOutcome outcome = handle_tool_call(found != request.end() ? *found : empty);
    if (outcome) {
      return McpResponse{std::move(id), decltype(McpResponse::body)(std::in_place_type<ToolResult>, std::move(*outcome))};
    }
    return McpResponse{std::move(id), decltype(McpResponse::body)(std::in_place_type<McpResponse::Error>,
                                                                  std::move(outcome.error()))};
  }
  if (method == "prompts/list") return result_response(std::move(id), named_empty_list("prompts"));
  if (method == "resources/list") return result_response(std::move(id), named_empty_list("resources"));
  // Reached only when a client gives this notification an id; it still gets no answer instead of
  // an unknown-method error.
  if (method == "notifications/initialized") return std::nullopt;
  return error_response(std::move(id), kMethodNotFound, "Unknown method: " + method);
}

// Params that are not an object, a missing name and a name that is not a string all end in the
// same invalid-params error.
ToolCallOutcome HalvernMcpServer::handle_tool_call(const Json& params) {
  const Json* name = nullptr;
  if (params.is_object()) {
    if (auto found = params.find("name"); found != params.end() && found->is_string()) name = &*found;
  }
  if (name == nullptr) return std::unexpected(jsonrpc_error(kInvalidParams, "tools/call missing name"));
  // A name was found, so params is known to be an object here. Absent arguments become an empty
  // object; present ones are passed on whatever their type.
  const auto found = params.find("arguments");
  const Json arguments = found != params.end() ? *found : Json::object();
  return dispatch_tool(name->get_ref<const std::string&>(), arguments);
}

ToolCallOutcome HalvernMcpServer::dispatch_tool(const std::string& name, const Json& arguments) {
  return tools::dispatch_tool(*this, name, arguments);
}

Json HalvernMcpServer::tool_definitions() const { return tools::tool_definitions(); }

// Polls until the data source offers a sequence other than 0. When the time is up or a stop is
// requested, the snapshot with sequence 0 is returned as a success, so callers must be ready for
// it. A data source error ends the wait at once.
std::expected<halvern_model::SystemSnapshot, ToolResult> HalvernMcpServer::wait_for_nonzero_snapshot() const {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    auto snapshot = data_source_->latest_snapshot();
    if (!snapshot) return std::unexpected(tool_error(std::move(snapshot.error())));
    if (snapshot->sequence != 0) return std::move(*snapshot);
    // Checked after the read, so there is at least one read and the last one is returned rather
    // than thrown away. The steady clock keeps the limit unaffected by changes to the system time.
    if (stop_requested() || std::chrono::steady_clock::now() - start >= kSnapshotWaitLimit)
      return std::move(*snapshot);
    std::this_thread::sleep_for(kSnapshotWaitStep);
  }
}

}  // namespace halvern_mcp
