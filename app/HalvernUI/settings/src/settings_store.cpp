/*
 * Holds the application's settings in typed fields, fills them from UserDefaults and writes the
 * whole set back whenever a stored value is set. The constructor loads the fields, sends the
 * intervals through their setters to hold them to their bounds, then asks the login service
 * whether start at login is on. Stored values are set through assign or assignInterval, which
 * change the field, write the defaults and then signal, in that order. Engine and GPU intervals
 * depend on one another, so setting one can raise another. The login state is not stored here; the
 * login service decides it.
 */
#include "halvern/ui/settings/settings_store.h"

#include <cmath>
#include <limits>

#include "halvern/bridge/keychain/keychain_helper.h"
#include "halvern/ui/settings/application_paths.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui {
namespace {

// The user-defaults keys, rows 1 to 35 of the settings table.
namespace key {
// These strings are the stored format. Changing one leaves the value saved under the old string
// unread, and the setting then starts from its default.
constexpr QStringView showMenuBarExtra = u"settings.showMenuBarExtra";
constexpr QStringView refreshIntervalSeconds = u"settings.refreshIntervalSeconds";
constexpr QStringView chromiumEndpoint = u"settings.chromiumEndpoint";
constexpr QStringView dockerSocketPath = u"settings.dockerSocketPath";
constexpr QStringView privilegedHelperPath = u"settings.privilegedHelperPath";
constexpr QStringView privilegedHelperEnabled = u"settings.privilegedHelperEnabled";
constexpr QStringView tarnelEndpoint = u"settings.tarnelEndpoint";
constexpr QStringView telemetryEnabled = u"settings.telemetryEnabled";
constexpr QStringView telemetryEndpoint = u"settings.telemetryEndpoint";
constexpr QStringView telemetryExportIntervalSeconds = u"settings.telemetryExportIntervalSeconds";
constexpr QStringView collectionProfile = u"settings.collectionProfile";
constexpr QStringView adaptiveCadenceEnabled = u"settings.adaptiveCadenceEnabled";
constexpr QStringView engineActiveIntervalSeconds = u"settings.engineActiveIntervalSeconds";
constexpr QStringView engineIdleIntervalSeconds = u"settings.engineIdleIntervalSeconds";
constexpr QStringView engineLowPowerIntervalSeconds = u"settings.engineLowPowerIntervalSeconds";
constexpr QStringView gpuSampleIntervalSeconds = u"settings.gpuSampleIntervalSeconds";
constexpr QStringView gpuSampleLowPowerIntervalSeconds = u"settings.gpuSampleLowPowerIntervalSeconds";
constexpr QStringView notificationsEnabled = u"settings.notificationsEnabled";
constexpr QStringView frictionNotificationThreshold = u"settings.frictionNotificationThreshold";
constexpr QStringView notifyThermal = u"settings.notifyThermal";
constexpr QStringView notifyRegression = u"settings.notifyRegression";
constexpr QStringView notifyRestartLoop = u"settings.notifyRestartLoop";
constexpr QStringView notifyNetwork = u"settings.notifyNetwork";
constexpr QStringView notifyAgentBudget = u"settings.notifyAgentBudget";
constexpr QStringView electricityPricePerKwh = u"settings.electricityPricePerKwh";
constexpr QStringView gridCarbonIntensityGramsPerKwh = u"settings.gridCarbonIntensityGramsPerKwh";
constexpr QStringView energyCurrencySymbol = u"settings.energyCurrencySymbol";
constexpr QStringView appearanceMode = u"settings.appearanceMode";
constexpr QStringView operatorSafeModeEnabled = u"settings.operatorSafeModeEnabled";
constexpr QStringView monitorMetricCardPlacement = u"settings.monitorMetricCardPlacement";
constexpr QStringView monitorMetricCardFocus = u"settings.monitorMetricCardFocus";
constexpr QStringView binaryReputationEnabled = u"settings.binaryReputationEnabled";
constexpr QStringView exportPrivacyTier = u"settings.exportPrivacyTier";
constexpr QStringView autoRegisterLocalMcpClientsEnabled = u"settings.autoRegisterLocalMcpClientsEnabled";
// Stands behind exportPrivacyTier: both readers of the tier turn to it when no tier text is
// stored, and persist still writes it in step with the tier.
constexpr QStringView includeSensitiveExports = u"settings.includeSensitiveExports";  // legacy
}  // namespace key

// The defaults of the table, for loading and for resetting alike. Row 5's default is
// worked out from the installation; rows 3 and 7 are empty.
namespace fallback {
constexpr bool showMenuBarExtra = true;
constexpr double refreshIntervalSeconds = 2;
constexpr bool privilegedHelperEnabled = false;
constexpr bool telemetryEnabled = false;
constexpr double telemetryExportIntervalSeconds = 30;
constexpr CollectionProfile collectionProfile = CollectionProfile::balanced;
constexpr bool adaptiveCadenceEnabled = true;
// These five intervals already meet the order that enforceRuntimeIntervalRelationships keeps: 2 is
// not above 5 or 8, and 30 is not above 60. With an active default of 6, a reset would end with
// idle at 6 instead of its own 5.
constexpr double engineActiveIntervalSeconds = 2;
constexpr double engineIdleIntervalSeconds = 5;
constexpr double engineLowPowerIntervalSeconds = 8;
constexpr double gpuSampleIntervalSeconds = 30;
constexpr double gpuSampleLowPowerIntervalSeconds = 60;
constexpr bool notificationsEnabled = false;
constexpr double frictionNotificationThreshold = 60;
constexpr bool notifyThermal = true;
constexpr bool notifyRegression = true;
constexpr bool notifyRestartLoop = true;
constexpr bool notifyNetwork = false;
constexpr bool notifyAgentBudget = true;
constexpr double electricityPricePerKwh = 0.15;
constexpr double gridCarbonIntensityGramsPerKwh = 480;
constexpr QStringView energyCurrencySymbol = u"$";
constexpr QStringView appearanceMode = u"system";
constexpr bool operatorSafeModeEnabled = true;
constexpr MonitorMetricCardPlacement monitorMetricCardPlacement = MonitorMetricCardPlacement::top;
constexpr MonitorMetricCardFocus monitorMetricCardFocus = MonitorMetricCardFocus::all;
constexpr bool binaryReputationEnabled = false;
constexpr ExportPrivacyTier exportPrivacyTier = ExportPrivacyTier::redacted;
constexpr bool autoRegisterLocalMcpClientsEnabled = false;
}  // namespace fallback

// Applied to the loaded value in normalizeLoadedValues; the setter takes a value as given.
constexpr double kMinimumRefreshIntervalSeconds = 1;

// The larger of value and bound, NaN giving the bound (std::max would keep the NaN).
double atLeast(double value, double bound) {
  // NaN needs its own test because value < bound is false for it. With a bound of 1, 0.5 gives 1
  // and 2 stays 2; positive infinity passes through, as only the lower side is held.
  return std::isnan(value) || value < bound ? bound : value;
}

// value rounded to a whole number, halves away from zero, held within [0, largest];
// NaN gives none.
std::optional<double> roundedWithin(double value, double largest) {
  if (std::isnan(value)) return std::nullopt;
  // 2.5 becomes 3, and -0.4 rounds to minus zero, which the next test turns into plain 0. Positive
  // infinity comes out as largest, so the result is finite whenever largest is.
  const double rounded = std::round(value);
  if (rounded <= 0) return 0.0;
  return rounded >= largest ? largest : rounded;
}

}  // namespace

