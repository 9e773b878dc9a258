// The client's peer check with a real peer of another user: as root, a child switched
// to uid 65534 serves the socket, and the connect must refuse it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "halvern/core/tarnel/client.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_core::tarnel {
namespace {

// The test forks a child that drops root, binds a Unix socket and writes one byte to a pipe. The
// parent reads that byte before it connects, so the client cannot run ahead of the bind and
// listen. The connect error is kept in a string until the child has been ended and reaped, and
// only then compared.
constexpr uid_t kNobody = 65534;

// In the child: only async-signal-safe calls, then _exit.
[[noreturn]] void serve_as_nobody(const char* path, int ready) {
  // The group has to change first: once setuid has given up root, setgid to a foreign group would
  // be refused.
  if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 4) != 0) {
    ::_exit(3);
  }
  const char byte = 'r';
  if (::write(ready, &byte, 1) != 1) ::_exit(4);
  for (;;) {
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection >= 0) ::close(connection);
  }
}

TEST(TarnelPeer, RefusesASocketServedByAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the peer as uid 65534; skipped as uid " << ::geteuid();
  halvern_platform::testing::TempTree tree;
  tree.make_directory("shared");
  // The child binds after it has dropped root, so uid 65534 needs write permission on this
  // directory to create the socket file.
  ASSERT_EQ(::chmod(tree.at("shared").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
  const std::string path = tree.at("shared/mcp.sock");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    halvern_platform::testing::prepare_group_leader();
    ::close(pipe_fds[0]);
    serve_as_nobody(path.c_str(), pipe_fds[1]);
  }
  ::setpgid(child, child);
  halvern_platform::testing::watch_group(child);
  ::close(pipe_fds[1]);
  char byte = 0;
  // If the child exits early, the last write end closes with it, because the parent has closed its
  // own copy. The read then returns 0 instead of blocking, and ready is false.
  const bool ready = ::read(pipe_fds[0], &byte, 1) == 1;
  ::close(pipe_fds[0]);
  std::string error;
  if (ready) {
    auto client = McpUnixClient::connect(path);
    error = client ? "connected" : client.error();
  }
  halvern_platform::testing::end_group(child, std::chrono::milliseconds(0));
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(ready) << "the peer did not start";
  EXPECT_EQ(error, fmt::format("connect {}: peer runs as uid 65534, not this user (uid 0)", path));
}

}  // namespace
}  // namespace halvern_core::tarnel
