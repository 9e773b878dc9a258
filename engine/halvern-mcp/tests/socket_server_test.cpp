// The engine's MCP socket: what a start does to the path it is given, the counters it
// publishes, how its stop ends every kind of client, how accept failures are lived
// through, and that only this user's peers are served.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/transport/socket_server.h"
#include "halvern/platform/testing/beside_binary.h"
#include "halvern/platform/testing/eventually.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/socket.h"
#include "halvern/platform/testing/socket_server.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/platform/testing/child_group.h"

// Starts real MCP servers on Unix sockets inside temporary folders and checks what clients,
// counters, diagnostics events and the file system see of them. A test gets a path from TempTree,
// passes it to start_local_socket_server, talks to the result through Client, and stops the server
// by letting the handle go or assigning an empty one. What the server does on its own threads is
// awaited with eventually before it is asserted. LocalSocketServerOptions shortens deadlines or
// replaces accept and the allowed uid, and GateDataSource freezes a call so that a stop can be
// observed in the middle of it.
extern char** environ;

namespace halvern_mcp::transport {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_mcp::testing::FakeDataSource;
using halvern_platform::SocketStream;
using halvern_platform::UniqueFd;
using halvern_platform::testing::TempTree;

// The newline ends the message; the server reads on until it sees one.
constexpr std::string_view kPing = R"({"id":1,"jsonrpc":"2.0","method":"ping"})"
                                   "\n";
// Compared byte for byte with what read_line returns, so the newline and the order of the keys are
// part of the expectation.
constexpr std::string_view kPingReply = R"({"id":1,"jsonrpc":"2.0","result":{}})"
                                        "\n";

using halvern_platform::testing::eventually;

// Uses lstat, so a link reports its own mode and not that of its target. A path that cannot be
// looked at gives 0, which matches none of the modes the tests expect.
unsigned mode_of(const fs::path& path) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) return 0;
  // Drops the file type but keeps the setuid, setgid and sticky bits, so a stray one of those also
  // fails a comparison with 0700.
  return seen.st_mode & 07777;
}

// A missing or unreadable file reads as empty, so comparing with a non-empty text also proves that
// the file is there.
std::string contents(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A client of the server: one request, one reply line at a time.
class Client {
 public:
  // Throws when it cannot connect, because a gtest ASSERT cannot be used in a constructor.
  explicit Client(const fs::path& path) {
    auto connected = SocketStream::connect_unix(path.string());
    if (!connected) throw std::runtime_error("connect: " + connected.error());
    // The read timeout set next turns a server that never answers into a failed read instead of a
    // test that hangs.
    stream_.emplace(std::move(*connected));
    (void)stream_->set_read_timeout(10s);
  }
  [[nodiscard]] bool send(std::string_view bytes) { return stream_->write_all(bytes).has_value(); }
  // The next line, or empty at the end of the stream or on a failure.
  std::string read_line() {
    // Looks in the buffer before reading, since one read may bring several lines: with "a\nb"
    // buffered it returns "a\n" and keeps "b" for the next call.
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end + 1);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[4096];
      auto got = stream_->read_some(chunk);
      // An unfinished line stays in buffer_, where rest() still finds it.
      if (!got || *got == 0) return {};
      buffer_.append(chunk, *got);
    }
  }
  // A failed send, a closed stream and a timeout all come back empty, which never equals
  // kPingReply, so one comparison covers them all.
  std::string ping() {
    if (!send(kPing)) return {};
    return read_line();
  }
  // Everything until the end of the stream; none when it did not end within the limit.
  std::optional<std::string> rest() {
    auto read = stream_->read_to_end(1 << 20);
    if (!read) return std::nullopt;
    // Puts what read_line had already taken off the stream in front. An empty string therefore
    // means that the stream ended with no unread byte at all, which is different from none.
    return buffer_ + *read;
  }
  // Borrowed: stream_ keeps the descriptor and closes it.
  [[nodiscard]] int fd() const { return stream_->fd(); }

 private:
  // Filled by the time the constructor returns, so the methods dereference it without a check.
  std::optional<SocketStream> stream_;
  // Bytes received after the last line handed out.
  std::string buffer_;
};

// A data source whose counter publication a test can hold, to keep a client mid-call.
class GateDataSource final : public HalvernMcpDataSource {
 public:
  // Does the real work; the queries below pass straight through to it, and the runtime observation
  // does so after the gate.
  FakeDataSource inner;

  // Stops the observations that come after it; one already past the wait goes on.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // The flag changes under the lock so that a waiter cannot test it and then miss the wake-up. The
  // notify comes after the unlock so that woken threads find the mutex free.
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // With the gate open, the count goes up and down within a single hold of the lock, so a value
  // above zero is seen only for a caller that was really stopped at the gate.
  [[nodiscard]] bool someone_waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
  }

  DataResult<halvern_model::SystemSnapshot> latest_snapshot() const override { return inner.latest_snapshot(); }
  DataResult<std::optional<halvern_model::SystemSnapshot>> latest_snapshot_if_newer(
      std::uint64_t last_sequence) const override {
    return inner.latest_snapshot_if_newer(last_sequence);
  }
  DataResult<std::uint64_t> latest_sequence() const override { return inner.latest_sequence(); }
  DataResult<halvern_model::RuntimeLagMetrics> latest_runtime_lag_metrics() const override {
    return inner.latest_runtime_lag_metrics();
  }
  DataResult<halvern_persistence::HistoryRangeSummary> history_range_summary(std::uint64_t start,
                                                                             std::uint64_t end) const override {
    return inner.history_range_summary(start, end);
  }
  DataResult<std::vector<halvern_model::SystemSnapshot>> load_history_page(std::uint64_t start, std::uint64_t end,
                                                                           std::optional<std::uint64_t> before,
                                                                           std::uint32_t limit) const override {
    return inner.load_history_page(start, end, before, limit);
  }
  DataResult<halvern_diagnostics::DiagnosticsOverview> diagnostics_overview() const override {
    return inner.diagnostics_overview();
  }
  DataResult<std::vector<DiagnosticsEvent>> query_diagnostics(
      halvern_diagnostics::DiagnosticsQuery query) const override {
    return inner.query_diagnostics(std::move(query));
  }
  void record_diagnostics_event(DiagnosticsEvent event) const override {
    inner.record_diagnostics_event(std::move(event));
  }
  // The one gated call. Handling a request leads to it, so holding it keeps that client's call
  // unfinished for as long as the test wants.
  void record_mcp_runtime_observation(std::uint64_t connections, std::size_t active,
                                      std::uint64_t requests) const override {
    {
      std::unique_lock lock(mutex_);
      ++waiting_;
      // The wait gives up the mutex while it blocks, so hold, release and someone_waiting still
      // work from the test's thread. The predicate covers spurious wake-ups.
      changed_.wait(lock, [&] { return !held_; });
      --waiting_;
    }
    // Called outside the lock, so the gate's mutex is never held while the inner source runs.
    inner.record_mcp_runtime_observation(connections, active, requests);
  }

 private:
  mutable std::mutex mutex_;
  // Mutable, like the mutex and the count, because the gated override is const.
  mutable std::condition_variable changed_;
  bool held_ = false;
  mutable int waiting_ = 0;
};

