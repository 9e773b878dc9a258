// The on-demand analyses of an entity and of a pid, the state's own memory attribution
// and the resource-holder lookup, over the fake engine with steps run one at a time.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

using K = EntityAnalysisKind;

using AnalysisRig = HeldStateRig;

// One request of the table: how it starts, which engine method answers it, its subject
// and kind, whether its report is stored, and its fixed text.
struct Request {
  const char* name;
  std::function<void(AppState&)> start;
  // Serves both as the key of the fake engine's prepared answer and as the name under which its
  // calls are looked up.
  const char* method;
  std::string subject;
  K kind;
  // Each kind keeps its reports in a map of its own, so each row brings its own lookup.
  std::function<bool(const AppState&)> stored;
  // The error expected when the engine returns neither a document nor a message, and the beginning
  // of the error for a document that cannot be decoded.
  std::string_view fallback;
  std::string document;
};

// The requests by pid use the text "pid:77" as subject for loading, error and time, but the number
// 77 as key of their report maps. The arguments given here are listed again in
// ArgumentsReachTheEngineUnchanged, so the two must be changed together.
std::vector<Request> requests() {
  return {
      {"memory breakdown", [](AppState& s) { s.runEntityMemoryBreakdown("entity-0", 12); }, "memoryBreakdownJson",
       "entity-0", K::memoryBreakdown, [](const AppState& s) { return s.entityMemoryBreakdowns().contains("entity-0"); },
       kMemoryBreakdownFallback, documentOf(EntityMemoryBreakdownReportModel{})},
      {"profile", [](AppState& s) { s.runEntityProfile("entity-0", 3, 5); }, "profileEntityJson", "entity-0",
       K::profile, [](const AppState& s) { return s.entityProfiles().contains("entity-0"); }, kProfileFallback,
       documentOf(EntityProfileReportModel{})},
      {"wakeup attribution", [](AppState& s) { s.runEntityWakeupAttribution("entity-1", 2, 4); },
       "wakeupAttributionJson", "entity-1", K::wakeupAttribution,
       [](const AppState& s) { return s.entityWakeupAttributions().contains("entity-1"); },
       kWakeupAttributionFallback, documentOf(WakeupAttributionReportModel{})},
      {"inspection", [](AppState& s) { s.runProcessInspection(77); }, "processInspectJson", "pid:77",
       K::processInspect, [](const AppState& s) { return s.processInspections().contains(77); },
       kProcessInspectionFallback, documentOf(ProcessInspectionReportModel{})},
      {"open resources", [](AppState& s) { s.runProcessOpenResources(77, 80); }, "processOpenResourcesJson", "pid:77",
       K::processResources, [](const AppState& s) { return s.processOpenResources().contains(77); },
       kOpenResourcesFallback, documentOf(ProcessOpenResourcesReportModel{})},
      {"sample", [](AppState& s) { s.runProcessSample(77, 3, 6); }, "processSampleJson", "pid:77", K::processSample,
       [](const AppState& s) { return s.processSamples().contains(77); }, kProcessSampleFallback,
       documentOf(ProcessSampleReportModel{})},
  };
}

