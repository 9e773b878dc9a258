// halvern/platform/http_response.h
//
// The HTTP/1.1 response side of the small local clients (container engine, browser
// debugging port): the status line, the headers and the body, framed the way
// RFC 9112 says.
//
//   auto stream = SocketStream::connect_unix(path);
//   ... stream->write_all("GET /version HTTP/1.1\r\nHost: docker\r\nConnection: close\r\n\r\n");
//   auto response = halvern_platform::read_http_response(*stream, kMaxHttpResponseBytes);
//   if (response && response->status == 200) use(response->body);
//
// Body framing, in order: "Transfer-Encoding" ending in "chunked" (chunk extensions
// and trailer fields are read and dropped), else "Content-Length" (the body is that
// many bytes; bytes after it are ignored), else everything up to the end of the stream.
// Header names compare without regard to ASCII case. Bytes are returned as received;
// checking that they are UTF-8 is the caller's business.
//
// Errors are texts: "http response missing header terminator" (the stream ended
// before the blank line), "response larger than N bytes", "invalid http status line",
// "invalid Content-Length header", "invalid chunked body: ...", "http response body
// ended early" and the socket's own read errors (socket.h).
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvern/platform/socket.h"

namespace halvern_platform {

// The cap the engine's local clients put on one response: 16 MiB.
inline constexpr std::size_t kMaxHttpResponseBytes = 16 * 1024 * 1024;

struct ParsedHttpResponse {
  int status = 0;      // 200, 404, ...
  std::string reason;  // "OK"; may be empty
  // In the order received, names as sent; a repeated header appears once per line.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // decoded from its framing

  // The value of the first header of that name (ASCII case ignored), trimmed of
  // spaces and tabs; none when absent.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
};

// Decodes a whole response held in bytes; at_end tells whether the stream ended after
// them. Returns none while more bytes are needed to finish the response (never when
// at_end is set: a response cut short then fails).
[[nodiscard]] std::expected<std::optional<ParsedHttpResponse>, std::string> decode_http_response(
    std::string_view bytes, bool at_end);

// Decodes a complete response (the stream ended after bytes).
[[nodiscard]] std::expected<ParsedHttpResponse, std::string> parse_http_response(std::string_view bytes);

// Reads from stream until the response is complete by its framing or the stream ends,
// whichever is first, so a peer that keeps the connection open after a framed body is
// not waited for. More than max_bytes received fails with "response larger than
// <max_bytes> bytes". Read errors (time limits included) come from the stream.
[[nodiscard]] std::expected<ParsedHttpResponse, std::string> read_http_response(SocketStream& stream,
                                                                          std::size_t max_bytes);

}  // namespace halvern_platform
