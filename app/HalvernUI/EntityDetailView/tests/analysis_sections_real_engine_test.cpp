// The analysis sections over libhalvern_ffi.so in a home of its own, with a process this
// test starts: the process-tree analysis of its entity shows the engine's counts, the
// smaps capture the memory line and at most six regions, and the anomaly block a report
// or its empty text.
#include <gtest/gtest.h>

#include "entity_sections_real_engine_fixture.h"
#include "halvern/ui/entitydetail/entity_analysis_sections_model.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"

namespace halvern_ui::testing {
namespace {

class EntityAnalysisSectionsRealEngine : public EntitySectionsRealEngineFixture {};

TEST_F(EntityAnalysisSectionsRealEngine, AStartedProcesssAnalysesShow) {
  std::uint32_t pid = 0;
  std::optional<halvern_bindings::EntitySnapshot> entity;
  ASSERT_NO_FATAL_FAILURE(startSleeperEntity(pid, entity, QStringLiteral("halvern-analysis-sleeper")));

  EntityDetailViewModel pane(*state_);
  pane.setInputs(entity, std::nullopt, std::nullopt);
  EntityAnalysisSectionsModel& sections = pane.analysis();
  const std::string id = entity->entity_id;

  state_->loadEntityStaticAnalysis(id, true);
  ASSERT_TRUE(waitFor([&] { return !state_->entityAnalysisIsLoading(id, EntityAnalysisKind::processTree) &&
                                   !state_->entityAnalysisIsLoading(id, EntityAnalysisKind::anomalyExplanation); }));
  ASSERT_TRUE(state_->entityProcessTreeReports().contains(id))
      << state_->entityAnalysisError(id, EntityAnalysisKind::processTree).value_or("no error");
  const auto& tree = state_->entityProcessTreeReports().at(id);
  EXPECT_EQ(sections.treeState(), QStringLiteral("report"));
  EXPECT_EQ(sections.groupedText(), QString::number(tree.groupedProcessCount) + QStringLiteral(" grouped"));
  EXPECT_EQ(sections.expandedText(), QString::number(tree.expandedProcessCount) + QStringLiteral(" expanded"));
  EXPECT_EQ(sections.tree().lines.roots.size(), std::min<std::size_t>(4, tree.roots.size()));
  EXPECT_TRUE(sections.hasComponents());
  EXPECT_TRUE(sections.treeInputs().isValid()) << "the live tree below";
  const auto anomaly = sections.anomalyState();
  EXPECT_TRUE(anomaly == QStringLiteral("report") || anomaly == QStringLiteral("none")) << anomaly.toStdString();

  sections.runMemoryBreakdown();
  EXPECT_TRUE(sections.deep().cards[0].loading);
  ASSERT_TRUE(waitFor([&] { return !sections.deep().cards[0].loading; }, 60'000));
  ASSERT_EQ(sections.deep().cards[0].state, AnalysisBlockState::report) << sections.deep().cards[0].error.toStdString();
  EXPECT_TRUE(sections.memorySummary().startsWith(QStringLiteral("Resident "))) << sections.memorySummary().toStdString();
  EXPECT_TRUE(sections.memorySummary().endsWith(QStringLiteral(" processes.")));
  EXPECT_LE(sections.deep().memoryRegions.size(), 6u);
  EXPECT_EQ(state_->entityMemoryBreakdowns().at(id).entityId, id);
}

}  // namespace
}  // namespace halvern_ui::testing
