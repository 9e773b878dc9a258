// The side panel's model over the real application state and the queued fake engine: a
// quick stop goes through the verified path with a fresh upper-case id and no helper
// approval, its buttons wait for the request, its report stays for the gone pid until
// cleared, a refused dry run ends the in-flight line; the entity part follows its inputs.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "entity_fixtures.h"
#include "quick_stop_fixtures.h"
#include "halvern/ui/mainlistview/monitor_side_panel_model.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

using Kind = ProcessActionKind;
using K = EntityAnalysisKind;

// Inputs and clicks go into a panel model built on a held application state, and the tests read
// back its target, buttons, submission and status lines. Requests wait in the held queue until
// runAll, which leaves a moment to look at the in-flight state before the answer. Engine answers
// are queued by method name and have to be in place before runAll. Afterwards the recorded calls
// show what reached the engine, and a signal spy shows that the change was announced.
constexpr std::uint32_t kPanelPid = 4242;

// Without the process the entity keeps its id "agent", so the panel sees the same entity with its
// process gone, not another one.
EntitySnapshot panelEntity(bool withProcess = true) {
  auto fixture = EntityFixture("agent", "Agent", 30).metrics(5, 64ull << 20);
  if (withProcess) fixture.process(kPanelPid);
  return fixture;
}

// The panel is built from held.state(), so held has to stay the first member: it is constructed
// before the panel and destroyed after it. inFlight asks the state itself, which checks the
// request independently of what the panel reports.
struct PanelRig {
  HeldStateRig held;
  MonitorSidePanelModel panel{held.state()};
  bool inFlight() { return held.state().entityAnalysisIsLoading(processAnalysisSubject(kPanelPid), K::processAction); }
  void show(const EntitySnapshot& entity) { panel.setInputs(entity, {entity}, SortKey::friction, true, std::nullopt); }
};

TEST(MonitorSidePanelQuickStop, RunsVerifiedAndKeepsItsResultForTheGonePidUntilCleared) {
  PanelRig rig;
  rig.show(panelEntity());
  ASSERT_EQ(rig.panel.target(), (QuickStopTarget{kPanelPid, true}));
  EXPECT_FALSE(rig.panel.quickStopSubmission());

  rig.panel.runQuickStop(QStringLiteral("terminate"));
  ASSERT_TRUE(rig.panel.quickStopSubmission());
  // A copy, so the later comparison still has the first submission even if a second click were to
  // replace the one in the panel.
  const auto submission = *rig.panel.quickStopSubmission();
  EXPECT_EQ(submission.entityID, "agent");
  EXPECT_EQ(submission.pid, kPanelPid);
  EXPECT_EQ(submission.action, Kind::terminate);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                  .match(QString::fromStdString(submission.actionID))
                  .hasMatch())
      << submission.actionID;
  EXPECT_TRUE(rig.inFlight());
  for (const auto& button : rig.panel.buttons()) EXPECT_FALSE(button.enabled) << "in flight disables both";
  ASSERT_TRUE(rig.panel.quickStopStatus().inFlight);
  // Force kill instead of terminate: a click that got through would change the action as well as
  // the id.
  rig.panel.runQuickStop(Kind::forceKill);
  EXPECT_EQ(*rig.panel.quickStopSubmission(), submission) << "a disabled button does nothing";

  // Both steps call the same engine method, so the queue's order decides which gets what: the
  // dry-run report first, then the executed one. Both carry the submission's id, because a report
  // under another id is not shown.
  rig.held.engine().queue("processActionJson", answerOf(quickStopReport(submission.actionID, kPanelPid, Kind::terminate, true)));
  rig.held.engine().queue("processActionJson", answerOf(quickStopReport(submission.actionID, kPanelPid, Kind::terminate, false)));
  QSignalSpy changed(&rig.panel, &MonitorSidePanelModel::quickStopChanged);
  rig.held.held.runAll();
  EXPECT_GT(changed.count(), 0);

  const auto calls = rig.held.engine().callsOf("processActionJson");
  ASSERT_EQ(calls.size(), 2u) << "the dry run, then the execution";
  EXPECT_TRUE(std::get<bool>(calls[0].arguments[2]));
  // The third argument is the dry-run flag, the fourth the optional request JSON. The size
  // assertion above has to come first, or calls[1] could lie outside the list.
  const auto sent = nlohmann::json::parse(*std::get<std::optional<std::string>>(calls[1].arguments[3]));
  EXPECT_EQ(sent["action_id"], submission.actionID);
  EXPECT_EQ(sent["privileged_helper_approved"], false);
  EXPECT_EQ(sent["reason"], "Quick stop from Monitor side panel.");

  ASSERT_TRUE(rig.panel.quickStopStatus().result);
  EXPECT_FALSE(rig.panel.quickStopStatus().inFlight);
  EXPECT_EQ(rig.panel.quickStopStatus().result->headline.icon, "checkmark.circle.fill");
  EXPECT_EQ(rig.panel.quickStopStatus().result->verification, "Verification: Exited / no longer running");
  for (const auto& button : rig.panel.buttons()) EXPECT_TRUE(button.enabled) << "enabled again while visible";

  // The process left the snapshot: the box stays for the pid it stopped.
  rig.show(panelEntity(false));
  // The entity has no pid now: 4242 comes from the retained submission, and false marks it as not
  // visible.
  EXPECT_EQ(rig.panel.target(), (QuickStopTarget{kPanelPid, false}));
  ASSERT_TRUE(rig.panel.quickStopStatus().goneTarget);
  EXPECT_TRUE(rig.panel.quickStopStatus().result);
  for (const auto& button : rig.panel.buttons()) EXPECT_FALSE(button.enabled);

  // Another entity shows none of it; coming back shows it again.
  const EntitySnapshot other = EntityFixture("other", "Other", 10).metrics(1).process(kPanelPid);
  // The other entity owns the same pid 4242, so a match on the pid alone would show the box here.
  rig.show(other);
  EXPECT_EQ(rig.panel.quickStopStatus(), SidePanelQuickStopStatus{});
  rig.show(panelEntity(false));
  EXPECT_TRUE(rig.panel.quickStopStatus().result);

  // The shown entity still has no process, so dropping the submission removes the last source of a
  // target.
  rig.panel.clearQuickStopStatus();
  EXPECT_FALSE(rig.panel.quickStopSubmission());
  EXPECT_FALSE(rig.panel.quickStopVisible()) << "no primary process and nothing retained";
}

