/*
 * Formats the error texts for a bad bool, enum tag or variant index, each with the value found.
 */
#include "halvern/model/binary.h"

#include <fmt/format.h>

namespace halvern_model::detail {

std::string invalid_bool_message(unsigned value) {
  return fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", value);
}

std::string invalid_tag_message(unsigned value) {
  return fmt::format("tag for enum is not valid, found {}", value);
}

// The bound is exclusive: value 5 with count 3 ends in "expected variant index 0 <= i < 3".
std::string invalid_variant_message(std::uint32_t value, std::size_t count) {
  return fmt::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", value,
                     count);
}

}  // namespace halvern_model::detail
