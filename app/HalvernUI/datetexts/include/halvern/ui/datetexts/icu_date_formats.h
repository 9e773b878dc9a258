// halvern/ui/datetexts/icu_date_formats.h
//
// The ICU core behind the local date texts: per-thread formatters for a locale name and a
// zone, made again only when either changes. Callers bring their own locale and zone source.
//
//   const IcuDateZone zone{IcuDateZone::Rule::named, "Europe/Berlin"};
//   formatIcuDate(IcuDateForm::shortTime, "de_DE", zone, 1'700'000'000'000);   // "23:13"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvern_ui {

enum class IcuDateForm {
  shortTime,           // hours and minutes
  mediumDateShortTime  // abbreviated date (month name, day, year) and the short time
};

struct IcuDateZone {
  enum class Rule {
    // The host's zone detected afresh on each change of `id` (TZ, else /etc/localtime);
    // `id` only marks when to look again.
    host,
    // The zone named by `id`; ICU's default zone when `id` is empty.
    named
  };
  Rule rule = Rule::host;
  std::string_view id;
};

// `millis` since the Unix epoch in `locale` (an ICU or POSIX name, "de_DE") and `zone`;
// empty when ICU has no formatter for them. Safe on any thread.
[[nodiscard]] std::string formatIcuDate(IcuDateForm form, std::string_view locale,
                                        const IcuDateZone& zone, std::uint64_t millis);

// The same with an ICU date pattern ("EEE h:mm a"); empty when the pattern does not parse.
[[nodiscard]] std::string formatIcuPattern(std::string_view pattern, std::string_view locale,
                                           const IcuDateZone& zone, std::uint64_t millis);

}  // namespace halvern_ui
