// The operator panel's model over the real application state and its process action
// controller, the fake engine behind them and a scheduler whose steps the test runs: the
// entity task's re-selection, quick requests carried out once per id, previews that
// never execute by themselves, the reason's life, execution with the dry run's
// identities, cancelling, and report places that keep their report while it reruns.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntitySnapshot;

EntitySnapshot operatorPanelEntity(const std::string& id, std::vector<std::pair<std::uint32_t, float>> processes) {
  EntitySnapshot entity;
  entity.entity_id = id;
  entity.display_name = id;
  for (const auto& [pid, cpu] : processes) {
    ComponentSnapshot component;
    component.title = "proc-" + std::to_string(pid);
    component.process_id = pid;
    component.cpu_percent = cpu;
    entity.components.push_back(component);
  }
  return entity;
}

struct OperatorPanelRig {
  HeldStateRig held;
  ProcessOperatorPanelModel panel{held.state()};

  QueuedEngine& engine() { return held.engine(); }
  AppState& state() { return held.state(); }
  ProcessActionController& controller() { return held.state().processActionController(); }
  void run() { held.held.runAll(); }
  void show(const EntitySnapshot& entity, std::optional<ProcessOperatorRequest> request = std::nullopt) {
    panel.setInputs(entity, {entity}, std::move(request));
    panel.setShown(true);
    run();
  }
  // The engine's answer to the pending preview: a dry run of it that passes every check.
  void answerPreview(const std::function<void(ProcessActionReportModel&)>& change = {}) {
    const auto& draft = panel.pendingAction().value();
    ProcessActionReportModel report;
    report.actionId = draft.actionID;
    report.pid = draft.pid;
    report.targetPids = {draft.pid};
    ProcessActionTargetIdentityModel target;
    target.pid = draft.pid;
    target.startTimeMillis = 1'699'999'000'000;
    target.executablePath = "/usr/bin/sleep";
    report.targetIdentities = std::vector{target};
    report.dryRun = true;
    report.action = std::string(draft.action.rawValue());
    report.command = "kill -STOP " + std::to_string(draft.pid);
    if (change) change(report);
    engine().queue("processActionJson", answerOf(report));
    run();
  }
  // The dry-run flags of the engine's action calls, in order.
  std::vector<bool> actionCalls() {
    std::vector<bool> out;
    for (const auto& call : engine().callsOf("processActionJson")) out.push_back(std::get<bool>(call.arguments.at(2)));
    return out;
  }
  bool running(std::uint32_t pid, EntityAnalysisKind kind) {
    return state().entityAnalysisIsLoading(processAnalysisSubject(pid), kind);
  }
};

TEST(OperatorPanelModel, TheEntityTaskKeepsOrMovesTheSelection) {
  OperatorPanelRig rig;
  const auto first = operatorPanelEntity("first", {{100, 5}, {200, 50}});
  rig.panel.setInputs(first, {first}, std::nullopt);
  rig.run();
  EXPECT_FALSE(rig.panel.selectedPID()) << "nothing runs before the panel is shown";
  rig.show(first);
  EXPECT_EQ(rig.panel.selectedPID(), 200u) << "the busiest";
  const auto history = rig.engine().callsOf("processActionHistoryJson");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].arguments, (std::vector<FakeMonitorEngine::Argument>{std::uint32_t{60}, std::uint32_t{25}}));

  // A draft and a submission for 200.
  rig.panel.previewAction(ProcessActionKind::suspend, 200);
  rig.answerPreview();
  rig.panel.execute();
  rig.panel.previewAction(ProcessActionKind::resume, 200);
  ASSERT_TRUE(rig.panel.pendingAction() && rig.panel.executingAction());

  // Another entity that also lists 200 keeps both.
  const auto sharing = operatorPanelEntity("sharing", {{200, 1}, {300, 90}});
  rig.panel.setInputs(sharing, {sharing}, std::nullopt);
  rig.run();
  EXPECT_EQ(rig.panel.selectedPID(), 200u);
  EXPECT_TRUE(rig.panel.pendingAction() && rig.panel.executingAction());
  EXPECT_EQ(rig.engine().callsOf("processActionHistoryJson").size(), 3u) << "the entity task and the execution";

  // One without it selects its busiest process and drops them.
  const auto other = operatorPanelEntity("other", {{400, 1}, {500, 70}});
  rig.panel.setInputs(other, {other}, std::nullopt);
  rig.run();
  EXPECT_EQ(rig.panel.selectedPID(), 500u);
  EXPECT_FALSE(rig.panel.pendingAction());
  EXPECT_FALSE(rig.panel.executingAction());

  // A new snapshot of the same entity runs no task: a pid that left stays selected.
  const auto shrunk = operatorPanelEntity("other", {{400, 1}});
  rig.panel.setInputs(shrunk, {shrunk}, std::nullopt);
  rig.run();
  EXPECT_EQ(rig.panel.selectedPID(), 500u);

  // An entity without processes: no selection.
  const auto empty = operatorPanelEntity("empty", {});
  rig.panel.setInputs(empty, {empty}, std::nullopt);
  rig.run();
  EXPECT_FALSE(rig.panel.selectedPID());
  EXPECT_EQ(rig.panel.processCountText(), QStringLiteral("0 processes"));
}

