#include "halvern/ui/byteformat/byte_count_formatter.h"

#include <array>
#include <cmath>
#include <limits>

#include "halvern/ui/format/fixed_number.h"

namespace halvern_ui {

namespace {

struct UnitInfo {
  int power;  // of the style's base
  int decimals;
  const char* name;
};

constexpr std::array<UnitInfo, 4> kUnits{{
    {0, 0, "bytes"},
    {1, 0, "KB"},
    {2, 1, "MB"},
    {3, 2, "GB"},
}};

// "%.Nf" without trailing zeros (nor a trailing point).
std::string trimmedFixed(double value, int decimals) {
  std::string text = formatFixed(value, decimals);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

}  // namespace

ByteCountFormatter::ByteCountFormatter(std::initializer_list<ByteUnit> allowedUnits)
    : ByteCountFormatter(ByteCountStyle::memory, allowedUnits) {}

ByteCountFormatter::ByteCountFormatter(ByteCountStyle style, std::initializer_list<ByteUnit> allowedUnits)
    : base_(style == ByteCountStyle::file ? 1000.0 : 1024.0) {
  for (const ByteUnit unit : allowedUnits) allowed_ |= 1u << static_cast<unsigned>(unit);
  if (allowed_ == 0) allowed_ = 0xF;
}

std::string ByteCountFormatter::format(double bytes) const {
  if (!std::isfinite(bytes) || bytes <= 0) return format(std::uint64_t{0});
  // 2^64 is the first double above the largest count.
  if (bytes >= 18446744073709551616.0) return format(std::numeric_limits<std::uint64_t>::max());
  return format(static_cast<std::uint64_t>(bytes));
}

std::string ByteCountFormatter::format(std::uint64_t bytes) const {
  const double value = static_cast<double>(bytes);
  const auto divisor = [this](std::size_t unit) { return std::pow(base_, kUnits[unit].power); };
  // The smallest allowed unit takes what is below all of them; a larger one takes over
  // from 1 of it on, also when rounding in the smaller unit would reach 1024.
  std::size_t chosen = kUnits.size();
  for (std::size_t i = 0; i < kUnits.size(); ++i) {
    if (!allows(static_cast<ByteUnit>(i))) continue;
    if (chosen == kUnits.size()) {
      chosen = i;
      continue;
    }
    // What the smaller unit would show, rounded as printf rounds (to even at a tie).
    const double scale = std::pow(10.0, kUnits[chosen].decimals);
    const double shown = std::nearbyint(value / divisor(chosen) * scale) / scale;
    if (shown * divisor(chosen) >= divisor(i)) chosen = i;
  }
  const UnitInfo& unit = kUnits[chosen];
  std::string text = trimmedFixed(value / divisor(chosen), unit.decimals);
  if (chosen == 0 && bytes == 1) return "1 byte";
  text += ' ';
  text += unit.name;
  return text;
}

}  // namespace halvern_ui
