// The settings window offscreen over the state (the fake engine), the store and the
// updater: every section at the window's smallest size, each opening at its top, the
// sidebar's keys, the setup rows' buttons, the reset dialog, the AI clients' line after a
// refresh; and a gallery of the card kit and the shared inputs
// (a long mini badge on one line, outside text read literally, an empty validation list
// taking no room, inputs that show only the store's value). Light and dark screenshots.
#include <gtest/gtest.h>

#include <QJSValue>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <sys/stat.h>

#include <memory>

#include "halvern/ui/mcp/testing/quiet_local_mcp.h"
#include "halvern/ui/settingsview/settings_view_model.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/updates/updater_controller.h"
#include "registrar_fixture.h"
#include "settings_view_test_support.h"
#include "settings_window.h"
#include "test_support.h"
#include "view_items.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::isShown;
using halvern_ui::testing::RegistrarFixture;
using halvern_ui::testing::richTexts;
using halvern_ui::testing::showsText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using halvern_ui::testing::waitUntil;

// The store's initialiser reads rig, so rig has to be declared first. Destruction runs the other
// way: the harness goes before the updater, store and state that the loaded window was given
// pointers to. The window, view and model pointers are not owned here.
struct SettingsPage {
  StateRig<> rig;
  std::unique_ptr<SettingsStore> settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
  UpdaterController updater;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;
  SettingsViewModel* model = nullptr;

  // The Settings tab of the smallest main window.
  explicit SettingsPage(QSize size = {1180, 700}) {
    std::tie(window, view, model) =
        testing::loadSettingsWindow(harness, size, rig.state.get(), settings.get(), &updater);
    // A failed load leaves window null and the constructor returns early, since a constructor
    // cannot use a fatal assertion to stop the test. Each test must check window before calling
    // the helpers below, which dereference it.
    if (window == nullptr) return;
    harness.settle(window);
  }
  bool shows(const QString& text) { return showsText(window->contentItem(), text, {.plainOnly = false}); }
  QQuickItem* named(const QString& name) { return findNamed(window->contentItem(), name); }
  // The dialog is read from the view's property at each call instead of being kept, and opened is
  // the popup's own state, so it turns true only once opening has finished. Tests wait on it for
  // that reason.
  QObject* dialog() { return view->property("resetDialog").value<QObject*>(); }
  bool dialogOpen() { return dialog()->property("opened").toBool(); }
};

TEST(SettingsWindowView, EverySectionAtTheSmallestSize) {
  SettingsPage page;
  ASSERT_NE(page.window, nullptr);
  ASSERT_NE(page.model, nullptr);
  EXPECT_TRUE(page.model->hasAppliedIntegrationSnapshot()) << "shown, it took the first snapshot";
  EXPECT_TRUE(page.shows(QStringLiteral("First-run setup")));
  EXPECT_TRUE(page.shows(page.model->setupLine()));
  for (const auto& info : settingsSections()) {
    EXPECT_NE(page.named(QStringLiteral("sectionButton-") + info.rawValue.toString()), nullptr);
  }
  QQuickItem* sidebar = page.named(QStringLiteral("settingsSidebar"));
  ASSERT_NE(sidebar, nullptr);
  EXPECT_EQ(sidebar->width(), 238);
  QQuickItem* last = page.named(QStringLiteral("sectionButton-advanced"));
  // The bottom edge of the last button is converted to the sidebar's coordinates and must not pass
  // its height. With the buttons stacked in order, that covers the earlier ones as well.
  EXPECT_LE(last->mapToItem(sidebar, QPointF(0, last->height())).y(), sidebar->height()) << "all ten fit";

  for (const auto& info : settingsSections()) {
    const QString raw = info.rawValue.toString();
    page.model->setSelectedSection(raw);
    // Selecting a section changes bindings and loads another page, so the window has to settle
    // before its texts are searched or the screenshot is taken.
    page.harness.settle(page.window);
    EXPECT_TRUE(page.shows(info.title.toString())) << raw.toStdString();
    EXPECT_TRUE(page.shows(info.subtitle.toString())) << raw.toStdString();
    EXPECT_TRUE(page.shows(page.model->status(info.section).label)) << raw.toStdString();
    // The view keeps its pages in a JavaScript object keyed by the section's raw value. This
    // catches a section added in C++ without a page in QML, and the loader check below catches a
    // page that is listed but fails to load.
    EXPECT_TRUE(page.view->property("pages").value<QJSValue>().hasProperty(raw)) << raw.toStdString();
    QQuickItem* loader = page.named(QStringLiteral("sectionLoader"));
    ASSERT_NE(loader, nullptr);
    EXPECT_NE(loader->property("item").value<QQuickItem*>(), nullptr) << raw.toStdString() << " has a page";
    page.harness.screenshot(page.window, "settings-" + raw.toStdString());
  }
  // No text item may interpret markup, because strings from outside would then be rendered as
  // formatting. The failure message lists the offending texts.
  const QStringList rich = richTexts(page.window->contentItem());
  EXPECT_TRUE(rich.isEmpty()) << rich.join(u'|').toStdString();
}

