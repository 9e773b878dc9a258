// The relay in-process, through its options: framings passed unchanged, the parent and
// idle rules, the socket write seam and the error texts.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "bridge_test_support.h"
#include "halvern/mcp/bridge/proxy.h"
#include "halvern/platform/testing/socket_server.h"

namespace {

using namespace halvern_bridge_test;
using halvern_mcp::transport::proxy_stdio_to_socket_polling;
using halvern_mcp::transport::ProxyOptions;
using halvern_platform::testing::line_framing;
using halvern_platform::testing::Reply;
using halvern_platform::testing::RequestFraming;
using halvern_platform::testing::SocketServer;

using Outcome = std::expected<void, std::string>;

// The relay on a thread of its own, between two pipes the test holds the other ends of.
class InProcessRelay {
 public:
  // Starts the relay at once. The closure owns path and options because the thread goes on reading
  // them after the constructor has returned.
  InProcessRelay(std::string path, ProxyOptions options) {
    result_ = std::async(std::launch::async, [this, path = std::move(path), options = std::move(options)] {
      return proxy_stdio_to_socket_polling(path, input_.read.get(), output_.write.get(), options);
    });
  }
  // A relay of its own fds (for the error cases), the pipes unused.
  InProcessRelay(std::string path, int input, int output, ProxyOptions options = {}) {
    // The two descriptors are captured as plain numbers and stay the caller's, who must keep them
    // open until the relay has ended. The tests declare their pipes before the relay, so the relay
    // is destroyed, and waited for, first.
    result_ = std::async(std::launch::async, [=, path = std::move(path), options = std::move(options)] {
      return proxy_stdio_to_socket_polling(path, input, output, options);
    });
  }
  // Also covers a test that leaves early through a failed ASSERT: closing the write end gives the
  // relay end of input, so the wait can finish. After finish() the future is no longer valid and
  // there is nothing to wait for.
  ~InProcessRelay() {
    close_input();
    if (result_.valid()) result_.wait();
  }

  [[nodiscard]] int input() const { return input_.write.get(); }
  [[nodiscard]] int output() const { return output_.read.get(); }
  void close_input() { input_.write.reset(); }
  // A zero wait only asks for the state. It needs a valid future, so call it before finish().
  [[nodiscard]] bool running() const { return result_.wait_for(0s) != std::future_status::ready; }

