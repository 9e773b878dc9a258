// resetToDefaults: every setting back through its setter, the reputation key out of the
// Secret Service (a real one: gnome-keyring-daemon on a private bus), launch at login off.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QMetaProperty>

#include <filesystem>
#include <memory>
#include <string>

#include "halvern/bridge/keychain/keychain_helper.h"
#include "halvern/bridge/keychain/testing/secret_service_session.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"
#include "settings_table.h"
#include "settings_test_support.h"

namespace halvern_ui {
namespace {

using halvern_bridge::KeychainHelper;
using halvern_bridge::testing::SecretServiceSession;
using halvern_platform::testing::TempTree;
using testing::ScriptedLoginItems;
using testing::settingsTable;

// An unusual text, so that finding it in a file can only mean that the key was written there.
constexpr const char* kKey = "sk-reputation-probe-5d1e";

// The Secret Service session is started once and shared by the whole suite, while each test has
// its own folder and defaults. Items in the session outlive a single test, so a test can't take a
// key to be absent unless something removed it.
class SettingsReset : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaving early keeps session_ null. SetUp asks about availability before it looks at the
    // pointer, so this case is a skip and not a failure.
    if (!SecretServiceSession::available()) return;
    auto started = SecretServiceSession::start();
    // The suite takes over ownership with this raw pointer and gives it up in TearDownTestSuite.
    if (started) session_ = started->release();
    else startError_ = new std::string(started.error());
  }
  // The pointers are set to null as well as deleted, so that a repeated run of the suite in the
  // same process doesn't start with dangling ones.
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete startError_;
    startError_ = nullptr;
  }
  void SetUp() override {
    if (!SecretServiceSession::available()) GTEST_SKIP() << SecretServiceSession::kUnavailableReason;
    // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on a
    // session.
    ASSERT_NE(session_, nullptr) << (startError_ ? *startError_ : "no session");
  }

  // A store whose reputation key is the Secret Service's own item (the default).
  std::unique_ptr<SettingsStore> makeStore(LoginItemStatus status) {
    auto items = std::make_unique<ScriptedLoginItems>();
    items->statusAnswer = status;
    // Points into the store made last. A further makeStore call redirects it, and it must not be
    // used after that store is gone.
    loginItems_ = items.get();
    tree_.make_directory("app/bin");
    return std::make_unique<SettingsStore>(*defaults_,
                                           SettingsStoreServices{std::move(items), tree_.at("app/bin"), {}});
  }

  // Every file of the settings folder, temporary and set-aside ones included.
  bool keyInAnySettingsFile() const {
    // The iterator throws if the folder doesn't exist, so call this only once a store has written
    // its settings.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree_.at("config"))) {
      if (entry.is_regular_file() && testing::readFile(entry.path()).find(kKey) != std::string::npos) return true;
    }
    return false;
  }

  static SecretServiceSession* session_;
  static std::string* startError_;
  // Has to stay before defaults_, whose initialiser uses it.
  TempTree tree_;
  std::unique_ptr<UserDefaults> defaults_ = std::make_unique<UserDefaults>(tree_.at("config/Halvern"));
  ScriptedLoginItems* loginItems_ = nullptr;
};

SecretServiceSession* SettingsReset::session_ = nullptr;
std::string* SettingsReset::startError_ = nullptr;

