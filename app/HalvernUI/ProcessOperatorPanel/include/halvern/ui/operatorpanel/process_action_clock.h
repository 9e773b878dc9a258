// halvern/ui/operatorpanel/process_action_clock.h
//
// The time of day the process panel prints beside a sent action: ICU's medium time
// style (seconds, no date) in the system's locale and time zone. QLocale has no medium
// style, hence ICU.
//
//   halvern_ui::processActionClockText(std::chrono::system_clock::now());   // "3:04:05 PM"
#pragma once

#include <unicode/datefmt.h>

#include <chrono>
#include <memory>
#include <string>

namespace halvern_ui {

// The panel's one formatter, made on first use in the default locale and zone. Main
// thread only: ICU formatters are not safe to share between threads.
[[nodiscard]] const icu::DateFormat& processActionClockFormatter();

// A medium-style time formatter for the given locale ("de_DE") and zone ("UTC"), for
// callers that need other than the defaults; null when ICU cannot make one.
[[nodiscard]] std::unique_ptr<icu::DateFormat> makeMediumTimeFormatter(const icu::Locale& locale,
                                                                       const icu::TimeZone& zone);

// The formatter's text for a point in time, in UTF-8.
[[nodiscard]] std::string formatClockTime(const icu::DateFormat& formatter, std::chrono::system_clock::time_point time);
[[nodiscard]] std::string processActionClockText(std::chrono::system_clock::time_point time);

}  // namespace halvern_ui