  // The relay's result, after which its output pipe reads to the end.
  Outcome finish() {
    // A stuck relay aborts the whole test program, since returning would only lead to the
    // destructor, which waits for the same thread without a limit.
    if (result_.wait_for(kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "the relay did not end";
      std::abort();
    }
    // Closed only once the relay is done writing. Bytes still in the pipe stay readable, and a
    // later read_to_end() meets the end instead of blocking. get() empties the future, so finish()
    // works once per relay.
    output_.write.reset();
    return result_.get();
  }

 private:
  Pipe input_;
  Pipe output_;
  // Declared after the pipes, so it is destroyed before them: the thread has ended by the time
  // their descriptors close.
  std::future<Outcome> result_;
};

// Gives the length of the first complete message in the received bytes, or nullopt while more must
// arrive. It accepts just the single header that content_length() writes.
RequestFraming content_length_framing() {
  return [](std::string_view received) -> std::optional<std::size_t> {
    const auto end = received.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    // The digits start at 16, the length of "Content-Length: ". For "Content-Length:
    // 5\r\n\r\nhello" the blank line is found at 17, the body is 5, and the message is 17 + 4 + 5
    // = 26 bytes.
    const std::size_t body = std::stoul(std::string(received.substr(16, end - 16)));
    if (received.size() < end + 4 + body) return std::nullopt;
    return end + 4 + body;
  };
}

// The size counts bytes, not characters, so a two-byte UTF-8 letter adds 2.
std::string content_length(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Polls every 10 ms until the condition holds or kPatience runs out. The condition is tested
// before the deadline, so it gets at least one try.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = Clock::now() + kPatience;
  while (!condition()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

struct FramingCase {
  // Becomes part of the test name, so it must be unique in its suite and hold only letters, digits
  // and underscores.
  const char* name;
  RequestFraming framing;
  std::vector<std::string> requests;
  // The reply to a request of the same position.
  std::vector<std::string> replies;
};

// Without this overload GoogleTest would print the raw bytes of the struct when it describes the
// parameter.
void PrintTo(const FramingCase& run, std::ostream* out) { *out << run.name; }

class Framings : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framings, PipelinedMessagesAndTheirRepliesPassByteForByte) {
  const auto& run = GetParam();
  // Picks the reply by order of arrival: the first request gets replies[0], the second replies[1].
  // A request beyond the list makes at() throw.
  auto answered = std::make_shared<std::atomic<std::size_t>>(0);
  SocketServer server(
      SocketServer::Transport::Unix,
      [&run, answered](const std::string&) { return Reply().send(run.replies.at((*answered)++)).keep_open(); },
      run.framing);
  InProcessRelay relay(server.path(), {});
  std::string sent;
  std::string expected;
  for (const auto& request : run.requests) sent += request;
  for (const auto& reply : run.replies) expected += reply;
  // Both requests go out in one write before any reply is read, so the server has to find the
  // boundary between them itself.
  ASSERT_TRUE(write_all(relay.input(), sent));
  EXPECT_EQ(read_some(relay.output(), expected.size()), expected);
  relay.close_input();
  EXPECT_TRUE(relay.finish().has_value());
  // Equal lists show that the bytes arrived unchanged and also split at the same places.
  EXPECT_EQ(server.requests(), run.requests);
}

// The payloads probe the framings: a two-byte UTF-8 letter, and line breaks written as JSON
// escapes, which are backslashes and letters and so must not end a message. The 20000-byte body
// makes a reply too long to count on a single read.
INSTANTIATE_TEST_SUITE_P(
    Relay, Framings,
    ::testing::Values(
        FramingCase{"NewlineJson", line_framing(),
                    {"{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n",
                     "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\",\"params\":{\"t\":\"\xc3\xa9\\n\"}}\n"},
                    {"{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n",
                     "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{\"tools\":[]}}\n"}},
        FramingCase{"ContentLength", content_length_framing(),
                    {content_length("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}"),
                     content_length("{\"id\":2,\"method\":\"x\",\"params\":\"a\\r\\n\\r\\nb\"}")},
                    {content_length("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}"),
                     content_length(std::string(20000, 'c'))}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Relay, ServerEchoOfEveryByteValue) {
  SocketServer server(
      SocketServer::Transport::Unix, [](const std::string& request) { return Reply().send(request).keep_open(); },
      [](std::string_view received) -> std::optional<std::size_t> {
        // Whatever has arrived counts as a request, so the echo may come back in several pieces.
        // The test compares only the joined bytes.
        if (received.empty()) return std::nullopt;
        return received.size();
      });
  InProcessRelay relay(server.path(), {});
  std::string bytes;
  // 64 rounds of 256 values make 16384 bytes, including NUL, newline and bytes that are not valid
  // UTF-8.
  for (int round = 0; round < 64; ++round) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  }
  ASSERT_TRUE(write_all(relay.input(), bytes));
  EXPECT_TRUE(read_some(relay.output(), bytes.size()) == bytes);
  relay.close_input();
  EXPECT_TRUE(relay.finish().has_value());
}

TEST(Relay, ParentGoneEndsNormally) {
  SocketServer server(
      SocketServer::Transport::Unix, [](const std::string&) { return Reply().keep_open(); }, line_framing());
  {
    ProxyOptions adopted;
    // A parent pid of 1 from the first look already counts as gone, the parent_exited(1, 1) case
    // below.
    adopted.parent_pid = [] { return pid_t{1}; };
    Pipe input;
    Pipe output;
    // Standard input open and silent: only the parent rule can end this.
    EXPECT_TRUE(proxy_stdio_to_socket_polling(server.path(), input.read.get(), output.write.get(), adopted));
  }
  {
    ProxyOptions reparented;
    reparented.poll_slice = 20ms;
    auto reads = std::make_shared<std::atomic<int>>(0);
    // Reads one to four give 4242 and the fifth gives 5151, so the relay starts with a living
    // parent and sees it change later. The input is never closed before finish(), so end of input
    // cannot be what ends the relay.
    reparented.parent_pid = [reads] { return ++*reads < 5 ? pid_t{4242} : pid_t{5151}; };
    InProcessRelay relay(server.path(), std::move(reparented));
    EXPECT_TRUE(relay.finish().has_value());
    EXPECT_GE(*reads, 5);
  }
}

TEST(Relay, IdleLimitRestartsWithEveryByteInEitherDirection) {
  ProxyOptions options;
  // The 12 bytes at 200 ms take 2.4 s, well past this 1 s limit, so a relay that did not restart
  // its idle clock would end midway.
  options.idle_limit = 1s;
  options.poll_slice = 50ms;
  constexpr int kBytes = 12;

  // Towards the server: a byte every 200 ms for 2.4 s, each relayed before the next.
  SocketServer quiet(
      SocketServer::Transport::Unix, [](const std::string&) { return Reply().keep_open(); }, line_framing());
  {
    InProcessRelay relay(quiet.path(), options);
    Clock::time_point last_byte;
    for (int i = 0; i < kBytes; ++i) {
      // A bare newline is a complete message in line framing, so each byte shows up as one entry
      // in the server's requests.
      ASSERT_TRUE(write_all(relay.input(), "\n"));
      last_byte = Clock::now();
      std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(eventually([&] { return quiet.requests().size() == kBytes; }));
    EXPECT_TRUE(relay.running());
    EXPECT_TRUE(relay.finish().has_value());
    // The input is still open here, so the idle limit is what ended the relay. last_byte is taken
    // after the write returned, when the relay's clock may already be running; 700 ms leaves room
    // for that below the full second.
    EXPECT_GE(Clock::now() - last_byte, 700ms);
  }

  // Towards the client: one request, then a reply byte every 200 ms.
  SocketServer ticking(
      SocketServer::Transport::Unix,
      [](const std::string&) {
        Reply reply;
        for (int i = 0; i < kBytes; ++i) reply.pause(200ms).send("t");
        return reply.keep_open();
      },
      line_framing());
  {
    InProcessRelay relay(ticking.path(), options);
    ASSERT_TRUE(write_all(relay.input(), "go\n"));
    EXPECT_TRUE(relay.finish().has_value());
    // Reading after the end is fine, as the 12 bytes wait in the pipe.
    EXPECT_EQ(read_to_end(relay.output(), 5s), std::string(kBytes, 't'));
  }
}

struct SeamCase {
  const char* name;
  // What the replaced write returns: -1 makes error_number count, while 0 is a write that took
  // nothing.
  ssize_t result;
  int error_number;
  bool after_a_reply;  // the first write passes and its reply is relayed first
  Outcome outcome;
};

void PrintTo(const SeamCase& run, std::ostream* out) { *out << run.name; }

class WriteSeam : public ::testing::TestWithParam<SeamCase> {};

TEST_P(WriteSeam, SocketWriteOutcomeEndsTheRelay) {
  const auto& run = GetParam();
  const std::string reply = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  SocketServer server(
      SocketServer::Transport::Unix, [&reply](const std::string&) { return Reply().send(reply).keep_open(); },
      line_framing());
  ProxyOptions options;
  auto calls = std::make_shared<int>(0);
  // Stands in for the socket write and sets errno as send() would. With after_a_reply the first
  // call reaches the real socket and later ones fail; without it the counter is never touched and
  // the first call fails already.
  options.socket_write = [&run, calls](int socket, const void* data, std::size_t size) -> ssize_t {
    if (run.after_a_reply && ++*calls == 1) return ::send(socket, data, size, MSG_NOSIGNAL);
    errno = run.error_number;
    return run.result;
  };
  InProcessRelay relay(server.path(), options);
  if (run.after_a_reply) {
    ASSERT_TRUE(write_all(relay.input(), "{\"id\":1}\n"));
    // Waiting for the reply here fixes the order: the relay has passed on an answer before the
    // second request meets the failing write.
    ASSERT_EQ(read_some(relay.output(), reply.size()), reply);
  }
  ASSERT_TRUE(write_all(relay.input(), "{\"id\":2}\n"));
  EXPECT_EQ(relay.finish(), run.outcome);
}

// EPIPE and ECONNRESET each appear twice: after a reply they are a normal end, before one they are
// reported as the server closing the connection. Other failures keep the system text.
INSTANTIATE_TEST_SUITE_P(
    Relay, WriteSeam,
    ::testing::Values(
        SeamCase{"ZeroBytesIsAnError", 0, 0, false,
                 std::unexpected(std::string("write stdin payload to MCP socket: wrote 0 bytes"))},
        SeamCase{"OtherErrorIsReported", -1, EIO, false,
                 std::unexpected(std::string("write stdin payload to MCP socket: Input/output error (os error 5)"))},
        SeamCase{"BrokenPipeAfterAReplyIsANormalEnd", -1, EPIPE, true, Outcome{}},
        SeamCase{"ResetAfterAReplyIsANormalEnd", -1, ECONNRESET, true, Outcome{}},
        SeamCase{"BrokenPipeBeforeAnyReplyIsReported", -1, EPIPE, false,
                 std::unexpected(std::string("the server closed the connection"))},
        SeamCase{"ResetBeforeAnyReplyIsReported", -1, ECONNRESET, false,
                 std::unexpected(std::string("the server closed the connection"))}),
    [](const auto& info) { return std::string(info.param.name); });

// What a server sends before it ends the connection (then or once the client's input
// ended), and how the relay ends. Whatever came is relayed as it came.
struct ServerEndCase {
  const char* name;
  std::string said;
  bool after_the_input_ended;
  Outcome outcome;
};

void PrintTo(const ServerEndCase& run, std::ostream* out) { *out << run.name; }

class ServerEnds : public ::testing::TestWithParam<ServerEndCase> {};

TEST_P(ServerEnds, BeforeAnyReplyTheRelayFailsWithWhatCame) {
  const auto& run = GetParam();
  SocketServer server(
      SocketServer::Transport::Unix,
      [&run](const std::string&) {
        Reply reply;
        if (!run.said.empty()) reply.send(run.said);
        // Kept open, the server closes when it sees the end of the client's input.
        if (run.after_the_input_ended) reply.keep_open();
        return reply;
      },
      line_framing());
  InProcessRelay relay(server.path(), {});
  ASSERT_TRUE(write_all(relay.input(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n"));
  if (run.after_the_input_ended) {
    if (!run.said.empty()) {
      // Reading the server's words first makes sure the relay has handled them before its input
      // ends.
      ASSERT_EQ(read_some(relay.output(), run.said.size()), run.said);
    }
    relay.close_input();
  }
  // finish() has to come before read_to_end(), because it closes the write end that the reader
  // waits on.
  EXPECT_EQ(relay.finish(), run.outcome);
  if (!run.after_the_input_ended) {
    EXPECT_EQ(read_to_end(relay.output(), 5s), run.said);
  }
}

// Has no line end. The newline cases send it with "\n" yet expect the error text without it,
// whereas the Content-Length case expects the header as part of the text.
const std::string kIdNullError =
    R"({"error":{"code":-32000,"message":"at its limit"},"id":null,"jsonrpc":"2.0"})";
const std::string kReplyLine = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";

// What counts is the top-level id: an error with id 7 is a reply even with a null id nested in its
// data, and a real reply after an id-null error makes the end normal. An unfinished message is
// reported as it came, but a complete line that is not JSON-RPC ends normally.
INSTANTIATE_TEST_SUITE_P(
    Relay, ServerEnds,
    ::testing::Values(
        ServerEndCase{"NothingSaid", "", false, std::unexpected(std::string("the server closed the connection"))},
        ServerEndCase{"NothingSaidAfterTheInputEndedIsANormalEnd", "", true, Outcome{}},
        ServerEndCase{"AnErrorWithIdNull", kIdNullError + "\n", false, std::unexpected(kIdNullError)},
        ServerEndCase{"AnErrorWithIdNullAfterTheInputEnded", kIdNullError + "\n", true, std::unexpected(kIdNullError)},
        ServerEndCase{"AnErrorWithIdNullInContentLengthFraming", content_length(kIdNullError), false,
                      std::unexpected(content_length(kIdNullError))},
        ServerEndCase{"APartialMessage", "{\"id\":1,\"res", false, std::unexpected(std::string("{\"id\":1,\"res"))},
        ServerEndCase{"AReply", kReplyLine, false, Outcome{}},
        ServerEndCase{"AReplyInContentLengthFraming", content_length(R"({"id":"a","result":{"id":null}})"), false,
                      Outcome{}},
        ServerEndCase{"AnErrorWithIdNullThenAReply", kIdNullError + "\n" + kReplyLine, false, Outcome{}},
        ServerEndCase{"IdNullOnlyInsideAReply", R"({"error":{"data":{"id":null}},"id":7})" "\n", false, Outcome{}},
        ServerEndCase{"BytesThatAreNotJsonRpc", "oops\n", false, Outcome{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Relay, BytesTheSocketRefusedWaitAndTheHalfCloseComesAfterThem) {
  SocketServer server(
      SocketServer::Transport::Unix, [](const std::string&) { return Reply(); }, line_framing());
  ProxyOptions options;
  // At most 100 bytes a call, and every other call would block.
  auto calls = std::make_shared<int>(0);
  // Calls 1, 3, 5 send up to 100 bytes and calls 2, 4, 6 report EAGAIN, so 50000 bytes need at
  // least 500 sends with a refusal between each two. The relay must keep the unsent rest and try
  // again.
  options.socket_write = [calls](int socket, const void* data, std::size_t size) -> ssize_t {
    if (++*calls % 2 == 0) {
      errno = EAGAIN;
      return -1;
    }
    return ::send(socket, data, std::min<std::size_t>(size, 100), MSG_NOSIGNAL);
  };
  InProcessRelay relay(server.path(), options);
  // Each number is its own offset in the text ("0,2,4,6,8,10,13,"), so a lost, repeated or swapped
  // piece changes the string.
  std::string payload;
  while (payload.size() < 50000) payload += std::to_string(payload.size()) + ",";
  ASSERT_TRUE(write_all(relay.input(), payload));
  // The input may end while bytes still wait for the socket; closing the sending side too early
  // would cut the request short.
  relay.close_input();
  EXPECT_TRUE(relay.finish().has_value());
  // No newline: the server keeps all of it as one request when it sees the end.
  EXPECT_EQ(server.requests(), std::vector<std::string>{payload});
}

TEST(Relay, StepErrorsCarryTheSystemText) {
  SocketServer server(
      SocketServer::Transport::Unix, [](const std::string& request) { return Reply().send(request).keep_open(); },
      line_framing());
  {
    // Standard input that polls ready but cannot be read.
    const UniqueFd input(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    Pipe output;
    InProcessRelay relay(server.path(), input.get(), output.write.get());
    EXPECT_EQ(relay.finish(), std::unexpected(std::string("read stdin for MCP proxy: Bad file descriptor (os error 9)")));
  }
  {
    // Standard output that cannot be written.
    Pipe input;
    Pipe output;
    // The read end of a pipe is passed as the output, so writing to it fails with EBADF.
    InProcessRelay relay(server.path(), input.read.get(), output.read.get());
    // The server echoes this line, which gives the relay something to write to its output.
    ASSERT_TRUE(write_all(input.write.get(), "hello\n"));
    EXPECT_EQ(relay.finish(), std::unexpected(std::string("write MCP socket to stdout: Bad file descriptor (os error 9)")));
  }
  {
    Pipe input;
    Pipe output;
    // Called directly, without a thread, since the connect failure returns before any relaying.
    // The error text names the path.
    EXPECT_EQ(proxy_stdio_to_socket_polling("/nonexistent/halvern/mcp.sock", input.read.get(), output.write.get()),
              std::unexpected(std::string(
                  "connect MCP socket /nonexistent/halvern/mcp.sock: No such file or directory (os error 2)")));
  }
}

TEST(Relay, GracefulKindsAreResetAndBrokenPipe) {
  using halvern_mcp::transport::is_graceful_peer_close;
  using halvern_mcp::transport::parent_exited;
  EXPECT_TRUE(is_graceful_peer_close(ECONNRESET));
  EXPECT_TRUE(is_graceful_peer_close(EPIPE));
  EXPECT_FALSE(is_graceful_peer_close(ETIMEDOUT));
  EXPECT_FALSE(is_graceful_peer_close(EAGAIN));
  // Equal pids mean the parent is still there, unless the pid is 1; different pids mean it has
  // gone, even when one of them is 0.
  EXPECT_FALSE(parent_exited(100, 100));
  EXPECT_TRUE(parent_exited(100, 101));
  EXPECT_TRUE(parent_exited(1, 1));
  EXPECT_TRUE(parent_exited(100, 0));
}

}  // namespace