// Hands over empty services, so the constructor below fills in all three itself.
SettingsStore::SettingsStore(UserDefaults& defaults, QObject* parent)
    : SettingsStore(defaults, SettingsStoreServices{}, parent) {}

// A service left empty is replaced before anything uses it. load needs applicationFolder_ for the
// helper path and syncLaunchAtLoginState needs loginItems_, so the replacements must come ahead of
// both.
SettingsStore::SettingsStore(UserDefaults& defaults, SettingsStoreServices services, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      loginItems_(std::move(services.loginItems)),
      applicationFolder_(std::move(services.applicationFolder)),
      removeReputationKey_(std::move(services.removeReputationKey)) {
  if (!loginItems_) loginItems_ = std::make_unique<XdgAutostartService>();
  if (applicationFolder_.empty()) applicationFolder_ = applicationFolder();
  if (!removeReputationKey_) {
    removeReputationKey_ = [] {
      return halvern_bridge::KeychainHelper::remove(halvern_bridge::KeychainHelper::binaryReputationAccount);
    };
  }
  // The fields must be filled before normalizeLoadedValues, whose first setter already writes the
  // complete set to the defaults. In the other order, fields not yet read would overwrite what is
  // stored.
  load();
  // The setters for these two compare with the old state before they signal, so they need a known
  // start. The sync below then puts in the service's answer.
  launchAtLoginEnabled_ = false;
  launchAtLoginError_.reset();
  normalizeLoadedValues();
  syncLaunchAtLoginState();
}

SettingsStore::~SettingsStore() = default;

// Assigns the fields directly, not through the setters, so that loading neither writes the file
// nor signals. The typed getters give nothing for a missing key or a value of another type, and
// value_or then supplies the fallback: a refresh interval stored as the text "9" loads as 2.
void SettingsStore::load() {
  const UserDefaults& d = defaults_;
  // A stored empty text counts as stored and is kept; the fallback stands in only when the key is
  // missing or holds something other than text.
  auto text = [&](QStringView k, QStringView fallbackText) {
    return d.stringValue(k).value_or(fallbackText.toString());
  };
  showMenuBarExtra_ = d.boolValue(key::showMenuBarExtra).value_or(fallback::showMenuBarExtra);
  refreshIntervalSeconds_ = d.doubleValue(key::refreshIntervalSeconds).value_or(fallback::refreshIntervalSeconds);
  chromiumEndpoint_ = text(key::chromiumEndpoint, {});
  dockerSocketPath_ = text(key::dockerSocketPath, defaultDockerSocketPath);
  // Worked out only while nothing is stored: the first store writes what it found.
  if (auto stored = d.stringValue(key::privilegedHelperPath)) {
    // A stored path wins from then on, even if applicationFolder_ has changed since, until a reset
    // works it out again.
    privilegedHelperPath_ = *stored;
  } else {
    privilegedHelperPath_ = defaultPrivilegedHelperPath(applicationFolder_);
  }
  privilegedHelperEnabled_ = d.boolValue(key::privilegedHelperEnabled).value_or(fallback::privilegedHelperEnabled);
  tarnelEndpoint_ = text(key::tarnelEndpoint, {});
  telemetryEnabled_ = d.boolValue(key::telemetryEnabled).value_or(fallback::telemetryEnabled);
  telemetryEndpoint_ = text(key::telemetryEndpoint, defaultTelemetryEndpoint);
  telemetryExportIntervalSeconds_ =
      d.doubleValue(key::telemetryExportIntervalSeconds).value_or(fallback::telemetryExportIntervalSeconds);
  // A missing text is passed on as an empty one, and when fromRawValue gives nothing the fallback
  // applies. The two metric card settings further down are read the same way.
  collectionProfile_ = fromRawValue<CollectionProfile>(text(key::collectionProfile, {}))
                           .value_or(fallback::collectionProfile);
  adaptiveCadenceEnabled_ = d.boolValue(key::adaptiveCadenceEnabled).value_or(fallback::adaptiveCadenceEnabled);
  engineActiveIntervalSeconds_ =
      d.doubleValue(key::engineActiveIntervalSeconds).value_or(fallback::engineActiveIntervalSeconds);
  engineIdleIntervalSeconds_ =
      d.doubleValue(key::engineIdleIntervalSeconds).value_or(fallback::engineIdleIntervalSeconds);
  engineLowPowerIntervalSeconds_ =
      d.doubleValue(key::engineLowPowerIntervalSeconds).value_or(fallback::engineLowPowerIntervalSeconds);
  gpuSampleIntervalSeconds_ = d.doubleValue(key::gpuSampleIntervalSeconds).value_or(fallback::gpuSampleIntervalSeconds);
  gpuSampleLowPowerIntervalSeconds_ =
      d.doubleValue(key::gpuSampleLowPowerIntervalSeconds).value_or(fallback::gpuSampleLowPowerIntervalSeconds);
  notificationsEnabled_ = d.boolValue(key::notificationsEnabled).value_or(fallback::notificationsEnabled);
  frictionNotificationThreshold_ =
      d.doubleValue(key::frictionNotificationThreshold).value_or(fallback::frictionNotificationThreshold);
  notifyThermal_ = d.boolValue(key::notifyThermal).value_or(fallback::notifyThermal);
  notifyRegression_ = d.boolValue(key::notifyRegression).value_or(fallback::notifyRegression);
  notifyRestartLoop_ = d.boolValue(key::notifyRestartLoop).value_or(fallback::notifyRestartLoop);
  notifyNetwork_ = d.boolValue(key::notifyNetwork).value_or(fallback::notifyNetwork);
  notifyAgentBudget_ = d.boolValue(key::notifyAgentBudget).value_or(fallback::notifyAgentBudget);
  electricityPricePerKwh_ = d.doubleValue(key::electricityPricePerKwh).value_or(fallback::electricityPricePerKwh);
  gridCarbonIntensityGramsPerKwh_ =
      d.doubleValue(key::gridCarbonIntensityGramsPerKwh).value_or(fallback::gridCarbonIntensityGramsPerKwh);
  energyCurrencySymbol_ = text(key::energyCurrencySymbol, fallback::energyCurrencySymbol);
  // Plain text, so whatever text is stored is kept as it is, unlike the enumerations, which fall
  // back when their text is not recognised.
  appearanceMode_ = text(key::appearanceMode, fallback::appearanceMode);
  operatorSafeModeEnabled_ = d.boolValue(key::operatorSafeModeEnabled).value_or(fallback::operatorSafeModeEnabled);
  monitorMetricCardPlacement_ = fromRawValue<MonitorMetricCardPlacement>(text(key::monitorMetricCardPlacement, {}))
                                    .value_or(fallback::monitorMetricCardPlacement);
  monitorMetricCardFocus_ = fromRawValue<MonitorMetricCardFocus>(text(key::monitorMetricCardFocus, {}))
                                .value_or(fallback::monitorMetricCardFocus);
  binaryReputationEnabled_ = d.boolValue(key::binaryReputationEnabled).value_or(fallback::binaryReputationEnabled);
  // A stored tier text decides; without one, the legacy flag does.
  if (auto tier = fromRawValue<ExportPrivacyTier>(text(key::exportPrivacyTier, {}))) {
    exportPrivacyTier_ = *tier;
  } else {
    // Defaults that hold only the flag load as full when it is true. The writes made during
    // construction then store a tier text, so later starts find the tier itself.
    exportPrivacyTier_ = d.boolValue(key::includeSensitiveExports).value_or(false) ? ExportPrivacyTier::full
                                                                                    : ExportPrivacyTier::redacted;
  }
  autoRegisterLocalMcpClientsEnabled_ =
      d.boolValue(key::autoRegisterLocalMcpClientsEnabled).value_or(fallback::autoRegisterLocalMcpClientsEnabled);
}

// Raises loaded intervals to their lower bounds; a stored refresh interval of 0.2 becomes 1. Going
// through the setters writes the defaults even when no value changes, which is how a first start
// gets its settings stored. The signals reach nobody, since this runs inside the constructor.
void SettingsStore::normalizeLoadedValues() {
  setRefreshIntervalSeconds(atLeast(refreshIntervalSeconds_, kMinimumRefreshIntervalSeconds));
  setTelemetryExportIntervalSeconds(atLeast(telemetryExportIntervalSeconds_, minimumTelemetryExportIntervalSeconds));
  // Setting the active interval can already lift the two after it. With a minimum below 10, a
  // stored active of 10 over an idle of 5 raises idle to 10 here, and the next line starts from
  // that 10.
  setEngineActiveIntervalSeconds(atLeast(engineActiveIntervalSeconds_, minimumEngineTickSeconds));
  setEngineIdleIntervalSeconds(atLeast(engineIdleIntervalSeconds_, minimumEngineTickSeconds));
  setEngineLowPowerIntervalSeconds(atLeast(engineLowPowerIntervalSeconds_, minimumEngineTickSeconds));
  setGpuSampleIntervalSeconds(atLeast(gpuSampleIntervalSeconds_, minimumGPUSampleIntervalSeconds));
  setGpuSampleLowPowerIntervalSeconds(atLeast(gpuSampleLowPowerIntervalSeconds_, minimumGPUSampleIntervalSeconds));
  enforceRuntimeIntervalRelationships();
}

// Keeps active no longer than idle, active no longer than low power, and GPU sampling no longer
// than its low-power counterpart. The second interval of a pair is raised and the first is left as
// asked. Idle and low power are not compared with each other.
void SettingsStore::enforceRuntimeIntervalRelationships() {
  // Each raise goes through the setter, which runs this rule again and finds it in order.
  if (engineIdleIntervalSeconds_ < engineActiveIntervalSeconds_) {
    // The raise makes both equal, and the strict comparison leaves equal values alone, which is
    // what ends the recursion. A NaN compares false and causes no raise.
    setEngineIdleIntervalSeconds(engineActiveIntervalSeconds_);
  }
  if (engineLowPowerIntervalSeconds_ < engineActiveIntervalSeconds_) {
    setEngineLowPowerIntervalSeconds(engineActiveIntervalSeconds_);
  }
  if (gpuSampleLowPowerIntervalSeconds_ < gpuSampleIntervalSeconds_) {
    setGpuSampleLowPowerIntervalSeconds(gpuSampleIntervalSeconds_);
  }
}

// Writes the whole set, not just the changed value, and then has the defaults rewrite their file.
// Keys not named here keep what the defaults hold. A new setting needs a line here as well as in
// load, a setter and a line in the reset; without the one here, its changes are lost at the next
// start.
void SettingsStore::persist() {
  UserDefaults& d = defaults_;
  d.setBool(key::showMenuBarExtra, showMenuBarExtra_);
  d.setDouble(key::refreshIntervalSeconds, refreshIntervalSeconds_);
  d.setString(key::chromiumEndpoint, chromiumEndpoint_);
  d.setString(key::dockerSocketPath, dockerSocketPath_);
  d.setString(key::privilegedHelperPath, privilegedHelperPath_);
  d.setBool(key::privilegedHelperEnabled, privilegedHelperEnabled_);
  d.setString(key::tarnelEndpoint, tarnelEndpoint_);
  d.setBool(key::telemetryEnabled, telemetryEnabled_);
  d.setString(key::telemetryEndpoint, telemetryEndpoint_);
  d.setDouble(key::telemetryExportIntervalSeconds, telemetryExportIntervalSeconds_);
  // Enumerations are stored as the text from rawValue and read back by fromRawValue in load, so
  // the two must agree on each name.
  d.setString(key::collectionProfile, rawValue(collectionProfile_));
  d.setBool(key::adaptiveCadenceEnabled, adaptiveCadenceEnabled_);
  d.setDouble(key::engineActiveIntervalSeconds, engineActiveIntervalSeconds_);
  d.setDouble(key::engineIdleIntervalSeconds, engineIdleIntervalSeconds_);
  d.setDouble(key::engineLowPowerIntervalSeconds, engineLowPowerIntervalSeconds_);
  d.setDouble(key::gpuSampleIntervalSeconds, gpuSampleIntervalSeconds_);
  d.setDouble(key::gpuSampleLowPowerIntervalSeconds, gpuSampleLowPowerIntervalSeconds_);
  d.setBool(key::notificationsEnabled, notificationsEnabled_);
  d.setDouble(key::frictionNotificationThreshold, frictionNotificationThreshold_);
  d.setBool(key::notifyThermal, notifyThermal_);
  d.setBool(key::notifyRegression, notifyRegression_);
  d.setBool(key::notifyRestartLoop, notifyRestartLoop_);
  d.setBool(key::notifyNetwork, notifyNetwork_);
  d.setBool(key::notifyAgentBudget, notifyAgentBudget_);
  d.setDouble(key::electricityPricePerKwh, electricityPricePerKwh_);
  d.setDouble(key::gridCarbonIntensityGramsPerKwh, gridCarbonIntensityGramsPerKwh_);
  d.setString(key::energyCurrencySymbol, energyCurrencySymbol_);
  d.setString(key::appearanceMode, appearanceMode_);
  d.setBool(key::operatorSafeModeEnabled, operatorSafeModeEnabled_);
  d.setString(key::monitorMetricCardPlacement, rawValue(monitorMetricCardPlacement_));
  d.setString(key::monitorMetricCardFocus, rawValue(monitorMetricCardFocus_));
  d.setBool(key::binaryReputationEnabled, binaryReputationEnabled_);
  d.setString(key::exportPrivacyTier, rawValue(exportPrivacyTier_));
  d.setBool(key::autoRegisterLocalMcpClientsEnabled, autoRegisterLocalMcpClientsEnabled_);
  // Only full counts as true; redacted and operatorMode both store false, so a reader that knows
  // just the flag gets the narrower tier for them.
  d.setBool(key::includeSensitiveExports, exportPrivacyTier_ == ExportPrivacyTier::full);
  // The store does not check its writes; a failed rewrite is reported by the defaults.
  (void)d.synchronize();
}

// The store is written before the signal goes out, so a slot sees the new value both in the field
// and in the defaults, and may call other setters itself. Setting an equal value still rewrites
// the file but sends no signal.
template <class T>
void SettingsStore::assign(T& field, const T& value, Signal changed) {
  const bool same = field == value;
  field = value;
  persist();
  if (!same) Q_EMIT(this->*changed)();
}

// Traced for active going from 2 to 10 over idle 5 and low power 8: the rule calls the idle setter
// with 10, whose own pass raises low power to 10. The signals then come as low power, idle,
// active, and the file is written three times. A slot for the first of them already sees all three
// at 10.
void SettingsStore::assignInterval(double& field, double value, Signal changed) {
  // Taken before the rule runs, because the rule may set this same field again, as when idle is
  // asked to go below active.
  const bool same = field == value;
  field = value;
  // Has to come before persist, so that the file receives the intervals in their proper order and
  // not the bare request.
  enforceRuntimeIntervalRelationships();
  persist();
  if (!same) Q_EMIT(this->*changed)();
}

// The plain setters store what they are given, without trimming text or holding numbers to a
// range.
void SettingsStore::setShowMenuBarExtra(bool v) { assign(showMenuBarExtra_, v, &SettingsStore::showMenuBarExtraChanged); }
void SettingsStore::setRefreshIntervalSeconds(double v) {
  assign(refreshIntervalSeconds_, v, &SettingsStore::refreshIntervalSecondsChanged);
}
void SettingsStore::setChromiumEndpoint(const QString& v) {
  assign(chromiumEndpoint_, v, &SettingsStore::chromiumEndpointChanged);
}
// A blank path is stored blank; normalizedDockerSocketPath is what turns it into the default for
// use.
void SettingsStore::setDockerSocketPath(const QString& v) {
  assign(dockerSocketPath_, v, &SettingsStore::dockerSocketPathChanged);
}
void SettingsStore::setPrivilegedHelperPath(const QString& v) {
  assign(privilegedHelperPath_, v, &SettingsStore::privilegedHelperPathChanged);
}
void SettingsStore::setPrivilegedHelperEnabled(bool v) {
  assign(privilegedHelperEnabled_, v, &SettingsStore::privilegedHelperEnabledChanged);
}
void SettingsStore::setTarnelEndpoint(const QString& v) { assign(tarnelEndpoint_, v, &SettingsStore::tarnelEndpointChanged); }
void SettingsStore::setTelemetryEnabled(bool v) { assign(telemetryEnabled_, v, &SettingsStore::telemetryEnabledChanged); }
void SettingsStore::setTelemetryEndpoint(const QString& v) {
  assign(telemetryEndpoint_, v, &SettingsStore::telemetryEndpointChanged);
}
// Uses assign, since this interval, like the refresh interval, takes no part in the ordering rule.
void SettingsStore::setTelemetryExportIntervalSeconds(double v) {
  assign(telemetryExportIntervalSeconds_, v, &SettingsStore::telemetryExportIntervalSecondsChanged);
}
void SettingsStore::setCollectionProfile(CollectionProfile v) {
  assign(collectionProfile_, v, &SettingsStore::collectionProfileChanged);
}
void SettingsStore::setAdaptiveCadenceEnabled(bool v) {
  assign(adaptiveCadenceEnabled_, v, &SettingsStore::adaptiveCadenceEnabledChanged);
}
void SettingsStore::setEngineActiveIntervalSeconds(double v) {
  assignInterval(engineActiveIntervalSeconds_, v, &SettingsStore::engineActiveIntervalSecondsChanged);
}
// Asking for 1 while active is 2 leaves idle at 2: the request is raised, not refused.
void SettingsStore::setEngineIdleIntervalSeconds(double v) {
  assignInterval(engineIdleIntervalSeconds_, v, &SettingsStore::engineIdleIntervalSecondsChanged);
}
void SettingsStore::setEngineLowPowerIntervalSeconds(double v) {
  assignInterval(engineLowPowerIntervalSeconds_, v, &SettingsStore::engineLowPowerIntervalSecondsChanged);
}
// Going from 30 to 90 also lifts a low-power interval of 60 to 90. Going back to 30 leaves that
// one at 90, because the rule only raises.
void SettingsStore::setGpuSampleIntervalSeconds(double v) {
  assignInterval(gpuSampleIntervalSeconds_, v, &SettingsStore::gpuSampleIntervalSecondsChanged);
}
void SettingsStore::setGpuSampleLowPowerIntervalSeconds(double v) {
  assignInterval(gpuSampleLowPowerIntervalSeconds_, v, &SettingsStore::gpuSampleLowPowerIntervalSecondsChanged);
}
void SettingsStore::setNotificationsEnabled(bool v) {
  assign(notificationsEnabled_, v, &SettingsStore::notificationsEnabledChanged);
}
void SettingsStore::setFrictionNotificationThreshold(double v) {
  assign(frictionNotificationThreshold_, v, &SettingsStore::frictionNotificationThresholdChanged);
}
void SettingsStore::setNotifyThermal(bool v) { assign(notifyThermal_, v, &SettingsStore::notifyThermalChanged); }
void SettingsStore::setNotifyRegression(bool v) { assign(notifyRegression_, v, &SettingsStore::notifyRegressionChanged); }
void SettingsStore::setNotifyRestartLoop(bool v) { assign(notifyRestartLoop_, v, &SettingsStore::notifyRestartLoopChanged); }
void SettingsStore::setNotifyNetwork(bool v) { assign(notifyNetwork_, v, &SettingsStore::notifyNetworkChanged); }
void SettingsStore::setNotifyAgentBudget(bool v) { assign(notifyAgentBudget_, v, &SettingsStore::notifyAgentBudgetChanged); }
void SettingsStore::setElectricityPricePerKwh(double v) {
  assign(electricityPricePerKwh_, v, &SettingsStore::electricityPricePerKwhChanged);
}
void SettingsStore::setGridCarbonIntensityGramsPerKwh(double v) {
  assign(gridCarbonIntensityGramsPerKwh_, v, &SettingsStore::gridCarbonIntensityGramsPerKwhChanged);
}
void SettingsStore::setEnergyCurrencySymbol(const QString& v) {
  assign(energyCurrencySymbol_, v, &SettingsStore::energyCurrencySymbolChanged);
}
void SettingsStore::setAppearanceMode(const QString& v) { assign(appearanceMode_, v, &SettingsStore::appearanceModeChanged); }
void SettingsStore::setOperatorSafeModeEnabled(bool v) {
  assign(operatorSafeModeEnabled_, v, &SettingsStore::operatorSafeModeEnabledChanged);
}
void SettingsStore::setMonitorMetricCardPlacement(MonitorMetricCardPlacement v) {
  assign(monitorMetricCardPlacement_, v, &SettingsStore::monitorMetricCardPlacementChanged);
}
void SettingsStore::setMonitorMetricCardFocus(MonitorMetricCardFocus v) {
  assign(monitorMetricCardFocus_, v, &SettingsStore::monitorMetricCardFocusChanged);
}
// Changes the flag alone; the stored key is removed by resetToDefaults.
void SettingsStore::setBinaryReputationEnabled(bool v) {
  assign(binaryReputationEnabled_, v, &SettingsStore::binaryReputationEnabledChanged);
}
// The write that follows also updates the legacy flag, so both keys change together.
void SettingsStore::setExportPrivacyTier(ExportPrivacyTier v) {
  assign(exportPrivacyTier_, v, &SettingsStore::exportPrivacyTierChanged);
}
void SettingsStore::setAutoRegisterLocalMcpClientsEnabled(bool v) {
  assign(autoRegisterLocalMcpClientsEnabled_, v, &SettingsStore::autoRegisterLocalMcpClientsEnabledChanged);
}

// Updates only the field and the signal. Nothing is written to the defaults, because the login
// service holds the lasting state.
void SettingsStore::setLaunchAtLoginEnabled(bool value) {
  if (launchAtLoginEnabled_ == value) return;
  launchAtLoginEnabled_ = value;
  Q_EMIT launchAtLoginEnabledChanged();
}

void SettingsStore::setLaunchAtLoginError(std::optional<QString> value) {
  if (launchAtLoginError_ == value) return;
  launchAtLoginError_ = std::move(value);
  Q_EMIT launchAtLoginErrorChanged();
}

// Asks the service to change, then reads its status back, so a failed or pending registration does
// not show as enabled. Each call also settles the error: it is either replaced by a new text or
// cleared, so an old message does not outlive a later success.
void SettingsStore::setLaunchAtLogin(bool enabled) {
  const auto done = enabled ? loginItems_->registerItem() : loginItems_->unregisterItem();
  // What the service reports afterwards, not what was asked for.
  const LoginItemStatus status = loginItems_->status();
  setLaunchAtLoginEnabled(status == LoginItemStatus::enabled);
  if (!done) {
    // A failed call comes first, so its own error is shown even when the status would also ask for
    // approval. Approval matters only when enabling; after an unregistration without error the
    // message is cleared whatever the status.
    setLaunchAtLoginError(done.error());
  } else if (enabled && status == LoginItemStatus::requiresApproval) {
    setLaunchAtLoginError(launchAtLoginApprovalText.toString());
  } else {
    setLaunchAtLoginError(std::nullopt);
  }
}

// Reads the status without registering anything, and leaves launchAtLoginError_ as it was.
void SettingsStore::syncLaunchAtLoginState() {
  setLaunchAtLoginEnabled(loginItems_->status() == LoginItemStatus::enabled);
}

// The settings go first and removeReputationKey_ runs last; unless a service was passed in, that
// removes the binary reputation entry from the keychain.
void SettingsStore::resetToDefaults() {
  resetToDefaultsLeavingTheKey();
  (void)removeReputationKey_();  // a failure changes nothing the reset could mend
}

// Goes through the setters so that listeners hear of the values that change; the file is written
// along the way at each step. The helper path is worked out afresh from applicationFolder_, not
// taken from a constant.
void SettingsStore::resetToDefaultsLeavingTheKey() {
  setShowMenuBarExtra(fallback::showMenuBarExtra);
  setRefreshIntervalSeconds(fallback::refreshIntervalSeconds);
  setChromiumEndpoint(QString());
  setDockerSocketPath(defaultDockerSocketPath.toString());
  setPrivilegedHelperPath(defaultPrivilegedHelperPath(applicationFolder_));
  setPrivilegedHelperEnabled(fallback::privilegedHelperEnabled);
  setTarnelEndpoint(QString());
  setTelemetryEnabled(fallback::telemetryEnabled);
  setTelemetryEndpoint(defaultTelemetryEndpoint.toString());
  setTelemetryExportIntervalSeconds(fallback::telemetryExportIntervalSeconds);
  setCollectionProfile(fallback::collectionProfile);
  setAdaptiveCadenceEnabled(fallback::adaptiveCadenceEnabled);
  // Active must be reset before idle and low power, and GPU sampling before its low-power
  // counterpart. With active still at 10, setting idle to 5 would raise it straight back to 10,
  // and the later drop of active to 2 would not bring it down.
  setEngineActiveIntervalSeconds(fallback::engineActiveIntervalSeconds);
  setEngineIdleIntervalSeconds(fallback::engineIdleIntervalSeconds);
  setEngineLowPowerIntervalSeconds(fallback::engineLowPowerIntervalSeconds);
  setGpuSampleIntervalSeconds(fallback::gpuSampleIntervalSeconds);
  setGpuSampleLowPowerIntervalSeconds(fallback::gpuSampleLowPowerIntervalSeconds);
  setNotificationsEnabled(fallback::notificationsEnabled);
  setFrictionNotificationThreshold(fallback::frictionNotificationThreshold);
  setNotifyThermal(fallback::notifyThermal);
  setNotifyRegression(fallback::notifyRegression);
  setNotifyRestartLoop(fallback::notifyRestartLoop);
  setNotifyNetwork(fallback::notifyNetwork);
  setNotifyAgentBudget(fallback::notifyAgentBudget);
  setElectricityPricePerKwh(fallback::electricityPricePerKwh);
  setGridCarbonIntensityGramsPerKwh(fallback::gridCarbonIntensityGramsPerKwh);
  setEnergyCurrencySymbol(fallback::energyCurrencySymbol.toString());
  setAppearanceMode(fallback::appearanceMode.toString());
  setOperatorSafeModeEnabled(fallback::operatorSafeModeEnabled);
  setMonitorMetricCardPlacement(fallback::monitorMetricCardPlacement);
  setMonitorMetricCardFocus(fallback::monitorMetricCardFocus);
  setBinaryReputationEnabled(fallback::binaryReputationEnabled);
  setExportPrivacyTier(fallback::exportPrivacyTier);
  setAutoRegisterLocalMcpClientsEnabled(fallback::autoRegisterLocalMcpClientsEnabled);
  // The service is called only if start at login was last seen enabled; otherwise there is just an
  // old error to clear.
  if (launchAtLoginEnabled_) {
    setLaunchAtLogin(false);
  } else {
    setLaunchAtLoginError(std::nullopt);
  }
}

// Surrounding white space is dropped and a blank path gives the default. The result is only
// returned: no field changes, and the path is not looked up on disk.
QString SettingsStore::normalizedDockerSocketPath(const QString& path) {
  const QString trimmed = path.trimmed();
  return trimmed.isEmpty() ? defaultDockerSocketPath.toString() : trimmed;
}

QString SettingsStore::normalizedTelemetryEndpoint(const QString& endpoint) {
  const QString trimmed = endpoint.trimmed();
  return trimmed.isEmpty() ? defaultTelemetryEndpoint.toString() : trimmed;
}

// Rounds before applying the minimum: 29.6 becomes 30 and is then compared with it. NaN gives the
// minimum, a negative number goes to 0 and from there to the minimum, and 5000000000 is held at
// 4294967295.
std::uint32_t SettingsStore::normalizedTelemetryExportIntervalSeconds(double seconds) {
  // This bound is exact as a double, and holding the value to it matters because converting a
  // double beyond the target's range is undefined.
  constexpr double largest = std::numeric_limits<std::uint32_t>::max();
  const double whole = roundedWithin(seconds, largest).value_or(minimumTelemetryExportIntervalSeconds);
  return static_cast<std::uint32_t>(atLeast(whole, minimumTelemetryExportIntervalSeconds));
}

// Turns seconds into whole milliseconds, no fewer than the minimum: 1.5 gives 1500 if the minimum
// allows, and 0.0004 rounds to 0 and so gives the minimum. NaN also gives the minimum, while
// infinity gives 2^63 - 1, which still fits a signed 64-bit count.
std::uint64_t SettingsStore::milliseconds(double from, double minimumSeconds) {
  // 2^63 - 1 is no double; the largest double below 2^63 is the last value that converts,
  // and everything from 2^63 on is held at 2^63 - 1.
  constexpr std::uint64_t largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  constexpr double limit = 9223372036854775808.0;  // 2^63
  auto toMillis = [&](double seconds) -> std::optional<std::uint64_t> {
    // The product may overflow to infinity for a huge input; roundedWithin then returns limit, and
    // the test below maps that to largest.
    const auto whole = roundedWithin(seconds * 1000, limit);
    if (!whole) return std::nullopt;
    return *whole >= limit ? largest : static_cast<std::uint64_t>(*whole);
  };
  const auto fromMillis = toMillis(from);
  // The minimum takes the same path as the value, so both are rounded alike before they are
  // compared; a NaN minimum counts as 0.
  const std::uint64_t minimumMillis = toMillis(minimumSeconds).value_or(0);
  return fromMillis ? std::max(*fromMillis, minimumMillis) : minimumMillis;
}

// Reads the tier straight from the defaults, so a caller needs no SettingsStore and sets off none
// of the writes its constructor makes. The flag is the answer only while no tier text is stored.
ExportPrivacyTier SettingsStore::persistedExportPrivacyTier(const UserDefaults& defaults) {
  if (auto text = defaults.stringValue(key::exportPrivacyTier)) {
    if (*text == u"full") return ExportPrivacyTier::full;
    // operator is a reserved word in C++, so the enumerator cannot carry the stored name.
    if (*text == u"operator") return ExportPrivacyTier::operatorMode;
    // A text that is neither of the two gives the most guarded answer, without a look at the flag.
    return ExportPrivacyTier::redacted;
  }
  return defaults.boolValue(key::includeSensitiveExports).value_or(false) ? ExportPrivacyTier::full
                                                                          : ExportPrivacyTier::redacted;
}

}  // namespace halvern_ui
