// The general, collection and notifications sections offscreen in the settings window at
// its smallest size: the collection closed and open, a preset whose value lies outside a
// slider's range, the keys (Tab, Space, Left, Right) on pickers, presets and sliders,
// unlisted stored values, launch at login over XDG autostart folders of the test's own
// (an unwritable folder included) and a snooze list cleared on screen. Light and dark
// screenshots of each.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <filesystem>
#include <memory>

#include "halvern/ui/automation/automation_store.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/settingsview/settings_view_model.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/updates/updater_controller.h"
#include "settings_view_test_support.h"
#include "settings_window.h"
#include "test_support.h"
#include "view_items.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::isShown;
using halvern_ui::testing::showsText;
using halvern_ui::testing::kNowMillis;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;

// XDG folders of the test's own, for the autostart entry.
struct AutostartFolders {
  // The home, config, system and program paths below all lie in this tree, so the user's real
  // autostart folder is not touched.
  halvern_platform::testing::TempTree tree;
  halvern_platform::EnvironmentLookup environment() const {
    // The paths are captured by value, so the lookup stays valid when it is kept longer than this
    // object. Any other variable name answers "not set", which keeps the real environment out.
    return [home = tree.at("home"), config = tree.at("config"),
            system = tree.at("system")](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      if (name == "XDG_CONFIG_HOME") return config;
      if (name == "XDG_CONFIG_DIRS") return system;
      return std::nullopt;
    };
  }
  // Only a path for the autostart entry to name. The tests here put no program there.
  std::string program() const { return tree.at("opt/halvern/bin/halvern"); }
  // Asks a temporary service built from the same environment and program as the store's, so the
  // tests follow the service's own rule for the file's place and do not repeat it.
  std::filesystem::path entry() const { return XdgAutostartService(environment(), program()).userEntryPath(); }
};

// The settings window with all it needs, shared by the tests below. The constructor builds the
// store on the rig's defaults, loads the window and lets it settle; the helpers then find items by
// object name and act on them as a user would. Each test has to check window before using them,
// because they dereference it.
struct SectionPage {
  // adjust: changes to the state's environment (seeded snoozes); autostart: XDG
  // folders for launch at login instead of the in-memory service.
  explicit SectionPage(const std::function<void(AppStateEnvironment&)>& adjust = {},
                       const AutostartFolders* autostart = nullptr)
      : rig({}, nullptr, false, adjust) {
    // Without folders of its own a test gets the in-memory store, so only the launch at login test
    // writes autostart entries.
    if (autostart != nullptr) {
      settings = std::make_unique<SettingsStore>(
          *rig.defaults,
          SettingsStoreServices{std::make_unique<XdgAutostartService>(autostart->environment(), autostart->program()),
                                rig.folder.at("app/bin"), [] { return true; }});
    } else {
      settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
    }
    std::tie(window, view, model) =
        testing::loadSettingsWindow(harness, {1180, 700}, rig.state.get(), settings.get(), &updater);
    // A constructor cannot use gtest's fatal assertions, so a failed load is left as a null window
    // for the test to report.
    if (window == nullptr) return;
    harness.settle(window);
  }
  // Goes through the model and not through a click in the sidebar, then settles so that the
  // section's items exist before they are looked up.
  void open(const char* section) {
    model->setSelectedSection(QString::fromLatin1(section));
    harness.settle(window);
  }
  bool shows(const QString& text) { return showsText(window->contentItem(), text, {.plainOnly = false}); }
  QQuickItem* named(const QString& name) { return findNamed(window->contentItem(), name); }
  // The rows reuse object names such as intervalSlider and intervalValue, so a search over the
  // whole window could return another row's item. This one looks inside the named row only.
  QQuickItem* in(const QString& row, const QString& name) {
    QQuickItem* outer = named(row);
    return outer != nullptr ? findNamed(outer, name) : nullptr;
  }
  // A missing row gives a readable text, so the comparison fails with "<no row>" in place of a
  // crash on a null pointer.
  QString valueText(const QString& row) {
    QQuickItem* label = in(row, QStringLiteral("intervalValue"));
    return label != nullptr ? label->property("text").toString() : QStringLiteral("<no row>");
  }
  // Scrolls the section so item shows at the window's top.
  void scrollTo(QQuickItem* item) {
    auto* flick = named(QStringLiteral("settingsScroll"))->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flick, nullptr);
    // Measured against the scrolled content and not the window, so the result does not depend on
    // how far the page is scrolled already.
    const double y = item->mapToItem(flick->childItems().front(), QPointF(0, 0)).y();
    // Negative when the content is shorter than the view. The outer max in the next line then
    // keeps the position at 0.
    const double most = flick->property("contentHeight").toDouble() - flick->height();
    // Leaves 40 pixels above the item. With content 1500 high in a view of 620 the furthest
    // position is 880: an item at 600 scrolls to 560, while one at 1000 would need 960 and stops
    // at 880.
    flick->setProperty("contentY", std::max(0.0, std::min(most, y - 40)));
    harness.settle(window);
  }
  // Presses by keyboard: focus as if by Tab, then Space, so the item must accept both.
  void press(QQuickItem* item) {
    item->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
  }
  // Settles after the key so that bindings and layout have caught up before the caller checks
  // them. Keys go to whichever item has the focus.
  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window, k, modifiers);
    harness.settle(window);
  }

  // The order matters twice: the constructor builds settings on the rig's defaults, and members
  // are destroyed in reverse, so harness goes before the updater, settings and state that were
  // handed to the window.
  StateRig<> rig;
  std::unique_ptr<SettingsStore> settings;
  UpdaterController updater;
  ViewHarness harness;
  // These three are plain pointers filled in by the constructor, and this struct does not delete
  // them.
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;
  SettingsViewModel* model = nullptr;
};