// Keeps the order in which the events were recorded, so index 0 is the earliest of its type.
std::vector<DiagnosticsEvent> events_of_type(const FakeDataSource& source, std::string_view type) {
  std::vector<DiagnosticsEvent> found;
  for (auto& event : source.recorded_events())
    if (event.event_type == type) found.push_back(event);
  return found;
}

// The first field with the key wins. The marker keeps a missing field apart from one whose value
// is empty.
std::string field(const DiagnosticsEvent& event, std::string_view key) {
  for (const auto& f : event.fields)
    if (f.key == key) return f.value;
  return "<absent>";
}

// Runs the test child program to its end; its standard output.
std::string run_child(std::vector<std::string> argv) {
  // The program goes first, as argv[0]; callers pass just its arguments.
  argv.insert(argv.begin(), halvern_platform::testing::beside_this_binary(HALVERN_TEST_CHILD_PATH));
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  std::string out;
  try {
    // The parent's copy of the write end is closed right after the child has started. If it stayed
    // open, the read loop below would never see the end of the pipe.
    halvern_platform::testing::ChildGroup child({.argv = std::move(argv), .output = fds[1]});
    ::close(fds[1]);
    char buffer[512];
    // Reads until the pipe ends, so output longer than the buffer is collected whole.
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  } catch (const std::exception& error) {
    ::close(fds[1]);
    // A child that could not be run leaves its error as the output, where the caller's comparison
    // shows it.
    out = error.what();
  }
  ::close(fds[0]);
  return out;
}

// Tests that need a second user skip themselves without root, as changing owner or uid would fail.
bool running_as_root() { return ::geteuid() == 0; }

// ---------------------------------------------------------------------------------------
// The path a start is given

TEST(SocketServerPath, MissingFoldersAreCreatedPrivateAndTheSocketIsTheUsersOnly) {
  TempTree tree;
  // Neither "a" nor "b" exists yet, so the start has to create two levels, and both are checked
  // for 0700.
  const fs::path path = fs::path(tree.path()) / "a" / "b" / "mcp.sock";
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), path);
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ(server->socket_path(), path);
  EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  // Looks at the path itself without following links, so a link to a socket would not pass.
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(path)));
  EXPECT_TRUE(is_socket_listener_reachable(path));
}

TEST(SocketServerPath, OnlyTheDedicatedFolderIsMadePrivate) {
  TempTree tree;
  // Both folders begin at 0755, so the different results below come from the name alone.
  for (const char* folder : {".halvern", "shared"}) {
    tree.make_directory(folder);
    ASSERT_EQ(::chmod(tree.at(folder).c_str(), 0755), 0);
  }
  auto dedicated = start_local_socket_server(std::make_shared<FakeDataSource>(), tree.at(".halvern/mcp.sock"));
  ASSERT_TRUE(dedicated) << dedicated.error();
  EXPECT_EQ(mode_of(tree.at(".halvern")), 0700u);
  // A folder the path merely names (a home, a working directory) keeps its mode.
  auto other = start_local_socket_server(std::make_shared<FakeDataSource>(), tree.at("shared/mcp.sock"));
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(mode_of(tree.at("shared")), 0755u);
  EXPECT_EQ(mode_of(tree.at("shared/mcp.sock")), 0600u);
}

TEST(SocketServerPath, AStaleSocketIsReplaced) {
  TempTree tree;
  const std::string path = tree.at("mcp.sock");
  { ASSERT_TRUE(halvern_platform::UnixListener::bind(path)); }  // nobody listens on the file now
  // Confirms the starting point: closing a listener leaves its file behind, so the start meets a
  // socket file that refuses connections.
  ASSERT_TRUE(fs::is_socket(fs::symlink_status(path)));
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), path);
  ASSERT_TRUE(server) << server.error();
  Client client(path);
  // An answer over the same path shows that the file now belongs to the new listener.
  EXPECT_EQ(client.ping(), kPingReply);
}

TEST(SocketServerPath, ALiveListenerIsInUseAndKeepsServing) {
  using halvern_platform::testing::Reply;
  // A foreign server that answers "other" to each line, so a reply tells which of the two servers
  // is behind the path.
  halvern_platform::testing::SocketServer other(
      halvern_platform::testing::SocketServer::Transport::Unix,
      [](const std::string&) { return Reply().send("other\n"); }, halvern_platform::testing::line_framing());
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), other.path());
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), "MCP socket " + other.path() + " is in use");
  Client client(other.path());
  // Asked after the refused start: had that start unlinked or rebound the file, this new
  // connection would not reach the foreign server.
  ASSERT_TRUE(client.send("hello\n"));
  EXPECT_EQ(client.read_line(), "other\n");
}

