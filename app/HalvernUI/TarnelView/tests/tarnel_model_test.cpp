// The Tarnel tab's view model over the real application state and the fake engine: the
// appear task's requests and their order, the tree asked for when Tarnel is found while
// shown, the fake engine's tree as the engine writes it, the two reactions while shown
// (and none while hidden), the comparison initialised again after a reload of the same
// size, and the lists applied by id with the selection's panel and tree.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <algorithm>
#include <functional>
#include <vector>

#include "halvern/ui/reports/entity_analysis_reports.h"
#include "halvern/ui/reports/report_decoding.h"
#include "halvern/ui/tarnel/tarnel_model.h"
#include "tarnel_fixtures.h"
#include "test_support.h"

namespace halvern_ui::tarnel {
namespace {

using halvern_ui::testing::StateRig;
using namespace testing;  // NOLINT: the fixture builders

constexpr const char* kModelTarnelId = "bundle-path:/opt/tarnel";

std::size_t tarnelModelCalls(const StateRig<>& rig, const char* method) { return rig.engine->callsOf(method).size(); }
std::size_t tarnelHistoryLoads(const StateRig<>& rig) { return tarnelModelCalls(rig, "historyRangeSummaryResult"); }
std::size_t tarnelAnalyses(const StateRig<>& rig) { return tarnelModelCalls(rig, "entityProcessTreeJson"); }
void tarnelSettle(StateRig<>& rig) { rig.scheduler.advance(std::chrono::milliseconds(100)); }

// Tarnel (when running), two linked agents and a record per tab in `tabs`.
SystemSnapshot tarnelModelSnapshot(std::uint64_t sequence, bool running, std::vector<std::string> tabs,
                                   float agentCpu = 5) {
  std::vector<EntitySnapshot> entities{
      Entity("agent-a", EntityKind::AiAgent, "Claude").session("s-a").process("claude", 41, agentCpu).metrics(agentCpu).friction(2),
      Entity("agent-b", EntityKind::AiAgent, "Codex").session("s-b").process("codex", 42, 1).friction(7)};
  if (running) entities.insert(entities.begin(), Entity(kModelTarnelId, EntityKind::App, "Tarnel").metrics(3));
  std::vector<TarnelSessionSummary> records;
  for (const auto& tab : tabs) records.push_back(Record(tab, "Tab " + tab).linked({"agent-a", "agent-b"}));
  return snapshotOf(std::move(entities), std::move(records), sequence, 1'700'000'000'000 + sequence);
}

std::vector<SystemSnapshot> tarnelModelHistory(std::initializer_list<std::uint64_t> times) {
  std::vector<SystemSnapshot> out;
  for (const auto t : times) out.push_back(snapshotOf({}, {}, t, t));
  return out;
}

// The index of the first call of any of the methods in the engine's log.
std::ptrdiff_t tarnelFirstCall(const StateRig<>& rig, std::initializer_list<const char*> methods) {
  const auto all = rig.methods();
  const auto found = std::ranges::find_if(all, [&](const std::string& m) {
    return std::ranges::any_of(methods, [&](const char* name) { return m == name; });
  });
  return found == all.end() ? -1 : found - all.begin();
}

TEST(TarnelModelAppearTask, HistoryThenAnalysisThenComparisonThenSelection) {
  StateRig<> rig;
  rig.state->setSnapshot(tarnelModelSnapshot(10, true, {"tab:a", "tab:b"}));
  TarnelModel model;
  model.setAppStateObject(rig.state.get());
  tarnelSettle(rig);
  EXPECT_EQ(tarnelHistoryLoads(rig) + tarnelAnalyses(rig), 0u) << "attaching alone asks for nothing";
  EXPECT_TRUE(model.hasTarnel());
  EXPECT_TRUE(model.selectedSessionKey().isEmpty()) << "the selection is checked when shown";

  model.shown();
  EXPECT_EQ(model.selectedSessionKey(), "tab:a");
  EXPECT_TRUE(model.hasSelectedSession());
  tarnelSettle(rig);
  EXPECT_EQ(tarnelHistoryLoads(rig), 1u);
  EXPECT_EQ(tarnelAnalyses(rig), 1u);
  EXPECT_EQ(tarnelModelCalls(rig, "explainAnomaliesJson"), 1u);
  using Arguments = decltype(rig.engine->calls().front().arguments);
  EXPECT_EQ(rig.engine->callsOf("entityProcessTreeJson").at(0).arguments, (Arguments{std::string(kModelTarnelId)}));
  const auto history = tarnelFirstCall(rig, {"historyRangeSummaryResult", "loadHistoryRange"});
  const auto analysis = tarnelFirstCall(rig, {"entityProcessTreeJson", "explainAnomaliesJson"});
  ASSERT_GE(history, 0);
  EXPECT_LT(history, analysis) << "the history load is asked for first";

  // Forced: a second showing asks again for the analysis even within its throttle.
  model.hidden();
  model.shown();
  tarnelSettle(rig);
  EXPECT_EQ(tarnelAnalyses(rig), 2u);
}

TEST(TarnelModelAppearTask, WithoutTarnelOrWithHistoryItAsksLess) {
  // No Tarnel entity: history, the comparison and the selection, but no analysis.
  {
    StateRig<> rig;
    rig.state->setSnapshot(tarnelModelSnapshot(10, false, {"tab:a"}));
    TarnelModel model;
    model.setAppStateObject(rig.state.get());
    model.shown();
    tarnelSettle(rig);
    EXPECT_FALSE(model.hasTarnel());
    EXPECT_EQ(tarnelHistoryLoads(rig), 1u);
    EXPECT_EQ(tarnelAnalyses(rig), 0u);
    EXPECT_EQ(model.selectedSessionKey(), "tab:a");
  }
  // History present: no load; the comparison takes the oldest and the newest.
  {
    StateRig<> rig;
    rig.state->setSnapshot(snapshotOf({}, {}, 10));
    rig.state->setHistorySnapshots(tarnelModelHistory({1000, 2000, 3000}));
    TarnelModel model;
    model.setAppStateObject(rig.state.get());
    EXPECT_FALSE(model.compareBeforeMillis().isValid()) << "only the appear task or a reload initialises";
    model.shown();
    tarnelSettle(rig);
    EXPECT_EQ(tarnelHistoryLoads(rig), 0u);
    EXPECT_EQ(model.compareBeforeMillis().toULongLong(), 1000u);
    EXPECT_EQ(model.compareAfterMillis().toULongLong(), 3000u);
    EXPECT_TRUE(model.selectedSessionKey().isEmpty()) << "no sessions, no selection";
  }
  // A load running: none.
  {
    StateRig<> rig;
    rig.state->setHistoryIsLoading(true);
    TarnelModel model;
    model.setAppStateObject(rig.state.get());
    model.shown();
    tarnelSettle(rig);
    EXPECT_EQ(tarnelHistoryLoads(rig), 0u);
  }
  // Shown before it had a state: the task runs once the state is set.
  {
    StateRig<> rig;
    TarnelModel model;
    model.shown();
    model.setAppStateObject(rig.state.get());
    tarnelSettle(rig);
    EXPECT_EQ(tarnelHistoryLoads(rig), 1u);
  }
}

// The branch titles the tree section lists.
QStringList tarnelBranchTitles(const TarnelModel& model) {
  QStringList titles;
  for (const auto& branch : model.processTree().value("branches").toList()) titles << branch.toMap().value("title").toString();
  return titles;
}

// Tarnel found while the tab is shown (launched then, or found by a discovery scan after
// the engine's first snapshots): its tree is asked for at once and once, and the section
// lists the branches of the document the fake engine writes with the engine's writer. A
// report dropped as one of the older analyses is asked for again at the next snapshot.
TEST(TarnelModelAppearTask, TarnelArrivingWhileShownIsAnalysedAtOnceAndOnce) {
  StateRig<> rig;
  rig.state->setSnapshot(tarnelModelSnapshot(10, false, {"tab:a"}));
  TarnelModel model;
  model.setAppStateObject(rig.state.get());
  model.shown();
  EXPECT_FALSE(model.hasTarnel());
  EXPECT_EQ(model.summaryCards()->rowCount(), 0);
  tarnelSettle(rig);
  EXPECT_EQ(tarnelAnalyses(rig), 0u);

  auto running = tarnelModelSnapshot(11, true, {"tab:a"});
  running.entities.front() = Entity(kModelTarnelId, EntityKind::App, "Tarnel")
                                 .metrics(3)
                                 .process("tarnel", 3000, 1, 40 * kMiB, 40 * kMiB)
                                 .child("zsh", 3001, 3000, 1, 9 * kMiB)
                                 .child("vim", 3002, 3000, 1, 12 * kMiB);
  const auto arrive = [&](std::uint64_t sequence) {
    running.sequence = sequence;
    rig.engine->publish(running);
    rig.state->setSnapshot(running);
  };
  arrive(11);
  EXPECT_TRUE(model.hasTarnel());
  EXPECT_EQ(model.summaryCards()->rowCount(), 6);
  EXPECT_EQ(model.processTree().value("body").toInt(), 3) << "asked for at once";
  tarnelSettle(rig);
  tarnelSettle(rig);
  EXPECT_EQ(tarnelAnalyses(rig), 1u);
  ASSERT_EQ(model.processTree().value("body").toInt(), 1) << model.processTree().value("errorText").toString().toStdString();
  EXPECT_EQ(tarnelBranchTitles(model), (QStringList{"vim", "zsh"})) << "heaviest first";

  arrive(12);
  tarnelSettle(rig);
  EXPECT_EQ(tarnelAnalyses(rig), 1u) << "a report in place asks for nothing";

  // Two dozen later analyses drop Tarnel's: the next snapshot asks again.
  for (std::uint32_t pid = 1; pid <= 24; ++pid) rig.state->runProcessInspection(pid);
  tarnelSettle(rig);
  tarnelSettle(rig);
  ASSERT_FALSE(rig.state->entityProcessTreeReports().contains(kModelTarnelId));
  EXPECT_EQ(model.processTree().value("body").toInt(), 0);
  arrive(13);
  tarnelSettle(rig);
  tarnelSettle(rig);
  EXPECT_EQ(tarnelAnalyses(rig), 2u);
  EXPECT_EQ(tarnelBranchTitles(model), (QStringList{"vim", "zsh"}));

  // Hidden: nothing is asked for; shown again, the appear task asks, forced.
  model.hidden();
  for (std::uint32_t pid = 25; pid <= 48; ++pid) rig.state->runProcessInspection(pid);
  tarnelSettle(rig);
  tarnelSettle(rig);
  arrive(14);
  tarnelSettle(rig);
  EXPECT_EQ(tarnelAnalyses(rig), 2u);
  model.shown();
  tarnelSettle(rig);
  EXPECT_EQ(tarnelAnalyses(rig), 3u);
}

// The fake engine's process tree is the engine's own document: it decodes through the
// application's reader, with the engine's root, nesting and figures; an entity the served
// snapshot lacks gets the engine's error, and a set answer still wins.
TEST(TarnelModelAppearTask, TheFakeEnginesTreeIsTheEnginesDocument) {
  StateRig<> rig;
  auto snapshot = tarnelModelSnapshot(11, true, {"tab:a"});
  snapshot.entities.front() = Entity(kModelTarnelId, EntityKind::App, "Tarnel")
                                  .process("tarnel", 3000, 1.5f, 40 * kMiB, 40 * kMiB)
                                  .child("zsh", 3001, 3000, 0.5f, 9 * kMiB)
                                  .child("sleep", 3101, 3001, 0, 1 * kMiB);
  rig.engine->publish(snapshot);
  const auto written = rig.engine->entityProcessTreeJson(kModelTarnelId);
  ASSERT_TRUE(written.json);
  EXPECT_FALSE(written.error_message);
  EXPECT_NE(written.json->find("\"subtree_process_count\":3"), std::string::npos) << "snake_case, as the engine writes";
  const auto tree = decodeJsonQueryResultWithCause<EntityProcessTreeReportModel>(written);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(tree->rootEntityId, kModelTarnelId);
  EXPECT_EQ(tree->groupedProcessCount, 3u);
  ASSERT_EQ(tree->roots.size(), 1u);
  const auto& root = tree->roots[0];
  EXPECT_EQ(root.title, "tarnel");
  EXPECT_EQ(root.relation, "process-root");
  EXPECT_EQ(root.subtreeProcessCount, 3u);
  EXPECT_EQ(root.subtreeMemoryBytes, 50 * kMiB);
  EXPECT_FLOAT_EQ(root.subtreeCpuPercent, 2.0f);
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].id(), std::string(kModelTarnelId) + "-3001-child");
  ASSERT_EQ(root.children[0].children.size(), 1u);
  EXPECT_EQ(root.children[0].children[0].title, "sleep");

