/*
 * Decodes raw HTTP/1.x response bytes into status, reason, headers and body, either from a buffer
 * or from a SocketStream as data arrives. ResponseDecoder does the work for the public functions:
 * the head selects one of three framings, and the body is then taken by that rule. Each feed()
 * call must get all bytes since the start of the response, not just the new ones, because the
 * decoder keeps offsets into them and no copy. A decoder serves a single response, since the
 * finished one is moved out.
 */
#include "halvern/platform/http_response.h"

#include <charconv>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace halvern_platform {

namespace {

constexpr std::string_view kCrlf = "\r\n";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::unexpected<std::string> chunk_error(std::string_view what) {
  return std::unexpected(fmt::format("invalid chunked body: {}", what));
}

// How the end of the body is found: by chunk sizes, by a known byte count, or by the end of the
// stream.
enum class Framing { Chunked, Length, ToEnd };

// Decodes one response as its bytes arrive. The head is parsed once; chunked bodies are
// decoded from where the last call stopped, so feeding a large body piecewise stays linear.
class ResponseDecoder {
 public:
  // The response when complete; none while more bytes are needed.
  std::expected<std::optional<ParsedHttpResponse>, std::string> feed(std::string_view bytes, bool at_end) {
    if (!head_done_) {
      const auto end = bytes.find("\r\n\r\n", scanned_);
      if (end == std::string_view::npos) {
        // The last three bytes may be the start of a terminator that is split between two reads,
        // so the next search begins with them: after 100 bytes it starts at 97.
        scanned_ = bytes.size() < 3 ? 0 : bytes.size() - 3;
        if (at_end) return std::unexpected(std::string("http response missing header terminator"));
        return std::optional<ParsedHttpResponse>{};
      }
      if (auto parsed = parse_head(bytes.substr(0, end)); !parsed) {
        return std::unexpected(parsed.error());
      }
      head_done_ = true;
      // Skips the four terminator bytes; from here on pos_ marks the start of the body, or of the
      // next undecoded chunk line.
      pos_ = end + 4;
    }
    switch (framing_) {
      case Framing::Length:
        // pos_ is never beyond the end of the buffer, so the subtraction cannot wrap. Bytes after
        // the announced length are ignored.
        if (bytes.size() - pos_ >= length_) {
          response_.body.assign(bytes.substr(pos_, length_));
          return std::optional<ParsedHttpResponse>(std::move(response_));
        }
        if (at_end) return std::unexpected(std::string("http response body ended early"));
        return std::optional<ParsedHttpResponse>{};
      case Framing::ToEnd:
        // Without a length or chunks, the end of the stream is the one sign that the body is
        // complete.
        if (!at_end) return std::optional<ParsedHttpResponse>{};
        response_.body.assign(bytes.substr(pos_));
        return std::optional<ParsedHttpResponse>(std::move(response_));
      case Framing::Chunked:
        break;
    }
    auto done = decode_chunks(bytes);
    if (!done) return std::unexpected(done.error());
    if (*done) return std::optional<ParsedHttpResponse>(std::move(response_));
    if (at_end) return chunk_error("the stream ended inside the body");
    return std::optional<ParsedHttpResponse>{};
  }

