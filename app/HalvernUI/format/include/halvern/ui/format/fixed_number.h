// halvern/ui/format/fixed_number.h
//
// Numbers as printf's "%.Nf" writes them in the C locale, whatever LC_NUMERIC says: Qt
// sets the user's locale at start-up, so snprintf would write "1,50" under de_DE.
// Rounding is printf's (the exact binary value, ties to even); NaN and infinities read
// "nan", "-nan", "inf", "-inf".
//
//   std::string text = halvern_ui::formatFixed(1.5, 2);       // "1.50"
//   halvern_ui::appendFixed(out, 12.345f, 1);                  // the float widened: "12.3"
#pragma once

#include <string>

namespace halvern_ui {

// decimals is clamped to 0..60.
void appendFixed(std::string& out, double value, int decimals);

[[nodiscard]] inline std::string formatFixed(double value, int decimals) {
  std::string out;
  appendFixed(out, value, decimals);
  return out;
}

// A 32-bit float is widened first, as printf's variadic promotion does.
[[nodiscard]] inline std::string formatFixed(float value, int decimals) {
  return formatFixed(static_cast<double>(value), decimals);
}
inline void appendFixed(std::string& out, float value, int decimals) {
  appendFixed(out, static_cast<double>(value), decimals);
}

}  // namespace halvern_ui
