// halvern/platform/utf8.h
//
// UTF-8 hygiene for text that comes from the OS (process names, arguments, paths,
// sysfs strings). Such text may hold any bytes; records only ever hold valid UTF-8,
// so readers pass it through repair_utf8 at the point where it is read.
//
//   std::string name = halvern_platform::repair_utf8(raw_comm);
//
// Each maximal invalid subsequence (as Unicode's "best practice" for U+FFFD
// substitution defines it) becomes one U+FFFD, so "\xE2\x82" (a truncated euro sign)
// gives one replacement character and "\xFF\xFE" gives two.
#pragma once

#include <string>
#include <string_view>

namespace halvern_platform {

// True when text is well-formed UTF-8 (no surrogates, no overlong forms, nothing
// above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// A valid copy of text; valid input is copied unchanged.
[[nodiscard]] std::string repair_utf8(std::string_view text);

// Repairs text in place; valid text is left untouched without a copy.
void repair_utf8_in_place(std::string& text);

}  // namespace halvern_platform