// Runs each request against each outcome with a fresh rig. A first success leaves a report and a
// time behind, a second request then gets the outcome under test, and a third one only shows that
// starting clears the error.
TEST(EntityAnalysisBookkeeping, EachRequestPublishesItsReportErrorAndTimeByTheOutcome) {
  struct Outcome {
    const char* name;
    // When true, the request's own document is the answer and json is not looked at, because the
    // table is shared by requests whose reports have different types.
    bool document;  // the request's own good document
    std::optional<std::string> json;
    std::optional<std::string> error;
    bool stored;
    bool failed;  // an error text, the time of the earlier success kept
    bool unreadable = false;  // the error is the fallback and the decoder's cause
  };
  // The last row sets the precedence: a document that decodes wins over a message beside it, so
  // the report is stored and "partial answer" is not shown as an error.
  const Outcome outcomes[] = {
      {"success", true, std::nullopt, std::nullopt, true, false},
      {"error", false, std::nullopt, "engine said no", false, true},
      {"neither", false, std::nullopt, std::nullopt, false, true},
      {"undecodable", false, kUndecodableDocument, std::nullopt, false, true, true},
      {"both", true, std::nullopt, "partial answer", true, true},
  };
  for (const Request& request : requests()) {
    for (const Outcome& outcome : outcomes) {
      SCOPED_TRACE(std::string(request.name) + ", " + outcome.name);
      AnalysisRig rig;
      // An earlier success with its error gone.
      rig.engine().answers.reports[request.method] = {request.document, std::nullopt};
      request.start(rig.state());
      rig.held.runAll();
      const Date earlier = dateOf(rig.rig.clock);
      // An assertion and not an expectation: without a stored report, a later missing one would
      // not prove that the failure removed it.
      ASSERT_TRUE(request.stored(rig.state()));
      // Separates the two times. Without the step, the final check could not tell a kept time from
      // a renewed one.
      rig.rig.clock.advance(30s);

      rig.engine().answers.reports[request.method] = {outcome.document ? request.document : outcome.json,
                                                      outcome.error};
      request.start(rig.state());
      EXPECT_TRUE(rig.state().entityAnalysisIsLoading(request.subject, request.kind));
      EXPECT_TRUE(request.stored(rig.state())) << "the old report stays while the request runs";
      // Runs only the engine call. The result is published by a step queued after it, so loading
      // must still be set here.
      rig.held.run();
      EXPECT_TRUE(rig.state().entityAnalysisIsLoading(request.subject, request.kind)) << "published a turn later";
      rig.held.runAll();
      EXPECT_FALSE(rig.state().entityAnalysisIsLoading(request.subject, request.kind));
      // A failure also removes the report of the earlier success, although that report stayed
      // visible while the request was running.
      EXPECT_EQ(request.stored(rig.state()), outcome.stored);
      const auto error = rig.state().entityAnalysisError(request.subject, request.kind);
      if (!outcome.failed) {
        EXPECT_EQ(error, std::nullopt);
      } else if (outcome.unreadable) {
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->starts_with(std::string(request.fallback) + " Halvern could not read the engine's report: "))
            << *error;
      } else {
        // "engine said no" is passed on word for word, and the fallback stands in only when the
        // engine gave no message.
        EXPECT_EQ(error, outcome.error.value_or(std::string(request.fallback)));
      }
      // A failed request leaves the time of the last success in place, even though the report of
      // that time is gone.
      EXPECT_EQ(rig.state().entityAnalysisUpdatedAt(request.subject, request.kind),
                outcome.failed ? earlier : dateOf(rig.rig.clock));

      // The next request clears the error at once.
      request.start(rig.state());
      // No held step has run since the start, so the error is cleared by the request itself and
      // not by its publication.
      EXPECT_FALSE(rig.state().entityAnalysisError(request.subject, request.kind));
    }
  }
}

