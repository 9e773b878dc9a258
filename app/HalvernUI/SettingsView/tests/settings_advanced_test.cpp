// The advanced section over the fake engine: the capability badges for the states and
// the coordinator's and engine's Linux details, the health badges, the time of the last
// check in two zones, a permission request and an integration refresh in their order,
// and reset to defaults with every step, also when launch at login stays on.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QSignalSpy>
#include <QUuid>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/operatorinsights/operator_insights.h"
#include "halvern/ui/settingsview/settings_capabilities.h"
#include "halvern/ui/settingsview/settings_view_model.h"
#include "halvern/ui/testing/wait_until.h"
#include "settings_view_test_support.h"
#include "test_support.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;
using halvern_model::CapabilityState;
using halvern_ui::testing::StateRig;
using namespace std::chrono_literals;

// Builds a capability from the four values the badges are tested on and leaves its other fields at
// their defaults. Health defaults to Configured, so a case that names only a state still carries a
// health that a row could show or hide.
CapabilitySnapshot capabilityOf(CapabilityKind kind, CapabilityState state, std::string detail = {},
                              CapabilityHealth health = CapabilityHealth::Configured) {
  CapabilitySnapshot out;
  out.kind = kind;
  out.state = state;
  out.health = health;
  out.detail = std::move(detail);
  return out;
}

// Each row pairs a state and a detail with the label and colour expected. For Unavailable the
// wording of the detail picks the label, and several rows hold words of two groups to pin which
// group wins: "helper missing and DISABLED" must give "Not configured", not "Missing".
TEST(SettingsCapabilityBadges, StateLabelsAndColours) {
  const struct {
    CapabilityState state;
    // Turned into a std::string when passed to capabilityOf, so a row without a detail needs ""
    // and not a null pointer.
    const char* detail;
    const char* label;
    Status colour;
  } cases[] = {
      {CapabilityState::Unknown, "", "Not checked", Status::neutral},
      {CapabilityState::Granted, "Window information is available.", "Granted", Status::success},
      {CapabilityState::Denied, "not found", "Denied", Status::error},
      {CapabilityState::Requested,
       "Add your user to the systemd-journal group to read the system journal, or configure the privileged "
       "helper for other users' processes.",
       "Pending", Status::ready},
      // Unavailable: configuration words first, whatever the letter case.
      {CapabilityState::Unavailable, "Tool not found on PATH", "Missing", Status::neutral},
      {CapabilityState::Unavailable, "Configure an endpoint first", "Not configured", Status::warning},
      {CapabilityState::Unavailable, "helper missing and DISABLED", "Not configured", Status::warning},
      {CapabilityState::Unavailable, "set the path", "Not configured", Status::warning},
      {CapabilityState::Unavailable, "Docker socket not detected at /var/run/docker.sock", "Missing", Status::neutral},
      {CapabilityState::Unavailable, "Socket MISSING", "Missing", Status::neutral},
      {CapabilityState::Unavailable, "Unavailable on this system.", "Not available", Status::neutral},
      {CapabilityState::Unavailable,
       "The process-event helper requires the privileged helper's process-event monitor with elevated privileges.",
       "Not available", Status::neutral},
      // The coordinator's window-title and automation details name none of the words.
      {CapabilityState::Unavailable, "Window titles are not available under Wayland.", "Unavailable", Status::neutral},
      {CapabilityState::Unavailable, "Automation is not probed automatically. Use Request to run an explicit probe.",
       "Unavailable", Status::neutral},
      // Half of file and journal access: no journal on the machine, or the process files
      // only root or the helper reads.
      {CapabilityState::Unavailable, "Other users' process files are readable; the system journal was not found.",
       "Missing", Status::neutral},
      {CapabilityState::Unavailable,
       "The system journal is readable; reading other users' process files requires root or the privileged helper.",
       "Not available", Status::neutral},
      {CapabilityState::Unavailable, "", "Unavailable", Status::neutral},
      {CapabilityState::Unavailable, "offset", "Unavailable", Status::neutral},  // "set" without its space
  };
  for (const auto& c : cases) {
    // The kind is the same for every row, even where the detail belongs to another capability, so
    // these expectations rest on state and detail alone. The detail is streamed into a failure to
    // tell which row broke.
    const auto cap = capabilityOf(CapabilityKind::DockerSocket, c.state, c.detail);
    EXPECT_EQ(capabilityStateLabel(cap), QString::fromUtf8(c.label)) << c.detail;
    EXPECT_EQ(capabilityStateColor(cap), c.colour) << c.detail;
  }
  // The same detail is labelled "Missing" in the table above, so the advice has to be about
  // installing or launching something, not about changing a setting.
  EXPECT_EQ(capabilityRemediationText(capabilityOf(
                CapabilityKind::FullDiskAccess, CapabilityState::Unavailable,
                "Other users' process files are readable; the system journal was not found.")),
            "Install or launch the backing integration, then refresh.");
  // The shared remediation reads the same "configure" test.
  EXPECT_EQ(capabilityRemediationText(capabilityOf(CapabilityKind::Tarnel, CapabilityState::Unavailable, "Configure it")),
            "Configure the local integration endpoint or helper path, then refresh.");
}

