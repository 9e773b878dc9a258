#include "halvern/platform/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halvern_platform {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at text[i], or 0 when the bytes there are not
// one. On 0, *bad receives the length of the maximal invalid subpart (at least 1).
std::size_t sequence_length(std::string_view text, std::size_t i, std::size_t* bad) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  std::size_t need = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead < 0x80) return 1;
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
    *bad = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= text.size()) break;
    const std::uint8_t b = byte(i + k);
    const std::uint8_t lo = k == 1 ? low : 0x80;
    const std::uint8_t hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) break;
  }
  if (k > need) return need + 1;
  *bad = k;  // the lead and the continuation bytes that were still acceptable
  return 0;
}

// Index of the first byte that starts an invalid sequence, or text.size().
std::size_t first_invalid(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // Skip ASCII eight bytes at a time: OS text is mostly ASCII.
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
    std::size_t bad = 0;
    const std::size_t len = sequence_length(text, i, &bad);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

void append_repaired(std::string& out, std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    std::size_t bad = 0;
    const std::size_t len = sequence_length(text, i, &bad);
    if (len == 0) {
      out.append(kReplacement);
      i += bad;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
}

}  // namespace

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

}  // namespace halvern_platform
