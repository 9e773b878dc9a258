/*
 * Turns a millisecond timestamp into text through ICU formatters that are kept per thread between
 * calls. Both entry points fetch the thread's set for the zone rule, which is rebuilt when the
 * locale or the zone id differs from the previous call, take or create a formatter in it, and pass
 * that to one shared formatting step. A formatter that ICU could not make stays null and gives an
 * empty text.
 */
#include "halvern/ui/datetexts/icu_date_formats.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <functional>
#include <map>
#include <memory>

namespace halvern_ui {
namespace {

struct Formatters {
  std::string locale;
  std::string zone;
  bool made = false;
  std::unique_ptr<icu::DateFormat> dateTime;
  std::unique_ptr<icu::DateFormat> time;
  // By pattern; a pattern that does not parse keeps a null entry.
  std::map<std::string, std::unique_ptr<icu::DateFormat>, std::less<>> patterns;
};

// The caller owns the zone returned. Both uses hand it straight to adoptTimeZone, which takes
// ownership, so one zone object cannot serve two formatters.
icu::TimeZone* makeZone(const IcuDateZone& zone) {
  // Detected afresh, so a changed TZ is followed (ICU's default zone is detected once).
  if (zone.rule == IcuDateZone::Rule::host) return icu::TimeZone::detectHostTimeZone();
  if (zone.id.empty()) return icu::TimeZone::createDefault();
  // For an id it does not know, ICU returns a zone that behaves as GMT, not null, so a misspelt
  // name still formats, in UTC.
  return icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
      icu::StringPiece(zone.id.data(), static_cast<int32_t>(zone.id.size()))));
}

// One set per zone rule, so callers with different locale sources do not evict each other.
Formatters& formatters(std::string_view locale, const IcuDateZone& zone) {
  thread_local Formatters cachedByRule[2];
  Formatters& cached = cachedByRule[zone.rule == IcuDateZone::Rule::host ? 0 : 1];
  // The strings start out empty, so without `made` a first call with an empty locale and an empty
  // id would match and find no formatters.
  if (!cached.made || cached.locale != locale || cached.zone != zone.id) {
    cached.locale = std::string(locale);
    cached.zone = std::string(zone.id);
    const icu::Locale icuLocale(cached.locale.c_str());
    cached.dateTime.reset(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kMedium, icu::DateFormat::kShort, icuLocale));
    cached.time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icuLocale));
    for (icu::DateFormat* format : {cached.dateTime.get(), cached.time.get()}) {
      if (format != nullptr) format->adoptTimeZone(makeZone(zone));
    }
    // These carry the old locale and zone; formatIcuPattern makes them again on demand.
    cached.patterns.clear();
    cached.made = true;
  }
  return cached;
}

std::string formatWith(const icu::DateFormat* format, std::uint64_t millis) {
  if (format == nullptr) return {};
  icu::UnicodeString text;
  // UDate is a double counting milliseconds since the Unix epoch, so the value needs no scaling.
  format->format(static_cast<UDate>(millis), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string formatIcuDate(IcuDateForm form, std::string_view locale, const IcuDateZone& zone,
                          std::uint64_t millis) {
  const Formatters& set = formatters(locale, zone);
  return formatWith(form == IcuDateForm::shortTime ? set.time.get() : set.dateTime.get(), millis);
}

std::string formatIcuPattern(std::string_view pattern, std::string_view locale, const IcuDateZone& zone,
                             std::uint64_t millis) {
  Formatters& set = formatters(locale, zone);
  auto found = set.patterns.find(pattern);
  if (found == set.patterns.end()) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size()))),
        icu::Locale(set.locale.c_str()), status);
    std::unique_ptr<icu::DateFormat> kept;
    if (U_SUCCESS(status)) {
      format->adoptTimeZone(makeZone(zone));
      kept = std::move(format);
    }
    // Keeping the null too means a bad pattern is parsed once, not on each call, until the set is
    // rebuilt.
    found = set.patterns.emplace(std::string(pattern), std::move(kept)).first;
  }
  return formatWith(found->second.get(), millis);
}

}  // namespace halvern_ui
