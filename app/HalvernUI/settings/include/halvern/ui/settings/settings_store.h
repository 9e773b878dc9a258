// halvern/ui/settings/settings_store.h
//
// The application's persisted user settings: 34 settings under keys "settings.*" of the
// user defaults, plus the legacy key "settings.includeSensitiveExports", written through
// at every change. One store per run, over UserDefaults::standard(), on the main thread.
//
//   SettingsStore settings(UserDefaults::standard());
//   QObject::connect(&settings, &SettingsStore::refreshIntervalSecondsChanged, ...);
//   settings.setEngineActiveIntervalSeconds(10);   // idle and low power follow up to 10
//   engine.configure(SettingsStore::milliseconds(settings.engineActiveIntervalSeconds(),
//                                                SettingsStore::minimumEngineTickSeconds));
//
// Creating the store reads every setting (a missing key, or a value of another type,
// gives the default), raises the intervals to their bounds, orders them and reads the
// launch-at-login state; every assignment stores the value, runs its rules, writes all 35
// keys (one rewrite of the file) and signals only when the value changed. Setters do not
// trim or clamp: whoever hands a value on uses the normalisers below.
//
// The reputation key is no setting: it lives only in the Secret Service (KeychainHelper).
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "halvern/ui/settings/choice_lists.h"
#include "halvern/ui/settings/login_item_service.h"