TEST(SettingsCapabilityBadges, TitlesButtonsHealthAndTime) {
  // Titles are looked up by kind and can differ widely from the enumerator: AppleAutomation is
  // shown as "D-Bus Automation".
  EXPECT_EQ(capabilityTitle(CapabilityKind::AppleAutomation), QStringLiteral("D-Bus Automation"));
  EXPECT_EQ(capabilityTitle(CapabilityKind::FullDiskAccess), QStringLiteral("File and journal access"));
  EXPECT_EQ(capabilityTitle(CapabilityKind::EndpointSecurity), QStringLiteral("Process-event helper"));
  // The button text splits the kinds in two: these three ask for a permission, while those in the
  // next loop are only checked again. The action tests below follow one kind from each group,
  // FullDiskAccess and DockerSocket.
  for (auto kind : {CapabilityKind::Accessibility, CapabilityKind::FullDiskAccess, CapabilityKind::AppleAutomation}) {
    EXPECT_EQ(capabilityButtonTitle(kind), QStringLiteral("Request Access"));
  }
  for (auto kind : {CapabilityKind::ChromiumDebug, CapabilityKind::DockerSocket, CapabilityKind::PrivilegedHelper,
                    CapabilityKind::Tarnel, CapabilityKind::EndpointSecurity}) {
    EXPECT_EQ(capabilityButtonTitle(kind), QStringLiteral("Refresh Status"));
  }
  // healthBadge looks at the health alone. capabilityHealthBadge, tested further down, weighs the
  // state as well and may hide the health.
  EXPECT_EQ(healthBadge(CapabilityHealth::Configured), (HealthBadge{QStringLiteral("Configured"), ColourToken::secondary}));
  EXPECT_EQ(healthBadge(CapabilityHealth::Live), (HealthBadge{QStringLiteral("Live"), ColourToken::green}));
  EXPECT_EQ(healthBadge(CapabilityHealth::Cached), (HealthBadge{QStringLiteral("Cached"), ColourToken::orange}));
  EXPECT_EQ(healthBadge(CapabilityHealth::Degraded), (HealthBadge{QStringLiteral("Degraded"), ColourToken::red}));
  // The row's badge: a capability not in use was never probed.
  halvern_model::CapabilitySnapshot tarnel;
  tarnel.kind = CapabilityKind::Tarnel;
  // Stays Configured through the loop, so the "Unknown" badge can only come from the state. Once
  // the state is Granted, the same health shows through as "Configured".
  tarnel.health = CapabilityHealth::Configured;
  for (const auto state : {CapabilityState::Unknown, CapabilityState::Unavailable, CapabilityState::Denied,
                           CapabilityState::Requested}) {
    tarnel.state = state;
    EXPECT_EQ(capabilityHealthBadge(tarnel), (HealthBadge{QStringLiteral("Unknown"), ColourToken::secondary}));
  }
  tarnel.state = CapabilityState::Granted;
  EXPECT_EQ(capabilityHealthBadge(tarnel), (HealthBadge{QStringLiteral("Configured"), ColourToken::secondary}));

  // The epoch in the user's locale and zone, as the other views show a time.
  const halvern_platform::testing::ScopedVariable locale{"LC_ALL", "de_DE.UTF-8"};
  // Zero is the epoch: 00:00 in UTC and 09:00 in Tokyo, nine hours ahead. Both zones run in one
  // process, so a zone remembered from the first pass would fail the second.
  for (const auto& [zone, text] : {std::pair{"UTC", "00:00"}, std::pair{"Asia/Tokyo", "09:00"}}) {
    const halvern_platform::testing::ScopedVariable tz{"TZ", zone};
    EXPECT_EQ(capabilityTimeOfDay(0), QString::fromUtf8(text)) << zone;
  }
  // The largest unsigned value does not fit the signed 64-bit milliseconds that QDateTime works
  // with. Only some text is required here, not a particular time.
  EXPECT_FALSE(capabilityTimeOfDay(UINT64_MAX).isEmpty());
}

