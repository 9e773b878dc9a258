// halvern/ui/format/fixed_number.h
//
// Numbers as printf's "%.Nf" writes them in the C locale, whatever LC_NUMERIC says: Qt
// sets the user's locale at start-up, so snprintf would write "1,50" under de_DE.
// Rounding is printf's (the exact binary value, ties to even); NaN and infinities read
// "nan", "-nan", "inf", "-inf".
//
//   std::string text = halvern_ui::formatFixed(1.5, 2);       // "1.50"
//   halvern_ui::appendFixed(out, 12.345f, 1);                  // the float widened: "12.3"
//   halvern_ui::formatSignedFixed(2.5, 1);                     // "+2.5"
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

// printf's "%+.Nf": a "+" before every text that does not start with "-" (+0 and NaN
// too), so a negative zero keeps its "-0.0".
[[nodiscard]] inline std::string formatSignedFixed(double value, int decimals) {
  std::string out = formatFixed(value, decimals);
  if (!out.starts_with('-')) out.insert(out.begin(), '+');
  return out;
}
[[nodiscard]] inline std::string formatSignedFixed(float value, int decimals) {
  return formatSignedFixed(static_cast<double>(value), decimals);
}

}  // namespace halvern_ui