// Selecting one entity or process after another keeps the reports of the latest few only:
// an older one goes with its time, so selecting its subject again runs it anew.
TEST(EntityAnalysisBookkeeping, OnlyTheLatestReportsAreKept) {
  // The limit is shared by the kinds. If it were 8, 8 breakdowns followed by 4 inspections would
  // leave entity-4 to entity-7; asking for entity-0 again would then push out entity-4, the oldest
  // left.
  AnalysisRig rig;
  rig.engine().answers.reports["memoryBreakdownJson"] = {documentOf(EntityMemoryBreakdownReportModel{}), std::nullopt};
  rig.engine().answers.reports["processInspectJson"] = {documentOf(ProcessInspectionReportModel{}), std::nullopt};
  const auto entity = [](std::size_t i) { return "entity-" + std::to_string(i); };
  const std::size_t kept = AppState::kKeptAnalysisReports;
  for (std::size_t i = 0; i < kept; ++i) {
    rig.state().runEntityMemoryBreakdown(entity(i), 12);
    rig.held.runAll();
  }
  EXPECT_EQ(rig.state().entityMemoryBreakdowns().size(), kept);
  // Half as many inspections: the older half of the breakdowns goes.
  for (std::uint32_t pid = 1000; pid < 1000 + kept / 2; ++pid) {
    rig.state().runProcessInspection(pid);
    rig.held.runAll();
  }
  // Written as a difference so that it also holds for an odd limit: 5 would give 2 inspections and
  // leave 3 breakdowns.
  EXPECT_EQ(rig.state().entityMemoryBreakdowns().size(), kept - kept / 2);
  EXPECT_EQ(rig.state().processInspections().size(), kept / 2);
  EXPECT_FALSE(rig.state().entityMemoryBreakdowns().contains(entity(0)));
  // The time must go along with the report. A time left behind would make the subject look
  // analysed with nothing to show.
  EXPECT_FALSE(rig.state().entityAnalysisUpdatedAt(entity(0), K::memoryBreakdown));
  EXPECT_TRUE(rig.state().entityMemoryBreakdowns().contains(entity(kept / 2)));
  EXPECT_TRUE(rig.state().entityAnalysisUpdatedAt(entity(kept / 2), K::memoryBreakdown));
  // Asked for again, a report is the latest; the oldest kept one goes in its place.
  rig.state().runEntityMemoryBreakdown(entity(0), 12);
  rig.held.runAll();
  EXPECT_TRUE(rig.state().entityMemoryBreakdowns().contains(entity(0)));
  EXPECT_FALSE(rig.state().entityMemoryBreakdowns().contains(entity(kept / 2)));
  // Both kinds together fill the limit exactly, so the repeated request evicted one report and no
  // more.
  EXPECT_EQ(rig.state().entityMemoryBreakdowns().size() + rig.state().processInspections().size(), kept);
}

TEST(EntityAnalysisBookkeeping, ArgumentsReachTheEngineUnchanged) {
  AnalysisRig rig;
  // All requests are started before a single step runs. Three of them share pid 77, so this also
  // shows that requests of different kinds on one subject do not displace each other.
  for (const Request& request : requests()) request.start(rig.state());
  rig.held.runAll();
  using A = FakeMonitorEngine::Argument;
  // For the requests by pid the engine receives the bare number. The "pid:" form of the subject is
  // used only by the state's own bookkeeping.
  const std::vector<std::pair<const char*, std::vector<A>>> expected = {
      {"memoryBreakdownJson", {std::string("entity-0"), std::uint32_t{12}}},
      {"profileEntityJson", {std::string("entity-0"), std::uint32_t{3}, std::uint32_t{5}}},
      {"wakeupAttributionJson", {std::string("entity-1"), std::uint32_t{2}, std::uint32_t{4}}},
      {"processInspectJson", {std::uint32_t{77}}},
      {"processOpenResourcesJson", {std::uint32_t{77}, std::uint32_t{80}}},
      {"processSampleJson", {std::uint32_t{77}, std::uint32_t{3}, std::uint32_t{6}}},
  };
  for (const auto& [method, arguments] : expected) {
    // Asserted because the next line reads element 0, which must exist.
    ASSERT_EQ(rig.engine().callsOf(method).size(), 1u) << method;
    EXPECT_EQ(rig.engine().callsOf(method)[0].arguments, arguments) << method;
  }
}

// Both requests have the key of pid 77 and open resources, since the limit of 80 or 20 is not part
// of it. The differing returned values show whose report is stored.
TEST(EntityAnalysisBookkeeping, OverlappingRequestsOfAKeyClearLoadingAtTheFirstAndKeepTheLast) {
  AnalysisRig rig;
  ProcessOpenResourcesReportModel first;
  first.returned = 80;
  ProcessOpenResourcesReportModel second;
  second.returned = 20;
  rig.engine().queue("processOpenResourcesJson", answerOf(first));
  rig.engine().queue("processOpenResourcesJson", answerOf(second));
  rig.state().runProcessOpenResources(77, 80);
  rig.state().runProcessOpenResources(77, 20);
  // The steps run in the order they were queued: first call, second call, first publication,
  // second publication. After three of them the second report is still outstanding, yet loading is
  // already cleared.
  rig.held.run();
  rig.held.run();
  rig.held.run();  // the first publication
  EXPECT_FALSE(rig.state().entityAnalysisIsLoading("pid:77", K::processResources));
  EXPECT_EQ(rig.state().processOpenResources().at(77).returned, 80);
  rig.held.runAll();
  EXPECT_EQ(rig.state().processOpenResources().at(77).returned, 20) << "the last completion wins";
}

