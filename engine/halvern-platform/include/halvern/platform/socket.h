// halvern/platform/socket.h
//
// Blocking stream sockets to local peers (a container engine's Unix socket, a
// browser's loopback debugging port, a terminal's MCP socket), with every read and
// write bounded by a time limit.
//
//   auto stream = halvern_platform::SocketStream::connect_unix("/var/run/docker.sock");
//   if (!stream) return "unix connect failed: " + stream.error();
//   if (auto set = stream->set_read_timeout(300ms); !set) ...
//   if (auto sent = stream->write_all(request); !sent) ...
//   auto bytes = stream->read_to_end(16 << 20);
//
// Errors are texts. A system error reads "<strerror text> (os error <errno>)", for
// example "No such file or directory (os error 2)"; callers put their step in front
// ("unix connect failed: ..."). A read or write that runs past its limit fails with
// the EAGAIN text, "Resource temporarily unavailable (os error 11)".
//
// Writes use MSG_NOSIGNAL: a peer that closes early gives EPIPE, never SIGPIPE. A
// Unix socket path too long for sun_path fails; it is never truncated.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include "halvern/platform/os_error.h"
#include "halvern/platform/unique_fd.h"

namespace halvern_platform {

// The longest Unix socket path sun_path holds (without its terminating NUL).
[[nodiscard]] std::size_t max_unix_socket_path();

// Who is at the other end of a connected Unix socket (SO_PEERCRED): the process that
// created the listening socket, or that connected, as it was at that moment.
struct PeerCredentials {
  std::int32_t pid = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

// The peer of the connected Unix socket fd; the system's error text on failure.
[[nodiscard]] std::expected<PeerCredentials, std::string> peer_credentials(int fd);

// Whether sun_path holds path: "socket path is empty", "socket path too long: N bytes,
// at most M" or "socket path contains a NUL byte" when it does not.
[[nodiscard]] std::expected<void, std::string> check_unix_socket_path(std::string_view path);

// One connection attempt to the Unix socket at path that never waits: a listener
// whose backlog is full gives EAGAIN instead of blocking. The connected stream is
// blocking; on failure the errno (EINVAL for an empty path or one holding a NUL,
// ENAMETOOLONG for one too long for sun_path).
[[nodiscard]] std::expected<UniqueFd, int> try_connect_unix(std::string_view path);

// One accept4 on the listening socket listener_fd: the accepted stream (blocking, close
// on exec) or the errno. A non-blocking listener with nothing pending gives EAGAIN.
[[nodiscard]] std::expected<UniqueFd, int> accept_connection(int listener_fd);

// A listening Unix-domain stream socket:
//
//   auto listener = halvern_platform::UnixListener::bind("/run/user/1000/x.sock");
//   if (!listener) return "bind failed: " + listener.error();
//   poll listener->fd() for POLLIN, then listener->accept()
//
// The listener itself is non-blocking (a poll that saw a client that left before
// accept never stalls the caller); accepted streams are blocking.
class UnixListener {
 public:
  // socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK), bind to path, listen.
  // An empty path fails with "socket path is empty" and one too long for sun_path with
  // "socket path too long: N bytes, at most M": never truncated, never autobound.
  // Other failures give the system's error text.
  [[nodiscard]] static std::expected<UnixListener, std::string> bind(std::string_view path,
                                                                    int backlog = SOMAXCONN);

  [[nodiscard]] std::expected<UniqueFd, int> accept() const { return accept_connection(fd_.get()); }
  [[nodiscard]] int fd() const { return fd_.get(); }
  // Gives up the listening socket.
  [[nodiscard]] UniqueFd release() { return std::move(fd_); }

 private:
  explicit UnixListener(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

class SocketStream {
 public:
  // A connected stream socket to the Unix-domain socket at path. Fails on an empty
  // path, a path too long for sun_path ("socket path too long: N bytes, at most M")
  // and with the system's error when the socket is missing or refuses.
  [[nodiscard]] static std::expected<SocketStream, std::string> connect_unix(std::string_view path);

  // A connected TCP stream to host:port. host is an IPv4 or IPv6 literal or a name
  // the resolver knows ("localhost"); each address found is tried in turn until one
  // connects, each within connect_timeout. Meant for loopback peers: the caller decides
  // which hosts it accepts.
  [[nodiscard]] static std::expected<SocketStream, std::string> connect_tcp(
      std::string_view host, std::uint16_t port, std::chrono::milliseconds connect_timeout);

  // Takes an already connected stream socket.
  explicit SocketStream(UniqueFd fd) : fd_(std::move(fd)) {}

  // SO_RCVTIMEO and SO_SNDTIMEO. A limit of 0 means no limit.
  [[nodiscard]] std::expected<void, std::string> set_read_timeout(std::chrono::milliseconds limit);
  [[nodiscard]] std::expected<void, std::string> set_write_timeout(std::chrono::milliseconds limit);

  // Sends every byte (as many send calls as the kernel needs; EINTR is retried).
  [[nodiscard]] std::expected<void, std::string> write_all(std::string_view bytes);

  // One receive of up to buffer.size() bytes; 0 at the end of the stream.
  [[nodiscard]] std::expected<std::size_t, std::string> read_some(std::span<char> buffer);

  // Everything up to the end of the stream. More than max_bytes fails with
  // "response larger than <max_bytes> bytes".
  [[nodiscard]] std::expected<std::string, std::string> read_to_end(std::size_t max_bytes);

  // The peer's credentials (Unix sockets only).
  [[nodiscard]] std::expected<PeerCredentials, std::string> peer_credentials() const;

  // Stops further writes (the peer sees the end of the stream); reading goes on.
  void shutdown_write();

  [[nodiscard]] int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

}  // namespace halvern_platform
