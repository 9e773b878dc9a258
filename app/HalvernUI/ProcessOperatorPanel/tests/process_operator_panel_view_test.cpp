// The operator panel offscreen over its model, the real application state and the fake
// engine, at the side panel's minimum width: the placeholder, the picker with its
// selection, the progress lines, each blocked card and an executable one, the submission
// and error lines; Tab, Space and Shift+F10 on the rows; outside texts read literally and
// every symbol has a glyph; the detail pane's own table puts the panel in its place.
// Light and dark screenshots of each.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/testing/view_harness.h"
#include "operator_screen_lookups.h"
#include "request_test_support.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntitySnapshot;

// Shows the panel in an offscreen window over a real model and a fake engine whose work waits
// until a test lets it run. The screen object ties these together: it feeds the model, runs the
// waiting work, loads the host and hands it the model. Tests then act through the model, the mouse
// or the keys, and read items by object name. Settling the window alone leaves engine calls
// waiting, which is how the states in between become visible; running the held work brings the
// answers in. One test loads the detail pane instead and finds the panel inside it.
constexpr const char* kOperatorPanelHost = R"(
import QtQuick
import Halvern.Design
import Halvern.ProcessOperatorPanel

Item {
    id: host
    property QtObject model: null
    implicitHeight: panel.implicitHeight
    ProcessOperatorPanel {
        id: panel
        objectName: "panel"
        width: host.width
        model: host.model
    }
}
)";