TEST(SocketServerPath, WhatIsNotASocketIsRefusedAndLeftAlone) {
  TempTree tree;
  tree.write("file", "keep me");
  tree.make_directory("folder");
  // The link needs a target that is a live socket. Otherwise a refusal could come from what it
  // points to and not from its being a link.
  auto live = start_local_socket_server(std::make_shared<FakeDataSource>(), tree.at("real.sock"));
  ASSERT_TRUE(live) << live.error();
  tree.symlink("link.sock", tree.at("real.sock"));
  for (const char* name : {"file", "folder", "link.sock"}) {
    const std::string path = tree.at(name);
    auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), path);
    ASSERT_FALSE(server) << name;
    // The link gets the same message as the plain file and the folder: the path itself is judged,
    // not what it leads to.
    EXPECT_EQ(server.error(), "refusing to replace non-socket MCP path " + path);
  }
  EXPECT_EQ(contents(tree.at("file")), "keep me");
  EXPECT_TRUE(fs::is_directory(tree.at("folder")));
  EXPECT_TRUE(fs::is_symlink(tree.at("link.sock")));
  // Connects through the link, so it proves both that the link is intact and that the live server
  // behind it was not disturbed.
  EXPECT_TRUE(is_socket_listener_reachable(tree.at("link.sock")));
}

TEST(SocketServerPath, PathsSunPathCannotHoldFailAtBindTouchingNothing) {
  TempTree tree;
  std::string too_long = tree.path() + "/new/";
  // Fills the last component until the whole path is one byte over the limit: with a limit of 107
  // and a prefix of 20 bytes, 88 letters are added, which makes 108.
  too_long.append(halvern_platform::max_unix_socket_path() + 1 - too_long.size(), 's');
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), too_long);
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), "bind MCP socket " + too_long + ": socket path too long: 108 bytes, at most 107");
  // The missing parent was not created, so the length is checked before any folder is made.
  EXPECT_FALSE(fs::exists(tree.at("new")));

  // An empty HALVERN_MCP_SOCKET_PATH is the path; the home is not consulted.
  const fs::path empty = default_socket_path([](std::string_view name) -> std::optional<std::string> {
    // Set but empty, which is not the same as unset: an unset variable falls back to the home
    // folder.
    if (name == "HALVERN_MCP_SOCKET_PATH") return "";
    if (name == "HOME") return "/home/someone";
    return std::nullopt;
  });
  EXPECT_EQ(empty, fs::path());
  auto unnamed = start_local_socket_server(std::make_shared<FakeDataSource>(), empty);
  ASSERT_FALSE(unnamed);
  // The message has nothing between "socket" and the colon because the path printed there is
  // empty.
  EXPECT_EQ(unnamed.error(), "bind MCP socket : socket path is empty");
}

TEST(SocketServerPath, DefaultPath) {
  const auto lookup = [](std::optional<std::string> socket, std::optional<std::string> home) {
    // Captures by copy, since the returned function is used after the arguments of lookup are
    // gone.
    return [=](std::string_view name) -> std::optional<std::string> {
      if (name == "HALVERN_MCP_SOCKET_PATH") return socket;
      if (name == "HOME") return home;
      return std::nullopt;
    };
  };
  // The variable wins over the home folder.
  EXPECT_EQ(default_socket_path(lookup("/run/x.sock", "/home/u")), fs::path("/run/x.sock"));
  // A relative path is kept as given and is not joined to the home folder.
  EXPECT_EQ(default_socket_path(lookup("relative.sock", "/home/u")), fs::path("relative.sock"));
  EXPECT_EQ(default_socket_path(lookup(std::nullopt, "/home/u")), fs::path("/home/u/.halvern/mcp.sock"));
}

TEST(SocketServerPath, AFolderThatCannotBeMadePrivateFailsTheStart) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to start the server as another user";
  TempTree tree;
  tree.make_directory(".halvern");
  // Lets the other user pass through the tree's root to reach the folder under test.
  ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
  // With 0777 the other user could create a socket here, so the refusal comes from the ownership
  // check and not from a denied write.
  ASSERT_EQ(::chmod(tree.at(".halvern").c_str(), 0777), 0);
  const std::string out = run_child({"mcp-start-as-uid", "65534", tree.at(".halvern/mcp.sock")});
  // The folder is also writable by others, yet the message names the owner: ownership is checked
  // first.
  EXPECT_EQ(out, "refused: " + tree.at(".halvern") + " is owned by uid 0\n");
  EXPECT_EQ(mode_of(tree.at(".halvern")), 0777u);
  EXPECT_FALSE(fs::exists(tree.at(".halvern/mcp.sock")));
}

// ---------------------------------------------------------------------------------------
// The socket's folder: a link is never followed, a folder someone else could change
// under the socket is refused, our own is narrowed.

struct FolderCase {
  // Printed with each failed expectation, to tell which row of the table it came from.
  const char* name;
  // Prepares a fresh tree before the start; a row that needs nothing there passes an empty
  // function.
  std::function<void(const TempTree&)> setup;
  const char* folder;    // in the tree; the socket is mcp.sock in it
  std::string refusal;   // after "refused: <folder>"; empty: the start succeeds
  unsigned mode_after;   // of the folder itself (0: a link, not looked at)
};

// A folder a link may point to, with something in it that must stay as it is.
void make_target(const TempTree& tree) {
  tree.write("target/keep", "keep me");
  // An ASSERT leaves just this helper, not the test that called it, so the caller carries on after
  // a failure here.
  ASSERT_EQ(::chmod(tree.at("target").c_str(), 0755), 0);
}

void make_folder(const TempTree& tree, const char* name, unsigned mode, std::optional<uid_t> owner = std::nullopt) {
  tree.make_directory(name);
  // Set separately from the creation, so that the process's umask cannot take bits away from the
  // wanted mode.
  ASSERT_EQ(::chmod(tree.at(name).c_str(), mode), 0);
  if (owner) {
    // Gives both the user and the group the same id; this step needs root.
    ASSERT_EQ(::chown(tree.at(name).c_str(), *owner, *owner), 0);
  }
}

