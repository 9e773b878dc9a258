// halvern/platform/utf8.h
//
// The engine's one UTF-8 validator and repairer. Text that comes from the OS (process
// names, arguments, paths, sysfs strings) may hold any bytes; records only ever hold
// valid UTF-8, so readers pass it through repair_utf8 at the point where it is read.
// Decoders that must refuse bad text (the binary and JSON readers) ask validate_utf8
// where and why it is bad.
//
//   std::string name = halvern_platform::repair_utf8(raw_comm);
//
// Each maximal invalid subsequence (as Unicode's "best practice" for U+FFFD
// substitution defines it) becomes one U+FFFD, so "\xE2\x82" (a truncated euro sign)
// gives one replacement character and "\xFF\xFE" gives two.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvern_platform {

// The first bad sequence of a text.
struct Utf8Error {
  std::size_t valid_up_to;                  // index of the first byte of the bad sequence
  std::optional<std::size_t> error_length;  // bytes of the maximal bad prefix; none: input ended
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// None when text is well-formed UTF-8 (no surrogates, no overlong forms, nothing above
// U+10FFFF).
[[nodiscard]] std::optional<Utf8Error> validate_utf8(std::string_view text);

// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
[[nodiscard]] std::string describe_utf8_error(const Utf8Error& error);

// True when text is well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// A valid copy of text; valid input is copied unchanged.
[[nodiscard]] std::string repair_utf8(std::string_view text);

// Repairs text in place; valid text is left untouched without a copy.
void repair_utf8_in_place(std::string& text);

// One code point of a text and the bytes it takes.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

// The first and the last code point of valid, non-empty UTF-8 text.
[[nodiscard]] CodePoint first_code_point(std::string_view valid_text);
[[nodiscard]] CodePoint last_code_point(std::string_view valid_text);

}  // namespace halvern_platform
