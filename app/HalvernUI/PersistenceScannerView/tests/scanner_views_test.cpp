// The scanner page offscreen over the application state, the fake engine answering its
// scans: the loading, empty and report faces, every section of a truncated 4 000-item
// report with only the visible rows built, the keys, engine texts read literally, the
// detail lines' middle elision, and a column's value on two lines before it is cut. Light
// and dark screenshots at the smallest size.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>

#include "halvern/ui/persistencescanner/desktop_actions.h"
#include "halvern/ui/persistencescanner/persistence_scanner_model.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"
#include "request_test_support.h"
#include "scanner_fixtures.h"

namespace halvern_ui::persistence {
namespace {

using halvern_ui::testing::answerOf;
using halvern_ui::testing::countNamed;
using halvern_ui::testing::errorAnswer;
using halvern_ui::testing::findNamed;
using halvern_ui::testing::isHidden;
using halvern_ui::testing::isShown;
using halvern_ui::testing::showsText;
using halvern_ui::testing::Match;
using halvern_ui::testing::Visibility;
using halvern_ui::testing::HeldStateRig;
using halvern_ui::testing::ViewHarness;
using testing::ScannerItem;

// The System workspace's module area at the window's smallest size.
constexpr QSize kScannerSmallest{880, 600};

// The rig is declared before the harness, and members are destroyed in reverse order, so the
// harness goes first and the application state is still alive while it is torn down. The three raw
// pointers are views into what the harness loaded. Keep this order when adding members.
struct ScannerPage {
  HeldStateRig rig;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* view = nullptr;
  PersistenceScannerViewModel* model = nullptr;