void check_folder_cases(const std::vector<FolderCase>& table) {
  for (const auto& row : table) {
    // A new tree for each row, so nothing one case leaves behind can affect the next.
    TempTree tree;
    row.setup(tree);
    const std::string folder = tree.at(row.folder);
    const std::string path = folder + "/mcp.sock";
    auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), path);
    if (row.refusal.empty()) {
      // A failed ASSERT ends the whole table, so the rows after it are not run.
      ASSERT_TRUE(server) << row.name << ": " << server.error();
      EXPECT_EQ(mode_of(path), 0600u) << row.name;
      Client client(path);
      EXPECT_EQ(client.ping(), kPingReply) << row.name;
    } else {
      ASSERT_FALSE(server) << row.name;
      EXPECT_EQ(server.error(), "refused: " + folder + row.refusal) << row.name;
      // For a linked folder this path leads through the link, so it also catches a socket created
      // inside the target. A dangling link left at the path would count as existing too.
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << row.name;
    }
    // Rows with 0 are skipped because a link's own mode says nothing about the folder behind it.
    if (row.mode_after != 0) {
      EXPECT_EQ(mode_of(folder), row.mode_after) << row.name;
    }
    // What a link points to is left exactly as it was.
    if (fs::exists(tree.at("target"))) {
      EXPECT_EQ(mode_of(tree.at("target")), 0755u) << row.name;
      EXPECT_EQ(contents(tree.at("target/keep")), "keep me") << row.name;
      // Exactly one entry, "keep": a socket or any helper file created through the link would make
      // it two.
      EXPECT_EQ(std::distance(fs::directory_iterator(tree.at("target")), fs::directory_iterator()), 1) << row.name;
    }
    // A dangling link must not cause its missing target to be created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree.at("nowhere")))) << row.name;
  }
}

TEST(SocketServerFolder, ALinkIsRefusedAndOurOwnFolderNarrowed) {
  // For our own folders, write access for group or others is refused and the mode left as it was
  // (0777, 0770). A folder at 0755 is accepted, and is narrowed to 0700 just when it is named
  // .halvern.
  check_folder_cases({
      {"a link to a folder",
       [](const TempTree& tree) {
         make_target(tree);
         tree.symlink("link", tree.at("target"));
       },
       "link", " is a symbolic link", 0},
      {"the dedicated folder as a link",
       [](const TempTree& tree) {
         // The dedicated name is the one that gets narrowed, so a chmod that followed this link
         // would turn the target's 0755 into 0700 and be noticed.
         make_target(tree);
         tree.symlink(".halvern", tree.at("target"));
       },
       ".halvern", " is a symbolic link", 0},
      {"a dangling link", [](const TempTree& tree) { tree.symlink(".halvern", tree.at("nowhere")); }, ".halvern",
       " is a symbolic link", 0},
      {"our own folder, writable by others", [](const TempTree& tree) { make_folder(tree, "open", 0777); }, "open",
       " is writable by group or others", 0777},
      {"our own dedicated folder, writable by the group",
       [](const TempTree& tree) { make_folder(tree, ".halvern", 0770); }, ".halvern",
       " is writable by group or others", 0770},
      {"our own dedicated folder", [](const TempTree& tree) { make_folder(tree, ".halvern", 0755); }, ".halvern", "",
       0700},
      {"our own folder elsewhere keeps its mode", [](const TempTree& tree) { make_folder(tree, "shared", 0755); },
       "shared", "", 0755},
      {"a dedicated folder made now", [](const TempTree&) {}, ".halvern", "", 0700},
  });
}

TEST(SocketServerFolder, AFolderOfAnotherUserIsRefused) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to hand a folder to another user";
  // The tests run as root here, which could write to all three folders, so the refusals come from
  // the ownership check. The 0777 row shows again that the owner is reported before the mode.
  check_folder_cases({
      {"open to all", [](const TempTree& tree) { make_folder(tree, ".halvern", 0777, 65534); }, ".halvern",
       " is owned by uid 65534", 0777},
      {"closed to others", [](const TempTree& tree) { make_folder(tree, ".halvern", 0755, 65534); }, ".halvern",
       " is owned by uid 65534", 0755},
      {"not the dedicated one", [](const TempTree& tree) { make_folder(tree, "theirs", 0755, 65534); }, "theirs",
       " is owned by uid 65534", 0755},
  });
}

// ---------------------------------------------------------------------------------------
// Bounds on connections and on what they buffer

// The one line a client past the limit gets before its connection is closed.
const std::string kLimitLine =
    R"({"error":{"code":-32000,"message":"Halvern's MCP server is at its limit of 64 connections; close another )"
    R"(client and retry"},"id":null,"jsonrpc":"2.0"})"
    "\n";

TEST(SocketServerLimits, AtMost64ConnectionsAreServedAtOnce) {
  TempTree tree;
  const std::string path = tree.at("mcp.sock");
  auto source = std::make_shared<FakeDataSource>();
  auto server = start_local_socket_server(source, path);
  ASSERT_TRUE(server) << server.error();
  auto counters = server->counters();
  ::testing::internal::CaptureStderr();
  // Connected in order, accepted in order: the first 64 are the served ones.
  std::vector<std::unique_ptr<Client>> clients;
  // Held by pointer so that a single client can be closed later with reset. Of the 100 connections
  // 64 get a place and 36 are refused.
  for (int i = 0; i < 100; ++i) clients.push_back(std::make_unique<Client>(path));
  // Each refused stream must hold the limit line and nothing else, and then end.
  for (int i = 64; i < 100; ++i) EXPECT_EQ(clients[i]->rest(), std::optional<std::string>(kLimitLine)) << i;
  for (int i = 0; i < 64; ++i) EXPECT_EQ(clients[i]->ping(), kPingReply) << i;
  // Refused connections are not counted: the total stays at 64 after 100 attempts.
  EXPECT_EQ(counters->total_connections.load(), 64u);
  EXPECT_EQ(counters->active_clients.load(), 64u);

  // A place that frees is taken again; the next refusal begins a new run.
  clients[0].reset();
  // The server notices the closed client on its own time. Connecting before the count has dropped
  // could meet the full limit again.
  ASSERT_TRUE(eventually([&] { return counters->active_clients == 63; }));
  Client again(path);
  EXPECT_EQ(again.ping(), kPingReply);
  // The place is taken once more, so this client is past the limit and opens the second run of
  // refusals.
  Client refused(path);
  EXPECT_EQ(refused.rest(), std::optional<std::string>(kLimitLine));

  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  const std::string line = "halvern-mcp socket: refused connection: 64 connections are already open\n";
  std::size_t lines = 0;
  for (auto at = stderr_text.find(line); at != std::string::npos; at = stderr_text.find(line, at + 1)) ++lines;
  // There were 37 refusals but two lines: one for the run of 36 and one for the single refusal
  // after a place had been free. The events below follow the same rule.
  EXPECT_EQ(lines, 2u) << stderr_text;
  const auto limit = events_of_type(*source, "mcp-connection-limit");
  ASSERT_EQ(limit.size(), 2u);
  EXPECT_EQ(limit[0].level, DiagnosticsLevel::Warn);
  EXPECT_EQ(limit[0].subsystem, halvern_diagnostics::DiagnosticsSubsystem::Ffi);
  EXPECT_EQ(limit[0].message, "MCP socket refused connection: 64 connections are already open");
  EXPECT_EQ(field(limit[0], "limit"), "64");
  EXPECT_EQ(field(limit[0], "path"), path);
  // The 64 first clients and the one that took the freed place.
  EXPECT_EQ(counters->total_connections.load(), 65u);
}

