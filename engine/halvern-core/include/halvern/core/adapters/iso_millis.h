// halvern/core/adapters/iso_millis.h
//
// The run times of the Tarnel terminal, "2024-05-01T12:30:45.250Z", as Unix
// milliseconds. No time-zone offsets; trailing "Z"s are ignored.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace halvern_core::adapters {

// The milliseconds since the epoch, or the error text naming what does not read:
// "no T separator", "bad format" (not three date and three time parts), "year",
// "month" (also outside 1 to 12), "day", "hour", "min", "sec" (also not finite). Day,
// hour and minute are not range-checked; times before 1970 give 0 and times past the
// u64 range the u64 maximum.
[[nodiscard]] std::expected<std::uint64_t, std::string> parse_iso_millis(std::string_view text);

}  // namespace halvern_core::adapters
