// SettingsStore: load rules, persistence of all keys, relationships, signals, conversions.
#include "halvern/ui/settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMetaProperty>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/settings/user_defaults.h"
#include "settings_table.h"
#include "settings_test_support.h"

namespace halvern_ui {
namespace {

using halvern_platform::testing::TempTree;
using testing::expectFileMatchesStore;
using testing::ScriptedLoginItems;
using testing::settingsTable;
using testing::storedAs;

// Comparisons with NaN are false, so a plain std::max(NaN, 1.0) gives NaN back. Bounds have to be
// written so that NaN ends at the bound, which the cases with this value check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A store over defaults in a temporary folder, with a scripted login-item service and an
// application folder that holds no helper unless a test puts one there.
struct Harness {
  // Declare a Harness before the stores it makes: they write to its defaults, and their callback
  // holds its address. For the same reason it must not be moved while a store exists.
  TempTree tree;
  std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(tree.at("config/Halvern"));
  // Not owned: it points into the store made last and is valid only while that store lives.
  ScriptedLoginItems* loginItems = nullptr;
  int keyRemovals = 0;

  std::unique_ptr<SettingsStore> makeStore(LoginItemStatus status = LoginItemStatus::notRegistered) {
    auto items = std::make_unique<ScriptedLoginItems>();
    items->statusAnswer = status;
    loginItems = items.get();
    tree.make_directory("app/bin");
    // The callback takes the place of the removal from the Secret Service, so these tests need no
    // running service.
    SettingsStoreServices services{std::move(items), tree.at("app/bin"), [this] {
                                     ++keyRemovals;
                                     return true;
                                   }};
    return std::make_unique<SettingsStore>(*defaults, std::move(services));
  }
  // Opens the same folder anew, so a test sees what reached the file and not what the first object
  // remembers.
  std::unique_ptr<UserDefaults> reread() const {
    return std::make_unique<UserDefaults>(tree.at("config/Halvern"));
  }
};

// Making a store is enough to write the file; no setter is called before it is checked. A later
// change of a default therefore doesn't reach users whose file already holds the old value.
TEST(SettingsStoreLoad, AnEmptyDomainGivesEveryDefaultAndWritesAll35Keys) {
  Harness h;
  auto store = h.makeStore();
  for (const auto& row : settingsTable()) {
    EXPECT_EQ(store->property(row.property), row.fallback) << row.property;
  }
  EXPECT_FALSE(store->launchAtLoginEnabled());
  EXPECT_EQ(store->launchAtLoginError(), std::nullopt);
  const auto file = h.reread();
  EXPECT_EQ(file->stringValue(u"settings.collectionProfile"), QString("balanced"));
  EXPECT_EQ(file->stringValue(u"settings.exportPrivacyTier"), QString("redacted"));
  EXPECT_EQ(file->boolValue(u"settings.includeSensitiveExports"), false);
  expectFileMatchesStore(*h.defaults, *store);
}

// One start state and what has to come of it. The loaded values are compared with the store's
// properties, the written ones with a fresh read of the file, so a value corrected only in memory
// would fail.
struct LoadCase {
  const char* name;
  // Runs before the store is made, as the stored values and the helper file are looked at while it
  // loads.
  std::function<void(UserDefaults&, TempTree&)> before;
  std::vector<std::pair<const char*, QVariant>> loaded;   // property and value
  std::vector<std::pair<const char*, QVariant>> written;  // key and stored value
};

// The enum is wrapped as itself and not as a number or text, so that it compares equal to what the
// property returns.
QVariant tier(ExportPrivacyTier t) { return QVariant::fromValue(t); }
QVariant profile(CollectionProfile p) { return QVariant::fromValue(p); }

std::vector<LoadCase> loadCases() {
  return {
      {"refresh and export below their bounds",
       [](UserDefaults& d, TempTree&) {
         // Loading lifts the refresh interval to at least 1 and the export interval to at least 5,
         // so 0.25 becomes 1 and 2 becomes 5.
         d.setDouble(u"settings.refreshIntervalSeconds", 0.25);
         d.setDouble(u"settings.telemetryExportIntervalSeconds", 2);
       },
       {{"refreshIntervalSeconds", 1.0}, {"telemetryExportIntervalSeconds", 5.0}},
       {{"settings.refreshIntervalSeconds", 1.0}, {"settings.telemetryExportIntervalSeconds", 5.0}}},
      {"intervals out of order",
       [](UserDefaults& d, TempTree&) {
         // Idle and low power may not be below active, so 1 and 2 both become 3. The GPU pair
         // follows the same rule: 10 under low power is lifted to 30.
         d.setDouble(u"settings.engineActiveIntervalSeconds", 3);
         d.setDouble(u"settings.engineIdleIntervalSeconds", 1);
         d.setDouble(u"settings.engineLowPowerIntervalSeconds", 2);
         d.setDouble(u"settings.gpuSampleIntervalSeconds", 30);
         d.setDouble(u"settings.gpuSampleLowPowerIntervalSeconds", 10);
       },
       {{"engineActiveIntervalSeconds", 3.0},
        {"engineIdleIntervalSeconds", 3.0},
        {"engineLowPowerIntervalSeconds", 3.0},
        {"gpuSampleIntervalSeconds", 30.0},
        {"gpuSampleLowPowerIntervalSeconds", 30.0}},
       {{"settings.engineIdleIntervalSeconds", 3.0}, {"settings.gpuSampleLowPowerIntervalSeconds", 30.0}}},
      {"active tick below the minimum",
       [](UserDefaults& d, TempTree&) { d.setDouble(u"settings.engineActiveIntervalSeconds", 0.1); },
       {{"engineActiveIntervalSeconds", 0.5}},
       {{"settings.engineActiveIntervalSeconds", 0.5}}},
      {"NaN becomes the bound, not NaN",
       [](UserDefaults& d, TempTree&) {
         // The idle key isn't set, so its default of 5 stands. Active becomes its minimum of 0.5,
         // and low power, with NaN of its own, takes that 0.5. The GPU interval becomes 5 and
         // hands this to its low power partner.
         for (QStringView key : {u"settings.refreshIntervalSeconds", u"settings.telemetryExportIntervalSeconds",
                                 u"settings.engineActiveIntervalSeconds", u"settings.engineLowPowerIntervalSeconds",
                                 u"settings.gpuSampleIntervalSeconds", u"settings.gpuSampleLowPowerIntervalSeconds"}) {
           d.setDouble(key, kNaN);
         }
       },
       {{"refreshIntervalSeconds", 1.0},
        {"telemetryExportIntervalSeconds", 5.0},
        {"engineActiveIntervalSeconds", 0.5},
        {"engineIdleIntervalSeconds", 5.0},
        {"engineLowPowerIntervalSeconds", 0.5},
        {"gpuSampleIntervalSeconds", 5.0},
        {"gpuSampleLowPowerIntervalSeconds", 5.0}},
       {{"settings.refreshIntervalSeconds", 1.0}, {"settings.gpuSampleLowPowerIntervalSeconds", 5.0}}},
      {"huge hand-edited intervals stay as they are",
       [](UserDefaults& d, TempTree&) { d.setDouble(u"settings.engineActiveIntervalSeconds", 1e300); },
       {{"engineActiveIntervalSeconds", 1e300}, {"engineIdleIntervalSeconds", 1e300}},
       {{"settings.engineLowPowerIntervalSeconds", 1e300}}},
      {"collection profile in another letter case",
       [](UserDefaults& d, TempTree&) { d.setString(u"settings.collectionProfile", "FULL"); },
       {{"collectionProfile", profile(CollectionProfile::balanced)}},
       {{"settings.collectionProfile", QString("balanced")}}},
      {"collection profile full",
       [](UserDefaults& d, TempTree&) { d.setString(u"settings.collectionProfile", "full"); },
       {{"collectionProfile", profile(CollectionProfile::full)}},
       {{"settings.collectionProfile", QString("full")}}},
      {"unknown placement and focus",
       [](UserDefaults& d, TempTree&) {
         // Texts that match no case give the default, and the default is written back, so the
         // unknown text is gone from the file after one start.
         d.setString(u"settings.monitorMetricCardPlacement", "middle");
         d.setString(u"settings.monitorMetricCardFocus", "ram");
       },
       {{"monitorMetricCardPlacement", QVariant::fromValue(MonitorMetricCardPlacement::top)},
        {"monitorMetricCardFocus", QVariant::fromValue(MonitorMetricCardFocus::all)}},
       {{"settings.monitorMetricCardPlacement", QString("top")}, {"settings.monitorMetricCardFocus", QString("all")}}},
      {"no tier, legacy flag true",
       [](UserDefaults& d, TempTree&) { d.setBool(u"settings.includeSensitiveExports", true); },
       {{"exportPrivacyTier", tier(ExportPrivacyTier::full)}},
       {{"settings.exportPrivacyTier", QString("full")}, {"settings.includeSensitiveExports", true}}},
      {"tier operator over a legacy flag true",
       [](UserDefaults& d, TempTree&) {
         // An exact tier text beats the flag. The flag is then rewritten to agree with the tier,
         // and as only full makes it true, it turns false here.
         d.setString(u"settings.exportPrivacyTier", "operator");
         d.setBool(u"settings.includeSensitiveExports", true);
       },
       {{"exportPrivacyTier", tier(ExportPrivacyTier::operatorMode)}},
       {{"settings.exportPrivacyTier", QString("operator")}, {"settings.includeSensitiveExports", false}}},
      {"tier in another letter case falls back to the legacy flag",
       [](UserDefaults& d, TempTree&) {
         // A text that matches no tier is treated on loading like a missing one, so the flag
         // decides and gives full. Reading the tier without a store is stricter and gives redacted
         // for the same file.
         d.setString(u"settings.exportPrivacyTier", "Operator");
         d.setBool(u"settings.includeSensitiveExports", true);
       },
       {{"exportPrivacyTier", tier(ExportPrivacyTier::full)}},
       {{"settings.exportPrivacyTier", QString("full")}}},
      {"legacy flag stored as text",
       [](UserDefaults& d, TempTree&) { d.setString(u"settings.includeSensitiveExports", "true"); },
       {{"exportPrivacyTier", tier(ExportPrivacyTier::redacted)}},
       {{"settings.includeSensitiveExports", false}}},
      {"values of another type give the default",
       [](UserDefaults& d, TempTree&) {
         // Values aren't converted between types. The text "false" doesn't switch a setting off,
         // the number 0 isn't false, and true isn't an interval of 1; each setting takes its own
         // default.
         d.setString(u"settings.showMenuBarExtra", "false");
         d.setString(u"settings.notifyNetwork", "true");
         d.setDouble(u"settings.notifyThermal", 0);
         d.setBool(u"settings.refreshIntervalSeconds", true);
         d.setDouble(u"settings.chromiumEndpoint", 9222);
         d.setBool(u"settings.collectionProfile", true);
       },
       {{"showMenuBarExtra", true},
        {"notifyNetwork", false},
        {"notifyThermal", true},
        {"refreshIntervalSeconds", 2.0},
        {"chromiumEndpoint", QString()},
        {"collectionProfile", profile(CollectionProfile::balanced)}},
       {{"settings.showMenuBarExtra", true}, {"settings.refreshIntervalSeconds", 2.0}}},
      {"texts are used unchanged",
       [](UserDefaults& d, TempTree&) {
         // Blanks are kept on loading and saving. Trimming and falling back to a default is the
         // work of the normalising functions, so a field shows exactly what was typed.
         d.setString(u"settings.dockerSocketPath", "   ");
         d.setString(u"settings.telemetryEndpoint", "");
         d.setString(u"settings.energyCurrencySymbol", QString::fromUtf8(" \u20ac "));
       },
       {{"dockerSocketPath", QString("   ")},
        {"telemetryEndpoint", QString("")},
        {"energyCurrencySymbol", QString::fromUtf8(" \u20ac ")}},
       {{"settings.dockerSocketPath", QString("   ")}, {"settings.telemetryEndpoint", QString("")}}},
      {"helper path worked out while none is stored",
       [](UserDefaults&, TempTree& tree) {
         // The path is worked out while the store loads and is then saved like any other, so later
         // starts find a stored value. "<app>" is replaced by the folder of the tree in the test
         // itself.
         tree.write("app/bin/halvern-helper", "#!/bin/sh\n");
         ::chmod(tree.at("app/bin/halvern-helper").c_str(), 0755);
       },
       {{"privilegedHelperPath", QString("<app>/bin/halvern-helper")}},
       {{"settings.privilegedHelperPath", QString("<app>/bin/halvern-helper")}}},
      {"a stored empty helper path stays empty",
       [](UserDefaults& d, TempTree& tree) {
         // A stored text counts as a choice even when it is empty. The executable helper created
         // here must not be picked up in its place.
         d.setString(u"settings.privilegedHelperPath", "");
         tree.write("app/bin/halvern-helper", "#!/bin/sh\n");
         ::chmod(tree.at("app/bin/halvern-helper").c_str(), 0755);
       },
       {{"privilegedHelperPath", QString("")}},
       {{"settings.privilegedHelperPath", QString("")}}},
  };
}

TEST(SettingsStoreLoad, EdgeCasesLoadAndWriteBackAsTheTableSays) {
  for (const auto& c : loadCases()) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.before(*h.defaults, h.tree);
    auto store = h.makeStore();
    // The folder differs on every run, so the table holds a placeholder that can be filled in only
    // once the tree exists.
    const QString app = QString::fromStdString(h.tree.at("app"));
    auto resolved = [&](QVariant value) {
      // Only texts are touched; turning a number or an enum into a string here would change the
      // type that is compared.
      if (value.typeId() == QMetaType::QString) value = value.toString().replace("<app>", app);
      return value;
    };
    for (const auto& [property, value] : c.loaded) {
      EXPECT_EQ(store->property(property), resolved(value)) << property;
    }
    const auto file = h.reread();
    for (const auto& [key, value] : c.written) {
      EXPECT_EQ(storedAs(*file, key, value), resolved(value)) << key;
    }
    expectFileMatchesStore(*h.defaults, *store);
  }
}

// This reads the tier from the defaults alone, with no store to correct the file first. The flag
// counts only when no tier is stored; a text that matches none gives redacted, even with the flag
// true.
TEST(SettingsStoreLoad, PersistedTierBeforeAnyStoreFollowsOnlyExactTextsAndTheLegacyFlag) {
  struct Case {
    std::optional<QString> tierText;
    std::optional<bool> legacy;
    ExportPrivacyTier expected;
  };
  const Case cases[] = {
      {"full", std::nullopt, ExportPrivacyTier::full},
      {"operator", true, ExportPrivacyTier::operatorMode},
      {"Operator", true, ExportPrivacyTier::redacted},
      {"", true, ExportPrivacyTier::redacted},
      {std::nullopt, true, ExportPrivacyTier::full},
      {std::nullopt, false, ExportPrivacyTier::redacted},
      {std::nullopt, std::nullopt, ExportPrivacyTier::redacted},
  };
  for (const auto& c : cases) {
    TempTree tree;
    UserDefaults defaults(tree.at("Halvern"));
    // An absent optional leaves the key out of the file, which isn't the same as storing a text
    // that names no tier.
    if (c.tierText) defaults.setString(u"settings.exportPrivacyTier", *c.tierText);
    if (c.legacy) defaults.setBool(u"settings.includeSensitiveExports", *c.legacy);
    EXPECT_EQ(SettingsStore::persistedExportPrivacyTier(defaults), c.expected)
        << c.tierText.value_or("(none)").toStdString();
  }
  // A store over "Operator" with the legacy flag loads full and writes it back.
  Harness h;
  h.defaults->setString(u"settings.exportPrivacyTier", "Operator");
  h.defaults->setBool(u"settings.includeSensitiveExports", true);
  // The store is destroyed at once; making it is what rewrites the file. The strict reading that
  // gave redacted for these values gives full afterwards.
  h.makeStore();
  EXPECT_EQ(SettingsStore::persistedExportPrivacyTier(*h.reread()), ExportPrivacyTier::full);
}

// Active is the floor for idle and low power. Raising it lifts whichever lies below, but lowering
// it moves nothing back: after 10 and then 2, the other two stay at 10.
TEST(SettingsStoreSetters, RuntimeIntervalsOnlyEverRaiseTheOthers) {
  Harness h;
  auto store = h.makeStore();
  // Active is 2 by default, so a request for 1 ends at 2.
  store->setEngineIdleIntervalSeconds(1);
  EXPECT_EQ(store->engineIdleIntervalSeconds(), 2);
  store->setEngineActiveIntervalSeconds(10);
  EXPECT_EQ(store->engineIdleIntervalSeconds(), 10);
  EXPECT_EQ(store->engineLowPowerIntervalSeconds(), 10);
  store->setEngineActiveIntervalSeconds(2);
  EXPECT_EQ(store->engineIdleIntervalSeconds(), 10);
  EXPECT_EQ(store->engineLowPowerIntervalSeconds(), 10);
  store->setEngineLowPowerIntervalSeconds(0.75);  // below active: straight back up
  EXPECT_EQ(store->engineLowPowerIntervalSeconds(), 2);
  store->setEngineActiveIntervalSeconds(0.1);  // the load minimums do not apply here
  EXPECT_EQ(store->engineActiveIntervalSeconds(), 0.1);
  // The GPU pair works like the engine intervals: the first line lifts low power to 100, and the
  // request for 1 below is put back to 100.
  store->setGpuSampleIntervalSeconds(100);
  EXPECT_EQ(store->gpuSampleLowPowerIntervalSeconds(), 100);
  store->setGpuSampleLowPowerIntervalSeconds(1);
  EXPECT_EQ(store->gpuSampleLowPowerIntervalSeconds(), 100);
  expectFileMatchesStore(*h.defaults, *store);
}

TEST(SettingsStoreSetters, EveryChangeRewritesAllKeysOnceAndSetsNoBounds) {
  Harness h;
  auto store = h.makeStore();
  // Counted from here because making the store has already written the file.
  const auto before = h.defaults->synchronizations();
  store->setRefreshIntervalSeconds(0.1);  // setters do not clamp
  store->setDockerSocketPath("  /run/docker.sock ");  // nor trim
  store->setExportPrivacyTier(ExportPrivacyTier::full);
  // Three setters give three writes. The tier and the legacy flag change together in a single one,
  // so the file never holds a new tier with an old flag between two writes.
  EXPECT_EQ(h.defaults->synchronizations() - before, 3u);
  expectFileMatchesStore(*h.defaults, *store);
  EXPECT_EQ(h.reread()->stringValue(u"settings.dockerSocketPath"), QString("  /run/docker.sock "));
  store->setExportPrivacyTier(ExportPrivacyTier::operatorMode);
  EXPECT_EQ(h.reread()->boolValue(u"settings.includeSensitiveExports"), false);
}

// One spy per notifying property of the store.
struct AllSpies {
  // Held by pointer, so the vector can grow without moving a spy.
  std::vector<std::pair<std::string, std::unique_ptr<QSignalSpy>>> spies;
  explicit AllSpies(SettingsStore& store) {
    const QMetaObject& meta = SettingsStore::staticMetaObject;
    // Begins after the properties inherited from QObject, which are none of the store's settings.
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
      const QMetaProperty property = meta.property(i);
      spies.emplace_back(property.name(), std::make_unique<QSignalSpy>(&store, property.notifySignal()));
    }
  }
  // Leaves out the silent ones, so comparing the whole map finds a missing signal as well as one
  // too many.
  std::map<std::string, int> fired() const {
    std::map<std::string, int> counts;
    for (const auto& [name, spy] : spies) {
      if (spy->count() > 0) counts[name] = static_cast<int>(spy->count());
    }
    return counts;
  }
};

