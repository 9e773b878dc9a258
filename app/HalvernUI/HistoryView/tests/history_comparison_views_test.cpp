// The History page's comparison and change-note sections offscreen over the view model,
// the application state and the fake engine: the diff with its cards and rows, the
// progress row and a message; the notes closed and opened from the keyboard; the pickers
// and "Focus in Monitor" from the keyboard; engine texts read literally. The page itself
// fills its two group boxes with them. Light and dark screenshots at the page's width.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>
#include <string>

#include "halvern/ui/historyview/history_view_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"

namespace halvern_ui {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::showsText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using halvern_ui::testing::kNowMillis;

// Hosts the two sections as the page does, in group frames with a 24 pixel margin, so a 900 wide
// window leaves them 852. ComparisonView fills the state with three samples, loads this text and
// only then sets vm, so the sections first load with a null model. The tests write diffs, errors
// and loading flags straight into the state, send real key events to the window, and read back
// both the shown texts and the state.
constexpr const char* kComparisonHost = R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.HistoryView

Rectangle {
    id: host
    property QtObject vm: null
    color: HalvernDesign.windowBackground
    Column {
        x: 24
        y: 24
        width: host.width - 48
        spacing: 0
        HistoryGroupFrame {
            width: parent.width
            title: "Before / After across range"
            HistoryComparison { objectName: "comparison"; Layout.fillWidth: true; historyModel: host.vm }
        }
        HistoryGroupFrame {
            width: parent.width
            title: "Notable changes across range"
            HistoryChangeNotes { objectName: "changeNotes"; Layout.fillWidth: true; historyModel: host.vm }
        }
    }
}
)";