// A section scrolled down, then another chosen: the new one shows from its header down,
// at the tab's smallest size and in a maximised window.
TEST(SettingsWindowView, EachSectionOpensAtItsTop) {
  // A page is built afresh for each size, so no scroll position carries over. The taller window
  // matters because fewer sections overflow it, and a different set of them is therefore scrolled.
  for (const QSize size : {QSize(1180, 700), QSize(1600, 940)}) {
    SCOPED_TRACE(size.height());
    SettingsPage page(size);
    ASSERT_NE(page.window, nullptr);
    QQuickItem* scroll = page.named(QStringLiteral("settingsScroll"));
    ASSERT_NE(scroll, nullptr);
    auto* flickable = scroll->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(flickable, nullptr);
    // A Flickable's content need not start at 0, so positions are measured from originY. The
    // furthest position is the origin plus the content height less the visible height: with origin
    // 0, content 1000 and height 600 it is 400. Both are functions because the values change with
    // each section.
    const auto top = [&] { return flickable->property("originY").toDouble(); };
    const auto end = [&] { return top() + flickable->property("contentHeight").toDouble() - flickable->height(); };
    int scrolled = 0;
    for (const auto& from : settingsSections()) {
      page.model->setSelectedSection(from.rawValue.toString());
      page.harness.settle(page.window);
      // A section that fits in the window cannot be scrolled and would pass without testing
      // anything. The extra 1 absorbs rounding in the layout.
      if (end() <= top() + 1) continue;
      ++scrolled;
      flickable->setProperty("contentY", end());
      page.harness.settle(page.window);
      // Confirms that the scroll took effect, since the check that the next section opens at the
      // top would otherwise pass trivially.
      ASSERT_GT(flickable->property("contentY").toDouble(), top() + 1);
      for (const auto& to : settingsSections()) {
        if (to.section == from.section) continue;
        page.model->setSelectedSection(to.rawValue.toString());
        page.harness.settle(page.window);
        QQuickItem* title = page.named(QStringLiteral("sectionTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->property("text").toString(), to.title.toString());
        EXPECT_DOUBLE_EQ(flickable->property("contentY").toDouble(), top())
            << from.rawValue.toString().toStdString() << " to " << to.rawValue.toString().toStdString();
        EXPECT_GE(title->mapToItem(scroll, QPointF(0, 0)).y(), 0) << "the title is cut off";
        // Going back opens the first section at its top again, so it has to be scrolled down once
        // more before the next pair is tried.
        page.model->setSelectedSection(from.rawValue.toString());
        page.harness.settle(page.window);
        flickable->setProperty("contentY", end());
        page.harness.settle(page.window);
      }
    }
    // Guards against a run in which every section was skipped as too short and nothing was
    // compared.
    EXPECT_GT(scrolled, 0) << "no section is longer than the window";
  }
}

TEST(SettingsWindowView, SidebarKeysAndSetupButtonsSelectSections) {
  SettingsPage page;
  ASSERT_NE(page.window, nullptr);
  // Keys go to the item with active focus, so the sidebar needs it before the first key is sent.
  page.named(QStringLiteral("settingsSidebar"))->forceActiveFocus();
  // The sidebar's cursor is separate from the selection. Two presses move it from setup past
  // general to collection while setup stays selected, and Return then selects collection. Up and
  // Space do the same for general.
  QTest::keyClick(page.window, Qt::Key_Down);
  QTest::keyClick(page.window, Qt::Key_Down);
  EXPECT_EQ(page.model->selectedSection(), QStringLiteral("setup")) << "moving only moves";
  QTest::keyClick(page.window, Qt::Key_Return);
  EXPECT_EQ(page.model->selectedSection(), QStringLiteral("collection"));
  QTest::keyClick(page.window, Qt::Key_Up);
  QTest::keyClick(page.window, Qt::Key_Space);
  EXPECT_EQ(page.model->selectedSection(), QStringLiteral("general"));
  // From general, the second of ten sections, eight presses reach the last. Twelve overshoot on
  // purpose: a cursor that wrapped round would not end on advanced.
  for (int i = 0; i < 12; ++i) QTest::keyClick(page.window, Qt::Key_Down);
  QTest::keyClick(page.window, Qt::Key_Return);
  EXPECT_EQ(page.model->selectedSection(), QStringLiteral("advanced")) << "the cursor stops at the end";

  testing::clickCentre(page.window, page.named(QStringLiteral("sectionButton-setup")));
  EXPECT_EQ(page.model->selectedSection(), QStringLiteral("setup"));
  page.harness.settle(page.window);
  QQuickItem* privacyRow = page.named(QStringLiteral("step-4"));
  ASSERT_NE(privacyRow, nullptr);
  // Each setup row has a button with the same object name, so the search starts from this row and
  // not from the window.
  testing::clickCentre(page.window, findNamed(privacyRow, QStringLiteral("checklistButton")));
  EXPECT_EQ(page.model->selectedSection(), QStringLiteral("privacy"));

  // The statuses follow the store on screen.
  page.settings->setNotificationsEnabled(!page.settings->notificationsEnabled());
  page.harness.settle(page.window);
  QQuickItem* badge = page.named(QStringLiteral("sidebarStatus-notifications"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->property("label").toString(), page.model->status(SettingsSection::notifications).label);
}

TEST(SettingsWindowView, ResetDialogOpensOnCancel) {
  SettingsPage page;
  ASSERT_NE(page.window, nullptr);
  // 9 differs from the default of 2, so the interval tells whether a reset ran: it must still be 9
  // after each cancel and 2 after the confirmed one.
  page.settings->setRefreshIntervalSeconds(9);
  page.model->setShowResetLocalDataConfirmation(true);
  ASSERT_TRUE(waitUntil([&] { return page.dialogOpen(); }));
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows(QStringLiteral("Reset Halvern local data?")));
  EXPECT_TRUE(page.shows(QStringLiteral(
      "This clears persisted history and diagnostics, restores conservative defaults, and reapplies runtime settings. It "
      "does not delete exported support bundles or rewrite existing AI-client configuration files.")));
  page.harness.screenshot(page.window, "settings-reset-dialog");
  // Return presses the button that has focus when the dialog opens. That must be Cancel, so a
  // hasty key press does not erase anything.
  QTest::keyClick(page.window, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !page.dialogOpen(); }));
  // Closing has to clear the model's flag as well. If it stayed true, setting it to true again
  // below would be no change and the dialog would not reopen.
  EXPECT_FALSE(page.model->showResetLocalDataConfirmation());
  EXPECT_EQ(page.settings->refreshIntervalSeconds(), 9) << "Return cancels";

  page.model->setShowResetLocalDataConfirmation(true);
  ASSERT_TRUE(waitUntil([&] { return page.dialogOpen(); }));
  QTest::keyClick(page.window, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return !page.dialogOpen(); }));
  EXPECT_EQ(page.settings->refreshIntervalSeconds(), 9) << "Escape cancels";

  page.model->setShowResetLocalDataConfirmation(true);
  ASSERT_TRUE(waitUntil([&] { return page.dialogOpen(); }));
  page.harness.settle(page.window);
  testing::clickCentre(page.window, page.named(QStringLiteral("resetConfirm")));
  ASSERT_TRUE(waitUntil([&] { return !page.dialogOpen(); }));
  // The defaults are back by the time the dialog has closed, whereas the confirmation text is set
  // later. It is therefore checked after resetInFlight has turned false.
  EXPECT_EQ(page.settings->refreshIntervalSeconds(), 2);
  // The confirmation follows the keyring's answer about the key.
  ASSERT_TRUE(waitUntil([&] { return !page.model->resetInFlight(); }));
  EXPECT_EQ(page.model->applyConfirmation(), QStringLiteral("Local Halvern data cleared and defaults restored."));
}