TEST(OperatorPanelModel, QuickRequestsRunOncePerIdAfterTheEntityTask) {
  OperatorPanelRig rig;
  const auto entity = operatorPanelEntity("e", {{100, 5}, {200, 50}});
  const ProcessOperatorRequest sample(100, ProcessOperatorQuickOperation::sample());
  rig.show(entity, sample);
  const auto samples = rig.engine().callsOf("processSampleJson");
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_EQ(samples[0].arguments,
            (std::vector<FakeMonitorEngine::Argument>{std::uint32_t{100}, std::uint32_t{3}, std::uint32_t{6}}));
  EXPECT_EQ(rig.panel.selectedPID(), 100u) << "the entity task ran first, then the request";
  EXPECT_EQ(rig.engine().callsOf("processActionHistoryJson").size(), 2u) << "after each task";

  // The same request again (a re-render) and a hide and show: nothing more.
  rig.panel.setInputs(entity, {entity}, sample);
  rig.panel.setShown(false);
  rig.panel.setShown(true);
  rig.run();
  EXPECT_EQ(rig.engine().callsOf("processSampleJson").size(), 1u);

  // A request to preview terminate only previews.
  rig.panel.setInputs(
      entity, {entity},
      ProcessOperatorRequest(200, ProcessOperatorQuickOperation::previewAction(ProcessActionKind::terminate)));
  rig.run();
  EXPECT_EQ(rig.actionCalls(), (std::vector<bool>{true}));
  EXPECT_EQ(std::get<std::string>(rig.engine().callsOf("processActionJson")[0].arguments.at(1)), "terminate");
  ASSERT_TRUE(rig.panel.pendingAction());
  EXPECT_EQ(rig.panel.pendingAction()->pid, 200u);

  // The row menu's "Terminate PID 100…" on the other row moves there and only previews.
  const auto menu = rig.panel.contextMenu(100);
  const auto terminate = menu.at(4).toMap();
  EXPECT_EQ(terminate.value(QStringLiteral("text")).toString(), QStringLiteral("Terminate PID 100\u2026"));
  rig.panel.triggerMenuItem(100, terminate.value(QStringLiteral("command")).toString(),
                            terminate.value(QStringLiteral("action")).toString());
  rig.run();
  EXPECT_EQ(rig.panel.selectedPID(), 100u);
  EXPECT_EQ(rig.panel.pendingAction()->pid, 100u);
  EXPECT_EQ(rig.actionCalls(), (std::vector<bool>{true, true})) << "one more dry run, never an execution";

  // The other menu entries select, then start their analysis.
  rig.panel.triggerMenuItem(200, QStringLiteral("inspect"), QString());
  EXPECT_EQ(rig.panel.selectedPID(), 200u);
  EXPECT_FALSE(rig.panel.pendingAction()) << "moving to another pid drops the draft";
  rig.panel.triggerMenuItem(200, QStringLiteral("openResources"), QString());
  rig.run();
  ASSERT_EQ(rig.engine().callsOf("processInspectJson").size(), 1u);
  const auto resources = rig.engine().callsOf("processOpenResourcesJson");
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].arguments, (std::vector<FakeMonitorEngine::Argument>{std::uint32_t{200}, std::uint32_t{80}}));
}

