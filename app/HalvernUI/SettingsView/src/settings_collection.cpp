/*
 * Holds the fixed choices behind the collection and appearance settings and hands them out as
 * spans, references and string views. A preset's number selects a row in two parallel tables: one
 * has its texts and status, the other the values that applyPreset writes into the settings store.
 * Stored raw text is turned back into a preset by searching the first table. Placement and focus
 * entries are built once, on first use, and then stay in static storage, which the returned spans
 * and views rely on.
 */
#include "halvern/ui/settingsview/settings_collection.h"

#include <array>
#include <string>

#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui::settingsview {
namespace {

using P = SettingsCollectionPreset;

// presetInfo uses the enum's number as the index, so the rows must stand in enum order.
constexpr std::array<CollectionPresetInfo, 4> kPresets{{
    {P::batterySaver, u"batterySaver", u"Battery Saver", u"Slow sampling for long-running observation on battery.",
     u"battery.75percent", Status::success},
    {P::balanced, u"balanced", u"Balanced", u"Default profile for daily monitoring.", u"dial.medium", Status::ready},
    {P::diagnostic, u"diagnostic", u"Diagnostic", u"Sharper sampling for short performance investigations.",
     u"waveform.path.ecg", Status::warning},
    {P::fullDetail, u"fullDetail", u"Full Detail", u"Maximum detail for brief, active debugging sessions.", u"scope",
     Status::error},
}};

// Rows run parallel to kPresets: the second row here belongs to balanced. Values are given by
// position, so swapping two number fields in the struct would change their meaning without a
// compile error. Intervals never rise from one row to the next, and only the last row turns the
// flag off.
constexpr std::array<CollectionPresetValues, 4> kValues{{
    {CollectionProfile::balanced, true, 3, 12, 20, 90, 150},
    {CollectionProfile::balanced, true, 2, 5, 8, 30, 60},
    {CollectionProfile::full, true, 1, 2, 5, 10, 20},
    {CollectionProfile::full, false, 1, 1, 3, 5, 10},
}};

constexpr std::array<SettingsEntry<QStringView>, 3> kAppearance{{
    {u"system", u"System"}, {u"light", u"Light"}, {u"dark", u"Dark"}}};

constexpr std::array<SettingsEntry<double>, 3> kRefresh{{{1, u"1.0s"}, {2, u"2.0s"}, {5, u"5.0s"}}};

// N is chosen by the caller. Cases beyond N are left out, and if there are fewer, the remaining
// entries stay default-made, so N should equal the number of cases.
template <class Choice, std::size_t N>
std::array<SettingsEntry<Choice>, N> choiceEntries() {
  std::array<SettingsEntry<Choice>, N> out{};
  const auto cases = allCases<Choice>();
  // The titles are static texts; keep them alive for the views' QStringViews.
  static std::array<QString, N> titles;
  for (std::size_t i = 0; i < N && i < cases.size(); ++i) {
    // The title is stored first and the view taken from the stored string; a view of the temporary
    // returned by title() would dangle.
    titles[i] = title(cases[i]);
    out[i] = {cases[i], titles[i]};
  }
  return out;
}

}  // namespace

std::span<const CollectionPresetInfo, 4> collectionPresets() { return kPresets; }

// There is no range check, so the argument must be one of the four presets.
const CollectionPresetInfo& presetInfo(SettingsCollectionPreset preset) {
  return kPresets[static_cast<std::size_t>(preset)];
}

const CollectionPresetValues& presetValues(SettingsCollectionPreset preset) {
  return kValues[static_cast<std::size_t>(preset)];
}

// The match is exact and case-sensitive: "balanced" finds a preset, the shown title "Balanced"
// gives nullopt.
std::optional<SettingsCollectionPreset> presetFromRawValue(QStringView raw) {
  for (const auto& info : kPresets) {
    if (info.rawValue == raw) return info.preset;
  }
  return std::nullopt;
}

// Writes each value through its own setter, so settings outside these seven keep what they had.
void applyPreset(SettingsCollectionPreset preset, SettingsStore& settings) {
  const CollectionPresetValues& v = presetValues(preset);
  settings.setCollectionProfile(v.profile);
  settings.setAdaptiveCadenceEnabled(v.adaptiveCadence);
  settings.setEngineActiveIntervalSeconds(v.activeInterval);
  settings.setEngineIdleIntervalSeconds(v.idleInterval);
  settings.setEngineLowPowerIntervalSeconds(v.lowPowerInterval);
  settings.setGpuSampleIntervalSeconds(v.gpuInterval);
  settings.setGpuSampleLowPowerIntervalSeconds(v.gpuLowPowerInterval);
}

// The suffix is added with no space between, so a caller wanting one must include it.
QString formatSliderValue(double value, int decimals, QStringView suffix) {
  return QString::fromStdString(formatFixed(value, decimals)).append(suffix);
}

std::span<const SettingsEntry<QStringView>> appearanceEntries() { return kAppearance; }

std::span<const SettingsEntry<MonitorMetricCardPlacement>> placementEntries() {
  // Must be static: the returned span points into this array and would dangle if it were a plain
  // local.
  static const auto entries = choiceEntries<MonitorMetricCardPlacement, 4>();
  return entries;
}

std::span<const SettingsEntry<MonitorMetricCardFocus>> focusEntries() {
  static const auto entries = choiceEntries<MonitorMetricCardFocus, 8>();
  return entries;
}

std::span<const SettingsEntry<double>> refreshIntervalEntries() { return kRefresh; }

// Both captions are literals, so the returned view stays valid for the whole run.
QStringView ringPlacementCaption(MonitorMetricCardPlacement placement) {
  return supportsFocusedMetric(placement)
             ? u"Top and bottom placements can show one full-width ring, or switch back to all rings."
             : u"Left and right placements use a compact vertical rail and always show all rings.";
}

}  // namespace halvern_ui::settingsview
