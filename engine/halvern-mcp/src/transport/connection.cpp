#include "halvern/mcp/transport/connection.h"

#include <malloc.h>
#include <sys/mman.h>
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
// The budget of partial messages

struct MessageBudget::Entry {
  int stream_fd = -1;
  std::size_t bytes = 0;
  std::atomic<bool> dropped{false};  // set under the mutex; its reader looks without it
};

std::shared_ptr<MessageBudget::Entry> MessageBudget::join(int stream_fd) {
  auto entry = std::make_shared<Entry>();
  entry->stream_fd = stream_fd;
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
  return entry;
}

void MessageBudget::leave(const std::shared_ptr<Entry>& entry) {
  std::lock_guard lock(mutex_);
  held_ -= entry->bytes;
  entry->bytes = 0;
  entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
}

bool MessageBudget::hold(Entry& entry, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes <= entry.bytes) {
    held_ -= entry.bytes - bytes;
    entry.bytes = bytes;
    return true;
  }
  if (entry.dropped.load(std::memory_order_relaxed)) return false;
  const std::size_t more = bytes - entry.bytes;
  while (held_ + more > limit_) {
    Entry* largest = nullptr;
    for (const auto& other : entries_) {
      if (other.get() == &entry || other->dropped.load(std::memory_order_relaxed) || other->bytes == 0) continue;
      if (largest == nullptr || other->bytes > largest->bytes) largest = other.get();
    }
    // Ties go against the one that asks.
    if (largest == nullptr || largest->bytes <= bytes) {
      // What it holds goes back now, not when its reader gets round to leaving: counted
      // meanwhile, it would make the next asker drop messages that fit.
      entry.dropped.store(true, std::memory_order_relaxed);
      held_ -= entry.bytes;
      entry.bytes = 0;
      return false;
    }
    // Its reader sees the end of its stream at once and finds itself dropped; the entry
    // is still listed, so the stream is still open and its number is still its own.
    largest->dropped.store(true, std::memory_order_relaxed);
    held_ -= largest->bytes;
    largest->bytes = 0;
    (void)::shutdown(largest->stream_fd, SHUT_RDWR);
  }
  held_ += more;
  entry.bytes = bytes;
  return true;
}

bool MessageBudget::dropped(const Entry& entry) const { return entry.dropped.load(std::memory_order_relaxed); }

std::size_t MessageBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

// ---------------------------------------------------------------------------------------
// The message buffer

namespace {

// Kept between messages; beyond it the buffer grows in steps and is given back whole.
constexpr std::size_t kKeptBufferBytes = std::size_t{64} << 10;
constexpr std::size_t kGrowthStep = std::size_t{1} << 20;

}  // namespace

MessageBuffer::~MessageBuffer() { unmap(); }