// The AI clients page over a registrar in a temporary home with a fake `claude`: the line
// above the rows says what the latest press found.
TEST(SettingsAiClientsView, ARefreshWhoseOutcomeChangedReplacesTheRegistrationLine) {
  // The fixture is declared first so that it outlives the state, whose registrar environment comes
  // from it.
  RegistrarFixture fixture;
  // The callback edits the environment before the state is built from it, so the registrar works
  // on the fixture's temporary home from the start.
  StateRig<> rig({}, nullptr, false,
                 [&](AppStateEnvironment& environment) { environment.localMcp.registrar = fixture.environment(); });
  auto settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
  UpdaterController updater;
  ViewHarness harness;
  auto [window, view, model] =
      testing::loadSettingsWindow(harness, QSize(1180, 700), rig.state.get(), settings.get(), &updater);
  ASSERT_NE(model, nullptr);
  model->setSelectedSection(QStringLiteral("aiClients"));
  // Both sizes run over the same window, state and home, so the second round begins with what the
  // first one left, including the registration and a helper without its execute permission.
  for (const QSize size : {QSize(1180, 700), QSize(1600, 940)}) {
    SCOPED_TRACE(size.width());
    ViewHarness::resize(window, size);
    harness.settle(window);
    // The items are looked up again at each call, because a refresh may rebuild the rows and a
    // pointer kept from before would then dangle. A missing row or badge gives an empty label,
    // which fails the comparison instead of crashing.
    const auto line = [&] { return findNamed(window->contentItem(), QStringLiteral("registrationMessage")); };
    const auto badge = [&] {
      QQuickItem* card = findNamed(window->contentItem(), QStringLiteral("client-claudeCli"));
      QQuickItem* item = card != nullptr ? findNamed(card, QStringLiteral("clientBadge")) : nullptr;
      return item != nullptr ? item->property("label").toString() : QString();
    };
    // The controller has to finish its work before the window is settled, since the rows are drawn
    // from its result. The window is settled even when the controller did not finish, and the
    // result is returned for the caller to assert on.
    const auto settled = [&] {
      const bool done = halvern_ui::testing::settleLocalMcp(rig.state->localMcpController());
      harness.settle(window);
      return done;
    };
    ::chmod(fixture.commandPath().c_str(), 0755);
    // The mode 0755 set just above makes the helper executable again, which undoes the 0600 that
    // ends each round.
    testing::clickCentre(window, findNamed(window->contentItem(), QStringLiteral("registerClients")));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(isShown(line()));
    const QString registered = line()->property("text").toString();
    // Either message is right: the first round has something to register, while a later one can
    // find the client registered already. The badge must read Registered in both cases.
    EXPECT_TRUE(registered.startsWith(QStringLiteral("Registered Halvern MCP in ")) ||
                registered == QStringLiteral("No supported local AI client needed an MCP registration update."))
        << registered.toStdString();
    EXPECT_EQ(badge(), QStringLiteral("Registered"));

    // The helper is gone since: the refreshed row is unavailable, and nothing above it
    // still claims the registration.
    ::chmod(fixture.commandPath().c_str(), 0600);
    // With mode 0600 the helper's file still exists but cannot be run, and that alone must turn
    // the row to Unavailable.
    testing::clickCentre(window, findNamed(window->contentItem(), QStringLiteral("refreshClients")));
    ASSERT_TRUE(settled());
    EXPECT_EQ(badge(), QStringLiteral("Unavailable"));
    EXPECT_FALSE(isShown(line())) << line()->property("text").toString().toStdString();
    // The width is part of the name so that the second size does not overwrite the first one's
    // picture.
    harness.screenshot(window, "settings-ai-clients-refreshed-" + std::to_string(size.width()));
  }
}

