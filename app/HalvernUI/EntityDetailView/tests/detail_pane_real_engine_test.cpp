// The detail pane over libhalvern_ffi.so in a home of its own: opening Why on an entity of
// the live snapshot publishes its process tree, and an anomaly explanation or its error.
#include <gtest/gtest.h>

#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "real_engine_rig.h"

namespace halvern_ui::testing {
namespace {

// Prepares an application state over the real engine and lets a test start only when that state
// holds an entity. Setup waits in two steps, first for the engine's snapshot and then, after a
// forced refresh, for the state's own, because a test takes its entity from the state.
class EntityDetailPaneRealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(waitFor([&] {
      const auto snapshot = rig_.bridge.latestSnapshot();
      return snapshot && snapshot->sequence > 0 && !snapshot->entities.empty();
    })) << "no entity in the engine's snapshot";
    state_->refresh(true);
    ASSERT_TRUE(waitFor([&] { return !state_->snapshot().entities.empty(); })) << "no entity in the state's snapshot";
  }

  RealEngineStateRig rig_;
  std::unique_ptr<AppState>& state_ = rig_.state;
};

TEST_F(EntityDetailPaneRealEngine, WhyPublishesTheProcessTreeAndTheAnomalyExplanation) {
  const auto entity = state_->snapshot().entities.front();
  EntityDetailViewModel pane(*state_);
  pane.setInputs(entity, std::nullopt, std::nullopt);
  pane.setSelectedSection(EntityDetailSection::why);

  const auto& id = entity.entity_id;
  // Checked before waiting: if the load had not started yet, the wait below would end at once and
  // prove nothing.
  ASSERT_TRUE(state_->entityAnalysisIsLoading(id, EntityAnalysisKind::processTree));
  ASSERT_TRUE(waitFor([&] {
    return !state_->entityAnalysisIsLoading(id, EntityAnalysisKind::processTree) &&
           !state_->entityAnalysisIsLoading(id, EntityAnalysisKind::anomalyExplanation);
  }));
  const auto treeError = state_->entityAnalysisError(id, EntityAnalysisKind::processTree);
  // The message is evaluated only when the check fails, so the error is dereferenced only when
  // there is one.
  EXPECT_FALSE(treeError) << *treeError;
  ASSERT_TRUE(state_->entityProcessTreeReports().contains(id)) << id;
  // Live data may not yield an explanation, so a recorded error passes too, but having neither
  // fails.
  EXPECT_TRUE(state_->entityAnomalyExplanations().contains(id) ||
              state_->entityAnalysisError(id, EntityAnalysisKind::anomalyExplanation))
      << "an explanation or its error";
}

}  // namespace
}  // namespace halvern_ui::testing