TEST(OperatorPanelModel, TheReasonSurvivesEverythingButExecute) {
  OperatorPanelRig rig;
  rig.show(operatorPanelEntity("e", {{100, 5}, {200, 50}}));
  rig.panel.setActionReason(QStringLiteral("  stuck on I/O \n"));
  const auto reasonSent = [&](std::size_t call) {
    return nlohmann::json::parse(reasonOf(rig.engine(), call).value()).value("reason", std::string("(none)"));
  };

  rig.panel.previewAction(ProcessActionKind::suspend, 200);
  rig.answerPreview();
  EXPECT_EQ(reasonSent(0), "stuck on I/O") << "trimmed";
  rig.panel.cancelPreview();
  rig.panel.selectProcessForNavigation(100);
  rig.panel.selectProcessForNavigation(200);
  EXPECT_EQ(rig.panel.actionReason(), QStringLiteral("  stuck on I/O \n"));

  rig.panel.previewAction(ProcessActionKind::suspend, 200);
  rig.answerPreview();
  EXPECT_EQ(reasonSent(1), "stuck on I/O");
  rig.panel.execute();
  EXPECT_TRUE(rig.panel.actionReason().isEmpty());
  rig.run();
  EXPECT_EQ(reasonSent(2), "stuck on I/O") << "sent with the execution";

  rig.panel.setActionReason(QStringLiteral(" \t "));
  rig.panel.previewAction(ProcessActionKind::resume, 200);
  rig.run();
  EXPECT_EQ(reasonSent(3), "(none)") << "blank counts as none";
}

TEST(OperatorPanelModel, ExecuteCarriesTheDryRunsIdentities) {
  OperatorPanelRig rig;
  rig.show(operatorPanelEntity("e", {{200, 50}}));
  rig.panel.previewAction(ProcessActionKind::suspend, 200);
  EXPECT_EQ(rig.panel.previewCard().shape, PreviewCardState::Shape::progress);
  EXPECT_TRUE(rig.panel.actionRunning()) << "the action buttons wait";
  rig.answerPreview([](ProcessActionReportModel& report) {
    report.targetPids = {200, 201};
    ProcessActionTargetIdentityModel child;
    child.pid = 201;
    child.executablePath = "/usr/bin/sleep";
    report.targetIdentities->push_back(child);
  });
  const auto card = rig.panel.previewCardData();
  EXPECT_EQ(card.value(QStringLiteral("shape")).toString(), QStringLiteral("card"));
  EXPECT_EQ(card.value(QStringLiteral("targets")).toString(), QStringLiteral("PID 200, PID 201"));
  EXPECT_TRUE(card.value(QStringLiteral("executeEnabled")).toBool());
  const std::string id = rig.panel.pendingAction()->actionID;
  EXPECT_EQ(id, QString::fromStdString(id).toUpper().toStdString());
  EXPECT_EQ(id.size(), 36u);

  rig.panel.execute();
  EXPECT_EQ(rig.panel.previewCard().shape, PreviewCardState::Shape::nothing) << "the card goes at once";
  EXPECT_TRUE(rig.running(200, EntityAnalysisKind::processAction)) << "the mark stays for the execution";
  EXPECT_FALSE(rig.controller().processActionPreview(200, ProcessActionKind::suspend));
  EXPECT_TRUE(rig.panel.submissionText().startsWith(QStringLiteral("Suspend #") +
                                                    QString::fromStdString(id.substr(id.size() - 8))));
  rig.run();
  EXPECT_TRUE(rig.panel.submissionText().isEmpty()) << "gone when the execution ends";
  EXPECT_EQ(rig.actionCalls(), (std::vector<bool>{true, false}));
  const auto envelope = nlohmann::json::parse(reasonOf(rig.engine(), 1).value());
  EXPECT_EQ(envelope.at("action_id"), id);
  EXPECT_EQ(envelope.at("expected_targets"),
            nlohmann::json::parse(R"([{"pid":200,"start_time_millis":1699999000000,"executable_path":"/usr/bin/sleep"},
                                      {"pid":201,"executable_path":"/usr/bin/sleep"}])"));
  EXPECT_FALSE(envelope.contains("restore_nice_value"));
  EXPECT_EQ(envelope.at("privileged_helper_approved"), false);
}

