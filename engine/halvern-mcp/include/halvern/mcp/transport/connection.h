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
// running flag; a partial message survives those wake-ups. The first framing, parse or
// write failure ends the connection without any reply; the error texts name the kind
// and position of a fault, never the bytes read.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/server/server.h"
#include "halvern/model/json_document.h"
#include "halvern/platform/unique_fd.h"

namespace halvern_mcp::transport {

inline constexpr std::size_t kReadBufferSize = 8192;
inline constexpr std::size_t kMaxHeaderBlockBytes = 8192;
inline constexpr std::size_t kMaxMessageBytes = std::size_t{16} << 20;  // a line or a declared body
inline constexpr std::chrono::milliseconds kReadTimeout{250};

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
  // Appends up to wanted bytes: first those buffered, then one read of the stream,
  // straight into out when a full buffer's worth or more is wanted.
  [[nodiscard]] Read append_some(std::string& out, std::size_t wanted, int& error_number);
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

// Serves one connection until its peer leaves, the running flag clears or a failure:
// nothing for a quiet end, else the error text. The stream is shut down and closed on
// every end.
[[nodiscard]] std::expected<void, std::string> handle_connection(
    halvern_platform::UniqueFd stream, std::shared_ptr<const HalvernMcpDataSource> data_source,
    const std::atomic<bool>& running, std::shared_ptr<McpRuntimeStats> counters);

}  // namespace halvern_mcp::transport
