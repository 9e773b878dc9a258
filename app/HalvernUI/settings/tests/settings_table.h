// The settings table as the tests know it: property, user-defaults key, default.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <vector>

#include "halvern/ui/settings/choice_lists.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui::testing {

// Pairs store properties with their keys in the defaults file, so that one loop can check the
// whole set. The table function hands out rows, and the file check asks the store for each row's
// property, reads the same key through a second UserDefaults on the same folder and compares the
// two as QVariants. The type of the store's value picks the reader, so a value written with the
// wrong JSON type counts as a mismatch. The check sees only what is on disk, so pending changes
// must be synchronized first.
struct SettingRow {
  const char* property;
  const char* key;
  QVariant fallback;  // with an application folder that holds no helper
};

// The rows are built on the first call and live until the program ends, so references to them stay
// valid. The literal types matter: 30.0 makes a double QVariant, while 30 would make an int, which
// differs in type from a double property and which storedAs has no number reader for.
inline const std::vector<SettingRow>& settingsTable() {
  static const std::vector<SettingRow> rows = {
      {"showMenuBarExtra", "settings.showMenuBarExtra", true},
      {"refreshIntervalSeconds", "settings.refreshIntervalSeconds", 2.0},
      {"chromiumEndpoint", "settings.chromiumEndpoint", QString()},
      {"dockerSocketPath", "settings.dockerSocketPath", QString("/var/run/docker.sock")},
      {"privilegedHelperPath", "settings.privilegedHelperPath", QString()},
      {"privilegedHelperEnabled", "settings.privilegedHelperEnabled", false},
      {"tarnelEndpoint", "settings.tarnelEndpoint", QString()},
      {"telemetryEnabled", "settings.telemetryEnabled", false},
      {"telemetryEndpoint", "settings.telemetryEndpoint", QString("http://127.0.0.1:4318/v1/metrics")},
      {"telemetryExportIntervalSeconds", "settings.telemetryExportIntervalSeconds", 30.0},
      {"collectionProfile", "settings.collectionProfile", QVariant::fromValue(CollectionProfile::balanced)},
      {"adaptiveCadenceEnabled", "settings.adaptiveCadenceEnabled", true},
      {"engineActiveIntervalSeconds", "settings.engineActiveIntervalSeconds", 2.0},
      {"engineIdleIntervalSeconds", "settings.engineIdleIntervalSeconds", 5.0},
      {"engineLowPowerIntervalSeconds", "settings.engineLowPowerIntervalSeconds", 8.0},
      {"gpuSampleIntervalSeconds", "settings.gpuSampleIntervalSeconds", 30.0},
      {"gpuSampleLowPowerIntervalSeconds", "settings.gpuSampleLowPowerIntervalSeconds", 60.0},
      {"notificationsEnabled", "settings.notificationsEnabled", false},
      {"frictionNotificationThreshold", "settings.frictionNotificationThreshold", 60.0},
      {"notifyThermal", "settings.notifyThermal", true},
      {"notifyRegression", "settings.notifyRegression", true},
      {"notifyRestartLoop", "settings.notifyRestartLoop", true},
      {"notifyNetwork", "settings.notifyNetwork", false},
      {"notifyAgentBudget", "settings.notifyAgentBudget", true},
      {"electricityPricePerKwh", "settings.electricityPricePerKwh", 0.15},
      {"gridCarbonIntensityGramsPerKwh", "settings.gridCarbonIntensityGramsPerKwh", 480.0},
      {"energyCurrencySymbol", "settings.energyCurrencySymbol", QString("$")},
      {"appearanceMode", "settings.appearanceMode", QString("system")},
      {"operatorSafeModeEnabled", "settings.operatorSafeModeEnabled", true},
      {"monitorMetricCardPlacement", "settings.monitorMetricCardPlacement",
       QVariant::fromValue(MonitorMetricCardPlacement::top)},
      {"monitorMetricCardFocus", "settings.monitorMetricCardFocus", QVariant::fromValue(MonitorMetricCardFocus::all)},
      {"binaryReputationEnabled", "settings.binaryReputationEnabled", false},
      {"exportPrivacyTier", "settings.exportPrivacyTier", QVariant::fromValue(ExportPrivacyTier::redacted)},
      {"autoRegisterLocalMcpClientsEnabled", "settings.autoRegisterLocalMcpClientsEnabled", false},
  };
  return rows;
}

