// The settings window's view model over the state (the fake engine), the store and the
// updater: initial values, statuses that follow their sources and signal only on a
// change, the confirmation's timed clearing on the manual scheduler, and the reset of
// local data, also when a step fails, with a real keyring and autostart folder.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUuid>

#include <filesystem>
#include <memory>

#include "halvern/bridge/keychain/keychain_helper.h"
#include "halvern/ui/settingsview/settings_view_model.h"
#include "halvern/ui/updates/updater_controller.h"
#include "halvern/ui/testing/wait_until.h"
#include "keyring_suite.h"
#include "settings_view_test_support.h"
#include "test_support.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_ui::testing::StateRig;
using namespace std::chrono_literals;

// The name, event, action and command are fixed and the id is a fresh UUID, so two calls with the
// same argument still give two distinct rules. Tests vary just the enabled flag, which is what the
// automation status counts.
AutomationRule rule(bool enabled) {
  return AutomationRule(QUuid::createUuid(), enabled, QStringLiteral("Rule"), AutomationEvent::any, QString(),
                        AutomationActionKind::shell, QStringLiteral("true"), {}, QString(), QString(), 0);
}

// Member order matters. C++ destroys members in reverse, so the model goes first, then the updater
// and the store it was given pointers to, and the rig last, since the store was built over
// rig.defaults. The loginItems pointer does not own its object: the store does, so it is valid as
// long as settings is.
struct ModelRig {
  explicit ModelRig(bool keyRemoved = true) {
    settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"), &loginItems, keyRemoved);
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(settings.get());
    model.setUpdaterObject(&updater);
  }
  QString label(SettingsSection section) const { return model.status(section).label; }

  StateRig<> rig;
  testing::MemoryLoginItems* loginItems = nullptr;
  std::unique_ptr<SettingsStore> settings;
  UpdaterController updater;
  SettingsViewModel model;
};