MessageBuffer::Grown MessageBuffer::reserve_more(std::size_t extra) {
  if (capacity_ - size_ >= extra) return Grown::Yes;
  const std::size_t needed = size_ + extra;
  std::size_t next = capacity_ == 0 ? kKeptBufferBytes : capacity_;
  while (next < needed) next = next < kGrowthStep ? next * 2 : next + kGrowthStep;
  if (budget_ != nullptr && !budget_->hold(*entry_, next)) return Grown::OverBudget;
  void* mapped = data_ == nullptr
                     ? ::mmap(nullptr, next, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                     : ::mremap(data_, capacity_, next, MREMAP_MAYMOVE);
  if (mapped == MAP_FAILED) {
    if (budget_ != nullptr) (void)budget_->hold(*entry_, capacity_);
    return Grown::OutOfMemory;
  }
  data_ = static_cast<char*>(mapped);
  capacity_ = next;
  return Grown::Yes;
}

void MessageBuffer::clear() {
  size_ = 0;
  if (capacity_ > kKeptBufferBytes) unmap();
}

void MessageBuffer::unmap() {
  if (data_ != nullptr) (void)::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  if (budget_ != nullptr) (void)budget_->hold(*entry_, 0);
}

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

McpSocketConnection::Read McpSocketConnection::peek(std::string_view& bytes, int& error_number) {
  if (begin_ == end_) {
    const Read filled = fill(error_number);
    if (filled != Read::Byte) return filled;
  }
  bytes = std::string_view(buffer_.data() + begin_, end_ - begin_);
  return Read::Byte;
}

McpSocketConnection::Read McpSocketConnection::append_some(MessageBuffer& out, std::size_t wanted,
                                                           int& error_number) {
  wanted = std::min(wanted, out.room());
  if (wanted == 0) return Read::Byte;
  if (begin_ == end_ && wanted >= buffer_.size()) {
    // Straight into the body; it grows by what arrives, never by what was declared.
    for (;;) {
      const ssize_t got = ::recv(stream_.get(), out.tail(), wanted, 0);
      if (got > 0) {
        out.commit(static_cast<std::size_t>(got));
        return Read::Byte;
      }
      if (got < 0 && errno == EINTR) continue;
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
  std::memcpy(out.tail(), buffer_.data() + begin_, take);
  out.commit(take);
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
  for (const std::string_view quoting : {"; last read:", " parsing '"}) {
    if (const auto cut = error.find(quoting); cut != std::string::npos) error.resize(cut);
  }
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

// Walks a text the value reader has already accepted, for the raw token of the top-level
// "id" member. A repeated key counts at its last occurrence, as in the value.
class IdLiteralScan {
 public:
  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(Json::number_integer_t) { return scalar(); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(); }
  bool number_float(Json::number_float_t, const std::string& text) {
    if (depth_ == 1 && at_id_) literal_ = text;
    return true;
  }
  bool string(Json::string_t&) { return scalar(); }
  bool binary(Json::binary_t&) { return scalar(); }
  bool key(Json::string_t& name) {
    if (depth_ == 1) at_id_ = name == "id";
    return true;
  }
  bool start_object(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<std::string> literal_;

 private:
  bool scalar() {
    if (depth_ == 1 && at_id_) literal_.reset();
    return true;
  }
  bool open() {
    (void)scalar();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool at_id_ = false;
};

// ---------------------------------------------------------------------------------------
// Reading messages

enum class Framing { Header, Line };

struct Outcome {
  enum class Kind { Value, End, Nothing, Failed };
  Kind kind;
  Json value;
  std::string error;
  bool not_json = false;              // a failure the client is told of with -32700
  std::optional<std::string> id_text{};  // the id's number as written, when the value rounds it
  std::size_t bytes = 0;              // the message's size on the wire

  static Outcome of_value(Json v) { return {Kind::Value, std::move(v), {}}; }
  static Outcome end() { return {Kind::End, nullptr, {}}; }
  static Outcome nothing() { return {Kind::Nothing, nullptr, {}}; }
  static Outcome failed(std::string e) { return {Kind::Failed, nullptr, std::move(e)}; }
  static Outcome unparsable(std::string e) {
    Outcome outcome = failed(std::move(e));
    outcome.not_json = true;
    return outcome;
  }
};

class MessageReader {
 public:
  MessageReader(McpSocketConnection& connection, const std::atomic<bool>& running, const ConnectionOptions& options,
                MessageBudget::Entry* entry)
      : connection_(connection),
        running_(running),
        deadline_after_(options.message_deadline),
        budget_(options.budget.get()),
        entry_(entry),
        buffer_(budget_, entry) {}

  [[nodiscard]] Framing framing() const { return framing_; }

  Outcome read() {
    buffer_.clear();
    started_ = false;
    return framing_ == Framing::Header ? read_header_framed() : read_line();
  }

 private:
  // A read timeout only wakes us to look at the running flag; what has arrived of the
  // message so far is kept.
  [[nodiscard]] bool stopped() const { return !running_.load(std::memory_order_acquire); }

  void start_message() {
    if (started_) return;
    started_ = true;
    deadline_ = std::chrono::steady_clock::now() + deadline_after_;
  }
  // A message must be whole within its deadline, so that a client that stalls or
  // trickles cannot keep its thread and buffer for ever; between messages there is none.
  [[nodiscard]] bool expired() const { return started_ && std::chrono::steady_clock::now() >= deadline_; }
  [[nodiscard]] Outcome expired_failure() const {
    return Outcome::failed(fmt::format("message incomplete {} ms after its first byte", deadline_after_.count()));
  }
  [[nodiscard]] bool dropped_for_room() const { return budget_ != nullptr && budget_->dropped(*entry_); }
  [[nodiscard]] Outcome room_failure() const {
    return Outcome::failed(fmt::format(
        "messages buffered across connections exceed {} MiB: the largest partial message was dropped",
        budget_->limit() >> 20));
  }
  [[nodiscard]] Outcome growth_failure(MessageBuffer::Grown grown) const {
    if (grown == MessageBuffer::Grown::OverBudget) return room_failure();
    return Outcome::failed("reserve message buffer: " + os_error_text(ENOMEM));
  }
  // Looked at once the bytes of one read are used up, so a trickle meets its deadline
  // and a drop for room is seen even while bytes still arrive.
  [[nodiscard]] std::optional<Outcome> between_reads() const {
    if (connection_.buffered() != 0) return std::nullopt;
    if (dropped_for_room()) return room_failure();
    if (expired()) return expired_failure();
    return std::nullopt;
  }
  // The end of the stream or a failed read may be a drop for room: that is the cause.
  [[nodiscard]] std::optional<Outcome> drop_cause() const {
    if (dropped_for_room()) return room_failure();
    return std::nullopt;
  }

  Outcome parsed(std::string_view text, std::string_view failure_prefix) {
    auto value = parse_bounded(text);
    if (!value) return Outcome::unparsable(std::string(failure_prefix) + value.error());
    Outcome outcome = Outcome::of_value(std::move(*value));
    if (outcome.value.is_object()) {
      if (const auto id = outcome.value.find("id"); id != outcome.value.end() && id->is_number_float())
        outcome.id_text = float_id_literal(text);
    }
    outcome.bytes = buffer_.size();
    buffer_.clear();
    return outcome;
  }

  Outcome json_line(std::string_view trimmed) {
    framing_ = Framing::Line;
    if (trimmed.empty()) return Outcome::nothing();
    return parsed(trimmed, "parse json line: ");
  }

  Outcome read_header_framed() {
    MessageBuffer& block = buffer_;
    char first = 0;  // the first byte that is not white space
    for (;;) {
      char byte = 0;
      int error_number = 0;
      switch (connection_.next_byte(byte, error_number)) {
        case McpSocketConnection::Read::Timeout:
          if (stopped()) return Outcome::end();
          if (expired()) return expired_failure();
          continue;
        case McpSocketConnection::Read::Failed:
          if (auto cause = drop_cause()) return std::move(*cause);
          return Outcome::failed("read header: " + os_error_text(error_number));
        case McpSocketConnection::Read::End:
          if (auto cause = drop_cause()) return std::move(*cause);
          if (first == 0) return Outcome::end();  // nothing but white space
          return Outcome::failed("unexpected EOF while reading headers");
        case McpSocketConnection::Read::Byte:
          break;
      }
      start_message();
      // Blank lines before a message are no header block of their own.
      if (first == 0 && byte == '\n') {
        block.clear();
        started_ = false;
        continue;
      }
      if (const auto grown = block.push_back(byte); grown != MessageBuffer::Grown::Yes) return growth_failure(grown);
      if (first == 0 && !is_message_space(byte)) first = byte;
      if (first == '{' || first == '[') return read_rest_of_line("read header: ");
      if (block.size() > kMaxHeaderBlockBytes) return Outcome::failed("header block exceeds 8192 bytes");
      if (block.ends_with("\r\n\r\n") || block.ends_with("\n\n")) return read_body();
      if (auto stalled = between_reads()) return std::move(*stalled);
    }
  }

  // The header block is in the buffer; the body takes its place.
  Outcome read_body() {
    if (auto bad = halvern_platform::validate_utf8(buffer_.view())) {
      return Outcome::failed("header utf8: " + halvern_platform::describe_utf8_error(*bad));
    }
    const auto length = declared_length(buffer_.view());
    if (!length) return Outcome::failed("missing Content-Length");
    if (*length > kMaxMessageBytes) return Outcome::failed(fmt::format("Content-Length {} exceeds 16 MiB", *length));
    const auto wanted = static_cast<std::size_t>(*length);
    MessageBuffer& body = buffer_;
    body.clear();
    while (body.size() < wanted) {
      const std::size_t missing = wanted - body.size();
      if (body.room() == 0) {
        const auto grown = body.reserve_more(std::min(missing, std::size_t{64} << 10));
        if (grown != MessageBuffer::Grown::Yes) return growth_failure(grown);
      }
      int error_number = 0;
      switch (connection_.append_some(body, missing, error_number)) {
        case McpSocketConnection::Read::Byte:
          break;
        case McpSocketConnection::Read::Timeout:
          // A client stalled inside a body must not hold up a stop of the server.
          if (stopped()) return Outcome::end();
          break;
        case McpSocketConnection::Read::End:
          if (auto cause = drop_cause()) return std::move(*cause);
          return Outcome::failed("unexpected EOF while reading body");
        case McpSocketConnection::Read::Failed:
          if (auto cause = drop_cause()) return std::move(*cause);
          return Outcome::failed("read body: " + os_error_text(error_number));
      }
      if (body.size() < wanted) {
        if (auto stalled = between_reads()) return std::move(*stalled);
      }
    }
    return parsed(body.view(), "parse json: ");
  }

  Outcome read_line() { return read_rest_of_line("read json line: "); }

  // The rest of a JSON line after what the buffer holds of it, taken a buffer's worth at
  // a time.
  Outcome read_rest_of_line(std::string_view read_failure) {
    MessageBuffer& line = buffer_;
    for (;;) {
      std::string_view bytes;
      int error_number = 0;
      switch (connection_.peek(bytes, error_number)) {
        case McpSocketConnection::Read::Timeout:
          if (stopped()) return Outcome::end();
          if (expired()) return expired_failure();
          continue;
        case McpSocketConnection::Read::Failed:
          if (auto cause = drop_cause()) return std::move(*cause);
          return Outcome::failed(std::string(read_failure) + os_error_text(error_number));
        case McpSocketConnection::Read::End:
          if (auto cause = drop_cause()) return std::move(*cause);
          if (line.empty()) return Outcome::end();
          return json_line(trim_message_space(line.view()));
        case McpSocketConnection::Read::Byte:
          break;
      }
      start_message();
      const auto feed = bytes.find('\n');
      // One byte past the limit is enough to know the line is too long.
      std::size_t take = feed == std::string_view::npos ? bytes.size() : feed + 1;
      take = std::min(take, kMaxMessageBytes + 1 - std::min(line.size(), kMaxMessageBytes));
      if (const auto grown = line.reserve_more(take); grown != MessageBuffer::Grown::Yes) return growth_failure(grown);
      std::memcpy(line.tail(), bytes.data(), take);
      line.commit(take);
      connection_.consume(take);
      if (line.size() > kMaxMessageBytes) return Outcome::failed("json line exceeds 16 MiB");
      if (feed != std::string_view::npos && take == feed + 1) return json_line(trim_message_space(line.view()));
      if (auto stalled = between_reads()) return std::move(*stalled);
    }
  }

  McpSocketConnection& connection_;
  const std::atomic<bool>& running_;
  const std::chrono::milliseconds deadline_after_;
  MessageBudget* budget_;
  MessageBudget::Entry* entry_;
  MessageBuffer buffer_;
  Framing framing_ = Framing::Header;
  bool started_ = false;
  std::chrono::steady_clock::time_point deadline_{};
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

// A message or reply of this size leaves free pages in the allocator's arenas that
// would otherwise stay with the process.
constexpr std::size_t kTrimAfterBytes = std::size_t{1} << 20;

// The connection's account in the shared budget, left before the stream is closed.
class BudgetShare {
 public:
  BudgetShare(std::shared_ptr<MessageBudget> budget, int stream_fd) : budget_(std::move(budget)) {
    if (budget_) entry_ = budget_->join(stream_fd);
  }
  ~BudgetShare() {
    if (budget_) budget_->leave(entry_);
  }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;
  [[nodiscard]] MessageBudget::Entry* entry() const { return entry_.get(); }

 private:
  std::shared_ptr<MessageBudget> budget_;
  std::shared_ptr<MessageBudget::Entry> entry_;
};

std::expected<void, std::string> serve(McpSocketConnection& connection,
                                       std::shared_ptr<const HalvernMcpDataSource> data_source,
                                       const std::atomic<bool>& running, std::shared_ptr<McpRuntimeStats> counters,
                                       const ConnectionOptions& options) {
  const timeval timeout{0, static_cast<suseconds_t>(kReadTimeout.count() * 1000)};
  if (::setsockopt(connection.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    const int set_error = errno;
    char probe = 0;
    if (::recv(connection.fd(), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return {};
    return std::unexpected("set MCP socket read timeout: " + os_error_text(set_error));
  }
  const BudgetShare share(options.budget, connection.fd());
  HalvernMcpServer server(std::move(data_source), std::move(counters), &running);
  MessageReader reader(connection, running, options, share.entry());
  for (;;) {
    Outcome message = reader.read();
    switch (message.kind) {
      case Outcome::Kind::Failed:
        if (message.not_json) {
          // The client learns why its connection ends; the reply names no byte it sent.
          if (auto encoded = encode_response(parse_error_response()))
            (void)write_reply(connection, reader.framing(), *encoded);
        }
        return std::unexpected(std::move(message.error));
      case Outcome::Kind::End:
        return {};
      case Outcome::Kind::Nothing:
        if (!running.load(std::memory_order_acquire)) return {};
        continue;
      case Outcome::Kind::Value:
        break;
    }
    auto response = server.handle_message(message.value);
    message.value = nullptr;
    std::size_t reply_bytes = 0;
    if (response) {
      response->id_text = std::move(message.id_text);
      auto encoded = encode_response(*response);
      response.reset();
      if (!encoded) return std::unexpected(std::move(encoded.error()));
      reply_bytes = encoded->size();
      if (auto written = write_reply(connection, reader.framing(), *encoded); !written) return written;
    }
    if (message.bytes >= kTrimAfterBytes || reply_bytes >= kTrimAfterBytes) (void)::malloc_trim(0);
  }
}

}  // namespace

std::expected<std::optional<Json>, std::string> parse_json_line(std::string_view text) {
  if (text.empty()) return std::optional<Json>();
  auto parsed = parse_bounded(text);
  if (!parsed) return std::unexpected("parse json line: " + parsed.error());
  return std::optional<Json>(std::move(*parsed));
}

std::optional<std::string> float_id_literal(std::string_view text) {
  IdLiteralScan scan;
  if (!Json::sax_parse(text.begin(), text.end(), &scan, Json::input_format_t::json, true)) return std::nullopt;
  return std::move(scan.literal_);
}

std::expected<void, std::string> handle_connection(halvern_platform::UniqueFd stream,
                                                   std::shared_ptr<const HalvernMcpDataSource> data_source,
                                                   const std::atomic<bool>& running,
                                                   std::shared_ptr<McpRuntimeStats> counters) {
  return handle_connection(std::move(stream), std::move(data_source), running, std::move(counters),
                           ConnectionOptions{});
}

std::expected<void, std::string> handle_connection(halvern_platform::UniqueFd stream,
                                                   std::shared_ptr<const HalvernMcpDataSource> data_source,
                                                   const std::atomic<bool>& running,
                                                   std::shared_ptr<McpRuntimeStats> counters,
                                                   ConnectionOptions options) {
  McpSocketConnection connection(std::move(stream));
  auto ended = serve(connection, std::move(data_source), running, std::move(counters), options);
  connection.shutdown();
  return ended;
}

}  // namespace halvern_mcp::transport
