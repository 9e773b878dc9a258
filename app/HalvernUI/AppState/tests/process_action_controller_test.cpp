// The process action controller over the fake engine: the request envelope of each call,
// previews that race or are cleared, verified actions that stop or go through, and the
// execution's report and history.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

#include "halvern/ui/processactions/process_action_controller.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

using Json = nlohmann::json;
using Kind = ProcessActionKind;

constexpr std::uint32_t kPid = 4242;
const std::string kKey = "pid:4242|processAction";
const std::string kSignalNotSent = "Signal not sent: Halvern could not capture target identity for PID 4242.";

struct ControllerRig {
  ControllerRig() {
    clock.set_realtime(std::chrono::milliseconds(kNowMillis));
    auto owned = std::make_unique<QueuedEngine>();
    engine = owned.get();
    bridge = std::make_unique<halvern_bridge::EngineBridge>(std::move(owned), clock);
    controller = std::make_unique<ProcessActionController>(*bridge, scheduler, clock);
  }
  halvern_platform::ManualClock clock;
  HeldScheduler scheduler;
  QueuedEngine* engine = nullptr;
  std::unique_ptr<halvern_bridge::EngineBridge> bridge;
  std::unique_ptr<ProcessActionController> controller;
};

bool isFreshActionId(const std::string& id) {
  return QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
      .match(QString::fromStdString(id))
      .hasMatch();
}

std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  return keys;
}

ProcessActionTargetIdentityModel fullIdentity(std::uint32_t pid) {
  return {.pid = pid,
          .startTimeMillis = 1'699'999'000'000 + pid,
          .executablePath = "/usr/bin/sleep",
          .displayName = "sleep",
          .niceValue = -3};
}

ProcessActionReportModel actionReport(std::optional<std::string> actionId,
                                      std::optional<std::vector<ProcessActionTargetIdentityModel>> identities,
                                      bool dryRun) {
  ProcessActionReportModel report;
  report.capturedAtMillis = kNowMillis;
  report.actionId = std::move(actionId);
  report.pid = kPid;
  report.targetIdentities = std::move(identities);
  report.action = "terminate";
  report.dryRun = dryRun;
  report.message = dryRun ? "preview" : "done";
  return report;
}

ProcessActionHistoryReportModel historyOf(std::int64_t returned) {
  ProcessActionHistoryReportModel history;
  history.windowMinutes = 60;
  history.returned = returned;
  for (std::int64_t i = 0; i < returned; ++i) {
    ProcessActionHistoryItemModel item;
    item.timestampMillis = kNowMillis + static_cast<std::uint64_t>(i);
    item.message = "m";
    history.actions.push_back(item);
  }
  return history;
}

// ---- The request envelope -----------------------------------------------------------

TEST(ProcessActionEnvelope, APreviewSendsItsTrimmedReasonAFreshIdAndNoTargets) {
  struct Case {
    std::optional<std::string> reason;
    std::optional<std::string> actionID;
    std::optional<std::string> sentReason;  // none: no "reason" key
    std::optional<std::string> sentActionID;  // none: a fresh one
  };
  const Case cases[] = {
      {"  stuck in a loop \n", "A-1", "stuck in a loop", "A-1"},
      {" \n\t ", "  A-2  ", std::nullopt, "A-2"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"why", " \n ", "why", std::nullopt},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    rig.controller->runProcessActionPreview(kPid, Kind::forceKill, c.reason, c.actionID);
    rig.scheduler.runAll();
    const auto call = rig.engine->callsOf("processActionJson").at(0);
    EXPECT_EQ(std::get<std::uint32_t>(call.arguments[0]), kPid);
    EXPECT_EQ(std::get<std::string>(call.arguments[1]), "force-kill");
    EXPECT_TRUE(std::get<bool>(call.arguments[2])) << "a preview is a dry run";
    const Json sent = Json::parse(reasonOf(*rig.engine, 0).value());
    std::vector<std::string> expectedKeys{"action_id", "expected_targets", "halvern_process_action_context",
                                          "privileged_helper_approved"};
    if (c.sentReason) expectedKeys.push_back("reason");
    std::sort(expectedKeys.begin(), expectedKeys.end());
    EXPECT_EQ(keysOf(sent), expectedKeys) << sent.dump();
    EXPECT_EQ(sent["halvern_process_action_context"], 1);
    EXPECT_EQ(sent["expected_targets"], Json::array());
    EXPECT_EQ(sent["privileged_helper_approved"], false);
    if (c.sentReason) {
      EXPECT_EQ(sent["reason"], *c.sentReason);
    }
    const std::string id = sent["action_id"];
    if (c.sentActionID) {
      EXPECT_EQ(id, *c.sentActionID);
    } else {
      EXPECT_TRUE(isFreshActionId(id)) << id;
    }
    EXPECT_EQ(rig.controller->processActionPreviewActionIDs().at("4242|force-kill"), id);
  }
}

