// The Monitor list acts on the row the person pressed while snapshots re-rank it: the
// menu and its request carry the identity captured at the press whenever the list moves
// (before the menu opens, while it is open, after the choice); a process that exited or
// whose pid was reused is not acted on; the rows hold still while pressed or while a menu
// is open, and while the detail pane's confirmation shows, until that confirmation ends
// whichever way; the selection follows its identity across re-rankings; the side panel's
// quick stop acts on the process its button showed when pressed.
#include <gtest/gtest.h>

#include "halvern/ui/operatorpanel/process_operator_panel_model.h"

#include "halvern/ui/mainlistview/monitor_rows_model.h"
#include "halvern/ui/mainlistview/monitor_side_panel_model.h"
#include "list_view_rig.h"
#include "quick_stop_fixtures.h"
#include "ranked_fixtures.h"
#include "request_test_support.h"

namespace halvern_ui {
namespace {

using testing::EntityFixture;
using testing::kPython;
using testing::kPythonStart;
using testing::ListViewRig;
using testing::processComponent;
using testing::Python;
using testing::ranked;

std::vector<std::string> rowIds(const MainListViewModel& model) {
  std::vector<std::string> out;
  for (const auto& row : model.rows().rows()) out.push_back(row.id.toStdString());
  return out;
}

std::vector<QString> menuTexts(const QVariantList& menu) {
  std::vector<QString> out;
  for (const auto& item : menu) out.push_back(item.toMap()["text"].toString());
  return out;
}

struct RankedList {
  RankedList() {
    rig.model->setListMode(ListMode::flat);
    rig.model->setSortKey(SortKey::cpu);
    publish(ranked(0));
  }
  void publish(std::vector<EntitySnapshot> entities) {
    rig.publish(++sequence, std::move(entities));
    rig.executor.releaseAll();
  }
  MainListViewModel& model() { return *rig.model; }
  ListViewRig rig;
  std::uint64_t sequence = 5;
};

TEST(MonitorRowIdentity, TheActionCarriesThePressedRowWhereverTheListMovesIt) {
  enum class Moment { beforeMenu, whileMenuOpen, afterChoice };
  for (const Moment moment : {Moment::beforeMenu, Moment::whileMenuOpen, Moment::afterChoice}) {
    SCOPED_TRACE(static_cast<int>(moment));
    RankedList list;
    auto& model = list.model();
    const auto before = rowIds(model);
    model.pressRow("python", false);
    EXPECT_TRUE(model.rowsHeld());
    if (moment == Moment::beforeMenu) {
      list.publish(ranked(1));
      EXPECT_EQ(rowIds(model), before) << "no row moves while pressed";
    }
    const auto menu = model.openMenu("python", false);
    model.releaseRow();
    const auto texts = menuTexts(menu);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "python3 (PID 4242)");
    EXPECT_NE(std::ranges::find(texts, QStringLiteral("Terminate PID 4242\u2026")), texts.end());
    if (moment == Moment::whileMenuOpen) {
      list.publish(ranked(2));
      EXPECT_EQ(rowIds(model), before) << "no row moves while the menu is open";
    }
    model.triggerMenuAction("python", false, "preview:terminate");
    model.menuClosed();
    EXPECT_FALSE(model.rowsHeld());
    if (moment == Moment::afterChoice) list.publish(ranked(3));
    EXPECT_NE(rowIds(model), before) << "the new order lands once nothing holds it";

    ASSERT_TRUE(model.processOperatorRequest());
    const auto& request = *model.processOperatorRequest();
    EXPECT_EQ(request.pid, 4242u);
    EXPECT_EQ(request.target, kPython);
    EXPECT_EQ(request.operation, ProcessOperatorQuickOperation::previewAction(ProcessActionKind::terminate));
    EXPECT_EQ(model.selectedEntityID(), "python");
    EXPECT_TRUE(model.actionOutcome().isEmpty());
  }
}

TEST(MonitorRowIdentity, AProcessThatExitedOrWhosePidWasReusedIsNotActedOn) {
  for (const Python python : {Python::exited, Python::reused}) {
    SCOPED_TRACE(static_cast<int>(python));
    RankedList list;
    auto& model = list.model();
    model.pressRow("python", false);
    const auto menu = model.openMenu("python", false);
    model.releaseRow();
    ASSERT_FALSE(menu.isEmpty());
    list.publish(ranked(1, python));
    model.triggerMenuAction("python", false, "preview:terminate");
    model.menuClosed();
    EXPECT_EQ(model.processOperatorRequest(), std::nullopt) << "nothing is sent";
    EXPECT_EQ(model.actionOutcome(), "python3 (PID 4242) is no longer running. Nothing was sent.");
  }
}

TEST(MonitorRowIdentity, HeldRowsKeepTheirPlaceAndTakeNewValues) {
  RankedList list;
  auto& model = list.model();
  const auto before = rowIds(model);
  const int at = model.rows().indexOf("entity", "python");
  ASSERT_GE(at, 0);
  const auto cpuBefore = model.rows().rows()[static_cast<std::size_t>(at)].data;
  model.pressRow("python", false);
  list.publish(ranked(1));
  EXPECT_EQ(rowIds(model), before);
  EXPECT_NE(model.rows().rows()[static_cast<std::size_t>(at)].data, cpuBefore) << "values update in place";
  // A press without a menu: its release lets the waiting order land.
  model.releaseRow();
  EXPECT_FALSE(model.rowsHeld());
  EXPECT_NE(rowIds(model), before);
}

TEST(MonitorRowIdentity, TheSelectionFollowsItsIdentityAcrossReRankings) {
  RankedList list;
  auto& model = list.model();
  model.selectEntity("python");
  for (int turn = 1; turn <= 20; ++turn) {
    SCOPED_TRACE(turn);
    list.publish(ranked(turn));
    EXPECT_EQ(model.selectedEntityID(), "python");
    const auto ids = rowIds(model);
    const auto at = std::ranges::find(ids, "python") - ids.begin();
    EXPECT_EQ(model.selectedRowIndex(), at);
    for (const auto& row : model.rows().rows()) EXPECT_EQ(row.selected, row.id == "python") << row.id.toStdString();
    // The keys move on from the selected row, wherever it now stands.
    if (at + 1 < static_cast<std::ptrdiff_t>(ids.size()) && turn % 5 == 0) {
      ASSERT_TRUE(model.handleKey("j"));
      EXPECT_EQ(model.selectedEntityID(), ids[static_cast<std::size_t>(at + 1)]);
      model.selectEntity("python");
    }
  }
}

// The Monitor list over a state whose scheduler and engine answers the test runs, with the
// detail pane's operator panel shown: a row's Terminate reaches the panel's confirmation.
struct ConfirmingList {
  ConfirmingList() {
    model.setOnScreen(true);
    model.setListMode(ListMode::flat);
    model.setSortKey(SortKey::cpu);
    publish(ranked(0));
    panel().attachView();
    held.held.runAll();
    held.engine().clearCalls();
  }
  void publish(std::vector<EntitySnapshot> entities) {
    held.state().setSnapshot(testing::snapshotWith(++sequence, std::move(entities)));
    executor.releaseAll();
  }
  // The state's steps up to the panel's preview, whose dry run stays unanswered.
  void runUntilPreview() {
    while (!panel().pendingAction() && held.held.pending() > 0) held.held.run();
  }
  ProcessOperatorPanelModel& panel() { return model.sidePanel()->entityDetail().operatorPanel(); }
  // Right-click on python's row, the list re-ranked while pressed, then Terminate.
  void chooseTerminate() {
    model.pressRow("python", false);
    publish(ranked(1));
    (void)model.openMenu("python", false);
    model.releaseRow();
    publish(ranked(2));
    model.triggerMenuAction("python", false, "preview:terminate");
    model.menuClosed();
    // The request waits for the panel's turn; a ranking comes first.
    publish(ranked(3));
    runUntilPreview();
  }
  // The engine's dry run of the pending preview, finding python3 as it started.
  void answerPreview() {
    const auto& draft = panel().pendingAction().value();
    auto report = testing::quickStopReport(draft.actionID, draft.pid, ProcessActionKind::terminate, true);
    (*report.targetIdentities)[0].startTimeMillis = kPythonStart;
    held.engine().queue("processActionJson", testing::answerOf(report));
    held.held.runAll();
  }
  std::vector<bool> actionCalls() {
    std::vector<bool> out;
    for (const auto& call : held.engine().callsOf("processActionJson")) out.push_back(std::get<bool>(call.arguments.at(2)));
    return out;
  }

