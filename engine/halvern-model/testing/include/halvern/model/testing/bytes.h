// Test helpers: hex byte strings for golden vectors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvern_model::testing {

// "03 00 00 00" -> {3, 0, 0, 0}; spaces are ignored, "x8:00" repeats a byte 8 times.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    std::size_t repeat = 1;
    // The count runs up to the colon, which must be there, and applies to the one byte after it:
    // "x75:00" gives 75 zero bytes. It is decimal, unlike the byte itself.
    if (text[i] == 'x') {
      std::size_t j = i + 1;
      repeat = 0;
      while (text[j] != ':') repeat = repeat * 10 + static_cast<std::size_t>(text[j++] - '0');
      i = j + 1;
    }
    // High digit first, so "3f" is 3 * 16 + 15 = 63. Both digits must be present and adjacent.
    const auto byte = static_cast<std::uint8_t>(nibble(text[i]) * 16 + nibble(text[i + 1]));
    out.insert(out.end(), repeat, byte);
    i += 2;
  }
  return out;
}

// Writes each byte out in full, without the repeat form, so a golden vector is passed through
// hex() and back before it is compared as text.
inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

}  // namespace halvern_model::testing
