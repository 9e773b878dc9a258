// halvern/mcp/transport/connection.h
//
// One MCP client connection from its first byte to its end. Messages come either as one
// JSON value per line or behind a header block with a Content-Length header; the framing
// is recognized anew for every message until the first JSON line, after which the
// connection speaks lines for good. Each reply goes back in its request's framing.
//
//   std::atomic<bool> running{true};
//   auto ended = handle_connection(std::move(accepted), data_source, running, counters);
//   if (!ended) fmt::print(stderr, "halvern-mcp socket: handle_connection: {}\n", ended.error());
//
// The stream must be a connected stream socket. Reads wake every 250 ms to look at the
// running flag; a partial message survives those wake-ups, but a message must be whole
// within the deadline of its first byte (idle time between messages is unlimited). A
// message that is not JSON gets a -32700 reply with id null and ends the connection; any
// other framing or write failure ends it without a reply. The error texts name the kind
// and position of a fault, never the bytes read.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/server/server.h"
#include "halvern/model/json_document.h"
#include "halvern/platform/unique_fd.h"

namespace halvern_mcp::transport {

inline constexpr std::size_t kReadBufferSize = 8192;
inline constexpr std::size_t kMaxHeaderBlockBytes = 8192;
inline constexpr std::size_t kMaxMessageBytes = std::size_t{16} << 20;  // a line or a declared body
inline constexpr std::chrono::milliseconds kReadTimeout{250};
// How long a message may take from its first byte to its last.
inline constexpr std::chrono::milliseconds kMessageDeadline{30'000};
// The bytes the partial messages of all connections of one server may hold together.
inline constexpr std::size_t kMaxBufferedBytes = std::size_t{64} << 20;

// The bytes that the connections of one server hold in partial messages, bounded. A
// connection whose growth would pass the bound makes room by closing the connection
// with the largest partial message, which may be itself.
class MessageBudget {
 public:
  explicit MessageBudget(std::size_t limit = kMaxBufferedBytes) : limit_(limit) {}
  MessageBudget(const MessageBudget&) = delete;
  MessageBudget& operator=(const MessageBudget&) = delete;

  struct Entry;
  // One connection's account; closing the stream is how a drop reaches its reader, so
  // the account must be left before the stream is closed.
  [[nodiscard]] std::shared_ptr<Entry> join(int stream_fd);
  void leave(const std::shared_ptr<Entry>& entry);
  // Sets the entry's holding to bytes; false when the entry itself is to be dropped.
  [[nodiscard]] bool hold(Entry& entry, std::size_t bytes);
  // Whether the entry was dropped to make room for another.
  [[nodiscard]] bool dropped(const Entry& entry) const;

  [[nodiscard]] std::size_t limit() const { return limit_; }
  [[nodiscard]] std::size_t held() const;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::size_t held_ = 0;
  std::vector<std::shared_ptr<Entry>> entries_;
};

// The bytes of the message being read, in an anonymous mapping of their own, so that
// the memory of a large message goes back to the system as soon as it is done with
// instead of staying in an allocator's arena. Every growth is charged to the budget.
class MessageBuffer {
 public:
  MessageBuffer(MessageBudget* budget, MessageBudget::Entry* entry) : budget_(budget), entry_(entry) {}
  ~MessageBuffer();
  MessageBuffer(const MessageBuffer&) = delete;
  MessageBuffer& operator=(const MessageBuffer&) = delete;

  enum class Grown { Yes, OverBudget, OutOfMemory };

  // Room for at least extra more bytes.
  [[nodiscard]] Grown reserve_more(std::size_t extra);
  [[nodiscard]] Grown push_back(char byte) {
    if (size_ == capacity_) {
      if (const Grown grown = reserve_more(1); grown != Grown::Yes) return grown;
    }
    data_[size_++] = byte;
    return Grown::Yes;
  }
  // The free room after the bytes, for a read straight into the buffer.
  [[nodiscard]] char* tail() { return data_ + size_; }
  [[nodiscard]] std::size_t room() const { return capacity_ - size_; }
  void commit(std::size_t added) { size_ += added; }

  [[nodiscard]] std::string_view view() const { return {data_, size_}; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] bool ends_with(std::string_view suffix) const { return view().ends_with(suffix); }

  // Empties the buffer for the next message; a large mapping is given back.
  void clear();

 private:
  void unmap();

  MessageBudget* budget_;
  MessageBudget::Entry* entry_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The bounds one connection is served under.
struct ConnectionOptions {
  std::chrono::milliseconds message_deadline = kMessageDeadline;
  // Shared by the connections of one server; none: each connection is bounded only by
  // kMaxMessageBytes.
  std::shared_ptr<MessageBudget> budget;
};

// The accepted stream and its read buffer.
class McpSocketConnection {
 public:
  explicit McpSocketConnection(halvern_platform::UniqueFd stream);
  ~McpSocketConnection();
  McpSocketConnection(const McpSocketConnection&) = delete;
  McpSocketConnection& operator=(const McpSocketConnection&) = delete;

  enum class Read { Byte, Timeout, End, Failed };

  // The next byte; Failed leaves the errno in error_number. Interrupted reads are retried.
  [[nodiscard]] Read next_byte(char& byte, int& error_number);
  // Appends up to wanted bytes, never more than out has room for: first those
  // buffered, then one read of the stream, straight into out when a full buffer's
  // worth or more is wanted.
  [[nodiscard]] Read append_some(MessageBuffer& out, std::size_t wanted, int& error_number);
  // Bytes read from the stream and not yet taken.
  [[nodiscard]] std::size_t buffered() const { return end_ - begin_; }
  // Those bytes, after one read of the stream when there were none; consume takes the
  // first n of them.
  [[nodiscard]] Read peek(std::string_view& bytes, int& error_number);
  void consume(std::size_t n) { begin_ += std::min(n, end_ - begin_); }
  // Writes all of bytes; the errno of the failure.
  [[nodiscard]] std::expected<void, int> write_all(std::string_view bytes);
  // Both directions, failures ignored.
  void shutdown();

  [[nodiscard]] int fd() const { return stream_.get(); }

 private:
  [[nodiscard]] Read fill(int& error_number);

  halvern_platform::UniqueFd stream_;
  std::array<char, kReadBufferSize> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// One JSON value of a whole text; none for an empty text; else "parse json line: {error}".
// Nesting is bounded, so a hostile peer cannot exhaust the stack of later walkers.
[[nodiscard]] std::expected<std::optional<halvern_model::Json>, std::string> parse_json_line(std::string_view text);

// The top-level "id" member's number exactly as the text writes it, when the value form
// holds it as a float (an integer beyond 64 bits, a fraction, an exponent); else none.
[[nodiscard]] std::optional<std::string> float_id_literal(std::string_view text);

// Serves one connection until its peer leaves, the running flag clears or a failure:
// nothing for a quiet end, else the error text. The stream is shut down and closed on
// every end.
[[nodiscard]] std::expected<void, std::string> handle_connection(
    halvern_platform::UniqueFd stream, std::shared_ptr<const HalvernMcpDataSource> data_source,
    const std::atomic<bool>& running, std::shared_ptr<McpRuntimeStats> counters);
[[nodiscard]] std::expected<void, std::string> handle_connection(
    halvern_platform::UniqueFd stream, std::shared_ptr<const HalvernMcpDataSource> data_source,
    const std::atomic<bool>& running, std::shared_ptr<McpRuntimeStats> counters, ConnectionOptions options);

}  // namespace halvern_mcp::transport
