// The rules of the general, collection and notifications sections: presets from and to
// every preset, the order the store signals in on the way, an unchanged preset that only
// rewrites the file, the interval relationships a slider drags along, the slider rows'
// value texts in any locale, the pickers' entries, and the snooze list over the state's
// clock and scheduler. The presets' way to the engine is the shell's (its tests).
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <filesystem>
#include <vector>

#include "halvern/ui/automation/automation_store.h"
#include "halvern/ui/format/testing/german_locale.h"
#include "halvern/ui/settingsview/settings_collection.h"
#include "halvern/ui/settingsview/settings_section_models.h"
#include "settings_view_test_support.h"
#include "test_support.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_ui::testing::kNowMillis;
using halvern_ui::testing::StateRig;
using P = SettingsCollectionPreset;

// The braces fill CollectionPresetValues by position, so the getters have to stand in the order of
// its fields. Two intervals swapped here would still compile and would compare the wrong numbers
// with presetValues.
CollectionPresetValues storedValues(const SettingsStore& s) {
  return {s.collectionProfile(),          s.adaptiveCadenceEnabled(),        s.engineActiveIntervalSeconds(),
          s.engineIdleIntervalSeconds(),  s.engineLowPowerIntervalSeconds(), s.gpuSampleIntervalSeconds(),
          s.gpuSampleLowPowerIntervalSeconds()};
}

// The store uses the defaults and the defaults use the folder, so the three are built in this
// order and destroyed in the reverse one. The callback given to the defaults drops the text it
// receives.
struct StoreRig {
  halvern_platform::testing::TempTree folder;
  UserDefaults defaults{folder.at("defaults"), [](const std::string&) {}};
  std::unique_ptr<SettingsStore> settings = testing::memoryStore(defaults, folder.at("app/bin"));
};

// The store adjusts some intervals on its own when another one changes, so the result could depend
// on what was stored before. Trying each ordered pair, a preset onto itself included, shows that
// it does not.
TEST(SettingsCollectionPreset, EveryPresetFromEveryPresetEndsOnItsOwnValues) {
  for (const auto& from : collectionPresets()) {
    for (const auto& to : collectionPresets()) {
      SCOPED_TRACE(from.rawValue.toString().toStdString() + " -> " + to.rawValue.toString().toStdString());
      StoreRig rig;
      // The first preset only prepares the old values. The rig is new for each pair, so nothing of
      // an earlier pair is left in it.
      applyPreset(from.preset, *rig.settings);
      applyPreset(to.preset, *rig.settings);
      EXPECT_EQ(storedValues(*rig.settings), presetValues(to.preset));
      // And so in the file: a new store reads them back.
      UserDefaults reread(rig.folder.at("defaults"));
      // The second store has its own UserDefaults on the same folder, so it knows only what the
      // first one wrote to disk.
      auto again = testing::memoryStore(reread, rig.folder.at("app/bin"));
      EXPECT_EQ(storedValues(*again), presetValues(to.preset));
    }
  }
  // The temporary rig lives until the end of this statement, and storedValues returns copies, so
  // nothing refers to the store after it is gone.
  EXPECT_EQ(presetValues(P::balanced), storedValues(*StoreRig().settings)) << "balanced is the defaults";
  EXPECT_EQ(presetFromRawValue(u"fullDetail"), P::fullDetail);
  // Raw values compare exactly: the capital F gives no preset, and neither does an empty text.
  EXPECT_EQ(presetFromRawValue(u"FullDetail"), std::nullopt);
  EXPECT_EQ(presetFromRawValue(u""), std::nullopt);
  EXPECT_EQ(presetInfo(P::diagnostic).title, u"Diagnostic");
  EXPECT_EQ(presetInfo(P::fullDetail).tone, Status::error);
}

// Full detail leaves the idle interval at 1 and the low-power GPU interval at 10. Battery saver
// first raises both through the intervals they depend on and then assigns their own values, so a
// listener sees two changes for each.
TEST(SettingsCollectionPreset, FromFullDetailToBatterySaverTheStoreRaisesThenOverwrites) {
  StoreRig rig;
  applyPreset(P::fullDetail, *rig.settings);
  std::vector<double> idle;
  std::vector<double> gpuBattery;
  SettingsStore* s = rig.settings.get();
  // Connected after the first preset, so the lists hold just the changes made by the second.
  QObject::connect(s, &SettingsStore::engineIdleIntervalSecondsChanged, [&] { idle.push_back(s->engineIdleIntervalSeconds()); });
  QObject::connect(s, &SettingsStore::gpuSampleLowPowerIntervalSecondsChanged,
                   [&] { gpuBattery.push_back(s->gpuSampleLowPowerIntervalSeconds()); });
  applyPreset(P::batterySaver, *s);
  // The intermediate 3 shows that the active interval is assigned before the idle one. In the
  // other order 12 would already be above 3, nothing would be raised, and the list would hold 12
  // alone.
  EXPECT_EQ(idle, (std::vector<double>{3, 12})) << "1 -> 3 by the active interval, then 12";
  EXPECT_EQ(gpuBattery, (std::vector<double>{90, 150})) << "10 -> 90 by the GPU interval, then 150";
}