TEST(OperatorPanelModel, ABlockedOrStalePreviewNeverExecutes) {
  OperatorPanelRig rig;
  rig.show(operatorPanelEntity("e", {{200, 50}}));
  rig.panel.previewAction(ProcessActionKind::terminate, 200);
  rig.answerPreview([](ProcessActionReportModel& report) { report.targetIdentities.reset(); });
  auto card = rig.panel.previewCardData();
  EXPECT_EQ(card.value(QStringLiteral("blocker")).toString(),
            QStringLiteral("Execution blocked: preview did not include target identities. Refresh and preview again."));
  EXPECT_FALSE(card.value(QStringLiteral("executeEnabled")).toBool());
  rig.panel.execute();
  rig.run();
  EXPECT_EQ(rig.actionCalls(), (std::vector<bool>{true}));
  EXPECT_TRUE(rig.panel.pendingAction()) << "the card stays, blocked";

  // A stored preview of another action id shows nothing once its dry run is over.
  rig.panel.previewAction(ProcessActionKind::terminate, 200);
  rig.answerPreview([](ProcessActionReportModel& report) { report.actionId = "ANOTHER-ID"; });
  EXPECT_TRUE(rig.controller().processActionPreview(200, ProcessActionKind::terminate));
  EXPECT_EQ(rig.panel.previewCard().shape, PreviewCardState::Shape::nothing);
  rig.panel.execute();
  rig.run();
  EXPECT_EQ(rig.actionCalls(), (std::vector<bool>{true, true}));

  // Cancel during a dry run drops the mark and the answer that comes later.
  rig.panel.previewAction(ProcessActionKind::terminate, 200);
  ASSERT_TRUE(rig.running(200, EntityAnalysisKind::processAction));
  rig.panel.cancelPreview();
  EXPECT_FALSE(rig.running(200, EntityAnalysisKind::processAction));
  EXPECT_FALSE(rig.panel.pendingAction());
  rig.engine().queue("processActionJson", answerOf(ProcessActionReportModel{}));
  rig.run();
  EXPECT_FALSE(rig.controller().processActionPreview(200, ProcessActionKind::terminate));

  // A failed dry run shows as the action area's error line.
  rig.panel.previewAction(ProcessActionKind::terminate, 200);
  rig.engine().queue("processActionJson", errorAnswer("no such process"));
  rig.run();
  EXPECT_EQ(rig.panel.previewCard().shape, PreviewCardState::Shape::nothing);
  EXPECT_EQ(rig.panel.actionError(), QStringLiteral("no such process"));
}

