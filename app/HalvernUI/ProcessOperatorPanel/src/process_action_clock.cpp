#include "halvern/ui/operatorpanel/process_action_clock.h"

#include <QCoreApplication>
#include <QThread>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace halvern_ui {

namespace {

std::unique_ptr<icu::DateFormat> mediumTime() {
  return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium));
}

}  // namespace

const icu::DateFormat& processActionClockFormatter() {
  Q_ASSERT(QCoreApplication::instance() == nullptr || QThread::currentThread() == QCoreApplication::instance()->thread());
  static const std::unique_ptr<icu::DateFormat> formatter = [] {
    auto made = mediumTime();
    // ICU falls back to its root locale rather than failing; a null here means no memory.
    if (!made) std::abort();
    return made;
  }();
  return *formatter;
}

std::unique_ptr<icu::DateFormat> makeMediumTimeFormatter(const icu::Locale& locale, const icu::TimeZone& zone) {
  std::unique_ptr<icu::DateFormat> made(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
  if (made) made->setTimeZone(zone);
  return made;
}

std::string formatClockTime(const icu::DateFormat& formatter, std::chrono::system_clock::time_point time) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  icu::UnicodeString text;
  formatter.format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string processActionClockText(std::chrono::system_clock::time_point time) {
  return formatClockTime(processActionClockFormatter(), time);
}

}  // namespace halvern_ui
