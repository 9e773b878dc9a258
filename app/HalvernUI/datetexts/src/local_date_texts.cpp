#include "halvern/ui/datetexts/local_date_texts.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <map>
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
  // By pattern; a pattern that does not parse keeps a null entry.
  std::map<std::string, std::unique_ptr<icu::DateFormat>, std::less<>> patterns;
};

Formatters& formatters() {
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
    cached.patterns.clear();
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

std::string LocalDateTexts::pattern(std::uint64_t millis, std::string_view datePattern) {
  Formatters& cached = formatters();
  auto found = cached.patterns.find(datePattern);
  if (found == cached.patterns.end()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(cached.locale.c_str());
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(datePattern.data(), static_cast<std::int32_t>(datePattern.size()))),
        icuLocale, status);
    std::unique_ptr<icu::DateFormat> kept;
    if (U_SUCCESS(status)) {
      format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
      kept = std::move(format);
    }
    found = cached.patterns.emplace(std::string(datePattern), std::move(kept)).first;
  }
  return formatWith(found->second.get(), millis);
}

std::string LocalDateTexts::localeName() { return posixLocaleName(); }

}  // namespace halvern_ui
