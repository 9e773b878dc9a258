// halvern/platform/text.h
//
// Small text and arithmetic helpers the kernel-file readers share: trimming, whole-text
// numbers, numbered names ("hwmon3", "card1"), line iteration and saturating counters.
//
//   auto n = halvern_platform::parse_number<std::uint64_t>(" 42\n");   // 42
//   auto i = halvern_platform::numbered("hwmon12", "hwmon");          // 12
#pragma once

#include "halvern/platform/saturating.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace halvern_platform {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Where a URL's user-info sits in a text. Its authority starts after the first "://"
// at or after from (or at from itself when the scheme is optional and none follows) and
// ends at '/', '?', '#', white space or the end; `at` is the position of its last '@', the
// user-info being [begin, at). None when no authority was found.
struct UrlAuthority {
  std::size_t begin = 0;
  std::optional<std::size_t> at;
};

inline std::optional<UrlAuthority> find_url_authority(std::string_view text, std::size_t from = 0,
                                                      bool scheme_optional = false) {
  const std::size_t scheme = text.find("://", from);
  if (scheme == std::string_view::npos && !scheme_optional) return std::nullopt;
  UrlAuthority url;
  url.begin = scheme == std::string_view::npos ? from : scheme + 3;
  std::size_t end = url.begin;
  while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' && text[end] != ' ' &&
         text[end] != '\t' && text[end] != '\n' && text[end] != '\r') {
    ++end;
  }
  const std::size_t at = text.substr(url.begin, end - url.begin).rfind('@');
  if (at != std::string_view::npos) url.at = url.begin + at;
  return url;
}

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text (surrounding white space aside) as a number; none on any other
// character or overflow. A leading "+" is accepted.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// N of a name made of prefix and decimal digits only; none for anything else
// ("card1-DP-2", "hwmon", "hwmon+1").
inline std::optional<std::uint32_t> numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return parse_number<std::uint32_t>(digits);
}

// Calls f(line) for each line of text, without the line feed.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    f(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace halvern_platform