namespace halvern_ui {

class UserDefaults;

// What the store reaches beyond the user defaults; tests and benchmarks replace parts.
struct SettingsStoreServices {
  // Launch at login; this user's XDG autostart entry when null.
  std::unique_ptr<LoginItemService> loginItems;
  // Where the application is installed, for the default helper path; the running
  // program's folder when empty.
  std::filesystem::path applicationFolder;
  // Removes the reputation key when the settings are reset; the Secret Service's item
  // of KeychainHelper::binaryReputationAccount when empty.
  std::function<bool()> removeReputationKey;
};

class SettingsStore : public QObject {
  Q_OBJECT
  // 1: show the tray icon.
  Q_PROPERTY(bool showMenuBarExtra READ showMenuBarExtra WRITE setShowMenuBarExtra NOTIFY showMenuBarExtraChanged)
  Q_PROPERTY(double refreshIntervalSeconds READ refreshIntervalSeconds WRITE setRefreshIntervalSeconds NOTIFY refreshIntervalSecondsChanged)
  Q_PROPERTY(QString chromiumEndpoint READ chromiumEndpoint WRITE setChromiumEndpoint NOTIFY chromiumEndpointChanged)
  Q_PROPERTY(QString dockerSocketPath READ dockerSocketPath WRITE setDockerSocketPath NOTIFY dockerSocketPathChanged)
  Q_PROPERTY(QString privilegedHelperPath READ privilegedHelperPath WRITE setPrivilegedHelperPath NOTIFY privilegedHelperPathChanged)
  Q_PROPERTY(bool privilegedHelperEnabled READ privilegedHelperEnabled WRITE setPrivilegedHelperEnabled NOTIFY privilegedHelperEnabledChanged)
  Q_PROPERTY(QString tarnelEndpoint READ tarnelEndpoint WRITE setTarnelEndpoint NOTIFY tarnelEndpointChanged)
  Q_PROPERTY(bool telemetryEnabled READ telemetryEnabled WRITE setTelemetryEnabled NOTIFY telemetryEnabledChanged)
  Q_PROPERTY(QString telemetryEndpoint READ telemetryEndpoint WRITE setTelemetryEndpoint NOTIFY telemetryEndpointChanged)
  Q_PROPERTY(double telemetryExportIntervalSeconds READ telemetryExportIntervalSeconds WRITE setTelemetryExportIntervalSeconds NOTIFY telemetryExportIntervalSecondsChanged)
  Q_PROPERTY(halvern_ui::settings_choices::CollectionProfile collectionProfile READ collectionProfile WRITE setCollectionProfile NOTIFY collectionProfileChanged)
  Q_PROPERTY(bool adaptiveCadenceEnabled READ adaptiveCadenceEnabled WRITE setAdaptiveCadenceEnabled NOTIFY adaptiveCadenceEnabledChanged)
  Q_PROPERTY(double engineActiveIntervalSeconds READ engineActiveIntervalSeconds WRITE setEngineActiveIntervalSeconds NOTIFY engineActiveIntervalSecondsChanged)
  Q_PROPERTY(double engineIdleIntervalSeconds READ engineIdleIntervalSeconds WRITE setEngineIdleIntervalSeconds NOTIFY engineIdleIntervalSecondsChanged)
  // 15: on battery or in the power-saver profile.
  Q_PROPERTY(double engineLowPowerIntervalSeconds READ engineLowPowerIntervalSeconds WRITE setEngineLowPowerIntervalSeconds NOTIFY engineLowPowerIntervalSecondsChanged)
  Q_PROPERTY(double gpuSampleIntervalSeconds READ gpuSampleIntervalSeconds WRITE setGpuSampleIntervalSeconds NOTIFY gpuSampleIntervalSecondsChanged)
  Q_PROPERTY(double gpuSampleLowPowerIntervalSeconds READ gpuSampleLowPowerIntervalSeconds WRITE setGpuSampleLowPowerIntervalSeconds NOTIFY gpuSampleLowPowerIntervalSecondsChanged)
  Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY notificationsEnabledChanged)
  Q_PROPERTY(double frictionNotificationThreshold READ frictionNotificationThreshold WRITE setFrictionNotificationThreshold NOTIFY frictionNotificationThresholdChanged)
  Q_PROPERTY(bool notifyThermal READ notifyThermal WRITE setNotifyThermal NOTIFY notifyThermalChanged)
  Q_PROPERTY(bool notifyRegression READ notifyRegression WRITE setNotifyRegression NOTIFY notifyRegressionChanged)
  Q_PROPERTY(bool notifyRestartLoop READ notifyRestartLoop WRITE setNotifyRestartLoop NOTIFY notifyRestartLoopChanged)
  Q_PROPERTY(bool notifyNetwork READ notifyNetwork WRITE setNotifyNetwork NOTIFY notifyNetworkChanged)
  Q_PROPERTY(bool notifyAgentBudget READ notifyAgentBudget WRITE setNotifyAgentBudget NOTIFY notifyAgentBudgetChanged)
  Q_PROPERTY(double electricityPricePerKwh READ electricityPricePerKwh WRITE setElectricityPricePerKwh NOTIFY electricityPricePerKwhChanged)
  Q_PROPERTY(double gridCarbonIntensityGramsPerKwh READ gridCarbonIntensityGramsPerKwh WRITE setGridCarbonIntensityGramsPerKwh NOTIFY gridCarbonIntensityGramsPerKwhChanged)
  Q_PROPERTY(QString energyCurrencySymbol READ energyCurrencySymbol WRITE setEnergyCurrencySymbol NOTIFY energyCurrencySymbolChanged)
  Q_PROPERTY(QString appearanceMode READ appearanceMode WRITE setAppearanceMode NOTIFY appearanceModeChanged)
  Q_PROPERTY(bool operatorSafeModeEnabled READ operatorSafeModeEnabled WRITE setOperatorSafeModeEnabled NOTIFY operatorSafeModeEnabledChanged)
  Q_PROPERTY(halvern_ui::settings_choices::MonitorMetricCardPlacement monitorMetricCardPlacement READ monitorMetricCardPlacement WRITE setMonitorMetricCardPlacement NOTIFY monitorMetricCardPlacementChanged)
  Q_PROPERTY(halvern_ui::settings_choices::MonitorMetricCardFocus monitorMetricCardFocus READ monitorMetricCardFocus WRITE setMonitorMetricCardFocus NOTIFY monitorMetricCardFocusChanged)
  Q_PROPERTY(bool binaryReputationEnabled READ binaryReputationEnabled WRITE setBinaryReputationEnabled NOTIFY binaryReputationEnabledChanged)
  Q_PROPERTY(halvern_ui::settings_choices::ExportPrivacyTier exportPrivacyTier READ exportPrivacyTier WRITE setExportPrivacyTier NOTIFY exportPrivacyTierChanged)
  Q_PROPERTY(bool autoRegisterLocalMcpClientsEnabled READ autoRegisterLocalMcpClientsEnabled WRITE setAutoRegisterLocalMcpClientsEnabled NOTIFY autoRegisterLocalMcpClientsEnabledChanged)
  // Not persisted: the login-item service is their only record.
  Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled NOTIFY launchAtLoginEnabledChanged)
  // Empty when there is no problem to show.
  Q_PROPERTY(QString launchAtLoginError READ launchAtLoginErrorText NOTIFY launchAtLoginErrorChanged)

 public:
  static constexpr QStringView defaultDockerSocketPath = u"/var/run/docker.sock";
  // OTLP over HTTP to a collector on this machine.
  static constexpr QStringView defaultTelemetryEndpoint = u"http://127.0.0.1:4318/v1/metrics";
  static constexpr double minimumTelemetryExportIntervalSeconds = 5;
  static constexpr double minimumEngineTickSeconds = 0.5;
  static constexpr double minimumGPUSampleIntervalSeconds = 5;
  // The text of launchAtLoginError while the login-item service waits for approval.
  static constexpr QStringView launchAtLoginApprovalText = u"Launch at login requires approval in Settings.";

  explicit SettingsStore(UserDefaults& defaults, QObject* parent = nullptr);
  SettingsStore(UserDefaults& defaults, SettingsStoreServices services, QObject* parent = nullptr);
  ~SettingsStore() override;

  bool showMenuBarExtra() const { return showMenuBarExtra_; }
  double refreshIntervalSeconds() const { return refreshIntervalSeconds_; }
  QString chromiumEndpoint() const { return chromiumEndpoint_; }
  QString dockerSocketPath() const { return dockerSocketPath_; }
  QString privilegedHelperPath() const { return privilegedHelperPath_; }
  bool privilegedHelperEnabled() const { return privilegedHelperEnabled_; }
  QString tarnelEndpoint() const { return tarnelEndpoint_; }
  bool telemetryEnabled() const { return telemetryEnabled_; }
  QString telemetryEndpoint() const { return telemetryEndpoint_; }
  double telemetryExportIntervalSeconds() const { return telemetryExportIntervalSeconds_; }
  CollectionProfile collectionProfile() const { return collectionProfile_; }
  bool adaptiveCadenceEnabled() const { return adaptiveCadenceEnabled_; }
  double engineActiveIntervalSeconds() const { return engineActiveIntervalSeconds_; }
  double engineIdleIntervalSeconds() const { return engineIdleIntervalSeconds_; }
  double engineLowPowerIntervalSeconds() const { return engineLowPowerIntervalSeconds_; }
  double gpuSampleIntervalSeconds() const { return gpuSampleIntervalSeconds_; }
  double gpuSampleLowPowerIntervalSeconds() const { return gpuSampleLowPowerIntervalSeconds_; }
  bool notificationsEnabled() const { return notificationsEnabled_; }
  double frictionNotificationThreshold() const { return frictionNotificationThreshold_; }
  bool notifyThermal() const { return notifyThermal_; }
  bool notifyRegression() const { return notifyRegression_; }
  bool notifyRestartLoop() const { return notifyRestartLoop_; }
  bool notifyNetwork() const { return notifyNetwork_; }
  bool notifyAgentBudget() const { return notifyAgentBudget_; }
  double electricityPricePerKwh() const { return electricityPricePerKwh_; }
  double gridCarbonIntensityGramsPerKwh() const { return gridCarbonIntensityGramsPerKwh_; }
  QString energyCurrencySymbol() const { return energyCurrencySymbol_; }
  QString appearanceMode() const { return appearanceMode_; }
  bool operatorSafeModeEnabled() const { return operatorSafeModeEnabled_; }
  MonitorMetricCardPlacement monitorMetricCardPlacement() const { return monitorMetricCardPlacement_; }
  MonitorMetricCardFocus monitorMetricCardFocus() const { return monitorMetricCardFocus_; }
  bool binaryReputationEnabled() const { return binaryReputationEnabled_; }
  ExportPrivacyTier exportPrivacyTier() const { return exportPrivacyTier_; }
  bool autoRegisterLocalMcpClientsEnabled() const { return autoRegisterLocalMcpClientsEnabled_; }
  bool launchAtLoginEnabled() const { return launchAtLoginEnabled_; }
  std::optional<QString> launchAtLoginError() const { return launchAtLoginError_; }
  QString launchAtLoginErrorText() const { return launchAtLoginError_.value_or(QString()); }

  void setShowMenuBarExtra(bool value);
  void setRefreshIntervalSeconds(double value);
  void setChromiumEndpoint(const QString& value);
  void setDockerSocketPath(const QString& value);
  void setPrivilegedHelperPath(const QString& value);
  void setPrivilegedHelperEnabled(bool value);
  void setTarnelEndpoint(const QString& value);
  void setTelemetryEnabled(bool value);
  void setTelemetryEndpoint(const QString& value);
  void setTelemetryExportIntervalSeconds(double value);
  void setCollectionProfile(CollectionProfile value);
  void setAdaptiveCadenceEnabled(bool value);
  // The five runtime intervals also keep idle and low power at least active, and the GPU's
  // low-power interval at least its own.
  void setEngineActiveIntervalSeconds(double value);
  void setEngineIdleIntervalSeconds(double value);
  void setEngineLowPowerIntervalSeconds(double value);
  void setGpuSampleIntervalSeconds(double value);
  void setGpuSampleLowPowerIntervalSeconds(double value);
  void setNotificationsEnabled(bool value);
  void setFrictionNotificationThreshold(double value);
  void setNotifyThermal(bool value);
  void setNotifyRegression(bool value);
  void setNotifyRestartLoop(bool value);
  void setNotifyNetwork(bool value);
  void setNotifyAgentBudget(bool value);
  void setElectricityPricePerKwh(double value);
  void setGridCarbonIntensityGramsPerKwh(double value);
  void setEnergyCurrencySymbol(const QString& value);
  void setAppearanceMode(const QString& value);
  void setOperatorSafeModeEnabled(bool value);
  void setMonitorMetricCardPlacement(MonitorMetricCardPlacement value);
  void setMonitorMetricCardFocus(MonitorMetricCardFocus value);
  void setBinaryReputationEnabled(bool value);
  void setExportPrivacyTier(ExportPrivacyTier value);
  void setAutoRegisterLocalMcpClientsEnabled(bool value);

  // Registers or unregisters the login item; launchAtLoginEnabled then follows the
  // service's real status and launchAtLoginError tells what went wrong, if anything.
  Q_INVOKABLE void setLaunchAtLogin(bool enabled);
  // Every setting back to its default through its setter, the reputation key removed,
  // launch at login off.
  Q_INVOKABLE void resetToDefaults();
  // The same but for the reputation key, which the caller removes through
  // reputationKeyRemoval(): a keyring call, made off the GUI thread.
  void resetToDefaultsLeavingTheKey();
  [[nodiscard]] std::function<bool()> reputationKeyRemoval() const { return removeReputationKey_; }
  // Writes the 34 settings and the legacy key, in table order, then the file once.
  void persist();

  // The path without blanks at its ends; the default when nothing is left.
  [[nodiscard]] static QString normalizedDockerSocketPath(const QString& path);
  [[nodiscard]] static QString normalizedTelemetryEndpoint(const QString& endpoint);
  // Whole seconds, halves away from zero, at least 5; NaN gives 5 and anything beyond the
  // range 4294967295.
  [[nodiscard]] static std::uint32_t normalizedTelemetryExportIntervalSeconds(double seconds);
  // The larger of both in whole milliseconds, halves away from zero; NaN counts as no
  // value and anything beyond 2^63 - 1 ms as 2^63 - 1 ms.
  [[nodiscard]] static std::uint64_t milliseconds(double from, double minimumSeconds);
  // The tier exports use, read from the defaults without a store.
  [[nodiscard]] static ExportPrivacyTier persistedExportPrivacyTier(const UserDefaults& defaults);

 Q_SIGNALS:
  void showMenuBarExtraChanged();
  void refreshIntervalSecondsChanged();
  void chromiumEndpointChanged();
  void dockerSocketPathChanged();
  void privilegedHelperPathChanged();
  void privilegedHelperEnabledChanged();
  void tarnelEndpointChanged();
  void telemetryEnabledChanged();
  void telemetryEndpointChanged();
  void telemetryExportIntervalSecondsChanged();
  void collectionProfileChanged();
  void adaptiveCadenceEnabledChanged();
  void engineActiveIntervalSecondsChanged();
  void engineIdleIntervalSecondsChanged();
  void engineLowPowerIntervalSecondsChanged();
  void gpuSampleIntervalSecondsChanged();
  void gpuSampleLowPowerIntervalSecondsChanged();
  void notificationsEnabledChanged();
  void frictionNotificationThresholdChanged();
  void notifyThermalChanged();
  void notifyRegressionChanged();
  void notifyRestartLoopChanged();
  void notifyNetworkChanged();
  void notifyAgentBudgetChanged();
  void electricityPricePerKwhChanged();
  void gridCarbonIntensityGramsPerKwhChanged();
  void energyCurrencySymbolChanged();
  void appearanceModeChanged();
  void operatorSafeModeEnabledChanged();
  void monitorMetricCardPlacementChanged();
  void monitorMetricCardFocusChanged();
  void binaryReputationEnabledChanged();
  void exportPrivacyTierChanged();
  void autoRegisterLocalMcpClientsEnabledChanged();
  void launchAtLoginEnabledChanged();
  void launchAtLoginErrorChanged();

 private:
  using Signal = void (SettingsStore::*)();
  template <class T>
  void assign(T& field, const T& value, Signal changed);
  void assignInterval(double& field, double value, Signal changed);
  void load();
  void normalizeLoadedValues();
  void enforceRuntimeIntervalRelationships();
  void syncLaunchAtLoginState();
  void setLaunchAtLoginEnabled(bool value);
  void setLaunchAtLoginError(std::optional<QString> value);

  // Set by load() from the defaults; the table's values live in the .cpp only.
  bool showMenuBarExtra_{};
  double refreshIntervalSeconds_{};
  QString chromiumEndpoint_{};
  QString dockerSocketPath_{};
  QString privilegedHelperPath_{};
  bool privilegedHelperEnabled_{};
  QString tarnelEndpoint_{};
  bool telemetryEnabled_{};
  QString telemetryEndpoint_{};
  double telemetryExportIntervalSeconds_{};
  CollectionProfile collectionProfile_{};
  bool adaptiveCadenceEnabled_{};
  double engineActiveIntervalSeconds_{};
  double engineIdleIntervalSeconds_{};
  double engineLowPowerIntervalSeconds_{};
  double gpuSampleIntervalSeconds_{};
  double gpuSampleLowPowerIntervalSeconds_{};
  bool notificationsEnabled_{};
  double frictionNotificationThreshold_{};
  bool notifyThermal_{};
  bool notifyRegression_{};
  bool notifyRestartLoop_{};
  bool notifyNetwork_{};
  bool notifyAgentBudget_{};
  double electricityPricePerKwh_{};
  double gridCarbonIntensityGramsPerKwh_{};
  QString energyCurrencySymbol_{};
  QString appearanceMode_{};
  bool operatorSafeModeEnabled_{};
  MonitorMetricCardPlacement monitorMetricCardPlacement_{};
  MonitorMetricCardFocus monitorMetricCardFocus_{};
  bool binaryReputationEnabled_{};
  ExportPrivacyTier exportPrivacyTier_{};
  bool autoRegisterLocalMcpClientsEnabled_{};
  bool launchAtLoginEnabled_{};
  std::optional<QString> launchAtLoginError_{};

  UserDefaults& defaults_;
  std::unique_ptr<LoginItemService> loginItems_;
  std::filesystem::path applicationFolder_;
  std::function<bool()> removeReputationKey_;
};

}  // namespace halvern_ui
