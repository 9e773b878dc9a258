/*
 * Exercises one MCP connection from first byte to last over a Unix socket pair, with the server
 * side on its own thread. Most tests send raw bytes, half-close the client end, collect what comes
 * back, and then join the thread to compare the text the connection ended with. The rest deal with
 * timing and sharing: pauses, signals, a cleared running flag, message deadlines and a byte budget
 * held in common by several connections. Options have to be set before the serving thread starts,
 * and its result may be read only after it has been joined.
 */
#include "halvern/mcp/transport/connection.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/model/json_parse.h"
#include "halvern/platform/testing/eventually.h"

namespace halvern_mcp::transport {
namespace {

using halvern_platform::UniqueFd;
using namespace std::chrono_literals;

// The tables below write the lengths 40 and 36 out by hand, so a change to either string has to be
// carried through them.
const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";  // 40 bytes
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";      // 36 bytes

std::string ping(int id) { return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})"; }
// Keys come back in alphabetical order, whatever their order in the request. The comparisons are
// on bytes, so this order matters.
std::string pong(int id) { return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})"; }
std::string framed(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }
// The one reply a message that is not JSON gets before its connection ends.
const std::string kParseErrorReply = R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})";

// A byte-level client on one end of a socket pair; handle_connection serves the other
// end on its own thread.
class PairClient {
 public:
  PairClient() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Each end has its own owner, so closing one side never closes the other.
    client_ = UniqueFd(fds[0]);
    server_end_ = UniqueFd(fds[1]);
  }
  ~PairClient() {
    // The flag has to be cleared before the join. A connection idle in a read would otherwise
    // never finish, because the client end stays open until after this body.
    running.store(false);
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    // The server end moves into the thread, so only the connection can close it and the client
    // sees a proper end of stream. The thread reads the public members, so set options before this
    // call, and call it once per client.
    thread_ = std::thread([this, fd = std::move(server_end_)]() mutable {
      result_ = handle_connection(std::move(fd), source, running, counters, options);
      done_.store(true);
    });
  }

  // False once the server has closed its end (it may end the connection mid-send).
  bool send(std::string_view bytes) const {
    while (!bytes.empty()) {
      // A send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
      // turns a closed peer into an error return instead of a SIGPIPE.
      const ssize_t sent = ::send(client_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // Closes only the sending direction: the server sees the end of input while its replies can
  // still be read.
  void finish_sending() const { ::shutdown(client_.get(), SHUT_WR); }
  // Closes both directions, so a reply has nowhere to go.
  void close_client() { client_.reset(); }

  // Everything the server writes until it closes its end (a generous bound against hangs).
  std::string read_to_end() const {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      // The short poll lets the loop look at its deadline during silence. A poll that fails, for
      // example through a signal, returns -1 and goes on to recv, which reports the real state.
      pollfd p{client_.get(), POLLIN, 0};
      if (::poll(&p, 1, 100) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "connection did not end";
          return out;
        }
        continue;
      }
      char buffer[65536];
      const ssize_t got = ::recv(client_.get(), buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      // A reset is treated like an orderly close, because the server may leave with unread input
      // behind; what was received before it still counts.
      if (got <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(got));
    }
  }
  std::string read_exact(std::size_t n) const {
    std::string out;
    while (out.size() < n) {
      char buffer[4096];
      // Asking for no more than is missing leaves the bytes of a following reply in the socket for
      // the next read. If the server closes early the result is short, and the caller's comparison
      // fails.
      const ssize_t got = ::recv(client_.get(), buffer, std::min(sizeof buffer, n - out.size()), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

  // The connection's end: empty for a quiet one, else the error text.
  std::string ending() {
    // The join comes first because the thread writes result_ without a lock. It waits without a
    // limit, so the caller must already have given the connection a reason to end.
    if (thread_.joinable()) thread_.join();
    return result_ ? std::string() : result_.error();
  }
  std::thread& thread() { return thread_; }
  bool done() const { return done_.load(); }

  std::shared_ptr<testing::FakeDataSource> source = std::make_shared<testing::FakeDataSource>();
  std::shared_ptr<McpRuntimeStats> counters = std::make_shared<McpRuntimeStats>();
  std::atomic<bool> running{true};
  ConnectionOptions options;

 private:
  UniqueFd client_;
  UniqueFd server_end_;
  std::thread thread_;
  std::expected<void, std::string> result_;
  // Atomic because a test may ask while the thread is still running, unlike result_, which is read
  // only after the join.
  std::atomic<bool> done_{false};
};

struct Exchange {
  const char* name;
  std::string sent;
  std::string answered;
  std::string ending;  // the error text's beginning; empty for a quiet end
};

TEST(Connection, FramesEachExchangeByTheRules) {
  // The rows below spell out these lengths, so a wrong one should stop the test here and not show
  // up as a framing failure.
  ASSERT_EQ(kPing.size(), 40u);
  ASSERT_EQ(kPong.size(), 36u);
  // The request object is the first level, so 127 arrays inside it reach exactly 128, the deepest
  // nesting accepted. The next string has one array more.
  const std::string nested_128 = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(127, '[') +
                                 std::string(127, ']') + "}";
  const std::string nested_129 = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(128, '[') +
                                 std::string(128, ']') + "}";
  // The first message picks the framing. After a header-framed one the next may still be a line,
  // but after a line a header is read as JSON and fails. A value that does not parse, such as
  // "abc", is passed over for a later valid one. 8193 is one byte over the header limit, and
  // 16777217 is 16 * 1048576 + 1. Cut headers and bodies end without a reply, whereas a last line
  // without its line feed is still answered.
  const std::vector<Exchange> table = {
      {"line", kPing + "\n", kPong + "\n", ""},
      {"header", framed(kPing), "Content-Length: 36\r\n\r\n" + kPong, ""},
      {"lower-case LF header", "content-length: 40\n\n" + kPing, "Content-Length: 36\r\n\r\n" + kPong, ""},
      {"header then header", framed(ping(1)) + framed(ping(2)),
       "Content-Length: 36\r\n\r\n" + pong(1) + "Content-Length: 36\r\n\r\n" + pong(2), ""},
      {"value plus sign and Unicode space", "Content-Length:\xC2\xA0+40 \r\n\r\n" + kPing,
       "Content-Length: 36\r\n\r\n" + kPong, ""},
      {"line mode for good", kPing + "\n" + framed(ping(2)), kPong + "\n" + kParseErrorReply + "\n", "parse json line: "},
      {"space before the colon", "Content-Length : 40\r\n\r\n" + kPing, "", "missing Content-Length"},
      {"abc then 40", "Content-Length: abc\r\nX-Other: 1\r\ncontent-LENGTH: 40\r\n\r\n" + kPing,
       "Content-Length: 36\r\n\r\n" + kPong, ""},
      {"leading blanks", " \t" + kPing + "\r\n", kPong + "\n", ""},
      {"one blank line first", "\r\n" + kPing + "\n", kPong + "\n", ""},
      {"two line feeds first", "\n\n" + kPing + "\n", kPong + "\n", ""},
      {"an empty header block", "X-Other: 1\n\n" + kPing + "\n", "", "missing Content-Length"},
      {"blank lines in line mode", kPing + "\n\n \t\r\n\n" + ping(2) + "\n", kPong + "\n" + pong(2) + "\n", ""},
      {"initialized is silent", R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + ping(2) + "\n",
       pong(2) + "\n", ""},
      {"invalid line", "{nope}\n" + kPing + "\n", kParseErrorReply + "\n", "parse json line: "},
      {"pretty JSON over lines", "{\n  \"jsonrpc\": \"2.0\",\n  \"id\": 1,\n  \"method\": \"ping\"\n}\n",
       kParseErrorReply + "\n", "parse json line: "},
      {"no final line feed", kPing, kPong + "\n", ""},
      {"length 0", "Content-Length: 0\r\n\r\n", framed(kParseErrorReply), "parse json: "},
      {"cut body", "Content-Length: 40\r\n\r\n{\"a\"", "", "unexpected EOF while reading body"},
      {"cut header", "Content-Length: 40\r\n", "", "unexpected EOF while reading headers"},
      {"header not UTF-8", "X-\xFF: 1\r\nContent-Length: 40\r\n\r\n" + kPing, "", "header utf8: "},
      {"header block limit", std::string(8193, 'x'), "", "header block exceeds 8192 bytes"},
      {"declared body limit", "Content-Length: 16777217\r\n\r\n", "", "Content-Length 16777217 exceeds 16 MiB"},
      {"depth 128", nested_128 + "\n", kPong + "\n", ""},
      {"depth 129", nested_129 + "\n", kParseErrorReply + "\n", "parse json line: nesting deeper than 128 levels"},
      {"depth 129 body", framed(nested_129), framed(kParseErrorReply), "parse json: nesting deeper than 128 levels"},
      {"100000 brackets", std::string(100000, '[') + "\n", kParseErrorReply + "\n",
       "parse json line: nesting deeper than 128 levels"},
  };
  for (const auto& row : table) {
    PairClient client;
    client.start();
    (void)client.send(row.sent);
    // Without the half-close the server would wait for more input and read_to_end would run into
    // its time limit.
    client.finish_sending();
    EXPECT_EQ(client.read_to_end(), row.answered) << row.name;
    const std::string ending = client.ending();
    if (row.ending.empty()) {
      EXPECT_EQ(ending, "") << row.name;
    } else {
      // Only the beginning is compared, since parser details may follow it.
      EXPECT_TRUE(ending.starts_with(row.ending)) << row.name << ": " << ending;
    }
  }
}

TEST(Connection, ParseErrorsNameThePlaceButNotTheBytes) {
  PairClient client;
  client.start();
  // A raw control byte is not allowed inside a JSON string, so parsing fails right after the token
  // text. The literal is in pieces because a raw string would keep the \x01 escape as four
  // characters.
  EXPECT_TRUE(client.send(R"({"method":"tools/call","token":"s3cr3t)" "\x01" R"("})" "\n"));
  client.finish_sending();
  EXPECT_EQ(client.read_to_end(), kParseErrorReply + "\n");
  const std::string ending = client.ending();
  EXPECT_TRUE(ending.starts_with("parse json line: ")) << ending;
  // The column shows that the error still helps to find the place, while the next check makes sure
  // it does not quote the content.
  EXPECT_NE(ending.find("column"), std::string::npos) << ending;
  EXPECT_EQ(ending.find("s3cr3t"), std::string::npos) << ending;
}

TEST(Connection, OverlongLinesEndTheConnectionInBothModes) {
  // Brackets around blanks are valid JSON, so the size, two bytes over the limit, is the only
  // thing that can end the connection.
  const std::string overlong = "[" + std::string(kMaxMessageBytes, ' ') + "]\n";
  // An empty start tests the limit while the framing is still undecided; a ping first puts the
  // connection into line mode.
  for (const std::string& before : {std::string(), kPing + "\n"}) {
    PairClient client;
    client.start();
    // The message is far larger than a socket buffer, so it is sent beside the reader. The server
    // may close midway, which makes send return false and lets this thread finish.
    std::thread sender([&] {
      (void)client.send(before + overlong);
      client.finish_sending();
    });
    // An overlong line gets no parse error reply; just the ping before it is answered.
    EXPECT_EQ(client.read_to_end(), before.empty() ? "" : kPong + "\n");
    EXPECT_EQ(client.ending(), "json line exceeds 16 MiB");
    sender.join();
  }
}

TEST(Connection, PausesInsideAMessageLoseNothing) {
  {
    PairClient client;
    client.start();
    const std::string request = framed(kPing);
    // The header block is 22 bytes long. The first piece stops after "Content-L", and the second
    // brings the total to 39 bytes, 17 of them in the body.
    EXPECT_TRUE(client.send(request.substr(0, 9)));  // inside the header block
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(client.send(request.substr(9, 30)));  // into the body
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(client.send(request.substr(39)));
    EXPECT_EQ(client.read_exact(22 + 36), "Content-Length: 36\r\n\r\n" + kPong);
    // The same connection now changes from header framing to lines, with the pause falling before
    // the framing of this message is complete.
    EXPECT_TRUE(client.send(kPing.substr(0, 20)));  // inside a line, then line mode
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(client.send(kPing.substr(20) + "\n"));
    // 36 bytes of reply and its line feed.
    EXPECT_EQ(client.read_exact(37), kPong + "\n");
    EXPECT_TRUE(client.send(kPing.substr(0, 10)));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(client.send(kPing.substr(10) + "\n"));
    EXPECT_EQ(client.read_exact(37), kPong + "\n");
    client.finish_sending();
    EXPECT_EQ(client.read_to_end(), "");
    EXPECT_EQ(client.ending(), "");
  }
}

TEST(Connection, ClearedRunningFlagEndsIdleAndStalledConnectionsQuietly) {
  // The three states are idle before any message, inside a body and inside a line. The client
  // never closes its end here, so the cleared flag is what ends the connection.
  const std::vector<std::string> stalls = {"", "Content-Length: 40\r\n\r\n{\"jsonrpc\"", "{\"jsonrpc\":"};
  for (const auto& stall : stalls) {
    PairClient client;
    client.start();
    EXPECT_TRUE(client.send(stall));
    // Gives the server time to take in the partial bytes and wait for more before the flag
    // changes.
    std::this_thread::sleep_for(100ms);
    client.running.store(false);
    EXPECT_EQ(client.ending(), "") << stall;
  }
}

TEST(Connection, PeerThatLeavesBeforeItsReplyEndsItWithoutASignal) {
  // SIGPIPE keeps its default action: a send without MSG_NOSIGNAL would kill the test.
  ::signal(SIGPIPE, SIG_DFL);
  PairClient client;
  // The ping is sent and the client closed before the server starts. The request waits in the
  // socket buffer and can still be read, but writing its reply is certain to fail.
  EXPECT_TRUE(client.send(kPing + "\n"));
  client.close_client();
  client.start();
  const std::string ending = client.ending();
  EXPECT_TRUE(ending.starts_with("write json line: ")) << ending;
  EXPECT_NE(ending.find("(os error "), std::string::npos) << ending;
}

// It does nothing, but it has to exist: an ignored signal would not interrupt a blocked read,
// while a caught one does.
extern "C" void ignore_signal(int) {}

TEST(Connection, SignalsToTheServingThreadAreNotFailures) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // without SA_RESTART: reads return EINTR
  sigemptyset(&action.sa_mask);
  // The signal action belongs to the whole process, so the old one is kept and put back at the
  // end. The inner block makes sure the serving thread has been joined by then.
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  {
    PairClient client;
    client.start();
    const std::string request = framed(kPing);
    // Stops inside the header block, so the first signals hit a connection that waits within a
    // message.
    EXPECT_TRUE(client.send(request.substr(0, 12)));
    for (int i = 0; i < 20; ++i) {
      ::pthread_kill(client.thread().native_handle(), SIGUSR1);
      // Signals of the same kind that are still pending merge into one, so they are spaced out to
      // interrupt many separate waits.
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(client.send(request.substr(12)));
    EXPECT_EQ(client.read_exact(22 + 36), "Content-Length: 36\r\n\r\n" + kPong);
    // The message is complete by now, so these signals hit the idle wait between messages.
    for (int i = 0; i < 10; ++i) {
      ::pthread_kill(client.thread().native_handle(), SIGUSR1);
      std::this_thread::sleep_for(20ms);
    }
    client.finish_sending();
    EXPECT_EQ(client.read_to_end(), "");
    EXPECT_EQ(client.ending(), "");
  }
  ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(Connection, CountsEveryMessageThatReachesTheDispatcher) {
  PairClient client;
  // Opening and closing connections is counted outside handle_connection, so the test fills in
  // both counters itself. They return as the first two numbers of each observation.
  client.counters->total_connections = 1;
  client.counters->active_clients = 1;
  client.start();
  // A request, a notification and an array that is valid JSON but no request: each counts as one
  // message, and the last does not end the connection.
  EXPECT_TRUE(client.send(kPing + "\n" + R"({"method":"notifications/cancelled"})" "\n" + "[1]\n"));
  client.finish_sending();
  (void)client.read_to_end();
  EXPECT_EQ(client.ending(), "");
  EXPECT_EQ(client.counters->total_requests.load(), 3u);
  EXPECT_EQ(client.source->calls(),
            (std::vector<std::string>{"record_mcp_runtime_observation(1,1,1)", "record_mcp_runtime_observation(1,1,2)",
                                      "record_mcp_runtime_observation(1,1,3)"}));
}

// Replies as the server frames them; false when the bytes are not whole replies.
bool split_replies(std::string_view bytes, std::vector<std::string>& replies) {
  while (!bytes.empty()) {
    // The framing is decided anew for each reply, since one connection may go from header framing
    // to lines.
    if (bytes.starts_with("Content-Length: ")) {
      const auto end = bytes.find("\r\n\r\n");
      if (end == std::string_view::npos) return false;
      // The prefix is 16 bytes long, so the digits run from there to the end of the header.
      const auto length = std::stoul(std::string(bytes.substr(16, end - 16)));
      bytes.remove_prefix(end + 4);
      // A body shorter than its header promises means that the server stopped in the middle of a
      // reply.
      if (bytes.size() < length) return false;
      replies.emplace_back(bytes.substr(0, length));
      bytes.remove_prefix(length);
    } else {
      const auto end = bytes.find('\n');
      if (end == std::string_view::npos) return false;
      replies.emplace_back(bytes.substr(0, end));
      bytes.remove_prefix(end + 1);
    }
  }
  return true;
}

TEST(Connection, MutatedExchangesNeverCrashHangOrAnswerBrokenMessages) {
  const std::string tools_call = R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"x"}})";
  // The number is the most replies the unchanged bytes can draw. In the first recording the
  // notification gets none, so four messages make three replies.
  const std::vector<std::pair<std::string, std::size_t>> recorded = {
      {ping(1) + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + ping(2) + "\n" +
           tools_call + "\n",
       3},
      {framed(ping(1)) + framed(R"({"id":2,"method":"initialize","params":{}})") + framed(tools_call), 3},
      {"content-length: 40\n\n" + kPing + framed(ping(3)) + ping(4) + "\n", 3},
  };
  // The fixed seed repeats the same mutations on each run. The sender thread draws from this
  // generator too, which works without a lock because the main thread draws again only after
  // joining it.
  std::mt19937 random(20261215);
  for (int round = 0; round < 150; ++round) {
    const auto& [original, requests] = recorded[random() % recorded.size()];
    std::string bytes = original;
    const int flips = static_cast<int>(random() % 4);
    // The flips come before the cut, while the string is still known to be non-empty, so the
    // remainder by its size is defined.
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
    // Half of the rounds are cut short. The + 1 lets the cut also keep the full length, and 0
    // leaves nothing to send.
    if (random() % 2 == 0) bytes.resize(random() % (bytes.size() + 1));

    PairClient client;
    client.start();
    std::thread sender([&] {
      std::size_t at = 0;
      while (at < bytes.size()) {  // random splits
        // Pieces of 1 to 24 bytes put the boundaries inside headers, bodies and lines alike.
        const std::size_t piece = 1 + random() % 24;
        if (!client.send(std::string_view(bytes).substr(at, piece))) break;
        at += piece;
      }
      client.finish_sending();
    });
    const std::string answered = client.read_to_end();
    sender.join();
    (void)client.ending();

    std::vector<std::string> replies;
    // However the input was damaged, the output has to consist of whole replies.
    ASSERT_TRUE(split_replies(answered, replies)) << round;
    // Damage may cost replies or turn one into a parse error, but must not produce additional
    // ones.
    EXPECT_LE(replies.size(), requests) << round;
    for (const auto& reply : replies) {
      auto value = halvern_model::parse_json_limited(reply);
      ASSERT_TRUE(value) << round << ": " << reply;
      EXPECT_EQ((*value)["jsonrpc"], "2.0") << round;
    }
  }
}

TEST(Connection, AStreamThatIsNotASocketEndsWithTheTimeoutError) {
  int fds[2];
  // A pipe can be read like a stream but refuses socket options, so the connection fails in its
  // setup, before it reads anything. The write end stays open, so an end of input cannot be the
  // cause.
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd write_end(fds[1]);
  std::atomic<bool> running{true};
  auto ended = handle_connection(UniqueFd(fds[0]), std::make_shared<testing::FakeDataSource>(), running,
                                 std::make_shared<McpRuntimeStats>());
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().starts_with("set MCP socket read timeout: ")) << ended.error();
}

using halvern_platform::testing::eventually;

void run_exchanges(const std::vector<Exchange>& table) {
  for (const auto& row : table) {
    PairClient client;
    client.start();
    (void)client.send(row.sent);
    client.finish_sending();
    EXPECT_EQ(client.read_to_end(), row.answered) << row.name;
    const std::string ending = client.ending();
    if (row.ending.empty()) {
      EXPECT_EQ(ending, "") << row.name;
    } else {
      EXPECT_TRUE(ending.starts_with(row.ending)) << row.name << ": " << ending;
    }
    // Some rows plant these texts inside broken messages; the error text must not repeat them.
    for (const char* secret : {"s3cr3t", "1e4009"}) EXPECT_EQ(ending.find(secret), std::string::npos) << row.name;
  }
}

// The id is inserted as text, so a test can use any spelling of a number, even one that no integer
// type could hold. The line feed is included here but not in id_pong.
std::string id_ping(std::string_view id) {
  return R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"method":"ping"})" + "\n";
}
std::string id_pong(std::string_view id) { return R"({"id":)" + std::string(id) + R"(,"jsonrpc":"2.0","result":{}})"; }

