// halvern/identity/text.h
//
// Text operations that identity resolution and entity building share: Unicode
// lower-casing (entity ids), trimming of Unicode white space and cuts counted in
// characters (labels and details), never in bytes, so a cut never splits a character.
//
//   unicode_lowercase("/Applications/ÄPP.app")  // "/applications/äpp.app"
//   cut_chars(label, 80, 77, "...")            // first 77 characters + "..." when longer than 80
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvern_identity {

// The full Unicode lower-case mapping of text, independent of any locale (final sigma
// and the one-to-many mappings included). Bytes that are not UTF-8 become U+FFFD.
[[nodiscard]] std::string unicode_lowercase(std::string_view text);

// Text without leading and trailing characters of the Unicode White_Space property.
[[nodiscard]] std::string_view trim_unicode_whitespace(std::string_view text);

// The number of characters (code points) of UTF-8 text.
[[nodiscard]] std::size_t char_count(std::string_view text);

// Text unchanged when it has at most max_chars characters; otherwise its first
// keep_chars characters followed by ellipsis.
[[nodiscard]] std::string cut_chars(std::string_view text, std::size_t max_chars,
                                    std::size_t keep_chars, std::string_view ellipsis);

// The last "/"-separated component of a path ("" for a path ending in "/").
[[nodiscard]] std::string_view last_path_component(std::string_view path);

// Text made valid UTF-8 (each bad sequence becomes U+FFFD); valid text is copied as is.
// Samples arrive repaired from the collector; outputs are repaired again so a sample
// built elsewhere can never put bad bytes into a record.
[[nodiscard]] std::string valid_text(std::string_view text);

}  // namespace halvern_identity
