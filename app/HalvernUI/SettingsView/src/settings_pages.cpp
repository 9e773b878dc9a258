/*
 * Turns client registration states, result messages and privacy tiers into the labels, tones and
 * button flags shown on the settings pages. The functions keep no state, and SettingsViewModel
 * calls them while it builds its rows.
 */
#include "halvern/ui/settingsview/settings_pages.h"

#include "halvern/ui/settingsview/settings_sections.h"

namespace halvern_ui::settingsview {

ClientBadge clientBadge(LocalMcpClientRegistrationState state) {
  using enum LocalMcpClientRegistrationState;
  switch (state) {
    case Registered: return {QStringLiteral("Registered"), Status::success};
    case AvailableForAutomaticRegistration: return {QStringLiteral("Available"), Status::ready};
    case ManualConfigurationRequired: return {QStringLiteral("Manual"), Status::warning};
    case Unavailable: return {QStringLiteral("Unavailable"), Status::error};
    case NotInstalled: return {QStringLiteral("Not installed"), Status::neutral};
  }
  return {QStringLiteral("Not installed"), Status::neutral};
}

bool showsRegisterButton(const LocalMcpClientRegistrationStatus& status) {
  return status.supportsAutomaticRegistration && status.isInstalled &&
         status.state != LocalMcpClientRegistrationState::Registered;
}

bool showsCopyButton(const LocalMcpClientRegistrationStatus& status) { return status.manualSnippet.has_value(); }

// The tone is read from the wording, case included: a message with "Registered" is neutral, while
// "registered" or an empty message gives a warning.
Status registrationMessageTone(QStringView message) {
  return message.contains(u"Registered", Qt::CaseSensitive) ? Status::neutral : Status::warning;
}

QString privacyStatusLabel(ExportPrivacyTier tier) {
  // Only the tier is filled in, since statusFor reads no other input for the privacy section.
  SettingsStatusInputs inputs;
  inputs.exportPrivacyTier = tier;
  return statusFor(SettingsSection::privacy, inputs).label;
}

bool verificationLineFailed(QStringView line) { return line.contains(u"failed", Qt::CaseSensitive); }

}  // namespace halvern_ui::settingsview
