// halvern/ui/settingsview/settings_pages.h
//
// The rules of the integrations, AI clients, privacy and updates pages that read only
// their arguments: a client row's badge and buttons, the tone of the registration
// message, the privacy label and when the metrics check reads as failed.
//
//   clientBadge(LocalMcpClientRegistrationState::Registered);   // {"Registered", success}
//   registrationMessageTone(u"Registered Halvern MCP in Codex.");  // Status::neutral
#pragma once

#include <QString>
#include <QStringView>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/mcp/local_mcp_client_registrar.h"
#include "halvern/ui/settings/choice_lists.h"

namespace halvern_ui::settingsview {

struct ClientBadge {
  QString label;
  Status tone = Status::neutral;
  friend bool operator==(const ClientBadge&, const ClientBadge&) = default;
};

[[nodiscard]] ClientBadge clientBadge(LocalMcpClientRegistrationState state);
// Installed, registered automatically, and not registered yet.
[[nodiscard]] bool showsRegisterButton(const LocalMcpClientRegistrationStatus& status);
// The status carries a snippet for manual setup.
[[nodiscard]] bool showsCopyButton(const LocalMcpClientRegistrationStatus& status);
// Neutral for a message that reports a registration ("Registered", case-sensitive),
// the warning tone for anything else.
[[nodiscard]] Status registrationMessageTone(QStringView message);

// "Redacted", "Operator", "Full".
[[nodiscard]] QString privacyStatusLabel(ExportPrivacyTier tier);

// The metrics check's line reads as failed when it says so.
[[nodiscard]] bool verificationLineFailed(QStringView line);

}  // namespace halvern_ui::settingsview