TEST(SocketServerLimits, TheClientPastTheLimitIsToldWhyDirectlyAndThroughTheBridge) {
  EXPECT_EQ(connection_limit_message(kMaxConnections),
            "Halvern's MCP server is at its limit of 64 connections; close another client and retry");
  TempTree tree;
  const std::string path = tree.at("mcp.sock");
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), path);
  ASSERT_TRUE(server) << server.error();
  std::vector<std::unique_ptr<Client>> clients;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    clients.push_back(std::make_unique<Client>(path));
    // The answer proves that this client holds its place before the next one connects, so the
    // limit is exactly full after the loop.
    ASSERT_EQ(clients.back()->ping(), kPingReply) << i;
  }

  Client direct(path);
  EXPECT_EQ(direct.rest(), std::optional<std::string>(kLimitLine));

  // The bridge relays the line, then fails with it: the AI client sees why.
  halvern_platform::SystemCommandRunner runner;
  // Started as a real process against the full server, with a timeout so that a bridge that hangs
  // fails the test.
  auto bridge = runner.run({.argv = {halvern_platform::testing::beside_this_binary(HALVERN_MCP_BRIDGE_PATH), path},
                            .timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(bridge) << bridge.error().message;
  EXPECT_EQ(bridge->status.code, std::optional<int>(69)) << bridge->status.text();
  // The line reaches standard output unchanged, where the bridge's client reads its replies;
  // standard error carries it again with the program's name in front.
  EXPECT_EQ(bridge->stdout_text, kLimitLine);
  EXPECT_EQ(bridge->stderr_text, "halvern-mcp: " + kLimitLine);
}

TEST(SocketServerLimits, AStalledBodyIsDroppedAtItsDeadlineWhileOthersAreServed) {
  EXPECT_EQ(LocalSocketServerOptions{}.message_deadline, 30s);
  TempTree tree;
  const std::string path = tree.at("mcp.sock");
  LocalSocketServerOptions options;
  // Short enough for a test to wait for; the default is checked separately above.
  options.message_deadline = 300ms;
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), path, options);
  ASSERT_TRUE(server) << server.error();
  auto counters = server->counters();
  // Connected before the stalled client, so that it sits quiet for longer than the deadline.
  Client idle(path);
  EXPECT_EQ(idle.ping(), kPingReply);

  ::testing::internal::CaptureStderr();
  Client stalled(path);
  // Announces 40 bytes of body and sends 10 of them, so the server has to wait for 30 that never
  // come.
  ASSERT_TRUE(stalled.send("Content-Length: 40\r\n\r\n{\"jsonrpc\""));
  Client other(path);
  EXPECT_EQ(other.ping(), kPingReply);
  // Dropped without a reply: the stream ends with no byte sent.
  EXPECT_EQ(stalled.rest(), std::optional<std::string>(""));
  // Three clients were connected, so two remain. The captured text is taken after this wait.
  ASSERT_TRUE(eventually([&] { return counters->active_clients == 2; }));
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderr_text.find("halvern-mcp socket: handle_connection: message incomplete 300 ms after its first byte\n"),
            std::string::npos)
      << stderr_text;
  // Idle for longer than the deadline between messages, and still served.
  EXPECT_EQ(idle.ping(), kPingReply);
  // The deadline runs from the first byte of a message, so neither of the clients between messages
  // is affected by it.
  EXPECT_EQ(other.ping(), kPingReply);
}

// The process's resident set in KiB, from /proc/self/status.
std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Skips the six characters of "VmRSS:"; stoul then passes over the blanks and stops at the
    // unit.
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

