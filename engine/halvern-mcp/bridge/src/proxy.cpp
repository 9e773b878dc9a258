#include "halvern/mcp/bridge/proxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace halvern_mcp::transport {

namespace {

using Clock = std::chrono::steady_clock;
using Result = std::expected<void, std::string>;

constexpr std::size_t kChunk = 8192;
// Socket reads per pass before the parent and idle checks run again, so a server that
// never pauses cannot keep the relay from noticing its client has gone.
constexpr int kReadsPerPass = 64;

// The system's text for an error number, as "No such file or directory (os error 2)".
std::string os_error(int error_number) {
  char buffer[256];
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

std::unexpected<std::string> failure(std::string_view step, int error_number) {
  return std::unexpected(std::string(step) + ": " + os_error(error_number));
}

// Owns the socket; the relay closes it on every end.
class SocketFd {
 public:
  explicit SocketFd(int fd) : fd_(fd) {}
  SocketFd(const SocketFd&) = delete;
  SocketFd& operator=(const SocketFd&) = delete;
  ~SocketFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

std::expected<int, std::string> connect_socket(std::string_view path) {
  const std::string step = "connect MCP socket " + std::string(path);
  sockaddr_un address{};
  // One byte of sun_path stays for the terminator.
  if (path.size() >= sizeof address.sun_path) return failure(step, ENAMETOOLONG);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failure(step, errno);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error_number = errno;
    ::close(fd);
    return failure(step, error_number);
  }
  return fd;
}

ssize_t send_to_socket(int socket, const void* data, std::size_t size) {
  return ::send(socket, data, size, MSG_NOSIGNAL);
}

// Writes all of bytes to the client's output with write(2), so nothing waits in a
// user-space buffer. An output left in non-blocking mode by the client is waited for.
std::expected<void, int> write_all(int output, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(output, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready{output, POLLOUT, 0};
        if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return std::unexpected(errno);
        continue;
      }
      return std::unexpected(errno);
    }
    if (written == 0) return std::unexpected(EIO);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

// Standard-input bytes the socket has not taken yet. While it holds any, standard input
// is not read, so it never grows past one chunk.
class Pending {
 public:
  [[nodiscard]] bool empty() const { return begin_ == end_; }
  [[nodiscard]] const char* data() const { return buffer_ + begin_; }
  [[nodiscard]] std::size_t size() const { return end_ - begin_; }
  char* fill_area() { return buffer_; }
  void filled(std::size_t size) {
    begin_ = 0;
    end_ = size;
  }
  void consume(std::size_t size) {
    begin_ += size;
    if (begin_ == end_) begin_ = end_ = 0;
  }

 private:
  char buffer_[kChunk];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Whether text holds a reply: anything but framing headers and JSON-RPC messages whose
// "id" is null. A server that will not serve a client (at its connection limit, or
// after a message it could not parse) says so in such a message and hangs up; a
// partial message at the end is no reply yet. Bytes that are not JSON-RPC at all count
// as a reply: the relay never judges what it does not know.
bool holds_reply(std::string_view text) {
  constexpr std::string_view kHeader = "content-length:";
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t at = 0;
  while (at < text.size()) {
    if (blank(text[at])) {
      ++at;
    } else if (text[at] == '{') {
      // One object: strings skipped whole, and "id" looked at where a key of the
      // outermost level stands.
      int depth = 0;
      bool key_place = false;
      bool null_id = false;
      std::size_t end = std::string_view::npos;
      for (std::size_t i = at; i < text.size() && end == std::string_view::npos; ++i) {
        const char c = text[i];
        if (c == '"') {
          std::size_t close = i + 1;
          while (close < text.size() && text[close] != '"') close += text[close] == '\\' ? 2 : 1;
          if (close >= text.size()) return false;
          if (depth == 1 && key_place && text.substr(i + 1, close - i - 1) == "id") {
            std::size_t value = close + 1;
            while (value < text.size() && (blank(text[value]) || text[value] == ':')) ++value;
            null_id = text.substr(value).starts_with("null");
          }
          key_place = false;
          i = close;
        } else if (c == '{' || c == '[') {
          ++depth;
          key_place = c == '{' && depth == 1;
        } else if (c == '}' || c == ']') {
          if (--depth == 0) end = i + 1;
        } else if (c == ',' && depth == 1) {
          key_place = true;
        }
      }
      if (end == std::string_view::npos) return false;
      if (!null_id) return true;
      at = end;
    } else {
      std::string_view rest = text.substr(at);
      std::string lowered(rest.substr(0, kHeader.size()));
      for (char& c : lowered) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      if (!kHeader.starts_with(lowered)) return true;
      const auto headers_end = rest.find("\r\n\r\n");
      if (lowered.size() < kHeader.size() || headers_end == std::string_view::npos) return false;
      at += headers_end + 4;
    }
  }
  return false;
}

// What the server sent while no reply has come, so that a connection it ends before any
// can be told from a normal end. Once a reply shows, or more than a few messages came,
// nothing more is kept.
class BeforeReply {
 public:
  void add(const char* data, std::size_t size) {
    if (replied_) return;
    if (kept_.size() + size > kKeptBeforeReply) {
      replied_ = true;
    } else {
      kept_.append(data, size);
      replied_ = holds_reply(kept_);
    }
    if (replied_) std::string().swap(kept_);
  }

  // The end of the connection from the server's side: normal once a reply came, and
  // when it hangs up without a word after the client ended its input (a session of
  // notifications only); else the error is what the server said, or that it said nothing.
  [[nodiscard]] Result server_ended(bool input_ended) const {
    if (replied_) return {};
    std::string_view said = kept_;
    const auto first = said.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
      if (input_ended) return {};
      return std::unexpected(std::string("the server closed the connection"));
    }
    said = said.substr(first, said.find_last_not_of(" \t\r\n") - first + 1);
    return std::unexpected(std::string(said));
  }

 private:
  static constexpr std::size_t kKeptBeforeReply = 16384;
  std::string kept_;
  bool replied_ = false;
};

}  // namespace

pid_t current_parent_pid() { return ::getppid(); }

bool parent_exited(pid_t parent_at_start, pid_t parent_now) {
  return parent_now < 2 || parent_now != parent_at_start;
}

bool is_graceful_peer_close(int error_number) {
  return error_number == ECONNRESET || error_number == EPIPE;
}

Result proxy_stdio_to_socket_polling(std::string_view socket_path, int input, int output,
                                     const ProxyOptions& options) {
  auto connected = connect_socket(socket_path);
  if (!connected) return std::unexpected(std::move(connected.error()));
  const SocketFd socket(*connected);
  const int flags = ::fcntl(socket.get(), F_GETFL);
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return failure("set MCP socket nonblocking", errno);
  }