  const auto unknown = rig.engine->entityProcessTreeJson("app:elsewhere");
  EXPECT_FALSE(unknown.json);
  EXPECT_EQ(unknown.error_message, "Unknown entity_id: app:elsewhere");
  rig.engine->answers.reports["entityProcessTreeJson"] = {std::nullopt, "set by the test"};
  EXPECT_EQ(rig.engine->entityProcessTreeJson(kModelTarnelId).error_message, "set by the test");
}

TEST(TarnelModelReactions, ASnapshotChecksTheSelectionAHistoryTheComparison) {
  StateRig<> rig;
  rig.state->setSnapshot(tarnelModelSnapshot(10, true, {"tab:a", "tab:b"}));
  rig.state->setHistorySnapshots(tarnelModelHistory({1000, 2000}));
  TarnelModel model;
  model.setAppStateObject(rig.state.get());
  model.shown();
  tarnelSettle(rig);
  model.selectSession("tab:b");
  ASSERT_EQ(model.selectedSessionKey(), "tab:b");
  // A chosen time that is not loaded: only a history replacement mends it.
  model.setCompareBeforeMillis(QVariant::fromValue<qulonglong>(555));

  // A new snapshot without the selected tab: the selection moves; the comparison stays.
  QSignalSpy selection(&model, &TarnelModel::selectionChanged);
  rig.state->setSnapshot(tarnelModelSnapshot(11, true, {"tab:a"}));
  EXPECT_EQ(model.selectedSessionKey(), "tab:a");
  EXPECT_EQ(selection.count(), 1);
  EXPECT_EQ(model.compareBeforeMillis().toULongLong(), 555u);

  // A reload of the same size: the initialiser runs again and mends it; the selection
  // check does not run.
  model.selectSession("tab:gone");
  EXPECT_FALSE(model.hasSelectedSession());
  rig.state->setHistorySnapshots(tarnelModelHistory({1000, 2500}));
  EXPECT_EQ(model.compareBeforeMillis().toULongLong(), 1000u);
  EXPECT_EQ(model.compareAfterMillis().toULongLong(), 2500u);
  EXPECT_EQ(model.selectedSessionKey(), "tab:gone");
  // Both chosen times still loaded: a further reload changes nothing.
  model.setCompareAfterMillis(QVariant::fromValue<qulonglong>(1500));
  rig.state->setHistorySnapshots(tarnelModelHistory({1000, 1500, 2500}));
  EXPECT_EQ(model.compareBeforeMillis().toULongLong(), 1000u);
  EXPECT_EQ(model.compareAfterMillis().toULongLong(), 1500u);

  // Hidden: neither reaction.
  model.hidden();
  rig.state->setSnapshot(tarnelModelSnapshot(12, true, {"tab:a"}));
  EXPECT_EQ(model.selectedSessionKey(), "tab:gone");
  model.setCompareBeforeMillis(QVariant::fromValue<qulonglong>(7));
  rig.state->setHistorySnapshots(tarnelModelHistory({1000}));
  EXPECT_EQ(model.compareBeforeMillis().toULongLong(), 7u);
  // Shown again: the appear task mends both.
  model.shown();
  EXPECT_EQ(model.selectedSessionKey(), "tab:a");
  EXPECT_EQ(model.compareBeforeMillis().toULongLong(), 1000u);
  EXPECT_EQ(tarnelAnalyses(rig), 1u) << "only the appear task asks for the analysis";
}