// prefs is null until the test sets it to the store. The refusing object stands for a store that
// rejects a change: it puts flag back to false as soon as it turns true, and its tier of 99
// matches no option of its picker. The withEmptyList and withoutList columns differ only by the
// empty validation list. As the columns use a spacing of 8, a list that stayed visible at zero
// height would still make the first one 8 taller.
constexpr const char* kKitGallery = R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.SettingsView

Rectangle {
    id: host
    property QtObject prefs: null
    color: HalvernDesign.windowBackground
    QtObject {
        id: refusing
        property bool flag: false
        property int tier: 99
        onFlagChanged: if (flag) flag = false
    }
    RowLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 24
        ColumnLayout {
            Layout.preferredWidth: 420
            Layout.alignment: Qt.AlignTop
            spacing: 8
            SettingsCard {
                title: "Card with a status"
                subtitle: "The subtitle under the title."
                status: ({label: "Pending Apply", tone: 1})
                SettingsRowCard {
                    Text { text: "A row card"; textFormat: Text.PlainText; color: HalvernDesign.textPrimary }
                }
                SettingsSetupCard {
                    title: "Setup card"
                    subtitle: "With a symbol and a badge."
                    systemImage: "checklist"
                    badge: "Ready"
                    color: HalvernDesign.statusSuccess
                    Text { text: "Indented content"; textFormat: Text.PlainText; color: HalvernDesign.textSecondary }
                }
            }
            SettingsCard { objectName: "plainCard"; title: "Card without a status"; subtitle: "" }
            SettingsCard { objectName: "unlabelledCard"; title: "Card with an unlabelled status"; status: ({label: "", tone: 0}) }
            SettingsChecklistRow { title: "Done step"; detail: "Complete."; isComplete: true; actionTitle: "Review" }
            SettingsChecklistRow { title: "Open step"; detail: "To review."; isComplete: false; actionTitle: "Review" }
            RowLayout {
                spacing: 8
                SettingsBadge { label: "Ready"; color: HalvernDesign.statusSuccess }
                SettingsMiniStatusBadge {
                    objectName: "longMini"
                    Layout.maximumWidth: 120
                    label: "123456789012345678901234567890123456789012345678901234567890"
                    color: HalvernDesign.statusWarning
                }
            }
            SettingsNotice { objectName: "notice"; title: "<b>x</b>"; detail: "<i>engine</i> said so"; color: HalvernDesign.statusWarning }
            SettingsValidationList {
                issues: [{id: "a-error-Bad", severity: "error", message: "Use a full http:// or https:// browser debug endpoint."},
                         {id: "a-warning-Doubt", severity: "warning", message: "Most Chromium debug endpoints end with /json or /json/list."}]
            }
            SettingDivider {}
        }
        ColumnLayout {
            Layout.preferredWidth: 360
            Layout.alignment: Qt.AlignTop
            spacing: 8
            ColumnLayout {
                objectName: "withEmptyList"
                spacing: 8
                Text { text: "above"; textFormat: Text.PlainText }
                SettingsValidationList { issues: [] }
                Text { text: "below"; textFormat: Text.PlainText }
            }
            ColumnLayout {
                objectName: "withoutList"
                spacing: 8
                Text { text: "above"; textFormat: Text.PlainText }
                Text { text: "below"; textFormat: Text.PlainText }
            }
            SettingsSwitch { objectName: "safeSwitch"; text: "Operator-safe mode"; store: host.prefs; key: "operatorSafeModeEnabled" }
            SettingsSwitch { objectName: "refusingSwitch"; text: "Refused"; store: refusing; key: "flag" }
            SettingsPicker {
                objectName: "tierPicker"
                label: "Privacy tier"
                store: host.prefs
                key: "exportPrivacyTier"
                model: [{value: 0, title: "Redacted"}, {value: 1, title: "Operator"}, {value: 2, title: "Full"}]
            }
            SettingsPicker {
                objectName: "unknownPicker"
                label: "Unknown"
                store: refusing
                key: "tier"
                model: [{value: 0, title: "A"}, {value: 1, title: "B"}]
            }
            SettingsTextField { objectName: "tarnelField"; Layout.fillWidth: true; store: host.prefs; key: "tarnelEndpoint" }
        }
    }
}
)";