// True when expected is a subsequence of methods: other calls may stand between, before or after.
// With expected {a, b}, the calls {a, x, b} take next to 2 and pass, while {b, a} stop at 1 and
// fail. A name listed twice needs two separate calls. It does not catch surplus calls, so tests
// that care also count them with callsOf.
bool advancedCalledInOrder(const std::vector<std::string>& methods, const std::vector<std::string>& expected) {
  std::size_t next = 0;
  for (const auto& method : methods) {
    // The bound is tested first because next equals expected.size() once everything is matched,
    // and later calls must not index past the end.
    if (next < expected.size() && method == expected[next]) ++next;
  }
  return next == expected.size();
}

// Joins a fake engine and state, an in-memory settings store and the view model under test. Member
// order matters: members are destroyed in reverse, so the model goes before the settings and the
// state it was given pointers to.
struct AdvancedRig {
  explicit AdvancedRig() {
    // The address of loginItems is passed so that a test can reach the login items behind the
    // store and make them fail. The pointer is not deleted here.
    settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"), &loginItems);
    auto snapshot = halvern_ui::testing::snapshotOf(6, halvern_ui::testing::kNowMillis);
    // The order is relied on: the rows come out in snapshot order, and tests read the Docker
    // capability at index 1.
    snapshot.capabilities = {capabilityOf(CapabilityKind::FullDiskAccess, CapabilityState::Unknown),
                             capabilityOf(CapabilityKind::DockerSocket, CapabilityState::Unavailable,
                                        "Docker socket not detected at /var/run/docker.sock")};
    rig.engine->publish(snapshot);
    // Answers that no reputation key is left, so a reset in this rig does not report one unless a
    // test replaces the check.
    model.setReputationKeyCheck([] { return false; });
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(settings.get());
    // The snapshot was published to the engine only; this forced refresh brings it into the state,
    // with the model already attached.
    rig.state->refresh(true);
  }
  StateRig<> rig;
  testing::MemoryLoginItems* loginItems = nullptr;
  std::unique_ptr<SettingsStore> settings;
  SettingsViewModel model;
};

TEST(SettingsCapabilityActions, RowsFollowTheSnapshot) {
  AdvancedRig m;
  const QVariantList rows = m.model.capabilityRows();
  ASSERT_EQ(rows.size(), 2);
  const QVariantMap docker = rows[1].toMap();
  EXPECT_EQ(docker["kind"].toInt(), static_cast<int>(CapabilityKind::DockerSocket));
  EXPECT_EQ(docker["title"], QStringLiteral("Docker Socket"));
  EXPECT_EQ(docker["buttonTitle"], QStringLiteral("Refresh Status"));
  EXPECT_EQ(docker["stateLabel"], QStringLiteral("Missing"));
  EXPECT_EQ(docker["stateTone"].toInt(), static_cast<int>(statusColour(Status::neutral)));
  // The snapshot itself says Configured, the default of capabilityOf; the row hides that because
  // the state is Unavailable.
  EXPECT_EQ(docker["healthLabel"], QStringLiteral("Unknown")) << "missing: never probed";
  EXPECT_EQ(docker["remediation"], QStringLiteral("Install or launch the backing integration, then refresh."));
  EXPECT_FALSE(docker["consequence"].toString().isEmpty());

  // A snapshot that leaves the capabilities as they were leaves the rows; a changed
  // capability changes them once.
  QSignalSpy rowsChanged(&m.model, &SettingsViewModel::capabilityRowsChanged);
  // The sequence goes from 6 to 9 and the time moves by 5000 ms, while the capabilities are copied
  // from the state, so everything but the rows' source is new.
  auto snapshot = halvern_ui::testing::snapshotOf(9, halvern_ui::testing::kNowMillis + 5000);
  snapshot.capabilities = m.rig.state->snapshot().capabilities;
  m.rig.engine->publish(snapshot);
  m.rig.state->refresh(true);
  // Without this the zero count below could also mean that the refresh never took the new
  // snapshot.
  ASSERT_EQ(m.rig.state->snapshot().sequence, 9u);
  EXPECT_EQ(rowsChanged.count(), 0);
  // Only the state changes. The sequence stays 9, so the rows have to follow the content of the
  // capabilities and not a new number. The spy is not cleared, so the count of 1 covers both
  // refreshes.
  snapshot.capabilities[1].state = CapabilityState::Granted;
  m.rig.engine->publish(snapshot);
  m.rig.state->refresh(true);
  EXPECT_EQ(rowsChanged.count(), 1);
  // The detail still says that the socket was not detected; a granted capability is labelled
  // without regard to it.
  EXPECT_EQ(m.model.capabilityRows()[1].toMap()["stateLabel"], QStringLiteral("Granted"));
}

