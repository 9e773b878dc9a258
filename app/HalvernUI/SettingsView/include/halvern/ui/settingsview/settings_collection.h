// halvern/ui/settingsview/settings_collection.h
//
// The rules behind the general, collection and notifications sections: the four
// collection presets and what they write, the slider rows' value texts, and the entries
// of the general section's pickers. Pure apart from applyPreset, which writes the store.
//
//   applyPreset(SettingsCollectionPreset::batterySaver, settings);   // 3, 12, 20, 90, 150 s
//   formatSliderValue(1.5, 1, u"s");                                   // "1.5s", any locale
//   selectedEntryIndex(appearanceEntries(), u"sepia");                 // none
#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <span>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/settings/choice_lists.h"

namespace halvern_ui {
class SettingsStore;
}  // namespace halvern_ui

namespace halvern_ui::settingsview {

// Declaration order is display order.
enum class SettingsCollectionPreset { batterySaver, balanced, diagnostic, fullDetail };

struct CollectionPresetInfo {
  SettingsCollectionPreset preset;
  QStringView rawValue;
  QStringView title;
  QStringView summary;
  QStringView symbol;
  Status tone;
};

// The seven collection settings a preset writes; intervals in seconds.
struct CollectionPresetValues {
  CollectionProfile profile;
  bool adaptiveCadence;
  double activeInterval;
  double idleInterval;
  double lowPowerInterval;
  double gpuInterval;
  double gpuLowPowerInterval;
  friend bool operator==(const CollectionPresetValues&, const CollectionPresetValues&) = default;
};

[[nodiscard]] std::span<const CollectionPresetInfo, 4> collectionPresets();
[[nodiscard]] const CollectionPresetInfo& presetInfo(SettingsCollectionPreset preset);
[[nodiscard]] const CollectionPresetValues& presetValues(SettingsCollectionPreset preset);
// Exactly one of the four raw texts, else none.
[[nodiscard]] std::optional<SettingsCollectionPreset> presetFromRawValue(QStringView raw);
// Writes the seven values through the store's setters: profile, adaptive cadence, active,
// idle, low power, GPU, GPU on battery. Equal values are written all the same, so the file
// is rewritten; since each preset's values already keep the intervals' order, the store
// ends on exactly these values whatever it raised on the way.
void applyPreset(SettingsCollectionPreset preset, SettingsStore& settings);

// The value with that many decimals in the C locale, then the suffix.
[[nodiscard]] QString formatSliderValue(double value, int decimals, QStringView suffix);

// One entry of a picker: the stored value and its label.
template <class Value>
struct SettingsEntry {
  Value value;
  QStringView title;
};

[[nodiscard]] std::span<const SettingsEntry<QStringView>> appearanceEntries();
[[nodiscard]] std::span<const SettingsEntry<MonitorMetricCardPlacement>> placementEntries();
[[nodiscard]] std::span<const SettingsEntry<MonitorMetricCardFocus>> focusEntries();
[[nodiscard]] std::span<const SettingsEntry<double>> refreshIntervalEntries();

// The entry holding value; none for a value no entry has (it stays stored).
template <class Value, class Probe>
[[nodiscard]] std::optional<std::size_t> selectedEntryIndex(std::span<const SettingsEntry<Value>> entries,
                                                            const Probe& value) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].value == value) return i;
  }
  return std::nullopt;
}

// The caption under the ring pickers.
[[nodiscard]] QStringView ringPlacementCaption(MonitorMetricCardPlacement placement);

}  // namespace halvern_ui::settingsview
