// The History page offscreen over the application state and the fake engine: the loading
// and unavailable faces, the blocks in and out of safe mode, 300 entities after "Show all",
// the clear dialog with its keys, and engine texts read literally. Light and dark
// screenshots of each, at the page's smallest size.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <string>

#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/page_hosts.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"

namespace halvern_ui {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::isShown;
using halvern_ui::testing::showsText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using halvern_ui::testing::kNowMillis;

// Shares one generous limit between all the waits here, so a slow machine doesn't fail a test
// early. The result says whether done came true, so callers wrap it in EXPECT_TRUE.
bool historyWait(const std::function<bool()>& done) {
  return halvern_ui::testing::waitFor(done, 20'000);
}

// Each value follows from sequence and the entity's index alone, with no randomness, so the texts
// and screenshots repeat from run to run.
SystemSnapshot historyViewSnapshot(std::uint64_t sequence, std::size_t entities) {
  SystemSnapshot snapshot;
  snapshot.sequence = sequence;
  // Samples lie one minute apart and end before kNowMillis for sequences below 50: sequence 1 is
  // 49 minutes back, and sequence 48 is 3'000'000 - 2'880'000 = 120'000 ms back.
  snapshot.captured_at_millis = kNowMillis - 3'000'000 + sequence * 60'000;
  // Stays within 15 to 54: sequence 48 gives 15 + 336 % 40 = 31.
  snapshot.host.cpu_percent = static_cast<float>(15 + (sequence * 7) % 40);
  snapshot.host.memory_total_bytes = 16ull << 30;
  snapshot.host.memory_used_bytes = (6ull << 30) + (sequence % 5) * (300ull << 20);
  snapshot.host.network_receive_bps = 200'000 + (sequence % 4) * 90'000;
  snapshot.host.gpu_percent = static_cast<float>((sequence * 3) % 30);
  snapshot.host.wakeups_per_second = 180;
  for (std::size_t i = 0; i < entities; ++i) {
    halvern_model::EntitySnapshot entity;
    entity.entity_id = "entity-" + std::to_string(i);
    // The first entity's name is markup on purpose. A text item that read it as rich text would
    // draw a bold x, and the tests look for the tags themselves.
    entity.display_name = i == 0 ? "<b>x</b>" : "Process " + std::to_string(i);
    // Scores fall from 60 to 1 over sixty entities and then start again, so with 300 entities each
    // score is shared by five. The second term moves them by 0 to 2 between samples.
    entity.friction.total_score = static_cast<float>(60 - (i % 60)) + static_cast<float>(sequence % 3);
    entity.metrics.cpu_percent = static_cast<float>(i % 90);
    entity.metrics.network_receive_bps = i * 1024;
    snapshot.entities.push_back(std::move(entity));
  }
  return snapshot;
}

// Sequences start at 1 and rise, so the list runs from oldest to newest. A count of 0 gives an
// empty list.
SnapshotList historyViewSnapshots(std::size_t count, std::size_t entities) {
  SnapshotList out;
  for (std::size_t i = 1; i <= count; ++i) out.push_back(historyViewSnapshot(i, entities));
  return out;
}

// The member order matters. settings is built from rig.defaults, and the page holds bare pointers
// to rig.state and settings, so harness is declared after both and destroyed before them.
struct HistoryPage {
  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;

  // The page's smallest size: the main window's minimum less the workspace's rail.
  explicit HistoryPage(QSize size = {900, 640}) {
    window = harness.loadItem(halvern_ui::testing::loadedPageHost("Halvern.HistoryView", "HistoryView"), size);
    // A failed load leaves root null too, and a constructor can't use a fatal assertion. Each test
    // therefore asserts window first, before any helper dereferences it or root.
    if (window == nullptr) return;
    root = window->contentItem()->childItems().front();
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    root->setProperty("prefs", QVariant::fromValue<QObject*>(&settings));
    // Set last, so that the page appears with st and prefs already in place. The first test reads
    // historyVisible as true straight after this.
    root->setProperty("shown", true);
    harness.settle(window);
  }
  // Read from the host at each call instead of being kept, because the page comes and goes with
  // shown. model() dereferences the result, so it needs a live page.
  QQuickItem* view() const { return root->property("view").value<QQuickItem*>(); }
  QObject* model() const { return view()->property("model").value<QObject*>(); }
  // Gives null when no such item exists, which the tests use to prove absence. List rows are built
  // and dropped while scrolling, so look an item up again after moving the list.
  QQuickItem* named(const char* name) const { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  bool shows(const std::string& text) const {
    return showsText(window->contentItem(), QString::fromStdString(text));
  }
  void loadEnds() {
    // Moves the rig's scheduler on by hand instead of sleeping. Until this runs the page stays on
    // its loading face with Reload and Clear disabled.
    rig.scheduler.advance(std::chrono::milliseconds(100));
    harness.settle(window);
  }
  // The held snapshots, derived off the main thread and drawn.
  void show(const SnapshotList& snapshots) {
    rig.state->setHistorySnapshots(snapshots);
    rig.state->setHistoryLoadError(std::nullopt);
    // frictionSamples is the condition to wait for, not a list of samples. Both halves are needed:
    // the face alone doesn't tell whether the derivation from the new snapshots has finished.
    const auto frictionSamples = [&] { return model()->property("contentFace").toString() == "blocks" &&
                                              !model()->property("historyDerivedIsLoading").toBool(); };
    EXPECT_TRUE(historyWait(frictionSamples));
    harness.settle(window);
    harness.settle(window);
    QTest::qWait(600);  // the sparklines draw in
  }
  void click(QQuickItem* item) {
    // A fatal assertion returns from click() only. The calling test records the failure and runs
    // on, so it can't rely on the click having happened.
    ASSERT_NE(item, nullptr);
    // The mouse event goes to a point in the window, not to the item, so the item has to be
    // scrolled into view before it is clicked.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    harness.settle(window);
  }
};

TEST(HistoryPageView, LoadingThenUnavailableThenCleared) {
  HistoryPage page;
  ASSERT_NE(page.window, nullptr);
  EXPECT_TRUE(page.rig.state->plainFields().historyVisible) << "made: appeared";
  ASSERT_NE(page.named("loadingFace"), nullptr);
  EXPECT_TRUE(page.shows("Loading persisted history"));
  EXPECT_TRUE(page.shows("Preparing local history\u2026"));
  // Matches by prefix, so the test fixes the count but leaves open what follows it on the line.
  const testing::TextQuery prefix{.match = testing::Match::Prefix};
  EXPECT_FALSE(showsText(page.window->contentItem(), "12 samples in range", prefix))
      << "no summary line before the range's summary";
  halvern_bindings::HistoryRangeSummary loading;
  loading.range_count = 12;
  // A summary alone doesn't end the loading: the line appears, yet both buttons are still disabled
  // below.
  page.rig.state->setHistoryRangeSummary(loading);
  page.harness.settle(page.window);
  EXPECT_TRUE(showsText(page.window->contentItem(), "12 samples in range", prefix))
      << "the summary line under the progress line";
  EXPECT_FALSE(page.named("reloadButton")->isEnabled());
  EXPECT_FALSE(page.named("clearButton")->isEnabled());
  page.harness.screenshot(page.window, "history-loading");

  // The load ends with no snapshots handed over, which leads to the unavailable face and enables
  // Reload again.
  page.loadEnds();
  EXPECT_TRUE(page.shows("No persisted history yet"));
  EXPECT_TRUE(page.shows("Persisted history is unavailable for the selected range."));
  EXPECT_TRUE(page.named("reloadButton")->isEnabled());
  page.harness.screenshot(page.window, "history-unavailable");

  // Destroyed: disappeared.
  page.root->setProperty("shown", false);
  page.harness.settle(page.window);
  EXPECT_FALSE(page.rig.state->plainFields().historyVisible);
}

// One page walks through all the steps, and later ones build on earlier ones: the disclosure
// opened in safe mode is the flag that the range change must reset at the end. Safe mode is on
// from the start, without being set here.
TEST(HistoryPageView, BlocksInAndOutOfSafeModeWithLiteralNames) {
  HistoryPage page;
  ASSERT_NE(page.window, nullptr);
  page.loadEnds();
  halvern_bindings::HistoryRangeSummary summary;
  summary.range_count = 48;
  summary.snapshot_count = 1200;
  summary.store_bytes = 48ull << 20;
  summary.wal_bytes = 3ull << 20;
  page.rig.state->setHistoryRangeSummary(summary);
  page.rig.state->setHistoryLoadStatus(std::string("Loaded 48 of 48 persisted samples in 12 ms."));
  // The fraction isn't shown: the coverage block is expected to read "12 ms".
  page.rig.state->setHistoryLastLoadDurationMillis(12.4);
  page.show(historyViewSnapshots(48, 30));
  for (const char* text : {"Host trend", "Friction", "CPU", "Memory", "Network", "GPU", "Before / After across range",
                           "Most recurring entities", "30 recurring entities derived from 48 persisted samples.",
                           "Expand detailed entity history"}) {
    EXPECT_TRUE(page.shows(text)) << text;
  }
  // A row's name is "entity-" followed by the entity's id, and the id is itself "entity-0", hence
  // the doubled word.
  EXPECT_EQ(page.named("entity-entity-0"), nullptr) << "safe mode keeps the rows closed";
  page.harness.screenshot(page.window, "history-blocks-safe-mode");

  // The disclosure opens from the keyboard.
  QQuickItem* disclosure = page.named("disclosureHeader");
  ASSERT_NE(disclosure, nullptr);
  // Key events go to the item with active focus, so the header must have it before Space is sent.
  disclosure->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(page.window, Qt::Key_Space);
  page.harness.settle(page.window);
  EXPECT_TRUE(page.model()->property("showEntityDetailsInSafeMode").toBool());
  // The second argument, 0, is ListView.Beginning, which puts row 4 at the top. A ListView builds
  // only the rows near its viewport, so the entity's name can't be found until its row is scrolled
  // in.
  QMetaObject::invokeMethod(page.named("historyList"), "positionViewAtIndex", Q_ARG(int, 4), Q_ARG(int, 0));
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows("<b>x</b>")) << "an entity's name is plain text";
  page.harness.screenshot(page.window, "history-recurring-safe-mode-open");

  page.settings.setOperatorSafeModeEnabled(false);
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows("<b>x</b>")) << "an entity's name is plain text";
  // The label counts all the entities, not those still hidden: 30, though the list first shows 12.
  EXPECT_EQ(page.model()->property("showAllText").toString(), "Show all 30 entities");
  EXPECT_FALSE(page.shows("Expand detailed entity history"));
  page.harness.screenshot(page.window, "history-blocks");

  // The coverage at the end of the page.
  auto* list = page.named("historyList");
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  page.harness.settle(page.window);
  page.harness.settle(page.window);
  EXPECT_TRUE(page.shows("Store coverage"));
  EXPECT_TRUE(page.shows("48 of 48"));
  EXPECT_TRUE(page.shows("12 ms"));
  EXPECT_TRUE(page.shows("Loaded 48 of 48 persisted samples in 12 ms."));
  page.harness.screenshot(page.window, "history-coverage");

  // Right moves the range; the flags close again.
  QQuickItem* picker = page.named("rangePicker");
  QMetaObject::invokeMethod(list, "positionViewAtBeginning");
  page.harness.settle(page.window);
  // Looked up after the scroll, since the list may have dropped and rebuilt the picker's row while
  // the page was at its end.
  picker = page.named("rangePicker");
  ASSERT_NE(picker, nullptr);
  picker->forceActiveFocus(Qt::TabFocusReason);
  // Tab goes from the picker to the two buttons.
  QTest::keyClick(page.window, Qt::Key_Tab);
  EXPECT_TRUE(page.named("reloadButton")->hasActiveFocus());
  QTest::keyClick(page.window, Qt::Key_Tab);
  EXPECT_TRUE(page.named("clearButton")->hasActiveFocus());
  QTest::keyClick(page.window, Qt::Key_Backtab);
  QTest::keyClick(page.window, Qt::Key_Backtab);
  // Fatal, because Right would otherwise go to another control and the range checks below would
  // mean nothing.
  ASSERT_TRUE(picker->hasActiveFocus());
  QTest::keyClick(page.window, Qt::Key_Right);
  page.harness.settle(page.window);
  // One step to the right selects six hours, 6 * 3600 = 21600 seconds. Model and application state
  // must agree on it.
  EXPECT_EQ(page.model()->property("rangeSeconds").toDouble(), 21600);
  EXPECT_EQ(page.rig.state->plainFields().historyWindowSeconds, 21600);
  // Opened with Space earlier. The range change closes it even though safe mode is off by now.
  EXPECT_FALSE(page.model()->property("showEntityDetailsInSafeMode").toBool());
}

TEST(HistoryPageView, ThreeHundredEntitiesAfterShowAll) {
  HistoryPage page;
  ASSERT_NE(page.window, nullptr);
  // Safe mode goes off before the snapshots arrive, so the entity rows are there without opening
  // the disclosure.
  page.settings.setOperatorSafeModeEnabled(false);
  page.loadEnds();
  page.show(historyViewSnapshots(6, 300));
  auto* list = page.named("historyList");
  ASSERT_NE(list, nullptr);
  // Twenty rows: five ahead of the entities, the first 12 entities, the "Show all" row and two
  // after it.
  EXPECT_EQ(list->property("count").toInt(), 2 + 3 + 12 + 1 + 2);
  QQuickItem* showAll = page.named("showAllButton");
  if (!isShown(showAll)) {
    // Row 17 follows the five leading rows and the 12 entities, which makes it the "Show all" row.
    // It is scrolled in only if the button isn't on screen yet.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 2 + 3 + 12), Q_ARG(int, 0));
    page.harness.settle(page.window);
    showAll = page.named("showAllButton");
  }
  page.click(showAll);
  EXPECT_TRUE(page.model()->property("showAllEntities").toBool());
  // The "Show all" row goes away as the other 288 entities come in: 20 - 1 + 288 = 307.
  EXPECT_EQ(list->property("count").toInt(), 2 + 3 + 300 + 2);
  EXPECT_EQ(page.named("showAllButton"), nullptr);
  // Rows are built as they scroll in, not all at once.
  EXPECT_EQ(page.named("entity-entity-299"), nullptr);
  // Row 301 holds the entity at position 296, close enough to the end for the last entity rows to
  // be built.
  QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 2 + 3 + 296), Q_ARG(int, 0));
  page.harness.settle(page.window);
  page.harness.settle(page.window);
  EXPECT_NE(page.named("entity-entity-299"), nullptr);
  page.harness.screenshot(page.window, "history-all-entities");
}