// Every writable property gets the value it already has. The file is still written each time, once
// per property, but a signal here could send a bound control into a loop of updates.
TEST(SettingsStoreSignals, TheCurrentValueRewritesAndSignalsNobody) {
  Harness h;
  auto store = h.makeStore();
  AllSpies spies(*store);
  const auto before = h.defaults->synchronizations();
  int writable = 0;
  const QMetaObject& meta = SettingsStore::staticMetaObject;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    // Two of the 36 properties can't be written, which leaves the 34 counted below.
    if (!property.isWritable()) continue;
    ASSERT_TRUE(property.write(store.get(), property.read(store.get()))) << property.name();
    ++writable;
  }
  EXPECT_EQ(writable, 34);
  EXPECT_EQ(meta.propertyCount() - meta.propertyOffset(), 36);
  EXPECT_EQ(h.defaults->synchronizations() - before, 34u);
  EXPECT_EQ(spies.fired(), (std::map<std::string, int>{}));
}

TEST(SettingsStoreSignals, AChangeSignalsItsOwnSettingsOnce) {
  Harness h;
  auto store = h.makeStore();
  {
    // The spies live in this block only, so the next one starts again from zero.
    AllSpies spies(*store);
    store->setRefreshIntervalSeconds(3);
    store->setCollectionProfile(CollectionProfile::full);
    EXPECT_EQ(spies.fired(), (std::map<std::string, int>{{"refreshIntervalSeconds", 1}, {"collectionProfile", 1}}));
  }
  {
    AllSpies spies(*store);
    const auto before = h.defaults->synchronizations();
    // Idle and low power both start below 10 and are lifted with it, so three settings change and
    // each signals once.
    store->setEngineActiveIntervalSeconds(10);
    EXPECT_EQ(spies.fired(), (std::map<std::string, int>{{"engineActiveIntervalSeconds", 1},
                                                         {"engineIdleIntervalSeconds", 1},
                                                         {"engineLowPowerIntervalSeconds", 1}}));
    // Each raise went through its own setter: idle, low power, then active itself.
    EXPECT_EQ(h.defaults->synchronizations() - before, 3u);
  }
}