// Assigning an equal value skips the change signal but not the write.
TEST(SettingsCollectionPreset, APresetAlreadyStoredSignalsNothingYetRewritesTheFile) {
  StoreRig rig;
  applyPreset(P::diagnostic, *rig.settings);
  const std::filesystem::path file = rig.defaults.filePath();
  ASSERT_TRUE(std::filesystem::exists(file));
  // The count is taken after the first preset, so the seven writes expected below belong to the
  // second.
  const auto writes = rig.defaults.synchronizations();
  std::vector<std::unique_ptr<QSignalSpy>> spies;
  for (auto signal : {&SettingsStore::collectionProfileChanged, &SettingsStore::adaptiveCadenceEnabledChanged,
                      &SettingsStore::engineActiveIntervalSecondsChanged, &SettingsStore::engineIdleIntervalSecondsChanged,
                      &SettingsStore::engineLowPowerIntervalSecondsChanged, &SettingsStore::gpuSampleIntervalSecondsChanged,
                      &SettingsStore::gpuSampleLowPowerIntervalSecondsChanged}) {
    // A QSignalSpy is a QObject and cannot be copied or moved, so the vector holds pointers to
    // them.
    spies.push_back(std::make_unique<QSignalSpy>(rig.settings.get(), signal));
  }
  // With the file gone, finding it again below proves a new write; otherwise the one from the
  // first preset would pass the check.
  std::filesystem::remove(file);
  applyPreset(P::diagnostic, *rig.settings);
  for (const auto& spy : spies) EXPECT_EQ(spy->count(), 0);
  EXPECT_TRUE(std::filesystem::exists(file)) << "every assignment persists";
  // A preset assigns seven values and each assignment synchronizes at least once, although none of
  // them changes anything.
  EXPECT_GE(rig.defaults.synchronizations(), writes + 7);
}

// The idle and low-power intervals may not fall below the active one. Raising the active interval
// lifts those that are now too short; lowering it changes neither.
TEST(SettingsCollectionPreset, IntervalsDraggedAlongUpwardsOnly) {
  StoreRig rig;
  SettingsStore& s = *rig.settings;
  s.setEngineActiveIntervalSeconds(2);
  s.setEngineIdleIntervalSeconds(3);
  s.setEngineLowPowerIntervalSeconds(8);
  // From 2, 3 and 8 the active interval goes to 4: idle 3 is too short and becomes 4, low power 8
  // is long enough and stays.
  s.setEngineActiveIntervalSeconds(4);
  EXPECT_EQ(s.engineIdleIntervalSeconds(), 4);
  EXPECT_EQ(s.engineLowPowerIntervalSeconds(), 8);
  // The idle interval stays at the 4 it was lifted to. The 3 chosen before is not remembered and
  // does not come back.
  s.setEngineActiveIntervalSeconds(1);
  EXPECT_EQ(s.engineActiveIntervalSeconds(), 1);
  EXPECT_EQ(s.engineIdleIntervalSeconds(), 4) << "never lowered";
  EXPECT_EQ(s.engineLowPowerIntervalSeconds(), 8);

  s.setGpuSampleLowPowerIntervalSeconds(60);
  // The same rule holds for the GPU pair: 120 lifts the low-power interval from 60 to 120.
  s.setGpuSampleIntervalSeconds(120);
  EXPECT_EQ(s.gpuSampleLowPowerIntervalSeconds(), 120);
}

// One value with its number of decimals and its suffix. The texts are plain character pointers and
// not QString so that the table can be constexpr.
struct SliderCase {
  double value;
  int decimals;
  const char16_t* suffix;
  const char16_t* expected;
};
// The decimals are fixed, not a maximum: 3 with one decimal gives 3.0s and 1 with two gives 1.00,
// so the text keeps its width while the slider moves. The suffix follows without a space, and an
// empty one leaves the bare number.
constexpr SliderCase kSliderCases[] = {
    {1.5, 1, u"s", u"1.5s"}, {150, 0, u"s", u"150s"}, {1, 0, u"s", u"1s"},  {0.15, 2, u"", u"0.15"},
    {480, 0, u"", u"480"},   {3, 1, u"s", u"3.0s"},   {1, 2, u"", u"1.00"}, {42, 0, u"%", u"42%"},
};

// Both tests below run this one table, so the expected texts cannot drift apart between the two
// locales.
void expectSliderCases() {
  for (const auto& c : kSliderCases) {
    EXPECT_EQ(formatSliderValue(c.value, c.decimals, c.suffix), QString::fromUtf16(c.expected))
        << c.value << " " << c.decimals;
  }
}

TEST(SettingsSliderValue, DecimalsAndSuffixInTheCLocale) { expectSliderCases(); }

TEST(SettingsSliderValue, TheSameUnderAGermanLocale) {
  // The locale holds while this object is in scope. If it could not be set, the assertion ends the
  // test, which would otherwise pass without having tried a decimal comma.
  halvern_ui::testing::GermanLocale german;
  ASSERT_TRUE(german.active()) << german.failure();
  expectSliderCases();
}