TEST(HistoryPageView, TheClearDialogCancelsByEscapeAndReturnAndClearsOnlyOnClear) {
  HistoryPage page;
  ASSERT_NE(page.window, nullptr);
  page.loadEnds();
  page.show(historyViewSnapshots(4, 3));
  // The same dialog object serves all three openings below, so one pointer is enough.
  QObject* dialog = page.view()->property("clearDialog").value<QObject*>();
  ASSERT_NE(dialog, nullptr);

  page.click(page.named("clearButton"));
  ASSERT_TRUE(dialog->property("visible").toBool());
  EXPECT_TRUE(page.shows("Clear persisted history?"));
  // Cancel has the focus on opening, so a hasty Return doesn't clear the history.
  EXPECT_TRUE(page.named("cancelClearButton")->hasActiveFocus());
  page.harness.screenshot(page.window, "history-clear-dialog");
  QTest::keyClick(page.window, Qt::Key_Return);
  QTest::keyClick(page.window, Qt::Key_Escape);
  page.harness.settle(page.window);
  // Polled instead of read once, so the dialog may take time to close.
  EXPECT_TRUE(historyWait([&] { return !dialog->property("visible").toBool(); }));
  EXPECT_FALSE(page.model()->property("showClearHistoryConfirmation").toBool());
  EXPECT_TRUE(page.rig.engine->callsOf("clearHistory").empty());

  page.click(page.named("clearButton"));
  ASSERT_TRUE(dialog->property("visible").toBool());
  page.click(page.named("cancelClearButton"));
  EXPECT_TRUE(historyWait([&] { return !dialog->property("visible").toBool(); }));
  EXPECT_TRUE(page.rig.engine->callsOf("clearHistory").empty());

  page.click(page.named("clearButton"));
  page.click(page.named("confirmClearButton"));
  EXPECT_TRUE(historyWait([&] { return !dialog->property("visible").toBool(); }));
  // The engine's record isn't reset between the openings, so exactly one call also shows that the
  // two cancelled rounds added none.
  EXPECT_EQ(page.rig.engine->callsOf("clearHistory").size(), 1u);
  page.harness.settle(page.window);
  // Clearing takes the page from its blocks back to the empty face, now with a status text that
  // tells why.
  EXPECT_TRUE(page.shows("No persisted history yet"));
  EXPECT_TRUE(page.shows("Persisted history was cleared."));
}

}  // namespace
}  // namespace halvern_ui