 private:
  // Gets the head without its final blank line, so the last header line has no CRLF and the loop
  // ends when none is found. The order of the checks after it matters: the status comes first,
  // then chunked coding, which wins over Content-Length.
  std::expected<void, std::string> parse_head(std::string_view head) {
    auto line_end = head.find(kCrlf);
    const std::string_view status_line = head.substr(0, line_end);
    if (auto ok = parse_status_line(status_line); !ok) return ok;
    while (line_end != std::string_view::npos) {
      head.remove_prefix(line_end + 2);
      line_end = head.find(kCrlf);
      const std::string_view line = head.substr(0, line_end);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) {
        return std::unexpected(std::string("invalid http header line"));
      }
      response_.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim_blanks(line.substr(colon + 1))));
    }
    // Responses that never carry a body.
    if ((response_.status >= 100 && response_.status < 200) || response_.status == 204 ||
        response_.status == 304) {
      // A length of 0 completes the response at once, whatever Content-Length says; a 304 may
      // announce the size of a body it does not send.
      framing_ = Framing::Length;
      length_ = 0;
      return {};
    }
    // Only the last coding in the list decides the framing, so "gzip, chunked" is read as chunks,
    // and the joined body is still compressed.
    if (auto coding = response_.header("Transfer-Encoding")) {
      std::string_view last = *coding;
      if (const auto comma = last.rfind(','); comma != std::string_view::npos) {
        last = last.substr(comma + 1);
      }
      if (equals_ignoring_case(trim_blanks(last), "chunked")) {
        framing_ = Framing::Chunked;
        return {};
      }
    }
    if (auto length = response_.header("Content-Length")) {
      std::uint64_t value = 0;
      const auto* first = length->data();
      const auto* last = first + length->size();
      const auto [ptr, ec] = std::from_chars(first, last, value);
      // from_chars takes no sign or leading blank and stops at the first non-digit, so "+5" and
      // "12, 12" are refused, as are empty text and numbers that overflow.
      if (length->empty() || ec != std::errc() || ptr != last ||
          value > std::numeric_limits<std::size_t>::max() / 2) {
        return std::unexpected(std::string("invalid Content-Length header"));
      }
      framing_ = Framing::Length;
      length_ = static_cast<std::size_t>(value);
      return {};
    }
    framing_ = Framing::ToEnd;
    return {};
  }

  std::expected<void, std::string> parse_status_line(std::string_view line) {
    // HTTP/1.x SP 3DIGIT [SP reason]
    if (line.size() < 12 || !line.starts_with("HTTP/1.") || line[8] != ' ') {
      return std::unexpected(std::string("invalid http status line"));
    }
    // In "HTTP/1.1 200 OK" the digits stand at 9 to 11 and the reason starts at 13. The size check
    // above makes these indexes valid.
    int status = 0;
    for (std::size_t i = 9; i < 12; ++i) {
      if (line[i] < '0' || line[i] > '9') {
        return std::unexpected(std::string("invalid http status line"));
      }
      status = status * 10 + (line[i] - '0');
    }
    // Refuses a fourth digit, as in "HTTP/1.1 2000", but accepts a line that ends right after the
    // code.
    if (line.size() > 12 && line[12] != ' ') {
      return std::unexpected(std::string("invalid http status line"));
    }
    response_.status = status;
    response_.reason = line.size() > 13 ? std::string(line.substr(13)) : std::string();
    return {};
  }

  // True once the last chunk and the trailer have been read.
  std::expected<bool, std::string> decode_chunks(std::string_view bytes) {
    for (;;) {
      const auto line_end = bytes.find(kCrlf, pos_);
      // An incomplete line leaves pos_ where it is, so the next call reads the same line again
      // with more bytes.
      if (line_end == std::string_view::npos) return false;
      const std::string_view line = bytes.substr(pos_, line_end - pos_);
      // After the zero chunk, lines are trailer fields; they are skipped, and the empty line ends
      // the body. The flag is a member because the trailer may arrive in a later call.
      if (in_trailer_) {
        pos_ = line_end + 2;
        if (line.empty()) return true;
        continue;
      }
      std::string_view size_text = line.substr(0, line.find(';'));  // extensions are dropped
      size_text = trim_blanks(size_text);
      std::uint64_t size = 0;
      // Sizes are hexadecimal, so "1a" means 26 bytes; the comparison with the end of the text
      // refuses "1g".
      const auto [ptr, ec] =
          std::from_chars(size_text.data(), size_text.data() + size_text.size(), size, 16);
      if (size_text.empty() || ec != std::errc() || ptr != size_text.data() + size_text.size()) {
        return chunk_error("bad chunk size");
      }
      if (size == 0) {
        in_trailer_ = true;
        pos_ = line_end + 2;
        continue;
      }
      const std::size_t data = line_end + 2;
      // A chunk is taken only when its data and closing CRLF are all present. The first test also
      // keeps size + 2 from wrapping for a huge size. For "4\r\nWiki\r\n" data is 3, so 9 bytes
      // are needed, and pos_ then becomes 9.
      if (size > bytes.size() || bytes.size() - data < size + 2) return false;
      if (bytes.substr(data + size, 2) != kCrlf) return chunk_error("missing CRLF after chunk data");
      response_.body.append(bytes.substr(data, size));
      pos_ = data + size + 2;
    }
  }

  ParsedHttpResponse response_;
  bool head_done_ = false;
  bool in_trailer_ = false;
  Framing framing_ = Framing::ToEnd;
  std::size_t length_ = 0;
  std::size_t pos_ = 0;
  std::size_t scanned_ = 0;  // the header terminator does not start before this
};

}  // namespace

// Gives the first header of that name, ignoring ASCII case. The view points into this object.
std::optional<std::string_view> ParsedHttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return trim_blanks(value);
  }
  return std::nullopt;
}

// Starts from the beginning on each call. An empty optional means that more bytes are needed,
// which cannot happen when at_end is true.
std::expected<std::optional<ParsedHttpResponse>, std::string> decode_http_response(std::string_view bytes,
                                                                            bool at_end) {
  ResponseDecoder decoder;
  return decoder.feed(bytes, at_end);
}

std::expected<ParsedHttpResponse, std::string> parse_http_response(std::string_view bytes) {
  auto decoded = decode_http_response(bytes, true);
  if (!decoded) return std::unexpected(decoded.error());
  // The double dereference is valid because with at_end set the decoder gives either a response or
  // an error.
  return std::move(**decoded);
}

// Returns as soon as the response is complete and does not wait for the peer to close, except when
// the framing depends on it. Bytes read past the end are dropped together with received.
std::expected<ParsedHttpResponse, std::string> read_http_response(SocketStream& stream,
                                                            std::size_t max_bytes) {
  ResponseDecoder decoder;
  std::string received;
  std::vector<char> buffer(65536);
  for (;;) {
    auto got = stream.read_some(buffer);
    if (!got) return std::unexpected(got.error());
    // A read of 0 bytes means the peer has closed; the decoder then either finishes the body or
    // reports it as cut short.
    const bool at_end = *got == 0;
    // The limit covers all bytes received, with head and chunk lines, and is tested before they
    // are stored.
    if (received.size() + *got > max_bytes) {
      return std::unexpected(fmt::format("response larger than {} bytes", max_bytes));
    }
    received.append(buffer.data(), *got);
    auto decoded = decoder.feed(received, at_end);
    if (!decoded) return std::unexpected(decoded.error());
    if (*decoded) return std::move(**decoded);
  }
}

}  // namespace halvern_platform
