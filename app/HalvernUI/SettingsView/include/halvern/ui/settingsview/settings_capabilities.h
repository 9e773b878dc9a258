// halvern/ui/settingsview/settings_capabilities.h
//
// How the advanced section shows one capability the engine reports: its title, its
// button, its state and health badges and the time of its last check.
//
//   capabilityTitle(CapabilityKind::AppleAutomation);      // "D-Bus Automation"
//   capabilityStateLabel(docker);                           // "Missing" for "… not detected at …"
//   capabilityStateColor(docker);                           // Status::neutral
//   healthBadge(CapabilityHealth::Live);                    // {"Live", ColourToken::green}
#pragma once

#include <QString>

#include <cstdint>

#include "halvern/model/capability.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui::settingsview {

[[nodiscard]] QString capabilityTitle(halvern_model::CapabilityKind kind);
// "Request Access" for the three permissions, "Refresh Status" for the integrations.
[[nodiscard]] QString capabilityButtonTitle(halvern_model::CapabilityKind kind);

// An unavailable capability is named from its detail, lower-cased in the system locale:
// configuration words first, then missing, then not available.
[[nodiscard]] QString capabilityStateLabel(const halvern_model::CapabilitySnapshot& capability);
[[nodiscard]] Status capabilityStateColor(const halvern_model::CapabilitySnapshot& capability);

struct HealthBadge {
  QString label;
  ColourToken colour;
  friend bool operator==(const HealthBadge&, const HealthBadge&) = default;
};
[[nodiscard]] HealthBadge healthBadge(halvern_model::CapabilityHealth health);
// The row's badge: the health of a capability in use, else "Unknown".
[[nodiscard]] HealthBadge capabilityHealthBadge(const halvern_model::CapabilitySnapshot& capability);

// The short time of day in the user's locale and zone, as every view shows a time.
[[nodiscard]] QString capabilityTimeOfDay(std::uint64_t millis);

}  // namespace halvern_ui::settingsview