// A stored value that the picker does not offer selects no entry. It is not moved to the nearest
// one, so the picker does not show a choice nobody made.
TEST(SettingsGeneralEntries, UnlistedValuesSelectNothing) {
  EXPECT_EQ(selectedEntryIndex(appearanceEntries(), u"sepia"), std::nullopt);
  EXPECT_EQ(selectedEntryIndex(appearanceEntries(), u"dark"), 2u);
  // 3 seconds is a usable interval but not in the list, whereas 5 is the third entry and gives
  // index 2.
  EXPECT_EQ(selectedEntryIndex(refreshIntervalEntries(), 3.0), std::nullopt);
  EXPECT_EQ(selectedEntryIndex(refreshIntervalEntries(), 5.0), 2u);
  EXPECT_EQ(refreshIntervalEntries()[0].title, u"1.0s");
  EXPECT_EQ(selectedEntryIndex(focusEntries(), MonitorMetricCardFocus::gpu), 7u);
  EXPECT_EQ(focusEntries()[0].title, u"All rings");
  EXPECT_EQ(placementEntries()[1].title, u"Left");
  // The caption depends on the axis and not on the side: bottom gets the text for top and bottom,
  // right the one for left and right.
  EXPECT_TRUE(ringPlacementCaption(MonitorMetricCardPlacement::bottom).startsWith(u"Top and bottom"));
  EXPECT_TRUE(ringPlacementCaption(MonitorMetricCardPlacement::right).startsWith(u"Left and right"));
}

// Snoozes seeded into the defaults before the state loads them.
struct SnoozeRig {
  explicit SnoozeRig(std::vector<NotificationSnooze> snoozes)
      : rig({}, nullptr, false, [snoozes](AppStateEnvironment& environment) {
          NotificationSnoozeStore::save(snoozes, *environment.defaults);
        }) {}
  StateRig<> rig;
};

// Reads the rows through the model's own interface, in the order in which a view shows them.
QStringList shownNames(const ActiveSnoozeList& list) {
  QStringList out;
  for (int i = 0; i < list.rowCount(); ++i) out << list.data(list.index(i), ActiveSnoozeList::NameRole).toString();
  return out;
}

// The list holds two entries for one id with different ends, one entry without a name, and one
// that ended a millisecond before the rig's present time.
TEST(SettingsActiveSnoozes, ClearingRemovesEverySnoozeOfTheIdAndTheEndedOnes) {
  SnoozeRig f({{QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), kNowMillis + 60'000},
               {QStringLiteral("org.gnome.Terminal"), QString(), kNowMillis + 120'000},
               {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox Nightly"), kNowMillis + 90'000},
               {QStringLiteral("org.kde.kate"), QStringLiteral("Kate"), kNowMillis - 1}});
  ActiveSnoozeList list;
  list.setAppStateObject(f.rig.state.get());
  EXPECT_EQ(shownNames(list), (QStringList{"Firefox", "org.gnome.Terminal", "Firefox Nightly"}))
      << "an empty name shows the id; an ended snooze is not shown";
  // Clearing goes by the id, so both Firefox entries go although their names and ends differ.
  list.clear(QStringLiteral("org.mozilla.firefox"));
  EXPECT_EQ(shownNames(list), QStringList{"org.gnome.Terminal"});
  const auto stored = NotificationSnoozeStore::load(*f.rig.defaults);
  // Kate's snooze was hidden from the list but still stored. Clearing another id writes the list
  // without it.
  ASSERT_EQ(stored.size(), 1u) << "the ended one left the defaults with them";
  EXPECT_EQ(stored.front().bundleId, QStringLiteral("org.gnome.Terminal"));
}

TEST(SettingsActiveSnoozes, ASnoozeThatEndsWhileShownLeavesTheList) {
  SnoozeRig f({{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal"), kNowMillis + 1000},
               {QStringLiteral("org.kde.kate"), QStringLiteral("Kate"), kNowMillis + 5000}});
  ActiveSnoozeList list;
  // The spy stands before the state is set, so the first filling of the list counts as well.
  QSignalSpy counts(&list, &ActiveSnoozeList::countChanged);
  list.setAppStateObject(f.rig.state.get());
  ASSERT_EQ(list.count(), 2);
  // One millisecond short of the first end, so both snoozes still hold.
  f.rig.scheduler.advance(std::chrono::milliseconds(999));
  EXPECT_EQ(list.count(), 2);
  // At exactly 1000 ms the first snooze is over: the end itself no longer belongs to it. The list
  // drops the row by itself, with no call from the test.
  f.rig.scheduler.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(shownNames(list), QStringList{"Kate"});
  // 1000 and 4000 make the 5000 ms at which the second one ends.
  f.rig.scheduler.advance(std::chrono::milliseconds(4000));
  EXPECT_EQ(list.count(), 0);
  // Three changes: the list fills with two, falls to one and falls to none. The advance by 999 ms
  // adds nothing.
  EXPECT_EQ(counts.count(), 3);
}

}  // namespace
}  // namespace halvern_ui::settingsview
