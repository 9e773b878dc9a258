// Text helpers of the monitor list: lower-casing in the system locale (ICU), the
// case-insensitive name comparison (shared, name_order.h) and small UTF-8 helpers.
#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "halvern/ui/common/name_order.h"

namespace halvern_ui::mainlist_detail {

[[nodiscard]] std::string lowerCased(std::string_view utf8);
using halvern_ui::compareNames;
[[nodiscard]] inline bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}
[[nodiscard]] inline bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

[[nodiscard]] inline QString qText(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace halvern_ui::mainlist_detail