TEST(SettingsViewModelTest, StartsOnSetupAndStatusesFollowTheirSources) {
  ModelRig m;
  EXPECT_EQ(m.model.selectedSection(), QStringLiteral("setup"));
  EXPECT_FALSE(m.model.applyConfirmationText().has_value());
  EXPECT_TRUE(m.model.editingAutomationRules().empty());
  EXPECT_FALSE(m.model.hasAppliedIntegrationSnapshot());
  EXPECT_FALSE(m.model.showResetLocalDataConfirmation());
  EXPECT_FALSE(m.model.showAdvancedCollectionControls());
  EXPECT_TRUE(m.model.virusTotalKeyDraft().isEmpty());
  EXPECT_EQ(m.model.statuses().size(), 10);

  // The spy starts after the rig has attached its sources, so signals from that wiring are not in
  // the counts below.
  QSignalSpy statuses(&m.model, &SettingsViewModel::statusesChanged);
  // Before the first show any integration value reads as applied.
  m.settings->setChromiumEndpoint(QStringLiteral("http://h/json"));
  EXPECT_EQ(m.label(SettingsSection::integrations), QStringLiteral("Applied"));
  m.model.setShown(true);
  m.settings->setChromiumEndpoint(QStringLiteral("http://h:9/json"));
  EXPECT_EQ(m.label(SettingsSection::integrations), QStringLiteral("Pending Apply"));
  EXPECT_EQ(m.model.status(SettingsSection::integrations).tone, Status::warning);
  EXPECT_EQ(statuses.count(), 1);
  m.settings->setChromiumEndpoint(QStringLiteral("  http://h/json "));
  EXPECT_EQ(m.label(SettingsSection::integrations), QStringLiteral("Applied")) << "trimmed, it is the applied value";
  EXPECT_EQ(statuses.count(), 2);
  // The refresh interval feeds no status, and a state refresh with the same data gives the same
  // labels, so the count must stay at 2. A model that signalled on each source notification would
  // fail here.
  m.settings->setRefreshIntervalSeconds(9);
  m.rig.state->refresh(false);
  EXPECT_EQ(statuses.count(), 2) << "nothing a status reads changed";

  // Setup: safe mode, step 2 and the package manager's updates; full exports are not safe.
  m.settings->setOperatorSafeModeEnabled(true);
  m.settings->setExportPrivacyTier(ExportPrivacyTier::full);
  m.settings->setAutoRegisterLocalMcpClientsEnabled(false);
  // Three steps are open at this point: the privacy tier is full, automatic registration is off
  // and the Tarnel capability is absent. Each is completed in turn below, which takes the count
  // from 3 to 6 and the label from 3/6 to Ready.
  EXPECT_EQ(m.label(SettingsSection::setup), QStringLiteral("3/6"));
  EXPECT_EQ(m.model.status(SettingsSection::setup).tone, Status::warning);
  EXPECT_EQ(m.model.setupLine(), QStringLiteral("3 of 6 recommended steps are ready."));
  m.settings->setAutoRegisterLocalMcpClientsEnabled(true);
  EXPECT_TRUE(m.model.steps()[3].done) << "the switch alone completes the step";
  EXPECT_EQ(m.label(SettingsSection::aiClients), QStringLiteral("Auto"));
  m.settings->setExportPrivacyTier(ExportPrivacyTier::operatorMode);
  EXPECT_EQ(m.label(SettingsSection::privacy), QStringLiteral("Operator"));
  // The snapshot is copied, extended and set back as a whole, so the other capabilities in it stay
  // as they were. The added one is both granted and live.
  auto snapshot = m.rig.state->snapshot();
  halvern_model::CapabilitySnapshot tarnel;
  tarnel.kind = halvern_model::CapabilityKind::Tarnel;
  tarnel.state = halvern_model::CapabilityState::Granted;
  tarnel.health = halvern_model::CapabilityHealth::Live;
  snapshot.capabilities.push_back(tarnel);
  m.rig.state->setSnapshot(snapshot);
  EXPECT_EQ(m.label(SettingsSection::setup), QStringLiteral("Ready"));
  EXPECT_EQ(m.model.setupCompleted(), 6);

  // Saved rules count; the editor's draft does not.
  m.model.setEditingAutomationRules({rule(true), rule(true), rule(true)});
  // Three enabled rules in the draft leave the label at Off. Once the state holds three rules with
  // one disabled, it reads 2 active.
  EXPECT_EQ(m.label(SettingsSection::automation), QStringLiteral("Off"));
  m.rig.state->updateAutomationRules({rule(true), rule(false), rule(true)});
  EXPECT_EQ(m.label(SettingsSection::automation), QStringLiteral("2 active"));
  EXPECT_EQ(m.label(SettingsSection::updates), QStringLiteral("Disabled"));

  m.model.setFocusedField(QStringLiteral("tarnelEndpoint"));
  EXPECT_EQ(m.model.focused(), SettingsField::tarnelEndpoint);
  // Hiding the window drops the focused field, so no stale field name survives until the next
  // show.
  m.model.setShown(false);
  EXPECT_FALSE(m.model.focused().has_value());
  // An unknown section name leaves the selection at setup, where it already was, rather than
  // storing a value that no page matches.
  m.model.setSelectedSection(QStringLiteral("nonsense"));
  EXPECT_EQ(m.model.selectedSection(), QStringLiteral("setup"));
}

