// Small helpers shared by the readers; private to the component.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "halvern/gpu/platform/drm.h"

namespace halvern_gpu::detail {

inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// N of a name made of prefix and a decimal number ("card1" with "card"); none for
// anything else ("card1-DP-2").
inline std::optional<std::uint32_t> numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return std::nullopt;
  const auto n = platform::parse_unsigned(name.substr(prefix.size()));
  if (!n || name[prefix.size()] == '+' || *n > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// The last component of a link target: "../../../0000:03:00.0" gives "0000:03:00.0".
inline std::string_view basename(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

inline std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

}  // namespace halvern_gpu::detail
