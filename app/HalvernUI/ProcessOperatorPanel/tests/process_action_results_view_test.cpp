// The result card and the recent actions offscreen over the panel model, the real
// application state and the fake engine, at the side panel's minimum width: success,
// warning, a failure with its output, the helper line, the overflow of targets, the
// blocked and the offered restore (pressed in the panel's own place), and the history
// full and empty. Outside texts read literally and every symbol has a glyph. Light and
// dark screenshots of each.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/testing/view_harness.h"
#include "operator_screen_lookups.h"
#include "request_test_support.h"
#include "view_items.h"

namespace halvern_ui::testing {
namespace {

// The card and the history as the panel lays them out, without the rest of the panel.
constexpr const char* kActionResultsHost = R"(
import QtQuick
import QtQuick.Layouts
import Halvern.Design
import Halvern.ProcessOperatorPanel

Rectangle {
    id: host
    property QtObject model: null
    color: HalvernDesign.windowBackground
    ColumnLayout {
        x: 16
        y: 16
        width: host.width - 32
        spacing: 14
        ActionResultCard {
            objectName: "card"
            Layout.fillWidth: true
            visible: host.model !== null && host.model.actionResult.shown === true
            result: host.model ? host.model.actionResult : ({})
            onRestoreRequested: host.model.restorePriority()
        }
        ActionHistory {
            objectName: "history"
            Layout.fillWidth: true
            history: host.model ? host.model.actionHistory : ({ rows: [] })
        }
    }
}
)";

// The whole panel instead of the two loose parts, so a press on the restore button travels through
// the panel's own wiring. Only the width is bound; the panel decides its own height.
constexpr const char* kActionResultsPanelHost = R"(
import QtQuick
import Halvern.Design
import Halvern.ProcessOperatorPanel

Item {
    id: host
    property QtObject model: null
    ProcessOperatorPanel {
        width: host.width
        model: host.model
    }
}
)";

// One screen per test: the state on a held scheduler, the panel model over it and the window that
// draws it. Member order matters: the model is built from held's state, and the harness, declared
// last, is destroyed first, before the model whose pointer the QML root holds.
struct ActionResultsScreen : OperatorScreenLookups {
  HeldStateRig held;
  ProcessOperatorPanelModel model{held.state()};
  ViewHarness harness;

  // 344 wide: the detail pane's content at the side panel's minimum width, with margins.
  explicit ActionResultsScreen(const char* host = kActionResultsHost, QSize size = {344, 900}) {
    // Two processes in one entity, 412 at 30% CPU and 413 at 1%. The panel selects the busiest, so
    // 412 is the selected pid, and that is the pid under which show() stores its reports.
    halvern_bindings::EntitySnapshot entity;
    entity.entity_id = "entity-0";
    for (const std::uint32_t pid : {412u, 413u}) {
      halvern_bindings::ComponentSnapshot component;
      component.title = "worker-" + std::to_string(pid);
      component.process_id = pid;
      component.cpu_percent = pid == 412 ? 30.f : 1.f;
      entity.components.push_back(component);
    }
    // The entity task runs only once the panel is shown and the held steps are run. It also reads
    // the action history once, so running it here keeps that read from taking the answer
    // showHistory() queues later.
    model.setInputs(entity, {entity}, std::nullopt);
    model.setShown(true);
    held.held.runAll();
    window = harness.loadItem(host, size);
    // A constructor cannot use ASSERT, so a failed load leaves window null and each test asserts
    // on it first.
    if (window == nullptr) return;
    // The content item's first child is the host's root. It gets the model only after loading,
    // which is why the QML above has fallbacks for a null model.
    window->contentItem()->childItems().front()->setProperty("model", QVariant::fromValue<QObject*>(&model));
    settle();
  }
  void settle() { harness.settle(window); }
  // Puts the report straight into the controller, without the engine. The map holds this one
  // entry, so a second call in the same test replaces the card's report.
  void show(const ProcessActionReportModel& report) {
    held.state().processActionController().setProcessActionReports({{412, report}});
    settle();
  }
  // Nullopt makes the engine answer with an error. The answer must be queued before the refresh,
  // and the refresh does its work only when the held steps run.
  void showHistory(std::optional<ProcessActionHistoryReportModel> history) {
    held.engine().queue("processActionHistoryJson", history ? answerOf(*history) : errorAnswer("unavailable"));
    held.state().processActionController().refreshProcessActionHistory(60, 25);
    held.held.runAll();
    settle();
  }
  // The colour of the status icon inside the named item. A missing item or icon gives an invalid
  // colour, which equals no valid token colour, so the comparison fails instead of crashing on
  // null.
  QColor iconColour(const char* name) {
    QQuickItem* item = named(name);
    QQuickItem* icon = item ? findNamed(item, QStringLiteral("statusIcon")) : nullptr;
    return icon ? icon->property("color").value<QColor>() : QColor();
  }
};

