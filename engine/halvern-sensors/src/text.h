// Small helpers shared by the readers; private to the component.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace halvern_sensors::detail {

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text (surrounding white space aside) as a number; none on any other
// character or overflow.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text.front() == '+') text.remove_prefix(1);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// N of a name made of prefix and a decimal number ("hwmon12" with "hwmon"); none
// for anything else.
inline std::optional<std::uint32_t> numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return parse_number<std::uint32_t>(digits);
}

// Appends " 2", " 3"... to the second and later readings of a label, so that every
// label of a list names one sensor.
template <class Reading>
void make_labels_unique(std::vector<Reading>& readings) {
  std::unordered_map<std::string, unsigned> seen;
  for (auto& reading : readings) {
    const unsigned count = ++seen[reading.label];
    if (count > 1) reading.label += " " + std::to_string(count);
  }
}

}  // namespace halvern_sensors::detail
