// The summary sections' model over the pane, the real application state and the fake
// engine: the stop buttons reach only the entity's own session (and nothing without
// one), a failed stop stays as the state's last error after the refresh, recommendation
// presses only raise preview requests on the pane, a new rate redraws the energy block,
// and a block signals only when what it shows changes.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "halvern/ui/entitydetail/entity_summary_sections_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

halvern_bindings::EntitySnapshot agentEntity(std::vector<std::string> badges) {
  halvern_bindings::EntitySnapshot entity;
  entity.entity_id = "entity-0";
  entity.display_name = "claude";
  entity.entity_kind = halvern_bindings::EntityKind::AiAgent;
  entity.badges = std::move(badges);
  entity.metrics.energy_nj_per_s = 2e9;
  entity.recommendations = {
      {"Pause the indexer", "It holds 3 GB.", halvern_bindings::RecommendationSeverity::Suggested, "suspend", 4242,
       "indexer"},
      {"Look at it later", "Nothing to do yet.", halvern_bindings::RecommendationSeverity::Info, std::nullopt,
       std::nullopt, std::nullopt},
  };
  return entity;
}

struct SectionsRig {
  HeldStateRig held;
  EntityDetailViewModel pane{held.state(), nullptr, &held.rig.clock};
  // The pane's own, which its blocks read.
  EntitySummarySectionsModel& sections = pane.summary();
  explicit SectionsRig(const halvern_bindings::EntitySnapshot& entity) {
    pane.setInputs(entity, std::nullopt, std::nullopt);
    held.engine().forgetCallsOf("latestSnapshotIfNewer");
    held.engine().forgetCallsOf("latestSnapshot");
  }
  std::size_t calls(std::string_view method) { return held.engine().callsOf(method).size(); }
  std::size_t refreshes() { return calls("latestSnapshot") + calls("latestSnapshotIfNewer"); }
};

TEST(EntitySummarySectionsStop, NothingWithoutASessionBadge) {
  SectionsRig rig(agentEntity({"tarnel-live", "running", "session:abc"}));
  rig.sections.stopSession(false);
  rig.sections.stopSession(true);
  EXPECT_EQ(rig.calls("stopAgentSession"), 0u);
  EXPECT_EQ(rig.refreshes(), 0u) << "not even a refresh";
}

TEST(EntitySummarySectionsStop, TheEntitysOwnSessionThenARefresh) {
  SectionsRig rig(agentEntity({"running", "ai-session:ai-session:abc", "ai-session:other"}));
  rig.sections.stopSession(false);
  rig.sections.stopSession(true);
  const auto stops = rig.held.engine().callsOf("stopAgentSession");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(std::get<std::string>(stops[0].arguments.at(0)), "abc");
  EXPECT_EQ(std::get<bool>(stops[0].arguments.at(1)), false);
  EXPECT_EQ(std::get<bool>(stops[1].arguments.at(1)), true);
  EXPECT_GE(rig.refreshes(), 2u) << "each stop refreshes, forced";
  EXPECT_FALSE(rig.held.state().lastError()) << "a success leaves no error";
}

// The entity's session changes between the press and the click: the pressed one stops.
TEST(EntitySummarySectionsStop, TheSessionShownAtThePress) {
  SectionsRig rig(agentEntity({"ai-session:abc"}));
  rig.sections.pressStopSession();
  rig.pane.setInputs(agentEntity({"ai-session:def"}), std::nullopt, std::nullopt);
  rig.sections.stopSession(false);
  // A click without a press takes the session shown now.
  rig.sections.stopSession(true);
  const auto stops = rig.held.engine().callsOf("stopAgentSession");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(std::get<std::string>(stops[0].arguments.at(0)), "abc");
  EXPECT_EQ(std::get<std::string>(stops[1].arguments.at(0)), "def");
}