// The rows fall in CPU from 41.5 to 0.4, so pid 200 is listed first and selected by default.
// Without processes the entity has no components at all, which brings up the placeholder.
EntitySnapshot operatorViewEntity(bool withProcesses) {
  EntitySnapshot entity;
  entity.entity_id = "entity-0";
  entity.display_name = "Editor";
  if (!withProcesses) return entity;
  // Each row strains something: markup in a title, a title far too long for the narrow panel, the
  // root as directory, and null for an absent user and directory. The memory sizes are 700, 100
  // and 20 times 1024 * 1024 bytes.
  const struct {
    std::uint32_t pid;
    const char* title;
    float cpu;
    std::uint64_t memory;
    const char* user;
    const char* cwd;
  } rows[] = {
      {200, "<b>x</b>", 41.5f, 734'003'200, "dev", "/home/dev/project"},
      {201, "editor-renderer --type=gpu-process --enable-features=VaapiVideoDecoder", 3.2f, 104'857'600, "dev", "/"},
      {202, "editor-helper", 0.4f, 20'971'520, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    ComponentSnapshot component;
    component.title = row.title;
    component.process_id = row.pid;
    component.cpu_percent = row.cpu;
    component.memory_bytes = row.memory;
    // The null test is needed because building a std::string from a null pointer is undefined;
    // skipping the assignment leaves the optional empty.
    if (row.user != nullptr) component.user = row.user;
    if (row.cwd != nullptr) component.cwd = row.cwd;
    entity.components.push_back(component);
  }
  return entity;
}

// Member order matters: the model is built from the rig's state, so the rig must come first.
// Destruction runs the other way, with the harness going before the model that its QML was given
// and the model before the rig.
struct OperatorPanelScreen : OperatorScreenLookups {
  HeldStateRig held;
  ProcessOperatorPanelModel model{held.state()};
  ViewHarness harness;
  QQuickItem* panel = nullptr;

  // 312 wide: the detail pane's content at the side panel's minimum width.
  explicit OperatorPanelScreen(bool withProcesses, QSize size = {344, 1180}) {
    // The inputs, the shown flag and the work they queue are dealt with before the window loads,
    // so the panel starts with its selection made and not in a passing first state.
    const auto entity = operatorViewEntity(withProcesses);
    model.setInputs(entity, {entity}, std::nullopt);
    model.setShown(true);
    held.held.runAll();
    window = harness.loadItem(kOperatorPanelHost, size);
    // A failed load leaves the window and the panel null. A constructor can't report that to the
    // test, which is why the tests assert on the window before they use the screen.
    if (window == nullptr) return;
    QQuickItem* host = window->contentItem()->childItems().front();
    // The host's property is a plain QtObject that starts as null, so the model goes in as a
    // QObject pointer once the host exists.
    host->setProperty("model", QVariant::fromValue<QObject*>(&model));
    panel = findNamed(host, QStringLiteral("panel"));
    settle();
  }
  void settle() { harness.settle(window); }
  // Lets the waiting engine work finish and then settles the window. Use settle alone to look at
  // something while it is still running.
  void run() {
    held.held.runAll();
    settle();
  }
  // Call it after previewAction: without a pending draft, value() throws. It builds a report that
  // passes the guard for that draft, lets the caller spoil or extend it, queues it as the engine's
  // next action answer and runs the held work, so the preview is complete on return.
  void answerPreview(const std::function<void(ProcessActionReportModel&)>& change) {
    const auto& draft = model.pendingAction().value();
    ProcessActionReportModel report;
    report.actionId = draft.actionID;
    report.pid = draft.pid;
    report.targetPids = {draft.pid};
    ProcessActionTargetIdentityModel target;
    target.pid = draft.pid;
    target.startTimeMillis = 1'699'999'000'000;
    target.executablePath = "/usr/bin/editor";
    report.targetIdentities = std::vector{target};
    report.dryRun = true;
    report.action = std::string(draft.action.rawValue());
    report.command = "/usr/bin/kill -s TERM 200";
    // An empty std::function throws when called, so a caller may pass none to get the unchanged
    // report.
    if (change) change(report);
    held.engine().queue("processActionJson", answerOf(report));
    run();
  }
  // Clicks the middle of the item, converted to window coordinates. It is a real mouse event, so
  // whatever lies on top at that point receives it.
  void click(QQuickItem* item) {
    QTest::mouseClick(window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  // Presses Tab until the item has focus, at most limit times, and not at all if it has focus
  // already. The result is false when the item was not reached, so a broken focus chain ends in a
  // failed assertion and not in an endless loop.
  bool tabTo(QQuickItem* item, int limit = 24) {
    for (int i = 0; i < limit && !item->hasActiveFocus(); ++i) QTest::keyClick(window, Qt::Key_Tab);
    return item->hasActiveFocus();
  }
};

// Every visible icon-font text under item has a glyph; the count of them.
int operatorPanelGlyphs(QQuickItem* item) {
  // Walks the whole item tree. In Qt Quick isVisible is false for a child of a hidden item too, so
  // icons in hidden parts of the panel are not counted.
  int icons = 0;
  if (item->inherits("QQuickText") && item->isVisible() &&
      item->property("font").value<QFont>().family() == HalvernDesign::symbolFamily()) {
    ++icons;
    EXPECT_FALSE(item->property("text").toString().isEmpty()) << "a symbol without a glyph";
  }
  for (QQuickItem* child : item->childItems()) icons += operatorPanelGlyphs(child);
  return icons;
}

TEST(OperatorPanelView, PlaceholderAndEverySymbolNamed) {
  OperatorPanelScreen view(false, {344, 420});
  ASSERT_NE(view.window, nullptr);
  EXPECT_TRUE(view.shows("noProcesses"));
  EXPECT_FALSE(view.shows("processPicker"));
  EXPECT_FALSE(view.shows("operatorActions"));
  EXPECT_EQ(view.named("processCount")->property("text").toString(), QStringLiteral("0 processes"));
  EXPECT_EQ(operatorPanelGlyphs(view.window->contentItem()), 2) << "the header's chip and the placeholder's";
  view.harness.screenshot(view.window, "process-operator-panel-placeholder");

  // Every symbol the panel names, the kinds' included, is in the table.
  std::vector<std::string> names{"cpu",
                                 "slider.horizontal.3",
                                 "largecircle.fill.circle",
                                 "circle",
                                 "scope",
                                 "shield.lefthalf.filled",
                                 "lock.trianglebadge.exclamationmark",
                                 "paperplane.fill",
                                 "exclamationmark.triangle.fill"};
  // The glyph count above covers only what the placeholder shows. Looking names up directly
  // reaches symbols of cards and lines not on screen, and going over all kinds takes in a newly
  // added one.
  for (const auto kind : ProcessActionKind::allCases()) names.emplace_back(kind.symbolName());
  for (const auto& name : names) EXPECT_TRUE(symbolGlyph(name).has_value()) << name;
}

TEST(OperatorPanelView, PickerWithSelectionAndLiteralTitles) {
  OperatorPanelScreen view(true);
  ASSERT_NE(view.window, nullptr);
  EXPECT_TRUE(view.shows("processPicker"));
  EXPECT_FALSE(view.shows("noProcesses"));
  EXPECT_TRUE(view.shows("operatorActions")) << "the busiest is selected";
  EXPECT_EQ(view.named("processCount")->property("text").toString(), QStringLiteral("3 processes"));
  QQuickItem* title = findNamed(view.named("processRow-200"), QStringLiteral("rowTitle"));
  EXPECT_EQ(title->property("text").toString(), QStringLiteral("<b>x</b>"));
  // The text property would hold "<b>x</b>" even if the item rendered it as bold. Only the
  // plain-text format shows that markup in a title is not interpreted.
  EXPECT_EQ(title->property("textFormat").toInt(), Qt::PlainText);
  // The filled mark stands on row 200 and the hollow one on 201, so the selection is visible in
  // the rows and not just in the model.
  EXPECT_EQ(view.textOf("processRow-200", "rowMark"),
            HalvernDesign::shared().symbolGlyph(QStringLiteral("largecircle.fill.circle")));
  EXPECT_EQ(view.textOf("processRow-201", "rowMark"), HalvernDesign::shared().symbolGlyph(QStringLiteral("circle")));
  EXPECT_TRUE(view.textOf("processRow-200", "rowMetadata").startsWith(QStringLiteral("41.5% CPU \u00B7 ")));
  // Three marks, the header's chip, eight action symbols.
  EXPECT_EQ(operatorPanelGlyphs(view.window->contentItem()), 12);
  view.harness.screenshot(view.window, "process-operator-panel-picker");
}

TEST(OperatorPanelView, ProgressLinesWhileTheyRun) {
  OperatorPanelScreen view(true);
  ASSERT_NE(view.window, nullptr);
  // Two requests are started and only the window is settled. Neither has an answer yet, so both
  // progress lines must be there together.
  view.model.previewAction(ProcessActionKind::lowerPriority, 200);
  view.model.sample(200);
  view.settle();
  EXPECT_TRUE(view.shows("previewProgress"));
  EXPECT_EQ(view.textOf("previewProgress", "progressText"), QStringLiteral("Previewing lower priority targets\u2026"));
  EXPECT_TRUE(view.shows("samplePlace"));
  EXPECT_EQ(view.textOf("samplePlace", "progressText"), QStringLiteral("Sampling PID 200\u2026"));
  // A running sample disables its own button and leaves inspection available. The action buttons
  // act as one group instead: a lower-priority preview also disables suspend.
  EXPECT_FALSE(view.named("sampleButton")->isEnabled());
  EXPECT_TRUE(view.named("inspectButton")->isEnabled());
  EXPECT_FALSE(view.named("action-suspend")->isEnabled()) << "a preview of the pid runs";
  view.harness.screenshot(view.window, "process-operator-panel-progress");
}

// Another entity takes the selection at once: the running inspection of the previous
// one leaves the pane, and its answer, whenever it arrives, stays out of it.
TEST(OperatorPanelView, ALateInspectionOfThePreviousEntityIsDropped) {
  OperatorPanelScreen view(true);
  ASSERT_NE(view.window, nullptr);
  ProcessInspectionReportModel report;
  report.pid = 200;
  report.alive = true;
  report.displayName = "Editor";
  // Stored as a standing answer before the inspection starts; the call itself happens only when
  // the held work is run, which here is after the entity has changed.
  view.held.engine().answers.reports["processInspectJson"] = answerOf(report);
  view.model.inspect(200);
  view.settle();
  ASSERT_TRUE(view.shows("inspectionPlace"));

  EntitySnapshot other;
  other.entity_id = "entity-1";
  other.display_name = "Player";
  ComponentSnapshot component;
  component.title = "player";
  component.process_id = 900;
  other.components.push_back(component);
  // No held work runs between this call and the checks below. They therefore prove that the old
  // selection is dropped by setInputs itself and not by a later task.
  view.model.setInputs(other, {other}, std::nullopt);
  view.settle();
  EXPECT_FALSE(view.model.selectedPID());
  EXPECT_FALSE(view.shows("inspectionPlace")) << "the previous entity's inspection is gone at once";

  // Step by step until the answer is in: at no step does it show under the new entity.
  while (view.held.held.pending() > 0 && !view.held.state().processInspections().contains(200)) {
    view.held.held.run();
    view.settle();
    EXPECT_FALSE(view.shows("inspectionPlace")) << "a late answer for the previous entity";
  }
  ASSERT_TRUE(view.held.state().processInspections().contains(200));
  view.run();
  // Only the finished work selects the new entity's process, 900. The stored inspection of 200
  // remains in the state but has no place under this selection.
  EXPECT_EQ(view.model.selectedPID(), std::optional<std::uint32_t>(900));
  EXPECT_FALSE(view.shows("inspectionPlace"));
}

TEST(OperatorPanelView, EachBlockedCardAndAnExecutableOne) {
  OperatorPanelScreen view(true);
  ASSERT_NE(view.window, nullptr);
  struct Case {
    const char* name;
    std::function<void(ProcessActionReportModel&)> change;
  };
  // One case for each of the guard's checks, in the guard's order. Each spoils a report that would
  // otherwise pass.
  const Case cases[] = {
      {"uuid", [](auto& r) { r.actionId = "ANOTHER"; }},
      {"dry-run", [](auto& r) { r.dryRun = false; }},
      {"identities", [](auto& r) { r.targetIdentities.reset(); }},
      {"coverage",
       [](auto& r) {
         // The only identity is for 200, so 203 is planned but not covered.
         r.targetPids = {200, 203};
       }},
      {"stable",
       [](auto& r) { r.targetIdentities->front() = {.pid = 200, .startTimeMillis = 0, .executablePath = " "}; }},
      {"visible",
       [](auto& r) {
         // The outcome's visibleBefore is left at its default, which counts as not visible.
         r.targetOutcomes = std::vector<ProcessActionTargetOutcomeModel>(1);
         r.targetOutcomes->front().pid = 200;
       }},
  };
  for (const Case& c : cases) {
    // Each round starts a new preview, and answerPreview copies the id of that draft. Without it
    // the report would answer an earlier request.
    view.model.previewAction(ProcessActionKind::terminate, 200);
    // The stored preview of another id shows no card: its controller never hands it out.
    if (std::string_view(c.name) == "uuid") {
      // Neither card nor progress line may remain: the answer has arrived, so nothing runs, but it
      // does not belong to the pending draft.
      view.answerPreview(c.change);
      EXPECT_FALSE(view.shows("actionPreviewCard")) << c.name;
      EXPECT_FALSE(view.shows("previewProgress")) << c.name;
      continue;
    }
    view.answerPreview(c.change);
    ASSERT_TRUE(view.shows("actionPreviewCard")) << c.name;
    EXPECT_TRUE(view.shows("previewBlocker")) << c.name;
    EXPECT_TRUE(view.textOf("previewBlocker", "statusText").startsWith(QStringLiteral("Execution blocked: ")))
        << c.name;
    EXPECT_FALSE(view.named("executeButton")->isEnabled()) << c.name;
    view.harness.screenshot(view.window, std::string("process-operator-panel-blocked-") + c.name);
  }

  // The reason is filled in now so that the check after the click, that the field is empty, means
  // something.
  view.model.setActionReason(QStringLiteral("runaway build"));
  view.model.previewAction(ProcessActionKind::terminate, 200);
  view.answerPreview([](auto& r) {
    r.blastRadius = ProcessActionBlastRadiusModel{.targetCount = 1,
                                                  .treeAction = false,
                                                  .confirmationRequired = true,
                                                  .summary = "1 process, <i>no children</i>"};
    r.safetyNotes = {"The editor may hold unsaved work.", "SIGTERM lets it save first."};
  });
  ASSERT_TRUE(view.shows("actionPreviewCard"));
  EXPECT_FALSE(view.shows("previewBlocker"));
  EXPECT_TRUE(view.shows("previewBlastRadius"));
  EXPECT_EQ(view.textOf("previewBlastRadius", "statusText"),
            QStringLiteral("Blast radius: 1 process, <i>no children</i>"));
  EXPECT_EQ(view.textOf("previewTargets", "metricValue"), QStringLiteral("PID 200"));
  EXPECT_EQ(view.textOf("previewActionId", "metricValue"),
            QString::fromStdString(view.model.pendingAction()->actionID));
  EXPECT_EQ(view.textOf("previewDescription", "previewDescription"),
            QStringLiteral("Send SIGTERM to the selected process."));
  QQuickItem* execute = view.named("executeButton");
  EXPECT_TRUE(execute->isEnabled());
  EXPECT_EQ(execute->property("text").toString(), QStringLiteral("Terminate"));
  view.harness.screenshot(view.window, "process-operator-panel-executable");

  // Execute: the card and the reason go, the submission line shows while it runs.
  view.click(execute);
  view.settle();
  EXPECT_FALSE(view.shows("actionPreviewCard"));
  EXPECT_TRUE(view.named("reasonField")->property("text").toString().isEmpty());
  ASSERT_TRUE(view.shows("submissionLine"));
  EXPECT_TRUE(view.textOf("submissionLine", "statusText").startsWith(QStringLiteral("Terminate #")));
  view.harness.screenshot(view.window, "process-operator-panel-submission");

  // The engine refuses: the line gives way to the error.
  view.held.engine().queue("processActionJson", errorAnswer("Refused: PID 200 is no longer the previewed process."));
  view.run();
  EXPECT_FALSE(view.shows("submissionLine"));
  ASSERT_TRUE(view.shows("actionErrorLine"));
  EXPECT_EQ(view.textOf("actionErrorLine", "statusText"),
            QStringLiteral("Refused: PID 200 is no longer the previewed process."));
  // Six blocked previews and the executable one make seven dry runs; the click adds the eighth
  // call. A disabled button or a refused answer must not cause another.
  EXPECT_EQ(view.held.engine().callsOf("processActionJson").size(), 8u) << "seven dry runs, one execution";
  view.harness.screenshot(view.window, "process-operator-panel-error");
}

TEST(OperatorPanelView, TabSpaceAndTheRowMenuFromTheKeys) {
  OperatorPanelScreen view(true);
  ASSERT_NE(view.window, nullptr);
  QQuickItem* first = view.named("processRow-200");
  QQuickItem* second = view.named("processRow-201");
  ASSERT_TRUE(view.tabTo(first));
  // Focus and selection are separate: Tab moves focus to row 201 while 200 is still selected, and
  // only Space selects the focused row.
  QTest::keyClick(view.window, Qt::Key_Tab);
  ASSERT_TRUE(second->hasActiveFocus());
  QTest::keyClick(view.window, Qt::Key_Space);
  EXPECT_EQ(view.model.selectedPID(), 201u);

  QTest::keyClick(view.window, Qt::Key_F10, Qt::ShiftModifier);
  QObject* menu = view.window->findChild<QObject*>(QStringLiteral("processRowMenu"));
  ASSERT_NE(menu, nullptr);
  // The menu object can be found before it has finished opening, so the test waits for its opened
  // property before sending keys to it.
  ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
  view.harness.screenshot(view.window, "process-operator-panel-row-menu");
  // Down to "Inspect PID 201" and Return: selected already, inspected now.
  QTest::keyClick(view.window, Qt::Key_Down);
  QTest::keyClick(view.window, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return view.model.inspectRunning(); }));
  view.held.held.runAll();
  EXPECT_EQ(view.held.engine().callsOf("processInspectJson").size(), 1u);
  // The menu also offers terminate and force kill. An empty call list shows that the keys above
  // reached the inspection and none of those.
  EXPECT_TRUE(view.held.engine().callsOf("processActionJson").empty()) << "no action from the keys";

  // Past the rows to the analysis buttons and the action grid.
  ASSERT_TRUE(view.tabTo(view.named("inspectButton")));
  ASSERT_TRUE(view.tabTo(view.named("action-suspend")));
  QTest::keyClick(view.window, Qt::Key_Space);
  // The draft exists as soon as the key is handled, while the engine call is still held, hence a
  // pending action alongside zero calls.
  ASSERT_TRUE(view.model.pendingAction());
  EXPECT_EQ(view.model.pendingAction()->action, ProcessActionKind::suspend);
  EXPECT_EQ(view.held.engine().callsOf("processActionJson").size(), 0u) << "the dry run runs at a later turn";
}

// The rows re-rank while the pointer is down on one: the click selects, and the right
// click's menu names, the process that row showed at the press; the rows keep their
// place until the release (or the menu's close).
TEST(OperatorPanelView, APressedRowActsOnTheProcessItShowedAtThePress) {
  OperatorPanelScreen view(true);
  ASSERT_NE(view.window, nullptr);
  // Pid 202 first: its CPU goes above the others'.
  auto reranked = operatorViewEntity(true);
  // 90 exceeds the 41.5 of pid 200, so with the rows free to move 202 would take the top place,
  // right under the pressed pointer.
  reranked.components[2].cpu_percent = 90;
  const auto original = operatorViewEntity(true);
  for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    SCOPED_TRACE(button == Qt::LeftButton ? "left" : "right");
    // Puts the first order back, since the left-button round ends with 202 on top. Selecting 201
    // makes the later selection of 200 a real change and not a leftover.
    view.model.setInputs(original, {original}, std::nullopt);
    view.model.selectProcessForNavigation(201);
    view.settle();
    QQuickItem* row = view.named("processRow-200");
    ASSERT_NE(row, nullptr);
    // Worked out once, before the ranking changes, so that press and release hit the same spot in
    // the window.
    const QPoint at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
    QTest::mousePress(view.window, button, {}, at);
    ASSERT_TRUE(view.model.rowsHeld());
    view.model.setInputs(reranked, {reranked}, std::nullopt);
    view.settle();
    // The same item still stands for pid 200 although the model already has the new ranking as
    // input. Had the rows moved, the release would land on another process.
    EXPECT_EQ(view.named("processRow-200"), row) << "the row keeps its place while pressed";
    QTest::mouseRelease(view.window, button, {}, at);
    if (button == Qt::LeftButton) {
      EXPECT_EQ(view.model.selectedPID(), 200u);
      EXPECT_FALSE(view.model.rowsHeld());
      EXPECT_EQ(view.model.processes().front().id, 202u) << "the new order landed with the release";
      continue;
    }
    QObject* menu = view.window->findChild<QObject*>(QStringLiteral("processRowMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(menu->property("pid").toLongLong(), 200);
    // For the right button the release does not free the rows; the open menu goes on holding them,
    // so the row it belongs to can't change under it.
    EXPECT_TRUE(view.model.rowsHeld());
    QTest::keyClick(view.window, Qt::Key_Escape);
    // Closing the menu frees the rows, and the ranking that came in during the press is applied
    // then, as on release in the left-button round.
    ASSERT_TRUE(waitUntil([&] { return !view.model.rowsHeld(); }));
    EXPECT_EQ(view.model.processes().front().id, 202u);
  }
}

// The pane fills its host, which has the size of the window, whereas the panel's own host takes
// its height from the panel. The pane property is null until the test assigns it.
constexpr const char* kOperatorDetailPaneHost = R"(
import QtQuick
import Halvern.Design
import Halvern.EntityDetailView

Rectangle {
    id: host
    property QtObject pane: null
    color: HalvernDesign.windowBackground
    EntityDetailView {
        anchors.fill: parent
        pane: host.pane
    }
}
)";

TEST(OperatorPanelView, FillsTheDetailPanesPanelPlace) {
  HeldStateRig held;
  EntityDetailViewModel pane(held.state(), nullptr, &held.rig.clock);
  // The request names 201, which is not the busiest process. Ending up with 201 selected therefore
  // shows that the request prevails over the default choice of 200.
  pane.setInputs(operatorViewEntity(true), std::nullopt,
                 ProcessOperatorRequest(201, ProcessOperatorQuickOperation::inspect()));
  ViewHarness harness;
  // The side panel's minimum width, as the detail pane's own tests have it.
  QQuickWindow* window = harness.loadItem(kOperatorDetailPaneHost, {392, 720});
  ASSERT_NE(window, nullptr);
  window->contentItem()->childItems().front()->setProperty("pane", QVariant::fromValue<QObject*>(&pane));
  harness.settle(window);
  QQuickItem* place = findNamed(window->contentItem(), QStringLiteral("operatorPanelPlace"));
  ASSERT_NE(place, nullptr);
  EXPECT_TRUE(place->isVisible());
  ASSERT_NE(findNamed(place, QStringLiteral("processOperatorPanel")), nullptr);
  // The test never calls setShown on this panel, so a true value means that the pane did it.
  EXPECT_TRUE(pane.operatorPanel().shown());

  // The entity task, then the pane's request: the request's pid stays selected.
  held.held.runAll();
  harness.settle(window);
  EXPECT_EQ(pane.operatorPanel().selectedPID(), 201u);
  // Exactly one call: the request leads to an inspection and is not carried out again while the
  // pane settles.
  EXPECT_EQ(held.engine().callsOf("processInspectJson").size(), 1u);
  harness.screenshot(window, "entity-detail-pane-operator-panel");
}

}  // namespace
}  // namespace halvern_ui::testing
