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

namespace halvern_mcp::transport {
namespace {

using halvern_platform::UniqueFd;
using namespace std::chrono_literals;

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";  // 40 bytes
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{}})";      // 36 bytes

std::string ping(int id) { return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"ping"})"; }
std::string pong(int id) { return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{}})"; }
std::string framed(const std::string& body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

// A byte-level client on one end of a socket pair; handle_connection serves the other
// end on its own thread.
class Client {
 public:
  Client() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_ = UniqueFd(fds[0]);
    server_end_ = UniqueFd(fds[1]);
  }
  ~Client() {
    running.store(false);
    if (thread_.joinable()) thread_.join();
  }

  void start() {
    thread_ = std::thread([this, fd = std::move(server_end_)]() mutable {
      result_ = handle_connection(std::move(fd), source, running, counters);
      done_.store(true);
    });
  }

  // False once the server has closed its end (it may end the connection mid-send).
  bool send(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(client_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  void finish_sending() const { ::shutdown(client_.get(), SHUT_WR); }
  void close_client() { client_.reset(); }

  // Everything the server writes until it closes its end (a generous bound against hangs).
  std::string read_to_end() const {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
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
      if (got <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(got));
    }
  }
  std::string read_exact(std::size_t n) const {
    std::string out;
    while (out.size() < n) {
      char buffer[4096];
      const ssize_t got = ::recv(client_.get(), buffer, std::min(sizeof buffer, n - out.size()), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }

  // The connection's end: empty for a quiet one, else the error text.
  std::string ending() {
    if (thread_.joinable()) thread_.join();
    return result_ ? std::string() : result_.error();
  }
  std::thread& thread() { return thread_; }
  bool done() const { return done_.load(); }

  std::shared_ptr<testing::FakeDataSource> source = std::make_shared<testing::FakeDataSource>();
  std::shared_ptr<McpRuntimeStats> counters = std::make_shared<McpRuntimeStats>();
  std::atomic<bool> running{true};

 private:
  UniqueFd client_;
  UniqueFd server_end_;
  std::thread thread_;
  std::expected<void, std::string> result_;
  std::atomic<bool> done_{false};
};

struct Exchange {
  const char* name;
  std::string sent;
  std::string answered;
  std::string ending;  // the error text's beginning; empty for a quiet end
};

TEST(Connection, FramesEachExchangeByTheRules) {
  ASSERT_EQ(kPing.size(), 40u);
  ASSERT_EQ(kPong.size(), 36u);
  const std::string nested_128 = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(127, '[') +
                                 std::string(127, ']') + "}";
  const std::string nested_129 = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":)" + std::string(128, '[') +
                                 std::string(128, ']') + "}";
  const std::vector<Exchange> table = {
      {"line", kPing + "\n", kPong + "\n", ""},
      {"header", framed(kPing), "Content-Length: 36\r\n\r\n" + kPong, ""},
      {"lower-case LF header", "content-length: 40\n\n" + kPing, "Content-Length: 36\r\n\r\n" + kPong, ""},
      {"header then header", framed(ping(1)) + framed(ping(2)),
       "Content-Length: 36\r\n\r\n" + pong(1) + "Content-Length: 36\r\n\r\n" + pong(2), ""},
      {"value plus sign and Unicode space", "Content-Length:\xC2\xA0+40 \r\n\r\n" + kPing,
       "Content-Length: 36\r\n\r\n" + kPong, ""},
      {"line mode for good", kPing + "\n" + framed(ping(2)), kPong + "\n", "parse json line: "},
      {"space before the colon", "Content-Length : 40\r\n\r\n" + kPing, "", "missing Content-Length"},
      {"abc then 40", "Content-Length: abc\r\nX-Other: 1\r\ncontent-LENGTH: 40\r\n\r\n" + kPing,
       "Content-Length: 36\r\n\r\n" + kPong, ""},
      {"leading blanks", " \t" + kPing + "\r\n", kPong + "\n", ""},
      {"one blank line first", "\r\n" + kPing + "\n", kPong + "\n", ""},
      {"two line feeds first", "\n\n" + kPing + "\n", "", "missing Content-Length"},
      {"blank lines in line mode", kPing + "\n\n \t\r\n\n" + ping(2) + "\n", kPong + "\n" + pong(2) + "\n", ""},
      {"initialized is silent", R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + ping(2) + "\n",
       pong(2) + "\n", ""},
      {"invalid line", "{nope}\n" + kPing + "\n", "", "parse json line: "},
      {"pretty JSON over lines", "{\n  \"jsonrpc\": \"2.0\",\n  \"id\": 1,\n  \"method\": \"ping\"\n}\n", "",
       "parse json line: "},
      {"no final line feed", kPing, kPong + "\n", ""},
      {"length 0", "Content-Length: 0\r\n\r\n", "", "parse json: "},
      {"cut body", "Content-Length: 40\r\n\r\n{\"a\"", "", "unexpected EOF while reading body"},
      {"cut header", "Content-Length: 40\r\n", "", "unexpected EOF while reading headers"},
      {"header not UTF-8", "X-\xFF: 1\r\nContent-Length: 40\r\n\r\n" + kPing, "", "header utf8: "},
      {"header block limit", std::string(8193, 'x'), "", "header block exceeds 8192 bytes"},
      {"declared body limit", "Content-Length: 16777217\r\n\r\n", "", "Content-Length 16777217 exceeds 16 MiB"},
      {"depth 128", nested_128 + "\n", kPong + "\n", ""},
      {"depth 129", nested_129 + "\n", "", "parse json line: nesting deeper than 128 levels"},
      {"depth 129 body", framed(nested_129), "", "parse json: nesting deeper than 128 levels"},
      {"100000 brackets", std::string(100000, '[') + "\n", "", "parse json line: nesting deeper than 128 levels"},
  };
  for (const auto& row : table) {
    Client client;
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
  }
}

TEST(Connection, ParseErrorsNameThePlaceButNotTheBytes) {
  Client client;
  client.start();
  EXPECT_TRUE(client.send(R"({"method":"tools/call","token":"s3cr3t)" "\x01" R"("})" "\n"));
  client.finish_sending();
  EXPECT_EQ(client.read_to_end(), "");
  const std::string ending = client.ending();
  EXPECT_TRUE(ending.starts_with("parse json line: ")) << ending;
  EXPECT_NE(ending.find("column"), std::string::npos) << ending;
  EXPECT_EQ(ending.find("s3cr3t"), std::string::npos) << ending;
}

TEST(Connection, OverlongLinesEndTheConnectionInBothModes) {
  const std::string overlong = "[" + std::string(kMaxMessageBytes, ' ') + "]\n";
  for (const std::string& before : {std::string(), kPing + "\n"}) {
    Client client;
    client.start();
    std::thread sender([&] {
      (void)client.send(before + overlong);
      client.finish_sending();
    });
    EXPECT_EQ(client.read_to_end(), before.empty() ? "" : kPong + "\n");
    EXPECT_EQ(client.ending(), "json line exceeds 16 MiB");
    sender.join();
  }
}

TEST(Connection, PausesInsideAMessageLoseNothing) {
  {
    Client client;
    client.start();
    const std::string request = framed(kPing);
    EXPECT_TRUE(client.send(request.substr(0, 9)));  // inside the header block
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(client.send(request.substr(9, 30)));  // into the body
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(client.send(request.substr(39)));
    EXPECT_EQ(client.read_exact(22 + 36), "Content-Length: 36\r\n\r\n" + kPong);
    EXPECT_TRUE(client.send(kPing.substr(0, 20)));  // inside a line, then line mode
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(client.send(kPing.substr(20) + "\n"));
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
  const std::vector<std::string> stalls = {"", "Content-Length: 40\r\n\r\n{\"jsonrpc\"", "{\"jsonrpc\":"};
  for (const auto& stall : stalls) {
    Client client;
    client.start();
    EXPECT_TRUE(client.send(stall));
    std::this_thread::sleep_for(100ms);
    client.running.store(false);
    EXPECT_EQ(client.ending(), "") << stall;
  }
}

TEST(Connection, PeerThatLeavesBeforeItsReplyEndsItWithoutASignal) {
  // SIGPIPE keeps its default action: a send without MSG_NOSIGNAL would kill the test.
  ::signal(SIGPIPE, SIG_DFL);
  Client client;
  EXPECT_TRUE(client.send(kPing + "\n"));
  client.close_client();
  client.start();
  const std::string ending = client.ending();
  EXPECT_TRUE(ending.starts_with("write json line: ")) << ending;
  EXPECT_NE(ending.find("(os error "), std::string::npos) << ending;
}

extern "C" void ignore_signal(int) {}

TEST(Connection, SignalsToTheServingThreadAreNotFailures) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // without SA_RESTART: reads return EINTR
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
  {
    Client client;
    client.start();
    const std::string request = framed(kPing);
    EXPECT_TRUE(client.send(request.substr(0, 12)));
    for (int i = 0; i < 20; ++i) {
      ::pthread_kill(client.thread().native_handle(), SIGUSR1);
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(client.send(request.substr(12)));
    EXPECT_EQ(client.read_exact(22 + 36), "Content-Length: 36\r\n\r\n" + kPong);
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
  Client client;
  client.counters->total_connections = 1;
  client.counters->active_clients = 1;
  client.start();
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
    if (bytes.starts_with("Content-Length: ")) {
      const auto end = bytes.find("\r\n\r\n");
      if (end == std::string_view::npos) return false;
      const auto length = std::stoul(std::string(bytes.substr(16, end - 16)));
      bytes.remove_prefix(end + 4);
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
  const std::vector<std::pair<std::string, std::size_t>> recorded = {
      {ping(1) + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n" + ping(2) + "\n" +
           tools_call + "\n",
       3},
      {framed(ping(1)) + framed(R"({"id":2,"method":"initialize","params":{}})") + framed(tools_call), 3},
      {"content-length: 40\n\n" + kPing + framed(ping(3)) + ping(4) + "\n", 3},
  };
  std::mt19937 random(20261215);
  for (int round = 0; round < 150; ++round) {
    const auto& [original, requests] = recorded[random() % recorded.size()];
    std::string bytes = original;
    const int flips = static_cast<int>(random() % 4);
    for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
    if (random() % 2 == 0) bytes.resize(random() % (bytes.size() + 1));

    Client client;
    client.start();
    std::thread sender([&] {
      std::size_t at = 0;
      while (at < bytes.size()) {  // random splits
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
    ASSERT_TRUE(split_replies(answered, replies)) << round;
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
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd write_end(fds[1]);
  std::atomic<bool> running{true};
  auto ended = handle_connection(UniqueFd(fds[0]), std::make_shared<testing::FakeDataSource>(), running,
                                 std::make_shared<McpRuntimeStats>());
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().starts_with("set MCP socket read timeout: ")) << ended.error();
}

}  // namespace
}  // namespace halvern_mcp::transport
