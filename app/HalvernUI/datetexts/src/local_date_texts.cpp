#include "halvern/ui/datetexts/local_date_texts.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace halvern_ui {
namespace {

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The POSIX locale name the time texts follow, without encoding or modifier.
std::string posixLocaleName() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_TIME", "LANG"}) {
    name = environmentText(variable);
    if (!name.empty()) break;
  }
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
  return name;
}

struct Formatters {
  std::string locale;
  std::string zone;
  bool made = false;
  std::unique_ptr<icu::DateFormat> dateTime;
  std::unique_ptr<icu::DateFormat> time;
};

const Formatters& formatters() {
  thread_local Formatters cached;
  std::string locale = posixLocaleName();
  std::string zone = environmentText("TZ");
  if (!cached.made || cached.locale != locale || cached.zone != zone) {
    const icu::Locale icuLocale(locale.c_str());
    cached.dateTime.reset(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale));
    cached.time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
    // Detected afresh, so a changed TZ is followed (ICU's default zone is detected once).
    for (icu::DateFormat* format : {cached.dateTime.get(), cached.time.get()}) {
      if (format != nullptr) format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    }
    cached.locale = std::move(locale);
    cached.zone = std::move(zone);
    cached.made = true;
  }
  return cached;
}

std::string formatWith(const icu::DateFormat* format, std::uint64_t millis) {
  if (format == nullptr) return {};
  icu::UnicodeString text;
  format->format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string LocalDateTexts::abbreviatedDateTime(std::uint64_t millis) {
  return formatWith(formatters().dateTime.get(), millis);
}

std::string LocalDateTexts::shortTime(std::uint64_t millis) { return formatWith(formatters().time.get(), millis); }

std::string LocalDateTexts::localeName() { return posixLocaleName(); }

}  // namespace halvern_ui