TEST(SettingsViewModelTest, ValidationQueriesFollowTheStore) {
  ModelRig m;
  // Two signals are expected for three edits: the warning on the Chromium endpoint is the first
  // and the error on the Docker path the second. Changing docker.sock to docker2.sock leaves the
  // same issue in place, so nothing is signalled although the store's value changed.
  QSignalSpy validation(&m.model, &SettingsViewModel::validationChanged);
  EXPECT_FALSE(m.model.hasBlockingIntegrationValidationIssues());
  m.settings->setChromiumEndpoint(QStringLiteral("http://h"));
  EXPECT_FALSE(m.model.hasBlockingIntegrationValidationIssues()) << "a warning never blocks";
  EXPECT_EQ(m.model.integrationIssues(SettingsValidationTarget::chromiumEndpoint).size(), 1u);
  m.settings->setDockerSocketPath(QStringLiteral("docker.sock"));
  EXPECT_TRUE(m.model.hasBlockingIntegrationValidationIssues());
  EXPECT_TRUE(m.model.integrationIssues(SettingsValidationTarget::tarnelEndpoint).empty());
  // The rows handed to QML are keyed by the field's name, with a list of issues under each.
  EXPECT_EQ(m.model.integrationIssueRows().value("dockerSocketPath").toList().size(), 1);
  EXPECT_EQ(validation.count(), 2);
  m.settings->setDockerSocketPath(QStringLiteral("docker2.sock"));
  EXPECT_EQ(validation.count(), 2) << "the same issues";
}

TEST(SettingsViewModelTest, ConfirmationGoesFourSecondsAfterEachCall) {
  ModelRig m;
  m.model.setApplyConfirmation(QStringLiteral("first"));
  m.model.clearApplyConfirmationLater();
  // The manual scheduler moves only when told to, so the limit is tested to the millisecond: the
  // text is still there at 3999 ms and gone at 4000 ms.
  m.rig.scheduler.advance(3999ms);
  EXPECT_EQ(m.model.applyConfirmation(), QStringLiteral("first"));
  m.rig.scheduler.advance(1ms);
  EXPECT_FALSE(m.model.applyConfirmationText().has_value());

  // A second one set at 3 s goes with the first one's clearing, at 4 s.
  m.model.setApplyConfirmation(QStringLiteral("first"));
  m.model.clearApplyConfirmationLater();
  m.rig.scheduler.advance(3s);
  m.model.setApplyConfirmation(QStringLiteral("second"));
  m.model.clearApplyConfirmationLater();
  m.rig.scheduler.advance(1s);
  EXPECT_FALSE(m.model.applyConfirmationText().has_value());
  m.model.setApplyConfirmation(QStringLiteral("third"));
  // The clearing asked for at 3 s is due at 7 s. The third text was set at 4 s without a clearing
  // of its own, and this advance reaches 7 s, so the second call's clearing removes it. Calls
  // therefore neither cancel nor extend one another.
  m.rig.scheduler.advance(3s);
  EXPECT_FALSE(m.model.applyConfirmationText().has_value()) << "the second call's clearing takes whatever shows";

  // Nothing runs once the model is gone.
  auto gone = std::make_unique<SettingsViewModel>();
  gone->setAppStateObject(m.rig.state.get());
  gone->setApplyConfirmation(QStringLiteral("x"));
  gone->clearApplyConfirmationLater();
  gone.reset();
  // Five seconds is past the four-second delay, so a callback that still held the destroyed model
  // would run here. The pending count of 0 shows that no timer is left behind either.
  m.rig.scheduler.advance(5s);
  EXPECT_EQ(m.rig.scheduler.pending(), 0u);
}

// The subsequence of methods, in the order called.
bool calledInOrder(const std::vector<std::string>& methods, const std::vector<std::string>& expected) {
  // next counts the expected names matched so far. Other calls in between are skipped: for
  // expected a, b the calls a, x, b bring it to 2 and pass, while b, a stop at 1 and fail. The
  // bounds test keeps expected[next] from being read once everything has matched, and an empty
  // expected list passes.
  std::size_t next = 0;
  for (const auto& method : methods) {
    if (next < expected.size() && method == expected[next]) ++next;
  }
  return next == expected.size();
}