// The preview (the confirmation) refuses a pid whose process is no longer the one the row
// showed when its action was chosen, whether the row came from the Monitor list's request
// or from the panel's own menu.
TEST(OperatorPanelModel, TheConfirmationActsOnlyOnTheProcessTheRowShowed) {
  constexpr std::uint64_t kShownStart = 1'699'999'000'000;  // answerPreview's start time
  for (const std::uint64_t found : {kShownStart, kShownStart + 60'000}) {
    for (const bool fromMenu : {false, true}) {
      SCOPED_TRACE(std::to_string(found) + (fromMenu ? " menu" : " request"));
      OperatorPanelRig rig;
      auto entity = operatorPanelEntity("python", {{200, 50}, {300, 10}});
      entity.components[0].start_time_millis = kShownStart;
      if (fromMenu) {
        rig.show(entity);
        const auto menu = rig.panel.openMenu(200);
        ASSERT_FALSE(menu.isEmpty());
        EXPECT_EQ(menu.front().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("proc-200 (PID 200)"));
        // While the menu is open a new ranking waits; the rows take their new values.
        rig.panel.setInputs(entity, {operatorPanelEntity("python", {{200, 1}, {300, 90}})}, std::nullopt);
        EXPECT_EQ(rig.panel.processes().front().id, 200u);
        rig.panel.triggerMenuItem(200, QStringLiteral("preview"), QStringLiteral("terminate"));
        rig.panel.menuClosed();
        EXPECT_EQ(rig.panel.processes().front().id, 200u) << "the confirmation holds the rows now";
      } else {
        ProcessOperatorRequest request(200, ProcessOperatorQuickOperation::previewAction(ProcessActionKind::terminate));
        request.target = CapturedProcess{"python", "python3", 200, kShownStart};
        rig.panel.setInputs(entity, {entity}, request);
        rig.panel.setShown(true);
        // Up to the request's dry run, which answerPreview answers.
        while (!rig.panel.pendingAction() && rig.held.held.pending() > 0) rig.held.held.run();
      }
      ASSERT_TRUE(rig.panel.pendingAction());
      ASSERT_TRUE(rig.panel.pendingTarget());
      EXPECT_EQ(rig.panel.pendingTarget()->startTimeMillis, kShownStart);
      rig.answerPreview([&](ProcessActionReportModel& report) { (*report.targetIdentities)[0].startTimeMillis = found; });
      const auto card = rig.panel.previewCardData();
      EXPECT_EQ(card.value(QStringLiteral("subject")).toString(),
                fromMenu ? QStringLiteral("proc-200 (PID 200)") : QStringLiteral("python3 (PID 200)"));
      rig.panel.execute();
      rig.run();
      if (found == kShownStart) {
        EXPECT_EQ(rig.actionCalls(), (std::vector<bool>{true, false}));
      } else {
        EXPECT_EQ(card.value(QStringLiteral("blocker")).toString(),
                  card.value(QStringLiteral("subject")).toString() +
                      QStringLiteral(" is no longer running. Nothing was sent."));
        EXPECT_FALSE(card.value(QStringLiteral("executeEnabled")).toBool());
        EXPECT_EQ(rig.actionCalls(), (std::vector<bool>{true})) << "nothing is sent";
        rig.panel.cancelPreview();
      }
      // Executed or cancelled, the confirmation is over and the waiting ranking landed.
      if (fromMenu) {
        EXPECT_EQ(rig.panel.processes().front().id, 300u);
      }
      EXPECT_FALSE(rig.panel.rowsHeld());
    }
  }
}

std::vector<std::uint32_t> rowPids(const ProcessOperatorPanelModel& panel) {
  std::vector<std::uint32_t> out;
  for (const auto& row : panel.processes()) out.push_back(row.id);
  return out;
}

// The panel's rows keep their place from a press until its release, and while the
// confirmation shows until it ends; a menu opened on the pressed row starts from the
// process captured at the press, so its preview refuses the pid once another process has
// it. Another entity's rows replace held ones at once.
constexpr std::uint64_t kShownStart = 1'699'999'000'000;  // answerPreview's start time

// Pid 200, started at start, and 300 with their CPU.
EntitySnapshot busy(float first, float second, std::uint64_t start = kShownStart) {
  auto entity = operatorPanelEntity("python", {{200, first}, {300, second}});
  entity.components[0].start_time_millis = start;
  return entity;
}

TEST(OperatorPanelModel, TheRowsHoldWhilePressedAndWhileTheConfirmationShows) {
  OperatorPanelRig rig;
  rig.show(busy(50, 10));
  ASSERT_EQ(rowPids(rig.panel), (std::vector<std::uint32_t>{200, 300}));

  // A press, a new ranking, the release: the order lands only then.
  rig.panel.pressRow(200);
  rig.panel.setInputs(busy(1, 90), {busy(1, 90)}, std::nullopt);
  EXPECT_EQ(rowPids(rig.panel), (std::vector<std::uint32_t>{200, 300}));
  EXPECT_EQ(rig.panel.processes().front().component.cpu_percent, 1) << "values update in place";
  rig.panel.releaseRow();
  EXPECT_FALSE(rig.panel.rowsHeld());
  EXPECT_EQ(rowPids(rig.panel), (std::vector<std::uint32_t>{300, 200}));

  // Pressed on 200, whose pid goes to a later process before the menu opens: the menu and
  // the confirmation it leads to name the pressed process, which is no longer running.
  rig.panel.setInputs(busy(50, 10), {busy(50, 10)}, std::nullopt);
  rig.panel.pressRow(200);
  rig.panel.setInputs(busy(50, 10, kShownStart + 60'000), {busy(50, 10, kShownStart + 60'000)}, std::nullopt);
  const auto menu = rig.panel.openMenu(200);
  rig.panel.releaseRow();
  ASSERT_FALSE(menu.isEmpty());
  EXPECT_EQ(menu.front().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("proc-200 (PID 200)"));
  rig.panel.triggerMenuItem(200, QStringLiteral("preview"), QStringLiteral("terminate"));
  rig.panel.menuClosed();
  ASSERT_TRUE(rig.panel.pendingTarget());
  EXPECT_EQ(rig.panel.pendingTarget()->startTimeMillis, kShownStart);
  EXPECT_TRUE(rig.panel.confirmationOpen());
  EXPECT_TRUE(rig.panel.rowsHeld()) << "the dry run holds the rows";
  rig.answerPreview([&](ProcessActionReportModel& report) {
    (*report.targetIdentities)[0].startTimeMillis = kShownStart + 60'000;
  });
  EXPECT_EQ(rig.panel.previewCardData().value(QStringLiteral("blocker")).toString(),
            QStringLiteral("proc-200 (PID 200) is no longer running. Nothing was sent."));
  rig.panel.execute();
  rig.run();
  EXPECT_EQ(rig.actionCalls(), (std::vector<bool>{true})) << "nothing is sent";

  // While the card shows a new ranking waits; Cancel lets it land.
  rig.panel.setInputs(busy(1, 90), {busy(1, 90)}, std::nullopt);
  EXPECT_EQ(rowPids(rig.panel), (std::vector<std::uint32_t>{200, 300}));
  rig.panel.cancelPreview();
  EXPECT_FALSE(rig.panel.confirmationOpen());
  EXPECT_FALSE(rig.panel.rowsHeld());
  EXPECT_EQ(rowPids(rig.panel), (std::vector<std::uint32_t>{300, 200}));

  // A confirmation that shows, then another entity: its rows come at once, the card and
  // the hold end.
  rig.panel.previewAction(ProcessActionKind::terminate, 300);
  EXPECT_TRUE(rig.panel.confirmationOpen());
  const auto other = operatorPanelEntity("other", {{400, 5}, {500, 50}});
  rig.panel.setInputs(other, {other}, std::nullopt);
  EXPECT_EQ(rowPids(rig.panel), (std::vector<std::uint32_t>{500, 400}));
  EXPECT_FALSE(rig.panel.confirmationOpen());
  EXPECT_FALSE(rig.panel.rowsHeld());
}

