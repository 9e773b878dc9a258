// halvern/model/utf8.h
//
// UTF-8 validation with the position and length of the first bad sequence, as the
// binary reader reports it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace halvern_model {

struct Utf8Error {
  std::size_t valid_up_to;                 // index of the first byte of the bad sequence
  std::optional<std::size_t> error_length; // bytes of the maximal bad prefix; none: input ended
};

// None when text is valid UTF-8.
std::optional<Utf8Error> validate_utf8(std::string_view text);

// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
std::string describe_utf8_error(const Utf8Error& error);

}  // namespace halvern_model
