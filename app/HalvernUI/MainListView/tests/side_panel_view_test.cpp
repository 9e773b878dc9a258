// The side panel, its quick-stop result and the advanced filter's popover offscreen over
// the real models: no warning, the texts read as built, the close button and the stop
// button act, the popover's keys; light and dark screenshots, the panel at its minimum
// width.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include "entity_fixtures.h"
#include "quick_stop_fixtures.h"
#include "view_items.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/mainlistview/advanced_filter_model.h"
#include "halvern/ui/mainlistview/monitor_side_panel_model.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

// The host declares panelModel empty, so the panel loads first without a model and gets the real
// one through setProperty on this root item. The bindings must therefore bear an undefined model
// for a moment without a warning.
constexpr const char* kPanelHost = R"(
import QtQuick
import Halvern.Design
import Halvern.MainListView

Rectangle {
    id: host
    property var panelModel
    color: HalvernDesign.windowBackground
    MonitorDetailPanel {
        anchors.fill: parent
        panelModel: host.panelModel
    }
}
)";

// The button sits 12 in from the corner instead of filling the host, which leaves the rest of the
// window as room for the popover to open in.
constexpr const char* kFilterHost = R"(
import QtQuick
import Halvern.Design
import Halvern.MainListView

Rectangle {
    id: host
    property var filterModel
    color: HalvernDesign.windowBackground
    AdvancedFilterButton {
        x: 12
        y: 12
        filterModel: host.filterModel
    }
}
)";

// QTest types into widgets only; a window takes its keys one by one.
void sidePanelType(QQuickWindow* window, const std::string& text) {
  // Each char goes out as a key click of its own to the window, which hands it to whichever item
  // has the focus. The field must have active focus before this is called, and the text must be
  // plain ASCII.
  for (char c : text) QTest::keyClick(window, c);
}

// The one entity the panel tests show: 41.5 is the CPU figure the summary sentence repeats, and
// 4242 the pid on the quick-stop block. Without the process it stands for the same entity after
// its target has exited.
EntitySnapshot viewEntity(bool withProcess = true) {
  auto fixture = EntityFixture("agent", "claude code", 82).metrics(41.5f, 512ull << 20, 12);
  if (withProcess) fixture.process(4242);
  return fixture;
}

struct PanelView {
  // The order of these members matters: the panel model is built on the held state, so the state
  // comes first. Destruction runs the other way, and the harness goes before the model its QML was
  // given.
  HeldStateRig held;
  MonitorSidePanelModel panel{held.state()};
  ViewHarness harness;
  QQuickWindow* window = nullptr;

  // The harness keeps 16 around the item: the panel is 360 wide, its minimum.
  explicit PanelView(QSize size = {392, 640}) {
    // The entity is both the selected one and the whole list, sorted by CPU, so the summary can
    // call it the highest by CPU usage.
    panel.setInputs(viewEntity(), {viewEntity()}, SortKey::cpu, true, std::nullopt);
    window = harness.loadItem(kPanelHost, size);
    // A failed load leaves window null and the constructor stops here; each test therefore asserts
    // the window before it calls shows() or searches the items.
    if (window == nullptr) return;
    // The host rectangle is the content item's first child. The model goes in as a QObject
    // pointer, so it stays owned by this struct, and settling afterwards lets the bindings catch
    // up.
    window->contentItem()->childItems().front()->setProperty("panelModel", QVariant::fromValue<QObject*>(&panel));
    harness.settle(window);
  }
  bool shows(const QString& text) { return showsText(window->contentItem(), text, {.plainOnly = false}); }
};

// The advanced filter's popover in a window of its own; the engine matches one of two entities.
struct FilterView {
  // Two tests unpack this struct with a structured binding, which goes by position: a member
  // added, removed or moved here must be matched in their lists of names.
  StateRig<> rig;
  AdvancedFilterModel filter{*rig.state};
  EntityFilterReportModel report = matchOneOfTwo();
  ViewHarness harness;
  QQuickWindow* window = nullptr;