TEST(MonitorSidePanelQuickStop, ARefusedDryRunEndsTheInFlightLineWithItsError) {
  PanelRig rig;
  rig.show(panelEntity());
  rig.held.engine().queue("processActionJson", errorAnswer("no such process"));
  rig.panel.runQuickStop(Kind::forceKill);
  ASSERT_TRUE(rig.panel.quickStopStatus().inFlight);
  QSignalSpy changed(&rig.panel, &MonitorSidePanelModel::quickStopChanged);
  rig.held.held.runAll();
  EXPECT_GT(changed.count(), 0) << "the end of a request without a report is observable";
  EXPECT_FALSE(rig.panel.quickStopStatus().inFlight);
  EXPECT_FALSE(rig.panel.quickStopStatus().result);
  ASSERT_TRUE(rig.panel.quickStopStatus().error);
  EXPECT_EQ(rig.panel.quickStopStatus().error->text, "no such process");
  EXPECT_EQ(rig.held.engine().callsOf("processActionJson").size(), 1u) << "nothing sent after a failed dry run";
  for (const auto& button : rig.panel.buttons()) EXPECT_TRUE(button.enabled);
}

TEST(MonitorSidePanelEntity, FollowsItsInputsAndTheSnapshotAndAsksToClose) {
  PanelRig rig;
  EXPECT_FALSE(rig.panel.hasEntity());
  EXPECT_FALSE(rig.panel.quickStopVisible());
  auto entity = panelEntity();
  entity.metrics.memory_resident_bytes = 1ull << 30;
  const EntitySnapshot member = EntityFixture("member", "Member", 5).process(77);
  rig.panel.setInputs(entity, {entity, member}, SortKey::memory, true,
                      ProcessOperatorRequest(kPanelPid, ProcessOperatorQuickOperation::inspect()));
  EXPECT_EQ(rig.panel.title(), "Agent");
  EXPECT_DOUBLE_EQ(rig.panel.score(), 30);
  // The state has no host memory total yet, so the share is 0.0% and the wording claims no rank.
  EXPECT_EQ(rig.panel.topConcern(), "Agent currently shows a charged-memory load at 0.0%.") << "no host total";
  auto snapshot = rig.held.state().snapshot();
  snapshot.sequence += 1;
  // 1 GiB resident of 4 GiB is 25.0%. setInputs is not called again, so the new sentence has to
  // come from the state's own snapshot.
  snapshot.host.memory_total_bytes = 4ull << 30;
  rig.held.state().setSnapshot(snapshot);
  EXPECT_EQ(rig.panel.topConcern(), "Agent is currently highest by charged-memory load at 25.0%.");

  // The detail pane gets the entity, the process entities as its seeds and the request.
  const auto& detail = rig.panel.entityDetail();
  EXPECT_EQ(detail.entityId(), QString::fromStdString(entity.entity_id));
  ASSERT_EQ(detail.processTreeSeedEntities().size(), 2u);
  EXPECT_EQ(detail.processTreeSeedEntities()[1].entity_id, member.entity_id);
  ASSERT_TRUE(detail.effectiveOperatorRequest());
  EXPECT_EQ(detail.effectiveOperatorRequest()->pid, kPanelPid);

  QSignalSpy close(&rig.panel, &MonitorSidePanelModel::closeRequested);
  // Invoked by name through the meta-object: if the method were renamed, this would still compile
  // and fail at run time as a missing signal.
  QMetaObject::invokeMethod(&rig.panel, "requestClose");
  EXPECT_EQ(close.count(), 1);
}

}  // namespace
}  // namespace halvern_ui::testing
