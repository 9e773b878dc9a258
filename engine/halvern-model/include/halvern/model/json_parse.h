// halvern/model/json_parse.h
//
// JSON text from an outside party into a value document, with the nesting bounded so
// that a hostile peer cannot exhaust the stack of whatever walks the value afterwards.
//
//   auto value = halvern_model::parse_json_limited(line);
//   if (!value) return "parse response: " + value.error();
//
// The whole text must be one JSON value (surrounding white space allowed). Strings
// must be valid UTF-8. When a key repeats in one object, the later member counts.
// Objects and arrays may nest max_depth levels; one more fails with
// "nesting deeper than <max_depth> levels".
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "halvern/model/json_document.h"

namespace halvern_model {

inline constexpr std::size_t kMaxJsonParseDepth = 128;

[[nodiscard]] std::expected<Json, std::string> parse_json_limited(
    std::string_view text, std::size_t max_depth = kMaxJsonParseDepth);

}  // namespace halvern_model
