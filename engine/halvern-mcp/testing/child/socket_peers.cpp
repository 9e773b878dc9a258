// Modes for the socket server tests that need another user: as root the test starts
// these, and they give up root before touching the socket.
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "child_modes.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/transport/socket_server.h"

namespace halvern_mcp::testing::child {
namespace {

bool become(const char* uid_text) {
  const auto id = static_cast<uid_t>(std::strtoul(uid_text, nullptr, 10));
  if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) {
    std::printf("setuid failed: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

// args: uid, socket path. Connects, sends a ping and reports how many bytes came back
// before the end of the stream.
int peer_as_uid(std::span<char* const> args) {
  if (args.size() < 2 || !become(args[0])) return 2;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, args[1], sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    std::printf("connect failed: %s\n", std::strerror(errno));
    return 1;
  }
  const char ping[] = "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n";
  (void)::send(fd, ping, sizeof ping - 1, MSG_NOSIGNAL);
  std::size_t received = 0;
  for (;;) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 10'000) <= 0) {
      std::printf("no end of stream, received %zu bytes\n", received);
      return 1;
    }
    char buffer[256];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    received += static_cast<std::size_t>(got);
  }
  std::printf("received %zu bytes\n", received);
  return 0;
}

// args: uid, socket path. Starts a server there and reports the outcome.
int start_as_uid(std::span<char* const> args) {
  if (args.size() < 2 || !become(args[0])) return 2;
  auto started = halvern_mcp::transport::start_local_socket_server(
      std::make_shared<halvern_mcp::testing::FakeDataSource>(), args[1]);
  if (!started) {
    std::printf("%s\n", started.error().c_str());
    return 1;
  }
  std::printf("started\n");
  return 0;
}

}  // namespace

HALVERN_CHILD_MODE("mcp-peer-as-uid", peer_as_uid);
HALVERN_CHILD_MODE("mcp-start-as-uid", start_as_uid);

}  // namespace halvern_mcp::testing::child