bool closed_by_server(const Client& client) {
  // A timeout of zero asks for the state now and does not wait.
  pollfd wait{client.fd(), POLLIN, 0};
  if (::poll(&wait, 1, 0) <= 0) return false;
  char byte = 0;
  // Zero from recv is the end of the stream. Peeking leaves any data in place for a later read.
  // Waiting bytes or an error count as not closed, so the caller asks repeatedly.
  return ::recv(client.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

TEST(SocketServerMemory, PartialMessagesAreBoundedAndTheirMemoryGoesBack) {
  // Together the clients offer 32 times 15 MiB, or 480 MiB, far more than the server may hold.
  constexpr int kClients = 32;
  constexpr std::size_t kLine = std::size_t{15} << 20;  // an unfinished line each
  TempTree tree;
  const std::string path = tree.at("mcp.sock");
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), path);
  ASSERT_TRUE(server) << server.error();
  auto counters = server->counters();
  {
    // Serves one client first, so that memory the server sets up once is already part of the
    // starting figure.
    Client warm(path);
    EXPECT_EQ(warm.ping(), kPingReply);
  }
  ASSERT_TRUE(eventually([&] { return counters->active_clients == 0; }));
  const std::size_t before = resident_kib();

  std::atomic<bool> flooding{true};
  std::atomic<std::size_t> peak{before};
  std::thread sampler([&] {
    while (flooding.load()) {
      const std::size_t now = resident_kib();
      // A plain load and store are enough because this thread alone writes the peak.
      if (now > peak.load()) peak.store(now);
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<Client>(path));
  // Not JSON past its first byte, so that the read at the end of each stream fails at
  // once instead of scanning 15 MiB in a sanitizer build.
  const std::string head = "{";
  const std::string chunk(std::size_t{64} << 10, 'x');
  std::vector<std::thread> senders;
  // One thread each, so that the lines grow side by side and compete for the same budget.
  for (auto& client : clients) {
    senders.emplace_back([&client, &head, &chunk] {
      if (!client->send(head)) return;
      // Counts the opening brace, so the last chunk is cut to 65535 bytes and the line comes to
      // exactly 15 MiB without a newline.
      for (std::size_t sent = head.size(); sent < kLine; sent += chunk.size()) {
        // A failed send is expected here: it means that the server has closed this connection.
        if (!client->send(std::string_view(chunk).substr(0, std::min(chunk.size(), kLine - sent)))) return;
      }
    });
  }
  for (auto& sender : senders) sender.join();

  // 64 MiB hold at most four of the lines; the others' connections are closed.
  std::size_t closed = 0;
  ASSERT_TRUE(eventually([&] {
    closed = 0;
    for (const auto& client : clients) closed += closed_by_server(*client) ? 1 : 0;
    // Four lines make 60 MiB and a fifth would make 75, so at least 28 of the 32 must be closed.
    // The second condition waits until the server's own count agrees, with no connection still on
    // its way out.
    return closed >= kClients - 4 && closed + counters->active_clients == kClients;
  })) << closed << " closed, " << counters->active_clients << " active";
  // Some client must survive: dropping all of them would also respect the bound.
  EXPECT_LT(closed, static_cast<std::size_t>(kClients));
  {
    // A newcomer is served while the surviving partial lines still occupy the budget.
    Client fresh(path);
    EXPECT_EQ(fresh.ping(), kPingReply);
  }
  flooding.store(false);
  sampler.join();

  // Closes the survivors, so their unfinished lines have no owner left and their memory can go
  // back.
  clients.clear();
  ASSERT_TRUE(eventually([&] { return counters->active_clients == 0; }));
  const std::size_t after = resident_kib();
  std::printf("resident set: before %zu KiB, peak %zu KiB, after the clients closed %zu KiB; %zu of %d lines dropped\n",
              before, peak.load(), after, closed, kClients);
  // Allows for allocator slack but not for kept lines: starting from 20 MiB, four lines still held
  // would add 60 and break the limit of 40.
  EXPECT_LE(after, 2 * before);
  Client last(path);
  EXPECT_EQ(last.ping(), kPingReply);
}

// ---------------------------------------------------------------------------------------
// Counters

TEST(SocketServerCounters, ConnectionsAndRequestsArePublished) {
  TempTree tree;
  auto source = std::make_shared<FakeDataSource>();
  auto server = start_local_socket_server(source, tree.at("mcp.sock"));
  ASSERT_TRUE(server) << server.error();
  auto counters = server->counters();

  // A probe is an ordinary client: counted once, gone at once.
  ASSERT_TRUE(is_socket_listener_reachable(server->socket_path()));
  // Both counts are awaited together, since zero active clients is also true before the probe has
  // been accepted.
  ASSERT_TRUE(eventually([&] { return counters->total_connections == 1 && counters->active_clients == 0; }));

  {
    Client client(server->socket_path());
    EXPECT_EQ(client.ping(), kPingReply);
    EXPECT_EQ(counters->active_clients.load(), 1u);
    // A notification has no id and gets no reply. If one were sent, the next ping would read it in
    // place of its own reply.
    ASSERT_TRUE(client.send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                            "\n"));
    EXPECT_EQ(client.ping(), kPingReply);
    EXPECT_EQ(counters->total_requests.load(), 3u);  // one per message, answered or not
  }
  ASSERT_TRUE(eventually([&] { return counters->active_clients == 0; }));
  // The probe and this client.
  EXPECT_EQ(counters->total_connections.load(), 2u);
  // The observation may arrive after the counters have changed, so the test waits for the latest
  // one to carry the final totals.
  ASSERT_TRUE(eventually([&] {
    const auto seen = source->mcp_observations();
    return !seen.empty() && seen.back().total_connections == 2 && seen.back().active_clients == 0 &&
           seen.back().total_requests == 3;
  }));
}

// ---------------------------------------------------------------------------------------
// The stop

// Releases the handle on another thread; the future is ready once the release returned.
std::future<void> release_async(LocalMcpServerHandle& handle) {
  // Moving the handle in leaves the caller without a server; the assignment then destroys it on
  // the new thread. The lambda is mutable so that it may change what it captured. The future's
  // destructor waits as well, so a stop that never returns would hang the test.
  return std::async(std::launch::async, [server = std::move(handle)]() mutable { server = {}; });
}

TEST(SocketServerStop, AnIdleClientSeesTheEndAndTheFileIsGone) {
  TempTree tree;
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), tree.at("mcp.sock"));
  ASSERT_TRUE(server) << server.error();
  Client client(tree.at("mcp.sock"));
  EXPECT_EQ(client.ping(), kPingReply);
  *server = {};
  // The stream ends cleanly, with no farewell message in it.
  EXPECT_EQ(client.rest(), std::optional<std::string>(""));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree.at("mcp.sock"))));
  EXPECT_FALSE(is_socket_listener_reachable(tree.at("mcp.sock")));
}

TEST(SocketServerStop, AClientMidCallSeesTheEndAtOnce) {
  TempTree tree;
  auto source = std::make_shared<GateDataSource>();
  auto server = start_local_socket_server(source, tree.at("mcp.sock"));
  ASSERT_TRUE(server) << server.error();
  Client client(tree.at("mcp.sock"));
  // Finishes one call with the gate open, so the connection is known to work before the next call
  // is held.
  EXPECT_EQ(client.ping(), kPingReply);
  source->hold();
  ASSERT_TRUE(client.send(kPing));
  // Makes sure that the call is really under way; without this wait the stop could begin before
  // the request was read.
  ASSERT_TRUE(eventually([&] { return source->someone_waiting(); }));

  auto released = release_async(*server);
  // The stream ends while the call still waits; the release waits for the call.
  EXPECT_EQ(client.rest(), std::optional<std::string>(""));
  // Returning earlier would let the handle go while a call is still using the data source.
  EXPECT_EQ(released.wait_for(100ms), std::future_status::timeout);
  source->release();
  EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
}