  const auto read_parent = options.parent_pid ? options.parent_pid : current_parent_pid;
  const auto write_socket = options.socket_write ? options.socket_write : send_to_socket;
  const pid_t parent_at_start = read_parent();
  const long long idle_whole_seconds = options.idle_limit.count();
  const int slice = static_cast<int>(options.poll_slice.count());

  Pending pending;
  char reply[kChunk];
  BeforeReply before_reply;
  auto last_activity = Clock::now();
  bool input_open = true;
  bool half_closed = false;

  // Copies what the socket holds to the output. nullopt: more may come; a value: the
  // relay's end, the server having ended the connection.
  const auto relay_replies = [&]() -> std::optional<Result> {
    for (int reads = 0; reads < kReadsPerPass; ++reads) {
      const ssize_t got = ::recv(socket.get(), reply, sizeof reply, 0);
      if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
        if (is_graceful_peer_close(errno)) return before_reply.server_ended(!input_open);
        return failure("read MCP socket", errno);
      }
      if (got == 0) return before_reply.server_ended(!input_open);
      last_activity = Clock::now();
      if (auto written = write_all(output, reply, static_cast<std::size_t>(got)); !written) {
        return failure("write MCP socket to stdout", written.error());
      }
      before_reply.add(reply, static_cast<std::size_t>(got));
    }
    return std::nullopt;
  };

  for (;;) {
    if (parent_exited(parent_at_start, read_parent())) return {};
    const auto idle = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - last_activity);
    if (idle.count() > idle_whole_seconds - 1) return {};

    // The half-close waits for the pending bytes, so no request is cut short.
    if (!input_open && !half_closed && pending.empty()) {
      if (::shutdown(socket.get(), SHUT_WR) != 0 && !is_graceful_peer_close(errno)) {
        return failure("shutdown MCP socket write-half", errno);
      }
      half_closed = true;
    }

    // Standard input is watched only while open and nothing waits for the socket; once
    // ended it is not watched, so its hang-up cannot wake the poll.
    pollfd fds[2];
    nfds_t count = 0;
    const bool watch_input = input_open && pending.empty();
    fds[count++] = {socket.get(), static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
    if (watch_input) fds[count++] = {input, POLLIN, 0};
    const int ready = ::poll(fds, count, slice);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return failure("poll MCP proxy fds", errno);
    }
    if (ready == 0) continue;
    const short socket_events = fds[0].revents;
    const short input_events = watch_input ? fds[1].revents : 0;

    if (input_events & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
      const ssize_t got = ::read(input, pending.fill_area(), kChunk);
      if (got < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          return failure("read stdin for MCP proxy", errno);
        }
      } else if (got == 0) {
        input_open = false;
      } else {
        last_activity = Clock::now();
        pending.filled(static_cast<std::size_t>(got));
      }
    }

    // Fresh input is offered to the socket at once; what it does not take waits for
    // POLLOUT while replies keep draining.
    const bool socket_writable = (socket_events & (POLLOUT | POLLERR | POLLHUP)) != 0;
    const bool fresh_input = !pending.empty() && (input_events & (POLLIN | POLLERR | POLLHUP));
    if (!pending.empty() && (socket_writable || fresh_input)) {
      while (!pending.empty()) {
        const ssize_t sent = write_socket(socket.get(), pending.data(), pending.size());
        if (sent < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
          if (is_graceful_peer_close(errno)) {
            // The server has gone: what it said before still waits in the socket.
            if (auto ended = relay_replies()) return *ended;
            return before_reply.server_ended(!input_open);
          }
          return failure("write stdin payload to MCP socket", errno);
        }
        if (sent == 0) return std::unexpected(std::string("write stdin payload to MCP socket: wrote 0 bytes"));
        last_activity = Clock::now();
        pending.consume(static_cast<std::size_t>(sent));
      }
    }

    if (socket_events & (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
      if (auto ended = relay_replies()) return *ended;
    }
  }
}

}  // namespace halvern_mcp::transport
