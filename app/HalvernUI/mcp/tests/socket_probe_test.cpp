/*
 * Checks what probeLocalMcpSocket reports against real Unix sockets in a temporary folder.
 * listenAt returns the listener's descriptor, and a test keeps it in scope for as long as the
 * socket must answer. No test accepts a connection, so success rests on the kernel queueing it.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/platform/unique_fd.h"
#include "halvern/ui/mcp/local_mcp_controller.h"

namespace halvern_ui::testing {
namespace {

// A Unix stream socket bound at path and listening with the given backlog.
halvern_platform::UniqueFd listenAt(const std::string& path, int backlog = 16) {
  halvern_platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed address supplies the terminating NUL, so path may hold at most 107 of the 108 bytes
  // in sun_path.
  std::memcpy(address.sun_path, path.data(), path.size());
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
  EXPECT_EQ(::listen(fd.get(), backlog), 0);
  return fd;
}

// A path in the folder padded to exactly `bytes` bytes.
std::string pathOfLength(const std::string& folder, std::size_t bytes) {
  const std::string prefix = folder + "/s";
  // bytes must be at least the prefix's length, or the unsigned subtraction wraps: a 20-byte
  // folder and 107 give 85 x's.
  return prefix + std::string(bytes - prefix.size(), 'x');
}

TEST(LocalMcpSocketProbe, RealSockets) {
  halvern_platform::testing::TempTree tree;
  const std::string live = tree.at("live.sock");
  const auto listener = listenAt(live);
  EXPECT_EQ(probeLocalMcpSocket(live), (LocalMcpSocketProbe{true, "listener accepted a local socket connection"}));

  // Bound, then closed without removing the file.
  const std::string stale = tree.at("stale.sock");
  { const auto gone = listenAt(stale); }
  EXPECT_EQ(probeLocalMcpSocket(stale),
            (LocalMcpSocketProbe{false, "connect failed: Connection refused (os error 111)"}));
  EXPECT_EQ(probeLocalMcpSocket(tree.at("missing.sock")),
            (LocalMcpSocketProbe{false, "connect failed: No such file or directory (os error 2)"}));

  ASSERT_LT(tree.path().size() + 3, 107u);
  const std::string longest = pathOfLength(tree.path(), 107);
  const auto longestListener = listenAt(longest);
  EXPECT_TRUE(probeLocalMcpSocket(longest).reachable);
  // One byte more leaves no room for the NUL; the expected text shows the length is refused, not a
  // connect attempted.
  EXPECT_EQ(probeLocalMcpSocket(pathOfLength(tree.path(), 108)),
            (LocalMcpSocketProbe{false, "socket path is too long"}));
}

TEST(LocalMcpSocketProbe, AFullBacklogFailsAtOnce) {
  halvern_platform::testing::TempTree tree;
  const std::string path = tree.at("busy.sock");
  const auto listener = listenAt(path, 0);
  // Nothing accepts: the queue fills with the probes' own connections.
  LocalMcpSocketProbe probe{true, ""};
  // Linux queues a connection even at backlog 0, so the first probe may succeed; eight attempts
  // bound the loop, which stops at the first refusal.
  for (int attempt = 0; attempt < 8 && probe.reachable; ++attempt) probe = probeLocalMcpSocket(path);
  EXPECT_EQ(probe, (LocalMcpSocketProbe{false, "connect failed: Resource temporarily unavailable (os error 11)"}));
}

}  // namespace
}  // namespace halvern_ui::testing
