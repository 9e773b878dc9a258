// Text helpers of the monitor list: lower-casing in the system locale (ICU), the
// case-insensitive name comparison (one collator per thread) and small UTF-8 helpers.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace halvern_ui::mainlist_detail {

[[nodiscard]] std::string lowerCased(std::string_view utf8);
// <0, 0, >0 as left orders before, the same as, after right, ignoring letter case.
[[nodiscard]] int compareNames(std::string_view left, std::string_view right);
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
