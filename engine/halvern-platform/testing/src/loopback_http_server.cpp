/*
 * Runs a scripted HTTP/1.1 server on the loopback interface for tests, with one accept thread and
 * one thread for each accepted connection. A connection thread loops: read_request parses a
 * request, answer_for records it and picks the answer, response_bytes turns that into bytes, and
 * the answer's action, cut_after and after decide whether the loop goes on. The threads and the
 * test share one State, whose mutex guards the script, the records and the worker list. stop()
 * raises an eventfd, joins the accept thread and then the workers, and has to run before State is
 * destroyed.
 */
#include "halvern/platform/testing/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "halvern/platform/unique_fd.h"

namespace halvern_platform::testing {
namespace {

// 1 MiB, used twice: as the limit for line() while it still looks for a CRLF, and as the cap on
// the summed length of one request's header lines.
constexpr std::size_t kMaxHeaderBytes = 1 << 20;
// 64 MiB for one request; a larger Content-Length is turned down before the body is waited for.
constexpr std::size_t kMaxBodyBytes = 64 << 20;

// The sizes are compared first because std::equal gets no end for b and would read past a shorter
// one. Only A to Z are folded, whatever the locale.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The first match wins when a name is repeated. The view points into the vector's strings, so it
// lasts only while they are unchanged.
std::optional<std::string_view> find_header(const std::vector<HttpHeader>& headers,
                                            std::string_view name) {
  for (const auto& h : headers) {
    if (ascii_iequal(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

// One connection's socket, read through a buffer, every wait also watching the stop fd.
class Connection {
 public:
  // Owns the socket but only borrows stop_fd, which must stay open as long as the connection is
  // served.
  Connection(UniqueFd fd, int stop_fd) : fd_(std::move(fd)), stop_fd_(stop_fd) {}

  // Waits for more bytes; false when the peer left, an error happened or stop came.
  bool fill() {
    for (;;) {
      pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // Stop is checked before the socket, so bytes that arrived together with it are left unread.
      if (fds[1].revents != 0) return false;
      char chunk[16384];
      const ssize_t n = ::recv(fd_.get(), chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      // 0 is the peer's orderly close, a negative value an error; callers treat both as the end of
      // the connection.
      if (n <= 0) return false;
      buffer_.append(chunk, std::size_t(n));
      return true;
    }
  }

  // The bytes up to and including the next CRLF; none when the peer left first.
  std::optional<std::string> line(std::size_t limit) {
    for (;;) {
      // The CRLF is taken off the buffer but left out of the result, so a blank line comes back as
      // an empty string. Bytes after it stay buffered for the next call.
      if (const auto end = buffer_.find("\r\n"); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return text;
      }
      if (buffer_.size() > limit || !fill()) return std::nullopt;
    }
  }

  // The next byte without taking it; none when the peer left first.
  std::optional<char> peek() {
    // The byte stays in buffer_, so the line() that follows still sees the whole request line.
    if (buffer_.empty() && !fill()) return std::nullopt;
    return buffer_.front();
  }

  // With n = 0 it returns an empty string at once, without waiting for the peer; a request with
  // Content-Length: 0 relies on that.
  std::optional<std::string> exactly(std::size_t n) {
    while (buffer_.size() < n) {
      if (!fill()) return std::nullopt;
    }
    std::string text = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return text;
  }

  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd fds[2] = {{fd_.get(), POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[1].revents != 0) return false;
      // MSG_NOSIGNAL turns a write to a peer that has gone into an EPIPE error; otherwise SIGPIPE
      // could end the whole test process.
      const ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return false;
      // send may take only part of the bytes; the loop goes on with the rest.
      bytes.remove_prefix(std::size_t(n));
    }
    return true;
  }

  // Sits on the connection, dropping whatever arrives, until the peer leaves or stop.
  void idle() {
    while (fill()) buffer_.clear();
  }

  // Waits for delay unless stop comes first; false on stop.
  bool pause(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return true;
    const auto until = std::chrono::steady_clock::now() + delay;
    for (;;) {
      // Worked out anew on each turn, so a poll cut short by a signal neither restarts nor
      // shortens the delay.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      pollfd fds[1] = {{stop_fd_, POLLIN, 0}};
      // The cap keeps the count within poll's int; a longer delay just takes several turns.
      const int r = ::poll(fds, 1, int(std::min<long long>(left.count(), 1 << 30)));
      if (r > 0) return false;
    }
  }

 private:
  UniqueFd fd_;
  int stop_fd_;
  std::string buffer_;
};

// Gives none when no digit leads the text or the number overflows size_t. Base 16 serves chunk
// sizes, base 10 Content-Length.
std::optional<std::size_t> parse_size(std::string_view text, int base) {
  std::size_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// One request off the connection; none when the peer left or sent something that is
// not an HTTP request.
std::optional<RecordedRequest> read_request(Connection& c) {
  RecordedRequest request;
  // A method is a token; anything else (a TLS hello, say) gets the connection closed.
  const auto lead = c.peek();
  // CR and LF pass as well, since blank lines may come before the request line and are skipped
  // below.
  if (!lead || !((*lead >= 'A' && *lead <= 'Z') || *lead == '\r' || *lead == '\n')) {
    return std::nullopt;
  }
  auto first = c.line(kMaxHeaderBytes);
  while (first && first->empty()) first = c.line(kMaxHeaderBytes);  // stray CRLF between requests
  if (!first) return std::nullopt;
  // Splits at the first and the last space: in "GET /a HTTP/1.1" they are at 3 and 6, so the
  // target is the 2 characters from 4, "/a". With a single space both positions are equal and the
  // request is rejected.
  const auto sp1 = first->find(' ');
  const auto sp2 = first->rfind(' ');
  if (sp1 == std::string::npos || sp2 == sp1) return std::nullopt;
  request.method = first->substr(0, sp1);
  request.target = first->substr(sp1 + 1, sp2 - sp1 - 1);
  request.version = first->substr(sp2 + 1);

  std::size_t header_bytes = 0;
  for (;;) {
    auto header = c.line(kMaxHeaderBytes);
    if (!header) return std::nullopt;
    if (header->empty()) break;
    // Counted across all lines, since many short headers would each pass the limit that line()
    // applies.
    header_bytes += header->size();
    if (header_bytes > kMaxHeaderBytes) return std::nullopt;
    const auto colon = header->find(':');
    if (colon == std::string::npos) return std::nullopt;
    request.headers.push_back({std::string(trim(std::string_view(*header).substr(0, colon))),
                               std::string(trim(std::string_view(*header).substr(colon + 1)))});
  }

  // Such a client may hold its body back until it sees this interim answer, so it must go out
  // before the body is read.
  if (const auto expect = request.header("Expect"); expect && ascii_iequal(*expect, "100-continue")) {
    if (!c.write_all("HTTP/1.1 100 Continue\r\n\r\n")) return std::nullopt;
  }

  // Chunked framing is looked at first; a Content-Length beside it is ignored. With neither header
  // the body is empty and the next bytes belong to the next request.
  const auto encoding = request.header("Transfer-Encoding");
  if (encoding && ascii_iequal(*encoding, "chunked")) {
    for (;;) {
      auto size_line = c.line(1024);
      if (!size_line) return std::nullopt;
      // Anything from ';' on is a chunk extension and is dropped: "1a;x=1" gives "1a", which is 26
      // bytes.
      const auto size = parse_size(trim(std::string_view(*size_line).substr(0, size_line->find(';'))), 16);
      if (!size || request.body.size() + *size > kMaxBodyBytes) return std::nullopt;
      if (*size == 0) {
        // Trailers, up to the blank line.
        for (;;) {
          // Trailers are read and discarded; left in the buffer, they would be taken for the next
          // request line.
          auto trailer = c.line(kMaxHeaderBytes);
          if (!trailer) return std::nullopt;
          if (trailer->empty()) break;
        }
        break;
      }
      auto data = c.exactly(*size);
      // The two extra bytes are the line end after the chunk's data, which its size does not
      // count.
      if (!data || !c.exactly(2)) return std::nullopt;
      request.body += *data;
    }
  } else if (const auto length = request.header("Content-Length")) {
    const auto size = parse_size(trim(*length), 10);
    if (!size || *size > kMaxBodyBytes) return std::nullopt;
    auto data = c.exactly(*size);
    if (!data) return std::nullopt;
    request.body = std::move(*data);
  }
  return request;
}

// A raw response goes out exactly as given: status, headers and body are then ignored.
std::string response_bytes(const ScriptedResponse& r) {
  if (r.raw) return *r.raw;
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " ";
  out += r.reason.empty() ? std::string(http_reason_phrase(r.status)) : r.reason;
  out += "\r\n";
  for (const auto& h : r.headers) out += h.name + ": " + h.value + "\r\n";
  // Framing headers set by the test are kept and none is added, so a test can announce a length
  // that differs from the body.
  const bool framed = find_header(r.headers, "Content-Length") ||
                      find_header(r.headers, "Transfer-Encoding");
  if (!framed) {
    out += r.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                     : "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  }
  if (!find_header(r.headers, "Connection")) {
    out += r.after == ScriptedResponse::After::KeepAlive ? "Connection: keep-alive\r\n"
                                                         : "Connection: close\r\n";
  }
  out += "\r\n";
  if (!r.chunked) {
    out += r.body;
    return out;
  }
  // Two chunks when the body allows, so readers meet a real chunk boundary.
  const auto chunk = [&out](std::string_view part) {
    // A chunk of size 0 ends the body, so an empty half must not be written. It occurs with a body
    // of 0 or 1 bytes.
    if (part.empty()) return;
    char size[32];
    const auto [end, ec] = std::to_chars(size, size + sizeof size, part.size(), 16);
    (void)ec;
    out.append(size, end);
    out += "\r\n";
    out += part;
    out += "\r\n";
  };
  const std::string_view body = r.body;
  // "hello" splits at 5 / 2 = 2 into "he" and "llo", sent as sizes 2 and 3 before the closing 0.
  // Sizes are in hex, so a 10-byte half is announced as "a".
  chunk(body.substr(0, body.size() / 2));
  chunk(body.substr(body.size() / 2));
  out += "0\r\n\r\n";
  return out;
}

}  // namespace

// The view refers to this request's own strings and must not outlive it.
std::optional<std::string_view> RecordedRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

// "/a?b=1" gives "/a"; without a '?' find returns npos and the whole target is returned.
std::string_view RecordedRequest::path() const {
  const std::string_view t = target;
  return t.substr(0, t.find('?'));
}

ScriptedResponse ScriptedResponse::with_status(int status, std::string body) {
  ScriptedResponse r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

ScriptedResponse ScriptedResponse::with_body(std::string body, std::string content_type) {
  ScriptedResponse r;
  r.body = std::move(body);
  r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

// The request is still recorded, but the connection then stays open without a byte of answer until
// the client leaves or the server stops.
ScriptedResponse ScriptedResponse::silent() {
  ScriptedResponse r;
  r.action = Action::NeverAnswer;
  return r;
}

// The request is read and recorded, then the connection ends without an answer.
ScriptedResponse ScriptedResponse::closing() {
  ScriptedResponse r;
  r.action = Action::Close;
  return r;
}

// Lives on the heap at a fixed address, because the threads keep a raw pointer to it while the
// LoopbackHttpServer that owns it may be moved. The listener, stop_fd and port are set before the
// accept thread starts and read without the mutex.
struct LoopbackHttpServer::State {
  UniqueFd listener;
  UniqueFd stop_fd;
  std::uint16_t port = 0;
  std::thread accept_thread;

  mutable std::mutex mutex;
  mutable std::condition_variable requests_changed;
  std::vector<RecordedRequest> requests;
  std::deque<ScriptedResponse> queue;
  ScriptedResponse fallback;
  Handler handler;
  // Counts accepted connections, not requests: three requests over one kept-alive connection add
  // 1.
  std::size_t connections = 0;
  struct Worker {
    std::thread thread;
    // Shared with the thread itself, so the flag keeps its place when the vector moves its
    // Workers.
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;
  bool stopped = false;

  // A handler takes precedence and leaves the queue untouched; without one the queue is used up in
  // order, then the fallback repeats. The request is recorded first, so a waiting test can wake
  // before the answer is sent.
  ScriptedResponse answer_for(const RecordedRequest& request) {
    Handler h;
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      requests_changed.notify_all();
      if (!handler) {
        if (queue.empty()) return fallback;
        ScriptedResponse next = std::move(queue.front());
        queue.pop_front();
        return next;
      }
      h = handler;
    }
    // Called on a copy and without the mutex, so a handler may itself call enqueue() or requests()
    // without deadlock. Handlers of several connections can run at the same time.
    return h(request);
  }

  void serve(UniqueFd fd) {
    Connection c(std::move(fd), stop_fd.get());
    for (;;) {
      auto request = read_request(c);
      if (!request) return;
      const ScriptedResponse response = answer_for(*request);
      if (!c.pause(response.delay)) return;
      switch (response.action) {
        case ScriptedResponse::Action::NeverAnswer:
          c.idle();
          return;
        case ScriptedResponse::Action::Close:
          return;
        case ScriptedResponse::Action::Answer:
          break;
      }
      const std::string bytes = response_bytes(response);
      if (response.cut_after) {
        (void)c.write_all(std::string_view(bytes).substr(0, std::min(*response.cut_after, bytes.size())));
        // The peer sees the connection end in the middle of the response; a cut_after beyond its
        // length sends all of it.
        return;
      }
      if (!c.write_all(bytes)) return;
      switch (response.after) {
        case ScriptedResponse::After::Close:
          return;
        case ScriptedResponse::After::HoldOpen:
          c.idle();
          return;
        case ScriptedResponse::After::KeepAlive:
          break;
      }
    }
  }

  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {stop_fd.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!fd) continue;
      std::lock_guard lock(mutex);
      // stop() may have set this between the poll and the lock; no worker may be added from then
      // on.
      if (stopped) return;
      ++connections;
      // Joins the connections that ended, so a long test does not pile up threads.
      std::erase_if(workers, [](Worker& w) {
        // done is set after serve() has returned, so the thread no longer needs the mutex held
        // here and the join cannot deadlock.
        if (!w.done->load()) return false;
        w.thread.join();
        return true;
      });
      auto done = std::make_shared<std::atomic<bool>>(false);
      workers.push_back({std::thread([this, done, f = std::move(fd)]() mutable {
                           serve(std::move(f));
                           done->store(true);
                         }),
                         done});
    }
  }
};

std::expected<LoopbackHttpServer, std::string> LoopbackHttpServer::start() {
  auto state = std::make_unique<State>();
  state->listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state->listener) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(state->listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one, which getsockname reads back below, so servers in
  // parallel tests do not collide.
  address.sin_port = 0;
  if (::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state->listener.get(), 128) != 0) {
    return std::unexpected(std::string("bind/listen: ") + std::strerror(errno));
  }
  socklen_t length = sizeof address;
  if (::getsockname(state->listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::unexpected(std::string("getsockname: ") + std::strerror(errno));
  }
  state->port = ntohs(address.sin_port);
  state->stop_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->stop_fd) return std::unexpected(std::string("eventfd: ") + std::strerror(errno));
  State* raw = state.get();
  // The socket already listens here, so a client that connects before the thread first polls waits
  // in the backlog.
  state->accept_thread = std::thread([raw] { raw->accept_loop(); });
  return LoopbackHttpServer(std::move(state));
}

LoopbackHttpServer::LoopbackHttpServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
LoopbackHttpServer::LoopbackHttpServer(LoopbackHttpServer&&) noexcept = default;
LoopbackHttpServer& LoopbackHttpServer::operator=(LoopbackHttpServer&& other) noexcept {
  if (this != &other) {
    // The old threads must be joined first: replacing state_ destroys the old State, and
    // destroying a joinable std::thread ends the process.
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}
LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

std::uint16_t LoopbackHttpServer::port() const { return state_->port; }

std::string LoopbackHttpServer::url(std::string_view target) const {
  return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(target);
}

void LoopbackHttpServer::enqueue(ScriptedResponse response) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(response));
}

void LoopbackHttpServer::set_default(ScriptedResponse response) {
  std::lock_guard lock(state_->mutex);
  state_->fallback = std::move(response);
}

void LoopbackHttpServer::set_handler(Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->handler = std::move(handler);
}

// Returns a copy, which later requests do not change.
std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t LoopbackHttpServer::request_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

std::size_t LoopbackHttpServer::connection_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

// n counts from the server's start, not from this call; if that many are already recorded it
// returns true at once. False means the timeout passed first.
bool LoopbackHttpServer::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->requests_changed.wait_for(lock, timeout,
                                           [&] { return state_->requests.size() >= n; });
}

// Can be called again, and on a moved-from server, without effect. The State stays, so the
// recorded requests can still be read afterwards.
void LoopbackHttpServer::stop() {
  if (!state_) return;
  std::vector<State::Worker> workers;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
  }
  // Nobody reads the eventfd, so it stays readable and this one write wakes the accept thread and
  // every connection that polls it.
  const std::uint64_t one = 1;
  (void)!::write(state_->stop_fd.get(), &one, sizeof one);
  if (state_->accept_thread.joinable()) state_->accept_thread.join();
  {
    std::lock_guard lock(state_->mutex);
    workers = std::move(state_->workers);
  }
  // Joined without the mutex, since a worker may still need it in answer_for. A handler that is
  // running is waited for.
  for (auto& w : workers) w.thread.join();
  state_->listener.reset();
}

}  // namespace halvern_platform::testing
