// halvern/ui/datetexts/local_date_texts.h
//
// Points in time (milliseconds since the Unix epoch) as local texts, in the user's locale
// (LC_ALL, else LC_TIME, else LANG; the encoding and modifier are ignored) and the host's
// time zone (TZ, else /etc/localtime). Each thread keeps its own formatters, made again when
// the locale or TZ changes. Safe on any thread.
//
//   LocalDateTexts::abbreviatedDateTime(1'700'000'000'000);   // "Nov 14, 2023, 10:13 PM"
//   LocalDateTexts::shortTime(1'700'000'000'000);             // "10:13 PM"
//   LocalDateTexts::pattern(1'700'000'000'000, "EEE h:mm a"); // "Tue 10:13 PM"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvern_ui {

struct LocalDateTexts {
  // The abbreviated date (month name, day, year) and the short time.
  [[nodiscard]] static std::string abbreviatedDateTime(std::uint64_t millis);
  // Hours and minutes.
  [[nodiscard]] static std::string shortTime(std::uint64_t millis);
  // Through an ICU date pattern ("EEE h:mm a"), with the locale's names; empty when the
  // pattern does not parse.
  [[nodiscard]] static std::string pattern(std::uint64_t millis, std::string_view datePattern);
  // The locale name the texts follow now ("de_DE"; "en_US_POSIX" for C and POSIX).
  [[nodiscard]] static std::string localeName();
};

}  // namespace halvern_ui
