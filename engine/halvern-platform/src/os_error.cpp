/*
 * Turns an errno value into untranslated text with its number, such as "No such file or directory
 * (os error 2)"; unknown numbers get a fixed text.
 */
#include "halvern/platform/os_error.h"

#include <string.h>

#include <fmt/format.h>

namespace halvern_platform {

std::string os_error_text(int error_number) {
  const char* text = ::strerrordesc_np(error_number);
  return fmt::format("{} (os error {})", text ? text : "Unknown error", error_number);
}

}  // namespace halvern_platform