TEST(SettingsSectionViews, CollectionClosedOpenAndAfterFullDetail) {
  SectionPage page;
  ASSERT_NE(page.window, nullptr);
  page.open("collection");
  EXPECT_TRUE(page.shows(QStringLiteral("Runtime collection")));
  EXPECT_TRUE(page.shows(QStringLiteral("Battery Saver")));
  EXPECT_TRUE(page.shows(QStringLiteral("Maximum detail for brief, active debugging sessions.")));
  EXPECT_FALSE(page.shows(QStringLiteral("Engine idle interval"))) << "the group starts closed";
  QQuickItem* grid = page.named(QStringLiteral("presetGrid"));
  ASSERT_NE(grid, nullptr);
  // As many columns as fit with a width of at least 238 and gaps of 12: n cards need n * 250 - 12.
  // A grid 800 wide gives 812 / 250, so 3.
  EXPECT_EQ(grid->property("columns").toInt(), static_cast<int>((grid->width() + 12) / (238 + 12)));
  page.harness.screenshot(page.window, "settings-collection-closed");

  // Full Detail stores an idle interval of 1 second, below the slider's lowest value of 2. The
  // lines below check that the label, the knob and the store each handle that.
  testing::clickCentre(page.window, page.named(QStringLiteral("preset-fullDetail")));
  EXPECT_EQ(page.settings->engineIdleIntervalSeconds(), 1);
  testing::clickCentre(page.window, page.named(QStringLiteral("advancedCadenceToggle")));
  page.harness.settle(page.window);
  EXPECT_TRUE(page.model->showAdvancedCollectionControls());
  EXPECT_TRUE(page.shows(QStringLiteral("Used on battery or in power-saver mode.")));
  // The active interval moves in halves and shows one decimal, the idle one shows whole seconds
  // here.
  EXPECT_EQ(page.valueText(QStringLiteral("activeIntervalRow")), QStringLiteral("1.0s"));
  EXPECT_EQ(page.valueText(QStringLiteral("idleIntervalRow")), QStringLiteral("1s")) << "the stored value, not the knob's";
  QQuickItem* idleSlider = page.in(QStringLiteral("idleIntervalRow"), QStringLiteral("intervalSlider"));
  ASSERT_NE(idleSlider, nullptr);
  // The slider limits its own value to 2, and this must not be written back to the store, which is
  // checked just below.
  EXPECT_EQ(idleSlider->property("value").toDouble(), 2);
  EXPECT_EQ(idleSlider->property("visualPosition").toDouble(), 0) << "the knob rests at the left end";
  EXPECT_EQ(page.settings->engineIdleIntervalSeconds(), 1) << "showing it wrote nothing";
  page.harness.screenshot(page.window, "settings-collection-full-detail");

  // The group stays open across sections.
  page.open("general");
  page.open("collection");
  EXPECT_TRUE(page.shows(QStringLiteral("Engine idle interval")));

  testing::clickCentre(page.window, page.named(QStringLiteral("preset-batterySaver")));
  page.harness.settle(page.window);
  // Read in the order of the rows on screen, so a label bound to the wrong setting shows up as a
  // swapped value.
  const QString labels[] = {page.valueText(QStringLiteral("activeIntervalRow")),
                            page.valueText(QStringLiteral("idleIntervalRow")),
                            page.valueText(QStringLiteral("lowPowerIntervalRow")),
                            page.valueText(QStringLiteral("gpuIntervalRow")),
                            page.valueText(QStringLiteral("gpuLowPowerIntervalRow"))};
  EXPECT_EQ(QStringList(std::begin(labels), std::end(labels)), (QStringList{"3.0s", "12s", "20s", "90s", "150s"}));
  page.harness.screenshot(page.window, "settings-collection-open");
}