TEST(SettingsLocalDataReset, RunsEveryStepAndKeepsWhatItWasNotAskedToReset) {
  ModelRig m;
  // Showing the model before the edits fixes the applied snapshot with the endpoint still empty.
  // Without it the Pending Apply precondition below could not hold, and the later return to
  // Applied would prove nothing.
  m.model.setShown(true);
  m.settings->setRefreshIntervalSeconds(7);
  m.settings->setTarnelEndpoint(QStringLiteral("/run/tarnel.sock"));
  m.settings->setLaunchAtLogin(true);
  m.rig.state->updateAutomationRules({rule(true)});
  m.rig.state->snoozeNotifications("org.example.app", "Example", 2);
  m.model.setSelectedSection(QStringLiteral("advanced"));
  m.model.setEditingAutomationRules({rule(true), rule(false)});
  m.model.setVirusTotalKeyDraft(QStringLiteral("draft-key"));
  ASSERT_EQ(m.label(SettingsSection::integrations), QStringLiteral("Pending Apply"));
  // The edits above may have called the engine too. Clearing the record leaves just the reset's
  // own calls for the order check.
  m.rig.engine->clearCalls();

  m.model.resetLocalHalvernData();
  // The reset ends once the keyring has answered its removal of the key.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !m.model.resetInFlight(); }));

  // Clearing comes before the runtime settings are reapplied, and a snapshot is fetched between
  // the two groups. The check accepts further calls in between, so it pins the order and not the
  // exact list.
  EXPECT_TRUE(calledInOrder(m.rig.methods(), {"clearHistory", "clearDiagnostics", "configureRuntimeCollection",
                                              "latestSnapshot", "configureTarnelEndpoint", "configureTelemetry"}));
  EXPECT_EQ(m.settings->refreshIntervalSeconds(), 2) << "the default";
  EXPECT_TRUE(m.settings->tarnelEndpoint().isEmpty());
  EXPECT_FALSE(m.settings->launchAtLoginEnabled());
  EXPECT_EQ(m.label(SettingsSection::integrations), QStringLiteral("Applied"));
  // Rules, snoozes, the chosen section, the rule draft and the key draft are outside the reset.
  // Each was given a value other than its starting one above, so losing any of them would show.
  EXPECT_EQ(m.rig.state->automationRules().size(), 1u);
  EXPECT_EQ(m.rig.state->activeNotificationSnoozes().size(), 1u);
  EXPECT_EQ(m.model.selectedSection(), QStringLiteral("advanced"));
  EXPECT_EQ(m.model.editingAutomationRules().size(), 2u);
  EXPECT_EQ(m.model.virusTotalKeyDraft(), QStringLiteral("draft-key"));
  EXPECT_EQ(m.model.applyConfirmation(), QStringLiteral("Local Halvern data cleared and defaults restored."));
  EXPECT_EQ(m.model.applyConfirmationTone(), Status::success);
  EXPECT_FALSE(m.rig.state->lastError().has_value());
  m.rig.scheduler.advance(4s);
  EXPECT_FALSE(m.model.applyConfirmationText().has_value());
}

