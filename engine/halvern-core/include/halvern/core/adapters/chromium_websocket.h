// halvern/core/adapters/chromium_websocket.h
//
// The WebSocket side of the Chromium adapter: debugger URLs, a small client for one
// DevTools connection, and the wait for one protocol reply.
//
//   auto url = parse_websocket_url("ws://127.0.0.1:9222/devtools/page/AB12");
//   auto ws = WebSocketClient::connect("127.0.0.1", *url, deadline);
//   if (auto sent = ws->send_text(R"({"id":1,"method":"Performance.enable"})", deadline); !sent) ...
//   auto reply = read_cdp_response(*ws, 1, deadline);   // the JSON of the reply with id 1
//
// Every operation ends by its deadline (steady clock): the client runs each step on its
// own private io_context and abandons the connection when time is up, which fails
// that step with "timed out". The client sends no Origin header (the browser refuses
// origins it was not told to allow), follows no redirect, answers pings, joins
// fragmented messages, and refuses messages larger than 4 MiB.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "halvern/model/json_document.h"

namespace halvern_core::adapters {

inline constexpr std::size_t kWebSocketMessageMax = 4 * 1024 * 1024;

// "ws://host:port/path": lower-case scheme, a host, a port, a path; no user info, no
// fragment, no white space or control characters.
struct WebSocketUrl {
  std::string host;
  std::uint16_t port = 0;
  std::string target;  // path and query, starting with "/"
  friend bool operator==(const WebSocketUrl&, const WebSocketUrl&) = default;
};

// Errors name what is wrong ("scheme is not ws", "missing port", ...).
[[nodiscard]] std::expected<WebSocketUrl, std::string> parse_websocket_url(std::string_view url);

struct WebSocketMessage {
  enum class Kind { Text, Binary, Close };
  Kind kind = Kind::Text;
  std::string payload;  // the close reason for Close
};

class WebSocketClient {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // TCP to address (an IP literal, never looked up) at url.port, then the opening
  // handshake with "Host: <url.host>:<url.port>" for url.target.
  [[nodiscard]] static std::expected<WebSocketClient, std::string> connect(std::string_view address,
                                                                           const WebSocketUrl& url,
                                                                           Deadline deadline);

  WebSocketClient(WebSocketClient&&) noexcept;
  WebSocketClient& operator=(WebSocketClient&&) noexcept;
  ~WebSocketClient();

  [[nodiscard]] std::expected<void, std::string> send_text(std::string_view text, Deadline deadline);

  // The next data message, or Close when the peer closed the connection. Pings are
  // answered and pongs dropped on the way.
  [[nodiscard]] std::expected<WebSocketMessage, std::string> read(Deadline deadline);

  // A closing handshake when the connection is still sound, then the socket is shut.
  void close(Deadline deadline);

 private:
  struct Impl;
  explicit WebSocketClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Reads messages until the reply whose "id" is expected_id arrives: events, replies
// with other ids, binary messages and control frames are skipped. Errors:
// "websocket read failed: ...", "invalid cdp payload: ..." and "websocket closed
// before expected response".
[[nodiscard]] std::expected<halvern_model::Json, std::string> read_cdp_response(
    WebSocketClient& socket, std::uint64_t expected_id, WebSocketClient::Deadline deadline);

}  // namespace halvern_core::adapters
