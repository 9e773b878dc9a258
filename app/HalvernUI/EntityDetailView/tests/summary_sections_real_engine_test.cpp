// The summary sections over libhalvern_ffi.so in a home of its own: a process this test
// starts shows in its entity's component card with its pid and executable, and stopping
// a session the engine does not know leaves the engine's error as the state's last error.
#include <gtest/gtest.h>

#include "entity_sections_real_engine_fixture.h"
#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/entitydetail/entity_summary_sections_model.h"

namespace halvern_ui::testing {
namespace {

class EntitySummarySectionsRealEngine : public EntitySectionsRealEngineFixture {};

TEST_F(EntitySummarySectionsRealEngine, AStartedProcessShowsItsPidAndExecutable) {
  std::uint32_t pid = 0;
  std::optional<halvern_bindings::EntitySnapshot> entity;
  ASSERT_NO_FATAL_FAILURE(startSleeperEntity(pid, entity));

  EntityDetailViewModel pane(*state_);
  pane.setInputs(entity, std::nullopt, std::nullopt);
  EntitySummarySectionsModel& sections = pane.summary();
  const ComponentCardLook* card = nullptr;
  for (const auto& candidate : sections.componentCards()) {
    for (const auto& fact : candidate.facts) {
      if (fact.title == QStringLiteral("PID") && fact.value == QString::number(pid)) card = &candidate;
    }
  }
  ASSERT_NE(card, nullptr) << "no card shows pid " << pid;
  const auto executable = std::ranges::find(card->facts, QStringLiteral("Executable"), &DetailLine::title);
  ASSERT_NE(executable, card->facts.end());
  EXPECT_TRUE(executable->value.endsWith(QStringLiteral("/sleep"))) << executable->value.toStdString();
  EXPECT_EQ(sections.heroCards().front().title, QStringLiteral("Friction"));
}

TEST_F(EntitySummarySectionsRealEngine, AFailedStopStaysAsTheLastError) {
  ASSERT_TRUE(waitFor([&] {
    state_->refresh(true);
    return !state_->snapshot().entities.empty();
  }));
  auto entity = state_->snapshot().entities.front();
  entity.badges = {"ai-session:halvern-test-no-such-session"};
  EntityDetailViewModel pane(*state_);
  pane.setInputs(entity, std::nullopt, std::nullopt);
  EntitySummarySectionsModel& sections = pane.summary();
  sections.stopSession(false);
  const auto expected = rig_.bridge.stopAgentSession("halvern-test-no-such-session", false);
  ASSERT_TRUE(expected && !expected->empty()) << "the engine knows no such session";
  EXPECT_EQ(state_->lastError(), expected);
}

}  // namespace
}  // namespace halvern_ui::testing
