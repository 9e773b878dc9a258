// halvern/core/tarnel/client.h
//
// A blocking JSON-RPC 2.0 client for the Tarnel terminal's MCP Unix socket: one compact
// JSON object per line each way, one request in flight, ids chosen by the caller.
//
//   auto client = McpUnixClient::connect(path, deadline_after(10000ms));
//   if (!client) return client.error();              // "connect /p: ..."
//   if (auto done = open_session(*client); !done) return done.error();
//   auto tabs = client->rpc_tool_call(2, "tab_list", Json::object());
//
// Requests are written with their keys in byte order, compact, plus "\n", straight to
// the socket. Replies are read through an 8192-byte buffer; each call makes at most 24
// read attempts, each bounded by the 1.5 s socket limits and by what is left of the
// operation's deadline. Lines that are not replies to this request (notifications,
// "id" missing or null, other ids, values that are not objects, blank lines) use up an
// attempt and are skipped. A partial line that a time-out interrupts stays buffered and
// the next attempt continues it.
//
// On connect the peer must run as this process's user (SO_PEERCRED), so no other user's
// socket feeds the engine or receives its stop requests. Reply lines are limited to
// 16 MiB and their nesting to 128 levels.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "halvern/model/json_document.h"
#include "halvern/platform/socket.h"

namespace halvern_core::tarnel {

inline constexpr std::chrono::milliseconds kMcpIoLimit{1500};
inline constexpr std::size_t kMcpReadBufferBytes = 8192;
inline constexpr std::size_t kMcpMaxReadAttempts = 24;
inline constexpr std::size_t kMcpMaxLineBytes = 16 * 1024 * 1024;

// An operation's overall time limit: the moment it ends and its length for the error
// text ("deadline of 10000 ms exceeded at tools/call").
struct McpDeadline {
  std::chrono::steady_clock::time_point at;
  std::chrono::milliseconds budget;
};

[[nodiscard]] McpDeadline deadline_after(std::chrono::milliseconds budget);

class McpUnixClient {
 public:
  // Connects, checks the peer's user and sets the 1.5 s read and write limits.
  // "connect {path}: {error}", "connect {path}: peer runs as uid N, not this user
  // (uid M)", "set_read_timeout: {error}", "set_write_timeout: {error}".
  [[nodiscard]] static std::expected<McpUnixClient, std::string> connect(
      std::string_view path, std::optional<McpDeadline> deadline = std::nullopt);

  McpUnixClient(McpUnixClient&& other) noexcept = default;
  McpUnixClient& operator=(McpUnixClient&&) = delete;
  McpUnixClient(const McpUnixClient&) = delete;
  McpUnixClient& operator=(const McpUnixClient&) = delete;
  // Shuts the socket down, then closes it.
  ~McpUnixClient();

  // The reply's "result" (null included). Errors: "serialize: ...", "write {method}:
  // ...", "read {method}: ...", "parse response: ...", "rpc error for {method}:
  // {error as compact JSON}", "missing result for {method}", "no response for
  // {method} after 24 lines (all were notifications or transient timeouts)", and past
  // the deadline "deadline of {ms} ms exceeded at {method}".
  [[nodiscard]] std::expected<halvern_model::Json, std::string> rpc_call(
      std::uint64_t id, std::string_view method, const halvern_model::Json& params);

  // "tools/call" with {"arguments": arguments, "name": tool}: the first content
  // element's "text", parsed. rpc_call's errors unchanged, then "unexpected tool
  // response shape for {tool}" and "parse tool text for {tool}: ...".
  [[nodiscard]] std::expected<halvern_model::Json, std::string> rpc_tool_call(
      std::uint64_t id, std::string_view tool, const halvern_model::Json& arguments);

  // "notifications/initialized" with params; reads nothing. "serialize notif: ...",
  // "write notif notifications/initialized: ...".
  [[nodiscard]] std::expected<void, std::string> send_notification(const halvern_model::Json& params);

  // Both directions; errors are ignored. Later calls fail.
  void shutdown();

  // The deadline error, once a call has run past the deadline.
  [[nodiscard]] const std::optional<std::string>& deadline_error() const { return deadline_error_; }

 private:
  McpUnixClient(halvern_platform::SocketStream stream, std::optional<McpDeadline> deadline);

  enum class LineOutcome { Line, Transient, Failed };
  // One attempt: a whole line into line (without its "\n"), a transient miss, or a
  // failure with error set.
  LineOutcome read_line(std::string& line, std::string& error);
  bool past_deadline(std::string_view method);

  halvern_platform::SocketStream stream_;
  std::optional<McpDeadline> deadline_;
  // Bytes read but not handed out yet, a line that a time-out interrupted included;
  // the first scanned_ of them hold no line feed.
  std::string buffered_;
  std::size_t scanned_ = 0;
  bool shut_down_ = false;
  std::optional<std::string> deadline_error_;
};

// The opening handshake: "initialize" with id 1, then the "notifications/initialized"
// notification with {}. Later requests use ids from 2.
[[nodiscard]] std::expected<void, std::string> open_session(McpUnixClient& client);

}  // namespace halvern_core::tarnel
