// The analysis sections' model over the pane, the real application state and the fake
// engine whose steps the test runs: a reload shows its loading state over a stored
// report, a report beats an error in the anomaly block and loses to one in a deep card, a
// failure with no report shows its error, another entity's report never shows, and the
// three buttons start their captures with their arguments, once at a time per kind.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "halvern/ui/entitydetail/entity_analysis_sections_model.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/processtreeview/process_tree_model.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

using K = EntityAnalysisKind;
using Argument = FakeMonitorEngine::Argument;

// The member order matters: the pane takes the state and the clock from held, and sections refers
// into the pane. Members are destroyed in reverse, so the pane goes while the state it reads is
// still alive.
struct AnalysisSectionsRig {
  HeldStateRig held;
  EntityDetailViewModel pane{held.state(), nullptr, &held.rig.clock};
  // The pane's own, which its blocks read.
  EntityAnalysisSectionsModel& sections = pane.analysis();
  // The id is not looked up. "entity-0" takes the snapshot's first entity and any other id takes
  // the second, so a test should pass only "entity-0" or "entity-1".
  explicit AnalysisSectionsRig(const std::string& id = "entity-0") {
    pane.setInputs(held.state().snapshot().entities.at(id == "entity-0" ? 0 : 1), std::nullopt, std::nullopt);
  }
  // As the side panel does: the pane gets its entity again with every snapshot.
  void feedOnEverySnapshot() {
    // The pane is the connection's context object, so the connection ends with it. The id is
    // copied first because setInputs replaces the entity it was read from. If the new snapshot has
    // no entity with that id, the pane keeps its old inputs.
    QObject::connect(&held.state(), &AppState::snapshotChanged, &pane, [this] {
      const auto id = pane.entity()->entity_id;
      for (const auto& entity : held.state().snapshot().entities) {
        if (entity.entity_id == id) pane.setInputs(entity, std::nullopt, std::nullopt);
      }
    });
  }
  // Answers are kept by engine method name and a later one replaces the earlier, which lets a test
  // make a second load or capture end differently from the first.
  void answer(const char* method, JsonQueryResult result) { held.engine().answers.reports[method] = std::move(result); }
  // Takes a load from start to end. A test that needs to see the state in between calls
  // loadEntityStaticAnalysis itself and leaves out runAll, since the engine's steps stay held
  // until then.
  void load(const std::string& id = "entity-0") {
    held.state().loadEntityStaticAnalysis(id, true);
    held.held.runAll();
  }
};

AnomalyExplanationReport explanation(const std::string& id, const std::string& summary) {
  AnomalyExplanationReport report;
  report.entityId = id;
  report.summary = summary;
  return report;
}

// The anomaly method answers with a list of reports, whereas documentOf writes a single one, so
// the brackets turn it into a list of one.
std::string listOf(const AnomalyExplanationReport& report) { return "[" + documentOf(report) + "]"; }

TEST(EntityAnalysisSectionsAnomaly, AReloadShowsLoadingOverTheStoredReport) {
  AnalysisSectionsRig rig;
  auto report = explanation("entity-0", "CPU doubled.");
  // The second event has an empty last field. It must still count, which is why two events are
  // expected below.
  report.supportingEvents = {{kNowMillis, "warn", "timeline", std::nullopt, "Spike", "cpu"},
                             {kNowMillis, "info", "timeline", std::nullopt, "Calm", ""}};
  rig.answer("explainAnomaliesJson", {listOf(report), std::nullopt});
  EXPECT_EQ(rig.sections.anomalyState(), QStringLiteral("none"));
  rig.load();
  EXPECT_EQ(rig.sections.anomalyState(), QStringLiteral("report"));
  EXPECT_EQ(rig.sections.anomalySummary(), QStringLiteral("CPU doubled."));
  EXPECT_TRUE(rig.sections.anomaly().drivers.empty()) << "no drivers";
  EXPECT_EQ(rig.sections.anomaly().events.size(), 2u);
  EXPECT_TRUE(rig.sections.anomalyUpdatedAt().isValid());

  // Starts the load without running the held steps, so the stored report and a pending load exist
  // together. The anomaly block then has to choose between them, and loading wins.
  rig.held.state().loadEntityStaticAnalysis("entity-0", true);
  EXPECT_EQ(rig.sections.anomalyState(), QStringLiteral("loading")) << "the stored report gives way while it reloads";
  // The fake engine wrote the entity's tree as the engine does.
  EXPECT_EQ(rig.sections.treeState(), QStringLiteral("report"))
      << "the tree section has no loading state: the stored tree stays";
  rig.held.held.runAll();
  EXPECT_EQ(rig.sections.anomalyState(), QStringLiteral("report"));
}

