#include "halvern/platform/socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace halvern_platform {

namespace {

std::string last_error() { return os_error_text(errno); }

std::expected<void, std::string> set_timeout(int fd, int option, std::chrono::milliseconds limit) {
  const auto ms = limit.count() < 0 ? 0 : limit.count();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

// Connects fd to address within timeout: a non-blocking connect, then a wait for the
// socket to become writable, then the connect's own outcome from SO_ERROR.
std::expected<void, std::string> connect_within(int fd, const sockaddr* address, socklen_t length,
                                                std::chrono::milliseconds timeout) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    return std::unexpected(last_error());
  }
  if (::connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(last_error());
    pollfd wait{fd, POLLOUT, 0};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(os_error_text(ETIMEDOUT));
      const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
      if (ready > 0) break;
      if (ready == 0) return std::unexpected(os_error_text(ETIMEDOUT));
      if (errno != EINTR) return std::unexpected(last_error());
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
      return std::unexpected(last_error());
    }
    if (error != 0) return std::unexpected(os_error_text(error));
  }
  if (::fcntl(fd, F_SETFL, flags) != 0) return std::unexpected(last_error());
  return {};
}

// The address of a Unix socket path, or the text of why sun_path cannot hold it.
struct UnixAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

std::expected<UnixAddress, std::string> unix_address(std::string_view path) {
  if (path.empty()) return std::unexpected(std::string("socket path is empty"));
  if (path.size() > sizeof(sockaddr_un::sun_path) - 1) {
    return std::unexpected(fmt::format("socket path too long: {} bytes, at most {}", path.size(),
                                       sizeof(sockaddr_un::sun_path) - 1));
  }
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("socket path contains a NUL byte"));
  }
  UnixAddress out;
  out.address.sun_family = AF_UNIX;
  std::memcpy(out.address.sun_path, path.data(), path.size());
  out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return out;
}

}  // namespace

std::expected<void, std::string> check_unix_socket_path(std::string_view path) {
  if (auto address = unix_address(path); !address) return std::unexpected(std::move(address.error()));
  return {};
}

std::expected<UniqueFd, int> try_connect_unix(std::string_view path) {
  auto address = unix_address(path);
  if (!address) return std::unexpected(path.size() > max_unix_socket_path() ? ENAMETOOLONG : EINVAL);
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(errno);
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0) break;
    if (errno != EINTR) return std::unexpected(errno);
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno);
  return fd;
}

std::expected<UniqueFd, int> accept_connection(int listener_fd) {
  const int accepted = ::accept4(listener_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (accepted < 0) return std::unexpected(errno);
  return UniqueFd(accepted);
}

std::expected<UnixListener, std::string> UnixListener::bind(std::string_view path, int backlog) {
  auto address = unix_address(path);
  if (!address) return std::unexpected(std::move(address.error()));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(last_error());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0) {
    return std::unexpected(last_error());
  }
  if (::listen(fd.get(), backlog) != 0) return std::unexpected(last_error());
  return UnixListener(std::move(fd));
}

std::size_t max_unix_socket_path() { return sizeof(sockaddr_un::sun_path) - 1; }

std::expected<PeerCredentials, std::string> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
    return std::unexpected(last_error());
  }
  return PeerCredentials{static_cast<std::int32_t>(credentials.pid),
                         static_cast<std::uint32_t>(credentials.uid),
                         static_cast<std::uint32_t>(credentials.gid)};
}

std::expected<PeerCredentials, std::string> SocketStream::peer_credentials() const {
  return halvern_platform::peer_credentials(fd_.get());
}

std::expected<SocketStream, std::string> SocketStream::connect_unix(std::string_view path) {
  auto address = unix_address(path);
  if (!address) return std::unexpected(std::move(address.error()));
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(last_error());
  for (;;) {
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0) break;
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return SocketStream(std::move(fd));
}

std::expected<SocketStream, std::string> SocketStream::connect_tcp(
    std::string_view host, std::uint16_t port, std::chrono::milliseconds connect_timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string host_text(host);
  const std::string port_text = std::to_string(port);
  if (const int rc = ::getaddrinfo(host_text.c_str(), port_text.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(fmt::format("failed to look up address information: {}",
                                       ::gai_strerror(rc)));
  }
  std::string error = "could not resolve to any addresses";
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    UniqueFd fd(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol));
    if (!fd) {
      error = last_error();
      continue;
    }
    if (auto connected = connect_within(fd.get(), entry->ai_addr, entry->ai_addrlen,
                                        connect_timeout);
        !connected) {
      error = connected.error();
      continue;
    }
    ::freeaddrinfo(found);
    return SocketStream(std::move(fd));
  }
  ::freeaddrinfo(found);
  return std::unexpected(error);
}

std::expected<void, std::string> SocketStream::set_read_timeout(std::chrono::milliseconds limit) {
  return set_timeout(fd_.get(), SO_RCVTIMEO, limit);
}

std::expected<void, std::string> SocketStream::set_write_timeout(std::chrono::milliseconds limit) {
  return set_timeout(fd_.get(), SO_SNDTIMEO, limit);
}

std::expected<void, std::string> SocketStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (sent == 0) return std::unexpected(std::string("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

std::expected<std::size_t, std::string> SocketStream::read_some(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

std::expected<std::string, std::string> SocketStream::read_to_end(std::size_t max_bytes) {
  std::string out;
  std::vector<char> buffer(65536);
  for (;;) {
    auto got = read_some(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return out;
    if (out.size() + *got > max_bytes) {
      return std::unexpected(fmt::format("response larger than {} bytes", max_bytes));
    }
    out.append(buffer.data(), *got);
  }
}

void SocketStream::shutdown_write() { ::shutdown(fd_.get(), SHUT_WR); }

}  // namespace halvern_platform
