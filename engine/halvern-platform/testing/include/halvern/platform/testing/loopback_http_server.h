// halvern/platform/testing/loopback_http_server.h
//
// A small HTTP/1.1 server on 127.0.0.1 for tests of components that talk HTTP: it
// listens on a port the kernel picks, records every request (method, target, headers,
// body) and answers as the test scripts it, including the ways real peers misbehave.
//
//   auto server = halvern_platform::testing::LoopbackHttpServer::start();
//   ASSERT_TRUE(server) << server.error();
//   server->enqueue(ScriptedResponse::with_status(202));
//   server->enqueue(ScriptedResponse::silent());       // the second request never hears back
//   client.send({.url = server->url("/v1/metrics"), ...});
//   EXPECT_EQ(server->requests().at(0).body, expected_json);
//
// A request is answered by the handler when one is set, else by the next queued
// response, else by the default response (200 with an empty body until changed). Each
// connection runs on a thread of its own, so slow and silent answers do not hold up
// other connections. stop() (or destruction) ends every connection, silent ones too,
// and joins all threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/platform/http_client.h"

namespace halvern_platform::testing {

struct RecordedRequest {
  std::string method;   // "GET", "POST", ...
  std::string target;   // as sent: path and query
  std::string version;  // "HTTP/1.1"
  std::vector<HttpHeader> headers;  // in order, names as sent
  std::string body;                 // decoded from Content-Length or chunked framing

  // The first header of that name, compared without regard to ASCII case.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
  // The target without its query.
  [[nodiscard]] std::string_view path() const;
};

struct ScriptedResponse {
  enum class Action {
    Answer,       // write the response below
    NeverAnswer,  // keep the connection open and silent until the peer leaves or stop()
    Close,        // close the connection without a word
  };
  enum class After {
    Close,      // "Connection: close", then close
    KeepAlive,  // read the next request on the same connection
    HoldOpen,   // neither read nor close until the peer leaves or stop()
  };

  Action action = Action::Answer;
  int status = 200;
  std::string reason = {};  // empty: the standard phrase
  // Written as given; Content-Length (or Transfer-Encoding) and Connection are added
  // unless present here.
  std::vector<HttpHeader> headers = {};
  std::string body = {};
  std::chrono::milliseconds delay{0};  // waited after the request was read
  bool chunked = false;                // body in chunked framing
  After after = After::Close;
  // Close the connection after this many bytes of the response (a reply cut short).
  std::optional<std::size_t> cut_after = std::nullopt;
  // These bytes instead of a response built from the members above.
  std::optional<std::string> raw = std::nullopt;

  [[nodiscard]] static ScriptedResponse with_status(int status, std::string body = {});
  [[nodiscard]] static ScriptedResponse with_body(std::string body, std::string content_type);
  [[nodiscard]] static ScriptedResponse silent();
  [[nodiscard]] static ScriptedResponse closing();
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  // Listens on 127.0.0.1 at a kernel-chosen port.
  [[nodiscard]] static std::expected<LoopbackHttpServer, std::string> start();

  LoopbackHttpServer(LoopbackHttpServer&&) noexcept;
  LoopbackHttpServer& operator=(LoopbackHttpServer&&) noexcept;
  ~LoopbackHttpServer();

  [[nodiscard]] std::uint16_t port() const;
  // "http://127.0.0.1:<port>" followed by target.
  [[nodiscard]] std::string url(std::string_view target = "/") const;

  void enqueue(ScriptedResponse response);
  void set_default(ScriptedResponse response);
  // Answers every request while set (none to go back to the queue); runs on the
  // connection's thread, so it must be safe to call from several threads at once.
  void set_handler(Handler handler);

  // Requests fully read so far, in arrival order.
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  [[nodiscard]] std::size_t request_count() const;
  // Connections accepted so far.
  [[nodiscard]] std::size_t connection_count() const;
  // Waits until at least n requests were read; false when timeout passes first.
  [[nodiscard]] bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const;

  // Stops listening, ends every connection and joins the threads. Idempotent.
  void stop();

 private:
  struct State;
  explicit LoopbackHttpServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace halvern_platform::testing
