// The automation and advanced sections offscreen in the Settings tab of the smallest
// window: the empty editor, a rule of each event kind, the signing menu by keyboard,
// typing that keeps its field's focus, the threshold committed with Return; eight
// capability rows in their states with outside text shown literally, and both forms of
// the reset's confirmation. Light and dark screenshots.
#include <gtest/gtest.h>

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <string>

#include "halvern/ui/settingsview/automation_editor_model.h"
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

using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;
using halvern_ui::testing::findNamed;
using halvern_ui::testing::isHidden;
using halvern_ui::testing::isShown;
using halvern_ui::testing::richTexts;
using halvern_ui::testing::showsText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;

// Emits the button's clicked signal through the meta-object instead of sending a mouse event, so
// the press works for a button scrolled out of the viewport and doesn't look at its geometry or
// enabled state. A null button is a fatal failure, but ASSERT returns only from this helper and
// the calling test runs on.
void pressButton(QQuickItem* button) {
  ASSERT_NE(button, nullptr);
  QMetaObject::invokeMethod(button, "clicked");
}

// Member order matters. The settings initializer reads rig and writes loginItems, so both come
// first. Destruction runs in reverse, so harness goes before the updater, settings and rig that
// the window was given. The window, view and model pointers are plain and are not deleted here.
struct SectionsPage {
  StateRig<> rig;
  // Filled by memoryStore through the address passed on the next line. Declared after settings,
  // its own nullptr initializer would run later and wipe the pointer that the reset test uses.
  testing::MemoryLoginItems* loginItems = nullptr;
  std::unique_ptr<SettingsStore> settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"), &loginItems);
  UpdaterController updater;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;
  SettingsViewModel* model = nullptr;

  explicit SectionsPage(const QString& section) {
    std::tie(window, view, model) =
        testing::loadSettingsWindow(harness, {1180, 700}, rig.state.get(), settings.get(), &updater);
    // A constructor can't use ASSERT, so a failed load just leaves window null. Each test has to
    // check page.window before calling the helpers below, which dereference it unchecked.
    if (window == nullptr) return;
    // The key check is replaced by a constant no before the section is chosen, and settling comes
    // last so that the section's items exist when the test starts looking for them.
    model->setReputationKeyCheck([] { return false; });
    model->setSelectedSection(section);
    harness.settle(window);
  }
  bool shows(const QString& text) { return showsText(window->contentItem(), text, {.plainOnly = false}); }
  QQuickItem* named(const QString& name) { return findNamed(window->contentItem(), name); }
  // The control names repeat from one rule to the next, so the search starts at the rule's own
  // block: row 7 looks only inside "ruleBlock-7". Gives null when that row has no block.
  QQuickItem* inBlock(int row, const QString& name) {
    QQuickItem* block = named(QStringLiteral("ruleBlock-%1").arg(row));
    return block != nullptr ? findNamed(block, name) : nullptr;
  }
  AutomationEditorModel& editor() { return model->automationEditor(); }
  // Reads the value back from the editor model, so a check through it tests what was stored and
  // not what a field displays.
  QVariant at(int row, int role) { return editor().data(editor().index(row), role); }
  // The section's end in view.
  void scrollToEnd() {
    QQuickItem* scroll = named(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    auto* flick = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flick, nullptr);
    // The furthest contentY is the content's height less the viewport's: 900 in a viewport of 600
    // gives 300. Content of 400 would give -200, which the max turns into 0 so a short page stays
    // at its top.
    flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toDouble() - flick->height()));
    harness.settle(window);
  }
  void noRichText() {
    // A field's placeholder (the style's own text item) holds only the view's own words.
    const QStringList rich = richTexts(window->contentItem(), false, {"QQuickTextInput"});
    EXPECT_TRUE(rich.isEmpty()) << rich.join(u'|').toStdString();
  }
};