TEST(SettingsSectionViews, KeysMoveSlidersAndPickersAndPressPresets) {
  SectionPage page;
  ASSERT_NE(page.window, nullptr);
  page.open("collection");
  // Opens the group through the model, because the sliders join the Tab order only while it is
  // shown.
  page.model->setShowAdvancedCollectionControls(true);
  page.harness.settle(page.window);

  // Tab reaches the presets, Space presses one.
  QQuickItem* first = page.named(QStringLiteral("preset-batterySaver"));
  ASSERT_NE(first, nullptr);
  first->forceActiveFocus(Qt::TabFocusReason);
  page.key(Qt::Key_Tab);
  EXPECT_TRUE(page.named(QStringLiteral("preset-balanced"))->hasActiveFocus());
  // Two steps, over the preset between Balanced and Full Detail.
  page.key(Qt::Key_Tab);
  page.key(Qt::Key_Tab);
  ASSERT_TRUE(page.named(QStringLiteral("preset-fullDetail"))->hasActiveFocus());
  page.key(Qt::Key_Space);
  EXPECT_EQ(page.settings->collectionProfile(), CollectionProfile::full);
  // Full Detail switches adaptive cadence off, which is the starting point for the Space on its
  // switch further down.
  EXPECT_FALSE(page.settings->adaptiveCadenceEnabled());

  // On to the disclosure, the mode picker, the switch and the first slider.
  page.key(Qt::Key_Tab);
  EXPECT_TRUE(page.named(QStringLiteral("advancedCadenceToggle"))->hasActiveFocus());
  page.key(Qt::Key_Tab);
  QQuickItem* mode = page.named(QStringLiteral("collectionModePicker"));
  ASSERT_TRUE(mode->hasActiveFocus());
  page.key(Qt::Key_Left);
  EXPECT_EQ(page.settings->collectionProfile(), CollectionProfile::balanced) << "one segment to the left";
  page.key(Qt::Key_Tab);
  ASSERT_TRUE(page.named(QStringLiteral("adaptiveCadenceSwitch"))->hasActiveFocus());
  page.key(Qt::Key_Space);
  EXPECT_TRUE(page.settings->adaptiveCadenceEnabled());
  page.key(Qt::Key_Tab);
  QQuickItem* active = page.in(QStringLiteral("activeIntervalRow"), QStringLiteral("intervalSlider"));
  ASSERT_TRUE(active->hasActiveFocus());

  // Active 1 -> 1.5 -> 2.0 -> 2.5: one step each, written at once.
  page.key(Qt::Key_Right);
  // The preset left both intervals at 1, so one step of 0.5 gives 1.5 without any press of Enter
  // or Apply.
  EXPECT_EQ(page.settings->engineActiveIntervalSeconds(), 1.5);
  EXPECT_EQ(page.valueText(QStringLiteral("activeIntervalRow")), QStringLiteral("1.5s"));
  page.key(Qt::Key_Right);
  page.key(Qt::Key_Right);
  EXPECT_EQ(page.settings->engineActiveIntervalSeconds(), 2.5);
  // Idle may not be shorter than active, so raising active past it takes it along: from 1 to 2.5
  // here.
  EXPECT_EQ(page.settings->engineIdleIntervalSeconds(), 2.5) << "idle dragged up along";
  page.key(Qt::Key_Left);
  EXPECT_EQ(page.settings->engineActiveIntervalSeconds(), 2);
  // The push works only upwards: lowering active again does not bring idle back down.
  EXPECT_EQ(page.settings->engineIdleIntervalSeconds(), 2.5) << "and left where it was pushed";

  // The idle slider, whose stored 2.5 lies between marks, moves to the next mark.
  page.key(Qt::Key_Tab);
  QQuickItem* idle = page.in(QStringLiteral("idleIntervalRow"), QStringLiteral("intervalSlider"));
  ASSERT_TRUE(idle->hasActiveFocus());
  page.key(Qt::Key_Right);
  // The marks lie on whole seconds, so 2.5 goes to 3 and not to 3.5.
  EXPECT_EQ(page.settings->engineIdleIntervalSeconds(), 3);
  page.key(Qt::Key_Left);
  // From 3 the first Left gives 2, the lower end of the range, and the second has no further
  // effect.
  page.key(Qt::Key_Left);
  EXPECT_EQ(page.settings->engineIdleIntervalSeconds(), 2) << "it stops at the left end";

  // Full Detail's idle 1 lies below the range: Left at the left end keeps it.
  page.settings->setEngineActiveIntervalSeconds(1);
  page.settings->setEngineIdleIntervalSeconds(1);
  page.harness.settle(page.window);
  // The focus is still on the idle slider. A press that moved nothing must not store the knob's 2
  // over the 1.
  page.key(Qt::Key_Left);
  EXPECT_EQ(page.settings->engineIdleIntervalSeconds(), 1);
  page.harness.screenshot(page.window, "settings-collection-keys");
}

