/*
 * Makes the tray's text from a snapshot and decides whether it replaces the shown one. The
 * throttle parses both texts back into numbers, so it compares rounded scores.
 */
#include "halvern/app/menu_bar_title.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "halvern/ui/format/fixed_number.h"

namespace halvern_app {

std::string nextMenuBarTitle(const halvern_bindings::SystemSnapshot& snapshot) {
  if (snapshot.entities.empty()) return std::string(kDefaultMenuBarTitle);
  return halvern_ui::formatFixed(snapshot.entities.front().friction.total_score, 0);
}

std::optional<double> titleNumber(std::string_view title) {
  if (title.empty()) return std::nullopt;
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  if (cLocale == static_cast<locale_t>(nullptr)) return std::nullopt;
  const std::string text(title);
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  // "Halvern" stops the parse at its first letter, so it is no number.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

bool MenuBarTitle::refresh(const std::string& next, Date now, bool force) {
  if (!force) {
    if (next == displayTitle) return false;
    const auto shown = titleNumber(displayTitle);
    const auto upcoming = titleNumber(next);
    // Within the 20 s, 42 to 46 waits (a move of 4) and 42 to 47 passes (5); "Halvern" to 42
    // passes because one side is no number.
    if (now - lastUpdate < std::chrono::seconds(20) && shown && upcoming && std::fabs(*shown - *upcoming) < 5) {
      return false;
    }
  }
  displayTitle = next;
  lastUpdate = now;
  return true;
}

}  // namespace halvern_app
