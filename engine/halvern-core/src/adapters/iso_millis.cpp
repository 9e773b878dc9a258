/*
 * Turns a date and time such as 2000-03-01T00:00:00Z into milliseconds since 1970, or into a short
 * error naming the part that failed. The text is cut at the T, then at '-' and ':', and the fields
 * are read from year to seconds, stopping at the first bad one. Days are counted in 128-bit
 * integers, and the final sum is done in double and clamped to the range of the unsigned result.
 */
#include "halvern/core/adapters/iso_millis.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace halvern_core::adapters {
namespace {

// Empty pieces are kept, so n separators always give n + 1 parts. The caller's size check relies
// on this: a time ending in +02:00 yields four parts and is turned down as a bad format.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::optional<std::int64_t> read_integer(std::string_view text) {
  // from_chars takes a minus sign but no plus sign, so one plus is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> read_seconds(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

__int128 floor_div(__int128 a, __int128 b) {
  // Integer division truncates toward zero, so an inexact quotient of mixed signs is lowered by
  // one: -1 / 4 gives -1 here, not 0. Years before 1 need this.
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Leap years in [1, year - 1] by the proleptic Gregorian rule.
__int128 leap_years_before(__int128 year) {
  const __int128 y = year - 1;
  return floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400);
}

bool is_leap(__int128 year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_iso_millis(std::string_view text) {
  while (text.ends_with('Z')) text.remove_suffix(1);
  const std::size_t t = text.find('T');
  if (t == std::string_view::npos) return std::unexpected("no T separator");
  const auto date = split(text.substr(0, t), '-');
  const auto time = split(text.substr(t + 1), ':');
  if (date.size() != 3 || time.size() != 3) return std::unexpected("bad format");

  const auto year = read_integer(date[0]);
  if (!year) return std::unexpected("year");
  const auto month = read_integer(date[1]);
  // Only twelve month starts exist.
  if (!month || *month < 1 || *month > 12) return std::unexpected("month");
  const auto day = read_integer(date[2]);
  if (!day) return std::unexpected("day");
  const auto hour = read_integer(time[0]);
  if (!hour) return std::unexpected("hour");
  const auto minute = read_integer(time[1]);
  if (!minute) return std::unexpected("min");
  const auto seconds = read_seconds(time[2]);
  if (!seconds) return std::unexpected("sec");

  static constexpr int kMonthStarts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const __int128 y = *year;
  // For 2000-03-01 this is 365 * 30 + 484 - 477 = 10957, and the next line adds 59 for March, 1
  // for the leap day and 0 for the day, giving 11017.
  __int128 days = 365 * (y - 1970) + leap_years_before(y) - leap_years_before(1970);
  days += kMonthStarts[*month - 1] + ((is_leap(y) && *month > 2) ? 1 : 0) + (static_cast<__int128>(*day) - 1);

  const double whole = std::trunc(*seconds);
  // The fraction is scaled separately from the large whole-second sum, so 1.5 seconds contributes
  // 1000 + 500.
  const double fraction = *seconds - whole;
  const double millis = (static_cast<double>(days) * 86'400.0 + static_cast<double>(*hour) * 3'600.0 +
                         static_cast<double>(*minute) * 60.0 + whole) *
                            1000.0 +
                        fraction * 1000.0;
  if (!(millis > 0)) return 0;  // before the epoch (or no number at all)
  // 2^64 is exact as a double; anything at or past it does not fit.
  if (millis >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(millis);
}

}  // namespace halvern_core::adapters
