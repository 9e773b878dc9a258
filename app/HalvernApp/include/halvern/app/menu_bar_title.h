// halvern/app/menu_bar_title.h
//
// The tray's title: the first entity's friction score as "%.0f" (C locale), or "Halvern"
// without entities, replaced at once when forced, when it stops or starts being a number,
// or when the shown score moves by 5 or more; a smaller move waits until 20 s have passed
// since the last replacement.
//
//   MenuBarTitle title;                                  // "Halvern", never replaced
//   title.refresh(nextMenuBarTitle(snapshot), now, false);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "halvern/bindings/records.h"
#include "halvern/ui/appstate/app_state_records.h"

namespace halvern_app {

using halvern_ui::Date;

inline constexpr std::string_view kDefaultMenuBarTitle = "Halvern";

// "%.0f" of the first entity's friction score, or "Halvern".
[[nodiscard]] std::string nextMenuBarTitle(const halvern_bindings::SystemSnapshot& snapshot);

// The number a title reads as when strtod_l in the C locale consumes all of it.
[[nodiscard]] std::optional<double> titleNumber(std::string_view title);

struct MenuBarTitle {
  std::string displayTitle{kDefaultMenuBarTitle};
  Date lastUpdate = halvern_ui::kDistantPast;

  // Whether the title was replaced.
  bool refresh(const std::string& next, Date now, bool force);
};

}  // namespace halvern_app