TEST(SocketServerStop, AClientThatNeverReadsDoesNotHoldItUp) {
  TempTree tree;
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), tree.at("mcp.sock"));
  ASSERT_TRUE(server) << server.error();
  auto counters = server->counters();
  Client client(tree.at("mcp.sock"));
  // Sends requests and never reads, so the replies pile up until the server cannot write any more.
  std::thread writer([&] {
    for (int i = 0; i < 10'000; ++i)
      if (!client.send(kPing)) break;
  });
  // Until the replies fill the stream and the server's write blocks: no more requests.
  std::uint64_t last = 0;
  EXPECT_TRUE(eventually([&] {
    std::this_thread::sleep_for(200ms);
    const std::uint64_t now = counters->total_requests;
    // True when two samples 200 ms apart are equal and not zero. For example 0 then 850 goes on,
    // and 850 then 850 ends the wait.
    return now > 0 && std::exchange(last, now) == now;
  }));
  // Fewer than were to be sent, so the count stood still because the server was blocked and not
  // because the writer had finished.
  EXPECT_LT(last, 10'000u);
  auto released = release_async(*server);
  EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
  // The stop closed the stream, which makes the blocked send fail and lets the writer leave its
  // loop. Joining before the stop could wait for ever.
  writer.join();
}

TEST(SocketServerStop, TheFileRemovedOrReplacedFromOutside) {
  TempTree tree;
  const std::string path = tree.at("mcp.sock");
  {
    auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), path);
    ASSERT_TRUE(server) << server.error();
    // The stop now finds no file to remove and has to return all the same.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    auto released = release_async(*server);
    EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
  }
  {
    auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), path);
    ASSERT_TRUE(server) << server.error();
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // Same path but a different file, so the old server must not delete by name alone when it
    // stops.
    auto newer = halvern_platform::UnixListener::bind(path);
    ASSERT_TRUE(newer) << newer.error();
    auto released = release_async(*server);
    EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
    // The newer listener's file survives, and it is still reachable.
    EXPECT_TRUE(is_socket_listener_reachable(path));
  }
}

TEST(SocketServerStop, AListenerLostEndsTheLoopAndTheStopReturns) {
  TempTree tree;
  auto source = std::make_shared<FakeDataSource>();
  LocalSocketServerOptions options;
  // Each accept fails with an error that waiting does not cure, which stands for a listener that
  // is lost.
  options.accept = [](int) -> std::expected<UniqueFd, int> { return std::unexpected(EINVAL); };
  auto server = start_local_socket_server(source, tree.at("mcp.sock"), options);
  ASSERT_TRUE(server) << server.error();
  (void)halvern_platform::try_connect_unix(tree.at("mcp.sock"));
  // The file disappears before any stop is asked for: the accept loop cleans up by itself when it
  // gives up.
  ASSERT_TRUE(eventually([&] { return !fs::exists(fs::symlink_status(tree.at("mcp.sock"))); }));
  EXPECT_FALSE(is_socket_listener_reachable(tree.at("mcp.sock")));
  const auto failed = events_of_type(*source, "mcp-accept-failed");
  // One event although the hook would fail each time, so the loop ended at the first failure and
  // did not retry.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, DiagnosticsLevel::Error);
  EXPECT_EQ(field(failed[0], "error"), "Invalid argument (os error 22)");
  // Stopping a server whose loop has already ended must still return.
  auto released = release_async(*server);
  EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
}

TEST(SocketServerStop, AConnectionDuringTheStopGetsNoByteAndIsNotCounted) {
  TempTree tree;
  std::promise<void> go_on;
  // Shared, so that the accept hook can hold a copy of its own.
  auto resume = go_on.get_future().share();
  std::atomic<int> accepts{0};
  LocalSocketServerOptions options;
  options.accept = [&, resume](int listener) {
    auto accepted = halvern_platform::accept_connection(listener);
    // fetch_add gives the count before the increment: 0 for the idle client, 1 for the late one.
    // The late connection is already accepted here but not yet handed to the server.
    if (accepts.fetch_add(1) == 1) resume.wait();  // the second connection waits for the stop
    return accepted;
  };
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), tree.at("mcp.sock"), options);
  ASSERT_TRUE(server) << server.error();
  auto counters = server->counters();
  Client idle(tree.at("mcp.sock"));
  EXPECT_EQ(idle.ping(), kPingReply);
  Client late(tree.at("mcp.sock"));
  // The late connection is now inside the hook, so the stop that follows falls between its accept
  // and its service.
  ASSERT_TRUE(eventually([&] { return accepts == 2; }));

  auto released = release_async(*server);
  // The idle client leaves once it sees the cleared flag: the stop has begun.
  EXPECT_EQ(idle.rest(), std::optional<std::string>(""));
  // Hands the late connection over after the stop has begun. The release is awaited after this,
  // not before, because the accept loop is still held in the hook.
  go_on.set_value();
  EXPECT_EQ(late.rest(), std::optional<std::string>(""));
  EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
  // Just the idle client. The counters can be read although the server is gone.
  EXPECT_EQ(counters->total_connections.load(), 1u);
}

TEST(SocketServerStop, ManyBusyClientsAllEnd) {
  TempTree tree;
  auto server = start_local_socket_server(std::make_shared<FakeDataSource>(), tree.at("mcp.sock"));
  ASSERT_TRUE(server) << server.error();
  constexpr int kClients = 16;
  std::atomic<int> warmed{0};
  std::atomic<int> ended{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      Client client(tree.at("mcp.sock"));
      for (int round = 0;; ++round) {
        // Reached after five full round trips, rounds 0 to 4, so the client is well into its
        // traffic.
        if (round == 5) warmed.fetch_add(1);
        // The loop has no other way out: a client leaves when the server ends its stream.
        if (client.ping() != kPingReply) break;
      }
      ended.fetch_add(1);
    });
  }
  // All 16 are exchanging messages when the stop comes.
  ASSERT_TRUE(eventually([&] { return warmed == kClients; }));
  auto released = release_async(*server);
  EXPECT_EQ(released.wait_for(10s), std::future_status::ready);
  for (auto& t : clients) t.join();
  EXPECT_EQ(ended.load(), kClients);
}