TEST(EntityAnalysisBookkeeping, ProcessActionKindsAnswerFromTheController) {
  AnalysisRig rig;
  // The state's own maps under the same keys are not what the queries read.
  auto& plain = const_cast<AppStatePlainFields&>(rig.state().plainFields());
  for (const char* key : {"pid:9|processAction", "process-actions|processActionHistory"}) {
    plain.entityAnalysisLoadingKeys.insert(key);
    plain.entityAnalysisErrorMessages[key] = "state's own";
    plain.entityAnalysisUpdatedAtByKey[key] = kDistantPast;
  }
  // The planted entries must not shine through: for these two kinds the queries ask the process
  // action controller, which has done nothing yet.
  EXPECT_FALSE(rig.state().entityAnalysisIsLoading("pid:9", K::processAction));
  EXPECT_FALSE(rig.state().entityAnalysisError("pid:9", K::processAction));
  EXPECT_FALSE(rig.state().entityAnalysisUpdatedAt("process-actions", K::processActionHistory));

  rig.engine().queue("processActionJson", errorAnswer("No such process."));
  rig.state().processActionController().runProcessActionPreview(9, ProcessActionKind::suspend, std::nullopt, "id");
  EXPECT_TRUE(rig.state().entityAnalysisIsLoading("pid:9", K::processAction));
  // Started while the preview is still held. The history is filed under the fixed subject
  // "process-actions" and not under a pid, so the two results do not mix.
  rig.state().processActionController().refreshProcessActionHistory(60, 25);
  rig.held.runAll();
  EXPECT_FALSE(rig.state().entityAnalysisIsLoading("pid:9", K::processAction));
  EXPECT_EQ(rig.state().entityAnalysisError("pid:9", K::processAction), "No such process.");
  EXPECT_EQ(rig.state().entityAnalysisUpdatedAt("process-actions", K::processActionHistory),
            dateOf(rig.rig.clock));
}

// ---- The process tree with the anomaly explanation ----------------------------------

std::string anomaliesDocument(std::size_t count) {
  // Joins the encoded reports into a JSON array by hand: a count of 2 gives two documents with one
  // comma between them, a count of 0 gives "[]". The numbered summaries show which element was
  // kept.
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    AnomalyExplanationReport report;
    report.entityId = "entity-0";
    report.summary = "summary " + std::to_string(i);
    out += (i ? "," : "") + documentOf(report);
  }
  return out + "]";
}

// One call starts two requests, each with its own loading mark, report and error. Of the
// explanations in the engine's list only the first is stored.
TEST(EntityStaticAnalysis, RunsBothTogetherAndKeepsTheFirstExplanation) {
  AnalysisRig rig;
  rig.engine().answers.reports["entityProcessTreeJson"] = {documentOf(EntityProcessTreeReportModel{}), std::nullopt};
  rig.engine().answers.reports["explainAnomaliesJson"] = {anomaliesDocument(2), std::nullopt};
  rig.state().loadEntityStaticAnalysis("entity-0", false);
  EXPECT_TRUE(rig.state().entityAnalysisIsLoading("entity-0", K::processTree));
  EXPECT_TRUE(rig.state().entityAnalysisIsLoading("entity-0", K::anomalyExplanation));
  rig.held.runAll();
  using A = FakeMonitorEngine::Argument;
  // The entity goes to the engine as a list of one. The 1 and the 20 are supplied by the state, as
  // the caller gives only the entity and the force flag.
  EXPECT_EQ(rig.engine().callsOf("explainAnomaliesJson").at(0).arguments,
            (std::vector<A>{std::vector<std::string>{"entity-0"}, std::uint32_t{1}, std::uint32_t{20}}));
  EXPECT_TRUE(rig.state().entityProcessTreeReports().contains("entity-0"));
  EXPECT_EQ(rig.state().entityAnomalyExplanations().at("entity-0").summary, "summary 0");

  // An empty list removes the explanation as a success.
  rig.engine().answers.reports["explainAnomaliesJson"] = {"[]", std::nullopt};
  // Forced because the clock has not moved: an unforced load this soon after a success would be
  // skipped and the empty list never read.
  rig.state().loadEntityStaticAnalysis("entity-0", true);
  rig.held.runAll();
  EXPECT_FALSE(rig.state().entityAnomalyExplanations().contains("entity-0"));
  // The missing explanation is thus no failure, which also matters for later loads, as a failed
  // kind makes both run again.
  EXPECT_FALSE(rig.state().entityAnalysisError("entity-0", K::anomalyExplanation));
  EXPECT_EQ(rig.state().entityAnalysisUpdatedAt("entity-0", K::anomalyExplanation), dateOf(rig.rig.clock));
}