  FilterView() {
    // The answer is in place before the view loads, and it stands for later calls too until a test
    // puts another under the same name.
    rig.engine->answers.reports["filterEntitiesJson"] = answerOf(report);
    window = harness.loadItem(kFilterHost, {400, 340});
    if (window == nullptr) return;
    window->contentItem()->childItems().front()->setProperty("filterModel", QVariant::fromValue<QObject*>(&filter));
    harness.settle(window);
  }
  static EntityFilterReportModel matchOneOfTwo() {
    // One id matched out of two evaluated entities is what the popover's summary reads as "1 of 2
    // match".
    EntityFilterReportModel report;
    report.matchedEntityIds = {"entity-0"};
    report.matchedCount = 1;
    report.evaluatedEntities = 2;
    return report;
  }
};

TEST(MonitorSidePanelView, TheSummaryBlockAtTheMinimumWidthAndTheCloseButton) {
  PanelView view;
  ASSERT_NE(view.window, nullptr);
  for (const char* text : {"DETAIL", "claude code", "Critical", "claude code is currently highest by CPU usage at 41.5%.",
                           "Quick stop", "PID 4242", "Terminate", "Force kill", "App",
                           "GUI application process"}) {
    EXPECT_TRUE(view.shows(QString::fromUtf8(text))) << text;
  }
  // The result block exists from the start and is merely hidden, since nothing has been stopped
  // yet.
  EXPECT_FALSE(findNamed(view.window->contentItem(), "quickStopResult")->isVisible());
  // At the minimum width the labels give way, never the buttons.
  QQuickItem* forceKill = findNamed(view.window->contentItem(), "stop-force-kill");
  QQuickItem* box = findNamed(view.window->contentItem(), "quickStop");
  // Both right edges are mapped to scene coordinates, because the button and the box have
  // different parents and their own x values could not be compared.
  EXPECT_LE(forceKill->mapToScene(QPointF(forceKill->width(), 0)).x(), box->mapToScene(QPointF(box->width(), 0)).x());
  EXPECT_GE(forceKill->width(), forceKill->implicitWidth());
  view.harness.screenshot(view.window, "monitor-side-panel");

  // The spy is attached before the click, or the signal would be missed. The panel only asks to be
  // closed; nothing in this test acts on the request.
  QSignalSpy close(&view.panel, &MonitorSidePanelModel::closeRequested);
  QQuickItem* button = findNamed(view.window->contentItem(), "closeDetail");
  ASSERT_NE(button, nullptr);
  EXPECT_GE(button->mapToScene(QPointF(button->width(), 0)).x(), 0);
  // The window is 392 wide with a margin of 16 on each side, so the panel's right edge lies at 16
  // + 360 = 376.
  EXPECT_LE(button->mapToScene(QPointF(button->width(), 0)).x(), 16 + 360) << "inside the minimum width";
  QTest::mouseClick(view.window, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
  EXPECT_EQ(close.count(), 1);
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(MonitorSidePanelView, AForceKillFromTheButtonShowsItsResultAndTheGoneTarget) {
  // 452 less the two margins of 16 gives a panel 420 wide, roomier than the minimum.
  PanelView view({452, 640});
  ASSERT_NE(view.window, nullptr);
  QQuickItem* stop = findNamed(view.window->contentItem(), "stop-force-kill");
  ASSERT_NE(stop, nullptr);
  QTest::mouseClick(view.window, Qt::LeftButton, {}, stop->mapToScene(QPointF(stop->width() / 2, stop->height() / 2)).toPoint());
  // The result rebuilds the stop buttons under a resting pointer, and on a slow machine a
  // rebuilt button's tooltip can come due before the button is back in the window: the
  // pointer leaves for the window's margin, where no item has a tooltip.
  QTest::mouseMove(view.window, QPoint(4, 4));
  ASSERT_TRUE(view.panel.quickStopSubmission()) << "pressed without a confirmation";
  // The id is made by the press, so the replies can only be built now; they have to carry the same
  // id as the submission.
  const std::string id = view.panel.quickStopSubmission()->actionID;
  // The rig holds the stop's work back until runAll(), so the in-flight state lasts as long as the
  // checks and the screenshot need.
  EXPECT_TRUE(waitUntil([&] { return findNamed(view.window->contentItem(), "quickStopInFlight")->isVisible(); }));
  EXPECT_FALSE(findNamed(view.window->contentItem(), "stop-terminate")->isEnabled());
  view.harness.screenshot(view.window, "monitor-quick-stop-in-flight");

  // Two replies, used in the order queued: the first check still sees the process (the 0s
  // follow-up), the second does not (the 2s follow-up). Both must be queued before the held work
  // runs, and swapping them would swap the two texts.
  view.held.engine().queue("processActionJson", answerOf(quickStopReport(id, 4242, ProcessActionKind::forceKill, true)));
  view.held.engine().queue("processActionJson", answerOf(quickStopReport(id, 4242, ProcessActionKind::forceKill, false)));
  view.held.held.runAll();
  // The next snapshot no longer has the process. This, not the stop's result, is what brings the
  // "no longer visible" line and disables the stop button.
  view.panel.setInputs(viewEntity(false), {viewEntity(false)}, SortKey::cpu, true, std::nullopt);
  // The view shows the last eight characters of the id: "0123456789ab" would read "#456789ab". An
  // id shorter than eight would make substr throw.
  const QString shortId = QString::fromStdString("#" + id.substr(id.size() - 8));
  EXPECT_TRUE(waitUntil([&] { return view.shows("force-kill " + shortId + ": Sent SIGKILL to 1 process."); }));
  for (const char* text : {"Verification: Exited / no longer running", "0s follow-up: Still visible",
                           "2s follow-up: Exited / no longer running", "Linux stderr: kill: sent",
                           "PID 4242 is no longer visible in the current snapshot.", "Clear quick-stop status"}) {
    EXPECT_TRUE(view.shows(QString::fromUtf8(text))) << text;
  }
  EXPECT_FALSE(findNamed(view.window->contentItem(), "stop-force-kill")->isEnabled()) << "the target is gone";
  view.harness.screenshot(view.window, "monitor-quick-stop-result");

  QQuickItem* clear = findNamed(view.window->contentItem(), "clearQuickStop");
  QTest::mouseClick(view.window, Qt::LeftButton, {}, clear->mapToScene(QPointF(clear->width() / 2, clear->height() / 2)).toPoint());
  // With the target gone and its result cleared, the block has nothing left to show, so all of it
  // hides and not just the result.
  EXPECT_TRUE(waitUntil([&] { return !findNamed(view.window->contentItem(), "quickStop")->isVisible(); }));
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(MonitorSidePanelView, TabCrossesThePanelsButtonsAndSpacePressesThem) {
  PanelView view;
  ASSERT_NE(view.window, nullptr);
  // Key focus needs an active window; without it the Tab presses would not give any button active
  // focus.
  view.window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.window));
  QTest::keyClick(view.window, Qt::Key_Tab);
  // The order of the two Tabs is part of the test: the close button comes first, then Terminate.
  EXPECT_TRUE(waitUntil([&] { return findNamed(view.window->contentItem(), "closeDetail")->hasActiveFocus(); }));
  QTest::keyClick(view.window, Qt::Key_Tab);
  QQuickItem* terminate = findNamed(view.window->contentItem(), "stop-terminate");
  EXPECT_TRUE(waitUntil([&] { return terminate->hasActiveFocus(); }));
  QTest::keyClick(view.window, Qt::Key_Space);
  EXPECT_TRUE(waitUntil([&] { return view.panel.quickStopSubmission().has_value(); }));
  // Space must press the focused button: terminate here, where the mouse test covers force kill.
  // The held work is not run, so no result follows.
  EXPECT_EQ(view.panel.quickStopSubmission()->action, ProcessActionKind::terminate);
  EXPECT_TRUE(view.harness.takeWarnings().empty());
}

TEST(MonitorAdvancedFilterView, ThePopoverAppliesOnReturnBreaksOnShiftReturnAndClosesOnEscape) {
  FilterView view;
  ASSERT_NE(view.window, nullptr);
  // These names bind to FilterView's members in the order they are declared, by reference, so the
  // test works on the view's own objects.
  auto& [rig, filter, report, harness, window] = view;
  window->requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));

  QQuickItem* button = findNamed(window->contentItem(), "advancedFilterButton");
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, {}, button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
  EXPECT_TRUE(filter.showAdvancedFilter());
  QQuickItem* field = nullptr;
  // The search is repeated inside the wait because the field may not exist until the popover
  // opens. Waiting for focus as well matters, since the keys typed next go to the focused item.
  ASSERT_TRUE(waitUntil([&] {
    field = findNamed(window->contentItem(), "advancedFilterExpression");
    return field != nullptr && field->hasActiveFocus();
  }));
  EXPECT_FALSE(findNamed(window->contentItem(), "advancedFilterClear")->isEnabled()) << "nothing to clear";
  harness.screenshot(window, "monitor-advanced-filter-empty");

  sidePanelType(window, "cpu >= 0");
  EXPECT_TRUE(findNamed(window->contentItem(), "advancedFilterClear")->isEnabled());
  QTest::keyClick(window, Qt::Key_Return, Qt::ShiftModifier);
  sidePanelType(window, "&& pid > 0");
  EXPECT_EQ(filter.text(), "cpu >= 0\n&& pid > 0") << "Shift+Return breaks the line";
  // Neither typing nor the line break asks the engine; only applying does, as the single call
  // after Return shows.
  EXPECT_TRUE(rig.engine->callsOf("filterEntitiesJson").empty());
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(filter.text(), "cpu >= 0\n&& pid > 0") << "Return applies without a newline";
  ASSERT_EQ(rig.engine->callsOf("filterEntitiesJson").size(), 1u);
  EXPECT_TRUE(waitUntil([&] { return showsText(window->contentItem(), "1 of 2 match", {.plainOnly = false}); }));
  EXPECT_TRUE(filter.showAdvancedFilter()) << "stays open after Apply";
  harness.screenshot(window, "monitor-advanced-filter");

  QTest::keyClick(window, Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return !filter.showAdvancedFilter(); }));
  EXPECT_TRUE(filter.active()) << "the filter outlives the popover";
  EXPECT_TRUE(harness.takeWarnings().empty());
}

