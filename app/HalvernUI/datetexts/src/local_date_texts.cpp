/*
 * Reads the locale and TZ from the environment at each call and passes them to the ICU formatters,
 * so a changed variable shows in the next text. The value of TZ serves there only as a cache key,
 * because the host rule makes ICU detect the zone itself.
 */
#include "halvern/ui/datetexts/local_date_texts.h"

#include "halvern/ui/datetexts/icu_date_formats.h"

#include <cstdlib>
#include <string_view>

namespace halvern_ui {
namespace {

// Unset and empty read the same, so an empty LC_ALL falls through to LC_TIME.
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
  // "de_DE.UTF-8" becomes "de_DE"; a name with neither character stays whole. Cutting comes first
  // so that "C.UTF-8" is caught as "C" below.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return "en_US_POSIX";
  return name;
}

std::string formatLocal(IcuDateForm form, std::uint64_t millis) {
  // IcuDateZone holds only a view, so this string has to outlive the call.
  const std::string zone = environmentText("TZ");
  return formatIcuDate(form, posixLocaleName(), IcuDateZone{IcuDateZone::Rule::host, zone}, millis);
}

}  // namespace

std::string LocalDateTexts::abbreviatedDateTime(std::uint64_t millis) {
  return formatLocal(IcuDateForm::mediumDateShortTime, millis);
}

std::string LocalDateTexts::shortTime(std::uint64_t millis) { return formatLocal(IcuDateForm::shortTime, millis); }

std::string LocalDateTexts::pattern(std::uint64_t millis, std::string_view datePattern) {
  const std::string zone = environmentText("TZ");
  return formatIcuPattern(datePattern, posixLocaleName(), IcuDateZone{IcuDateZone::Rule::host, zone}, millis);
}

std::string LocalDateTexts::localeName() { return posixLocaleName(); }

}  // namespace halvern_ui
