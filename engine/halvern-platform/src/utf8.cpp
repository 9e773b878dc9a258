#include "halvern/platform/utf8.h"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace halvern_platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// What starts at one index of a text: a well-formed sequence of `length` bytes, or a
// bad one whose maximal invalid subpart is `length` bytes long (`ended` when the text
// ended inside it).
struct Sequence {
  bool valid;
  std::size_t length;
  bool ended = false;
};

Sequence sequence_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t need = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead < 0x80) return {true, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {false, 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // The lead and the continuation bytes that were still acceptable form the subpart.
    if (i + k >= text.size()) return {false, k, true};
    const std::uint8_t b = byte(i + k);
    const std::uint8_t lo = k == 1 ? low : 0x80;
    const std::uint8_t hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) return {false, k};
  }
  return {true, need + 1};
}

// Index of the first byte that starts an invalid sequence, or text.size().
std::size_t first_invalid(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Skip ASCII eight bytes at a time: most text is mostly ASCII.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Sequence s = sequence_at(text, i);
    if (!s.valid) return i;
    i += s.length;
  }
  return n;
}

void append_repaired(std::string& out, std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    const Sequence s = sequence_at(text, i);
    if (s.valid) {
      out.append(text.substr(i, s.length));
    } else {
      out.append(kReplacement);
    }
    i += s.length;
  }
}

char32_t decode(std::string_view sequence) {
  const auto lead = static_cast<std::uint8_t>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t c = lead & (0xFF >> (sequence.size() + 1));
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    c = (c << 6) | (static_cast<std::uint8_t>(sequence[i]) & 0x3F);
  }
  return c;
}

}  // namespace

std::optional<Utf8Error> validate_utf8(std::string_view text) {
  const std::size_t bad = first_invalid(text);
  if (bad == text.size()) return std::nullopt;
  const Sequence s = sequence_at(text, bad);
  if (s.ended) return Utf8Error{bad, std::nullopt};
  return Utf8Error{bad, s.length};
}

std::string describe_utf8_error(const Utf8Error& error) {
  if (error.error_length) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error.error_length,
                       error.valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
}

bool is_valid_utf8(std::string_view text) {
  return first_invalid(text) == text.size();
}

std::string repair_utf8(std::string_view text) {
  const std::size_t bad = first_invalid(text);
  if (bad == text.size()) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  out.append(text.substr(0, bad));
  append_repaired(out, text, bad);
  return out;
}

void repair_utf8_in_place(std::string& text) {
  const std::size_t bad = first_invalid(text);
  if (bad == text.size()) return;
  std::string out;
  out.reserve(text.size() + 8);
  out.append(std::string_view(text).substr(0, bad));
  append_repaired(out, text, bad);
  text = std::move(out);
}

CodePoint first_code_point(std::string_view valid_text) {
  const std::size_t length = sequence_at(valid_text, 0).length;
  return {decode(valid_text.substr(0, length)), length};
}

CodePoint last_code_point(std::string_view valid_text) {
  std::size_t start = valid_text.size() - 1;
  while (start > 0 && (static_cast<std::uint8_t>(valid_text[start]) & 0xC0) == 0x80) --start;
  return {decode(valid_text.substr(start)), valid_text.size() - start};
}

}  // namespace halvern_platform