TEST(Connection, BlankLinesBeforeAMessageAreSkipped) {
  // Blank lines do not choose the framing: a header block after them is still read as one. A
  // stream of nothing but blank lines ends quietly, without a reply.
  run_exchanges({
      {"before a line", "\n\n\r\n \t\n" + kPing + "\n", kPong + "\n", ""},
      {"before a header block", "\r\n\r\n\n" + framed(kPing), framed(kPong), ""},
      {"between header-framed messages", framed(ping(1)) + "\r\n\r\n" + framed(ping(2)),
       framed(pong(1)) + framed(pong(2)), ""},
      {"and nothing after them", "\n\n\r\n \n", "", ""},
  });
}

TEST(Connection, AMessageThatIsNotJsonGetsAParseErrorThenTheEnd) {
  // The bare word s3cr3t is what breaks most of these rows; another lacks its closing brace. A
  // ping that follows a broken message gets no answer, while one before it does. 1e4009 is
  // well-formed but far beyond the largest double, about 1.8e308, and is treated as a parse error
  // too.
  run_exchanges({
      {"a line", R"({"id":7,"method":"ping","token":s3cr3t})" "\n" + kPing + "\n", kParseErrorReply + "\n",
       "parse json line: "},
      {"a body", framed(R"({"id":7,"token":s3cr3t})") + framed(kPing), framed(kParseErrorReply), "parse json: "},
      {"a line the stream cuts", R"({"id":7,"method":"ping","token":"s3cr3t")", kParseErrorReply + "\n",
       "parse json line: "},
      {"after a good message", kPing + "\n" + "[1,\n", kPong + "\n" + kParseErrorReply + "\n", "parse json line: "},
      {"a number out of range", R"({"id":7,"method":"ping","token":1e4009})" "\n", kParseErrorReply + "\n",
       "parse json line: "},
  });
}

