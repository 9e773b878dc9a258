// The small text and number rules the summary and the analysis blocks share (this
// library's own; not installed).
#pragma once

#include <QString>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"

namespace halvern_ui::detail_texts {

// The separator between the parts of one line.
inline constexpr std::string_view kDot = " \u00b7 ";

inline QString detailText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Rates are summed in 64 bits; a sum past the range stays at its top rather than wrapping
// round to a small one.
inline std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

inline std::string joinedTexts(const std::vector<std::string>& parts, std::string_view separator = kDot) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

inline std::string_view confidenceText(halvern_bindings::AttributionConfidence confidence) {
  switch (confidence) {
    case halvern_bindings::AttributionConfidence::High: return "High";
    case halvern_bindings::AttributionConfidence::Medium: return "Medium";
    case halvern_bindings::AttributionConfidence::Low: return "Low";
  }
  return "Unknown";
}

}  // namespace halvern_ui::detail_texts