TEST(SettingsSectionViews, GeneralShowsOnlyWhatIsStored) {
  SectionPage page;
  ASSERT_NE(page.window, nullptr);
  // Neither "sepia" nor a refresh of 3 seconds is among the pickers' choices. They are stored
  // before the section opens, so the pickers meet them when they are created.
  page.settings->setAppearanceMode(QStringLiteral("sepia"));
  page.settings->setRefreshIntervalSeconds(3);
  page.settings->setMonitorMetricCardFocus(MonitorMetricCardFocus::gpu);
  page.open("general");
  EXPECT_TRUE(page.shows(QStringLiteral("Show tray icon")));
  EXPECT_TRUE(page.shows(QStringLiteral("Small controls that change how Halvern shows up on Linux.")));
  // -1 means that no segment is selected. Falling back to the first one would show a setting that
  // is not in force.
  EXPECT_EQ(page.named(QStringLiteral("appearancePicker"))->property("currentIndex").toInt(), -1);
  EXPECT_EQ(page.named(QStringLiteral("refreshPicker"))->property("currentIndex").toInt(), -1);
  // Showing the section must not replace an unlisted value, so both are read back from the store.
  EXPECT_EQ(page.settings->appearanceMode(), QStringLiteral("sepia"));
  EXPECT_EQ(page.settings->refreshIntervalSeconds(), 3);
  QQuickItem* focusBox = page.named(QStringLiteral("focusedRingBox"));
  ASSERT_NE(focusBox, nullptr);
  EXPECT_TRUE(focusBox->isEnabled());
  // The third unusual setting is a listed one, so the box shows it by name, in contrast to the two
  // pickers above.
  EXPECT_EQ(focusBox->property("currentText").toString(), QStringLiteral("GPU"));

  // The second segment, counted from 0, is the left placement.
  testing::clickCentre(page.window, page.in(QStringLiteral("placementPicker"), QStringLiteral("segment-1")));
  page.harness.settle(page.window);
  EXPECT_EQ(page.settings->monitorMetricCardPlacement(), MonitorMetricCardPlacement::left);
  // With a side rail all rings are shown, so choosing one has no effect and the box is disabled,
  // but the stored choice is kept for a return to another placement.
  EXPECT_FALSE(focusBox->isEnabled());
  EXPECT_EQ(page.settings->monitorMetricCardFocus(), MonitorMetricCardFocus::gpu) << "the focus stays";
  EXPECT_TRUE(page.shows(QStringLiteral("Left and right placements use a compact vertical rail and always show all rings.")));

  // Right moves the picker one segment: Left -> Right.
  page.named(QStringLiteral("placementPicker"))->forceActiveFocus(Qt::TabFocusReason);
  page.key(Qt::Key_Right);
  EXPECT_EQ(page.settings->monitorMetricCardPlacement(), MonitorMetricCardPlacement::right);

  QQuickItem* currency = page.named(QStringLiteral("currencyField"));
  ASSERT_NE(currency, nullptr);
  EXPECT_EQ(currency->width(), 60);
  currency->forceActiveFocus(Qt::TabFocusReason);
  // Select all, then delete, so the field is emptied whatever symbol it starts with.
  page.key(Qt::Key_A, Qt::ControlModifier);
  page.key(Qt::Key_Backspace);
  // An empty symbol is a valid choice and must not be swapped for a default while the user is
  // still typing.
  EXPECT_EQ(page.settings->energyCurrencySymbol(), QString()) << "the empty text is stored";
  // Checked without settling first: each keystroke is stored at once.
  QTest::keyClick(page.window, 'k');
  EXPECT_EQ(page.settings->energyCurrencySymbol(), QStringLiteral("k"));

  // The price shows two decimals and the carbon intensity none, both at their default values here.
  EXPECT_EQ(page.valueText(QStringLiteral("priceRow")), QStringLiteral("0.15"));
  EXPECT_EQ(page.valueText(QStringLiteral("carbonRow")), QStringLiteral("480"));
  EXPECT_TRUE(page.shows(QStringLiteral("Grid carbon intensity (gCO\u2082 per kWh)")));
  page.in(QStringLiteral("priceRow"), QStringLiteral("intervalSlider"))->forceActiveFocus(Qt::TabFocusReason);
  page.key(Qt::Key_Right);
  // The step is 0.01. Neither 0.15 nor 0.01 has an exact binary form, so the sum is compared with
  // a tolerance.
  EXPECT_NEAR(page.settings->electricityPricePerKwh(), 0.16, 1e-9);
  EXPECT_EQ(page.valueText(QStringLiteral("priceRow")), QStringLiteral("0.16"));
  page.harness.screenshot(page.window, "settings-general");
}