TEST(EntityStaticAnalysis, RunsAgainOnlyWhenForcedStaleOrEitherFailed) {
  struct Case {
    const char* what;
    bool anomalyFails;
    std::chrono::seconds later;
    bool force;
    bool runs;
  };
  // 14 and 15 seconds enclose the limit: a result exactly 15 seconds old already counts as stale.
  // In the last row the age of 1 second would not be enough, so the failure alone causes the new
  // run.
  const Case cases[] = {
      {"fresh", false, 14s, false, false},
      {"fifteen seconds old", false, 15s, false, true},
      {"forced", false, 1s, true, true},
      {"one kind failed", true, 1s, false, true},
  };
  for (const Case& c : cases) {
    AnalysisRig rig;
    rig.engine().answers.reports["entityProcessTreeJson"] = {documentOf(EntityProcessTreeReportModel{}),
                                                             std::nullopt};
    rig.engine().answers.reports["explainAnomaliesJson"] =
        c.anomalyFails ? JsonQueryResult{std::nullopt, std::nullopt} : JsonQueryResult{"[]", std::nullopt};
    rig.state().loadEntityStaticAnalysis("entity-1", false);
    rig.held.runAll();
    // Forgets the calls of the first load, so the counts below belong to the second one only.
    rig.engine().clearCalls();
    rig.rig.clock.advance(c.later);
    rig.state().loadEntityStaticAnalysis("entity-1", c.force);
    rig.held.runAll();
    // Both engine methods are expected to run or to rest together. One failed kind also repeats
    // the other, which had succeeded.
    EXPECT_EQ(rig.engine().callsOf("entityProcessTreeJson").size(), c.runs ? 1u : 0u) << c.what;
    EXPECT_EQ(rig.engine().callsOf("explainAnomaliesJson").size(), c.runs ? 1u : 0u) << c.what;
  }
}

TEST(EntityStaticAnalysis, AnEntityOutsideTheSnapshotChangesNothing) {
  AnalysisRig rig;
  // Even force does not get past the check for the entity, and neither a step nor a loading mark
  // is left behind.
  rig.state().loadEntityStaticAnalysis("gone", true);
  EXPECT_EQ(rig.held.pending(), 0u);
  EXPECT_FALSE(rig.state().entityAnalysisIsLoading("gone", K::processTree));
}

// ---- The application's own memory --------------------------------------------------

SelfRuntimeMemoryAttributionReportModel selfMemory(std::uint64_t resident) {
  SelfRuntimeMemoryAttributionReportModel report;
  report.currentResidentBytes = resident;
  // Half the resident size, so the two fields cannot be confused in the recorded event: 4096 gives
  // a footprint of 2048.
  report.currentPhysicalFootprintBytes = resident / 2;
  return report;
}