SystemSnapshot comparisonViewSnapshot(std::uint64_t sequence, bool notes) {
  // Samples are a minute apart: sequence 1 lies 2,940 s before kNowMillis and sequence 3 lies
  // 2,820 s before it, all within the last hour.
  SystemSnapshot snapshot = halvern_ui::testing::snapshotOf(sequence, kNowMillis - 3'000'000 + sequence * 60'000, 1);
  // Sequences 1 to 3 give 30, 40 and 50%, which matches the CPU delta in comparisonViewDiff().
  // Friction comes out at half of that, hence "from 15.0 to 25.0".
  snapshot.host.cpu_percent = static_cast<float>(20 + 10 * sequence);
  if (notes) {
    // The same three entities appear in each sample. Three samples hold nine notes, yet the
    // caption is expected to say 3, so repeats count once.
    for (int i = 0; i < 3; ++i) {
      halvern_model::EntitySnapshot entity;
      entity.entity_id = "noted-" + std::to_string(i);
      // The first name and its summary carry tags; the view must show them as typed and not as
      // bold or italic text.
      entity.display_name = i == 0 ? "<b>cc1plus</b>" : "Process " + std::to_string(i);
      entity.recent_change_summary =
          i == 0 ? "<i>CPU rose</i> from 2% to 94% after a rebuild started in the background" : "Memory grew";
      snapshot.entities.push_back(std::move(entity));
    }
  }
  return snapshot;
}

SnapshotMetricDeltaReport comparisonViewDelta(double before, double after) { return {before, after, after - before, {}}; }

// The list must not be empty, as the diff takes its times from the first and last sample.
SnapshotDiffReportModel comparisonViewDiff(const SnapshotList& loaded) {
  SnapshotDiffReportModel diff;
  diff.beforeSnapshotMillis = loaded.front().captured_at_millis;
  diff.afterSnapshotMillis = loaded.back().captured_at_millis;
  diff.summary.hostSummary = "CPU +20.0 pts, memory +1.0 GB";
  diff.summary.entitySummary = "<b>4 entities</b> changed notably between the two samples.";
  diff.host["cpu_percent"] = comparisonViewDelta(30, 50);
  diff.host["memory_used_bytes"] = comparisonViewDelta(6.0 * (1ull << 30), 7.0 * (1ull << 30));
  // 96.5 - 180 = -83.5, so one card shows both forms of a rate: "180/s" without a decimal and
  // "96.5/s" with one.
  diff.host["wakeups_per_second"] = comparisonViewDelta(180, 96.5);
  // Two entities more than the six rows shown, so entity-5 is the last to get a row and entity-6
  // gets none.
  for (int i = 0; i < 8; ++i) {
    SnapshotEntityDeltaReport entity;
    entity.entityId = "entity-" + std::to_string(i);
    entity.displayName = i == 0 ? "<b>cc1plus</b>" : "Process " + std::to_string(i);
    entity.friction = comparisonViewDelta(10, 22.5 - i);
    entity.cpuPercent = comparisonViewDelta(2, 60 - 5 * i);
    entity.wakeupsPerSecond = comparisonViewDelta(3, 9);
    entity.memoryBytes = comparisonViewDelta(0, 300.0 * (1 << 20));
    // Only the first entity has a footprint above zero, so only its line has the footprint part.
    entity.memoryPhysicalFootprintBytes = comparisonViewDelta(0, i == 0 ? 280.0 * (1 << 20) : 0);
    if (i == 0) entity.recentChangeSummary = "<i>started</i> a parallel build";
    diff.entities.push_back(entity);
  }
  return diff;
}

struct ComparisonView {
  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  HistoryViewModel model;
  // Declared after the model and state, and so destroyed before them; the items it loaded refer to
  // the model until then.
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;

  // No executor is set here, so the model's work runs in its default way and has to be waited for
  // instead of stepped.
  explicit ComparisonView(bool notes = true, QSize size = {900, 1100}) {
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(&settings);
    rig.state->setHistorySnapshots({comparisonViewSnapshot(1, notes), comparisonViewSnapshot(2, notes),
                                    comparisonViewSnapshot(3, notes)});
    // Gives the pickers their starting pair, the oldest and the newest sample, which the tests see
    // as indices 0 and 2.
    rig.state->resetHistoryComparisonIfNeeded();
    model.recomputeDerivedContent();
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a constructor.
    EXPECT_TRUE(halvern_ui::testing::waitFor([&] { return !model.historyDerivedIsLoading(); }, 20'000));
    window = harness.loadItem(kComparisonHost, size);
    // Leaves root null; each test therefore asserts that window is set before it uses the view.
    if (window == nullptr) return;
    root = window->contentItem()->childItems().front();
    // Set after loading, so the bindings on host.vm change from null to the model; the settle that
    // follows lets the layout catch up.
    root->setProperty("vm", QVariant::fromValue<QObject*>(&model));
    harness.settle(window);
  }
  // Gives null when no item has the name, which the tests use to show that a row is absent.
  QQuickItem* named(const char* name) const {
    return findNamed(window->contentItem(), QString::fromLatin1(name));
  }
  bool shows(const std::string& text) const {
    return showsText(window->contentItem(), QString::fromStdString(text));
  }
  void showDiff() {
    // Cleared first because the loading face takes precedence and would hide the diff. The diff is
    // written into the state directly, without the engine.
    rig.state->setHistorySnapshotDiffIsLoading(false);
    rig.state->setHistorySnapshotDiff(comparisonViewDiff(rig.state->historySnapshots()));
    harness.settle(window);
    QTest::qWait(600);  // the sparklines draw in
  }
};

TEST(HistoryComparisonView, DiffLoadingAndMessage) {
  ComparisonView view;
  ASSERT_NE(view.window, nullptr);
  view.showDiff();
  // The Friction texts come from the loaded samples, 15 to 25, and not from the diff, which holds
  // no host friction.
  for (const char* text : {"Persisted diff", "Persisted", "Low overhead", "last hour", "Before", "After",
                           "CPU +20.0 pts, memory +1.0 GB", "<b>4 entities</b> changed notably between the two samples.",
                           "Friction", "+10.0", "from 15.0 to 25.0", "+20.0%", "-83.5/s", "from 180/s to 96.5/s",
                           "Biggest entity deltas", "<b>cc1plus</b>", "<i>started</i> a parallel build"}) {
    EXPECT_TRUE(view.shows(text)) << text;
  }
  for (const char* title : {"Friction", "CPU", "Memory", "Wakeups"}) {
    // The temporary string lives until the end of this full expression, so the pointer from
    // c_str() is valid during the lookup.
    QQuickItem* card = view.named((std::string("deltaCard-") + title).c_str());
    ASSERT_NE(card, nullptr) << title;
    EXPECT_EQ(card->height(), 124);
  }
  EXPECT_NE(view.named("entityDelta-entity-5"), nullptr);
  EXPECT_EQ(view.named("entityDelta-entity-6"), nullptr) << "six rows";
  EXPECT_GE(view.named("compareBefore")->width(), 180);
  EXPECT_EQ(view.named("compareBefore")->property("currentIndex").toInt(), 0);
  EXPECT_EQ(view.named("compareAfter")->property("currentIndex").toInt(), 2);
  view.harness.screenshot(view.window, "history-comparison-diff");

  // Tab reaches both pickers and then each row's button; Return on one focuses the Monitor.
  view.window->requestActivate();
  // The offscreen window must be active before the keys are sent, as an item has active focus only
  // in an active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.window));
  QQuickItem* before = view.named("compareBefore");
  before->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view.window, Qt::Key_Tab);
  EXPECT_TRUE(view.named("compareAfter")->hasActiveFocus());
  QTest::keyClick(view.window, Qt::Key_Tab);
  // The first row's button comes directly after the two pickers, so nothing else in the section
  // takes a Tab stop between them.
  QQuickItem* focusButton = view.named("focusInMonitor-entity-0");
  ASSERT_NE(focusButton, nullptr);
  EXPECT_TRUE(focusButton->hasActiveFocus());
  QTest::keyClick(view.window, Qt::Key_Space);
  view.harness.settle(view.window);
  EXPECT_EQ(view.rig.state->monitorFocusEntityID(), "entity-0");

  // Up on a closed picker chooses the previous sample; the state follows only then.
  // (Opening its list with Space is the toolkit's own; a test that opens it leaves the
  // software renderer's texture of the list behind at exit.)
  QQuickItem* after = view.named("compareAfter");
  after->forceActiveFocus(Qt::TabFocusReason);
  // Moves After from index 2 to 1. The state then holds the second sample's time, and the new pair
  // starts loading.
  QTest::keyClick(view.window, Qt::Key_Up);
  view.harness.settle(view.window);
  EXPECT_EQ(view.rig.state->historyCompareAfterMillis(), view.rig.state->historySnapshots()[1].captured_at_millis);
  EXPECT_EQ(after->property("currentIndex").toInt(), 1);
  EXPECT_EQ(view.model.comparisonFace(), "loading");
  EXPECT_TRUE(view.shows("Preparing persisted diff\u2026")) << "the picked pair loads";
  view.harness.screenshot(view.window, "history-comparison-loading");

  // All three are needed to reach the message: loading outranks a diff, and a diff outranks the
  // error text.
  view.rig.state->setHistorySnapshotDiffIsLoading(false);
  view.rig.state->setHistorySnapshotDiff(std::nullopt);
  view.rig.state->setHistorySnapshotDiffError(std::string("<b>engine</b> could not diff"));
  view.harness.settle(view.window);
  EXPECT_TRUE(view.shows("<b>engine</b> could not diff"));
  EXPECT_FALSE(view.shows("Biggest entity deltas"));
  view.harness.screenshot(view.window, "history-comparison-message");
  // Asked for last, so that warnings from every step above count, the loading and message faces
  // included.
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(HistoryChangeNotesView, ClosedThenOpenedFromTheKeyboard) {
  ComparisonView view(true, {900, 640});
  ASSERT_NE(view.window, nullptr);
  // Gives the comparison a message to show, so the screenshots of the notes have a settled section
  // above them.
  view.rig.state->setHistorySnapshotDiffError(std::string("Select two different persisted samples to compare."));
  view.harness.settle(view.window);
  // The caption stays visible while the list is closed, so the reader knows how many notes there
  // are before opening it.
  EXPECT_TRUE(view.shows("3 persisted change summaries are available for this range."));
  EXPECT_TRUE(view.shows("Expand change summaries"));
  EXPECT_FALSE(view.shows("<b>cc1plus</b>")) << "closed in safe mode";
  view.harness.screenshot(view.window, "history-change-notes-closed");

  view.window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.window));
  // Searched for within the notes section only, so a disclosure header elsewhere in the window
  // cannot be picked up by mistake.
  QQuickItem* header = findNamed(view.named("changeNotes"), "disclosureHeader");
  ASSERT_NE(header, nullptr);
  header->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view.window, Qt::Key_Space);
  view.harness.settle(view.window);
  // The key must change the model's flag and not just the look of the header, as the flag decides
  // whether the list is shown.
  EXPECT_TRUE(view.model.showChangeDetailsInSafeMode());
  EXPECT_TRUE(view.shows("<b>cc1plus</b>"));
  EXPECT_TRUE(view.shows("<i>CPU rose</i> from 2% to 94% after a rebuild started in the background"));
  view.harness.screenshot(view.window, "history-change-notes-open");

  view.settings.setOperatorSafeModeEnabled(false);
  // Closing the details again shows that the list now appears because safe mode is off, and not
  // because it was left open above.
  view.model.setShowChangeDetailsInSafeMode(false);
  view.harness.settle(view.window);
  EXPECT_TRUE(view.shows("<b>cc1plus</b>")) << "without safe mode the list shows alone";
  EXPECT_FALSE(view.shows("Expand change summaries"));
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(HistoryChangeNotesView, NoNotesGiveTheEmptyLine) {
  ComparisonView view(false, {900, 640});
  ASSERT_NE(view.window, nullptr);
  EXPECT_TRUE(view.shows("No persisted recent-change summaries are available in this range yet."));
  EXPECT_FALSE(view.shows("Expand change summaries"));
  // Three samples are loaded, but there is neither a diff nor an error in the state, and for a
  // missing error the message falls back to this hint.
  EXPECT_TRUE(view.shows("Load at least two persisted samples in the selected range to compare before/after changes."));
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

}  // namespace
}  // namespace halvern_ui