// Resolves a status through the design's own mapping, so the expectations follow the tokens rather
// than fixed colour values.
QColor tokenOf(Status status) { return HalvernDesign::shared().tokenColour(static_cast<int>(statusColour(status))); }

// Visible texts under item: every one plain, every icon with a glyph.
void expectPlainAndGlyphs(QQuickItem* item) {
  // isVisible() also counts hidden parents, so texts in a hidden card or line are skipped. The
  // font family then tells an icon, which is text in the symbol font, from ordinary text.
  if (item->inherits("QQuickText") && item->isVisible()) {
    if (item->property("font").value<QFont>().family() == HalvernDesign::symbolFamily()) {
      EXPECT_FALSE(item->property("text").toString().isEmpty()) << "a symbol without a glyph";
    } else {
      // Text defaults to a format that detects markup, so a view that forgets to set PlainText
      // fails here even when its current text has no tags.
      EXPECT_EQ(item->property("textFormat").toInt(), Qt::PlainText) << item->property("text").toString().toStdString();
    }
  }
  for (QQuickItem* child : item->childItems()) expectPlainAndGlyphs(child);
}

// The baseline the tests copy and alter: one target, a successful terminate, and a verification,
// outcome and follow-up that all agree. Change it with care, since the expected texts in several
// tests come from it.
ProcessActionReportModel viewReport() {
  ProcessActionReportModel report;
  report.actionId = "4F1C2D3E-0000-4000-8000-00000000ABCD";
  report.pid = 412;
  report.targetPids = {412};
  report.action = "terminate";
  report.executed = true;
  report.success = true;
  report.verification = "verified-exited";
  report.command = "signal SIGTERM to 412";
  report.message = "Signal sent and the target is gone.";
  report.privilegedHelperStatus = "not-requested";
  // Exit status, stdout, stderr, in that order. The two empty streams keep their lines off the
  // card.
  report.commandResult = ProcessActionCommandResultModel{0, "", ""};
  ProcessActionTargetOutcomeModel outcome;
  outcome.pid = 412;
  outcome.visibleBefore = true;
  outcome.visibleAfter = false;
  outcome.verification = "verified-exited";
  outcome.detail = "No longer in /proc after SIGTERM.";
  report.targetOutcomes = std::vector{outcome};
  // 1500 ms shows as "1s": the delay is cut to whole seconds, not rounded.
  report.followUpChecks = std::vector<ProcessActionFollowUpCheckModel>{{1500, "verified-exited", {}}};
  return report;
}