TEST(EntityAnalysisSectionsAnomaly, AReportBeatsItsErrorAndAFailureAloneShowsIt) {
  AnalysisSectionsRig rig;
  // Both answers carry a report and an error at once, so each block has the two to choose from.
  rig.answer("explainAnomaliesJson", {listOf(explanation("entity-0", "Both.")), "partial answer"});
  rig.answer("entityProcessTreeJson", answerOf(EntityProcessTreeReportModel{.groupedProcessCount = 3}, "stale tree"));
  rig.load();
  // Proves that the error was stored. Without this, the report could win below merely because
  // there was no error to beat.
  ASSERT_TRUE(rig.held.state().entityAnalysisError("entity-0", K::anomalyExplanation));
  EXPECT_EQ(rig.sections.anomalyState(), QStringLiteral("report"));
  EXPECT_EQ(rig.sections.treeState(), QStringLiteral("report"));
  EXPECT_EQ(rig.sections.groupedText(), QStringLiteral("3 grouped"));

  // A failed load for an entity with no stored report: the error shows.
  AnalysisSectionsRig fresh("entity-1");
  // errorAnswer brings no report, and this rig has loaded nothing before, so neither block has
  // anything but the error to show.
  fresh.answer("explainAnomaliesJson", errorAnswer("engine busy"));
  fresh.answer("entityProcessTreeJson", errorAnswer("no tree"));
  fresh.load("entity-1");
  EXPECT_EQ(fresh.sections.anomalyState(), QStringLiteral("error"));
  EXPECT_EQ(fresh.sections.anomalyError(), QStringLiteral("engine busy"));
  EXPECT_EQ(fresh.sections.treeState(), QStringLiteral("error"));
  EXPECT_EQ(fresh.sections.treeError(), QStringLiteral("no tree"));
  EXPECT_FALSE(fresh.sections.hasComponents()) << "beside the error, the no-tree panel";
}

TEST(EntityAnalysisSectionsAnomaly, AnotherEntitysReportIsNeverShown) {
  // The pane stays on entity-0 while the load and the memory capture both run for entity-1, and
  // the answers carry entity-1's id too.
  AnalysisSectionsRig rig;
  rig.answer("explainAnomaliesJson", {listOf(explanation("entity-1", "Not yours.")), std::nullopt});
  rig.answer("memoryBreakdownJson", answerOf(EntityMemoryBreakdownReportModel{.entityId = "entity-1"}));
  rig.load("entity-1");
  rig.held.state().runEntityMemoryBreakdown("entity-1", 8);
  rig.held.held.runAll();
  // The other entity's report did reach the state, so the empty blocks below come from matching
  // the id and not from a load that failed.
  ASSERT_TRUE(rig.held.state().entityAnomalyExplanations().contains("entity-1"));
  EXPECT_EQ(rig.sections.anomalyState(), QStringLiteral("none"));
  EXPECT_TRUE(rig.sections.anomalySummary().isEmpty());
  EXPECT_EQ(rig.sections.deep().cards[0].state, AnalysisBlockState::none);
  EXPECT_FALSE(rig.sections.anomalyUpdatedAt().isValid());
}

