/*
 * Formats the texts of encoding and decoding errors; each function only builds and returns a
 * string, so reporting the failure is left to its caller.
 */
#include "halvern/ffi/codec.h"

#include <fmt/format.h>

namespace halvern_ffi::detail {

std::string too_long_message(std::string_view kind, std::size_t n) {
  return fmt::format("{} too long for the interface encoding ({})", kind, n);
}

// Both arguments are std::size_t, so swapping them still compiles; with 3 and 8 the text ends in
// (3 < 8).
std::string not_enough_message(std::size_t remaining, std::size_t needed) {
  return fmt::format("not enough bytes remaining in buffer ({} < {})", remaining, needed);
}

std::string invalid_enum_message(std::string_view type, std::int32_t value) {
  return fmt::format("Invalid {} enum value: {}", type, value);
}

std::string leftover_message(std::size_t leftover) {
  return fmt::format("junk data left in buffer after lifting (count: {})", leftover);
}

}  // namespace halvern_ffi::detail
