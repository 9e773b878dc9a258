// The AI tab's view model over the real application state and the fake engine: the appear
// task's forced history loads, one derivation per change of what it reads, and the three
// lists applied by id, never reset; the cards and section rows with them.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "agent_fixtures.h"
#include "halvern/ui/aiagents/ai_agents_model.h"
#include "test_support.h"

namespace halvern_ui::agents {
namespace {

using halvern_ui::testing::StateRig;
using halvern_ui::testing::kNowMillis;
using testing::Agent;

// Counts every such call since the rig was made, whichever model caused it, so the numbers in the
// test below are running totals.
std::size_t aiAgentsHistoryLoads(const StateRig<>& rig) { return rig.engine->callsOf("historyRangeSummaryResult").size(); }

// A load begun by shown() is still running when that call returns. Moving the rig's scheduler on
// lets it finish, so the counts are read after this.
void aiAgentsSettle(StateRig<>& rig) { rig.scheduler.advance(std::chrono::milliseconds(100)); }

TEST(AiAgentsAppearTask, AForcedLoadOnlyWhileNoHistoryIsThereOrLoading) {
  StateRig<> rig;
  AiAgentsModel model;
  model.setAppStateObject(rig.state.get());
  aiAgentsSettle(rig);
  ASSERT_EQ(aiAgentsHistoryLoads(rig), 0u) << "attaching alone asks for nothing";

  // Empty and idle: one forced load (the history view is hidden, so only a forced one runs).
  model.shown();
  aiAgentsSettle(rig);
  EXPECT_EQ(aiAgentsHistoryLoads(rig), 1u);
  // Shown before it had a state (a view made before its binding): the load comes with the state.
  AiAgentsModel early;
  // Without a state there is nothing to ask, so the model has to remember that it was shown and
  // make the request when a state is attached.
  early.shown();
  early.setAppStateObject(rig.state.get());
  aiAgentsSettle(rig);
  EXPECT_EQ(aiAgentsHistoryLoads(rig), 2u);
  // The remembered request is used up by the first attach. Detaching and attaching again must not
  // repeat it, or each new binding would cost a load.
  early.setAppStateObject(nullptr);
  early.setAppStateObject(rig.state.get());
  aiAgentsSettle(rig);
  EXPECT_EQ(aiAgentsHistoryLoads(rig), 2u) << "once";
  // These two are the conditions for another load; without them the next step would not show that
  // an empty, idle history is asked for again.
  ASSERT_TRUE(rig.state->historySnapshots().empty()) << "the fake store holds no history";
  ASSERT_FALSE(rig.state->historyIsLoading());
  // Shown again with the history still empty: another load.
  model.shown();
  aiAgentsSettle(rig);
  EXPECT_EQ(aiAgentsHistoryLoads(rig), 3u);

  // While a load runs: none.
  model.shown();
  // The second shown() has to come while the first load is in flight, so nothing is settled
  // between them. Two calls then add one load, from 3 to 4.
  ASSERT_TRUE(rig.state->historyIsLoading());
  model.shown();
  aiAgentsSettle(rig);
  EXPECT_EQ(aiAgentsHistoryLoads(rig), 4u);

  // Loaded: none.
  rig.state->setHistorySnapshots({rig.state->snapshot()});
  // A single stored snapshot is enough to count as history.
  model.shown();
  aiAgentsSettle(rig);
  EXPECT_EQ(aiAgentsHistoryLoads(rig), 4u);
}

// claude-1 lands at index 1, behind the one entity that snapshotOf puts in; the card test below
// relies on that index to add a badge. Leaving Codex out of a later snapshot is how the tests make
// a row disappear.
halvern_bindings::SystemSnapshot aiAgentsModelSnapshot(std::uint64_t sequence, float claudeCpu, bool withCodex) {
  halvern_bindings::SystemSnapshot snapshot = halvern_ui::testing::snapshotOf(sequence, kNowMillis, 1);
  snapshot.entities.push_back(Agent("claude-1", "Claude Code").badge("claude").metrics(claudeCpu, 1 << 20, 2e9).cwd("/srv/a"));
  if (withCodex) snapshot.entities.push_back(Agent("codex-1", "Codex").badge("codex").metrics(1, 4 << 20).cwd("/srv/b"));
  return snapshot;
}

TEST(AiAgentsModelRows, OneDerivationPerChangeAndRowsUpdatedById) {
  StateRig<> rig;
  AiAgentsModel model;
  // The spy is made before the state is attached, so the derivation that attaching causes is its
  // first count.
  QSignalSpy derived(&model, &AiAgentsModel::derivedChanged);
  model.setAppStateObject(rig.state.get());
  EXPECT_EQ(derived.count(), 1);
  EXPECT_FALSE(model.hasContent());
  EXPECT_EQ(model.groups()->rowCount(), 0);

  rig.state->setSnapshot(aiAgentsModelSnapshot(10, 20, true));
  EXPECT_EQ(derived.count(), 2);
  EXPECT_TRUE(model.hasContent());
  EXPECT_TRUE(model.showActiveAgents());
  EXPECT_TRUE(model.showRuntimeGroups());
  EXPECT_FALSE(model.showApprovalQueue());
  EXPECT_EQ(model.chips().front().toMap().value("label").toString(), "2 agents");
  ASSERT_EQ(model.groups()->rowCount(), 2);
  // A group's id joins provider and workspace, so it stays the same while the figures change. That
  // lets the next snapshot update the row instead of replacing it.
  EXPECT_EQ(model.groups()->rows()[0].id, "Claude|/srv/a");
  EXPECT_EQ(model.derived().sortedAiAgents.size(), 2u);

  // These spies start after the first fill, so they count only what the second snapshot does. A
  // reset would make an attached view rebuild all its rows, losing state such as selection.
  QSignalSpy reset(model.groups(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(model.groups(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(model.groups(), &QAbstractItemModel::dataChanged);
  QSignalSpy leadersReset(model.leaders(), &QAbstractItemModel::modelReset);
  // Two things change at once: Codex is gone and Claude's CPU goes from 20 to 35. That must give
  // exactly one removal and one data change, still from one derivation.
  rig.state->setSnapshot(aiAgentsModelSnapshot(11, 35, false));
  EXPECT_EQ(derived.count(), 3);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(leadersReset.count(), 0);
  EXPECT_EQ(removed.count(), 1) << "the Codex group goes";
  EXPECT_EQ(changed.count(), 1) << "the Claude group changes in place";
  ASSERT_EQ(model.groups()->rowCount(), 1);
  const auto pills = model.groups()->rows()[0].data.value("pills").toList();
  EXPECT_EQ(pills.front().toMap().value("label").toString(), "CPU 35%");

  // The history and its loading flag are inputs too; the trends text follows the flag.
  EXPECT_FALSE(model.hasTrends());
  EXPECT_TRUE(model.trendsInfoText().startsWith("Open the AI tab"));
  // Nothing but the flag changes here, and it alone brings one more derivation.
  rig.state->setHistoryIsLoading(true);
  EXPECT_EQ(derived.count(), 4);
  EXPECT_EQ(model.trendsInfoText(), QString::fromUtf8("Loading recent persisted AI history\u2026"));
  rig.state->setHistorySnapshots({rig.state->snapshot(), rig.state->snapshot()});
  EXPECT_EQ(derived.count(), 5);
  EXPECT_TRUE(model.hasTrends());
  // One trend, not two: trends are built for the groups of the current snapshot, and Codex is no
  // longer among them.
  ASSERT_EQ(model.trends()->rowCount(), 1);
  EXPECT_EQ(model.trends()->rows()[0].data.value("cpuText").toString(), "35% CPU");

  // The state's clock dates the ages.
  EXPECT_EQ(model.nowMillis(), kNowMillis);
  // No new snapshot arrives; nowMillis() follows the clock by itself. 90 seconds are one whole
  // minute, and the rest is dropped.
  rig.clock.advance(std::chrono::seconds(90));
  EXPECT_EQ(formatTimestamp(kNowMillis, model.nowMillis()), "1m ago");
}

// Finds the column by its title, so the order of the budget's columns does not matter. If there is
// none the result is an empty string, and the comparison in the test fails with both values shown.
QString aiAgentsHostCpu(const MonitorRow& card) {
  for (const auto& column : card.data.value("budget").toList()) {
    if (column.toMap().value("title") == "Host CPU") return column.toMap().value("value").toString();
  }
  return {};
}

TEST(AiAgentsModelRows, CardsAndSectionRowsFollowEachSnapshotById) {
  StateRig<> rig;
  AiAgentsModel model;
  model.setAppStateObject(rig.state.get());
  auto first = aiAgentsModelSnapshot(10, 20, true);
  // Index 1 is claude-1, so the approvals list must hold exactly that id.
  first.entities[1].badges.push_back("approval-needed");
  // Only the path is set, as the project cost row takes its id from it.
  first.ai_repo_summaries.emplace_back().repo_path = "/srv/a";
  rig.state->setSnapshot(first);
  ASSERT_EQ(model.cards()->rowCount(), 2);
  EXPECT_EQ(model.cards()->rows()[0].id, "claude-1") << "the tab's agent order";
  EXPECT_EQ(model.cards()->rows()[1].id, "codex-1");
  EXPECT_EQ(aiAgentsHostCpu(model.cards()->rows()[0]), "160%") << "20% of the host's 12.5%";
  ASSERT_EQ(model.approvals()->rowCount(), 1);
  EXPECT_EQ(model.approvals()->rows()[0].id, "claude-1");
  ASSERT_EQ(model.projectCosts()->rowCount(), 1);
  EXPECT_EQ(model.projectCosts()->rows()[0].id, "/srv/a");
  EXPECT_EQ(model.recentActivity()->rowCount(), 0);

  QSignalSpy reset(model.cards(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(model.cards(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(model.cards(), &QAbstractItemModel::dataChanged);
  auto second = aiAgentsModelSnapshot(11, 35, false);
  // Agent and host change together: 35 of 70 is 50%. A card still using the earlier host's 12.5
  // would read 280%.
  second.host.cpu_percent = 70;
  rig.state->setSnapshot(second);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(removed.count(), 1) << "the Codex card goes";
  EXPECT_EQ(changed.count(), 1) << "the Claude card changes in place";
  ASSERT_EQ(model.cards()->rowCount(), 1);
  EXPECT_EQ(aiAgentsHostCpu(model.cards()->rows()[0]), "50%") << "the new snapshot's host";
  // The second snapshot has neither the approval badge nor a repository summary, so both lists
  // must empty instead of keeping their earlier rows.
  EXPECT_EQ(model.approvals()->rowCount(), 0);
  EXPECT_EQ(model.projectCosts()->rowCount(), 0);
}

}  // namespace
}  // namespace halvern_ui::agents