// One window takes three reports in turn, so each step also proves that the card leaves the state
// before it.
TEST(ActionResultsView, SuccessWarningAndFailure) {
  ActionResultsScreen view;
  ASSERT_NE(view.window, nullptr);
  EXPECT_FALSE(view.shows("card")) << "no report yet";

  view.show(viewReport());
  ASSERT_TRUE(view.shows("card"));
  EXPECT_EQ(view.textOf("resultHeader", "sectionDetail"),
            QStringLiteral("terminate \u00B7 Exited / no longer running"));
  EXPECT_EQ(view.textOf("resultOutcome", "statusText"),
            QStringLiteral("PID 412 \u00B7 Signal sent and the target is gone."));
  // The outcome and the verification have separate marks. They agree here, but the warning below
  // sets them apart.
  EXPECT_EQ(view.iconColour("resultOutcome"), tokenOf(Status::success));
  EXPECT_EQ(view.iconColour("resultVerification"), tokenOf(Status::success));
  EXPECT_FALSE(view.shows("resultHelper")) << "not requested";
  EXPECT_EQ(view.textOf("resultExitStatus", "metricValue"), QStringLiteral("0"));
  EXPECT_EQ(view.textOf("resultExecuted", "metricValue"), QStringLiteral("Yes"));
  EXPECT_FALSE(view.shows("resultStderr"));
  EXPECT_FALSE(view.shows("resultStdout"));
  EXPECT_EQ(view.textOf("resultFollowUps", "statusText"), QStringLiteral("1s: Exited / no longer running"));
  EXPECT_EQ(view.textOf("targetOutcome-412", "outcomeMetadata"), QStringLiteral("before visible \u00B7 after missing"));
  EXPECT_FALSE(view.shows("restorePriorityButton"));
  EXPECT_FALSE(view.shows("restoreBlocked"));
  expectPlainAndGlyphs(view.window->contentItem());
  view.harness.screenshot(view.window, "action-result-success");

  // Still a success, but the code is the weaker "exited" and the follow-up still sees the process.
  // The outcome drops to a warning while the verification keeps its success mark.
  auto warning = viewReport();
  warning.verification = "exited";
  warning.followUpChecks->front().verification = "still-visible";
  view.show(warning);
  EXPECT_EQ(view.iconColour("resultOutcome"), tokenOf(Status::warning)) << "plain exited does not confirm";
  EXPECT_EQ(view.iconColour("resultVerification"), tokenOf(Status::success));
  // The glyph is checked as well, so the warning does not rest on colour alone.
  EXPECT_EQ(view.textOf("resultOutcome", "statusIcon"),
            HalvernDesign::shared().symbolGlyph(QStringLiteral("exclamationmark.triangle.fill")));
  view.harness.screenshot(view.window, "action-result-warning");

  // The verification stays "verified-exited" from the baseline, so the error colour on its mark
  // can only come from success being false.
  auto failure = viewReport();
  failure.success = false;
  failure.message = "<b>Refused</b> for 1 of 1 targets.";
  failure.commandResult =
      ProcessActionCommandResultModel{1, "attempted <i>412</i>", "412: process belongs to another user"};
  view.show(failure);
  EXPECT_EQ(view.iconColour("resultOutcome"), tokenOf(Status::error));
  EXPECT_EQ(view.iconColour("resultVerification"), tokenOf(Status::error)) << "a failure never looks confirmed";
  // The text property returns its source string whatever the format, so this equality does not
  // prove that the tags are shown literally; the plain text check further down does.
  EXPECT_EQ(view.textOf("resultOutcome", "statusText"),
            QStringLiteral("PID 412 \u00B7 <b>Refused</b> for 1 of 1 targets."));
  EXPECT_EQ(view.textOf("resultStderr", "statusText"),
            QStringLiteral("Linux stderr: 412: process belongs to another user"));
  EXPECT_EQ(view.textOf("resultStdout", "monospaceText"), QStringLiteral("attempted <i>412</i>"));
  EXPECT_EQ(view.textOf("resultExitStatus", "metricValue"), QStringLiteral("1"));
  expectPlainAndGlyphs(view.window->contentItem());
  view.harness.screenshot(view.window, "action-result-failure");
}