TEST(EntityAnalysisSectionsDeep, TheButtonsStartTheirCapturesOnceAtATime) {
  AnalysisSectionsRig rig;
  rig.sections.runMemoryBreakdown();
  rig.sections.runProfile();
  rig.sections.runWakeupAttribution();
  // While each runs, a second press starts nothing, and each kind is loading on its own.
  rig.sections.runMemoryBreakdown();
  rig.sections.runProfile();
  rig.sections.runWakeupAttribution();
  // The cards have a fixed order that the tests rely on: 0 is memory, 1 is the profile and 2 is
  // wakeups.
  for (const auto& card : rig.sections.deep().cards) EXPECT_TRUE(card.loading);
  rig.held.held.runAll();
  // A reference, so the counts taken after the later press include the call which that press leads
  // to.
  const auto& engine = rig.held.engine();
  ASSERT_EQ(engine.callsOf("memoryBreakdownJson").size(), 1u);
  ASSERT_EQ(engine.callsOf("profileEntityJson").size(), 1u);
  ASSERT_EQ(engine.callsOf("wakeupAttributionJson").size(), 1u);
  EXPECT_EQ(engine.callsOf("memoryBreakdownJson")[0].arguments,
            (std::vector<Argument>{std::string("entity-0"), std::uint32_t{8}}));
  EXPECT_EQ(engine.callsOf("profileEntityJson")[0].arguments,
            (std::vector<Argument>{std::string("entity-0"), std::uint32_t{5}, std::uint32_t{6}}));
  EXPECT_EQ(engine.callsOf("wakeupAttributionJson")[0].arguments,
            (std::vector<Argument>{std::string("entity-0"), std::uint32_t{5}, std::uint32_t{6}}));

  // Done, a press starts over.
  rig.sections.runProfile();
  EXPECT_EQ(engine.callsOf("profileEntityJson").size(), 1u) << "the call runs at a later turn";
  // The press marks its own card as loading at once, before the engine is called, and the other
  // two cards must not change with it.
  const auto cards = rig.sections.deepCardsData();
  EXPECT_TRUE(cards[1].toMap().value(QStringLiteral("loading")).toBool());
  EXPECT_FALSE(cards[0].toMap().value(QStringLiteral("loading")).toBool()) << "the memory button stays enabled";
  EXPECT_FALSE(cards[2].toMap().value(QStringLiteral("loading")).toBool()) << "the wakeup button stays enabled";
  EXPECT_EQ(cards[1].toMap().value(QStringLiteral("collectingText")).toString(),
            QStringLiteral("Collecting sampled profile\u2026"));
  rig.held.held.runAll();
  EXPECT_EQ(engine.callsOf("profileEntityJson").size(), 2u);
}

TEST(EntityAnalysisSectionsDeep, ContentsAndAnErrorThatBeatsTheReport) {
  AnalysisSectionsRig rig;
  // 2ull << 20 is 2097152 bytes, shown as 2 MB, and the single process id gives the count of 1. No
  // footprint is set, so the summary line has no footprint part.
  EntityMemoryBreakdownReportModel memory{.entityId = "entity-0", .processIds = {7}, .residentBytes = 2ull << 20,
                                          .memoryMetricNote = "From smaps."};
  // Ten regions go in and six are expected to come out, so the limit is really reached.
  for (int i = 0; i < 10; ++i) memory.regions.push_back({.regionType = "[heap]" + std::to_string(i), .residentBytes = 1});
  rig.answer("memoryBreakdownJson", answerOf(memory));
  EntityProfileReportModel profile{.entityId = "entity-0", .topStacks = {}, .summary = "Mostly idle."};
  // The report does hold stacks, so when profileStacks is empty further down, that is because the
  // error hides them.
  for (int i = 0; i < 6; ++i) profile.topStacks.push_back({.threadLabel = "t" + std::to_string(i), .sampleCount = 1});
  rig.answer("profileEntityJson", answerOf(profile, "sampler warned"));
  // Neither a dominant cause nor caveats are set, so the card has to do without both and still
  // count as a report with its one stack.
  WakeupAttributionReportModel wakeups{.entityId = "entity-0"};
  wakeups.queueBreakdown = {{.threadLabel = "main", .sampleCount = 3}};
  rig.answer("wakeupAttributionJson", answerOf(wakeups));
  rig.sections.runMemoryBreakdown();
  rig.sections.runProfile();
  rig.sections.runWakeupAttribution();
  rig.held.held.runAll();

  // This refers to the model's own data. After the next capture starts, the test calls deep()
  // again for each check instead of relying on this reference.
  const auto& deep = rig.sections.deep();
  EXPECT_EQ(deep.cards[0].state, AnalysisBlockState::report);
  EXPECT_EQ(rig.sections.memorySummary(), QStringLiteral("Resident 2 MB across 1 processes."));
  EXPECT_EQ(rig.sections.memoryNote(), QStringLiteral("From smaps."));
  EXPECT_EQ(deep.memoryRegions.size(), 6u);
  EXPECT_TRUE(deep.cards[0].updatedAt.has_value());
  ASSERT_TRUE(rig.held.state().entityProfiles().contains("entity-0"));
  EXPECT_EQ(deep.cards[1].state, AnalysisBlockState::error) << "an error beats a stored report";
  EXPECT_EQ(deep.cards[1].error, QStringLiteral("sampler warned"));
  EXPECT_TRUE(deep.profileStacks.empty());
  EXPECT_EQ(deep.cards[2].state, AnalysisBlockState::report);
  EXPECT_FALSE(rig.sections.hasWakeupCause());
  EXPECT_TRUE(rig.sections.wakeupCaveats().isEmpty());
  EXPECT_EQ(deep.wakeupStacks.size(), 1u);

  // A second capture that returns nothing: the stored report goes, the error shows.
  rig.answer("memoryBreakdownJson", {std::nullopt, std::nullopt});
  QSignalSpy changes(&rig.sections, &EntityAnalysisSectionsModel::deepChanged);
  rig.sections.runMemoryBreakdown();
  EXPECT_EQ(rig.sections.deep().cards[0].state, AnalysisBlockState::loading);
  rig.held.held.runAll();
  EXPECT_EQ(rig.sections.deep().cards[0].state, AnalysisBlockState::error);
  // The answer held neither a document nor an error text. That still has to end as an error, with
  // a fixed message in place of the engine's words.
  EXPECT_EQ(rig.sections.deep().cards[0].error, QStringLiteral("Memory breakdown could not be collected."));
  EXPECT_TRUE(rig.sections.memorySummary().isEmpty());
  // One signal is due when the card turns to loading and one when the result arrives. More are
  // allowed, so only the lower bound is checked.
  EXPECT_GE(changes.count(), 2);
}

