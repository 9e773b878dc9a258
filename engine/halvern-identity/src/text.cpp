/*
 * Lowercases, trims, counts and shortens UTF-8 text. Lowercasing takes a short path for ASCII and
 * goes through UTF-16 in ICU for the rest, falling back to valid_text when ICU fails. Trimming,
 * counting and cutting work on the bytes directly and share one notion of a character: a byte that
 * is not a continuation byte starts one. The trimmed text and the last path component are views
 * into the caller's text, which must outlive them.
 */
#include "halvern/identity/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "halvern/platform/utf8.h"

namespace halvern_identity {
namespace {

bool is_ascii(std::string_view text) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Code points of the White_Space property (what Unicode-aware trimming removes).
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x0085, 0x00A0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t c) {
  // U+200B, the zero-width space, is not in the table and so is not trimmed.
  return std::find(kWhiteSpace.begin(), kWhiteSpace.end(), c) != kWhiteSpace.end();
}

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Decodes the character that starts at text[at] in valid UTF-8; sets length.
char32_t decode_at(std::string_view text, std::size_t at, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t count = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // Keeps a character truncated at the end of the text from being read past it. The caller ensures
  // at < text.size().
  count = std::min(count, text.size() - at);
  // The mask strips the length bits of the lead byte. For C2 A0, count is 2 and the mask 0x1F,
  // leaving 2; the loop then gives (2 << 6) | 0x20 = 0xA0.
  char32_t value = count == 1 ? lead : lead & (0x7F >> count);
  for (std::size_t i = 1; i < count; ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  length = count;
  return value;
}

// Byte offset where the character after the first `chars` characters starts.
std::size_t offset_of_char(std::string_view text, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    // Tested at a lead byte before counting it, so the cut falls between characters: in "éa" one
    // character ends at offset 2. A text with no more than that many characters gives its full
    // size.
    if (seen == chars) return i;
    ++seen;
  }
  return text.size();
}

std::string ascii_lowercase(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    // Bytes of multi-byte characters lie outside A-Z and pass through unchanged, whatever the C
    // locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

std::string unicode_lowercase(std::string_view text) {
  if (is_ascii(text)) return ascii_lowercase(text);
  // ICU counts in int32_t; no name or path comes near, but a text that could overflow
  // the counts is lowered byte by byte rather than risk it.
  if (text.size() > (std::size_t{1} << 28)) return ascii_lowercase(valid_text(text));
  // UTF-8 -> UTF-16 with U+FFFD for bad bytes, the root locale's full lower-case
  // mapping, and back. Lower-casing may lengthen the text (U+0130 gives two units),
  // so each step asks for the size it needs first.
  UErrorCode status = U_ZERO_ERROR;
  int32_t utf16_length = 0;
  u_strFromUTF8WithSub(nullptr, 0, &utf16_length, text.data(), static_cast<int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  // A sizing call with no buffer normally reports overflow, which U_FAILURE counts as an error, so
  // that status has to be let through here and in the later sizing steps.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return valid_text(text);
  std::vector<UChar> utf16(static_cast<std::size_t>(utf16_length) + 1);
  // ICU functions do nothing when handed a failed status, so the overflow from sizing must be
  // cleared before the real call.
  status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_length, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return valid_text(text);

  status = U_ZERO_ERROR;
  int32_t lower_length = u_strToLower(nullptr, 0, utf16.data(), utf16_length, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return valid_text(text);
  std::vector<UChar> lower(static_cast<std::size_t>(lower_length) + 1);
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(), utf16_length, "",
               &status);
  if (U_FAILURE(status)) return valid_text(text);

  status = U_ZERO_ERROR;
  int32_t utf8_length = 0;
  u_strToUTF8(nullptr, 0, &utf8_length, lower.data(), lower_length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return valid_text(text);
  std::string result(static_cast<std::size_t>(utf8_length) + 1, '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &utf8_length, lower.data(),
              lower_length, &status);
  if (U_FAILURE(status)) return valid_text(text);
  // Drops the extra element that held ICU's terminating NUL.
  result.resize(static_cast<std::size_t>(utf8_length));
  return result;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back to the lead byte of the last character. For "a" followed by U+3000 (61 E3 80 80),
    // start goes from 3 to 1, the decoded length 3 reaches end, and end becomes 1.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t length = 0;
    // A decoded character that stops short of end has stray bytes behind it, so trimming stops
    // there.
    if (!is_white_space(decode_at(text, start, length)) || start + length != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t char_count(std::string_view text) {
  // Counts code points, not what a reader sees as one letter: "e" plus a combining accent is two.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return !is_continuation(static_cast<unsigned char>(c));
  }));
}

std::string cut_chars(std::string_view text, std::size_t max_chars, std::size_t keep_chars,
                      std::string_view ellipsis) {
  // The limit and the cut are separate so that the ellipsis can fit: with a limit of 5, 4 kept and
  // a one-character ellipsis, "abcdef" becomes "abcd" plus the ellipsis, while "abcde" is returned
  // whole.
  if (char_count(text) <= max_chars) return std::string(text);
  std::string cut(text.substr(0, offset_of_char(text, keep_chars)));
  cut.append(ellipsis);
  return cut;
}

std::string_view last_path_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // A path ending in "/" gives an empty view.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string valid_text(std::string_view text) {
  // unicode_lowercase returns this when ICU fails, so such a result keeps its capitals.
  return halvern_platform::repair_utf8(text);
}

}  // namespace halvern_identity
