// The settings window's pure rules: the integration snapshot and validation, the
// sections' table, the status of each section and the setup checklist.
#include <gtest/gtest.h>

#include <QStringList>

#include <limits>
#include <memory>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"
#include "halvern/ui/settingsview/reset_outcome.h"
#include "halvern/ui/settingsview/settings_integration.h"
#include "halvern/ui/settingsview/settings_sections.h"
#include "settings_view_test_support.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;
using halvern_model::CapabilityState;

// A settings store with a folder of its own, so no value leaks from one case into the next. The
// order of the members matters: defaults takes a path from tree, owned is built on defaults, and
// settings refers to what owned holds. Reordering them would use a member before it is built.
struct RulesStore {
  halvern_platform::testing::TempTree tree;
  UserDefaults defaults{tree.at("config/Halvern"), [](const std::string&) {}};
  std::unique_ptr<SettingsStore> owned = testing::memoryStore(defaults, tree.at("app/bin"));
  SettingsStore& settings = *owned;
};

// As the expectations below show, an id joins field, severity and message with hyphens. Comparing
// lists of ids therefore checks all three, along with the number and order of the issues.
QStringList ids(const std::vector<SettingsValidationIssue>& issues) {
  QStringList out;
  for (const auto& issue : issues) out << issue.id();
  return out;
}