  testing::HeldStateRig held;
  testing::HeldExecutor executor;
  SettingsStore settings{*held.rig.defaults};
  MainListViewModel model{held.state(), &settings, &executor};
  std::uint64_t sequence = 5;
};

// Between the choice and the confirmation, and while it shows, the list re-ranks: the
// confirmation names the pressed row, the rows stay put until it ends, and each way it
// can end lets the waiting order land.
TEST(MonitorRowIdentity, TheConfirmationNamesThePressedRowAndHoldsTheRowsUntilItEnds) {
  enum class End { executed, cancelled, otherRowSelected, selectionCleared, paneClosed };
  for (const End end : {End::executed, End::cancelled, End::otherRowSelected, End::selectionCleared, End::paneClosed}) {
    SCOPED_TRACE(static_cast<int>(end));
    ConfirmingList list;
    auto& model = list.model;
    list.chooseTerminate();
    ASSERT_TRUE(list.panel().pendingTarget());
    EXPECT_EQ(*list.panel().pendingTarget(), kPython);
    EXPECT_TRUE(list.panel().confirmationOpen()) << "the dry run shows as the card's progress";
    EXPECT_TRUE(model.rowsHeld());
    list.answerPreview();
    const auto held = rowIds(model);
    list.publish(ranked(4));
    EXPECT_EQ(rowIds(model), held) << "no row moves while the confirmation shows";
    const auto card = list.panel().previewCardData();
    EXPECT_EQ(card.value("subject").toString(), "python3 (PID 4242)");
    EXPECT_TRUE(card.value("executeEnabled").toBool());
    switch (end) {
      case End::executed: list.panel().execute(); break;
      case End::cancelled: list.panel().cancelPreview(); break;
      case End::otherRowSelected: model.selectEntity("sshd"); break;
      case End::selectionCleared: model.clearSelection(); break;
      case End::paneClosed: list.panel().detachView(); break;
    }
    list.held.held.runAll();
    EXPECT_FALSE(list.panel().confirmationOpen());
    EXPECT_FALSE(model.rowsHeld()) << "the hold ends with the confirmation";
    EXPECT_FALSE(list.panel().rowsHeld());
    EXPECT_NE(rowIds(model), held) << "the waiting order landed";
    const auto sent = end == End::executed ? std::vector<bool>{true, false} : std::vector<bool>{true};
    EXPECT_EQ(list.actionCalls(), sent);
    if (end == End::executed) {
      const auto calls = list.held.engine().callsOf("processActionJson");
      EXPECT_EQ(std::get<std::uint32_t>(calls.back().arguments.at(0)), 4242u);
    }
  }
}

// While the confirmation shows, what the person changes in the list lands at once (a search
// lists only what it finds, clearing it lists everything again in the order of the latest
// snapshot) while refreshes still leave the rows where they are; the confirmation stays on
// its process throughout.
TEST(MonitorRowIdentity, APersonsOwnChangeLandsWhileTheConfirmationHoldsTheRows) {
  ConfirmingList list;
  auto& model = list.model;
  list.chooseTerminate();
  list.answerPreview();
  ASSERT_TRUE(model.rowsHeld());
  list.publish(ranked(4));
  // The same snapshots and search in a list that nothing holds.
  const auto unheld = [](int turn, const QString& search) {
    RankedList fresh;
    fresh.model().setSearchText(search);
    fresh.publish(ranked(turn));
    return rowIds(fresh.model());
  };
  ASSERT_NE(rowIds(model), unheld(4, QString())) << "the fixture re-ranked nothing";

  model.setSearchText("python");
  EXPECT_EQ(rowIds(model), unheld(4, "python")) << "the search is shown at once";
  model.setSearchText(QString());
  EXPECT_EQ(rowIds(model), unheld(4, QString())) << "every row again, in the latest order";
  const auto shown = rowIds(model);
  list.publish(ranked(5));
  EXPECT_EQ(rowIds(model), shown) << "a refresh still moves no row";
  EXPECT_TRUE(model.rowsHeld());
  EXPECT_TRUE(list.panel().confirmationOpen());
  EXPECT_EQ(list.panel().previewCardData().value("subject").toString(), "python3 (PID 4242)");

  list.panel().cancelPreview();
  list.held.held.runAll();
  EXPECT_FALSE(model.rowsHeld());
  EXPECT_EQ(rowIds(model), unheld(5, QString())) << "the waiting order landed";
  EXPECT_EQ(list.actionCalls(), std::vector<bool>{true}) << "only the dry run was sent";
}

// python3's pid goes to a process started later while its confirmation shows: the card
// says so, Execute sends nothing, and Cancel still ends the hold. When python3 exits, its
// row and with it the confirmation go, and the list says what became of the action.
TEST(MonitorRowIdentity, AConfirmationWhoseProcessLeftSendsNothing) {
  for (const Python python : {Python::exited, Python::reused}) {
    SCOPED_TRACE(static_cast<int>(python));
    ConfirmingList list;
    list.chooseTerminate();
    list.answerPreview();
    list.publish(ranked(5, python));
    if (python == Python::exited) {
      EXPECT_FALSE(list.panel().confirmationOpen());
      EXPECT_FALSE(list.model.rowsHeld());
      EXPECT_EQ(list.model.actionOutcome(), "python3 (PID 4242) is no longer running. Nothing was sent.");
      list.panel().execute();
      list.held.held.runAll();
      EXPECT_EQ(list.actionCalls(), (std::vector<bool>{true})) << "only the dry run went out";
      continue;
    }
    const auto card = list.panel().previewCardData();
    EXPECT_EQ(card.value("blocker").toString(), "python3 (PID 4242) is no longer running. Nothing was sent.");
    EXPECT_FALSE(card.value("executeEnabled").toBool());
    list.panel().execute();
    list.held.held.runAll();
    EXPECT_EQ(list.actionCalls(), (std::vector<bool>{true})) << "only the dry run went out";
    EXPECT_TRUE(list.model.rowsHeld());
    list.panel().cancelPreview();
    EXPECT_FALSE(list.model.rowsHeld());
  }
}

// The side panel's quick stop: the press captures the target its box shows.
struct QuickStopRig {
  testing::HeldStateRig held;
  MonitorSidePanelModel panel{held.state()};
  void show(const EntitySnapshot& entity) { panel.setInputs(entity, {entity}, SortKey::friction, true, std::nullopt); }
};

EntitySnapshot twoProcessPython(float first, float second, std::uint64_t firstStart = kPythonStart) {
  auto a = processComponent(4242, first, 64ull << 20);
  a.start_time_millis = firstStart;
  auto b = processComponent(4243, second, 64ull << 20);
  b.start_time_millis = kPythonStart + 5;
  return EntityFixture("python", "python3", 30).component(a).component(b);
}

TEST(MonitorRowIdentity, QuickStopActsOnTheProcessItsButtonShowedWhenPressed) {
  {
    // The busiest process changes between press and click: the pressed one is stopped.
    QuickStopRig rig;
    rig.show(twoProcessPython(50, 5));
    ASSERT_EQ(rig.panel.quickStopPid(), 4242);
    rig.panel.pressQuickStop();
    rig.show(twoProcessPython(5, 50));
    ASSERT_EQ(rig.panel.quickStopPid(), 4243);
    rig.panel.runQuickStop(ProcessActionKind::terminate);
    ASSERT_TRUE(rig.panel.quickStopSubmission());
    EXPECT_EQ(rig.panel.quickStopSubmission()->pid, 4242u);
    const auto id = rig.panel.quickStopSubmission()->actionID;
    auto report = testing::quickStopReport(id, 4242, ProcessActionKind::terminate, true);
    (*report.targetIdentities)[0].startTimeMillis = kPythonStart;
    rig.held.engine().queue("processActionJson", testing::answerOf(report));
    rig.held.engine().queue("processActionJson",
                            testing::answerOf(testing::quickStopReport(id, 4242, ProcessActionKind::terminate, false)));
    rig.held.held.runAll();
    const auto calls = rig.held.engine().callsOf("processActionJson");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(std::get<std::uint32_t>(calls[1].arguments[0]), 4242u);
  }
  {
    // The pressed pid now belongs to a process started later: nothing is sent.
    QuickStopRig rig;
    rig.show(twoProcessPython(50, 5));
    rig.panel.pressQuickStop();
    rig.show(twoProcessPython(50, 5, kPythonStart + 60'000));
    rig.panel.runQuickStop(ProcessActionKind::terminate);
    rig.held.held.runAll();
    EXPECT_FALSE(rig.panel.quickStopSubmission());
    EXPECT_TRUE(rig.held.engine().callsOf("processActionJson").empty());
    ASSERT_TRUE(rig.panel.quickStopStatus().error);
    EXPECT_EQ(rig.panel.quickStopStatus().error->text, "python3 (PID 4242) is no longer running. Nothing was sent.");
  }
}

}  // namespace
}  // namespace halvern_ui