TEST(SettingsStoreConversions, ExportIntervalsRoundHalvesAwayAndSaturate) {
  // In C++, converting a double outside the range of the integer type is undefined, so the limit
  // has to be applied before the conversion. The infinite and huge rows check this.
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  const std::pair<double, std::uint32_t> cases[] = {
      {0, 5}, {-3, 5}, {4.4, 5}, {6.5, 7}, {30.5, 31}, {30, 30}, {kNaN, 5}, {-kInfinity, 5},
      {kInfinity, kMax}, {1e300, kMax}, {4294967295.4, kMax}, {4294967294.5, kMax}, {4294967293.4, 4294967293u},
  };
  for (const auto& [seconds, expected] : cases) {
    EXPECT_EQ(SettingsStore::normalizedTelemetryExportIntervalSeconds(seconds), expected) << seconds;
  }
}

// The larger of value and minimum is multiplied by 1000 and rounded: 3 with a minimum of 5 gives
// 5000, and 0.0005 gives 0.5, rounded to 1. A NaN on one side leaves the other in force; NaN on
// both gives 0.
TEST(SettingsStoreConversions, MillisecondsRoundHalvesAwayAndSaturate) {
  // The cap is the signed 64-bit maximum, although the result type is unsigned. 9.2e15 seconds
  // give 9.2e18 and fit; 9.3e15 would give 9.3e18 and are capped.
  constexpr std::uint64_t kMax = 9223372036854775807ull;  // 2^63 - 1
  struct Case {
    double from;
    double minimum;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {0.25, 0.5, 500},      {2.5, 0.5, 2500},  {3, 5, 5000},         {0.0005, 0, 1},
      {-1, 0.5, 500},        {kNaN, 0.5, 500},  {-kInfinity, 5, 5000}, {kInfinity, 0.5, kMax},
      {1e300, 5, kMax},      {9.3e15, 0.5, kMax}, {9.2e15, 0.5, 9200000000000000000ull},
      {2, kNaN, 2000},       {kNaN, kNaN, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingsStore::milliseconds(c.from, c.minimum), c.expected) << c.from << " / " << c.minimum;
  }
}