// Follows one row action through: the permission fake gives its answer, the model reports that
// answer to the engine, then a forced refresh reads the snapshot back.
TEST(SettingsCapabilityActions, APermissionIsRequestedThenReportedThenRefreshed) {
  AdvancedRig m;
  const std::string detail =
      "Add your user to the systemd-journal group to read the system journal, or configure the privileged "
      "helper for other users' processes.";
  m.rig.permissions.requestAnswer = halvern_bridge::PermissionResult{CapabilityState::Requested, detail};
  // Drops the calls made while the rig was set up, so what is checked below comes from the action
  // alone.
  m.rig.engine->clearCalls();

  m.model.performCapabilityRowAction(static_cast<int>(CapabilityKind::FullDiskAccess));

  // Comparing the whole vector checks the kind and also that it was requested only once.
  EXPECT_EQ(m.rig.permissions.requestKinds, std::vector<CapabilityKind>{CapabilityKind::FullDiskAccess});
  const auto reports = m.rig.engine->callsOf("setCapabilityState");
  ASSERT_EQ(reports.size(), 1u);
  using Argument = halvern_bridge::testing::FakeMonitorEngine::Argument;
  EXPECT_EQ(reports[0].arguments.at(0), Argument(CapabilityKind::FullDiskAccess));
  EXPECT_EQ(reports[0].arguments.at(1), Argument(CapabilityState::Requested));
  // The detail travels as an optional string, so the expected value is wrapped the same way before
  // it is compared.
  EXPECT_EQ(reports[0].arguments.at(2), Argument(std::optional<std::string>(detail)));
  EXPECT_TRUE(advancedCalledInOrder(m.rig.methods(), {"setCapabilityState", "latestSnapshot"}))
      << "the engine hears the answer before the forced refresh";
  // A permission row must not take the path that applies integration settings, which the next test
  // covers.
  EXPECT_TRUE(m.rig.engine->callsOf("configureDockerSocketPath").empty());

  // An unknown kind does nothing.
  m.rig.engine->clearCalls();
  // Tarnel is a valid kind, but this rig's snapshot holds no such capability. Not even a refresh
  // may reach the engine.
  m.model.performCapabilityRowAction(static_cast<int>(CapabilityKind::Tarnel));
  EXPECT_TRUE(m.rig.engine->calls().empty());
}

TEST(SettingsCapabilityActions, RefreshingAnIntegrationAppliesTheIntegrationSettings) {
  AdvancedRig m;
  m.model.setShown(true);
  m.settings->setDockerSocketPath(QStringLiteral("/run/user/1000/docker.sock"));
  // Asserted before the action, so that "Applied" at the end can only be the result of the action.
  ASSERT_EQ(m.model.status(SettingsSection::integrations).label, QStringLiteral("Pending Apply"));
  EXPECT_TRUE(m.model.integrationsPending());
  m.rig.engine->clearCalls();

  m.model.performCapabilityRowAction(static_cast<int>(CapabilityKind::DockerSocket));

  const auto docker = m.rig.engine->callsOf("configureDockerSocketPath");
  ASSERT_EQ(docker.size(), 1u);
  EXPECT_EQ(docker[0].arguments.at(0),
            halvern_bridge::testing::FakeMonitorEngine::Argument(std::string("/run/user/1000/docker.sock")));
  // The button of one row applies more than its own path: telemetry is configured too, and the
  // refresh comes last so that the snapshot is read after the new settings.
  EXPECT_TRUE(advancedCalledInOrder(m.rig.methods(), {"configureDockerSocketPath", "configureTelemetry", "latestSnapshot"}));
  EXPECT_TRUE(m.rig.permissions.requestKinds.empty());
  EXPECT_EQ(m.model.status(SettingsSection::integrations).label, QStringLiteral("Applied"));
  EXPECT_FALSE(m.model.integrationsPending());
}

