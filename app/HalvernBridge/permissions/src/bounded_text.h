// Text that other programs hand us (window titles, desktop names, paths, bus replies):
// made valid UTF-8 and cut to a byte limit at a character boundary, so a view can show
// it as plain text without ever meeting bad bytes or a page-long name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "halvern/platform/utf8.h"

namespace halvern_bridge::detail {

inline std::string boundedText(std::string_view raw, std::size_t limit) {
  std::string text = halvern_platform::repair_utf8(raw);
  if (text.size() > limit) {
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

// ISO 8859-1 (the X11 STRING type) as UTF-8.
inline std::string latin1ToUtf8(std::string_view latin1) {
  std::string text;
  text.reserve(latin1.size());
  for (const char c : latin1) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

}  // namespace halvern_bridge::detail