TEST(Connection, IdsBeyond64BitIntegersComeBackAsWritten) {
  // 18446744073709551616 is one more than an unsigned 64-bit integer can hold, and as a double it
  // would come back in another spelling. The id is therefore returned as its original text, which
  // also keeps "1E2" and "-2.50" unchanged. With repeated ids the last one counts, in both
  // directions: a long one after 1.5, and a plain 3 after a long one. An id inside params must not
  // be mistaken for the message's own.
  run_exchanges({
      {"2^64", id_ping("18446744073709551616"), id_pong("18446744073709551616") + "\n", ""},
      {"below -2^63", id_ping("-9223372036854775809"), id_pong("-9223372036854775809") + "\n", ""},
      {"30 digits, header framed", framed(R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"ping"})"),
       framed(id_pong("123456789012345678901234567890")), ""},
      {"the 64-bit ends stay integers", id_ping("18446744073709551615") + id_ping("-9223372036854775808"),
       id_pong("18446744073709551615") + "\n" + id_pong("-9223372036854775808") + "\n", ""},
      {"an exponent", id_ping("1E2"), id_pong("1E2") + "\n", ""},
      {"a fraction", id_ping("-2.50"), id_pong("-2.50") + "\n", ""},
      {"the last of repeated ids", R"({"id":1.5,"jsonrpc":"2.0","method":"ping","id":18446744073709551617})" "\n",
       id_pong("18446744073709551617") + "\n", ""},
      {"after one that was not", R"({"id":18446744073709551617,"jsonrpc":"2.0","method":"ping","id":3})" "\n",
       pong(3) + "\n", ""},
      {"a nested id is not the id",
       R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"id":18446744073709551617}})" "\n", pong(5) + "\n", ""},
      {"in an error reply", R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"nope"})" "\n",
       R"({"error":{"code":-32601,"message":"Unknown method: nope"},"id":18446744073709551616,"jsonrpc":"2.0"})" "\n",
       ""},
  });
}

