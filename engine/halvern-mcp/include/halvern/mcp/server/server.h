// halvern/mcp/server/server.h
//
// JSON-RPC dispatch for one MCP connection: the counters the socket server shares with
// its connections, the response a message gets, and the server object that answers.
//
//   HalvernMcpServer server(data_source, counters);
//   if (auto response = server.handle_message(request)) write(encode_response(*response));
//
// A message without an "id" member is a notification: it is counted and never answered.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/server/tool_result.h"
#include "halvern/model/json_document.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp {

inline constexpr std::int64_t kParseError = -32700;
inline constexpr std::int64_t kInvalidRequest = -32600;
inline constexpr std::int64_t kMethodNotFound = -32601;
inline constexpr std::int64_t kInvalidParams = -32602;

inline constexpr std::string_view kProtocolVersion = "2024-11-05";
inline constexpr std::string_view kServerName = "halvern";
inline constexpr std::string_view kServerVersion = "0.1.0";

// The socket server's counters, shared by its accept thread and every connection.
struct McpRuntimeStats {
  std::atomic<std::uint64_t> total_connections{0};
  std::atomic<std::uint64_t> active_clients{0};
  std::atomic<std::uint64_t> total_requests{0};
};

// Hands the three counters (each read on its own) to the engine's runtime metrics.
void publish_mcp_runtime_stats(const HalvernMcpDataSource& data_source, const McpRuntimeStats& counters);

// {"code":code,"message":message}
[[nodiscard]] halvern_model::Json jsonrpc_error(std::int64_t code, std::string message);
[[nodiscard]] halvern_model::Json jsonrpc_error(std::int64_t code, std::string_view message);
[[nodiscard]] inline halvern_model::Json jsonrpc_error(std::int64_t code, const char* message) {
  return jsonrpc_error(code, std::string_view(message));
}

// A tool call ends in a tool result (success or tool error, sent as "result") or in a
// request error object (sent as "error").
using ToolCallOutcome = std::expected<ToolResult, halvern_model::Json>;

struct McpResponse {
  struct Error {
    halvern_model::Json error;  // made by jsonrpc_error
  };
  halvern_model::Json id;  // the request's id, null when it had none
  std::variant<halvern_model::Json, ToolResult, Error> body;  // result document, tool result, error
  // The id's number as the request wrote it, written instead of id when set: the value
  // form holds an integer beyond 64 bits only as a rounded float.
  std::optional<std::string> id_text{};
};

// The answer to a message that is not JSON: -32700 with id null. Its text names no
// byte of the input.
[[nodiscard]] McpResponse parse_error_response();

// The response as compact JSON with its keys in ascending order.
[[nodiscard]] std::expected<std::string, std::string> encode_response(const McpResponse& response);

class HalvernMcpServer {
 public:
  // running is the socket server's running flag (it must outlive this object); none for
  // a server that is never stopped from outside.
  explicit HalvernMcpServer(std::shared_ptr<const HalvernMcpDataSource> data_source,
                            std::shared_ptr<McpRuntimeStats> counters = nullptr,
                            const std::atomic<bool>* running = nullptr);

  // Counts the message, then answers it; nothing for a notification.
  [[nodiscard]] std::optional<McpResponse> handle_message(const halvern_model::Json& request);
  // The "tools/call" of params.
  [[nodiscard]] ToolCallOutcome handle_tool_call(const halvern_model::Json& params);
  // Runs the named tool on its arguments.
  [[nodiscard]] ToolCallOutcome dispatch_tool(const std::string& name, const halvern_model::Json& arguments);
  // The tool definitions "tools/list" offers, in catalogue order.
  [[nodiscard]] halvern_model::Json tool_definitions() const;

  // The latest snapshot once the engine has published one, or after 2.5 s the initial
  // one (at once when the server is stopping); a tool error with the data source's text
  // when the read fails. Sleeps without holding anything, so only this connection waits.
  [[nodiscard]] std::expected<halvern_model::SystemSnapshot, ToolResult> wait_for_nonzero_snapshot() const;

  [[nodiscard]] const HalvernMcpDataSource& data_source() const { return *data_source_; }

  // The stop token of long tools: true once the socket server is stopping, so sampling
  // and watch loops end early instead of holding up the stop.
  [[nodiscard]] bool stop_requested() const {
    return running_ != nullptr && !running_->load(std::memory_order_acquire);
  }

  // The tool handlers, one per catalogue entry, grouped by family. A handler with
  // arguments decodes them first and answers -32602 when they do not decode; every
  // read or builder failure after that is a tool error.
  // snapshot
  [[nodiscard]] ToolCallOutcome tool_current_snapshot(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_host_summary(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_entity_details(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_runtime_lag() const;
  [[nodiscard]] ToolCallOutcome tool_top_findings(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_host_alerts(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_entity_group_tree(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_recent_changes(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_capability_status() const;
  // investigation
  [[nodiscard]] ToolCallOutcome tool_investigation_bundle(const halvern_model::Json& arguments) const;
  // diagnostics
  [[nodiscard]] ToolCallOutcome tool_explain_anomalies(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_diagnostics_overview() const;
  [[nodiscard]] ToolCallOutcome tool_diagnostics_summary(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_query_diagnostics(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_recommendations(const halvern_model::Json& arguments) const;
  // exports
  [[nodiscard]] ToolCallOutcome tool_support_bundle_manifest(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_export_query(const halvern_model::Json& arguments) const;
  // history
  [[nodiscard]] ToolCallOutcome tool_diff_snapshots(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_reboot_report(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_history_summary(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_history_page(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_history_store_health(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_history_data_quality(const halvern_model::Json& arguments) const;
  // process
  [[nodiscard]] ToolCallOutcome tool_entity_process_tree(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_memory_breakdown(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_profile_entity(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_wakeup_attribution(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_process_inspect(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_process_open_resources(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_process_sample(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_process_action(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_process_action_history(const halvern_model::Json& arguments) const;
  // runtime
  [[nodiscard]] ToolCallOutcome tool_watch_self(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_runtime_burst_explanation(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_ai_runtime_report(const halvern_model::Json& arguments) const;
  [[nodiscard]] ToolCallOutcome tool_session_health(const halvern_model::Json& arguments) const;

 private:
  void count_message();

  std::shared_ptr<const HalvernMcpDataSource> data_source_;
  std::shared_ptr<McpRuntimeStats> counters_;
  const std::atomic<bool>* running_ = nullptr;
};

// The answer to "initialize", the same every time.
[[nodiscard]] halvern_model::Json initialize_result();

}  // namespace halvern_mcp
