/*
 * Runs a scripted peer on a Unix or loopback TCP socket. One thread accepts connections and gives
 * each its own thread, which cuts the received bytes into requests with the framing function,
 * records them, asks the handler for a Reply and plays its steps in order. The handler therefore
 * runs on connection threads, possibly several at once. An eventfd wakes the threads out of their
 * polls when the server stops, and the mutex guards the recorded requests, the connection count
 * and the stopped flag.
 */
#include "halvern/platform/testing/socket_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace halvern_platform::testing {

namespace {

// Reads errno, so it belongs directly after the call that failed.
[[noreturn]] void fail_socket_server(const std::string& what) {
  throw std::runtime_error("socket server: " + what + ": " + std::strerror(errno));
}

std::string_view reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

std::string status_line(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_of(status)) + "\r\n";
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE could
    // end the whole test process. The kernel may take only part of the bytes, hence the loop over
    // the rest.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;  // the client went away; nothing to report
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

Reply& Reply::send(std::string bytes) {
  return send(std::make_shared<const std::string>(std::move(bytes)));
}

// Steps are only queued here; serve() carries them out. Sharing the string lets a handler return
// the same large body many times without copying it.
Reply& Reply::send(std::shared_ptr<const std::string> bytes) {
  steps_.push_back({Step::Kind::Send, std::move(bytes), {}});
  return *this;
}

Reply& Reply::pause(std::chrono::milliseconds duration) {
  steps_.push_back({Step::Kind::Pause, {}, duration});
  return *this;
}

Reply& Reply::silence() {
  steps_.push_back({Step::Kind::Silence, {}, {}});
  return *this;
}

Reply& Reply::keep_open() {
  close_ = false;
  return *this;
}

// A framing function returns the length of the first complete request, or nullopt while more bytes
// are needed. With the blank line found at offset 40 and a Content-Length of 5, the request is 40
// + 4 + 5 = 49 bytes long.
RequestFraming http_request_framing() {
  return [](std::string_view received) -> std::optional<std::size_t> {
    const auto end = received.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    std::size_t body = 0;
    std::string lowered(received.substr(0, end));
    for (auto& c : lowered) c = ascii_lower(c);
    // The leading line break keeps a header that merely ends in the same words from matching. It
    // is part of the 17 characters skipped before the number. Without the header the request ends
    // at the blank line.
    if (const auto at = lowered.find("\r\ncontent-length:"); at != std::string::npos) {
      body = std::strtoull(lowered.c_str() + at + 17, nullptr, 10);
    }
    const std::size_t total = end + 4 + body;
    if (received.size() < total) return std::nullopt;
    return total;
  };
}

RequestFraming line_framing() {
  return [](std::string_view received) -> std::optional<std::size_t> {
    const auto end = received.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    // The newline belongs to the request: "ping\n" gives 5.
    return end + 1;
  };
}

std::string http_content_length(std::string_view body, int status) {
  return status_line(status) + "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The chunks {"hello"} with the extension "a=1" become "5;a=1", the data, then the closing "0"
// line, the trailer lines and a blank line.
std::string http_chunked(const std::vector<std::string>& chunks, std::string_view extension,
                         const std::vector<std::string>& trailer, int status) {
  std::string out = status_line(status) +
                    "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
  char size[32];
  for (const auto& chunk : chunks) {
    // A chunk of size zero would end the body early, so empty ones are left out.
    if (chunk.empty()) continue;
    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
    std::snprintf(size, sizeof size, "%zx", chunk.size());
    out += size;
    if (!extension.empty()) out += ";" + std::string(extension);
    out += "\r\n" + chunk + "\r\n";
  }
  out += "0\r\n";
  for (const auto& line : trailer) out += line + "\r\n";
  out += "\r\n";
  return out;
}

// No length is announced, so the client finds the end of the body only when the connection closes.
// A reply that uses this must not keep the connection open.
std::string http_to_close(std::string_view body, int status) {
  return status_line(status) + "Content-Type: application/json\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

SocketServer::SocketServer(Transport transport, Handler handler, RequestFraming framing)
    : handler_(std::move(handler)), framing_(std::move(framing)) {
  stop_event_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!stop_event_) fail_socket_server("eventfd");
  if (transport == Transport::Unix) {
    char pattern[] = "/tmp/halvern-sock-XXXXXX";
    // mkdtemp replaces the X characters in place, so each server gets a directory, and thus a
    // socket path, of its own.
    if (!::mkdtemp(pattern)) fail_socket_server("mkdtemp");
    directory_ = pattern;
    path_ = directory_ + "/peer.sock";
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_) fail_socket_server("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is 34 characters long whatever mkdtemp picks, which fits sun_path; the extra byte
    // copies the terminating null.
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      fail_socket_server("bind " + path_);
    }
  } else {
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_) fail_socket_server("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reports, so servers running
    // side by side don't collide.
    address.sin_port = 0;
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      fail_socket_server("bind 127.0.0.1");
    }
    socklen_t length = sizeof address;
    if (::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      fail_socket_server("getsockname");
    }
    port_ = ntohs(address.sin_port);
  }
  if (::listen(listener_.get(), 64) != 0) fail_socket_server("listen");
  // The thread starts last, when the sockets are ready. A constructor that throws earlier leaves
  // no running thread behind.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

SocketServer::~SocketServer() {
  // The threads use this object's members, so they have to be joined before those are destroyed.
  stop();
  if (!directory_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
}

void SocketServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Only the first call does the work, which lets a test stop the server before the destructor
    // does so again.
    if (stopped_) return;
    stopped_ = true;
  }
  const std::uint64_t one = 1;
  // Nobody reads the eventfd, so this one write keeps it readable and ends every later wait as
  // well. The mutex is released by now because connection threads take it to record requests, and
  // joining them while holding it could deadlock.
  [[maybe_unused]] const auto written = ::write(stop_event_.get(), &one, sizeof one);
  if (accept_thread_.joinable()) accept_thread_.join();
  // The accept loop has ended, so no thread is added any more.
  for (auto& thread : connection_threads_) thread.join();
  connection_threads_.clear();
  listener_.reset();
}