TEST(EntitySummarySectionsStop, AFailureOutlivesTheForcedRefresh) {
  SectionsRig rig(agentEntity({"ai-session:abc"}));
  rig.held.engine().answers.texts["stopAgentSession"] = "boom";
  // A newer snapshot for the forced refresh to take, whose last step clears the error.
  auto snapshot = snapshotOf(9, kNowMillis);
  snapshot.entities.front() = agentEntity({"ai-session:abc"});
  rig.held.engine().publish(snapshot);
  QSignalSpy snapshots(&rig.held.state(), &AppState::snapshotChanged);
  rig.sections.stopSession(false);
  EXPECT_GE(snapshots.count(), 1) << "the refresh took the new snapshot";
  EXPECT_EQ(rig.held.state().lastError(), std::optional<std::string>("boom"));
}

TEST(EntitySummarySectionsRecommendations, PressesOnlyRaisePreviewRequests) {
  SectionsRig rig(agentEntity({}));
  ASSERT_EQ(rig.sections.recommendationCards().size(), 2u);
  QSignalSpy raised(&rig.pane, &EntityDetailViewModel::localOperatorRequestChanged);
  rig.sections.raiseRecommendation(0);
  const auto first = rig.pane.localOperatorRequest();
  rig.sections.raiseRecommendation(0);
  const auto second = rig.pane.localOperatorRequest();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(raised.count(), 2);
  EXPECT_NE(first->id, second->id) << "each press is a request of its own";
  EXPECT_EQ(second->pid, 4242u);
  EXPECT_EQ(second->operation, ProcessOperatorQuickOperation::previewAction(ProcessActionKind::suspend));
  EXPECT_EQ(rig.pane.effectiveOperatorRequest(), second);

  rig.sections.raiseRecommendation(1);
  rig.sections.raiseRecommendation(7);
  rig.sections.raiseRecommendation(-1);
  EXPECT_EQ(raised.count(), 2) << "a card without an action, or none at all, raises nothing";
  rig.held.held.runAll();
  EXPECT_EQ(rig.calls("processActionJson"), 0u) << "a card never reaches the engine";
}

TEST(EntitySummarySectionsRedraw, ASettingOrASnapshotRedrawsOnlyWhatChanged) {
  SectionsRig rig(agentEntity({}));
  SettingsStore settings(*rig.held.rig.defaults);
  rig.pane.setSettings(&settings);
  auto entity = agentEntity({});
  rig.pane.setInputs(entity, std::nullopt, std::nullopt);
  ASSERT_EQ(rig.sections.energy().rows.size(), 4u);
  EXPECT_EQ(rig.sections.energy().rows[1].value, QStringLiteral("~$0.0003/hr ($0.007/day)"));

  QSignalSpy energy(&rig.sections, &EntitySummarySectionsModel::energyChanged);
  settings.setEnergyCurrencySymbol(QStringLiteral("€"));
  EXPECT_EQ(energy.count(), 1);
  EXPECT_EQ(rig.sections.energy().rows[1].value, QStringLiteral("~€0.0003/hr (€0.007/day)"));
  settings.setElectricityPricePerKwh(0.30);
  EXPECT_EQ(rig.sections.energy().rows[1].value, QStringLiteral("~€0.0006/hr (€0.014/day)"));

  // A new snapshot of the entity that only moves its CPU: the hero redraws, nothing else.
  QSignalSpy hero(&rig.sections, &EntitySummarySectionsModel::heroChanged);
  QSignalSpy recommendations(&rig.sections, &EntitySummarySectionsModel::recommendationsChanged);
  QSignalSpy why(&rig.sections, &EntitySummarySectionsModel::whyChanged);
  energy.clear();
  entity.metrics.cpu_percent = 55;
  rig.pane.setInputs(entity, std::nullopt, std::nullopt);
  EXPECT_EQ(hero.count(), 1);
  EXPECT_EQ(recommendations.count(), 0);
  EXPECT_EQ(why.count(), 0);
  EXPECT_EQ(energy.count(), 0);
  EXPECT_EQ(rig.sections.heroCards()[1].value, QStringLiteral("55.0%"));

  // Without an entity every block is empty.
  rig.pane.setInputs(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(rig.sections.heroCards().empty());
  EXPECT_TRUE(rig.sections.recommendationCards().empty());
  EXPECT_FALSE(rig.sections.showsSession());
}

}  // namespace
}  // namespace halvern_ui::testing