TEST(SettingsLocalDataReset, AFailedStepIsNamedAndKeptInLastError) {
  ModelRig m(/*keyRemoved=*/false);
  // The model is told that the key is still present, which matches the failed removal that this
  // rig's store reports. Both are needed for the outcome to name the key.
  m.model.setReputationKeyCheck([] { return true; });
  m.settings->setLaunchAtLogin(true);
  // With this set, unregisterItem returns the error before it touches enabled, so the login item
  // really does stay on after the reset.
  m.loginItems->unregisterError = QStringLiteral("Could not remove halvern.desktop: Permission denied");
  // Canned engine answers are keyed by method name; this text comes back as the failure of
  // clearHistory.
  m.rig.engine->answers.texts["clearHistory"] = "database is locked";
  m.rig.engine->clearCalls();

  m.model.resetLocalHalvernData();
  // The reset ends once the keyring has answered its removal of the key.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !m.model.resetInFlight(); }));

  EXPECT_TRUE(calledInOrder(m.rig.methods(), {"clearHistory", "clearDiagnostics", "configureRuntimeCollection",
                                              "latestSnapshot", "configureTelemetry"}))
      << "every step runs";
  // The three failures are joined by semicolons in a fixed order: login item, key, history. The
  // engine's or service's own reason follows in brackets where there is one; the key has none.
  EXPECT_EQ(m.model.applyConfirmation(),
            QStringLiteral("Local Halvern data was not fully reset: launch at login is still on (Could not remove "
                           "halvern.desktop: Permission denied); the reputation key is still in the keyring; history "
                           "was not cleared (database is locked)."));
  EXPECT_EQ(m.model.applyConfirmationTone(), Status::warning);
  EXPECT_EQ(m.model.applyConfirmationToneToken(), static_cast<int>(statusColour(Status::warning)));
  // Two of the failed steps carry a message, and the login item's is the one left in lastError,
  // not the database's.
  EXPECT_EQ(m.rig.state->lastError(), std::optional<std::string>("Could not remove halvern.desktop: Permission denied"));
  EXPECT_EQ(m.model.lastResetOutcome().items().size(), 3u);

  // The history clear alone: lastError keeps the engine's own message.
  ModelRig h;
  h.rig.engine->answers.texts["clearHistory"] = "database is locked";
  h.model.resetLocalHalvernData();
  // The reset ends once the keyring has answered its removal of the key.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !h.model.resetInFlight(); }));
  EXPECT_EQ(h.model.applyConfirmation(),
            QStringLiteral("Local Halvern data was not fully reset: history was not cleared (database is locked)."));
  EXPECT_EQ(h.rig.state->lastError(), std::optional<std::string>("database is locked"));
  EXPECT_EQ(h.settings->refreshIntervalSeconds(), 2) << "the defaults were restored all the same";
}

// A real Secret Service (gnome-keyring-daemon on a private bus) and the autostart entry in
// a temporary XDG config folder.
class SettingsLocalDataResetKeyring : public testing::KeyringSuite {};

TEST_F(SettingsLocalDataResetKeyring, TheAutostartEntryAndTheKeyAreGone) {
  using halvern_bridge::KeychainHelper;
  StateRig<> rig;
  const std::string config = rig.folder.at("xdg/config");
  // config is captured by value, so the function stays valid in the service that keeps it. Any
  // other variable reads as unset, which keeps the machine's own environment out of the test.
  auto environment = [config](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return config;
    if (name == "XDG_CONFIG_DIRS") return config + "-system";
    return std::nullopt;
  };
  auto items = std::make_unique<XdgAutostartService>(environment, rig.folder.at("opt/halvern/bin/halvern"));
  // The path is read before the service is moved into the store on the next line, because items is
  // null after the move.
  const auto entry = items->userEntryPath();
  SettingsStore settings(*rig.defaults, SettingsStoreServices{std::move(items), rig.folder.at("app/bin"), {}});
  settings.setLaunchAtLogin(true);
  // The file and the key are both shown to be in place first; otherwise their absence after the
  // reset would mean nothing.
  ASSERT_TRUE(std::filesystem::exists(entry));
  ASSERT_TRUE(KeychainHelper::store("vt-reset-probe-19", KeychainHelper::binaryReputationAccount));
  SettingsViewModel model;
  model.setAppStateObject(rig.state.get());
  model.setSettingsObject(&settings);

  model.resetLocalHalvernData();
  // The reset ends once the keyring has answered its removal of the key.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !model.resetInFlight(); }));

  EXPECT_FALSE(settings.launchAtLoginEnabled());
  EXPECT_FALSE(std::filesystem::exists(entry) && settings.launchAtLoginEnabled());
  EXPECT_FALSE(KeychainHelper::exists(KeychainHelper::binaryReputationAccount));
  EXPECT_EQ(model.applyConfirmation(), QStringLiteral("Local Halvern data cleared and defaults restored."));
}

}  // namespace
}  // namespace halvern_ui::settingsview