  // When the host does not load, the constructor returns with view and model still null. A
  // constructor cannot carry a fatal assertion, so each test asserts on window before it touches
  // anything else of the page.
  explicit ScannerPage(QSize size = kScannerSmallest) {
    window = harness.loadItem(halvern_ui::testing::pageHost("Halvern.PersistenceScannerView", "PersistenceScannerView",
                                                         {.settings = false, .focus = true}),
                              size);
    if (window == nullptr) return;
    QQuickItem* root = window->contentItem()->childItems().front();
    // Handing the state to the host is what brings the page to life: after the settle below, the
    // model already reports the loading face. The scan's task is held by the rig, so the engine
    // has not been called yet and a test can still choose the answer.
    root->setProperty("st", QVariant::fromValue<QObject*>(&rig.state()));
    view = root->property("view").value<QQuickItem*>();
    model = qobject_cast<PersistenceScannerViewModel*>(view->property("model").value<QObject*>());
    harness.settle(window);
  }
  // Completes a scan that is already waiting. The result has to be queued before runAll, because
  // the held task asks the engine for it as it runs. Called with no scan pending, it would leave
  // the result in the queue for a later call.
  void answer(halvern_ffi::JsonQueryResult result) {
    rig.engine().queue("persistenceScanJson", std::move(result));
    rig.held.runAll();
    harness.settle(window);
    harness.settle(window);
  }
  // Searches the whole window, editable texts included, so a match may come from a section button
  // as well as from the page's body. The overload below decodes UTF-8, which expected texts such
  // as "1 user · 2 system" need.
  bool shows(const QString& text) { return showsText(window->contentItem(), text, {.edits = true}); }
  bool shows(const char* text) { return shows(QString::fromUtf8(text)); }
  QQuickItem* named(const char* name) { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  QQuickItem* list() { return view->property("list").value<QQuickItem*>(); }
  // The assertion returns from this helper, not from the calling test: with an unknown section
  // name the failure is recorded and the test goes on in the section it was in. The signal is
  // invoked directly, so neither the pointer nor the focus is involved; keyboard activation has
  // its own test.
  void press(const char* section) {
    QQuickItem* button = named((std::string("section-") + section).c_str());
    ASSERT_NE(button, nullptr) << section;
    QMetaObject::invokeMethod(button, "clicked");
    harness.settle(window);
    harness.settle(window);
  }
};

TEST(ScannerPageFaces, LoadingThenTheFailedScanThenScanNow) {
  ScannerPage page;
  ASSERT_NE(page.window, nullptr);
  ASSERT_NE(page.model, nullptr);
  EXPECT_EQ(page.model->face(), "loading") << "showing the page started a scan";
  EXPECT_TRUE(page.shows("Startup & persistence"));
  EXPECT_TRUE(page.shows(
      "What starts on this machine, where it comes from, whether it is active, and what deserves review."));
  EXPECT_TRUE(page.shows("Building lightweight startup inventory..."));
  page.harness.screenshot(page.window, "scanner-loading");

  // The answer fails the scan and carries markup on purpose. If the text were taken as rich text,
  // the tags would vanish from the page and the user would read a message the engine did not send.
  page.answer(errorAnswer("The scan could not read <b>/etc</b>."));
  EXPECT_TRUE(page.shows("No scan yet"));
  EXPECT_TRUE(page.shows("Run a fast scan to enumerate this machine's startup and persistence surface."));
  EXPECT_TRUE(page.shows("The scan could not read <b>/etc</b>.")) << "read literally";
  page.harness.screenshot(page.window, "scanner-empty");

  QQuickItem* scanNow = page.named("scanNowButton");
  ASSERT_NE(scanNow, nullptr);
  // The focus comes first because the window delivers a key to its focused item. Return then
  // starts a second scan, whose task stays held, so the loading face can be observed for as long
  // as the test needs it.
  scanNow->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(page.window, Qt::Key_Return);
  page.harness.settle(page.window);
  EXPECT_FALSE(page.shows("The scan could not read <b>/etc</b>.")) << "gone as the scan starts";
  EXPECT_TRUE(page.shows("Building lightweight startup inventory..."));
  EXPECT_EQ(page.rig.engine().callsOf("persistenceScanJson").size(), 1u) << "the second call waits in its task";
}

TEST(ScannerPageReport, EverySectionOfATruncatedInventory) {
  ScannerPage page;
  ASSERT_NE(page.window, nullptr);
  auto report = testing::scannerLargeReport(4000);
  // Index 1 is not a multiple of seven, so this item escapes the system switch and stays listed.
  // Its kind and risk put it near the top of All Items, where its row is built without scrolling;
  // further down, its label would not exist as an item and could not be found.
  report.items[1].kind = "user-launch-agent";  // the first group's riskiest row
  report.items[1].label = "<img src=x>";
  report.items[1].riskLevel = "danger";
  report.degraded = {{"root crontab", "The root crontab could not be read without root rights."}};
  page.answer(answerOf(report));
  ASSERT_EQ(page.model->face(), "report");
  EXPECT_TRUE(page.shows("Inventory reached the safety cap. Results are truncated to keep Halvern responsive."));
  EXPECT_TRUE(page.shows("How to use this scan"));
  EXPECT_TRUE(page.shows("4000")) << "Summary counts the report's total";
  // Every seventh item is the system's own, hidden by the switch.
  EXPECT_TRUE(page.shows("Summary and its cards count all 4000 entries of the scan; Attention, Active Now and All "
                         "Items count the entries they list (572 system entries hidden)."));
  page.harness.screenshot(page.window, "scanner-summary");

  page.press("allItems");
  EXPECT_TRUE(page.shows("All startup items"));
  // The system entries sit at indices 0, 7, 14 and so on up to 3997, which is 571 × 7. Counting
  // index 0 that makes 572, and 4000 − 572 leaves 3428 rows in this section.
  EXPECT_TRUE(page.shows("572 system entries hidden"));
  EXPECT_TRUE(page.shows("<img src=x>")) << "the riskiest row, read literally";
  EXPECT_TRUE(page.shows("systemd user unit (user)"));
  // The prefix ends in a hyphen, so it counts rows and not their headers, whose names begin with
  // "rowHeader-". The lower bound matters too: a list that built nothing would otherwise pass the
  // limit below.
  const int built = countNamed(page.list(), "row-", Match::Prefix, Visibility::Own);
  EXPECT_GT(built, 0);
  EXPECT_LT(built, 60) << "only the visible rows of " << page.model->rows()->rowCount();
  page.harness.screenshot(page.window, "scanner-all-items");

  // End reaches the last group, Home the page header again.
  page.list()->forceActiveFocus(Qt::TabFocusReason);
  // The list holds the focus here, so End is its own key handling and not a scroll set by the
  // test. Jumping across thousands of rows must not leave the passed ones built, which is why the
  // count is taken again at the far end.
  QTest::keyClick(page.window, Qt::Key_End);
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows("timer")) << "the unknown kind's group closes the list";
  EXPECT_LT(countNamed(page.list(), "row-", Match::Prefix, Visibility::Own), 60);
  QTest::keyClick(page.window, Qt::Key_PageUp);
  QTest::keyClick(page.window, Qt::Key_Home);
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows("Startup & persistence"));