// One page serves the whole test and each stage builds on the one before: the row added by the
// button is the one renamed, given a signing class and finally saved with the others.
TEST(SettingsAutomationView, EmptyEditorRulesOfEachKindAndTheSigningMenu) {
  SectionsPage page(QStringLiteral("automation"));
  ASSERT_NE(page.window, nullptr);
  EXPECT_TRUE(page.shows(QStringLiteral("Event automations")));
  EXPECT_TRUE(page.shows(QStringLiteral("No automation rules yet. Add one to react to launches, exits, anomalies, "
                                        "thermal/friction shifts, or a process not from a package opening a network connection.")));
  EXPECT_TRUE(page.shows(QStringLiteral("Off")));
  EXPECT_TRUE(page.shows(QStringLiteral("Rules evaluate on each refresh while Halvern is running; background-only "
                                        "execution is not yet supported.")));
  page.harness.screenshot(page.window, "settings-automation-empty");

  // The first rule comes from the view's own button, which tests its link to the model; the later
  // ones are added on the model directly.
  pressButton(page.named(QStringLiteral("addRule")));
  page.harness.settle(page.window);
  ASSERT_EQ(page.editor().count(), 1);
  EXPECT_FALSE(page.shows(QStringLiteral("No automation rules yet. Add one to react to launches, exits, anomalies, "
                                         "thermal/friction shifts, or a process not from a package opening a network connection.")));
  QQuickItem* value = page.inBlock(0, QStringLiteral("ruleValue"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->property("placeholderText"), QStringLiteral("Shortcut name"));
  EXPECT_TRUE(isHidden(page.inBlock(0, QStringLiteral("ruleSigning"))));
  EXPECT_TRUE(isHidden(page.inBlock(0, QStringLiteral("ruleThreshold"))));

  // Typing into the name keeps the field's focus: the row changes in place.
  QQuickItem* name = page.inBlock(0, QStringLiteral("ruleName"));
  ASSERT_NE(name, nullptr);
  name->forceActiveFocus();
  // With the cursor at the end the typed letters are appended, so "New rule" becomes "New rule
  // two". The model is read without pressing Return, so each keystroke has to reach it as typed.
  name->setProperty("cursorPosition", name->property("text").toString().size());
  for (char c : std::string(" two")) QTest::keyClick(page.window, c);
  EXPECT_EQ(page.at(0, AutomationEditorModel::NameRole), QStringLiteral("New rule two"));
  EXPECT_TRUE(name->hasActiveFocus());
  EXPECT_EQ(page.inBlock(0, QStringLiteral("ruleName")), name) << "the delegate was not rebuilt";

  // One rule of each event kind, the first on network connections.
  const QVariantList events = page.editor().eventChoices();
  // Starts at 1 because row 0 exists already: eight choices add seven rows, 0 to 7. A ninth event
  // kind would add a ninth row, and the count of 8 after saving would fail until the list below
  // and that count are extended.
  for (int i = 1; i < events.size(); ++i) page.editor().addRule();
  // The positions are used further down: row 0 must be the network rule, which shows the signing
  // menu, and row 7 the budget rule, which shows the threshold.
  const QStringList order = {"network-connection", "any", "lifecycle", "friction", "host", "thermal", "anomaly", "agent-budget"};
  for (int i = 0; i < order.size(); ++i) {
    page.editor().setData(page.editor().index(i), order[i], AutomationEditorModel::EventRole);
  }
  page.editor().setData(page.editor().index(0), QStringLiteral("shell"), AutomationEditorModel::ActionKindRole);
  // The markup in the command is there for noRichText at the end of the test, which fails if a
  // text item takes such a value as rich text.
  page.editor().setData(page.editor().index(0), QStringLiteral("notify-send \"<b>connected</b>\""),
                        AutomationEditorModel::ActionValueRole);
  page.harness.settle(page.window);
  EXPECT_TRUE(isShown(page.inBlock(0, QStringLiteral("ruleSigning"))));
  EXPECT_TRUE(isShown(page.inBlock(7, QStringLiteral("ruleThreshold"))));
  EXPECT_TRUE(isHidden(page.inBlock(7, QStringLiteral("ruleSigning"))));
  EXPECT_EQ(page.inBlock(0, QStringLiteral("ruleSigning"))->property("text"), QStringLiteral("Signing: Any signing"));
  EXPECT_EQ(page.inBlock(0, QStringLiteral("ruleValue"))->property("placeholderText"), QStringLiteral("shell command"));
  EXPECT_LE(page.inBlock(0, QStringLiteral("ruleSigning"))->width(), 220);
  page.harness.screenshot(page.window, "settings-automation-rules");

  // Space opens the menu, Down moves, Space toggles.
  QQuickItem* signing = page.inBlock(0, QStringLiteral("ruleSigning"));
  signing->forceActiveFocus();
  QTest::keyClick(page.window, Qt::Key_Space);
  page.harness.settle(page.window);
  // A Qt Quick popup is a QObject and not an item, so the item search can't return it; it is
  // looked up among the button's object children. Its opened property turns true only once the
  // opening transition is over, hence the settle before.
  QObject* menu = signing->findChild<QObject*>(QStringLiteral("signingMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(menu->property("opened").toBool());
  page.harness.screenshot(page.window, "settings-automation-signing-menu");
  QTest::keyClick(page.window, Qt::Key_Down);
  QTest::keyClick(page.window, Qt::Key_Space);
  page.harness.settle(page.window);
  EXPECT_EQ(page.at(0, AutomationEditorModel::SigningClassesRole).toStringList(), QStringList{QStringLiteral("adhoc")});
  EXPECT_EQ(signing->property("text"), QStringLiteral("Signing: Ad-hoc"));

  // Return commits the threshold; a text that is not a number keeps the value.
  QQuickItem* threshold = page.inBlock(7, QStringLiteral("ruleThreshold"));
  threshold->forceActiveFocus();
  // Selecting the old number first makes the typed 4 replace it; otherwise the digit would be
  // inserted beside it.
  QMetaObject::invokeMethod(threshold, "selectAll");
  QTest::keyClick(page.window, '4');
  QTest::keyClick(page.window, Qt::Key_Return);
  EXPECT_EQ(page.at(7, AutomationEditorModel::BudgetThresholdRole).toDouble(), 4.0);
  QMetaObject::invokeMethod(threshold, "selectAll");
  for (char c : std::string("inf")) QTest::keyClick(page.window, c);
  QTest::keyClick(page.window, Qt::Key_Return);
  EXPECT_EQ(page.at(7, AutomationEditorModel::BudgetThresholdRole).toDouble(), 4.0);
  EXPECT_EQ(threshold->property("text"), QStringLiteral("4"));

  // Tab crosses a block's controls in reading order.
  page.inBlock(1, QStringLiteral("ruleEnabled"))->forceActiveFocus(Qt::TabFocusReason);
  // The walk starts on ruleEnabled. ruleSigning and ruleThreshold are not in the list, so a Tab
  // stop on either in this "any" rule would fail it.
  for (const char* next : {"ruleName", "ruleDelete", "ruleEvent", "ruleTitle", "ruleAction", "ruleValue"}) {
    QTest::keyClick(page.window, Qt::Key_Tab);
    QQuickItem* expected = page.inBlock(1, QString::fromLatin1(next));
    QQuickItem* focused = page.window->activeFocusItem();
    ASSERT_NE(expected, nullptr) << next;
    // Focus may rest on an inner item of a composite control, so a descendant of the named item
    // counts as well.
    EXPECT_TRUE(focused == expected || expected->isAncestorOf(focused)) << next;
  }

  pressButton(page.named(QStringLiteral("saveRules")));
  page.harness.settle(page.window);
  EXPECT_EQ(page.rig.state->automationRules().size(), 8u);
  // No step toggled ruleEnabled, only focused it, so the eight rules keep the enabled state they
  // were added with and count as active.
  EXPECT_TRUE(page.shows(QStringLiteral("8 active")));
  page.noRichText();
}

TEST(SettingsAdvancedView, CapabilityRowsAndBothResetForms) {
  SectionsPage page(QStringLiteral("advanced"));
  ASSERT_NE(page.window, nullptr);
  // Four rows share the Unavailable state but differ in kind, health or detail, since the labels
  // expected below are more varied than the states. One detail carries markup and one is empty.
  const struct {
    CapabilityKind kind;
    CapabilityState state;
    CapabilityHealth health;
    const char* detail;
  } rows[] = {
      {CapabilityKind::Accessibility, CapabilityState::Granted, CapabilityHealth::Live, "Window information is available."},
      {CapabilityKind::FullDiskAccess, CapabilityState::Requested, CapabilityHealth::Configured,
       "Add your user to the systemd-journal group to read the system journal, or configure the privileged helper "
       "for other users' processes."},
      {CapabilityKind::AppleAutomation, CapabilityState::Denied, CapabilityHealth::Degraded, "<b>x</b>"},
      {CapabilityKind::ChromiumDebug, CapabilityState::Unavailable, CapabilityHealth::Configured,
       "Chromium endpoint disabled"},
      {CapabilityKind::DockerSocket, CapabilityState::Unavailable, CapabilityHealth::Cached,
       "Docker socket not detected at /var/run/docker.sock"},
      {CapabilityKind::PrivilegedHelper, CapabilityState::Unknown, CapabilityHealth::Configured, ""},
      {CapabilityKind::Tarnel, CapabilityState::Unavailable, CapabilityHealth::Configured, "Tarnel is offline"},
      {CapabilityKind::EndpointSecurity, CapabilityState::Unavailable, CapabilityHealth::Degraded,
       "The process-event helper requires the privileged helper's process-event monitor with elevated privileges."},
  };
  auto snapshot = halvern_ui::testing::snapshotOf(8, halvern_ui::testing::kNowMillis);
  for (const auto& row : rows) {
    halvern_model::CapabilitySnapshot cap;
    cap.kind = row.kind;
    cap.state = row.state;
    cap.health = row.health;
    cap.detail = row.detail;
    cap.last_updated_millis = halvern_ui::testing::kNowMillis;
    snapshot.capabilities.push_back(cap);
  }
  // Publishing only hands the snapshot to the engine; the refresh makes the state take it up, and
  // settling lets the view build its rows. The checks below need all three in this order.
  page.rig.engine->publish(snapshot);
  page.rig.state->refresh(true);
  page.harness.settle(page.window);

  // The search covers the whole window, so a match proves that a text is present but not in which
  // row.
  for (const char* text : {"Capabilities", "Advanced", "D-Bus Automation", "<b>x</b>", "Granted", "Pending", "Denied",
                           "Not configured", "Missing", "Not checked", "Unavailable", "Not available", "Live",
                           "Unknown", "Request Access", "Refresh Status"}) {
    EXPECT_TRUE(page.shows(QString::fromUtf8(text))) << text;
  }
  for (const auto& row : rows) {
    // Rows are named by the numeric value of their kind, so they are found whatever order the view
    // puts them in.
    EXPECT_NE(page.named(QStringLiteral("capability-%1").arg(static_cast<int>(row.kind))), nullptr);
  }
  page.noRichText();
  page.harness.screenshot(page.window, "settings-advanced-capabilities");

  // A new snapshot with the same capabilities keeps the rows: the focused button stays.
  QQuickItem* dockerRow = page.named(QStringLiteral("capability-%1").arg(static_cast<int>(CapabilityKind::DockerSocket)));
  // QPointer becomes null when its item is destroyed, so the later check can tell a rebuilt row
  // from a kept one. A raw pointer would dangle there.
  QPointer<QQuickItem> action = findNamed(dockerRow, QStringLiteral("capabilityAction"));
  ASSERT_FALSE(action.isNull());
  action->forceActiveFocus(Qt::TabFocusReason);
  auto next = halvern_ui::testing::snapshotOf(9, halvern_ui::testing::kNowMillis + 2000);
  // Copied whole, with the old update times, so the new snapshot differs in its sequence and time
  // but in nothing the rows are given.
  next.capabilities = snapshot.capabilities;
  page.rig.engine->publish(next);
  page.rig.state->refresh(true);
  page.harness.settle(page.window);
  // Without proof that snapshot 9 arrived, a surviving button would mean nothing.
  ASSERT_EQ(page.rig.state->snapshot().sequence, 9u);
  ASSERT_FALSE(action.isNull()) << "the row was rebuilt";
  EXPECT_TRUE(action->hasActiveFocus());

  pressButton(page.named(QStringLiteral("resetToDefaults")));
  page.harness.settle(page.window);
  QQuickItem* line = page.named(QStringLiteral("resetConfirmation"));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(isShown(line));
  EXPECT_EQ(line->property("text"), QStringLiteral("All settings reset and applied."));
  page.scrollToEnd();
  page.harness.screenshot(page.window, "settings-advanced-reset-done");

  // Launch at login must be on for the reset to have something to unregister. The login items then
  // refuse with the error set next, whose text reappears in brackets in the message.
  page.settings->setLaunchAtLogin(true);
  page.loginItems->unregisterError = QStringLiteral("Permission denied");
  pressButton(page.named(QStringLiteral("resetToDefaults")));
  page.harness.settle(page.window);
  EXPECT_EQ(line->property("text"),
            QStringLiteral("Settings were reset, but: launch at login is still on (Permission denied)."));
  EXPECT_EQ(page.model->applyConfirmationTone(), Status::warning);
  page.harness.screenshot(page.window, "settings-advanced-reset-partial");

  pressButton(page.named(QStringLiteral("resetLocalData")));
  page.harness.settle(page.window);
  // The request is held in the model and the dialog follows it, so both are checked. Escape must
  // clear the model's flag too, not merely hide the popup. The reset of local data is never
  // confirmed in this test.
  EXPECT_TRUE(page.model->showResetLocalDataConfirmation());
  EXPECT_TRUE(page.view->property("resetDialog").value<QObject*>()->property("opened").toBool());
  QTest::keyClick(page.window, Qt::Key_Escape);
  page.harness.settle(page.window);
  EXPECT_FALSE(page.model->showResetLocalDataConfirmation());
}

}  // namespace
}  // namespace halvern_ui::settingsview