// ---------------------------------------------------------------------------------------
// Accept failures

TEST(SocketServerAccept, PassingFailuresAreLivedThrough) {
  TempTree tree;
  auto source = std::make_shared<FakeDataSource>();
  // The hook runs on a server thread. It captures the list and the mutex by reference; both are
  // declared before the server, so they outlive it.
  std::mutex mutex;
  // Two failures that concern one call or one connection, then two that mean the process or the
  // system is out of descriptors.
  std::deque<int> failures{EINTR, ECONNABORTED, EMFILE, ENFILE};
  LocalSocketServerOptions options;
  // Keeps the pauses after a shortage short for the test.
  options.accept_backoff = 10ms;
  options.accept = [&](int listener) -> std::expected<UniqueFd, int> {
    std::lock_guard lock(mutex);
    // Once the list is used up connections are accepted for real; the client waits in the
    // listener's queue until then.
    if (failures.empty()) return halvern_platform::accept_connection(listener);
    const int failure = failures.front();
    failures.pop_front();
    return std::unexpected(failure);
  };
  auto server = start_local_socket_server(source, tree.at("mcp.sock"), options);
  ASSERT_TRUE(server) << server.error();
  Client client(tree.at("mcp.sock"));
  EXPECT_EQ(client.ping(), kPingReply);
  // One warning a run for the shortage, none for the others.
  const auto warnings = events_of_type(*source, "mcp-accept-failed");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, DiagnosticsLevel::Warn);
  EXPECT_EQ(warnings[0].subsystem, halvern_diagnostics::DiagnosticsSubsystem::Ffi);
  // The run's warning carries its first error, EMFILE; the ENFILE that follows belongs to the same
  // run and adds none.
  EXPECT_EQ(field(warnings[0], "error"), "Too many open files (os error 24)");
  EXPECT_EQ(field(warnings[0], "path"), tree.at("mcp.sock"));
  EXPECT_TRUE(is_socket_listener_reachable(tree.at("mcp.sock")));
}

// ---------------------------------------------------------------------------------------
// Peers of other users

TEST(SocketServerPeers, AnotherUidIsRefusedBeforeAnyByte) {
  TempTree tree;
  auto source = std::make_shared<FakeDataSource>();
  LocalSocketServerOptions options;
  const std::uint32_t own = ::geteuid();
  // Allows a uid that is not ours, which makes this very process the stranger and needs no root.
  options.allowed_uid = own + 1;
  auto server = start_local_socket_server(source, tree.at("mcp.sock"), options);
  ASSERT_TRUE(server) << server.error();
  ::testing::internal::CaptureStderr();
  Client client(tree.at("mcp.sock"));
  // Connecting works, since the check comes after the accept; the stream then ends with no byte.
  EXPECT_EQ(client.rest(), std::optional<std::string>(""));
  // The client may see the end before the event is recorded, so the event is awaited.
  ASSERT_TRUE(eventually([&] { return !events_of_type(*source, "mcp-connection-refused").empty(); }));
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderr_text.find(fmt::format(
                "halvern-mcp socket: refused connection from uid {} (pid {}): only uid {} may connect\n", own,
                ::getpid(), own + 1)),
            std::string::npos)
      << stderr_text;
  const auto refused = events_of_type(*source, "mcp-connection-refused");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].level, DiagnosticsLevel::Warn);
  EXPECT_EQ(field(refused[0], "peer_uid"), std::to_string(own));
  EXPECT_EQ(field(refused[0], "peer_pid"), std::to_string(::getpid()));
  // A refused peer leaves no trace in the counters, and no observation is published for it either.
  EXPECT_EQ(server->counters()->total_connections.load(), 0u);
  EXPECT_TRUE(source->mcp_observations().empty());
}

TEST(SocketServerPeers, AProcessOfAnotherUserIsRefused) {
  if (!running_as_root()) GTEST_SKIP() << "needs root to connect as another user";
  TempTree tree;
  auto source = std::make_shared<FakeDataSource>();
  // The start creates the folder "run" itself, closed to other users.
  const std::string path = tree.at("run/mcp.sock");
  auto server = start_local_socket_server(source, path);
  ASSERT_TRUE(server) << server.error();
  // Open the file modes, so that only the credentials check stands in the way.
  ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tree.at("run").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ::testing::internal::CaptureStderr();
  // The child connects as the other user and reports how much it received before the end.
  EXPECT_EQ(run_child({"mcp-peer-as-uid", "65534", path}), "received 0 bytes\n");
  ASSERT_TRUE(eventually([&] { return !events_of_type(*source, "mcp-connection-refused").empty(); }));
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  // Stops before the number, as the child's pid is not known here.
  EXPECT_NE(stderr_text.find("refused connection from uid 65534 (pid "), std::string::npos) << stderr_text;
  const auto refused = events_of_type(*source, "mcp-connection-refused");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(field(refused[0], "peer_uid"), "65534");
  EXPECT_EQ(server->counters()->total_connections.load(), 0u);
}

// ---------------------------------------------------------------------------------------
// The stop token long tools look at

TEST(SocketServerStopToken, TheSnapshotWaitEndsWhenTheServerStops) {
  auto source = std::make_shared<FakeDataSource>();  // sequence 0: nothing published yet
  // False from the start, so the server sees a stop before the wait begins.
  std::atomic<bool> running{false};
  HalvernMcpServer server(source, nullptr, &running);
  EXPECT_TRUE(server.stop_requested());
  auto snapshot = server.wait_for_nonzero_snapshot();
  ASSERT_TRUE(snapshot);
  // One look at the source and no second poll: with sequence 0 it would otherwise go on waiting
  // for a published snapshot.
  EXPECT_EQ(source->calls(), std::vector<std::string>{"latest_snapshot"});
  // Without a flag to look at, no stop is ever reported.
  EXPECT_FALSE(HalvernMcpServer(source).stop_requested());
}

}  // namespace
}  // namespace halvern_mcp::transport
