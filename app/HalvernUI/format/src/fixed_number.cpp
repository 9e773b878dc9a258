#include "halvern/ui/format/fixed_number.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace halvern_ui {

void appendFixed(std::string& out, double value, int decimals) {
  decimals = std::clamp(decimals, 0, 60);
  if (std::isnan(value)) {
    // printf keeps the sign bit of a NaN; to_chars may not on every library.
    out += std::signbit(value) ? "-nan" : "nan";
    return;
  }
  // The largest double has 309 integer digits; with the sign, the point and 60 decimals
  // the text stays below 400 characters.
  std::array<char, 400> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::fixed, decimals);
  out.append(buffer.data(), result.ptr);
}

}  // namespace halvern_ui