TEST(ProcessActionEnvelope, AnExecutionCarriesItsTargetsRestoreValueAndApprovalAsGiven) {
  ControllerRig rig;
  const ProcessActionTargets targets{fullIdentity(kPid), {.pid = 77}};
  rig.controller->runProcessAction(kPid, Kind::lowerPriority, "  slow  ", " caller-id ", targets, -5, true);
  rig.scheduler.runAll();
  const auto call = rig.engine->callsOf("processActionJson").at(0);
  EXPECT_FALSE(std::get<bool>(call.arguments[2]));
  EXPECT_EQ(std::get<std::string>(call.arguments[1]), "lower-priority");
  const Json sent = Json::parse(reasonOf(*rig.engine, 0).value());
  EXPECT_EQ(sent, Json::parse(R"({"halvern_process_action_context":1,"action_id":" caller-id ","reason":"slow",
      "expected_targets":[{"pid":4242,"start_time_millis":1699999004242,"executable_path":"/usr/bin/sleep",
      "display_name":"sleep","nice_value":-3},{"pid":77}],"restore_nice_value":-5,
      "privileged_helper_approved":true})"));
  EXPECT_EQ(nlohmann::ordered_json::parse(*reasonOf(*rig.engine, 0)).dump(), *reasonOf(*rig.engine, 0))
      << "written compactly";
}

TEST(ProcessActionEnvelope, AnExecutionWithoutIdOrTargetsSendsTheEnvelopeOnlyForARestoreOrApproval) {
  struct Case {
    std::optional<std::string> actionID;
    std::optional<std::int64_t> restore;
    bool approved;
    bool envelope;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, false},
      {"  ", std::nullopt, false, false},
      {std::nullopt, 0, false, true},
      {" ", std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    rig.controller->runProcessAction(kPid, Kind::normalPriority, " why ", c.actionID, {}, c.restore, c.approved);
    rig.scheduler.runAll();
    const auto sent = reasonOf(*rig.engine, 0).value();
    if (!c.envelope) {
      EXPECT_EQ(sent, "why") << "the trimmed reason alone";
      continue;
    }
    const Json envelope = Json::parse(sent);
    EXPECT_FALSE(envelope.contains("action_id")) << sent;
    EXPECT_EQ(envelope["expected_targets"], Json::array());
    EXPECT_EQ(envelope["privileged_helper_approved"], c.approved);
    EXPECT_EQ(envelope.contains("restore_nice_value"), c.restore.has_value());
  }
  ControllerRig blank;
  blank.controller->runProcessAction(kPid, Kind::resume, " \n", std::nullopt, {}, std::nullopt, false);
  blank.scheduler.runAll();
  EXPECT_EQ(reasonOf(*blank.engine, 0), std::nullopt) << "no reason at all";
}

TEST(ProcessActionEnvelope, AReasonThatIsNotUtf8IsSentAsItIs) {
  const std::string reason = "bad \xC3\x28 bytes";
  EXPECT_EQ(ProcessActionController::encodeEnvelope({.actionID = "A", .reason = reason}), reason);
  EXPECT_EQ(ProcessActionController::encodeEnvelope({.actionID = "A"}), R"({"halvern_process_action_context":1,)"
                                                                         R"("action_id":"A","expected_targets":[],)"
                                                                         R"("privileged_helper_approved":false})");
}

// ---- Previews ---------------------------------------------------------------------