TEST(SettingsHttpTest, SchemeAndHostDecide) {
  const struct {
    const char* text;
    bool http;
  } cases[] = {
      {"http://127.0.0.1:9222/json", true},
      {"HTTPS://example.org", true},
      {"http://[::1]:9222/json", true},
      {"http://", false},
      {"localhost:9222", false},
      {"127.0.0.1:9222", false},
      {"ftp://example.org/json", false},
      {"http://exa mple.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isHttpUrl(QString::fromUtf8(c.text)), c.http) << c.text;
}

TEST(SettingsIntegrationIssues, EachRuleWithItsExactMessage) {
  // Changes one field of a fresh store and returns the issues of all fields. An empty list
  // therefore also shows that the untouched defaults raise nothing.
  const auto chromium = [](const char* endpoint) {
    RulesStore s;
    s.settings.setChromiumEndpoint(QString::fromUtf8(endpoint));
    return ids(integrationIssues(s.settings));
  };
  // The endpoint is optional: empty and blank text both mean "not set" and raise no issue.
  EXPECT_EQ(chromium(""), QStringList());
  EXPECT_EQ(chromium("   "), QStringList());
  EXPECT_EQ(chromium("localhost:9222"),
            QStringList("chromiumEndpoint-error-Use a full http:// or https:// browser debug endpoint."));
  EXPECT_EQ(chromium("http://"), QStringList("chromiumEndpoint-error-Use a full http:// or https:// browser debug endpoint."));
  // Neither the scheme nor the path is case sensitive: "/JSON/list" passes as "/json/list" does.
  EXPECT_EQ(chromium("HTTP://localhost:9222/JSON/list"), QStringList());
  // Surrounding spaces and line ends are dropped before the rule looks, and a bracketed IPv6 host
  // is accepted.
  EXPECT_EQ(chromium(" http://[::1]:9222/json \n"), QStringList());
  // A usable URL with an unusual path is only a warning, whereas a text that is no full URL is an
  // error.
  EXPECT_EQ(chromium("http://localhost:9222"),
            QStringList("chromiumEndpoint-warning-Most Chromium debug endpoints end with /json or /json/list."));
  // The decoded path: an escaped "json" still counts.
  EXPECT_EQ(chromium("http://localhost:9222/%6Ason"), QStringList());

  // Returns the issues together with the path the snapshot would carry, because a blank field is
  // silent in the first and replaced in the second.
  const auto docker = [](const char* path) {
    RulesStore s;
    s.settings.setDockerSocketPath(QString::fromUtf8(path));
    return std::pair{ids(integrationIssues(s.settings)), SettingsIntegrationSnapshot::fromStore(s.settings).dockerSocketPath};
  };
  const QStringList dockerError("dockerSocketPath-error-Use an absolute socket path, or leave this blank for the default.");
  // "~" is not expanded, so a path that starts with it counts as relative.
  EXPECT_EQ(docker("~/docker.sock").first, dockerError);
  EXPECT_EQ(docker("docker.sock").first, dockerError);
  EXPECT_EQ(docker("/run/user/1000/docker.sock").first, QStringList());
  EXPECT_EQ(docker(" ").first, QStringList());
  // The stored text stays blank, and the default socket path appears only in the snapshot taken
  // from the store.
  EXPECT_EQ(docker(" ").second, QStringLiteral("/var/run/docker.sock"));

  // Two settings decide here: a blank path matters only while the helper is enabled, a relative
  // one in either case.
  const auto helper = [](bool enabled, const char* path) {
    RulesStore s;
    s.settings.setPrivilegedHelperEnabled(enabled);
    s.settings.setPrivilegedHelperPath(QString::fromUtf8(path));
    return ids(integrationIssues(s.settings));
  };
  EXPECT_EQ(helper(true, " "),
            QStringList("privilegedHelperPath-error-Choose the installed helper path, or disable the verified helper."));
  // A relative path is an error even with the helper switched off, unlike a malformed telemetry
  // endpoint, which is then only a warning.
  EXPECT_EQ(helper(false, "halvern-helper"), QStringList("privilegedHelperPath-error-Use an absolute helper path."));
  EXPECT_EQ(helper(true, "halvern-helper"), QStringList("privilegedHelperPath-error-Use an absolute helper path."));
  EXPECT_EQ(helper(false, ""), QStringList());

  RulesStore tarnel;
  tarnel.settings.setTarnelEndpoint(QStringLiteral("run/tarnel.sock"));
  EXPECT_EQ(ids(integrationIssues(tarnel.settings)),
            QStringList("tarnelEndpoint-error-Use an absolute socket path, or leave this blank for auto-detect."));

  // The same malformed endpoint changes its severity with the switch: an error while export is on,
  // a warning while it is off.
  const auto telemetry = [](bool enabled, const char* endpoint) {
    RulesStore s;
    s.settings.setTelemetryEnabled(enabled);
    s.settings.setTelemetryEndpoint(QString::fromUtf8(endpoint));
    return ids(integrationIssues(s.settings));
  };
  EXPECT_EQ(telemetry(true, "  "), QStringList()) << "the default collector is used";
  EXPECT_EQ(telemetry(true, "collector:4318"),
            QStringList("telemetryEndpoint-error-Use a full http:// or https:// metrics collector endpoint."));
  EXPECT_EQ(telemetry(false, "collector:4318"),
            QStringList("telemetryEndpoint-warning-This endpoint will need a full http:// or https:// URL before "
                        "export is enabled."));
  EXPECT_EQ(telemetry(false, ""), QStringList());
}

TEST(SettingsIntegrationIssues, ListedInRuleOrderAcrossFields) {
  RulesStore s;
  s.settings.setTelemetryEnabled(true);
  s.settings.setTelemetryEndpoint(QStringLiteral("nope"));
  s.settings.setTarnelEndpoint(QStringLiteral("x"));
  s.settings.setChromiumEndpoint(QStringLiteral("http://h"));
  s.settings.setDockerSocketPath(QStringLiteral("y"));
  QStringList targets;
  for (const auto& issue : integrationIssues(s.settings)) targets << caseName(issue.target);
  EXPECT_EQ(targets, QStringList({"chromiumEndpoint", "dockerSocketPath", "tarnelEndpoint", "telemetryEndpoint"}));
}

TEST(SettingsIntegrationSnapshotTest, NormalisedFieldsComparedOneByOne) {
  RulesStore s;
  s.settings.setChromiumEndpoint(QStringLiteral("  http://h/json\n"));
  s.settings.setTelemetryEndpoint(QStringLiteral(" "));
  // Not a whole number on purpose: the snapshot holds whole seconds and rounds 7.5 up to 8.
  s.settings.setTelemetryExportIntervalSeconds(7.5);
  auto snapshot = SettingsIntegrationSnapshot::fromStore(s.settings);
  EXPECT_EQ(snapshot.chromiumEndpoint, QStringLiteral("http://h/json"));
  // A blank endpoint becomes the default collector's address in the snapshot.
  EXPECT_EQ(snapshot.telemetryEndpoint, QStringLiteral("http://127.0.0.1:4318/v1/metrics"));
  EXPECT_EQ(snapshot.telemetryExportIntervalSeconds, 8u);
  // Below the lower bound: 2 seconds are raised to 5.
  s.settings.setTelemetryExportIntervalSeconds(2);
  EXPECT_EQ(SettingsIntegrationSnapshot::fromStore(s.settings).telemetryExportIntervalSeconds, 5u);
  // Far above what 32 bits hold. The value must stop at 4294967295, since converting a double that
  // is out of range to an unsigned integer is undefined in C++.
  s.settings.setTelemetryExportIntervalSeconds(1e12);
  EXPECT_EQ(SettingsIntegrationSnapshot::fromStore(s.settings).telemetryExportIntervalSeconds,
            std::numeric_limits<std::uint32_t>::max());

  s.settings.setTelemetryExportIntervalSeconds(30);
  // The reference for the comparisons below. Each of them takes a new snapshot, so equality is
  // judged by the values and not by whether a setter was called.
  const auto at30 = SettingsIntegrationSnapshot::fromStore(s.settings);
  s.settings.setTelemetryExportIntervalSeconds(35);
  EXPECT_NE(SettingsIntegrationSnapshot::fromStore(s.settings), at30);
  // Going back to 30 makes the snapshots equal again: a change that is undone leaves no
  // difference.
  s.settings.setTelemetryExportIntervalSeconds(30);
  EXPECT_EQ(SettingsIntegrationSnapshot::fromStore(s.settings), at30);
  s.settings.setBinaryReputationEnabled(!s.settings.binaryReputationEnabled());
  EXPECT_EQ(SettingsIntegrationSnapshot::fromStore(s.settings), at30) << "the reputation switch is no part of it";
  // The interval is 30 again and the reputation switch has just been shown not to count, so the
  // helper switch alone causes this difference.
  s.settings.setPrivilegedHelperEnabled(!s.settings.privilegedHelperEnabled());
  EXPECT_NE(SettingsIntegrationSnapshot::fromStore(s.settings), at30);
}

// The lists fix the order as well as the texts. Raw values are identifiers that must find their
// way back to the same section, while titles are what the user reads.
TEST(SettingsSectionTable, TenSectionsWithRawValuesAndSymbols) {
  QStringList raws, titles;
  for (const auto& info : settingsSections()) {
    raws << info.rawValue.toString();
    titles << info.title.toString();
    EXPECT_EQ(sectionFromRawValue(info.rawValue), info.section);
    // Each section's symbol name must have a glyph, so a misspelt name is caught here and printed.
    EXPECT_TRUE(symbolGlyph(info.symbol.toString().toStdString()).has_value()) << info.symbol.toString().toStdString();
  }
  EXPECT_EQ(raws, QStringList({"setup", "general", "collection", "integrations", "aiClients", "notifications",
                               "automation", "privacy", "updates", "advanced"}));
  EXPECT_EQ(titles, QStringList({"Setup", "General", "Collection", "Integrations", "AI Clients", "Notifications",
                                 "Automation", "Privacy", "Updates", "Advanced"}));
  EXPECT_EQ(sectionInfo(SettingsSection::automation).subtitle, u"Run shortcuts on events");
  EXPECT_EQ(sectionInfo(SettingsSection::updates).symbol, u"sparkles");
  // The lookup is exact: "Setup" is the title, not the raw value, and the difference in case is
  // enough to reject it.
  EXPECT_FALSE(sectionFromRawValue(u"Setup").has_value());
  EXPECT_FALSE(sectionFromRawValue(u"").has_value());
  EXPECT_EQ(settingsFieldFromCaseName(u"tarnelEndpoint"), SettingsField::tarnelEndpoint);
  // Goes through each validation target, so a field added there without a matching name in both
  // directions fails.
  for (const SettingsField field : kSettingsValidationTargets) EXPECT_EQ(settingsFieldFromCaseName(caseName(field)), field);
  // The start of a name is not enough: "tarnel" does not find tarnelEndpoint.
  EXPECT_FALSE(settingsFieldFromCaseName(u"tarnel").has_value());
}

TEST(SettingsStatusRule, EverySectionAndCondition) {
  using S = SettingsSection;
  // Only the setup progress is set, so each row that uses base unchanged also checks the defaults
  // of the other inputs, such as integrations applied and exports redacted.
  const SettingsStatusInputs base{.setup = {3, 6}};
  // Copies base, applies one change and returns the copy, so the rows do not influence each other.
  const auto with = [&](auto change) {
    auto inputs = base;
    change(inputs);
    return inputs;
  };
  // Label and tone are listed together because they can vary separately: the three privacy tiers
  // differ in label but share one tone, and "Not checked" is neutral while "Not authorized" is an
  // error.
  const struct {
    S section;
    SettingsStatusInputs inputs;
    const char* label;
    Status tone;
  } cases[] = {
      {S::setup, base, "3/6", Status::warning},
      {S::setup, with([](auto& i) { i.setup = {6, 6}; }), "Ready", Status::success},
      {S::general, base, "Live", Status::success},
      {S::collection, base, "Live", Status::success},
      {S::integrations, base, "Applied", Status::success},
      {S::integrations, with([](auto& i) { i.integrationsApplied = false; }), "Pending Apply", Status::warning},
      {S::aiClients, base, "Manual", Status::neutral},
      {S::aiClients, with([](auto& i) { i.autoRegisterLocalMcpClients = true; }), "Auto", Status::ready},
      {S::notifications, base, "Off", Status::neutral},
      // Switched on but not authorized (or not asked yet) is never shown as good.
      {S::notifications, with([](auto& i) { i.notificationsEnabled = true; }), "Not checked", Status::neutral},
      {S::notifications, with([](auto& i) { i.notificationsEnabled = true; i.notificationAuthorization = "authorized"; }),
       "Enabled", Status::success},
      {S::notifications, with([](auto& i) { i.notificationsEnabled = true; i.notificationAuthorization = "error"; }),
       "Not authorized", Status::error},
      {S::notifications, with([](auto& i) { i.notificationAuthorization = "error"; }), "Off", Status::neutral},
      {S::automation, base, "Off", Status::neutral},
      {S::automation, with([](auto& i) { i.activeAutomationRules = 2; }), "2 active", Status::success},
      {S::privacy, base, "Redacted", Status::ready},
      {S::privacy, with([](auto& i) { i.exportPrivacyTier = ExportPrivacyTier::operatorMode; }), "Operator", Status::ready},
      {S::privacy, with([](auto& i) { i.exportPrivacyTier = ExportPrivacyTier::full; }), "Full", Status::ready},
      {S::updates, base, "Disabled", Status::neutral},
      {S::updates, with([](auto& i) { i.updaterConfigured = true; }), "Ready", Status::success},
      {S::advanced, base, "Advanced", Status::warning},
  };
  for (const auto& c : cases) {
    const auto status = statusFor(c.section, c.inputs);
    // Prints the section's raw value on failure, since several sections share labels such as
    // "Off", "Live" and "Ready".
    EXPECT_EQ(status.label.toStdString(), c.label) << sectionInfo(c.section).rawValue.toString().toStdString();
    EXPECT_EQ(status.tone, c.tone) << c.label;
  }
}

// Sets just the three fields that readiness depends on or is tested against, and leaves the others
// at their defaults.
CapabilitySnapshot capability(CapabilityKind kind, CapabilityState state, CapabilityHealth health) {
  CapabilitySnapshot out;
  out.kind = kind;
  out.state = state;
  out.health = health;
  return out;
}

TEST(SettingsSetupChecklist, CapabilityReadiness) {
  using enum CapabilityState;
  using enum CapabilityHealth;
  // The rows pair states with healths that point the other way: Unavailable with Live is not
  // ready, Granted with Degraded is. A rule that looked at health would fail on one of them.
  const struct {
    CapabilityState state;
    CapabilityHealth health;
    bool ready;
  } cases[] = {
      // Only a granted state is ready: health starts as Configured before any check.
      {Granted, Degraded, true}, {Granted, Configured, true}, {Unavailable, Live, false},
      {Unknown, Configured, false}, {Unavailable, Configured, false}, {Denied, Degraded, false},
      {Requested, Cached, false}, {Unavailable, Cached, false},
  };
  for (const auto& c : cases) {
    const std::vector<CapabilitySnapshot> caps{capability(CapabilityKind::Tarnel, c.state, c.health)};
    // The enums are printed as numbers, state first, to identify the failing row.
    EXPECT_EQ(isCapabilityReady(caps, CapabilityKind::Tarnel), c.ready)
        << static_cast<int>(c.state) << "/" << static_cast<int>(c.health);
  }
  // No record at all counts as not ready.
  EXPECT_FALSE(isCapabilityReady({}, CapabilityKind::Tarnel));
  // Only the first record of the kind counts; others kinds do not.
  const std::vector<CapabilitySnapshot> caps{capability(CapabilityKind::DockerSocket, Granted, Live),
                                             capability(CapabilityKind::Tarnel, Denied, Degraded),
                                             capability(CapabilityKind::Tarnel, Granted, Live)};
  // The first Tarnel record is Denied, and the Granted one after it does not make up for it.
  EXPECT_FALSE(isCapabilityReady(caps, CapabilityKind::Tarnel));
  EXPECT_TRUE(isCapabilityReady(caps, CapabilityKind::DockerSocket));
}

TEST(SettingsSetupChecklist, McpRegistrationStepsAndProgress) {
  LocalMcpClientStatusList none;
  // Two installed clients, neither of them registered: being available for registration or needing
  // manual setup does not complete the step.
  LocalMcpClientStatusList installed(2);
  installed[0].state = LocalMcpClientRegistrationState::AvailableForAutomaticRegistration;
  installed[1].state = LocalMcpClientRegistrationState::ManualConfigurationRequired;
  EXPECT_FALSE(hasRegisteredLocalMcpClient(false, none));
  EXPECT_FALSE(hasRegisteredLocalMcpClient(false, installed));
  EXPECT_TRUE(hasRegisteredLocalMcpClient(true, none)) << "the switch alone completes the step";
  // One registered client is enough, even with the switch off and even when it is not the first in
  // the list.
  installed[1].state = LocalMcpClientRegistrationState::Registered;
  EXPECT_TRUE(hasRegisteredLocalMcpClient(false, installed));

  // Safe mode on, redacted, nothing registered, no Tarnel, no updater of its own: steps
  // 1, 2, 5 and 6 (the package manager updates it).
  SetupInputs inputs{.operatorSafeMode = true};
  auto steps = setupSteps(inputs);
  // Must stop the test on a wrong count, because the lines below index up to steps[5].
  ASSERT_EQ(steps.size(), 6u);
  // Four are done: safe mode, collection behavior, redacted exports and updates. Tarnel and the
  // MCP clients are open.
  EXPECT_EQ(setupProgress(steps), (SetupProgress{4, 6}));
  EXPECT_EQ(setupProgressLine(setupProgress(steps)), QStringLiteral("4 of 6 recommended steps are ready."));
  EXPECT_EQ(steps[5].detail, QStringLiteral("Updates come from the system's package manager."));
  EXPECT_TRUE(steps[5].done);
  QStringList titles, buttons;
  for (const auto& step : steps) {
    titles << step.title;
    buttons << step.actionTitle;
  }
  EXPECT_EQ(titles, QStringList({"Keep heavy views safe", "Choose collection behavior", "Connect Tarnel",
                                 "Expose MCP to local AI clients", "Keep exports safe", "Confirm direct-download updates"}));
  EXPECT_EQ(buttons, QStringList({"Review General", "Review Collection", "Review Integrations", "Review AI Clients",
                                  "Review Privacy", "Review Updates"}));
  // Each step leads to a section. The fourth must open the one that its button "Review AI Clients"
  // names.
  EXPECT_EQ(steps[3].opens, SettingsSection::aiClients);

  // Takes away steps 1 and 5 from the four that were done: safe mode is now off and the exports
  // are full, which leaves 2 of 6.
  inputs.operatorSafeMode = false;
  inputs.exportPrivacyTier = ExportPrivacyTier::full;
  EXPECT_EQ(setupProgress(setupSteps(inputs)), (SetupProgress{2, 6})) << "step 2 and the package manager's";
  // The step asks for anything but full exports: the operator tier completes it as the redacted
  // one does.
  inputs.exportPrivacyTier = ExportPrivacyTier::operatorMode;
  EXPECT_TRUE(setupSteps(inputs)[4].done);
  // Assigns a whole new value, so the privacy tier returns to its default and the operator tier
  // from the line above does not carry over.
  inputs = {.operatorSafeMode = true, .tarnelReady = true, .mcpClientExposed = true, .updaterConfigured = true};
  steps = setupSteps(inputs);
  EXPECT_EQ(setupProgress(steps), (SetupProgress{6, 6}));
  // With an updater of its own, the sixth step is still done, but for another reason, so the
  // package manager's sentence must be gone.
  EXPECT_NE(steps[5].detail, QStringLiteral("Updates come from the system's package manager."));
}

TEST(SettingsResetOutcomeTest, NamesEachItemOrClaimsSuccess) {
  ResetOutcome outcome;
  // With nothing noted, the first text is returned unchanged and the prefix for failures is not
  // used.
  EXPECT_EQ(outcome.confirmation(u"Done.", u"Not done: "), QStringLiteral("Done."));
  EXPECT_FALSE(outcome.firstError().has_value());
  // An empty optional reports success and must leave no trace. Otherwise the confirmation below
  // would name the history twice.
  outcome.noteHistoryClear(std::nullopt);
  outcome.noteHistoryClear(std::string("database is locked"));
  outcome.noteDiagnosticsClear(std::string("store <b>busy</b>"));
  // The failures follow the prefix, each with its reason in brackets, joined by "; " and closed by
  // a full stop. The reason is taken literally, "<b>" included, so whatever shows this text has to
  // treat it as plain.
  EXPECT_EQ(outcome.confirmation(u"Done.", u"Not done: "),
            QStringLiteral("Not done: history was not cleared (database is locked); diagnostics were not cleared "
                           "(store <b>busy</b>)."));
  // The first failure noted wins, and later ones do not replace it.
  EXPECT_EQ(outcome.firstError(), QStringLiteral("database is locked"));
}

}  // namespace
}  // namespace halvern_ui::settingsview