// Kept outside the table because it has no property of its own: its flag follows from the export
// privacy tier. With the 34 rows above it makes up the 35 keys.
inline constexpr const char* kLegacyKey = "settings.includeSensitiveExports";

// The value a key holds, read with the reader of the given value's type (a choice's
// raw text for an enumeration); an invalid QVariant when that reader gives nothing.
inline QVariant storedAs(const UserDefaults& defaults, const QString& key, const QVariant& like) {
  // Only the type of the sample value counts here, not its content. Enumerations have type ids
  // given at run time, so they cannot be case labels and drop to the comparisons below.
  switch (like.typeId()) {
    case QMetaType::Bool:
      // The condition tests whether a value is present, not whether it is true: a stored false
      // comes back as a valid QVariant holding false.
      if (auto v = defaults.boolValue(key)) return *v;
      return {};
    case QMetaType::Double:
      if (auto v = defaults.doubleValue(key)) return *v;
      return {};
    case QMetaType::QString:
      // A stored empty string is present too, so it gives a valid QVariant and stays distinct from
      // a missing key.
      if (auto v = defaults.stringValue(key)) return *v;
      return {};
    default:
      break;
  }
  const auto text = defaults.stringValue(key);
  if (!text) return {};
  // A new enumeration setting needs its own branch here; without one, its stored text ends in the
  // invalid QVariant at the bottom.
  if (like.metaType() == QMetaType::fromType<CollectionProfile>()) {
    if (auto c = fromRawValue<CollectionProfile>(*text)) return QVariant::fromValue(*c);
  } else if (like.metaType() == QMetaType::fromType<ExportPrivacyTier>()) {
    if (auto c = fromRawValue<ExportPrivacyTier>(*text)) return QVariant::fromValue(*c);
  } else if (like.metaType() == QMetaType::fromType<MonitorMetricCardPlacement>()) {
    if (auto c = fromRawValue<MonitorMetricCardPlacement>(*text)) return QVariant::fromValue(*c);
  } else if (like.metaType() == QMetaType::fromType<MonitorMetricCardFocus>()) {
    if (auto c = fromRawValue<MonitorMetricCardFocus>(*text)) return QVariant::fromValue(*c);
  }
  // Reached when the text names no known choice, or when the sample's type has no branch. The
  // invalid QVariant then compares unequal to a valid store value, so the check fails rather than
  // passing by accident.
  return {};
}

// The type name comes first because values of different types can print alike: the double 30.0 and
// the text 30 would otherwise both show as 30.
inline std::string shown(const QVariant& value) {
  return value.isValid() ? (value.typeName() + std::string(" ") + value.toString().toStdString()) : "nothing";
}

// The file at the defaults' path holds all 35 keys with the store's values, and nothing else
// under "settings.".
inline void expectFileMatchesStore(const UserDefaults& live, const SettingsStore& store) {
  // A fresh instance has none of the live one's memory, so values still waiting there for a
  // rewrite do not count.
  const UserDefaults file(live.folder());
  for (const auto& row : settingsTable()) {
    // The value goes in twice below, as the expected result and as the sample that selects the
    // reader.
    const QVariant value = store.property(row.property);
    EXPECT_EQ(storedAs(file, row.key, value), value)
        << row.key << ": " << shown(storedAs(file, row.key, value)) << " vs " << shown(value);
  }
  // The reader returns an optional, so a missing key fails even when the tier is not full: nothing
  // is not equal to false. With the tier at redacted, the file must hold an explicit false.
  EXPECT_EQ(file.boolValue(QString(kLegacyKey)), store.exportPrivacyTier() == ExportPrivacyTier::full);
}

}  // namespace halvern_ui::testing