TEST(ProcessActionPreview, OfTwoPreviewsOnlyTheSecondIsStoredInEitherOrderOfCompletion) {
  for (const bool secondCompletesFirst : {false, true}) {
    ControllerRig rig;
    rig.engine->queue("processActionJson", answerOf(actionReport("first", std::nullopt, true)));
    rig.engine->queue("processActionJson", answerOf(actionReport("second", std::nullopt, true)));
    rig.controller->runProcessActionPreview(kPid, Kind::terminate, std::nullopt, "first");
    rig.controller->runProcessActionPreview(kPid, Kind::terminate, std::nullopt, "second");
    rig.scheduler.run();  // the first's call, then the second's
    rig.scheduler.run();
    ASSERT_EQ(rig.scheduler.pending(), 2u);
    if (secondCompletesFirst) {
      rig.scheduler.run(1);
      EXPECT_FALSE(rig.controller->loadingKeys().contains(kKey));
      rig.scheduler.run(0);
    } else {
      rig.scheduler.run(0);
      EXPECT_TRUE(rig.controller->loadingKeys().contains(kKey)) << "a dropped result leaves the mark";
      EXPECT_FALSE(rig.controller->processActionPreview(kPid, Kind::terminate));
      rig.scheduler.run(0);
    }
    const auto stored = rig.controller->processActionPreview(kPid, Kind::terminate);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->actionId, "second");
    EXPECT_TRUE(rig.controller->processActionPreview(kPid, Kind::terminate, std::string("second")));
    EXPECT_FALSE(rig.controller->processActionPreview(kPid, Kind::terminate, std::string("first")));
    EXPECT_FALSE(rig.controller->processActionPreview(kPid, Kind::suspend));
    EXPECT_FALSE(rig.controller->loadingKeys().contains(kKey));
    EXPECT_EQ(rig.controller->updatedAt("pid:4242", EntityAnalysisKind::processAction), dateOf(rig.clock));
  }
}

TEST(ProcessActionPreview, AStoredPreviewWithoutActionIdMatchesNoId) {
  ControllerRig rig;
  rig.engine->queue("processActionJson", answerOf(actionReport(std::nullopt, std::nullopt, true)));
  rig.controller->runProcessActionPreview(kPid, Kind::terminate, std::nullopt, "asked");
  rig.scheduler.runAll();
  EXPECT_TRUE(rig.controller->processActionPreview(kPid, Kind::terminate));
  EXPECT_FALSE(rig.controller->processActionPreview(kPid, Kind::terminate, std::string("asked")));
}

TEST(ProcessActionPreview, AClearDropsTheRunningPreviewAndCancelLoadingEndsTheMark) {
  for (const bool cancelLoading : {false, true}) {
    ControllerRig rig;
    rig.engine->queue("processActionJson", answerOf(actionReport("p", std::nullopt, true)));
    QSignalSpy previews(rig.controller.get(), &ProcessActionController::processActionPreviewReportsChanged);
    rig.controller->runProcessActionPreview(kPid, Kind::terminate, std::nullopt, "p");
    rig.scheduler.run();
    rig.controller->clearProcessActionPreview(kPid, Kind::terminate, cancelLoading);
    EXPECT_EQ(rig.controller->loadingKeys().contains(kKey), !cancelLoading);
    EXPECT_FALSE(rig.controller->processActionPreviewActionIDs().contains("4242|terminate"));
    rig.scheduler.runAll();
    EXPECT_FALSE(rig.controller->processActionPreview(kPid, Kind::terminate)) << "never stored";
    EXPECT_EQ(rig.controller->loadingKeys().contains(kKey), !cancelLoading) << "the dropped result changes nothing";
    EXPECT_FALSE(rig.controller->updatedAt("pid:4242", EntityAnalysisKind::processAction));
    EXPECT_EQ(previews.count(), 2) << "the start and the clear";
  }
}

