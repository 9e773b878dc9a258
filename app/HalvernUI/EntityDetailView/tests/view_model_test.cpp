// The detail pane's model over the real application state and the fake engine: which
// section changes load the static analyses, the reset by entity id, the snooze entries,
// the seeds and the request handed to the process panel.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "halvern/ui/entitydetail/entity_detail_view_model.h"
#include "request_test_support.h"

namespace halvern_ui::testing {
namespace {

using namespace std::chrono_literals;
using Section = EntityDetailSection;

// The display name is built from the id, "Editor entity-0" for "entity-0", which the snooze test
// relies on. The bundle id may be absent or empty, two cases that the snooze tests treat alike.
halvern_bindings::EntitySnapshot entityNamed(const std::string& id, std::optional<std::string> bundle = std::nullopt) {
  halvern_bindings::EntitySnapshot entity;
  entity.entity_id = id;
  entity.display_name = "Editor " + id;
  entity.bundle_id = std::move(bundle);
  return entity;
}

// held is declared first because the pane takes its state and clock, and so it also outlives the
// pane.
struct PaneRig {
  HeldStateRig held;
  EntityDetailViewModel pane{held.state(), nullptr, &held.rig.clock};
  // Runs the held work first, since a load still waiting there would not be counted. The result is
  // the total since the rig was made, not the number since the last call.
  std::size_t loads() {
    held.held.runAll();
    const auto trees = held.engine().callsOf("entityProcessTreeJson").size();
    EXPECT_EQ(held.engine().callsOf("explainAnomaliesJson").size(), trees) << "both analyses load together";
    return trees;
  }
};

TEST(EntityDetailViewModelSections, OnlyAChangeToALoadingSectionLoads) {
  PaneRig rig;
  rig.pane.setInputs(entityNamed("entity-0"), std::nullopt, std::nullopt);
  EXPECT_EQ(rig.pane.selectedSection(), Section::summary);
  EXPECT_EQ(rig.loads(), 0u) << "the first show loads nothing";

  // Created after the first inputs, so the count covers only the section change that follows.
  QSignalSpy changed(&rig.pane, &EntityDetailViewModel::selectedSectionChanged);
  rig.pane.setSelectedSection(Section::why);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(rig.loads(), 1u);
  const auto call = rig.held.engine().callsOf("entityProcessTreeJson").at(0);
  EXPECT_EQ(std::get<std::string>(call.arguments.at(0)), "entity-0");

  // Neither the change to Components nor setting it a second time may add a load, so the total
  // stays at 1.
  rig.pane.setSelectedSection(Section::components);
  rig.pane.setSelectedSection(Section::components);
  EXPECT_EQ(rig.loads(), 1u) << "Components loads nothing";
  // Raw values are case-sensitive: "Analysis" is refused here, while "analysis" is accepted
  // further down.
  rig.pane.selectSection(QStringLiteral("Analysis"));
  EXPECT_EQ(rig.pane.selectedSection(), Section::components) << "an unknown raw value changes nothing";
  // Past the state's own throttle of repeated loads.
  rig.held.rig.clock.advance(16s);
  rig.pane.selectSection(QStringLiteral("analysis"));
  EXPECT_EQ(rig.pane.selectedSectionRaw(), QStringLiteral("analysis"));
  EXPECT_EQ(rig.loads(), 2u) << "Components to Analysis loads";
}

TEST(EntityDetailViewModelSections, ANewEntityReturnsToSummaryAndANewSnapshotKeepsTheSection) {
  PaneRig rig;
  rig.pane.setInputs(entityNamed("entity-0"), std::nullopt, std::nullopt);
  rig.pane.setSelectedSection(Section::analysis);
  // Taken after the change to Analysis has loaded, so that the comparison at the end sees only
  // loads caused by the two new inputs.
  const auto before = rig.loads();

  // Same id, other name: the pane must show the new data but treat it as the same entity, because
  // the reset goes by id alone.
  auto refreshed = entityNamed("entity-0");
  refreshed.display_name = "Editor (renamed)";
  rig.pane.setInputs(refreshed, std::nullopt, std::nullopt);
  EXPECT_EQ(rig.pane.selectedSection(), Section::analysis);
  EXPECT_EQ(rig.pane.displayName(), QStringLiteral("Editor (renamed)"));

  rig.pane.setInputs(entityNamed("entity-1"), std::nullopt, std::nullopt);
  EXPECT_EQ(rig.pane.selectedSection(), Section::summary);
  EXPECT_EQ(rig.loads(), before) << "the reset loads nothing";
}

TEST(EntityDetailViewModelSnooze, EachEntryEndsItsHoursAfterNow) {
  for (const double hours : {1.0, 4.0, 24.0}) {
    // A new rig for each duration, so that exactly one snooze is active and none is left from the
    // previous round.
    PaneRig rig;
    rig.pane.setInputs(entityNamed("entity-0", "org.example.Editor"), std::nullopt, std::nullopt);
    ASSERT_TRUE(rig.pane.hasSnoozeMenu());
    rig.pane.snooze(hours);
    const auto snoozes = rig.held.state().activeNotificationSnoozes();
    ASSERT_EQ(snoozes.size(), 1u) << hours;
    EXPECT_EQ(snoozes[0].bundleId, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(snoozes[0].displayName, QStringLiteral("Editor entity-0"));
    // The hours become whole seconds and then milliseconds: 1 hour adds 3,600,000 and 24 hours add
    // 86,400,000 to the rig's fixed time.
    EXPECT_EQ(snoozes[0].untilMillis, kNowMillis + static_cast<std::uint64_t>(hours * 3600) * 1000) << hours;
  }
}

TEST(EntityDetailViewModelSnooze, NoMenuWithoutABundleId) {
  for (const std::optional<std::string>& bundle : {std::optional<std::string>(), std::optional<std::string>("")}) {
    PaneRig rig;
    rig.pane.setInputs(entityNamed("entity-0", bundle), std::nullopt, std::nullopt);
    EXPECT_FALSE(rig.pane.hasSnoozeMenu());
    // Called although there is no menu: snooze itself has to refuse an entity without a usable
    // bundle id, whatever the view offers.
    rig.pane.snooze(1);
    EXPECT_TRUE(rig.held.state().activeNotificationSnoozes().empty());
  }
}

TEST(EntityDetailViewModelInputs, SeedsAndTheHandedOnRequest) {
  PaneRig rig;
  const auto entity = entityNamed("entity-0");
  rig.pane.setInputs(entity, std::nullopt, std::nullopt);
  ASSERT_EQ(rig.pane.processTreeSeedEntities().size(), 1u);
  EXPECT_EQ(rig.pane.processTreeSeedEntities()[0].entity_id, "entity-0") << "absent seeds: the entity alone";
  // Seeds that are given replace the default completely. The entity itself is not added to them,
  // so the count is 2 and not 3.
  rig.pane.setInputs(entity, std::vector{entityNamed("a"), entityNamed("b")}, std::nullopt);
  EXPECT_EQ(rig.pane.processTreeSeedEntities().size(), 2u);
  EXPECT_FALSE(rig.pane.effectiveOperatorRequest());
  EXPECT_TRUE(rig.pane.effectiveOperatorRequestData().isEmpty());

  // A handed-in request made at the clock's now; the pane's own at the same instant wins.
  const ProcessOperatorRequest handedIn(7, ProcessOperatorQuickOperation::sample(),
                                        std::chrono::system_clock::time_point(std::chrono::milliseconds(kNowMillis)));
  rig.pane.setInputs(entity, std::nullopt, handedIn);
  EXPECT_EQ(rig.pane.effectiveOperatorRequest(), handedIn);
  // Attached after the handed-in request took effect, so the single signal belongs to the local
  // request raised next.
  QSignalSpy effective(&rig.pane, &EntityDetailViewModel::effectiveOperatorRequestChanged);
  // The clock has not moved, so both requests carry the same time and the tie must go to the
  // pane's own.
  rig.pane.raiseLocalOperatorRequest(9, ProcessOperatorQuickOperation::inspect());
  EXPECT_EQ(effective.count(), 1);
  ASSERT_TRUE(rig.pane.localOperatorRequest());
  EXPECT_EQ(rig.pane.effectiveOperatorRequest(), rig.pane.localOperatorRequest());
  EXPECT_EQ(rig.pane.effectiveOperatorRequestData().value(QStringLiteral("operation")), QStringLiteral("inspect"));

  // A later one from the list takes over; a change of entity keeps the local request.
  rig.held.rig.clock.advance(1s);
  const ProcessOperatorRequest later(7, ProcessOperatorQuickOperation::previewAction(ProcessActionKind::terminate),
                                     std::chrono::system_clock::time_point(std::chrono::milliseconds(kNowMillis + 1000)));
  rig.pane.setInputs(entityNamed("entity-1"), std::nullopt, later);
  EXPECT_EQ(rig.pane.effectiveOperatorRequest(), later);
  // The local request is only outranked by the newer time, 1000 ms later, not cleared, even though
  // the entity changed in the same call.
  EXPECT_TRUE(rig.pane.localOperatorRequest());
  EXPECT_EQ(rig.pane.effectiveOperatorRequestData().value(QStringLiteral("operation")),
            QStringLiteral("previewAction:terminate"));
}

}  // namespace
}  // namespace halvern_ui::testing