  page.press("attention");
  EXPECT_TRUE(page.shows("Attention"));
  page.harness.screenshot(page.window, "scanner-attention");
  page.press("activeNow");
  // This test sets no snapshot, so no item can be linked to a process and the section falls back
  // to its empty texts although the report holds 4000 entries.
  EXPECT_TRUE(page.shows("No active startup items"));
  EXPECT_TRUE(page.shows("No startup entries are currently linked to live process metrics."));
  page.harness.screenshot(page.window, "scanner-active-now");

  page.press("locations");
  EXPECT_TRUE(page.shows("Scanned locations"));
  EXPECT_FALSE(page.shows("/etc/systemd/system")) << "closed at first";
  EXPECT_TRUE(page.shows("Unavailable sources"));
  EXPECT_TRUE(page.shows("The root crontab could not be read without root rights."));
  // Holds together with the check above because shows() compares whole texts: the reason itself
  // contains the words "root crontab", so a substring search would find them. What is ruled out is
  // a separate label repeating the source.
  EXPECT_FALSE(page.shows("root crontab")) << "the reason names its source";
  QQuickItem* disclosure = page.named("disclosure-Scanned locations");
  ASSERT_NE(disclosure, nullptr);
  disclosure->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(page.window, Qt::Key_Space);
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows("/etc/systemd/system"));
  page.harness.screenshot(page.window, "scanner-locations");
}

TEST(ScannerPageLiveRows, ANewSnapshotMovesTheLinkedRowsAndKeepsThePlace) {
  ScannerPage page;
  ASSERT_NE(page.window, nullptr);
  page.answer(answerOf(testing::scannerLargeReport(4000)));
  page.press("allItems");
  page.list()->setProperty("contentY", 3000);
  page.harness.settle(page.window);
  // The pointer is taken once and read after every snapshot and section change, so the model has
  // to keep one rows object and update it in place. The lambda below copies the ids out, since a
  // reference would change along with the rows and could not serve as the earlier state.
  const auto* rows = page.model->rows();
  const auto idsOf = [&] {
    std::vector<QString> out;
    for (const auto& row : rows->rows()) out.push_back(row.id);
    return out;
  };
  const auto before = idsOf();

  // The items running tool-7 become active and rise to the top of their rank.
  page.rig.state().setSnapshot(
      testing::scannerSnapshot({testing::scannerEntity("e", {{5, "/usr/bin/tool-7", "tool-7"}})}));
  page.harness.settle(page.window);
  // Rows that become active move up past the reader's position, so the content above it changes.
  // The offset must still be exactly 3000; a list that went back to its start or followed a moved
  // row would fail here.
  EXPECT_DOUBLE_EQ(page.list()->property("contentY").toDouble(), 3000) << "the reader keeps the place";
  EXPECT_NE(idsOf(), before);
  // Refers to the report the state holds rather than a copy. expectedOf reads it until the end of
  // the test, which works because only snapshots change from here on and no further scan replaces
  // the report.
  const auto& report = *page.rig.state().persistenceScanReport();
  // Rebuilds the row order independently of the rows: kinds in the order groupedKinds gives, and
  // within a kind the order of the list. For a list 3, 1, 2 with kinds b, a, b and a kind order of
  // b, a, the result is 3, 2, 1.
  const auto expectedOf = [&](const std::vector<std::size_t>& list) {
    std::vector<QString> out;
    for (const auto& kind : groupedKinds(report.items, list)) {
      for (const std::size_t i : list) {
        if (report.items[i].kind == kind) out.push_back(QString::fromStdString(report.items[i].id()));
      }
    }
    return out;
  };
  EXPECT_EQ(idsOf(), expectedOf(page.model->content().allItems)) << "the moved rows are the new order";

  page.press("attention");
  // The page header is the list's header and lies above the first row, at negative offsets. A
  // value below zero therefore means the header is in view, and that the 3000 of the former
  // section was not carried over.
  EXPECT_LT(page.list()->property("contentY").toDouble(), 0) << "another section starts at its header";

  // Active Now: other processes run, so rows leave and others come.
  page.press("activeNow");
  const auto runningSeven = idsOf();
  // The new snapshot replaces the former one whole: tool-7 is no longer in it, so its rows must
  // leave while those of tool-8 arrive. Comparing with the model's own list afterwards catches a
  // row that was left behind or put in the wrong place.
  page.rig.state().setSnapshot(
      testing::scannerSnapshot({testing::scannerEntity("e", {{6, "/usr/bin/tool-8", "tool-8"}})}));
  page.harness.settle(page.window);
  EXPECT_NE(idsOf(), runningSeven);
  EXPECT_EQ(idsOf(), expectedOf(page.model->content().activeNow));
}