TEST(ProcessActionPreview, ErrorsAndFallbacksFollowTheEnginesAnswer) {
  struct Case {
    JsonQueryResult answer;
    bool stored;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {answerOf(actionReport("p", std::nullopt, true)), true, std::nullopt},
      {errorAnswer("No such process."), false, "No such process."},
      {{std::nullopt, std::nullopt}, false, std::string(kProcessActionPreviewFallback)},
      {answerOf(actionReport("p", std::nullopt, true), "partial"), true, "partial"},
      {{kUndecodableDocument, std::nullopt}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    rig.engine->queue("processActionJson", c.answer);
    rig.controller->runProcessActionPreview(kPid, Kind::terminate, std::nullopt, "p");
    rig.scheduler.runAll();
    EXPECT_EQ(rig.controller->processActionPreview(kPid, Kind::terminate).has_value(), c.stored);
    EXPECT_EQ(rig.controller->error("pid:4242", EntityAnalysisKind::processAction), c.error);
    EXPECT_EQ(rig.controller->updatedAt("pid:4242", EntityAnalysisKind::processAction).has_value(), !c.error);
  }
}

// ---- Verified actions ---------------------------------------------------------------

TEST(ProcessActionVerified, ADryRunWithoutAUsableReportStopsWithAnErrorAndSendsNothing) {
  struct Case {
    const char* what;
    JsonQueryResult dryRun;
    std::string error;
  };
  const Case cases[] = {
      {"engine message", errorAnswer("PID 4242 is not running."), "PID 4242 is not running."},
      {"empty message beside a document", answerOf(actionReport("v", std::vector{fullIdentity(kPid)}, true), ""),
       std::string(kVerifiedDryRunFallback)},
      {"message beside a document", answerOf(actionReport("v", std::vector{fullIdentity(kPid)}, true), "refused"),
       "refused"},
      {"undecodable document", {kUndecodableDocument, std::nullopt}, std::string(kVerifiedDryRunFallback)},
      {"nothing", {std::nullopt, std::nullopt}, std::string(kVerifiedDryRunFallback)},
  };
  for (const Case& c : cases) {
    ControllerRig rig;
    rig.engine->queue("processActionJson", c.dryRun);
    QSignalSpy history(rig.controller.get(), &ProcessActionController::processActionHistoryChanged);
    rig.controller->runVerifiedProcessAction(kPid, Kind::terminate, std::nullopt, std::nullopt, false);
    rig.scheduler.runAll();
    EXPECT_EQ(rig.engine->callsOf("processActionJson").size(), 1u) << c.what;
    EXPECT_TRUE(rig.engine->callsOf("processActionHistoryJson").empty()) << c.what;
    EXPECT_EQ(rig.controller->error("pid:4242", EntityAnalysisKind::processAction), c.error) << c.what;
    EXPECT_FALSE(rig.controller->updatedAt("pid:4242", EntityAnalysisKind::processAction)) << c.what;
    EXPECT_FALSE(rig.controller->loadingKeys().contains(kKey)) << c.what;
    EXPECT_FALSE(rig.controller->processActionReports().contains(kPid)) << c.what;
    EXPECT_EQ(history.count(), 0) << c.what;
  }
}

TEST(ProcessActionVerified, ADryRunWithoutIdentitiesSendsNoSignal) {
  for (const auto& identities :
       {std::optional<std::vector<ProcessActionTargetIdentityModel>>{}, std::optional(std::vector<ProcessActionTargetIdentityModel>{})}) {
    ControllerRig rig;
    rig.engine->queue("processActionJson", answerOf(actionReport("v", std::vector{fullIdentity(kPid)}, true)));
    rig.engine->queue("processActionJson", answerOf(actionReport("v", std::nullopt, false)));
    rig.engine->queue("processActionJson", answerOf(actionReport("v", identities, true)));
    // An earlier success keeps its time.
    rig.controller->runVerifiedProcessAction(kPid, Kind::terminate, std::nullopt, std::nullopt, false);
    rig.scheduler.runAll();
    rig.engine->clearCalls();
    const auto earlier = dateOf(rig.clock);
    rig.clock.advance(5s);
    rig.controller->runVerifiedProcessAction(kPid, Kind::terminate, std::nullopt, std::nullopt, false);
    rig.scheduler.runAll();
    EXPECT_EQ(rig.engine->callsOf("processActionJson").size(), 1u) << "no execution";
    EXPECT_EQ(rig.controller->error("pid:4242", EntityAnalysisKind::processAction), kSignalNotSent);
    EXPECT_EQ(rig.controller->updatedAt("pid:4242", EntityAnalysisKind::processAction), earlier);
    EXPECT_FALSE(rig.controller->loadingKeys().contains(kKey));
    EXPECT_FALSE(rig.controller->processActionReports().contains(kPid));
  }
}

TEST(ProcessActionVerified, TheExecutionCarriesTheDryRunsIdentitiesAndId) {
  ControllerRig rig;
  const std::vector identities{fullIdentity(kPid), fullIdentity(kPid + 1)};
  rig.engine->queue("processActionJson", answerOf(actionReport("engine-id", identities, true)));
  rig.engine->queue("processActionJson", answerOf(actionReport("engine-id", identities, false)));
  rig.engine->queue("processActionHistoryJson", answerOf(historyOf(1)));
  rig.controller->runVerifiedProcessAction(kPid, Kind::terminateTree, " quick stop ", std::nullopt, true);
  rig.scheduler.run();
  EXPECT_EQ(rig.engine->calls().size(), 3u) << "dry run, execution and history in one step";
  EXPECT_TRUE(rig.controller->loadingKeys().contains(kKey)) << "published at the next turn";
  rig.scheduler.runAll();

  const auto calls = rig.engine->callsOf("processActionJson");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(std::get<bool>(calls[0].arguments[2]));
  EXPECT_FALSE(std::get<bool>(calls[1].arguments[2]));
  const Json dryRun = Json::parse(reasonOf(*rig.engine, 0).value());
  const Json execution = Json::parse(reasonOf(*rig.engine, 1).value());
  EXPECT_TRUE(isFreshActionId(dryRun["action_id"]));
  EXPECT_EQ(execution["action_id"], dryRun["action_id"]) << "one action id for both";
  EXPECT_EQ(dryRun["privileged_helper_approved"], false);
  EXPECT_EQ(execution["privileged_helper_approved"], true);
  EXPECT_EQ(execution["reason"], "quick stop");
  EXPECT_FALSE(execution.contains("restore_nice_value"));
  EXPECT_EQ(execution["expected_targets"], Json::parse(R"([
      {"pid":4242,"start_time_millis":1699999004242,"executable_path":"/usr/bin/sleep","display_name":"sleep","nice_value":-3},
      {"pid":4243,"start_time_millis":1699999004243,"executable_path":"/usr/bin/sleep","display_name":"sleep","nice_value":-3}])"));
  const auto history = rig.engine->callsOf("processActionHistoryJson").at(0);
  EXPECT_EQ(history.arguments, (std::vector<FakeMonitorEngine::Argument>{std::uint32_t{60}, std::uint32_t{25}}));

  ASSERT_TRUE(rig.controller->processActionReports().contains(kPid));
  EXPECT_FALSE(rig.controller->processActionReports().at(kPid).dryRun) << "the execution's report, not the preview";
  EXPECT_TRUE(rig.controller->processActionPreviewReports().empty());
  EXPECT_EQ(rig.controller->processActionHistory(), historyOf(1));
  EXPECT_FALSE(rig.controller->error("pid:4242", EntityAnalysisKind::processAction));
  EXPECT_EQ(rig.controller->updatedAt("pid:4242", EntityAnalysisKind::processAction), dateOf(rig.clock));
}

TEST(ProcessActionVerified, WithAnExpectedProcessOnlyThatProcessIsSignalled) {
  // The row showed pid 4242 started at fullIdentity's time; the dry run finds that process,
  // or one started later under the same pid.
  const CapturedProcess expected{"python", "python3", kPid, fullIdentity(kPid).startTimeMillis.value()};
  for (const std::uint64_t found : {expected.startTimeMillis, expected.startTimeMillis + 60'000}) {
    SCOPED_TRACE(found);
    ControllerRig rig;
    auto identity = fullIdentity(kPid);
    identity.startTimeMillis = found;
    rig.engine->queue("processActionJson", answerOf(actionReport("v", std::vector{identity}, true)));
    rig.engine->queue("processActionJson", answerOf(actionReport("v", std::vector{identity}, false)));
    rig.controller->runVerifiedProcessAction(kPid, Kind::terminate, std::nullopt, std::nullopt, false, expected);
    rig.scheduler.runAll();
    const bool same = found == expected.startTimeMillis;
    EXPECT_EQ(rig.engine->callsOf("processActionJson").size(), same ? 2u : 1u);
    EXPECT_EQ(rig.controller->error("pid:4242", EntityAnalysisKind::processAction),
              same ? std::nullopt : std::optional<std::string>("python3 (PID 4242) is no longer running. Nothing was sent."));
    EXPECT_FALSE(rig.controller->loadingKeys().contains(kKey));
  }
}

// ---- Executions and the history -----------------------------------------------------

TEST(ProcessActionExecution, AFailingHistoryCallLeavesNoHistory) {
  ControllerRig rig;
  rig.engine->queue("processActionHistoryJson", answerOf(historyOf(2)));
  rig.controller->refreshProcessActionHistory(30, 10);
  rig.scheduler.runAll();
  ASSERT_TRUE(rig.controller->processActionHistory());
  EXPECT_EQ(rig.engine->callsOf("processActionHistoryJson").at(0).arguments,
            (std::vector<FakeMonitorEngine::Argument>{std::uint32_t{30}, std::uint32_t{10}}));

  rig.engine->queue("processActionJson", answerOf(actionReport("x", std::vector{fullIdentity(kPid)}, false)));
  rig.engine->queue("processActionHistoryJson", {std::nullopt, std::nullopt});
  rig.controller->runProcessAction(kPid, Kind::terminate, std::nullopt, "x", {fullIdentity(kPid)}, std::nullopt,
                                   false);
  rig.scheduler.runAll();
  EXPECT_FALSE(rig.controller->processActionHistory()) << "replaced by none";
  EXPECT_TRUE(rig.controller->processActionReports().contains(kPid));
  EXPECT_FALSE(rig.controller->error("pid:4242", EntityAnalysisKind::processAction));

  rig.engine->queue("processActionHistoryJson", {std::nullopt, std::nullopt});
  rig.controller->refreshProcessActionHistory(60, 25);
  rig.scheduler.runAll();
  EXPECT_EQ(rig.controller->error("process-actions", EntityAnalysisKind::processActionHistory),
            std::string(kProcessActionHistoryFallback));
}

TEST(ProcessActionExecution, ADocumentBesideAnErrorKeepsBothAndALaterSuccessClearsTheError) {
  ControllerRig rig;
  rig.engine->queue("processActionJson",
                    answerOf(actionReport("x", std::nullopt, false), "Signal sent; the process did not exit."));
  rig.controller->runProcessAction(kPid, Kind::terminate, std::nullopt, "x", {fullIdentity(kPid)}, std::nullopt,
                                   false);
  rig.scheduler.runAll();
  EXPECT_TRUE(rig.controller->processActionReports().contains(kPid));
  EXPECT_EQ(rig.controller->error("pid:4242", EntityAnalysisKind::processAction),
            "Signal sent; the process did not exit.");
  EXPECT_FALSE(rig.controller->updatedAt("pid:4242", EntityAnalysisKind::processAction));

  rig.engine->queue("processActionJson", {std::nullopt, std::nullopt});
  rig.controller->runProcessAction(kPid, Kind::terminate, std::nullopt, "y", {fullIdentity(kPid)}, std::nullopt,
                                   false);
  EXPECT_FALSE(rig.controller->processActionReports().contains(kPid)) << "removed when the execution starts";
  EXPECT_FALSE(rig.controller->error("pid:4242", EntityAnalysisKind::processAction)) << "cleared at the start";
  rig.scheduler.runAll();
  EXPECT_EQ(rig.controller->error("pid:4242", EntityAnalysisKind::processAction),
            ProcessActionController::unreadableResultText(Kind::terminate));

  rig.engine->queue("processActionJson", answerOf(actionReport("z", std::nullopt, false)));
  rig.controller->runProcessAction(kPid, Kind::terminate, std::nullopt, "z", {fullIdentity(kPid)}, std::nullopt,
                                   false);
  rig.scheduler.runAll();
  EXPECT_FALSE(rig.controller->error("pid:4242", EntityAnalysisKind::processAction));
  EXPECT_EQ(rig.controller->updatedAt("pid:4242", EntityAnalysisKind::processAction), dateOf(rig.clock));
}

TEST(ProcessActionExecution, AReportThatIsMissingOrUnreadableIsAFailureEverywhere) {
  struct Case {
    const char* what;
    JsonQueryResult answer;
    std::string cause;  // the start of the cause the signal carries
  };
  const Case cases[] = {
      {"no document", {std::nullopt, std::nullopt}, "the engine sent no report"},
      {"an empty message and no document", {std::nullopt, std::string()}, "the engine sent no report"},
      {"an empty document", {std::string(), std::nullopt}, ""},
      {"a document of another shape", {kUndecodableDocument, std::nullopt}, "missing field `capturedAtMillis`"},
      {"a document cut short", {R"({"captured_at_millis":1,"action_id":"x")", std::string()}, ""},
  };
  const std::string failed = "Halvern could not read the result of Force kill; check the process before retrying";
  EXPECT_EQ(ProcessActionController::unreadableResultText(Kind::forceKill), failed);
  for (const bool verified : {false, true}) {
    for (const Case& c : cases) {
      ControllerRig rig;
      // The engine recorded the action as a success; the application cannot tell.
      ProcessActionHistoryReportModel recorded = historyOf(2);
      recorded.actions[0].actionId = "x";
      recorded.actions[0].success = true;
      recorded.actions[1].actionId = "other";
      recorded.actions[1].success = true;
      if (verified) {
        rig.engine->queue("processActionJson", answerOf(actionReport("x", std::vector{fullIdentity(kPid)}, true)));
      }
      rig.engine->queue("processActionJson", c.answer);
      rig.engine->queue("processActionHistoryJson", answerOf(recorded));
      std::vector<std::string> causes;
      QObject::connect(rig.controller.get(), &ProcessActionController::executionResultUnreadable,
                       [&](std::uint32_t pid, ProcessActionKind action, const std::string& cause) {
                         EXPECT_EQ(pid, kPid);
                         EXPECT_EQ(action, Kind::forceKill);
                         EXPECT_EQ(rig.controller->error("pid:4242", EntityAnalysisKind::processAction), failed)
                             << "the failure is in place first";
                         causes.push_back(cause);
                       });
      if (verified) {
        rig.controller->runVerifiedProcessAction(kPid, Kind::forceKill, std::nullopt, "x", false);
      } else {
        rig.controller->runProcessAction(kPid, Kind::forceKill, std::nullopt, "x", {fullIdentity(kPid)},
                                         std::nullopt, false);
      }
      rig.scheduler.runAll();
      const std::string what = std::string(c.what) + (verified ? ", verified" : "");
      EXPECT_EQ(rig.controller->error("pid:4242", EntityAnalysisKind::processAction), failed) << what;
      EXPECT_FALSE(rig.controller->updatedAt("pid:4242", EntityAnalysisKind::processAction)) << what;
      EXPECT_FALSE(rig.controller->loadingKeys().contains(kKey)) << what;
      EXPECT_FALSE(rig.controller->processActionReports().contains(kPid)) << what;
      ASSERT_EQ(causes.size(), 1u) << what;
      EXPECT_FALSE(causes[0].empty()) << what;
      EXPECT_TRUE(causes[0].starts_with(c.cause)) << what << ": " << causes[0];
      const auto& history = rig.controller->processActionHistory();
      ASSERT_TRUE(history) << what;
      EXPECT_FALSE(history->actions[0].success) << what << ": the unread action is no success";
      EXPECT_TRUE(history->actions[1].success) << what << ": another action keeps its outcome";
    }
  }
}

TEST(ProcessActionExecution, AResultWhoseControllerIsGoneIsDropped) {
  ControllerRig rig;
  rig.controller->runProcessAction(kPid, Kind::terminate, std::nullopt, "x", {fullIdentity(kPid)}, std::nullopt,
                                   false);
  rig.scheduler.run();  // the engine call
  rig.controller.reset();
  rig.scheduler.runAll();  // the publication finds no controller
  EXPECT_EQ(rig.engine->callsOf("processActionJson").size(), 1u);
}

}  // namespace
}  // namespace halvern_ui::testing