TEST(ActionResultsView, HelperLineAndOverflow) {
  // Taller than the default window, to fit the eight target rows.
  ActionResultsScreen view(kActionResultsHost, {344, 1100});
  ASSERT_NE(view.window, nullptr);
  auto report = viewReport();
  report.action = "terminate-tree";
  report.privilegedHelperStatus = "approved-but-failed";
  // No exit status at all, unlike 0, reads as "signal/unknown".
  report.commandResult = ProcessActionCommandResultModel{std::nullopt, "", ""};
  report.targetPids.clear();
  // Pids 412 to 422 make 11 targets. The baseline already has the outcome of 412, so only the
  // other ten are appended. Rows 412 to 419 show, and 11 - 8 leaves "+3 more targets".
  for (std::uint32_t pid = 412; pid < 423; ++pid) {
    report.targetPids.push_back(pid);
    // A copy, not a reference: push_back may move the vector's elements.
    auto outcome = report.targetOutcomes->front();
    outcome.pid = pid;
    if (pid != 412) report.targetOutcomes->push_back(outcome);
  }
  view.show(report);
  ASSERT_TRUE(view.shows("resultHelper"));
  EXPECT_EQ(view.textOf("resultHelper", "statusText"), QStringLiteral("Privileged helper: Approved but failed"));
  EXPECT_EQ(view.iconColour("resultHelper"), tokenOf(Status::warning));
  EXPECT_EQ(view.textOf("resultExitStatus", "metricValue"), QStringLiteral("signal/unknown"));
  EXPECT_TRUE(view.shows("targetOutcome-419"));
  // The ninth row is not created at all, rather than created and hidden.
  EXPECT_EQ(view.named("targetOutcome-420"), nullptr) << "eight rows";
  EXPECT_EQ(view.named("moreTargets")->property("text").toString(), QStringLiteral("+3 more targets"));
  EXPECT_EQ(view.textOf("resultOutcome", "statusText"),
            QStringLiteral("11 targets \u00B7 Signal sent and the target is gone."));
  view.harness.screenshot(view.window, "action-result-helper-overflow");
}

// A lowered priority that can be restored: the target is still visible, its earlier nice value is
// known and its identity is recorded. The 0 in niceBefore is the value the restore button names.
ProcessActionReportModel loweredViewReport() {
  auto report = viewReport();
  report.action = "lower-priority";
  report.verification = "verified-priority";
  report.message = "Priority lowered.";
  report.followUpChecks.reset();
  auto& outcome = report.targetOutcomes->front();
  outcome.visibleAfter = true;
  outcome.verification = "verified-priority";
  outcome.detail = "nice 0 -> 10";
  outcome.niceBefore = 0;
  outcome.statusAfter = "S";
  outcome.niceAfter = 10;
  report.targetIdentities = std::vector<ProcessActionTargetIdentityModel>{
      {.pid = 412, .startTimeMillis = 1'699'999'000'000, .executablePath = "/usr/bin/worker"}};
  return report;
}

TEST(ActionResultsView, BlockedAndOfferedRestore) {
  ActionResultsScreen view;
  ASSERT_NE(view.window, nullptr);
  auto blocked = loweredViewReport();
  // The identities are the only difference from the report offered below, so they alone decide
  // between the blocked line and the button.
  blocked.targetIdentities.reset();
  view.show(blocked);
  ASSERT_TRUE(view.shows("restoreBlocked"));
  EXPECT_FALSE(view.shows("restorePriorityButton"));
  EXPECT_EQ(view.textOf("restoreBlocked", "statusText"),
            QStringLiteral("Restore blocked: the original action did not record stable target identities."));
  view.harness.screenshot(view.window, "action-result-restore-blocked");

  view.show(loweredViewReport());
  ASSERT_TRUE(view.shows("restorePriorityButton"));
  EXPECT_FALSE(view.shows("restoreBlocked"));
  EXPECT_EQ(view.named("restorePriorityButton")->property("text").toString(),
            QStringLiteral("Restore previous priority (0)"));
  // The nice and stat parts appear only when the outcome has them; the terminate baseline shows
  // just before and after.
  EXPECT_EQ(view.textOf("targetOutcome-412", "outcomeMetadata"),
            QStringLiteral("before visible \u00B7 after visible \u00B7 nice before 0 \u00B7 stat S \u00B7 nice 10"));
  expectPlainAndGlyphs(view.window->contentItem());
  view.harness.screenshot(view.window, "action-result-restore-offered");
}