TEST(ScannerPageKeys, TabReachesTheSectionButtonsAndSpaceOrReturnSelects) {
  ScannerPage page({1180, 760});
  ASSERT_NE(page.window, nullptr);
  auto report = testing::scannerReport({ScannerItem("login-item", "/home/a/.config/autostart/a.desktop").label("a")});
  report.scannedLocations = {"/home/a/.config/autostart"};
  page.answer(answerOf(report));
  page.window->requestActivate();
  page.list()->forceActiveFocus(Qt::TabFocusReason);
  QStringList reached;
  // Sixteen steps are an upper bound, not the number of stops. The names are collected and looked
  // up afterwards, so the test requires that each control can be reached but does not fix the tab
  // order.
  for (int i = 0; i < 16; ++i) {
    QTest::keyClick(page.window, Qt::Key_Tab);
    if (QQuickItem* focused = page.window->activeFocusItem()) reached << focused->objectName();
  }
  EXPECT_TRUE(reached.contains("section-summary")) << reached.join(",").toStdString();
  EXPECT_TRUE(reached.contains("section-locations")) << reached.join(",").toStdString();
  EXPECT_TRUE(reached.contains("fastRescanButton")) << reached.join(",").toStdString();
  EXPECT_TRUE(reached.contains("deepAuditButton")) << reached.join(",").toStdString();
  EXPECT_TRUE(reached.contains("scannerSearchField")) << reached.join(",").toStdString();

  page.named("section-allItems")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(page.window, Qt::Key_Space);
  EXPECT_EQ(page.model->selectedSection(), "allItems");
  page.named("section-locations")->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(page.window, Qt::Key_Return);
  EXPECT_EQ(page.model->selectedSection(), "locations");
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows("All sources available"));
  page.harness.screenshot(page.window, "scanner-locations-wide");
}

// Keeps what the cards asked of the desktop.
class ScannerRecordingDesktop final : public DesktopActions {
 public:
  // Each call is appended, so a test can check the order and the number of requests as well as
  // their paths, and nothing is opened on the machine running it.
  std::vector<std::string> revealed;
  std::vector<std::string> opened;
  std::vector<QString> copied;
  void reveal(const std::string& path) override { revealed.push_back(path); }
  void openAsText(const std::string& path) override { opened.push_back(path); }
  void copyText(const QString& text) override { copied.push_back(text); }
};