TEST(OperatorPanelModel, ReportsStayWhileTheirAnalysisRerunsAndButtonsWait) {
  OperatorPanelRig rig;
  rig.show(operatorPanelEntity("e", {{200, 50}}));
  QSignalSpy redraws(&rig.panel, &ProcessOperatorPanelModel::changed);
  rig.panel.sample(200);
  EXPECT_FALSE(redraws.isEmpty()) << "a running mark redraws at once";
  EXPECT_TRUE(rig.panel.sampleRunning());
  EXPECT_FALSE(rig.panel.inspectRunning());
  EXPECT_EQ(rig.panel.samplePlace().value(QStringLiteral("progressText")).toString(),
            QStringLiteral("Sampling PID 200\u2026"));
  ProcessSampleReportModel report;
  report.pid = 200;
  report.summary = "idle";
  rig.engine().answers.reports["processSampleJson"] = answerOf(report);
  rig.run();
  EXPECT_FALSE(rig.panel.sampleRunning());
  EXPECT_EQ(rig.panel.samplePlace().value(QStringLiteral("shape")).toString(), QStringLiteral("report"));

  rig.panel.sample(200);
  EXPECT_TRUE(rig.panel.sampleRunning());
  EXPECT_EQ(rig.panel.samplePlace().value(QStringLiteral("shape")).toString(), QStringLiteral("report"))
      << "the old report stays";
  rig.engine().answers.reports["processSampleJson"] = errorAnswer("sampling failed");
  rig.run();
  EXPECT_EQ(rig.panel.samplePlace().value(QStringLiteral("shape")).toString(), QStringLiteral("nothing"))
      << "a failure removes it";

  rig.panel.inspect(200);
  EXPECT_TRUE(rig.panel.inspectRunning());
  EXPECT_EQ(rig.panel.inspectionPlace().value(QStringLiteral("progressText")).toString(),
            QStringLiteral("Inspecting PID 200\u2026"));
  rig.panel.openResources(200);
  EXPECT_EQ(rig.panel.openResourcesPlace().value(QStringLiteral("progressText")).toString(),
            QStringLiteral("Reading open files and sockets\u2026"));
  EXPECT_EQ(rig.panel.selectedPID(), 200u);
}

}  // namespace
}  // namespace halvern_ui::testing
