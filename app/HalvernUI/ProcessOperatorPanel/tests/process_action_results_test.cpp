// The executed action's words and rules: every verification code's row and the fallback,
// the colour rule that lets no failure look confirmed, the outcome look, the result
// card's rows over a table of reports, the restore offer and its press through the panel
// model (the envelope the engine gets), the history rows, and the ages against a set clock.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "halvern/ui/mainlistview/side_panel_quick_stop.h"
#include "halvern/ui/operatorpanel/process_action_results.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

using namespace std::chrono_literals;

constexpr ColourToken kSuccess = ColourToken::green;
constexpr ColourToken kWarning = ColourToken::orange;
constexpr ColourToken kError = ColourToken::red;
constexpr ColourToken kSecondary = ColourToken::secondary;

TEST(ProcessActionVocabulary, EveryCodeAndTheFallback) {
  ASSERT_EQ(statusColour(Status::success), kSuccess);
  ASSERT_EQ(statusColour(Status::warning), kWarning);
  ASSERT_EQ(statusColour(Status::error), kError);
  const struct {
    const char* code;
    const char* label;
    const char* symbol;
    ColourToken colour;  // with success true
    bool confirms;
  } rows[] = {
      {"preview", "Preview only", "info.circle", kSecondary, true},
      {"target-visible", "Target visible", "info.circle", kSecondary, false},
      {"target-not-visible", "Target missing", "info.circle", kSecondary, false},
      {"verified-exited", "Exited / no longer running", "checkmark.seal.fill", kSuccess, true},
      {"exited", "Exited / no longer running", "checkmark.seal.fill", kSuccess, false},
      {"verified-suspended", "Suspended", "checkmark.seal.fill", kSuccess, true},
      {"suspended", "Suspended", "checkmark.seal.fill", kSuccess, false},
      {"verified-running", "Running", "checkmark.seal.fill", kSuccess, true},
      {"running", "Running", "checkmark.seal.fill", kSuccess, false},
      {"verified-priority", "Priority verified", "checkmark.seal.fill", kSuccess, true},
      {"priority-lowered", "Priority verified", "checkmark.seal.fill", kSuccess, false},
      {"priority-normal", "Priority verified", "checkmark.seal.fill", kSuccess, false},
      {"command-accepted", "Command accepted", "checkmark.seal.fill", kSuccess, true},
      {"command-failed", "Command failed", "xmark.octagon.fill", kError, false},
      {"targets-still-visible", "Still visible", "exclamationmark.triangle.fill", kWarning, false},
      {"still-visible", "Still visible", "exclamationmark.triangle.fill", kWarning, false},
      {"suspend-not-confirmed", "Suspend not confirmed", "exclamationmark.triangle.fill", kWarning, false},
      {"not-suspended", "Suspend not confirmed", "exclamationmark.triangle.fill", kWarning, false},
      {"resume-not-confirmed", "Resume not confirmed", "exclamationmark.triangle.fill", kWarning, false},
      {"still-suspended", "Still suspended", "exclamationmark.triangle.fill", kWarning, false},
      {"priority-not-confirmed", "Priority not confirmed", "exclamationmark.triangle.fill", kWarning, false},
      {"used", "Used", "info.circle", kSecondary, false},
      {"approved-not-needed", "Approved, not needed", "info.circle", kSecondary, false},
      {"approved-but-unavailable", "Approved but unavailable", "info.circle", kSecondary, false},
      {"approved-but-failed", "Approved but failed", "info.circle", kSecondary, false},
      {"not-requested", "Not requested", "info.circle", kSecondary, false},
      {"not-visible", "No longer visible", "info.circle", kSecondary, false},
      // Codes outside the table, "state-unknown" among them (the engine emits it).
      {"helper-timed-out", "helper timed out", "info.circle", kSecondary, false},
      {"state-unknown", "state unknown", "info.circle", kSecondary, false},
      {"Verified-Exited", "Verified Exited", "info.circle", kSecondary, false},
      {"verified-exited ", "verified exited ", "info.circle", kSecondary, false},
      {"", "", "info.circle", kSecondary, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(verificationLabel(row.code), row.label) << row.code;
    EXPECT_EQ(verificationIcon(row.code), row.symbol) << row.code;
    EXPECT_EQ(verificationColor(row.code, true), row.colour) << row.code;
    EXPECT_EQ(verificationIsConfirmed(row.code), row.confirms) << row.code;
    // Rule 1: a failure is an error whatever the code.
    EXPECT_EQ(verificationColor(row.code, false), kError) << row.code;
    EXPECT_TRUE(symbolGlyph(verificationIcon(row.code))) << row.code;
  }
  EXPECT_EQ(verificationVocabulary().size(), 27u);

  // The quick stop keeps its own smaller label table, but the two agree on what confirms.
  EXPECT_EQ(sidePanelQuickStopVerificationLabel("verified-suspended"), "verified suspended");
  EXPECT_EQ(verificationLabel("verified-suspended"), "Suspended");
  for (const auto& term : verificationVocabulary()) {
    EXPECT_EQ(sidePanelQuickStopVerificationIsConfirmed(std::string(term.code)), term.confirms) << term.code;
  }
  for (const char* code : {"helper-timed-out", "state-unknown"}) {
    EXPECT_EQ(sidePanelQuickStopVerificationIsConfirmed(std::string(code)), verificationIsConfirmed(code));
  }
}

TEST(ProcessActionVocabulary, OutcomeLook) {
  const struct {
    bool success;
    std::optional<std::string> code;
    ActionOutcomeLook look;
  } rows[] = {
      {false, std::nullopt, {"xmark.octagon.fill", kError}},
      {false, "verified-exited", {"xmark.octagon.fill", kError}},
      {true, std::nullopt, {"checkmark.circle.fill", kSuccess}},
      {true, "verified-priority", {"checkmark.circle.fill", kSuccess}},
      {true, "exited", {"exclamationmark.triangle.fill", kWarning}},
      {true, "state-unknown", {"exclamationmark.triangle.fill", kWarning}},
      {true, "command-failed", {"exclamationmark.triangle.fill", kWarning}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(actionOutcomeLook(row.success, row.code), row.look) << row.success << row.code.value_or("none");
  }
}

ProcessActionTargetOutcomeModel resultOutcome(std::uint32_t pid) {
  ProcessActionTargetOutcomeModel outcome;
  outcome.pid = pid;
  outcome.visibleBefore = true;
  outcome.visibleAfter = false;
  outcome.verification = "verified-exited";
  outcome.detail = "gone after SIGTERM";
  return outcome;
}

ProcessActionReportModel executedReport() {
  ProcessActionReportModel report;
  report.actionId = "4F1C2D3E-0000-4000-8000-00000000ABCD";
  report.pid = 412;
  report.targetPids = {412};
  report.action = "terminate";
  report.executed = true;
  report.success = true;
  report.command = "signal SIGTERM to 412";
  report.message = "Signal sent.";
  return report;
}

TEST(ProcessActionResultCard, RowsOfEachReport) {
  struct Case {
    const char* name;
    std::function<void(ProcessActionReportModel&)> change;
    std::function<void(const ActionResultCardRows&)> check;
  };
  const Case cases[] = {
      {"plain exited warns on the outcome, seals the verification",
       [](auto& r) { r.verification = "exited"; },
       [](const ActionResultCardRows& c) {
         EXPECT_EQ(c.detail, "terminate \u00B7 Exited / no longer running");
         EXPECT_EQ(c.outcome,
                   (ActionResultLine{"exclamationmark.triangle.fill", kWarning, "PID 412 \u00B7 Signal sent."}));
         EXPECT_EQ(c.verification,
                   (ActionResultLine{"checkmark.seal.fill", kSuccess, "Verification: Exited / no longer running"}));
         EXPECT_EQ(c.actionId, "4F1C2D3E-0000-4000-8000-00000000ABCD");
         EXPECT_EQ(c.command, "signal SIGTERM to 412");
         EXPECT_FALSE(c.helper);
         EXPECT_FALSE(c.commandResult);
         EXPECT_EQ(c.restore.shape, RestoreOffer::Shape::nothing);
       }},
      {"verified exited is a success on both lines",
       [](auto& r) { r.verification = "verified-exited"; },
       [](const ActionResultCardRows& c) {
         EXPECT_EQ(c.outcome.symbol, "checkmark.circle.fill");
         EXPECT_EQ(c.outcome.colour, kSuccess);
         EXPECT_EQ(c.verification->colour, kSuccess);
       }},
      {"a failure: octagon, verification in error, stderr and stdout",
       [](auto& r) {
         r.success = false;
         r.verification = "verified-exited";
         r.message = "<b>refused</b>";
         r.commandResult = ProcessActionCommandResultModel{1, "tried 412", "412: process belongs to another user"};
       },
       [](const ActionResultCardRows& c) {
         EXPECT_EQ(c.outcome, (ActionResultLine{"xmark.octagon.fill", kError, "PID 412 \u00B7 <b>refused</b>"}));
         EXPECT_EQ(c.verification,
                   (ActionResultLine{"checkmark.seal.fill", kError, "Verification: Exited / no longer running"}));
         ASSERT_TRUE(c.commandResult);
         EXPECT_EQ(c.commandResult->exitStatus, "1");
         EXPECT_EQ(c.commandResult->executed, "Yes");
         EXPECT_EQ(c.commandResult->stderrLine,
                   (ActionResultLine{"text.bubble", kWarning, "Linux stderr: 412: process belongs to another user"}));
         EXPECT_EQ(c.commandResult->stdoutText, "tried 412");
       }},
      {"no verification: the header says failed, no verification line",
       [](auto& r) {
         r.success = false;
         r.actionId.reset();
         r.targetPids = {};
         r.pid = 7;
       },
       [](const ActionResultCardRows& c) {
         EXPECT_EQ(c.detail, "terminate \u00B7 failed");
         EXPECT_FALSE(c.verification);
         EXPECT_FALSE(c.actionId);
         EXPECT_EQ(c.outcome.text, "PID 7 \u00B7 Signal sent.");
       }},
      {"accepted without a code", [](auto&) {},
       [](const ActionResultCardRows& c) { EXPECT_EQ(c.detail, "terminate \u00B7 accepted"); }},
      {"helper not requested: no line", [](auto& r) { r.privilegedHelperStatus = "not-requested"; },
       [](const ActionResultCardRows& c) { EXPECT_FALSE(c.helper); }},
      {"helper approved but failed", [](auto& r) { r.privilegedHelperStatus = "approved-but-failed"; },
       [](const ActionResultCardRows& c) {
         EXPECT_EQ(c.helper, (ActionResultLine{"lock.shield", kWarning, "Privileged helper: Approved but failed"}));
       }},
      {"helper used is still a warning", [](auto& r) { r.privilegedHelperStatus = "used"; },
       [](const ActionResultCardRows& c) { EXPECT_EQ(c.helper->colour, kWarning); }},
      {"empty output, no exit status",
       [](auto& r) {
         r.executed = false;
         r.commandResult = ProcessActionCommandResultModel{};
       },
       [](const ActionResultCardRows& c) {
         ASSERT_TRUE(c.commandResult);
         EXPECT_EQ(c.commandResult->exitStatus, "signal/unknown");
         EXPECT_EQ(c.commandResult->executed, "No");
         EXPECT_FALSE(c.commandResult->stderrLine);
         EXPECT_FALSE(c.commandResult->stdoutText);
       }},
      {"eight outcomes, no overflow",
       [](auto& r) { r.targetOutcomes = std::vector<ProcessActionTargetOutcomeModel>(8, resultOutcome(1)); },
       [](const ActionResultCardRows& c) {
         EXPECT_EQ(c.targets.size(), 8u);
         EXPECT_FALSE(c.moreTargets);
         EXPECT_EQ(c.targets.front(), (ActionTargetOutcomeRow{1, "Exited / no longer running", "gone after SIGTERM",
                                                             "before visible \u00B7 after missing"}));
       }},
      {"nine outcomes",
       [](auto& r) { r.targetOutcomes = std::vector<ProcessActionTargetOutcomeModel>(9, resultOutcome(1)); },
       [](const ActionResultCardRows& c) {
         EXPECT_EQ(c.targets.size(), 8u);
         EXPECT_EQ(c.moreTargets, "+1 more targets");
       }},
      {"eleven outcomes, two pids read as targets",
       [](auto& r) {
         r.targetPids = {412, 413};
         r.targetOutcomes = std::vector<ProcessActionTargetOutcomeModel>(11, resultOutcome(1));
       },
       [](const ActionResultCardRows& c) {
         EXPECT_EQ(c.moreTargets, "+3 more targets");
         EXPECT_EQ(c.outcome.text, "2 targets \u00B7 Signal sent.");
       }},
      {"an empty outcome list draws no block",
       [](auto& r) { r.targetOutcomes = std::vector<ProcessActionTargetOutcomeModel>{}; },
       [](const ActionResultCardRows& c) {
         EXPECT_TRUE(c.targets.empty());
         EXPECT_FALSE(c.moreTargets);
       }},
      {"follow-ups at 999 and 1500 ms, always against success",
       [](auto& r) {
         r.success = false;
         r.followUpChecks = std::vector<ProcessActionFollowUpCheckModel>{{999, "still-visible", {}},
                                                                         {1500, "verified-exited", {}}};
       },
       [](const ActionResultCardRows& c) {
         ASSERT_EQ(c.followUps.size(), 2u);
         EXPECT_EQ(c.followUps[0],
                   (ActionResultLine{"exclamationmark.triangle.fill", kWarning, "0s: Still visible"}));
         EXPECT_EQ(c.followUps[1],
                   (ActionResultLine{"checkmark.seal.fill", kSuccess, "1s: Exited / no longer running"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto report = executedReport();
    c.change(report);
    c.check(actionResultCard(report));
  }
}

TEST(ProcessActionResultCard, OutcomeMetadataAndTargetSummaries) {
  ProcessActionTargetOutcomeModel outcome;
  outcome.visibleBefore = true;
  EXPECT_EQ(targetOutcomeMetadata(outcome), "before visible");
  outcome.visibleAfter = false;
  EXPECT_EQ(targetOutcomeMetadata(outcome), "before visible \u00B7 after missing");
  outcome.visibleAfter.reset();
  outcome.niceBefore = 0;
  outcome.niceAfter = 10;
  EXPECT_EQ(targetOutcomeMetadata(outcome), "before visible \u00B7 nice before 0 \u00B7 nice 10");
  outcome = {.pid = 1, .visibleBefore = false, .visibleAfter = true, .niceBefore = -5, .statusAfter = "S",
             .niceAfter = 19};
  EXPECT_EQ(targetOutcomeMetadata(outcome),
            "before missing \u00B7 after visible \u00B7 nice before -5 \u00B7 stat S \u00B7 nice 19");

  const std::vector<std::uint32_t> none, one{42}, two{42, 43};
  EXPECT_EQ(targetSummary(none, std::nullopt), "unknown PID");
  EXPECT_EQ(targetSummary(none, 7u), "PID 7");
  EXPECT_EQ(targetSummary(one, 7u), "PID 42");
  EXPECT_EQ(targetSummary(two, 7u), "2 targets");
}

ProcessActionReportModel loweredReport() {
  auto report = executedReport();
  report.action = "lower-priority";
  report.pid = 500;
  report.targetPids = {501, 502};
  report.verification = "verified-priority";
  ProcessActionTargetOutcomeModel first = resultOutcome(501);
  first.niceBefore = 0;
  first.niceAfter = 10;
  report.targetOutcomes = std::vector{first};
  report.targetIdentities = std::vector<ProcessActionTargetIdentityModel>{
      {.pid = 501, .startTimeMillis = 1'699'999'000'000, .executablePath = "/usr/bin/sleep"}};
  return report;
}

TEST(ProcessActionRestore, WhatTheCardOffers) {
  struct Case {
    const char* name;
    std::function<void(ProcessActionReportModel&)> change;
    RestoreOffer offer;
  };
  const std::string blocked = "Restore blocked: the original action did not record stable target identities.";
  const Case cases[] = {
      {"stable identities", [](auto& r) { r.targetOutcomes->front().niceBefore = 10; },
       {RestoreOffer::Shape::button, 10, 501, "Restore previous priority (10)"}},
      {"another action", [](auto& r) { r.action = "terminate"; }, {}},
      {"the raw value, case-sensitive", [](auto& r) { r.action = "Lower-Priority"; }, {}},
      {"no outcomes", [](auto& r) { r.targetOutcomes.reset(); }, {}},
      {"an empty outcome list", [](auto& r) { r.targetOutcomes->clear(); }, {}},
      {"only a later outcome recorded the nice value",
       [](auto& r) {
         r.targetOutcomes->front().niceBefore.reset();
         auto later = resultOutcome(502);
         later.niceBefore = 5;
         r.targetOutcomes->push_back(later);
       },
       {}},
      {"no target pids restore the report's pid", [](auto& r) { r.targetPids.clear(); },
       {RestoreOffer::Shape::button, 0, 500, "Restore previous priority (0)"}},
      {"no identities", [](auto& r) { r.targetIdentities.reset(); },
       {RestoreOffer::Shape::blocked, 0, 501, blocked}},
      {"an empty identity list", [](auto& r) { r.targetIdentities->clear(); },
       {RestoreOffer::Shape::blocked, 0, 501, blocked}},
      {"an identity with neither start time nor path",
       [](auto& r) {
         r.targetIdentities->push_back({.pid = 502, .startTimeMillis = 0, .executablePath = "  "});
       },
       {RestoreOffer::Shape::blocked, 0, 501, blocked}},
  };
  for (const Case& c : cases) {
    auto report = loweredReport();
    c.change(report);
    EXPECT_EQ(restoreOffer(report), c.offer) << c.name;
    EXPECT_EQ(actionResultCard(report).restore, c.offer) << c.name;
  }
  EXPECT_EQ(restoreReason(0, std::nullopt), "Restore nice value 0 from action unknown.");
  EXPECT_EQ(restoreReason(-3, "ABC"), "Restore nice value -3 from action ABC.");
}

struct ActionResultsRig {
  HeldStateRig held;
  ProcessOperatorPanelModel panel{held.state()};
  ProcessActionController& controller() { return held.state().processActionController(); }

  explicit ActionResultsRig(std::uint32_t pid) {
    halvern_bindings::EntitySnapshot entity;
    entity.entity_id = "e";
    halvern_bindings::ComponentSnapshot component;
    component.title = "sleep";
    component.process_id = pid;
    entity.components.push_back(component);
    panel.setInputs(entity, {entity}, std::nullopt);
    panel.setShown(true);
    held.held.runAll();
  }
};

TEST(ProcessActionRestore, ThePressSendsTheRecordedIdentities) {
  ActionResultsRig rig(501);
  auto report = loweredReport();
  report.actionId.reset();
  rig.controller().setProcessActionReports({{501, report}});
  rig.panel.setActionReason(QStringLiteral("typed for something else"));
  rig.panel.previewAction(ProcessActionKind::suspend, 501);
  const auto draft = rig.panel.pendingAction();
  rig.held.held.runAll();  // the suspend dry run answers with the fake's own report

  auto card = rig.panel.actionResultData();
  ASSERT_TRUE(card.value(QStringLiteral("shown")).toBool());
  EXPECT_EQ(card.value(QStringLiteral("restore")).toMap().value(QStringLiteral("text")).toString(),
            QStringLiteral("Restore previous priority (0)"));

  const auto calls = rig.held.engine().callsOf("processActionJson").size();
  rig.panel.restorePriority();
  const auto& submission = rig.panel.executingAction();
  ASSERT_TRUE(submission);
  EXPECT_EQ(submission->pid, 501u);
  EXPECT_EQ(submission->action, ProcessActionKind::normalPriority);
  EXPECT_EQ(submission->actionID, QString::fromStdString(submission->actionID).toUpper().toStdString());
  EXPECT_EQ(submission->actionID.size(), 36u);
  EXPECT_EQ(submission->submittedAt.time_since_epoch(), std::chrono::milliseconds(kNowMillis));
  EXPECT_EQ(rig.panel.pendingAction(), draft) << "the draft stays";
  EXPECT_EQ(rig.panel.actionReason(), QStringLiteral("typed for something else")) << "the reason stays";
  // The card gives way to the submission line while it runs; a second press sends nothing.
  EXPECT_FALSE(rig.panel.actionResultData().value(QStringLiteral("shown")).toBool());
  EXPECT_TRUE(rig.panel.submissionText().startsWith(QStringLiteral("Normal priority #")));
  rig.panel.restorePriority();

  rig.held.held.runAll();
  const auto& actionCalls = rig.held.engine().callsOf("processActionJson");
  ASSERT_EQ(actionCalls.size(), calls + 1);
  const auto& call = actionCalls.back();
  EXPECT_EQ(std::get<std::uint32_t>(call.arguments.at(0)), 501u);
  EXPECT_EQ(std::get<std::string>(call.arguments.at(1)), "normal-priority");
  EXPECT_FALSE(std::get<bool>(call.arguments.at(2))) << "no dry run";
  const auto envelope = nlohmann::json::parse(reasonOf(rig.held.engine(), actionCalls.size() - 1).value());
  EXPECT_EQ(envelope.at("action_id"), submission->actionID);
  EXPECT_EQ(envelope.at("reason"), "Restore nice value 0 from action unknown.");
  EXPECT_EQ(envelope.at("restore_nice_value"), 0);
  EXPECT_EQ(envelope.at("expected_targets"),
            nlohmann::json::parse(
                R"([{"pid":501,"start_time_millis":1699999000000,"executable_path":"/usr/bin/sleep"}])"));
  EXPECT_EQ(envelope.at("privileged_helper_approved"), false);
}

TEST(ProcessActionRestore, NoPressWithoutTheButton) {
  ActionResultsRig rig(501);
  auto report = loweredReport();
  report.targetIdentities.reset();
  rig.controller().setProcessActionReports({{501, report}});
  const auto card = rig.panel.actionResultData();
  EXPECT_EQ(card.value(QStringLiteral("restore")).toMap().value(QStringLiteral("shape")).toString(),
            QStringLiteral("blocked"));
  const auto calls = rig.held.engine().callsOf("processActionJson").size();
  rig.panel.restorePriority();
  rig.held.held.runAll();
  EXPECT_EQ(rig.held.engine().callsOf("processActionJson").size(), calls);
  EXPECT_FALSE(rig.panel.executingAction());
}

ProcessActionHistoryItemModel historyItem(std::uint64_t at) {
  ProcessActionHistoryItemModel item;
  item.timestampMillis = at;
  item.actionId = "0123456789ABCDEF";
  item.pid = 9;
  item.targetPids = {9};
  item.action = "suspend";
  item.success = true;
  item.verification = "verified-suspended";
  return item;
}

TEST(ProcessActionHistoryRows, FiveRowsFallbacksAndTheEmptyCase) {
  const auto now = std::chrono::milliseconds(kNowMillis);
  ProcessActionHistoryReportModel history{60, 25, {}};
  for (int i = 0; i < 25; ++i) history.actions.push_back(historyItem(kNowMillis - 1000 * i));
  history.actions[1] = {.timestampMillis = kNowMillis - 120'000, .success = false};
  history.actions[2].actionId = "SHORT";
  history.actions[3].verification = "exited";
  // Another client's id: its last eight characters, as the submission line counts them.
  history.actions[4].actionId = "run-\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u00e9";
  const auto rows = actionHistoryRows(history, now);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (ActionHistoryRow{"1700000000000-9-suspend", "checkmark.circle.fill", kSuccess, "suspend",
                                       "#89ABCDEF", "PID 9", "Suspended", "just now"}));
  EXPECT_EQ(rows[1], (ActionHistoryRow{"1699999880000-unknown-action", "xmark.octagon.fill", kError,
                                       "process-action", std::nullopt, "unknown PID", std::nullopt, "2m ago"}));
  EXPECT_EQ(rows[2].shortId, "#SHORT");
  EXPECT_EQ(rows[4].shortId, "#\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u00e9") << "never cut inside a character";
  EXPECT_EQ(rows[3].symbol, "exclamationmark.triangle.fill");
  EXPECT_EQ(rows[3].colour, kWarning);

  EXPECT_TRUE(actionHistoryRows(std::nullopt, now).empty());
  EXPECT_TRUE(actionHistoryRows(ProcessActionHistoryReportModel{}, now).empty());
}

TEST(ProcessActionHistoryRows, AnActionWhoseReportCouldNotBeReadIsAFailureInEveryView) {
  ActionResultsRig rig(501);
  // The engine's history records the action as verified; its report does not decode.
  ProcessActionHistoryItemModel recorded = historyItem(kNowMillis);
  recorded.actionId = "READ-FAILED";
  rig.held.engine().queue("processActionJson", {R"({"captured_at_millis":"soon"})", std::nullopt});
  rig.held.engine().queue("processActionHistoryJson", answerOf(ProcessActionHistoryReportModel{60, 1, {recorded}}));
  rig.controller().runProcessAction(501, ProcessActionKind::terminate, std::nullopt, "READ-FAILED",
                                    {{.pid = 501, .startTimeMillis = 1'699'999'000'000}}, std::nullopt, false);
  rig.held.held.runAll();

  const QString failed =
      QStringLiteral("Halvern could not read the result of Terminate; check the process before retrying");
  EXPECT_EQ(rig.panel.actionError(), failed);
  EXPECT_FALSE(rig.panel.actionResultData().value(QStringLiteral("shown")).toBool()) << "no card of success";
  EXPECT_FALSE(rig.held.state().entityAnalysisUpdatedAt("pid:501", EntityAnalysisKind::processAction));
  const auto rows = rig.panel.actionHistoryData().value(QStringLiteral("rows")).toList();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toMap().value(QStringLiteral("symbol")).toString(), QStringLiteral("xmark.octagon.fill"));
  EXPECT_EQ(rows[0].toMap().value(QStringLiteral("colour")).toInt(), static_cast<int>(kError));

  // Diagnostics hold the failure with the decoder's cause.
  std::vector<halvern_bindings::DiagnosticsEvent> logged;
  for (const auto& event : recordedEvents(rig.held.engine())) {
    if (event.event_type == "process-action-result-unreadable") logged.push_back(event);
  }
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, halvern_bindings::DiagnosticsLevel::Error);
  EXPECT_EQ(logged[0].message, failed.toStdString());
  const auto field = [&](std::string_view key) {
    const auto it = std::ranges::find(logged[0].fields, key, &halvern_bindings::DiagnosticsField::key);
    return it == logged[0].fields.end() ? std::string() : it->value;
  };
  EXPECT_EQ(field("pid"), "501");
  EXPECT_EQ(field("action"), "terminate");
  EXPECT_TRUE(field("decode_error").starts_with("`captured_at_millis`: ")) << field("decode_error");
}

TEST(ProcessActionHistoryRows, RelativeTimes) {
  const auto now = std::chrono::milliseconds(kNowMillis);
  const struct {
    std::int64_t agoMillis;
    const char* text;
  } rows[] = {
      {0, "just now"},         {59'000, "just now"},  {59'999, "just now"},      {60'000, "1m ago"},
      {3'599'000, "59m ago"},  {3'600'000, "1h ago"}, {172'800'000, "48h ago"},  {-5'000, "just now"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(operatorRelativeTime(static_cast<std::uint64_t>(static_cast<std::int64_t>(kNowMillis) - row.agoMillis),
                                   now),
              row.text)
        << row.agoMillis;
  }
}

TEST(ProcessActionHistoryRows, AgesFollowTheStateClockOnEachSnapshot) {
  ActionResultsRig rig(9);
  rig.held.engine().queue("processActionHistoryJson",
                          answerOf(ProcessActionHistoryReportModel{60, 1, {historyItem(kNowMillis - 30'000)}}));
  rig.controller().refreshProcessActionHistory(60, 25);
  QSignalSpy redraws(&rig.panel, &ProcessOperatorPanelModel::actionHistoryChanged);
  rig.held.held.runAll();
  EXPECT_GE(redraws.count(), 1) << "a new history redraws";
  const auto age = [&] {
    const auto rows = rig.panel.actionHistoryData().value(QStringLiteral("rows")).toList();
    return rows.isEmpty() ? QString() : rows.front().toMap().value(QStringLiteral("age")).toString();
  };
  EXPECT_EQ(age(), QStringLiteral("just now"));
  rig.held.rig.clock.advance(std::chrono::minutes(5));
  redraws.clear();
  Q_EMIT rig.held.state().snapshotChanged();
  EXPECT_EQ(redraws.count(), 1);
  EXPECT_EQ(age(), QStringLiteral("5m ago"));
  EXPECT_EQ(rig.panel.actionHistoryData().value(QStringLiteral("emptyText")).toString(),
            QStringLiteral("No process actions recorded in the recent window."));
}

}  // namespace
}  // namespace halvern_ui::testing