TEST(ScannerPageRows, TheStripThePickerAndAnExpandedRowWithItsCards) {
  ScannerPage page;
  ASSERT_NE(page.window, nullptr);
  ScannerRecordingDesktop desktop;
  page.model->setDesktopActions(&desktop);
  auto report = testing::scannerReport(
      {ScannerItem("login-item", "/home/a/.config/autostart/chat.desktop")
           .label("Chat")
           .program("/usr/bin/chat")
           .risk("warning")
           .user()
           .reasons({"Starts from the home folder"}),
       ScannerItem("cron", "crontab (current user)").label("backup").program("*/5 * * * * backup.sh").risk("review"),
       ScannerItem("launch-daemon", "/etc/systemd/system/pkg.service").label("pkg").apple()},
      "deep");
  report.scanDurationMillis = 240;
  // The counts are set by hand and agree with the three items, 1 + 2 = 3. The strip shows them as
  // they stand, so the package item counts although its row is hidden.
  report.summary.userScopeCount = 1;
  report.summary.systemScopeCount = 2;
  report.summary.warningCount = 1;
  // The process path equals the program of the first item, which is what links pid 77 to it. The
  // entity's id "chat" is what Focus in Monitor must hand to the state further down. The snapshot
  // is in place before the report arrives, so the link exists from the first showing.
  page.rig.state().setSnapshot(
      testing::scannerSnapshot({testing::scannerEntity("chat", {{77, "/usr/bin/chat", "chat", 3.5f, 64u << 20}}, 12)}));
  page.answer(answerOf(report));
  ASSERT_EQ(page.model->face(), "report");

  // The strip over every item, the hidden package item too.
  EXPECT_TRUE(page.shows("ENTRIES"));
  EXPECT_TRUE(page.shows("1 user · 2 system"));
  EXPECT_TRUE(page.shows("PACKAGE VERIFICATION"));
  EXPECT_TRUE(page.shows("240 ms"));
  EXPECT_TRUE(page.shows("Deep audit includes package verification. Runtime impact is joined from the live Monitor snapshot."));
  EXPECT_TRUE(page.shows("Hide Debian/System"));
  EXPECT_TRUE(isHidden(page.named("filterPicker"))) << "only in All Items";
  page.harness.screenshot(page.window, "scanner-strip");

  page.press("allItems");
  QQuickItem* picker = page.named("filterPicker");
  ASSERT_NE(picker, nullptr);
  EXPECT_TRUE(isShown(picker));
  EXPECT_LE(page.named("scannerSearchField")->width(), 360.0);
  picker->forceActiveFocus(Qt::TabFocusReason);
  // Left takes the filter to "system" and Right brings it back. The test has to end on "all",
  // because the steps below open both the chat row, which belongs to the user, and the cron row.
  QTest::keyClick(page.window, Qt::Key_Left);
  EXPECT_EQ(page.model->filter(), "system");
  QTest::keyClick(page.window, Qt::Key_Right);
  EXPECT_EQ(page.model->filter(), "all");
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows("Autostart entry"));
  EXPECT_TRUE(page.shows("1 active"));
  page.harness.screenshot(page.window, "scanner-all-items-picker");

  // Space on a header expands its row; the cards act on the first match.
  const QString chat = QString::fromStdString(report.items[0].id());
  QQuickItem* header = page.named(("rowHeader-" + chat.toStdString()).c_str());
  ASSERT_NE(header, nullptr);
  header->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(page.window, Qt::Key_Space);
  page.harness.settle(page.window);
  EXPECT_EQ(page.model->expandedItemID(), chat);
  EXPECT_TRUE(page.shows("Runtime Impact"));
  EXPECT_TRUE(page.shows("Load process details to see parent and children."));
  QStringList reached;
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(page.window, Qt::Key_Tab);
    if (QQuickItem* focused = page.window->activeFocusItem()) reached << focused->objectName();
  }
  EXPECT_TRUE(reached.contains("cardButton-Reveal source")) << "Tab goes on into the cards: " << reached.join(",").toStdString();
  // Invoking the signal would reach the handler even of a disabled button, so the enabled state is
  // checked first. False stands for a missing button as well as a disabled one; the cron row's
  // checks below accept either.
  const auto click = [&](const char* title) {
    QQuickItem* button = page.named((std::string("cardButton-") + title).c_str());
    if (button == nullptr) return false;
    if (!button->isEnabled()) return false;
    QMetaObject::invokeMethod(button, "clicked");
    page.harness.settle(page.window);
    return true;
  };
  ProcessInspectionReportModel inspection;
  inspection.pid = 77;
  inspection.parentPid = 1;
  inspection.childPids = {78, 79};
  inspection.user = "alice";
  // Loading details follows the same pattern as a scan: the answer is queued, the click leaves a
  // held task, and runAll lets it call the engine. Before that the card still shows its prompt.
  page.rig.engine().queue("processInspectJson", answerOf(inspection));
  ASSERT_TRUE(click("Load details"));
  page.rig.held.runAll();
  page.harness.settle(page.window);
  const auto inspections = page.rig.engine().callsOf("processInspectJson");
  ASSERT_EQ(inspections.size(), 1u);
  EXPECT_EQ(std::get<std::uint32_t>(inspections[0].arguments.at(0)), 77u);
  EXPECT_TRUE(page.shows("PID 1")) << "the inspection redrew Children";
  EXPECT_TRUE(page.shows("alice"));
  EXPECT_FALSE(page.shows("Load process details to see parent and children."));
  ASSERT_TRUE(click("Inspect live process"));
  page.rig.held.runAll();
  // No second answer is queued, since just the request matters here. Two calls show that
  // inspecting asks the engine again for pid 77 instead of reusing the details already loaded.
  ASSERT_EQ(page.rig.engine().callsOf("processInspectJson").size(), 2u);
  EXPECT_EQ(std::get<std::uint32_t>(page.rig.engine().callsOf("processInspectJson")[1].arguments.at(0)), 77u);

  ASSERT_TRUE(click("Focus in Monitor"));
  EXPECT_EQ(page.rig.state().monitorFocusEntityID(), std::optional<std::string>("chat"));
  ASSERT_TRUE(click("Reveal target"));
  ASSERT_TRUE(click("Reveal source"));
  ASSERT_TRUE(click("Open source file"));
  EXPECT_EQ(desktop.revealed, (std::vector<std::string>{"/usr/bin/chat", "/home/a/.config/autostart/chat.desktop"}));
  EXPECT_EQ(desktop.opened, (std::vector<std::string>{"/home/a/.config/autostart/chat.desktop"}));
  ASSERT_TRUE(click("Copy diagnostic"));
  ASSERT_EQ(desktop.copied.size(), 1u);
  EXPECT_TRUE(desktop.copied[0].contains("\nActive PIDs: 77\n"));
  QMetaObject::invokeMethod(page.list(), "positionViewAtIndex", Q_ARG(int, 0), Q_ARG(int, 1 /* Beginning */));
  page.harness.settle(page.window);
  page.harness.screenshot(page.window, "scanner-expanded");

  // Another header expands its row and collapses the first; a cron entry reveals nothing.
  const QString cron = QString::fromStdString(report.items[1].id());
  QQuickItem* cronHeader = page.named(("rowHeader-" + cron.toStdString()).c_str());
  ASSERT_NE(cronHeader, nullptr);
  cronHeader->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(page.window, Qt::Key_Return);
  page.harness.settle(page.window);
  EXPECT_EQ(page.model->expandedItemID(), cron);
  EXPECT_FALSE(page.shows("alice")) << "one row open at a time";
  EXPECT_TRUE(page.shows("Cron entries are shell commands, not a single packaged executable."));
  EXPECT_FALSE(click("Reveal target"));
  EXPECT_FALSE(click("Open source file"));
  EXPECT_FALSE(click("Reveal source"));
  EXPECT_EQ(desktop.revealed.size(), 2u);
  // The cron header still has the focus from the Return above, so the same row is toggled a second
  // time. No expanded row is expressed as an empty id.
  QTest::keyClick(page.window, Qt::Key_Space);
  page.harness.settle(page.window);
  EXPECT_EQ(page.model->expandedItemID(), "") << "its own header collapses it";

  // The scan buttons start a deep scan and stay disabled until it ends.
  ASSERT_TRUE(isShown(page.named("deepAuditButton")));
  // The held task is never run, so the scan stays in progress to the end of the test. That is what
  // makes the disabled buttons and the spinner observable without a race.
  QMetaObject::invokeMethod(page.named("deepAuditButton"), "clicked");
  page.harness.settle(page.window);
  EXPECT_TRUE(page.rig.state().persistenceScanIsLoading());
  EXPECT_FALSE(page.named("deepAuditButton")->isEnabled());
  EXPECT_FALSE(page.named("fastRescanButton")->isEnabled());
  EXPECT_TRUE(isShown(page.named("scanSpinner")));
}

