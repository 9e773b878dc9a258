// Shared inside the component: the wording of a failed open, and the small conversions
// every part of the store makes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace halvern_persistence::detail {

// "open <path>: <reason>", the path in its display form.
std::string open_error_text(const std::filesystem::path& path, std::string_view reason);

inline std::string with_prefix(std::string_view prefix, std::string_view text) {
  std::string out(prefix);
  out += text;
  return out;
}

// SQLite integers are signed; a time past the i64 range is held at its largest value
// rather than wrapped into a negative time that would sort as the oldest row.
inline std::int64_t saturating_i64(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(value, kMax));
}

inline std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// The database path followed by "-wal".
inline std::filesystem::path wal_path_of(const std::filesystem::path& path) {
  std::filesystem::path wal = path;
  wal += "-wal";
  return wal;
}

}  // namespace halvern_persistence::detail
