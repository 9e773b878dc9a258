// The sections' table, the status rule and the setup checklist.
#include "halvern/ui/settingsview/settings_sections.h"
#include "halvern/bindings/capability_use.h"

namespace halvern_ui::settingsview {

namespace {

using enum SettingsSection;

// The rows must stand in the order of the enumerators, because sectionInfo uses the enum value as
// an index. The second column is the key that selectedSection, the status map and the checklist
// rows exchange with the page. A row left out would still compile, leaving an empty entry at the
// end of the array.
constexpr std::array<SettingsSectionInfo, kSettingsSectionCount> kSections{{
    {setup, u"setup", u"Setup", u"First-run readiness", u"checklist"},
    {general, u"general", u"General", u"App behavior and launch", u"slider.horizontal.2.square"},
    {collection, u"collection", u"Collection", u"Runtime sampling policy", u"gauge.with.needle"},
    {integrations, u"integrations", u"Integrations", u"External data sources", u"point.3.connected.trianglepath.dotted"},
    {aiClients, u"aiClients", u"AI Clients", u"MCP registration", u"cpu"},
    {notifications, u"notifications", u"Notifications", u"Operator alerts", u"bell.badge"},
    // A shortcut is an executable in Halvern's shortcuts folder.
    {automation, u"automation", u"Automation", u"Run shortcuts on events", u"bolt.badge.automatic"},
    {privacy, u"privacy", u"Privacy", u"Export controls", u"hand.raised"},
    {updates, u"updates", u"Updates", u"Direct-download releases", u"sparkles"},
    {advanced, u"advanced", u"Advanced", u"Capabilities and reset", u"wrench.and.screwdriver"},
}};

}  // namespace

std::span<const SettingsSectionInfo, kSettingsSectionCount> settingsSections() { return kSections; }

// at() throws std::out_of_range for a value beyond the table instead of reading past it.
const SettingsSectionInfo& sectionInfo(SettingsSection section) { return kSections.at(static_cast<std::size_t>(section)); }

// The match is exact, case included: "aiClients" is found and "AIClients" is not. On nullopt,
// setSelectedSection keeps the current section.
std::optional<SettingsSection> sectionFromRawValue(QStringView raw) {
  for (const auto& info : kSections) {
    if (info.rawValue == raw) return info.section;
  }
  return std::nullopt;
}

// Inverts caseName by trying each target, so the names live in one place. A name that fits none
// gives nullopt, which setFocusedField takes as no field being focused.
std::optional<SettingsField> settingsFieldFromCaseName(QStringView name) {
  for (const SettingsField field : kSettingsValidationTargets) {
    if (caseName(field) == name) return field;
  }
  return std::nullopt;
}

// Builds the steps in a fixed order from the inputs alone. Collection and updates are always
// marked done, so of the six steps between two and six are complete. The last member of each step
// is the section its button opens.
std::vector<SetupStep> setupSteps(const SetupInputs& in) {
  const QString updatesDetail =
      in.updaterConfigured
          ? QStringLiteral("The updater must be configured in packaged builds before users can receive verified updates.")
          : QStringLiteral("Updates come from the system's package manager.");
  return {
      {QStringLiteral("Keep heavy views safe"),
       QStringLiteral("Operator-safe mode keeps History and Timeline summary-first so large payloads do not freeze the UI."),
       in.operatorSafeMode, QStringLiteral("Review General"), general},
      {QStringLiteral("Choose collection behavior"),
       QStringLiteral("Collection has a live preset. Tune it only when you need more detail or lower overhead."), true,
       QStringLiteral("Review Collection"), collection},
      {QStringLiteral("Connect Tarnel"),
       QStringLiteral("Tarnel data enriches sessions with terminal tabs, repositories, branches, and AI-agent context."),
       in.tarnelReady, QStringLiteral("Review Integrations"), integrations},
      {QStringLiteral("Expose MCP to local AI clients"),
       QStringLiteral("Registering supported clients makes Halvern discoverable from tools like Claude CLI and Codex."),
       in.mcpClientExposed, QStringLiteral("Review AI Clients"), aiClients},
      {QStringLiteral("Keep exports safe"),
       QStringLiteral("Redacted or operator privacy tiers are safer defaults for support bundles and JSON exports."),
       in.exportPrivacyTier != ExportPrivacyTier::full, QStringLiteral("Review Privacy"), privacy},
      // A build without an updater of its own is updated by the package manager: nothing
      // is left to confirm. A configured updater is the confirmation.
      {QStringLiteral("Confirm direct-download updates"), updatesDetail, true, QStringLiteral("Review Updates"), updates},
  };
}

// Counts from the steps themselves, so adding or removing one corrects the total. With Tarnel
// ready, a client exposed, operator-safe mode off and the full privacy tier, the result is 4 of 6.
SetupProgress setupProgress(std::span<const SetupStep> steps) {
  int completed = 0;
  for (const auto& step : steps) completed += step.done ? 1 : 0;
  return {completed, static_cast<int>(steps.size())};
}

QString setupProgressLine(SetupProgress progress) {
  return QStringLiteral("%1 of %2 recommended steps are ready.").arg(progress.completed).arg(progress.total);
}

bool isCapabilityReady(std::span<const halvern_model::CapabilitySnapshot> capabilities,
                       halvern_model::CapabilityKind kind) {
  for (const auto& capability : capabilities) {
    if (capability.kind != kind) continue;
    // The first entry of the wanted kind decides, and later ones of the same kind are ignored. A
    // kind that is absent counts as not ready.
    return halvern_bindings::capabilityInUse(capability);
  }
  return false;
}

// Automatic registration is enough by itself: the checklist step is done as soon as the switch is
// on, even if no client reports Registered yet. The statuses matter only when it is off.
bool hasRegisteredLocalMcpClient(bool autoRegister, const LocalMcpClientStatusList& statuses) {
  if (autoRegister) return true;
  for (const auto& status : statuses) {
    if (status.state == LocalMcpClientRegistrationState::Registered) return true;
  }
  return false;
}

// Depends on nothing but its inputs, so recompute can build all statuses anew and compare them
// with the old ones. The setup progress must be in the inputs beforehand, which is why recompute
// makes the steps first.
SettingsStatus statusFor(SettingsSection section, const SettingsStatusInputs& in) {
  switch (section) {
    case setup:
      // A total of zero also counts as ready. Otherwise the label shows the fraction, such as
      // "4/6".
      if (in.setup.completed == in.setup.total) return {QStringLiteral("Ready"), Status::success};
      return {QStringLiteral("%1/%2").arg(in.setup.completed).arg(in.setup.total), Status::warning};
    case general:
    case collection: return {QStringLiteral("Live"), Status::success};
    case integrations:
      // The flag comes from comparing the applied snapshot with the store, so putting an edited
      // value back returns the label to "Applied" without a new apply.
      return in.integrationsApplied ? SettingsStatus{QStringLiteral("Applied"), Status::success}
                                    : SettingsStatus{QStringLiteral("Pending Apply"), Status::warning};
    case aiClients:
      return in.autoRegisterLocalMcpClients ? SettingsStatus{QStringLiteral("Auto"), Status::ready}
                                            : SettingsStatus{QStringLiteral("Manual"), Status::neutral};
    case notifications:
      // Switched on is "Enabled" only once the desktop authorized it.
      if (!in.notificationsEnabled) return {QStringLiteral("Off"), Status::neutral};
      // Only these two exact words are recognised. Any other text, including none at all, falls
      // through to "Not checked".
      if (in.notificationAuthorization == "authorized") return {QStringLiteral("Enabled"), Status::success};
      if (in.notificationAuthorization == "error") return {QStringLiteral("Not authorized"), Status::error};
      return {QStringLiteral("Not checked"), Status::neutral};
    case automation:
      // The number covers enabled rules only, so a list whose rules are all disabled shows "Off".
      if (in.activeAutomationRules > 0) return {QStringLiteral("%1 active").arg(in.activeAutomationRules), Status::success};
      return {QStringLiteral("Off"), Status::neutral};
    case privacy: {
      // The raw value with each word capitalised ("operator" gives "Operator").
      return {capitalizeWords(rawValue(in.exportPrivacyTier)), Status::ready};
    }
    case updates:
      // A build without a configured updater shows "Disabled" here although its checklist step
      // counts as done; the two answer different questions.
      return in.updaterConfigured ? SettingsStatus{QStringLiteral("Ready"), Status::success}
                                  : SettingsStatus{QStringLiteral("Disabled"), Status::neutral};
    case advanced: return {QStringLiteral("Advanced"), Status::warning};
  }
  // Reached only with a value outside the enumerators, and gives a default status.
  return {};
}

}  // namespace halvern_ui::settingsview
