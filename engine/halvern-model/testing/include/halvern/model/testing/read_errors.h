// Test helpers: the JSON reader's error for a text, without its position.
#pragma once

#include <string>
#include <string_view>

#include "halvern/model/json_reader.h"

namespace halvern_model::testing {

// The reader's message without its " at line L column C" position; "(read)" when the
// text reads.
template <class T>
std::string read_error(std::string_view text) {
  const auto r = from_json_text<T>(text);
  if (r) return "(read)";
  return r.error().substr(0, r.error().rfind(" at line "));
}

}  // namespace halvern_model::testing