TEST(Connection, AMessageMustBeWholeWithinItsDeadlineWhileIdleTimeIsFree) {
  constexpr auto kDeadline = 200ms;
  const auto with_deadline = [&](PairClient& client) {
    client.options.message_deadline = kDeadline;
    client.start();
  };
  // Idle from before the stalls begin until after they have been dropped.
  PairClient fresh, after_reply, after_blank_lines;
  for (PairClient* idle : {&fresh, &after_reply, &after_blank_lines}) with_deadline(*idle);
  // This client has completed a message, and the next one has sent nothing but blank lines.
  // Neither has begun a new message, so no deadline may be running for them.
  ASSERT_TRUE(after_reply.send(kPing + "\n"));
  EXPECT_EQ(after_reply.read_exact(37), kPong + "\n");
  ASSERT_TRUE(after_blank_lines.send("\n\r\n"));

  struct Stall {
    const char* name;
    std::string before;  // a whole message first
    std::string answered;
    std::string partial;
    bool trickle;  // one byte at a time, never pausing long
  };
  // The trickling row sends 62 bytes 20 ms apart, about 1.2 seconds in all. No single gap comes
  // near 200 ms, so it is dropped only if the time runs from the first byte and is not renewed by
  // later ones.
  const std::vector<Stall> stalls = {
      {"inside a header block", "", "", "Content-Length: 4", false},
      {"inside a body", "", "", framed(kPing).substr(0, 30), false},
      {"inside a line", kPing + "\n", kPong + "\n", kPing.substr(0, 12), false},
      {"a body that trickles", "", "", framed(kPing), true},
  };
  // The serving and sending threads hold references to the clients, so each client needs a fixed
  // address while the vector grows.
  std::vector<std::unique_ptr<PairClient>> stalled;
  std::vector<std::thread> senders;
  for (const auto& stall : stalls) {
    auto& client = *stalled.emplace_back(std::make_unique<PairClient>());
    with_deadline(client);
    senders.emplace_back([&client, &stall] {
      // The send fails once the connection has been dropped, which ends this thread early.
      if (!client.send(stall.before)) return;
      if (!stall.trickle) {
        (void)client.send(stall.partial);
        return;
      }
      for (const char byte : stall.partial) {
        if (!client.send(std::string_view(&byte, 1))) return;
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  for (std::size_t i = 0; i < stalls.size(); ++i) {
    EXPECT_EQ(stalled[i]->read_to_end(), stalls[i].answered) << stalls[i].name;
    EXPECT_EQ(stalled[i]->ending(), "message incomplete 200 ms after its first byte") << stalls[i].name;
  }
  for (auto& sender : senders) sender.join();

  // By now the stalled connections have used up their deadline, and these have been idle for
  // longer than that. A fresh answer shows they were left alone.
  for (PairClient* idle : {&fresh, &after_reply, &after_blank_lines}) {
    ASSERT_TRUE(idle->send(ping(9) + "\n"));
    EXPECT_EQ(idle->read_exact(37), pong(9) + "\n");
    EXPECT_FALSE(idle->done());
  }
}

// The start of a ping line padded to bytes; "\"}}\n" ends it.
std::string padded_ping(int id, std::size_t bytes) {
  std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping","params":{"pad":")";
  // The size is that of the whole line, not of the padding. It must exceed the opening part, or
  // the resize would cut that off.
  line.resize(bytes, 'x');
  return line;
}

TEST(Connection, TheSharedBudgetDropsTheLargestPartialMessage) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::size_t first_bytes;
    std::size_t first_charge;  // what the first holds once its bytes are in
    std::size_t second_bytes;
    bool first_dropped;
  };
  // Charges run ahead of the bytes received: 2.5 MiB is charged as 3, and 900 KiB as 1. In the
  // first case the second message's 1.5 MiB pushes the total past 4 MiB, and the older message is
  // the largest. In the second case the newcomer itself grows to be the largest and has to go.
  const std::vector<Case> cases = {
      {"an older, larger message", 5 * kMiB / 2, 3 * kMiB, 3 * kMiB / 2, true},
      {"a newer, larger message", 900 * 1024, kMiB, 7 * kMiB / 2, false},
  };
  for (const auto& c : cases) {
    auto budget = std::make_shared<MessageBudget>(4 * kMiB);
    PairClient first, second;
    for (PairClient* client : {&first, &second}) {
      // Both clients must get the same budget object before they start, otherwise neither would
      // feel the other's load.
      client->options.budget = budget;
      client->start();
    }
    ASSERT_TRUE(first.send(padded_ping(1, c.first_bytes))) << c.name;
    // Waiting for the charge makes sure that the first message really is the older one before the
    // second begins.
    ASSERT_TRUE(eventually([&] { return budget->held() >= c.first_charge; })) << c.name;
    std::thread sender([&] { (void)second.send(padded_ping(2, c.second_bytes)); });

    PairClient& dropped = c.first_dropped ? first : second;
    PairClient& kept = c.first_dropped ? second : first;
    // A partial message that is dropped gets no reply.
    EXPECT_EQ(dropped.read_to_end(), "") << c.name;
    EXPECT_EQ(dropped.ending(), "messages buffered across connections exceed 4 MiB: the largest partial message was dropped")
        << c.name;
    // The join has to come before the closing bytes. When the second client is the survivor, its
    // padding may still be on the way, and the tail must follow all of it.
    sender.join();
    ASSERT_TRUE(kept.send("\"}}\n")) << c.name;
    const int kept_id = c.first_dropped ? 2 : 1;
    // The survivor's message can still be completed and answered, so the drop did not damage what
    // it had buffered.
    EXPECT_EQ(kept.read_exact(pong(kept_id).size() + 1), pong(kept_id) + "\n") << c.name;
    EXPECT_LE(budget->held(), budget->limit()) << c.name;
  }
}

// A connection that loses its own request gives back what it held at once, so a
// message that fits beside the survivors is not refused on its account.
TEST(Connection, ASelfDroppedMessageGivesItsBytesBackAtOnce) {
  MessageBudget budget(10);
  auto kept = budget.join(-1);
  auto asker = budget.join(-1);
  auto later = budget.join(-1);
  // The number is the connection's new total, not an addition. 6 + 3 = 9 fits into 10.
  ASSERT_TRUE(budget.hold(*kept, 6));
  ASSERT_TRUE(budget.hold(*asker, 3));
  // Raising the asker to 6 would make 12. Both would then hold 6, and the asker is the one to go.
  EXPECT_FALSE(budget.hold(*asker, 6));  // a tie with the largest goes against the asker
  EXPECT_TRUE(budget.dropped(*asker));
  // The asker's 3 bytes are gone before it has left, which is why the 4 requested next fit
  // exactly: 6 + 4 = 10.
  EXPECT_EQ(budget.held(), 6u);
  EXPECT_TRUE(budget.hold(*later, 4));
  EXPECT_FALSE(budget.dropped(*kept));
  // Leaving after a drop must not give the bytes back a second time, so the total stays at 10.
  budget.leave(asker);
  EXPECT_EQ(budget.held(), 10u);
}

}  // namespace
}  // namespace halvern_mcp::transport
