// halvern/model/utf8.h
//
// UTF-8 validation with the position and length of the first bad sequence, as the
// binary and JSON readers report it. The one implementation lives in the platform
// component; these are its names in the model.
#pragma once

#include "halvern/platform/utf8.h"

namespace halvern_model {

using halvern_platform::Utf8Error;

// None when text is valid UTF-8.
using halvern_platform::validate_utf8;

// "invalid utf-8 sequence of N bytes from index I" or
// "incomplete utf-8 byte sequence from index I".
using halvern_platform::describe_utf8_error;

}  // namespace halvern_model