TEST(ActionResultsView, TheRestoreFromThePanelsPlace) {
  // The window is tall enough for the whole panel, because the click below goes to a real position
  // in it.
  ActionResultsScreen view(kActionResultsPanelHost, {344, 1700});
  ASSERT_NE(view.window, nullptr);
  EXPECT_FALSE(view.shows("actionResultPlace"));
  EXPECT_TRUE(view.shows("actionHistoryPlace")) << "a pid is selected";
  view.show(loweredViewReport());
  ASSERT_TRUE(view.shows("actionResultPlace"));
  QQuickItem* button = view.named("restorePriorityButton");
  ASSERT_TRUE(button != nullptr && button->isVisible());
  view.harness.screenshot(view.window, "process-operator-panel-action-result");

  // Counted before the press, so the check at the end measures only what the press adds.
  const auto calls = view.held.engine().callsOf("processActionJson").size();
  // mouseClick takes window coordinates, so the button's centre is mapped to the scene first.
  QTest::mouseClick(view.window, Qt::LeftButton, {},
                    button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
  // Only the window settles; the held steps do not run yet. That keeps the restore between press
  // and engine call, where the card is gone and the submission line shows.
  view.settle();
  EXPECT_FALSE(view.shows("actionResultPlace")) << "the card gives way";
  ASSERT_TRUE(view.shows("submissionLine"));
  // Only the start is compared, since the id after the # is new for each action.
  EXPECT_TRUE(view.textOf("submissionLine", "statusText").startsWith(QStringLiteral("Normal priority #")));
  view.held.held.runAll();
  ASSERT_EQ(view.held.engine().callsOf("processActionJson").size(), calls + 1);
  // Argument 1 is the action's name: the restore goes out as an action of its own.
  EXPECT_EQ(std::get<std::string>(view.held.engine().callsOf("processActionJson").back().arguments.at(1)),
            "normal-priority");
}

TEST(ActionResultsView, HistoryFullAndEmpty) {
  ActionResultsScreen view;
  ASSERT_NE(view.window, nullptr);
  // With no history read so far, a failed read shows the same line as an empty history.
  view.showHistory(std::nullopt);
  ASSERT_TRUE(view.shows("historyEmpty"));
  EXPECT_EQ(view.named("historyEmpty")->property("text").toString(),
            QStringLiteral("No process actions recorded in the recent window."));
  view.harness.screenshot(view.window, "action-history-empty");

  ProcessActionHistoryReportModel history{60, 25, {}};
  const char* codes[] = {"verified-priority", "exited", "command-failed", "state-unknown", "verified-exited"};
  // Entries lie 1,000,000 ms apart, so row 1 is 16 min 40 s old and reads "16m ago". Adding 10 to
  // i keeps the id's ending at two digits; the first id's last eight characters give "#00000010".
  // Only entry 2 fails, which matches its code "command-failed".
  for (int i = 0; i < 25; ++i) {
    ProcessActionHistoryItemModel item;
    item.timestampMillis = kNowMillis - static_cast<std::uint64_t>(i) * 1'000'000;
    item.actionId = "4F1C2D3E-0000-4000-8000-0000000000" + std::to_string(10 + i);
    item.pid = 412 + static_cast<std::uint32_t>(i);
    item.targetPids = {item.pid.value()};
    item.action = i % 2 == 0 ? "lower-priority" : "terminate";
    item.success = i != 2;
    item.verification = codes[i % 5];
    history.actions.push_back(item);
  }
  // Replaces the fifth entry, the last one shown, with one that has just a time and a success
  // flag, to reach the fallback texts for action and target and the hidden short id.
  history.actions[4] = ProcessActionHistoryItemModel{.timestampMillis = kNowMillis - 7'200'000, .success = true};
  view.showHistory(history);
  EXPECT_FALSE(view.shows("historyEmpty"));
  const auto rows = findAllNamed(view.named("history"), QStringLiteral("historyRow"));
  // An ASSERT, because the rows are indexed below. Five of the 25 entries are shown.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(findNamed(rows[0], QStringLiteral("historyShortId"))->property("text").toString(),
            QStringLiteral("#00000010"));
  EXPECT_EQ(findNamed(rows[1], QStringLiteral("historyAge"))->property("text").toString(), QStringLiteral("16m ago"));
  EXPECT_EQ(findNamed(rows[4], QStringLiteral("historyAction"))->property("text").toString(),
            QStringLiteral("process-action"));
  EXPECT_EQ(findNamed(rows[4], QStringLiteral("historyTargets"))->property("text").toString(),
            QStringLiteral("unknown PID"));
  EXPECT_FALSE(findNamed(rows[4], QStringLiteral("historyShortId"))->isVisible());
  expectPlainAndGlyphs(view.window->contentItem());
  view.harness.screenshot(view.window, "action-history-full");
}

}  // namespace
}  // namespace halvern_ui::testing