// Only the ends are trimmed, so the space inside "/a b/docker.sock" stays. The no-break space
// U+00A0 counts as blank too, and a text of nothing but blanks gives the default path.
TEST(SettingsStoreConversions, NormalisersTrimAndFallBackToTheDefaults) {
  const std::pair<QString, QString> docker[] = {
      {"   ", "/var/run/docker.sock"},
      {"", "/var/run/docker.sock"},
      {QString::fromUtf8("\u00a0\t\n"), "/var/run/docker.sock"},
      {" /run/user/1000/docker.sock \n", "/run/user/1000/docker.sock"},
      {"/a b/docker.sock", "/a b/docker.sock"},
  };
  for (const auto& [given, expected] : docker) {
    EXPECT_EQ(SettingsStore::normalizedDockerSocketPath(given), expected) << given.toStdString();
  }
  // The endpoint follows the same rule with a default of its own, and a trailing carriage return
  // is removed along with the line feed.
  EXPECT_EQ(SettingsStore::normalizedTelemetryEndpoint(" \n"), QString("http://127.0.0.1:4318/v1/metrics"));
  EXPECT_EQ(SettingsStore::normalizedTelemetryEndpoint(" http://h:1/v1/metrics\r\n"), QString("http://h:1/v1/metrics"));
}

}  // namespace
}  // namespace halvern_ui
