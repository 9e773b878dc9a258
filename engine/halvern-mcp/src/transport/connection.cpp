#include "halvern/mcp/transport/connection.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/model/json_parse.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"

namespace halvern_mcp::transport {

using halvern_model::Json;
using halvern_platform::os_error_text;

// ---------------------------------------------------------------------------------------
// The stream

McpSocketConnection::McpSocketConnection(halvern_platform::UniqueFd stream) : stream_(std::move(stream)) {}

McpSocketConnection::~McpSocketConnection() = default;

McpSocketConnection::Read McpSocketConnection::fill(int& error_number) {
  for (;;) {
    const ssize_t got = ::recv(stream_.get(), buffer_.data(), buffer_.size(), 0);
    if (got > 0) {
      begin_ = 0;
      end_ = static_cast<std::size_t>(got);
      return Read::Byte;
    }
    if (got == 0) return Read::End;
    // A receive timeout can interrupt even under SA_RESTART; the connection is healthy.
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Read::Timeout;
    error_number = errno;
    return Read::Failed;
  }
}

McpSocketConnection::Read McpSocketConnection::next_byte(char& byte, int& error_number) {
  if (begin_ == end_) {
    const Read filled = fill(error_number);
    if (filled != Read::Byte) return filled;
  }
  byte = buffer_[begin_++];
  return Read::Byte;
}

McpSocketConnection::Read McpSocketConnection::append_some(std::string& out, std::size_t wanted,
                                                           int& error_number) {
  if (wanted == 0) return Read::Byte;
  if (begin_ == end_ && wanted >= buffer_.size()) {
    // Straight into the body; it grows by what arrives, never by what was declared.
    const std::size_t chunk = std::min<std::size_t>(wanted, std::size_t{64} << 10);
    const std::size_t old_size = out.size();
    out.resize(old_size + chunk);
    for (;;) {
      const ssize_t got = ::recv(stream_.get(), out.data() + old_size, chunk, 0);
      if (got > 0) {
        out.resize(old_size + static_cast<std::size_t>(got));
        return Read::Byte;
      }
      if (got < 0 && errno == EINTR) continue;
      out.resize(old_size);
      if (got == 0) return Read::End;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Read::Timeout;
      error_number = errno;
      return Read::Failed;
    }
  }
  if (begin_ == end_) {
    const Read filled = fill(error_number);
    if (filled != Read::Byte) return filled;
  }
  const std::size_t take = std::min(wanted, end_ - begin_);
  out.append(buffer_.data() + begin_, take);
  begin_ += take;
  return Read::Byte;
}

std::expected<void, int> McpSocketConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that left gives EPIPE, never SIGPIPE for the host process.
    const ssize_t sent = ::send(stream_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

void McpSocketConnection::shutdown() { (void)::shutdown(stream_.get(), SHUT_RDWR); }

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

bool is_message_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_message_space(std::string_view text) {
  while (!text.empty() && is_message_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_message_space(text.back())) text.remove_suffix(1);
  return text;
}

// The reader's text names the position and the kind of fault; the bytes it quotes after
// "last read" may hold a client's secrets and never reach the log.
std::string without_quoted_input(std::string error) {
  if (const auto cut = error.find("; last read:"); cut != std::string::npos) error.resize(cut);
  return error;
}

std::expected<Json, std::string> parse_bounded(std::string_view text) {
  auto parsed = halvern_model::parse_json_limited(text);
  if (!parsed) return std::unexpected(without_quoted_input(std::move(parsed.error())));
  return parsed;
}

// The body length a header block declares, from its first usable Content-Length line.
std::optional<std::uint64_t> declared_length(std::string_view block) {
  std::optional<std::uint64_t> found;
  halvern_platform::for_each_line(block, [&](std::string_view line) {
    if (found) return;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = line.substr(0, colon);
    if (name.size() != 14 || ascii_lowercase(name) != "content-length") return;
    const std::string_view value = trim_white_space(line.substr(colon + 1));
    std::string_view digits = value;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return;
    found = halvern_platform::parse_number<std::uint64_t>(digits);
  });
  return found;
}

// ---------------------------------------------------------------------------------------
// Reading messages

enum class Framing { Header, Line };

struct Outcome {
  enum class Kind { Value, End, Nothing, Failed };
  Kind kind;
  Json value;
  std::string error;

  static Outcome of_value(Json v) { return {Kind::Value, std::move(v), {}}; }
  static Outcome end() { return {Kind::End, nullptr, {}}; }
  static Outcome nothing() { return {Kind::Nothing, nullptr, {}}; }
  static Outcome failed(std::string e) { return {Kind::Failed, nullptr, std::move(e)}; }
};

class MessageReader {
 public:
  MessageReader(McpSocketConnection& connection, const std::atomic<bool>& running)
      : connection_(connection), running_(running) {}

  [[nodiscard]] Framing framing() const { return framing_; }

  Outcome read() { return framing_ == Framing::Header ? read_header_framed() : read_line(); }

 private:
  // A read timeout only wakes us to look at the running flag; what has arrived of the
  // message so far is kept.
  [[nodiscard]] bool stopped() const { return !running_.load(std::memory_order_acquire); }

  Outcome json_line(std::string_view trimmed) {
    framing_ = Framing::Line;
    auto parsed = parse_json_line(trimmed);
    if (!parsed) return Outcome::failed(std::move(parsed.error()));
    if (!*parsed) return Outcome::nothing();
    return Outcome::of_value(std::move(**parsed));
  }

  Outcome read_header_framed() {
    std::string block;
    char first = 0;  // the first byte that is not white space
    for (;;) {
      char byte = 0;
      int error_number = 0;
      switch (connection_.next_byte(byte, error_number)) {
        case McpSocketConnection::Read::Timeout:
          if (stopped()) return Outcome::end();
          continue;
        case McpSocketConnection::Read::Failed:
          return Outcome::failed("read header: " + os_error_text(error_number));
        case McpSocketConnection::Read::End:
          if (block.empty()) return Outcome::end();
          if (first == '{' || first == '[') return json_line(trim_message_space(block));
          return Outcome::failed("unexpected EOF while reading headers");
        case McpSocketConnection::Read::Byte:
          break;
      }
      block += byte;
      if (first == 0 && !is_message_space(byte)) first = byte;
      const bool json_like = first == '{' || first == '[';
      if (json_like) {
        if (byte == '\n') return json_line(trim_message_space(block));
        if (block.size() > kMaxMessageBytes) return Outcome::failed("json line exceeds 16 MiB");
        continue;
      }
      if (block.size() > kMaxHeaderBlockBytes) return Outcome::failed("header block exceeds 8192 bytes");
      if (block.ends_with("\r\n\r\n") || block.ends_with("\n\n")) return read_body_of(block);
    }
  }

  Outcome read_body_of(const std::string& block) {
    if (auto bad = halvern_platform::validate_utf8(block)) {
      return Outcome::failed("header utf8: " + halvern_platform::describe_utf8_error(*bad));
    }
    const auto length = declared_length(block);
    if (!length) return Outcome::failed("missing Content-Length");
    if (*length > kMaxMessageBytes) return Outcome::failed(fmt::format("Content-Length {} exceeds 16 MiB", *length));
    const auto wanted = static_cast<std::size_t>(*length);
    std::string body;
    body.reserve(std::min(wanted, kReadBufferSize));
    while (body.size() < wanted) {
      int error_number = 0;
      switch (connection_.append_some(body, wanted - body.size(), error_number)) {
        case McpSocketConnection::Read::Byte:
          break;
        case McpSocketConnection::Read::Timeout:
          // A client stalled inside a body must not hold up a stop of the server.
          if (stopped()) return Outcome::end();
          break;
        case McpSocketConnection::Read::End:
          return Outcome::failed("unexpected EOF while reading body");
        case McpSocketConnection::Read::Failed:
          return Outcome::failed("read body: " + os_error_text(error_number));
      }
    }
    auto parsed = parse_bounded(body);
    if (!parsed) return Outcome::failed("parse json: " + parsed.error());
    return Outcome::of_value(std::move(*parsed));
  }

  Outcome read_line() {
    std::string line;
    for (;;) {
      char byte = 0;
      int error_number = 0;
      switch (connection_.next_byte(byte, error_number)) {
        case McpSocketConnection::Read::Timeout:
          if (stopped()) return Outcome::end();
          continue;
        case McpSocketConnection::Read::Failed:
          return Outcome::failed("read json line: " + os_error_text(error_number));
        case McpSocketConnection::Read::End:
          if (line.empty()) return Outcome::end();
          return json_line(trim_message_space(line));
        case McpSocketConnection::Read::Byte:
          break;
      }
      line += byte;
      if (byte == '\n') return json_line(trim_message_space(line));
      if (line.size() > kMaxMessageBytes) return Outcome::failed("json line exceeds 16 MiB");
    }
  }

  McpSocketConnection& connection_;
  const std::atomic<bool>& running_;
  Framing framing_ = Framing::Header;
};

std::expected<void, std::string> write_reply(McpSocketConnection& connection, Framing framing,
                                             const std::string& json) {
  if (framing == Framing::Line) {
    if (auto written = connection.write_all(json); !written)
      return std::unexpected("write json line: " + os_error_text(written.error()));
    if (auto written = connection.write_all("\n"); !written)
      return std::unexpected("write json line terminator: " + os_error_text(written.error()));
    return {};
  }
  const std::string header = fmt::format("Content-Length: {}\r\n\r\n", json.size());
  if (auto written = connection.write_all(header); !written)
    return std::unexpected("write header: " + os_error_text(written.error()));
  if (auto written = connection.write_all(json); !written)
    return std::unexpected("write body: " + os_error_text(written.error()));
  return {};
}

std::expected<void, std::string> serve(McpSocketConnection& connection,
                                       std::shared_ptr<const HalvernMcpDataSource> data_source,
                                       const std::atomic<bool>& running, std::shared_ptr<McpRuntimeStats> counters) {
  const timeval timeout{0, static_cast<suseconds_t>(kReadTimeout.count() * 1000)};
  if (::setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    const int set_error = errno;
    char probe = 0;
    if (::recv(connection.fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return {};
    return std::unexpected("set MCP socket read timeout: " + os_error_text(set_error));
  }
  HalvernMcpServer server(std::move(data_source), std::move(counters), &running);
  MessageReader reader(connection, running);
  for (;;) {
    Outcome message = reader.read();
    switch (message.kind) {
      case Outcome::Kind::Failed:
        return std::unexpected(std::move(message.error));
      case Outcome::Kind::End:
        return {};
      case Outcome::Kind::Nothing:
        if (!running.load(std::memory_order_acquire)) return {};
        continue;
      case Outcome::Kind::Value:
        break;
    }
    const auto response = server.handle_message(message.value);
    if (!response) continue;
    auto encoded = encode_response(*response);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    if (auto written = write_reply(connection, reader.framing(), *encoded); !written) return written;
  }
}

}  // namespace

std::expected<std::optional<Json>, std::string> parse_json_line(std::string_view text) {
  if (text.empty()) return std::optional<Json>();
  auto parsed = parse_bounded(text);
  if (!parsed) return std::unexpected("parse json line: " + parsed.error());
  return std::optional<Json>(std::move(*parsed));
}

std::expected<void, std::string> handle_connection(halvern_platform::UniqueFd stream,
                                                   std::shared_ptr<const HalvernMcpDataSource> data_source,
                                                   const std::atomic<bool>& running,
                                                   std::shared_ptr<McpRuntimeStats> counters) {
  McpSocketConnection connection(std::move(stream));
  auto ended = serve(connection, std::move(data_source), running, std::move(counters));
  connection.shutdown();
  return ended;
}

}  // namespace halvern_mcp::transport
