// The advanced section's capability badges and texts.
#include "halvern/ui/settingsview/settings_capabilities.h"

#include <QLocale>

#include "halvern/bindings/capability_use.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/datetexts/local_date_texts.h"

namespace halvern_ui::settingsview {

using halvern_model::CapabilityHealth;
using halvern_ui::AppState;
using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;

// The switch has no default, so a compiler can warn when a new kind lacks a title. A value outside
// the enum gives an empty string.
QString capabilityTitle(CapabilityKind kind) {
  switch (kind) {
    case CapabilityKind::Accessibility: return QStringLiteral("Window information");
    case CapabilityKind::FullDiskAccess: return QStringLiteral("File and journal access");
    // The automation probe talks to a media player over the session bus.
    case CapabilityKind::AppleAutomation: return QStringLiteral("D-Bus Automation");
    case CapabilityKind::ChromiumDebug: return QStringLiteral("Chromium Debug");
    case CapabilityKind::DockerSocket: return QStringLiteral("Docker Socket");
    case CapabilityKind::PrivilegedHelper: return QStringLiteral("Privileged Helper");
    case CapabilityKind::Tarnel: return QStringLiteral("Tarnel");
    case CapabilityKind::EndpointSecurity: return QStringLiteral("Process-event helper");
  }
  return {};
}

QString capabilityButtonTitle(CapabilityKind kind) {
  return AppState::isPermissionCapability(kind) ? QStringLiteral("Request Access") : QStringLiteral("Refresh Status");
}

// Four states map straight to a label. Unavailable leaves the switch, and its label is picked from
// words in the detail text.
QString capabilityStateLabel(const halvern_model::CapabilitySnapshot& capability) {
  switch (capability.state) {
    case CapabilityState::Unknown: return QStringLiteral("Not checked");
    case CapabilityState::Granted: return QStringLiteral("Granted");
    case CapabilityState::Denied: return QStringLiteral("Denied");
    case CapabilityState::Requested: return QStringLiteral("Pending");
    case CapabilityState::Unavailable: break;
  }
  // Lowered once so the lowercase words below match any capitalisation, such as "Missing" at the
  // start of a sentence.
  const QString detail = QLocale::system().toLower(QString::fromStdString(capability.detail));
  const auto has = [&](QStringView word) { return detail.contains(word); };
  // The tests run in order and the first hit wins: "not found, configure a path" reads as Not
  // configured, not Missing. The space after "set" keeps words such as "settings" from matching.
  if (has(u"disabled") || has(u"configure") || has(u"set ")) return QStringLiteral("Not configured");
  if (has(u"missing") || has(u"not found") || has(u"not detected")) return QStringLiteral("Missing");
  if (has(u"requires") || has(u"unavailable on this system")) return QStringLiteral("Not available");
  return QStringLiteral("Unavailable");
}

Status capabilityStateColor(const halvern_model::CapabilitySnapshot& capability) {
  switch (capability.state) {
    case CapabilityState::Unknown: return Status::neutral;
    case CapabilityState::Granted: return Status::success;
    case CapabilityState::Denied: return Status::error;
    case CapabilityState::Requested: return Status::ready;
    case CapabilityState::Unavailable: break;
  }
  // The colour hangs on the label's exact text, so rewording "Not configured" in
  // capabilityStateLabel must be matched here, or the warning colour is lost.
  return capabilityStateLabel(capability) == u"Not configured" ? Status::warning : Status::neutral;
}

HealthBadge healthBadge(CapabilityHealth health) {
  switch (health) {
    case CapabilityHealth::Configured: return {QStringLiteral("Configured"), ColourToken::secondary};
    case CapabilityHealth::Live: return {QStringLiteral("Live"), ColourToken::green};
    case CapabilityHealth::Cached: return {QStringLiteral("Cached"), ColourToken::orange};
    case CapabilityHealth::Degraded: return {QStringLiteral("Degraded"), ColourToken::red};
  }
  // Reached only for a value outside the enum; it gives the same badge as Configured.
  return {QStringLiteral("Configured"), ColourToken::secondary};
}

// Use is checked before health, so whatever health value an unused capability carries does not
// reach the badge.
HealthBadge capabilityHealthBadge(const halvern_model::CapabilitySnapshot& capability) {
  // A capability not in use was never probed: its health is not known.
  if (!halvern_bindings::capabilityInUse(capability)) return {QStringLiteral("Unknown"), ColourToken::secondary};
  return healthBadge(capability.health);
}

// Takes a 64-bit count of milliseconds; the wording of the time is left to LocalDateTexts.
QString capabilityTimeOfDay(std::uint64_t millis) { return QString::fromStdString(LocalDateTexts::shortTime(millis)); }

}  // namespace halvern_ui::settingsview
