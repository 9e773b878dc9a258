// Runs of the real halvern-mcp executable: the command line, the exit statuses and the
// relay against fake servers on temporary Unix sockets.
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge_test_support.h"
#include "halvern/platform/testing/socket_server.h"
#include "halvern/platform/testing/temp_tree.h"

namespace {

using namespace halvern_bridge_test;
using halvern_platform::testing::line_framing;
using halvern_platform::testing::Reply;
using halvern_platform::testing::RequestFraming;
using halvern_platform::testing::SocketServer;
using halvern_platform::testing::TempTree;

// Spelled out here instead of shared with the executable, so a change to its wording fails the
// tests.
const std::string kUsage =
    "usage: halvern-mcp <socket-path>\n\nBridges JSON-RPC over stdio to the Unix socket served by a "
    "running Halvern.\nThe socket path is typically ~/.halvern/mcp.sock and is owned by the "
    "app's\nin-process MCP server; when Halvern exits, this helper's connection closes\nand the "
    "process terminates naturally.\n";

// Both lines expected on standard error when connecting fails. The hint follows only because the
// relay's error begins with "connect MCP socket"; other relay errors print the first line alone.
std::string not_reachable(const std::string& path, const std::string& error) {
  return "halvern-mcp: connect MCP socket " + path + ": " + error +
         "\nhalvern-mcp: the Halvern MCP socket at " + path +
         " is not reachable.\nStart Halvern to enable these tools.\n";
}

// Requests of a fixed size, whatever their bytes.
RequestFraming blocks_of(std::size_t size) {
  // With a size of 4096, 4095 received bytes give no request yet and 4096 give one of that length.
  return [size](std::string_view received) -> std::optional<std::size_t> {
    if (received.size() < size) return std::nullopt;
    return size;
  };
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string errors;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of a raw
// byte dump.
void PrintTo(const CommandLineCase& run, std::ostream* out) { *out << run.name; }

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, WritesItsTextAndExitsWithItsStatus) {
  const auto& run = GetParam();
  BridgeProcess bridge(run.arguments);
  bridge.close_input();
  EXPECT_EQ(bridge.wait(), run.status);
  EXPECT_EQ(bridge.errors(), run.errors);
  // Even requested help goes to standard error, because standard output carries only relayed
  // bytes.
  EXPECT_EQ(read_to_end(bridge.output(), 5s), "");
}

// Built on first use and kept until the process ends, so the paths stored in the parameters still
// exist when the cases run.
const TempTree& folder() {
  static const TempTree tree;
  return tree;
}

std::vector<CommandLineCase> command_line_cases() {
  const std::string missing = folder().at("missing.sock");
  folder().write("plain-file", "not a socket");
  const std::string plain = folder().at("plain-file");
  // 5 + 103 = 108 bytes fill sun_path on Linux and leave no room for the terminator, so the bridge
  // refuses the path before it creates a socket.
  const std::string long_path = "/tmp/" + std::string(103, 'x');  // 108 bytes
  // Arguments are checked for UTF-8 before they are counted or compared with the help flags. That
  // is why "-h" beside a bad second argument gives 101, not 64 or 0.
  return {
      {"ShortHelp", {"-h"}, 0, kUsage},
      {"LongHelp", {"--help"}, 0, kUsage},
      {"HelpBesideASecondArgument", {"-h", "/tmp/a.sock"}, 64, kUsage},
      {"SecondArgumentBesideHelp", {"/tmp/a.sock", "--help"}, 64, kUsage},
      {"NoArgument", {}, 64, kUsage},
      {"MissingSocket", {missing}, 69, not_reachable(missing, "No such file or directory (os error 2)")},
      {"NotASocket", {plain}, 69, not_reachable(plain, "Connection refused (os error 111)")},
      {"PathTooLongForASocketAddress", {long_path}, 69,
       not_reachable(long_path, "File name too long (os error 36)")},
      {"ArgumentNotUtf8", {"/tmp/\xff\xfe.sock"}, 101,
       "halvern-mcp: proxy panicked: argument 1 is not valid UTF-8\n"},
      {"HelpBesideAnArgumentNotUtf8", {"-h", "\xc0\xaf"}, 101,
       "halvern-mcp: proxy panicked: argument 2 is not valid UTF-8\n"},
  };
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, CommandLine, ::testing::ValuesIn(command_line_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Executable, ClosedStandardInputStillGetsTheReplyThenEndsWhenTheServerCloses) {
  // The reply comes after the half-close; the server closes once it sees the end.
  SocketServer server(
      SocketServer::Transport::Unix,
      [](const std::string& request) {
        // Drops the request's newline before wrapping it. The pause gives the bridge time to see
        // its input end and half-close the socket before the reply comes.
        return Reply().pause(200ms).send("{\"echo\":" + request.substr(0, request.size() - 1) + "}\n").keep_open();
      },
      line_framing());
  BridgeProcess bridge({server.path()});
  ASSERT_TRUE(write_all(bridge.input(), "{\"id\":1}\n"));
  bridge.close_input();
  EXPECT_EQ(read_to_end(bridge.output()), "{\"echo\":{\"id\":1}}\n");
  EXPECT_EQ(bridge.wait(), 0);
  EXPECT_EQ(bridge.errors(), "");
  EXPECT_EQ(server.requests(), std::vector<std::string>{"{\"id\":1}\n"});
}

// Covers the re-parented case: the orphan's new parent is this process, whose id is not below 2,
// so the bridge must notice that the id differs from the one it read at start.
TEST(Executable, OrphanedByAnIntermediateProcessLeavesWithStatusZero) {
  // Adopted children come to this process, so the bridge's exit status can be read.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  SocketServer server(
      SocketServer::Transport::Unix,
      [](const std::string& request) { return Reply().send(request).keep_open(); }, line_framing());
  // Two pipes are the bridge's standard streams. Of the others, pid_report brings back the
  // grandchild's process id and release keeps the intermediate process alive until the relay is
  // known to work.
  Pipe input;
  Pipe output;
  Pipe pid_report;
  Pipe release;
  // Built before the fork, so neither child has to allocate memory between fork and exec, which
  // could deadlock if another thread held the allocator's lock.
  Argv argv({server.path()});
  const pid_t intermediate = ::fork();
  ASSERT_GE(intermediate, 0);
  if (intermediate == 0) {
    // The bridge stays in this group once orphaned: ended with it on every path.
    halvern_platform::testing::prepare_group_leader();
    const pid_t bridge = ::fork();
    if (bridge == 0) {
      ::dup2(input.read.get(), STDIN_FILENO);
      ::dup2(output.write.get(), STDOUT_FILENO);
      ::execv(argv.get()[0], argv.get());
      ::_exit(127);
    }
    [[maybe_unused]] const auto reported = ::write(pid_report.write.get(), &bridge, sizeof bridge);
    char go;
    [[maybe_unused]] const auto released = ::read(release.read.get(), &go, 1);
    ::_exit(0);
  }
  ::setpgid(intermediate, intermediate);
  halvern_platform::testing::watch_group(intermediate);
  // A failed ASSERT returns from the test at once; the destructor still ends the group then.
  struct GroupEnd {
    pid_t group;
    ~GroupEnd() { halvern_platform::testing::end_group(group, 0ms); }
  } group_end{intermediate};
  pid_t bridge = -1;
  ASSERT_EQ(::read(pid_report.read.get(), &bridge, sizeof bridge), static_cast<ssize_t>(sizeof bridge));
  input.read.reset();
  output.write.reset();

  // Connected and relaying before its parent goes; standard input stays open throughout.
  ASSERT_TRUE(write_all(input.write.get(), "ping\n"));
  // The echo proves that the bridge has already read its parent's id. Released earlier, the
  // intermediate could be gone before that read, and the bridge would take the new parent for the
  // original one and see no change.
  ASSERT_EQ(read_some(output.read.get(), 5), "ping\n");
  ASSERT_TRUE(write_all(release.write.get(), "x"));
  EXPECT_EQ(wait_for_exit(intermediate), 0);
  // It ends by itself, with its input still open: a bridge still running at the ceiling is
  // killed and reads as no status.
  EXPECT_EQ(wait_for_exit(bridge), 0);
}

TEST(Executable, ServerResettingWhileARequestIsWrittenIsANormalEnd) {
  ignore_sigpipe();
  // Closing with unread bytes queued resets the connection: the bridge's next read gets
  // ECONNRESET, or its next write EPIPE. The reply sent before still reaches the client.
  const std::string reply = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
  // Replies after the first 4096 bytes and then closes, while most of the 8 MiB is still on its
  // way.
  SocketServer server(
      SocketServer::Transport::Unix, [&reply](const std::string&) { return Reply().send(reply); }, blocks_of(4096));
  BridgeProcess bridge({server.path()});
  // Needs its own thread because 8 MiB does not fit in a pipe. Once the bridge exits, the pipe has
  // no reader, so the write fails and the thread can be joined; its result is ignored for that
  // reason.
  std::thread writer([fd = bridge.input()] { write_all(fd, std::string(8 << 20, 'r')); });
  EXPECT_EQ(bridge.wait(), 0);
  bridge.close_input();
  writer.join();
  EXPECT_EQ(bridge.errors(), "");
  EXPECT_EQ(read_to_end(bridge.output(), 5s), reply);
}

// Standard input stays open here. Had it ended first, the same silent hang-up would count as a
// normal end with status 0.
TEST(Executable, ServerClosingBeforeAnyReplyExitsWithStatus69AndSaysSo) {
  SocketServer server(
      SocketServer::Transport::Unix, [](const std::string&) { return Reply(); }, line_framing());
  BridgeProcess bridge({server.path()});
  ASSERT_TRUE(write_all(bridge.input(), "{\"id\":1}\n"));
  EXPECT_EQ(bridge.wait(), 69);
  EXPECT_EQ(bridge.errors(), "halvern-mcp: the server closed the connection\n");
  EXPECT_EQ(read_to_end(bridge.output(), 5s), "");
}

TEST(Executable, ChunkLargerThanTheSocketBufferReachesASlowReaderWholeAndInOrder) {
  constexpr std::size_t kBlock = 64 << 10;
  // Reads a block, then dawdles before the next one.
  SocketServer server(
      SocketServer::Transport::Unix, [](const std::string&) { return Reply().pause(5ms).keep_open(); },
      blocks_of(kBlock));
  // 4 MiB is exactly 64 blocks of 64 KiB, so no remainder is left that the framing would never
  // report as a request.
  std::string payload(4 << 20, '\0');
  // Neighbouring bytes differ (index 42 gives 42, index 43 gives 44), so data shifted by a byte
  // does not compare equal.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 131) >> 7);
  BridgeProcess bridge({server.path()});
  // Standard input ends right after the chunk: the half-close must wait for all of it.
  std::thread writer([&bridge, &payload] {
    write_all(bridge.input(), payload);
    bridge.close_input();
  });
  // The server never replies, yet the status is 0: it hangs up without a word only after the
  // client's input has ended.
  EXPECT_EQ(bridge.wait(), 0);
  writer.join();
  std::string received;
  for (const auto& block : server.requests()) received += block;
  EXPECT_EQ(received.size(), payload.size());
  // EXPECT_TRUE keeps a mismatch from printing megabytes of both strings.
  EXPECT_TRUE(received == payload);
  EXPECT_EQ(bridge.errors(), "");
}

TEST(Executable, ClientClosingItsStandardOutputEndsWithTheWriteError) {
  SocketServer server(
      SocketServer::Transport::Unix,
      [](const std::string& request) { return Reply().send(request).keep_open(); }, line_framing());
  BridgeProcess bridge({server.path()});
  // Closed before any request is sent, so the first echoed reply meets a pipe without a reader.
  // The bridge ignores SIGPIPE and gets EPIPE from the write instead of being killed.
  bridge.close_output();
  ASSERT_TRUE(write_all(bridge.input(), "{\"id\":7}\n"));
  EXPECT_EQ(bridge.wait(), 69);
  EXPECT_EQ(bridge.errors(), "halvern-mcp: write MCP socket to stdout: Broken pipe (os error 32)\n");
}

// The server stops reading while it writes a reply. A relay that waited for the socket to take a
// request without draining replies would leave both sides blocked; the bridge must keep unsent
// input pending and go on copying replies.
TEST(Executable, PipelinedLargeRequestsToAServerBlockedOnItsRepliesAllGetTheirReplies) {
  ignore_sigpipe();
  constexpr int kRequests = 32;
  constexpr std::size_t kRequestBody = 256 << 10;
  const auto filler = std::make_shared<const std::string>(std::size_t{1} << 20, 'z');
  // Writes a 1 MiB reply to each request before it reads the next one.
  SocketServer server(
      SocketServer::Transport::Unix,
      [filler](const std::string& request) {
        return Reply().send(request.substr(0, request.find(' ')) + " ").send(filler).send("\n").keep_open();
      },
      line_framing());
  BridgeProcess bridge({server.path()});
  // Writes from a thread so that this one can drain the replies; the 8 MiB of requests would
  // otherwise block before any reply was read.
  std::thread writer([fd = bridge.input()] {
    const std::string body(kRequestBody, 'q');
    for (int i = 0; i < kRequests; ++i) {
      if (!write_all(fd, "request-" + std::to_string(i) + " " + body + "\n")) return;
    }
  });

  std::size_t expected = 0;
  // Headers take 10 bytes for requests 0 to 9 and 11 for 10 to 31; each reply adds 1 MiB and a
  // newline, 33,554,806 bytes in all.
  for (int i = 0; i < kRequests; ++i) expected += ("request-" + std::to_string(i) + " ").size() + filler->size() + 1;
  const std::string replies = read_some(bridge.output(), expected);
  // A wait of zero kills a bridge that is still running, which closes the pipe's read end and
  // fails the blocked write. This comes before the ASSERT because returning with an unjoined
  // thread would terminate the test program.
  if (replies.size() != expected) static_cast<void>(bridge.wait(0ms));  // wedged: unblock the writer
  writer.join();
  ASSERT_EQ(replies.size(), expected) << "the relay wedged";
  std::size_t at = 0;
  for (int i = 0; i < kRequests; ++i) {
    const std::string header = "request-" + std::to_string(i) + " ";
    ASSERT_EQ(replies.compare(at, header.size(), header), 0) << "reply " << i << " out of order";
    // Skips the filler without comparing it; the newline check and the next header show that it
    // had the right length.
    at += header.size() + filler->size();
    ASSERT_EQ(replies[at], '\n');
    ++at;
  }
  bridge.close_input();
  EXPECT_EQ(bridge.wait(), 0);
}

}  // namespace