std::vector<std::string> SocketServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t SocketServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// False means stop, timeout or a failed poll. A stop wins over data that is already waiting. A
// hangup counts as readable, so the caller's recv sees the end of the connection.
bool SocketServer::wait_readable(int fd, std::optional<std::chrono::milliseconds> timeout) const {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_event_.get(), POLLIN, 0}};
  for (;;) {
    const int rc = ::poll(fds, 2, timeout ? static_cast<int>(timeout->count()) : -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    if (fds[1].revents != 0) return false;
    return fds[0].revents != 0;
  }
}

bool SocketServer::pause_unless_stopped(std::chrono::milliseconds duration) const {
  pollfd stop{stop_event_.get(), POLLIN, 0};
  for (;;) {
    const int rc = ::poll(&stop, 1, static_cast<int>(duration.count()));
    if (rc < 0 && errno == EINTR) continue;
    // Zero means the full time passed without a stop.
    return rc == 0;
  }
}

void SocketServer::accept_loop() {
  for (;;) {
    if (!wait_readable(listener_.get(), std::nullopt)) return;
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // A client can vanish between the poll and the accept; the loop just waits for the next one.
    if (!connection) continue;
    std::lock_guard lock(mutex_);
    ++connections_;
    connection_threads_.emplace_back(
        [this, fd = connection.release()]() mutable { serve(UniqueFd(fd)); });
  }
}

void SocketServer::serve(UniqueFd connection) {
  std::string received;
  char buffer[8192];
  for (;;) {
    // The previous read may already have brought in the next request, so the framing is tried
    // before waiting for more bytes.
    std::optional<std::size_t> length = framing_(received);
    while (!length) {
      if (!wait_readable(connection.get(), std::nullopt)) return;
      const ssize_t got = ::recv(connection.get(), buffer, sizeof buffer, 0);
      if (got <= 0) {
        // A request cut off by the client is still recorded, so a test can see how much of it
        // arrived.
        if (!received.empty()) {
          std::lock_guard lock(mutex_);
          requests_.push_back(received);
        }
        return;
      }
      received.append(buffer, static_cast<std::size_t>(got));
      length = framing_(received);
    }
    std::string request = received.substr(0, *length);
    received.erase(0, *length);
    {
      std::lock_guard lock(mutex_);
      // Recording comes before the handler and the reply, so a client that has its answer will
      // find the request in requests().
      requests_.push_back(request);
    }
    const Reply reply = handler_(request);
    for (const auto& step : reply.steps()) {
      switch (step.kind) {
        case Reply::Step::Kind::Send:
          if (step.bytes) send_all(connection.get(), *step.bytes);
          break;
        case Reply::Step::Kind::Pause:
          if (!pause_unless_stopped(step.pause)) return;
          break;
        case Reply::Step::Kind::Silence:
          // Drain whatever the client sends until it closes or the server stops.
          while (wait_readable(connection.get(), std::nullopt)) {
            if (::recv(connection.get(), buffer, sizeof buffer, 0) <= 0) return;
          }
          // Silence ends the connection: later steps and keep_open() have no effect after it.
          return;
      }
    }
    if (reply.closes()) return;
  }
}

}  // namespace halvern_platform::testing