// An expression the engine cannot read shows the engine's message (what and where) under
// the field, marks the field and leaves the last matches; a good one clears both.
TEST(MonitorAdvancedFilterView, AnUnreadableExpressionSaysWhyAndKeepsTheMatches) {
  FilterView view;
  ASSERT_NE(view.window, nullptr);
  auto& [rig, filter, report, harness, window] = view;
  // A good expression is applied first, so that there are matches for the failing one to leave in
  // place. This test drives the model directly; the keys are the previous test's.
  filter.setText(QStringLiteral("cpu >= 0"));
  filter.apply();
  filter.setShowAdvancedFilter(true);
  QQuickItem* frame = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (frame = findNamed(window->contentItem(), "advancedFilterFrame")) != nullptr; }));
  // Both colours are read anew at each call, so the same comparison serves while the error shows
  // and after it has gone. The border is a grouped object of the frame, hence the two steps to its
  // colour.
  const auto borderColour = [&] { return frame->property("border").value<QObject*>()->property("color").value<QColor>(); };
  const auto errorColour = [] { return HalvernDesign::shared().statusError(); };

  const std::string message = "Invalid filter expression: unterminated text literal at column 15";
  // This replaces the standing answer, so the next apply fails whatever its text.
  rig.engine->answers.reports["filterEntitiesJson"] = errorAnswer(message);
  // The text fits the message: "name.contains" is 13 characters and the bracket the 14th, so the
  // unclosed quote stands at column 15.
  filter.setText(QStringLiteral("name.contains(\"Hel"));
  filter.apply();
  EXPECT_TRUE(waitUntil([&] { return showsText(window->contentItem(), QString::fromStdString(message)); }));
  EXPECT_TRUE(findNamed(window->contentItem(), "advancedFilterError")->isVisible());
  EXPECT_FALSE(findNamed(window->contentItem(), "advancedFilterSummary")->isVisible());
  EXPECT_EQ(borderColour(), errorColour());
  // "entity-0" comes from the first apply; a failed one must neither empty this set nor switch the
  // filter off.
  EXPECT_EQ(rig.state->advancedFilterEntityIds(), TextSet{"entity-0"}) << "the last matches stay";
  EXPECT_TRUE(filter.active());
  harness.screenshot(window, "monitor-advanced-filter-error");

  // The good report returns before the next apply, which has to take down the message and the
  // error border together.
  rig.engine->answers.reports["filterEntitiesJson"] = answerOf(report);
  filter.setText(QStringLiteral("cpu >= 1"));
  filter.apply();
  EXPECT_TRUE(waitUntil([&] { return !findNamed(window->contentItem(), "advancedFilterError")->isVisible(); }));
  EXPECT_TRUE(showsText(window->contentItem(), "1 of 2 match", {.plainOnly = false}));
  EXPECT_NE(borderColour(), errorColour());
  EXPECT_TRUE(harness.takeWarnings().empty());
}

}  // namespace
}  // namespace halvern_ui::testing