TEST_F(SettingsReset, EverySettingComesBackTheKeyGoesAndTheKeyNeverReachesTheDefaults) {
  // Stored before the reset, so that the check for its absence at the end proves a removal.
  ASSERT_TRUE(KeychainHelper::store(kKey, KeychainHelper::binaryReputationAccount));
  auto store = makeStore(LoginItemStatus::notRegistered);
  // Everything away from its default.
  store->setShowMenuBarExtra(false);
  store->setRefreshIntervalSeconds(9);
  store->setChromiumEndpoint("http://127.0.0.1:9222/json/list");
  store->setDockerSocketPath("/run/user/1000/docker.sock");
  store->setPrivilegedHelperPath("/opt/helper");
  store->setPrivilegedHelperEnabled(true);
  store->setTarnelEndpoint("/tmp/tarnel.sock");
  store->setTelemetryEnabled(true);
  store->setTelemetryEndpoint("http://collector:4318/v1/metrics");
  store->setTelemetryExportIntervalSeconds(90);
  store->setCollectionProfile(CollectionProfile::full);
  store->setAdaptiveCadenceEnabled(false);
  // The idle and low power intervals have no call of their own here: they may not be below the
  // active one, so 20 lifts both. The GPU interval of 120 does the same for its low power partner.
  store->setEngineActiveIntervalSeconds(20);
  store->setGpuSampleIntervalSeconds(120);
  store->setNotificationsEnabled(true);
  store->setFrictionNotificationThreshold(10);
  store->setNotifyThermal(false);
  store->setNotifyRegression(false);
  store->setNotifyRestartLoop(false);
  store->setNotifyNetwork(true);
  store->setNotifyAgentBudget(false);
  store->setElectricityPricePerKwh(0.4);
  store->setGridCarbonIntensityGramsPerKwh(100);
  store->setEnergyCurrencySymbol("EUR");
  store->setAppearanceMode("dark");
  store->setOperatorSafeModeEnabled(false);
  store->setMonitorMetricCardPlacement(MonitorMetricCardPlacement::left);
  store->setMonitorMetricCardFocus(MonitorMetricCardFocus::gpu);
  store->setBinaryReputationEnabled(true);
  store->setExportPrivacyTier(ExportPrivacyTier::full);
  store->setAutoRegisterLocalMcpClientsEnabled(true);
  // Without this check a setting that was never moved would pass the test after the reset
  // unnoticed. A new row in the table therefore needs a setter call above.
  for (const auto& row : settingsTable()) {
    EXPECT_NE(store->property(row.property), row.fallback) << row.property << " was not changed";
  }
  EXPECT_FALSE(keyInAnySettingsFile());

  store->resetToDefaults();
  for (const auto& row : settingsTable()) {
    EXPECT_EQ(store->property(row.property), row.fallback) << row.property;
  }
  // A second object over the same folder shows what was saved, apart from what the first one holds
  // in memory.
  UserDefaults file(defaults_->folder());
  // The legacy flag goes with the tier: it was true under full and has to be false again under
  // redacted.
  EXPECT_EQ(file.boolValue(u"settings.includeSensitiveExports"), false);
  testing::expectFileMatchesStore(*defaults_, *store);
  EXPECT_FALSE(KeychainHelper::exists(KeychainHelper::binaryReputationAccount));
  EXPECT_FALSE(keyInAnySettingsFile());
}

// The reset goes through the setters even where the value already is the default. Each setter
// writes once and signals only a real change, which gives 34 writes and no signal.
TEST_F(SettingsReset, OverTheDefaultsItSignalsNobodyAndWritesOncePerSetting) {
  auto store = makeStore(LoginItemStatus::notRegistered);
  std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies;
  const QMetaObject& meta = SettingsStore::staticMetaObject;
  // Starting at propertyOffset leaves out the properties inherited from QObject, such as
  // objectName.
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    spies.emplace_back(meta.property(i).name(), std::make_unique<QSignalSpy>(store.get(), meta.property(i).notifySignal()));
  }
  // Making the store has already written the file, so only the difference from here on belongs to
  // the reset.
  const auto before = defaults_->synchronizations();
  store->resetToDefaults();
  EXPECT_EQ(defaults_->synchronizations() - before, 34u);
  for (const auto& [name, spy] : spies) EXPECT_EQ(spy->count(), 0) << name;
  EXPECT_FALSE(KeychainHelper::exists(KeychainHelper::binaryReputationAccount));
}

// Each block makes its own store, and the counters read in it are those of that store's service.
TEST_F(SettingsReset, LaunchAtLoginIsUnregisteredOnlyWhenOn) {
  {
    auto store = makeStore(LoginItemStatus::enabled);
    ASSERT_TRUE(store->launchAtLoginEnabled());
    store->resetToDefaults();
    EXPECT_EQ(loginItems_->unregisters, 1);
    EXPECT_EQ(loginItems_->registers, 0);
    EXPECT_FALSE(store->launchAtLoginEnabled());
  }
  {
    auto store = makeStore(LoginItemStatus::notRegistered);
    // A refused registration leaves the status off but an error text behind. The reset has to
    // clear that text without calling the service, since there is nothing to unregister.
    loginItems_->registerError = "Could not write /x: Permission denied";
    store->setLaunchAtLogin(true);
    ASSERT_TRUE(store->launchAtLoginError().has_value());
    // The failed attempt may already have been counted, so the reset is measured against this
    // number and not against zero.
    const int registers = loginItems_->registers;
    store->resetToDefaults();
    EXPECT_EQ(loginItems_->unregisters, 0);
    EXPECT_EQ(loginItems_->registers, registers);
    EXPECT_EQ(store->launchAtLoginError(), std::nullopt);
  }
}

}  // namespace
}  // namespace halvern_ui