// The comparison the model holds is the one a full derivation over the state gives, as
// the snapshot, the history, the compare times and the Tarnel entity change.
TEST(TarnelModelReactions, TheKeptComparisonFollowsEachOfItsInputs) {
  StateRig<> rig;
  rig.state->setSnapshot(tarnelModelSnapshot(10, true, {"tab:a"}));
  rig.state->setHistorySnapshots(tarnelModelHistory({1000, 2000}));
  TarnelModel model;
  model.setAppStateObject(rig.state.get());
  model.shown();
  struct Step {
    const char* what;
    std::function<void()> act;
    bool hasReport;
  };
  const std::vector<Step> steps{
      {"a new snapshot", [&] { rig.state->setSnapshot(tarnelModelSnapshot(11, true, {"tab:a"}, 9)); }, true},
      {"a replaced history", [&] { rig.state->setHistorySnapshots(tarnelModelHistory({1000, 1500, 3000})); }, true},
      {"another time", [&] { model.setCompareBeforeMillis(QVariant::fromValue<qulonglong>(1500)); }, true},
      {"Tarnel gone", [&] { rig.state->setSnapshot(tarnelModelSnapshot(12, false, {"tab:a"})); }, false},
      {"Tarnel back", [&] { rig.state->setSnapshot(tarnelModelSnapshot(13, true, {"tab:a"})); }, true},
      {"equal times", [&] { model.setCompareAfterMillis(QVariant::fromValue<qulonglong>(1500)); }, false},
  };
  for (const auto& step : steps) {
    step.act();
    const auto fresh = deriveTarnel({rig.state->snapshot(), rig.state->historySnapshots(),
                                     rig.state->entityProcessTreeReports(), rig.state->entityMemoryBreakdowns(),
                                     model.viewState()});
    EXPECT_EQ(model.derived().compareChoices, fresh.compareChoices) << step.what;
    EXPECT_EQ(model.derived().compareReport, fresh.compareReport) << step.what;
    EXPECT_EQ(model.derived().compareReport.has_value(), step.hasReport) << step.what;
    EXPECT_EQ(model.derived().compareChoices.size(), rig.state->historySnapshots().size()) << step.what;
  }
}

