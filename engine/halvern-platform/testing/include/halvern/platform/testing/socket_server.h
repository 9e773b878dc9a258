// halvern/platform/testing/socket_server.h
//
// A scripted stream server for tests of clients that talk to a local peer: on a Unix
// socket in a fresh temporary directory, or on a loopback TCP port the kernel picks.
// It keeps every request it received and answers each with the Reply its handler
// returns: bytes to send, pauses between them, silence, and whether the connection
// stays open for the next request.
//
//   using namespace halvern_platform::testing;
//   SocketServer server(SocketServer::Transport::Unix, [](const std::string& request) {
//     if (request.starts_with("GET /containers/json")) return Reply().send(http_content_length("[]"));
//     return Reply().pause(std::chrono::milliseconds(150)).send(http_to_close("{}"));
//   });
//   client.connect(server.path());
//   EXPECT_EQ(server.requests().size(), 1u);
//
// A request ends where the framing says (HTTP: after the blank line that ends the
// headers, plus a Content-Length body; lines: after "\n"). Each connection runs on its
// own thread; the destructor stops them all (a pause or silence ends at once), joins
// them and removes the socket and its directory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "halvern/platform/unique_fd.h"

namespace halvern_platform::testing {

// What the server does after one request.
class Reply {
 public:
  struct Step {
    enum class Kind { Send, Pause, Silence } kind = Kind::Send;
    std::shared_ptr<const std::string> bytes;
    std::chrono::milliseconds pause{0};
  };

  // Sends bytes in one write.
  Reply& send(std::string bytes);
  // The same for a large payload built once: the reply shares it instead of copying, so
  // the first byte goes out at once.
  Reply& send(std::shared_ptr<const std::string> bytes);
  // Waits before the next step.
  Reply& pause(std::chrono::milliseconds duration);
  // Sends nothing more and keeps the connection open until the client closes it or the
  // server stops.
  Reply& silence();
  // After the steps, waits for the next request on the same connection instead of
  // closing it.
  Reply& keep_open();

  [[nodiscard]] const std::vector<Step>& steps() const { return steps_; }
  [[nodiscard]] bool closes() const { return close_; }

 private:
  std::vector<Step> steps_;
  bool close_ = true;
};

// The length of the first complete request in the bytes received so far, or none while
// it is incomplete.
using RequestFraming = std::function<std::optional<std::size_t>(std::string_view received)>;

// HTTP/1.1 requests: through "\r\n\r\n", plus a Content-Length body when one is announced.
[[nodiscard]] RequestFraming http_request_framing();
// Newline-delimited messages: through the first "\n".
[[nodiscard]] RequestFraming line_framing();

// HTTP/1.1 response texts for replies.
// "HTTP/1.1 <status> <reason>" with Content-Type JSON and the body's Content-Length.
[[nodiscard]] std::string http_content_length(std::string_view body, int status = 200);
// A chunked body: one chunk per entry of chunks (empty entries are skipped), each
// size line carrying extension after a ";" when not empty, then the last chunk and the
// trailer lines (each "Name: value", without CRLF), then the blank line.
[[nodiscard]] std::string http_chunked(const std::vector<std::string>& chunks,
                                       std::string_view extension = "",
                                       const std::vector<std::string>& trailer = {},
                                       int status = 200);
// No length and no chunking: the body ends when the server closes the connection.
[[nodiscard]] std::string http_to_close(std::string_view body, int status = 200);

class SocketServer {
 public:
  enum class Transport { Unix, LoopbackTcp };
  using Handler = std::function<Reply(const std::string& request)>;

  // Listens at once; throws std::runtime_error when it cannot.
  SocketServer(Transport transport, Handler handler, RequestFraming framing = http_request_framing());
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // The Unix socket's path (empty for TCP).
  [[nodiscard]] const std::string& path() const { return path_; }
  // The loopback TCP port (0 for Unix).
  [[nodiscard]] std::uint16_t port() const { return port_; }

  // Every request received so far, in the order they completed. The bytes a client sent
  // before closing without completing a request count as a request too.
  [[nodiscard]] std::vector<std::string> requests() const;
  // Connections accepted so far.
  [[nodiscard]] std::size_t connections() const;

  // Stops accepting, ends every connection and joins the threads. Idempotent.
  void stop();

 private:
  void accept_loop();
  void serve(UniqueFd connection);
  bool wait_readable(int fd, std::optional<std::chrono::milliseconds> timeout) const;
  bool pause_unless_stopped(std::chrono::milliseconds duration) const;

  Handler handler_;
  RequestFraming framing_;
  std::string directory_;
  std::string path_;
  std::uint16_t port_ = 0;
  UniqueFd listener_;
  UniqueFd stop_event_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::size_t connections_ = 0;
  std::vector<std::thread> connection_threads_;
  std::thread accept_thread_;
  bool stopped_ = false;
};

}  // namespace halvern_platform::testing