TEST(EntityAnalysisSectionsFacts, ASignalOnlyWhenWhatABlockShowsChanges) {
  AnalysisSectionsRig rig;
  QSignalSpy facts(&rig.sections, &EntityAnalysisSectionsModel::factsChanged);
  QSignalSpy anomaly(&rig.sections, &EntityAnalysisSectionsModel::anomalyChanged);
  // A profile run changes only the deep cards, from idle through loading to a result. The fact and
  // anomaly blocks show nothing different, so their signals must stay silent.
  rig.sections.runProfile();
  rig.held.held.runAll();
  EXPECT_EQ(facts.count(), 0);
  EXPECT_EQ(anomaly.count(), 0);
  // A copy of the pane's entity with only the badges replaced, so the one facts signal can be put
  // down to them.
  auto entity = *rig.pane.entity();
  entity.badges = {"running", "running"};
  rig.pane.setInputs(entity, std::nullopt, std::nullopt);
  EXPECT_EQ(facts.count(), 1);
  EXPECT_EQ(rig.sections.badges(), (QStringList{"running", "running"})) << "a repeated badge shows twice";
}

TEST(EntityAnalysisSectionsTree, TheLiveTreesInputsFollowTheSnapshotOnceEach) {
  AnalysisSectionsRig rig;
  rig.feedOnEverySnapshot();
  // Asks the model anew at each call, so it sees the inputs of that moment; inputs without an
  // entity list count as 0.
  const auto entitiesOf = [&] {
    const auto inputs = rig.sections.treeInputs().value<ProcessTreeInputs>();
    return inputs.allEntities ? inputs.allEntities->size() : 0u;
  };
  EXPECT_EQ(entitiesOf(), 2u);
  QSignalSpy changes(&rig.sections, &EntityAnalysisSectionsModel::treeInputsChanged);
  // The third argument makes a snapshot of three entities. Publishing only offers it; refresh
  // makes the state take it. That changes the entity list and also makes the pane get its entity
  // again, and the two together may raise only one signal.
  rig.held.engine().publish(snapshotOf(9, kNowMillis, 3));
  rig.held.state().refresh(true);
  // Each change makes the live tree copy the snapshot's entities and build itself again.
  EXPECT_EQ(changes.count(), 1) << "one snapshot, one new set of tree inputs";
  EXPECT_EQ(entitiesOf(), 3u) << "read again after the change";
  EXPECT_EQ(rig.sections.treeInputs().value<ProcessTreeInputs>().entity.entity_id, "entity-0");
}

}  // namespace
}  // namespace halvern_ui::testing