// The keys go to whichever item has focus in the window, so the field must be clicked first. Each
// character is a separate press and release, and an empty string sends none.
void typeInto(QQuickWindow* window, const char* text) {
  for (const char* c = text; *c != 0; ++c) QTest::keyClick(window, *c);
}

// Segments are named after their option's value. A picker with two options has no segment-2, hence
// the null check; such a segment counts as not checked.
bool anySegmentChecked(QQuickItem* picker) {
  for (const char* value : {"segment-0", "segment-1", "segment-2"}) {
    QQuickItem* segment = findNamed(picker, QString::fromLatin1(value));
    if (segment != nullptr && segment->property("checked").toBool()) return true;
  }
  return false;
}

TEST(SettingsKitView, GalleryOfEveryComponentAndTheSharedInputs) {
  StateRig<> rig;
  auto settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(kKitGallery, {860, 700});
  ASSERT_NE(window, nullptr);
  QQuickItem* root = window->contentItem()->childItems().front();
  // The gallery is loaded from text alone, so the store is handed over afterwards. The inputs bind
  // to host.prefs and pick it up when the property changes.
  root->setProperty("prefs", QVariant::fromValue<QObject*>(settings.get()));
  harness.settle(window);
  harness.settle(window);
  const auto named = [&](const char* name) { return findNamed(window->contentItem(), QString::fromLatin1(name)); };

  QQuickItem* mini = findNamed(named("longMini"), QStringLiteral("miniBadgeText"));
  ASSERT_NE(mini, nullptr);
  // The label is sixty digits with no place to break, in a badge at most 120 wide. It must be
  // shortened on one line, neither wrapped nor allowed to widen the row.
  EXPECT_EQ(mini->property("lineCount").toInt(), 1);
  EXPECT_TRUE(mini->property("truncated").toBool());
  QQuickItem* noticeTitle = findNamed(named("notice"), QStringLiteral("noticeTitle"));
  EXPECT_EQ(noticeTitle->property("text").toString(), QStringLiteral("<b>x</b>"));
  // The unchanged text alone would not show how it is drawn. The plain format is what makes the
  // tags appear as characters rather than as bold type.
  EXPECT_EQ(noticeTitle->property("textFormat").toInt(), Qt::PlainText);
  const QStringList rich = richTexts(window->contentItem());
  EXPECT_TRUE(rich.isEmpty()) << rich.join(u'|').toStdString();
  EXPECT_EQ(named("withEmptyList")->height(), named("withoutList")->height()) << "an empty list takes no room";
  // A card given no status and a card whose status has an empty label must both hide the badge, or
  // an empty pill would show beside the title.
  for (const char* card : {"plainCard", "unlabelledCard"}) {
    EXPECT_FALSE(findNamed(named(card), QStringLiteral("cardStatus"))->isVisible()) << card;
  }
  harness.screenshot(window, "settings-kit");

  // The switch shows the store's value; a refused change shows none.
  const bool safe = settings->operatorSafeModeEnabled();
  testing::clickCentre(window, named("safeSwitch"));
  EXPECT_EQ(settings->operatorSafeModeEnabled(), !safe);
  EXPECT_EQ(named("safeSwitch")->property("checked").toBool(), !safe);
  // Changing the store directly after a click proves that the switch's binding survived the click.
  // A control that assigned its own checked value would have broken the binding and kept showing
  // the old one.
  settings->setOperatorSafeModeEnabled(safe);
  EXPECT_EQ(named("safeSwitch")->property("checked").toBool(), safe);
  // The click sets flag to true and the object puts it back at once, so the switch must end up
  // unchecked even though the user pressed it.
  testing::clickCentre(window, named("refusingSwitch"));
  EXPECT_FALSE(named("refusingSwitch")->property("checked").toBool());

  // The picker: a press asks the store; an unknown value checks no segment.
  testing::clickCentre(window, findNamed(named("tierPicker"), QStringLiteral("segment-2")));
  EXPECT_EQ(settings->exportPrivacyTier(), ExportPrivacyTier::full);
  EXPECT_TRUE(findNamed(named("tierPicker"), QStringLiteral("segment-2"))->property("checked").toBool());
  // Its value of 99 matches neither 0 nor 1. Falling back to the first option would show a setting
  // that the store does not hold.
  EXPECT_FALSE(anySegmentChecked(named("unknownPicker")));

  // The field writes each keystroke and follows the store.
  QQuickItem* field = named("tarnelField");
  // The click gives the field focus, and it keeps it for the rest of the test, through the reset
  // as well.
  testing::clickCentre(window, field);
  typeInto(window, "/r");
  EXPECT_EQ(settings->tarnelEndpoint(), QStringLiteral("/r"));
  // Each key press writes to the store, and the store's change comes back to the field. Getting
  // /run from two rounds of typing shows that this echo does not move the cursor or drop
  // characters.
  typeInto(window, "un");
  EXPECT_EQ(settings->tarnelEndpoint(), QStringLiteral("/run"));
  settings->resetToDefaults();
  EXPECT_EQ(field->property("text").toString(), QString()) << "a reset shows at once";
  // Typing after the reset starts from an empty field. Had the old text lingered in the editor,
  // the store would now hold it together with the new characters instead of /x.
  typeInto(window, "/x");
  EXPECT_EQ(settings->tarnelEndpoint(), QStringLiteral("/x"));
}

}  // namespace
}  // namespace halvern_ui::settingsview