TEST(SelfMemoryAttribution, ASuccessRecordsTheTimedEventAndHoldsOffForAMinute) {
  AnalysisRig rig;
  rig.engine().queue("selfMemoryAttributionJson", answerOf(selfMemory(4096)));
  rig.state().loadSelfMemoryAttribution(false, 8);
  EXPECT_TRUE(rig.state().selfMemoryAttributionIsLoading());
  rig.held.run();
  // 1,234,560 microseconds are 1234.56 milliseconds, recorded below as "1234.6". The duration
  // therefore reaches up to the publication and is not limited to the engine call.
  rig.rig.clock.advance(std::chrono::microseconds(1'234'560));  // between the call and the publication
  rig.held.runAll();
  EXPECT_FALSE(rig.state().selfMemoryAttributionIsLoading());
  EXPECT_EQ(rig.state().selfMemoryAttribution()->currentResidentBytes, 4096u);
  EXPECT_EQ(rig.state().selfMemoryAttributionUpdatedAt(), dateOf(rig.rig.clock));
  const auto events = recordedEvents(rig.engine());
  // Asserted because the following checks index the first event.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_type, "self-memory-attribution-completed");
  EXPECT_EQ(events[0].message, "Captured Halvern self memory attribution.");
  EXPECT_EQ(events[0].level, DiagnosticsLevel::Info);
  EXPECT_FALSE(events[0].sensitive);
  EXPECT_EQ(events[0].fields, (std::vector<DiagnosticsField>{{"duration_millis", "1234.6"},
                                                            {"top_regions", "8"},
                                                            {"resident_bytes", "4096"},
                                                            {"footprint_bytes", "2048"}}));
  EXPECT_EQ(rig.rig.journal.entries.size(), 1u) << "mirrored once";

  // The minute counts from the publication. Counted from the start of the request, 59 seconds more
  // would make 60.23 and the load would already run.
  rig.rig.clock.advance(59s);
  rig.state().loadSelfMemoryAttribution(false, 8);
  EXPECT_EQ(rig.held.pending(), 0u) << "within a minute";
  rig.rig.clock.advance(1s);
  rig.state().loadSelfMemoryAttribution(false, 8);
  // Exactly 60 seconds after the publication a new load is allowed, so the limit itself lies
  // outside the window.
  EXPECT_EQ(rig.held.pending(), 1u);
}

TEST(SelfMemoryAttribution, AFailureClearsTheReportRecordsNothingAndStartsNoWindow) {
  AnalysisRig rig;
  rig.engine().queue("selfMemoryAttributionJson", answerOf(selfMemory(1)));
  rig.engine().queue("selfMemoryAttributionJson", {std::nullopt, std::nullopt});
  rig.engine().queue("selfMemoryAttributionJson", {kUndecodableDocument, std::nullopt});
  rig.engine().queue("selfMemoryAttributionJson", errorAnswer("proc unreadable"));
  // The loads on this rig are forced because its clock stands still, and the window opened by this
  // success would hold back an unforced one.
  rig.state().loadSelfMemoryAttribution(true, 4);
  rig.held.runAll();
  // The success has recorded an event of its own. Clearing it lets the empty lists below speak for
  // the failures alone.
  rig.engine().clearCalls();
  rig.state().loadSelfMemoryAttribution(true, 4);
  rig.held.runAll();
  // The report of the earlier success is removed, so old figures are not shown beside a new error.
  EXPECT_FALSE(rig.state().selfMemoryAttribution());
  EXPECT_EQ(rig.state().selfMemoryAttributionError(), std::string(kSelfMemoryAttributionFallback));
  EXPECT_FALSE(rig.state().selfMemoryAttributionIsLoading());
  EXPECT_TRUE(recordedEvents(rig.engine()).empty());
  // A document that does not decode is a failure too, and says so.
  rig.state().loadSelfMemoryAttribution(true, 4);
  rig.held.runAll();
  EXPECT_FALSE(rig.state().selfMemoryAttribution());
  EXPECT_TRUE(rig.state().selfMemoryAttributionError().value_or("").starts_with(
      std::string(kSelfMemoryAttributionFallback) + " Halvern could not read the engine's report: "));
  EXPECT_TRUE(recordedEvents(rig.engine()).empty());

  // A new rig without an earlier success: the second unforced load can be queued only if the
  // failure itself opened no window.
  AnalysisRig fresh;
  fresh.engine().queue("selfMemoryAttributionJson", errorAnswer("proc unreadable"));
  fresh.state().loadSelfMemoryAttribution(false, 4);
  fresh.held.runAll();
  EXPECT_EQ(fresh.state().selfMemoryAttributionError(), "proc unreadable");
  fresh.state().loadSelfMemoryAttribution(false, 4);
  EXPECT_EQ(fresh.held.pending(), 1u) << "a failure starts no window";
}