TEST(TarnelModelRows, RowsKeepTheirIdsAndThePanelFollowsTheSelection) {
  StateRig<> rig;
  rig.state->setSnapshot(tarnelModelSnapshot(10, true, {"tab:a", "tab:b"}));
  TarnelModel model;
  model.setAppStateObject(rig.state.get());
  model.shown();
  ASSERT_EQ(model.sessions()->rowCount(), 2);
  EXPECT_TRUE(model.sessions()->rows()[0].selected);
  EXPECT_FALSE(model.sessions()->rows()[1].selected);
  EXPECT_EQ(model.totalsCards()->rowCount(), 4);
  EXPECT_EQ(model.processes()->rowCount(), 2);
  EXPECT_EQ(model.panelHeader().value("title").toString(), "Tab tab:a");
  // The tree: rooted at the linked entity with the highest friction, seeded by both.
  ASSERT_TRUE(model.hasRootEntity());
  EXPECT_EQ(model.treeInputs().entity.entity_id, "agent-b");
  ASSERT_TRUE(model.treeInputs().seedEntities);
  EXPECT_EQ(collect(*model.treeInputs().seedEntities, &EntitySnapshot::entity_id), (Strings{"agent-a", "agent-b"}));
  ASSERT_TRUE(model.treeInputs().allEntities);
  EXPECT_EQ(model.treeInputs().allEntities->size(), 3u);

  QSignalSpy reset(model.sessions(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(model.sessions(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(model.sessions(), &QAbstractItemModel::rowsInserted);
  QSignalSpy processesReset(model.processes(), &QAbstractItemModel::modelReset);
  QSignalSpy tree(&model, &TarnelModel::treeInputsChanged);
  rig.state->setSnapshot(tarnelModelSnapshot(11, true, {"tab:a", "tab:b"}, 40));
  EXPECT_EQ(reset.count() + removed.count() + inserted.count() + processesReset.count(), 0)
      << "the same ids update in place";
  EXPECT_EQ(tree.count(), 1) << "a new snapshot gives the tree new entities";
  EXPECT_TRUE(model.sessions()->rows()[0].data.value("pills").toList().front().toMap().value("label").toString() ==
              "CPU 40%");

  // Selecting the second row moves the selected role and the panel.
  QSignalSpy changed(model.sessions(), &QAbstractItemModel::dataChanged);
  model.selectSession("tab:b");
  EXPECT_FALSE(model.sessions()->rows()[0].selected);
  EXPECT_TRUE(model.sessions()->rows()[1].selected);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(model.panelHeader().value("title").toString(), "Tab tab:b");
  EXPECT_EQ(tree.count(), 2);
  // The report maps are inputs too, but leave the tree as it is.
  rig.state->setSnapshot(tarnelModelSnapshot(11, true, {"tab:a", "tab:b"}, 40));
  EXPECT_EQ(tree.count(), 2) << "the same snapshot again";
}

}  // namespace
}  // namespace halvern_ui::tarnel
