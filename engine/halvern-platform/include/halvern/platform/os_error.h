// halvern/platform/os_error.h
//
// The display text of a failed system call, the same everywhere in the engine:
// "<description> (os error N)", for instance "Permission denied (os error 13)".
#pragma once

#include <string>

namespace halvern_platform {

[[nodiscard]] std::string os_error_text(int error_number);

}  // namespace halvern_platform