// Cancelling is no more than a mark here: the first request still runs, publishes its report and
// records its event. The resident sizes 1 and 2 tell the reports apart.
TEST(SelfMemoryAttribution, ASecondRequestOnlyMarksTheFirstAndBothPublish) {
  AnalysisRig rig;
  rig.engine().queue("selfMemoryAttributionJson", answerOf(selfMemory(1)));
  rig.engine().queue("selfMemoryAttributionJson", answerOf(selfMemory(2)));
  rig.state().loadSelfMemoryAttribution(true, 4);
  // Taken before the second request starts, which is the one expected to mark this token.
  const auto firstToken = rig.state().plainFields().selfMemoryAttributionTask;
  rig.state().loadSelfMemoryAttribution(true, 4);
  EXPECT_TRUE(firstToken->cancelled());
  // Runs the two engine calls and then the first publication. The second report is still to come,
  // although loading has already ended.
  rig.held.run();
  rig.held.run();
  rig.held.run();
  EXPECT_FALSE(rig.state().selfMemoryAttributionIsLoading()) << "the first publication ends the loading";
  EXPECT_EQ(rig.state().selfMemoryAttribution()->currentResidentBytes, 1u);
  rig.held.runAll();
  EXPECT_EQ(rig.state().selfMemoryAttribution()->currentResidentBytes, 2u);
  EXPECT_EQ(recordedEvents(rig.engine()).size(), 2u);
}

// ---- Resource holders ----------------------------------------------------------------

TEST(ResourceHolders, TheQueryPicksTheLookupAndAFailureAlwaysExplainsItself) {
  struct Case {
    const char* what;
    JsonQueryResult answer;
    bool stored;
    std::optional<std::string> error;
  };
  // An empty message stays an empty error and is not replaced by the fallback, which is kept for
  // answers without a message. An undecodable document gives the bare fallback here, without the
  // decoder's cause that the entity analyses add. A message beside a good report is dropped.
  const Case cases[] = {
      {"report", answerOf(ResourceHoldersReportModel{}), true, std::nullopt},
      {"report beside a message", answerOf(ResourceHoldersReportModel{}, "partial"), true, std::nullopt},
      {"message", errorAnswer("port 0 is out of range"), false, "port 0 is out of range"},
      {"empty message", errorAnswer(""), false, ""},
      {"undecodable", {kUndecodableDocument, std::nullopt}, false, std::string(kResourceHoldersFallback)},
      {"nothing", {std::nullopt, std::nullopt}, false, std::string(kResourceHoldersFallback)},
  };
  for (const Case& c : cases) {
    AnalysisRig rig;
    rig.engine().queue("resourceHoldersByPortJson", c.answer);
    rig.state().runResourceHolders(AppState::ResourceHolderQuery::port(8080));
    // Set by the request itself, before a held step has run.
    EXPECT_TRUE(rig.state().resourceHoldersIsLoading());
    rig.held.runAll();
    EXPECT_FALSE(rig.state().resourceHoldersIsLoading()) << c.what;
    EXPECT_EQ(rig.state().resourceHolders().has_value(), c.stored) << c.what;
    EXPECT_EQ(rig.state().resourceHoldersError(), c.error) << c.what;
  }
  // Checks only which engine method is chosen. The path contains a space to show that it arrives
  // as one unchanged string.
  AnalysisRig rig;
  rig.state().runResourceHolders(AppState::ResourceHolderQuery::file("/tmp/held file"));
  rig.held.runAll();
  EXPECT_EQ(rig.engine().callsOf("resourceHoldersByFileJson").at(0).arguments,
            std::vector<FakeMonitorEngine::Argument>{std::string("/tmp/held file")});
  EXPECT_TRUE(rig.engine().callsOf("resourceHoldersByPortJson").empty());
}

}  // namespace
}  // namespace halvern_ui::testing
