/*
 * Finds the first malformed UTF-8 sequence in a text and words it as a message. The scan moves on
 * by whole sequences, so the reported index is always the start of one. An error with a length
 * means bytes that can't be valid; one without means the text ended inside a sequence that was
 * good so far.
 */
#include "halvern/model/utf8.h"

#include <fmt/format.h>

namespace halvern_model {

std::optional<Utf8Error> validate_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    auto incomplete = [&]() { return Utf8Error{start, std::nullopt}; };
    auto bad = [&](std::size_t len) { return Utf8Error{start, len}; };
    if (c >= 0xC2 && c <= 0xDF) {
      if (i + 1 >= n) return incomplete();
      if (!cont(s[i + 1])) return bad(1);
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (i + 1 >= n) return incomplete();
      const unsigned char c1 = s[i + 1];
      // E0 needs a second byte from A0, since lower ones would be overlong; ED stops at 9F, since
      // A0 and up would encode surrogates.
      const bool ok = (c == 0xE0 && c1 >= 0xA0 && c1 <= 0xBF) ||
                      (c >= 0xE1 && c <= 0xEC && cont(c1)) ||
                      (c == 0xED && c1 >= 0x80 && c1 <= 0x9F) || (c >= 0xEE && cont(c1));
      if (!ok) return bad(1);
      if (i + 2 >= n) return incomplete();
      // The length counts the good prefix: E2 82 41 gives 2, leaving 41 outside.
      if (!cont(s[i + 2])) return bad(2);
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (i + 1 >= n) return incomplete();
      const unsigned char c1 = s[i + 1];
      // F0 below 90 would be overlong, and F4 above 8F would pass U+10FFFF.
      const bool ok = (c == 0xF0 && c1 >= 0x90 && c1 <= 0xBF) ||
                      (c >= 0xF1 && c <= 0xF3 && cont(c1)) || (c == 0xF4 && c1 >= 0x80 && c1 <= 0x8F);
      if (!ok) return bad(1);
      if (i + 2 >= n) return incomplete();
      if (!cont(s[i + 2])) return bad(2);
      if (i + 3 >= n) return incomplete();
      if (!cont(s[i + 3])) return bad(3);
      i += 4;
    } else {
      // Stray continuation bytes, C0, C1 and F5 to FF can't begin a sequence.
      return bad(1);
    }
  }
  return std::nullopt;
}

std::string describe_utf8_error(const Utf8Error& error) {
  if (error.error_length) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error.error_length,
                       error.valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
}

}  // namespace halvern_model
