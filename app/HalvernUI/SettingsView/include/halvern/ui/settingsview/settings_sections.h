// halvern/ui/settingsview/settings_sections.h
//
// The settings window's ten sections, the status each shows (a label in a status colour),
// and the setup checklist that drives the first one. Pure: every rule reads only its
// arguments, so the view model recomputes them whenever one of its sources changes.
//
//   auto steps = setupSteps({.operatorSafeMode = true, .mcpClientExposed = true});
//   auto progress = setupProgress(steps);                    // {3, 6}
//   statusFor(SettingsSection::setup, {.setup = progress});  // {"3/6", Status::warning}
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "halvern/model/capability.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/mcp/local_mcp_client_registrar.h"
#include "halvern/ui/settings/choice_lists.h"
#include "halvern/ui/settingsview/settings_integration.h"

namespace halvern_ui::settingsview {

enum class SettingsSection { setup, general, collection, integrations, aiClients, notifications, automation, privacy, updates, advanced };
inline constexpr std::size_t kSettingsSectionCount = 10;

struct SettingsSectionInfo {
  SettingsSection section;
  QStringView rawValue;
  QStringView title;
  QStringView subtitle;
  QStringView symbol;
};

// In sidebar order.
[[nodiscard]] std::span<const SettingsSectionInfo, kSettingsSectionCount> settingsSections();
[[nodiscard]] const SettingsSectionInfo& sectionInfo(SettingsSection section);
[[nodiscard]] std::optional<SettingsSection> sectionFromRawValue(QStringView raw);

// The focusable integration fields are the validation targets, with their case names.
using SettingsField = SettingsValidationTarget;
[[nodiscard]] std::optional<SettingsField> settingsFieldFromCaseName(QStringView name);

struct SettingsStatus {
  QString label;
  Status tone = Status::neutral;
  friend bool operator==(const SettingsStatus&, const SettingsStatus&) = default;
};

// Setup.
struct SetupProgress {
  int completed = 0;
  int total = 0;
  friend bool operator==(const SetupProgress&, const SetupProgress&) = default;
};

struct SetupInputs {
  bool operatorSafeMode = false;
  bool tarnelReady = false;
  bool mcpClientExposed = false;
  ExportPrivacyTier exportPrivacyTier = ExportPrivacyTier::redacted;
  bool updaterConfigured = false;
};

struct SetupStep {
  QString title;
  QString detail;
  bool done = false;
  QString actionTitle;
  SettingsSection opens = SettingsSection::setup;
  friend bool operator==(const SetupStep&, const SetupStep&) = default;
};

// The six recommended steps, in display order. Without an updater of its own the
// application is updated by the system's package manager, which counts as done.
[[nodiscard]] std::vector<SetupStep> setupSteps(const SetupInputs& inputs);
[[nodiscard]] SetupProgress setupProgress(std::span<const SetupStep> steps);
// "4 of 6 recommended steps are ready."
[[nodiscard]] QString setupProgressLine(SetupProgress progress);

// The first record of the kind is ready when granted or configured or live; none is not.
[[nodiscard]] bool isCapabilityReady(std::span<const halvern_model::CapabilitySnapshot> capabilities,
                                     halvern_model::CapabilityKind kind);
[[nodiscard]] bool hasRegisteredLocalMcpClient(bool autoRegister, const LocalMcpClientStatusList& statuses);

// Statuses.
struct SettingsStatusInputs {
  SetupProgress setup;
  bool integrationsApplied = true;
  bool autoRegisterLocalMcpClients = false;
  bool notificationsEnabled = false;
  // The desktop's answer: "unknown", "authorized", "error" or "disabled".
  std::string notificationAuthorization = "unknown";
  // Saved rules that are enabled (never the editor's draft).
  int activeAutomationRules = 0;
  ExportPrivacyTier exportPrivacyTier = ExportPrivacyTier::redacted;
  bool updaterConfigured = false;
};

[[nodiscard]] SettingsStatus statusFor(SettingsSection section, const SettingsStatusInputs& inputs);

}  // namespace halvern_ui::settingsview