TEST(SettingsResetToDefaults, RestoresAndAppliesEverySettingButKeepsTheData) {
  AdvancedRig m;
  m.model.setShown(true);
  // The steps from here move settings off their defaults, since a reset to a value already in
  // place would prove nothing.
  m.settings->setNotificationsEnabled(true);
  m.rig.state->applyNotificationSettings(*m.settings);
  m.settings->setRefreshIntervalSeconds(9);
  m.settings->setTarnelEndpoint(QStringLiteral("/run/tarnel.sock"));
  m.settings->setAutoRegisterLocalMcpClientsEnabled(true);
  m.settings->setLaunchAtLogin(true);
  m.rig.state->updateAutomationRules({AutomationRule(QUuid::createUuid(), true, QStringLiteral("r"),
                                                     AutomationEvent::any, {}, AutomationActionKind::shell,
                                                     QStringLiteral("true"), {}, {}, {}, 0)});
  // Shows that the notification setting had reached the state, which gives the later check for
  // false its meaning.
  ASSERT_TRUE(m.rig.state->plainFields().notificationsEnabled);
  m.rig.engine->clearCalls();

  m.model.resetToDefaults();
  // The reset ends once the keyring has answered its removal of the key.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !m.model.resetInFlight(); }));

  // latestSnapshot is listed twice because two refreshes are expected, one after the collection
  // settings and one after the integrations. If only the last took place, matching would stop at 2
  // of 5 and fail.
  EXPECT_TRUE(advancedCalledInOrder(m.rig.methods(), {"configureRuntimeCollection", "latestSnapshot",
                                              "configureTarnelEndpoint", "configureTelemetry", "latestSnapshot"}));
  EXPECT_TRUE(m.rig.engine->callsOf("clearHistory").empty());
  EXPECT_TRUE(m.rig.engine->callsOf("clearDiagnostics").empty());
  EXPECT_FALSE(m.rig.state->plainFields().notificationsEnabled);
  EXPECT_EQ(m.settings->refreshIntervalSeconds(), 2);
  EXPECT_TRUE(m.settings->tarnelEndpoint().isEmpty());
  EXPECT_FALSE(m.settings->autoRegisterLocalMcpClientsEnabled());
  EXPECT_FALSE(m.settings->launchAtLoginEnabled());
  EXPECT_EQ(m.rig.state->automationRules().size(), 1u) << "rules are not settings";
  EXPECT_EQ(m.model.status(SettingsSection::integrations).label, QStringLiteral("Applied"));
  EXPECT_EQ(m.model.applyConfirmation(), QStringLiteral("All settings reset and applied."));
  EXPECT_EQ(m.model.applyConfirmationTone(), Status::success);
  // The confirmation lasts four seconds of scheduler time: still there after 3900 ms, gone once
  // the next 100 ms make 4000.
  m.rig.scheduler.advance(3900ms);
  EXPECT_TRUE(m.model.applyConfirmationText().has_value());
  m.rig.scheduler.advance(100ms);
  EXPECT_FALSE(m.model.applyConfirmationText().has_value());
}

TEST(SettingsResetToDefaults, SaysWhatItCouldNotDo) {
  AdvancedRig m;
  // Launch at login has to be on first, so that the reset has a registration to remove and the
  // error set next comes into play.
  m.settings->setLaunchAtLogin(true);
  m.loginItems->unregisterError = QStringLiteral("Could not remove halvern.desktop: Permission denied");
  // Replaces the rig's check: the key now counts as present even after the removal was answered,
  // which adds the second reason to the message.
  m.model.setReputationKeyCheck([] { return true; });

  m.model.resetToDefaults();
  // The reset ends once the keyring has answered its removal of the key.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !m.model.resetInFlight(); }));

  // The reasons are joined by "; " in a fixed order, login item before key, and the error text is
  // quoted in brackets. One failure must not hide the other.
  EXPECT_EQ(m.model.applyConfirmation(),
            QStringLiteral("Settings were reset, but: launch at login is still on (Could not remove halvern.desktop: "
                           "Permission denied); the reputation key is still in the keyring."));
  EXPECT_EQ(m.model.applyConfirmationTone(), Status::warning);
  EXPECT_EQ(m.settings->refreshIntervalSeconds(), 2) << "every other step ran";

  // An error the state holds after the registration step (here the refreshes') is named too.
  halvern_ui::testing::FailingSnapshots failing;
  // Built by hand because AdvancedRig has no way to take failing snapshots. failing is declared
  // before the rig that holds its address, so it is destroyed after it.
  StateRig<> rig({}, &failing);
  auto settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
  SettingsViewModel model;
  // With no key left, the engine error is the only reason, and the message below has a single
  // clause with no separator.
  model.setReputationKeyCheck([] { return false; });
  model.setAppStateObject(rig.state.get());
  model.setSettingsObject(settings.get());
  model.resetToDefaults();
  // The reset ends once the keyring has answered its removal of the key.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !model.resetInFlight(); }));
  EXPECT_EQ(model.applyConfirmation(), QStringLiteral("Settings were reset, but: engine unreachable."));
  EXPECT_EQ(model.applyConfirmationTone(), Status::warning);
}

}  // namespace
}  // namespace halvern_ui::settingsview