TEST(ScannerDetailLine, ALongValueIsShortenedInTheMiddleAndShownWholeOnHover) {
  ViewHarness harness;
  QQuickWindow* window = harness.loadItem(R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.PersistenceScannerView

Rectangle {
    color: HalvernDesign.windowBackground
    DetailCard {
        width: 260
        title: "Source"
        symbol: "doc.text"
        DetailLine { objectName: "short"; Layout.fillWidth: true; label: "Path"; value: "/etc/a.service"; monospaced: true }
        DetailLine {
            objectName: "long"
            Layout.fillWidth: true
            label: "Program"
            value: "/opt/vendor/a-very-long-folder-name/another-long-folder-name/and-one-more/bin/the-program-itself"
        }
    }
}
)", {300, 220});
  ASSERT_NE(window, nullptr);
  harness.settle(window);
  QQuickItem* shortLine = findNamed(window->contentItem(), "short");
  QQuickItem* longLine = findNamed(window->contentItem(), "long");
  ASSERT_NE(shortLine, nullptr);
  ASSERT_NE(longLine, nullptr);
  EXPECT_FALSE(shortLine->property("elided").toBool());
  EXPECT_EQ(shortLine->property("shownText").toString(), "/etc/a.service");
  EXPECT_TRUE(longLine->property("elided").toBool());
  const QString shown = longLine->property("shownText").toString();
  EXPECT_TRUE(shown.startsWith("/opt/vendor/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("the-program-itself")) << shown.toStdString();
  // U+2026 is the single ellipsis character, not three dots. Together with the two checks above it
  // pins the cut to the middle: the folder a path starts in and the program's name at its end both
  // survive.
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_TRUE(showsText(window->contentItem(), "PROGRAM", {.edits = true}));
  harness.screenshot(window, "scanner-detail-card");
}

// A column's value too wide for its column takes a second line beside the title's three,
// and is cut only when two lines do not hold it; the header keeps its height and the
// columns' titles stay in line.
TEST(ScannerPageRows, AColumnsValueIsCutOnlyWhenTwoLinesDoNotHoldIt) {
  ScannerPage page;
  ASSERT_NE(page.window, nullptr);
  const std::string longest = "Vendor systemd service started by a generator from a drop-in of another unit";
  auto vendor = ScannerItem("launch-daemon", "/usr/lib/systemd/system/kmod-static-nodes.service").label("kmod-static-nodes.service");
  vendor.item.mechanism = "Vendor systemd service";
  auto plain = ScannerItem("launch-daemon", "/usr/lib/systemd/system/a.service").label("a.service");
  auto longer = ScannerItem("launch-daemon", "/usr/lib/systemd/system/b.service").label("b.service");
  longer.item.mechanism = longest;
  page.answer(answerOf(testing::scannerReport({vendor, plain, longer}, "deep")));
  page.press("allItems");
  // The first value is too wide for one line but fits two, the second fits one, and the third
  // exceeds two. Only the third may report being truncated.
  const struct {
    QString value;
    bool cut;
  } cases[] = {{"Vendor systemd service", false}, {"systemd", false}, {QString::fromStdString(longest), true}};
  std::vector<QQuickItem*> values;
  // The explicit std::function type lets the lambda call itself by name. Hidden values are left
  // out of the collection but their children are still visited.
  const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
    if (item->objectName() == "columnValue" && isShown(item)) values.push_back(item);
    for (QQuickItem* child : item->childItems()) collect(child);
  };
  collect(page.window->contentItem());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.toStdString());
    const auto found = std::ranges::find_if(values, [&](QQuickItem* v) { return v->property("text").toString() == c.value; });
    ASSERT_NE(found, values.end());
    EXPECT_EQ((*found)->property("truncated").toBool(), c.cut);
    // Within its row's header: the second line takes no more height than the title's lines.
    QQuickItem* header = *found;
    while (header != nullptr && !header->objectName().startsWith("rowHeader-")) header = header->parentItem();
    ASSERT_NE(header, nullptr);
    // The value's own coordinates say nothing about the header, so its rectangle is mapped into it
    // first. The half pixel below allows for fractional layout positions.
    const QRectF inHeader = (*found)->mapRectToItem(header, QRectF(0, 0, (*found)->width(), (*found)->height()));
    EXPECT_LE(inHeader.bottom(), header->height() + 0.5);
    // The row's other values start where this one does: the columns' titles stay in line.
    for (QQuickItem* other : values) {
      QQuickItem* up = other;
      while (up != nullptr && up != header) up = up->parentItem();
      if (up == header) {
        // Values of other rows never reach this header while climbing and are skipped. Within the
        // row the tops must agree: a one-line value centred beside a two-line one would start
        // about half a line lower and fail.
        EXPECT_DOUBLE_EQ(other->mapToItem(header, QPointF()).y(), inHeader.top());
      }
    }
  }
  page.harness.screenshot(page.window, "scanner-all-items-two-line-values");
}

}  // namespace
}  // namespace halvern_ui::persistence