TEST(SettingsSectionViews, LaunchAtLoginShowsTheAutostartEntry) {
  AutostartFolders folders;
  // The empty braces leave the environment as it is; only the autostart service differs from the
  // other tests.
  SectionPage page({}, &folders);
  ASSERT_NE(page.window, nullptr);
  page.open("general");
  QQuickItem* login = page.named(QStringLiteral("launchAtLoginSwitch"));
  ASSERT_NE(login, nullptr);
  // A click goes to a position in the window, so the switch has to be scrolled into view first.
  page.scrollTo(login);
  // The switch reflects the entry on disk: no file has been written yet, so it starts off.
  EXPECT_FALSE(login->property("checked").toBool());
  testing::clickCentre(page.window, login);
  page.harness.settle(page.window);
  // Checks the file itself and not only the switch. On failure the store's own error text is
  // printed.
  EXPECT_TRUE(std::filesystem::exists(folders.entry())) << page.settings->launchAtLoginErrorText().toStdString();
  EXPECT_TRUE(login->property("checked").toBool());
  // Turned off by keyboard after being turned on by mouse, so both ways are covered.
  page.press(login);
  EXPECT_FALSE(std::filesystem::exists(folders.entry()));
  EXPECT_FALSE(login->property("checked").toBool());

  // A plain file where the folder belongs: no write gets past it, as root neither.
  std::filesystem::remove_all(folders.tree.at("config/autostart"));
  folders.tree.write("config/autostart", "not a folder");
  page.press(login);
  EXPECT_FALSE(login->property("checked").toBool()) << "the switch flips back";
  QQuickItem* error = page.named(QStringLiteral("launchAtLoginError"));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(isShown(error));
  // Only the start is compared, since the text goes on with details that differ from run to run.
  EXPECT_TRUE(error->property("text").toString().startsWith(QStringLiteral("Could not write ")))
      << error->property("text").toString().toStdString();
  // The message must be shown literally, so that characters in it are not read as markup.
  EXPECT_EQ(error->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(error->property("color").value<QColor>(), HalvernDesign::shared().statusWarning());
  // The error text has changed the layout, so the page is scrolled again before the picture is
  // taken.
  page.scrollTo(login);
  page.harness.screenshot(page.window, "settings-general-launch-error");
}

TEST(SettingsSectionViews, NotificationsListTheSnoozesAndClearThem) {
  SectionPage page([](AppStateEnvironment& environment) {
    // Saved while the environment is being prepared, before the window is loaded. The two end 60
    // and 90 seconds after the rig's fixed time, and the second has no name, to test the fallback
    // to its id.
    NotificationSnoozeStore::save({{QStringLiteral("org.mozilla.firefox"), QStringLiteral("<b>Firefox</b>"), kNowMillis + 60'000},
                                   {QStringLiteral("org.gnome.Terminal"), QString(), kNowMillis + 90'000}},
                                  *environment.defaults);
  });
  ASSERT_NE(page.window, nullptr);
  page.open("notifications");
  EXPECT_TRUE(page.shows(QStringLiteral("Friction alerts")));
  EXPECT_TRUE(page.shows(QStringLiteral("Authorization: unknown")));
  EXPECT_EQ(page.valueText(QStringLiteral("thresholdRow")), QStringLiteral("60"));
  EXPECT_TRUE(page.shows(QStringLiteral("Snoozed apps")));
  EXPECT_TRUE(page.shows(QStringLiteral("<b>Firefox</b>"))) << "read literally";
  EXPECT_TRUE(page.shows(QStringLiteral("org.gnome.Terminal"))) << "no name: the id";
  page.scrollTo(page.named(QStringLiteral("snoozedApps")));
  page.harness.screenshot(page.window, "settings-notifications-snoozes");

  // The button's name carries the app's id, so exactly one snooze is cleared. The checks below
  // make sure that the other one remains.
  testing::clickCentre(page.window, page.named(QStringLiteral("clearSnooze-org.mozilla.firefox")));
  page.harness.settle(page.window);
  EXPECT_FALSE(page.shows(QStringLiteral("<b>Firefox</b>")));
  // Asks the app state and not the screen, so a row that was merely hidden would not pass.
  EXPECT_TRUE(page.rig.state->isSnoozed("org.gnome.Terminal"));
  EXPECT_FALSE(page.rig.state->isSnoozed("org.mozilla.firefox"));

  // Categories stay usable while notifications are off.
  QQuickItem* network = page.named(QStringLiteral("notifyNetwork"));
  ASSERT_TRUE(network->isEnabled());
  // The category starts switched off, so one click must store true although notifications as a
  // whole are off.
  testing::clickCentre(page.window, network);
  EXPECT_TRUE(page.settings->notifyNetwork());

  // Moves the rig's clock and does not wait. The remaining snooze ends at exactly 90 seconds, so
  // this also checks that it counts as over at its end time, not a moment later.
  page.rig.scheduler.advance(std::chrono::seconds(90));
  page.harness.settle(page.window);
  EXPECT_FALSE(page.shows(QStringLiteral("Snoozed apps"))) << "the last snooze ended while shown";
  page.harness.screenshot(page.window, "settings-notifications");
}

}  // namespace
}  // namespace halvern_ui::settingsview
