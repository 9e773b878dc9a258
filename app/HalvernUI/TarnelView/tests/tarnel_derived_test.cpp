// One derivation of everything the Tarnel tab shows, over plain records: every value
// present and each report fed the one session list; without Tarnel running only what
// needs no entity is left; a selection changed afterwards.
#include <gtest/gtest.h>

#include "halvern/ui/tarnel/tarnel_derived.h"
#include "tarnel_fixtures.h"

namespace halvern_ui::tarnel {
namespace {

using namespace testing;  // NOLINT: the fixture builders

constexpr const char* kDerivedTarnelId = "bundle-path:/usr/lib/tarnel";

class TarnelViewDerivedInputs : public ::testing::Test {
 protected:
  TarnelViewDerivedInputs() {
    auto tarnel = Entity(kDerivedTarnelId, EntityKind::App, "Tarnel").metrics(30, 100 * kMiB, 0, 4, 20 * kMiB, 0);
    tarnel.recommendation("Trim scrollback", "Scrollback holds 2 GB.");
    snapshot = snapshotOf(
        {Entity("noise"), tarnel,
         Entity("agent", EntityKind::AiAgent, "Claude")
             .session("s1", [](auto& c) { c.app_version = "2.1"; }, "claude · fix")
             .process("claude", 41, 12)
             .friction(5),
         Entity("helper", EntityKind::App).badge("tarnel-live").process("git", 42, 1)},
        {Record("tab:a", "Quiet").linked({"helper"}), Record("tab:b", "Waiting").linked({"agent"}).pending("Allow?")}, 7,
        9000);
    snapshot.capabilities.emplace_back().kind = CapabilityKind::Tarnel;
    TimelineEvent event;
    event.id = "e1";
    event.timestamp_millis = 8000;
    event.entity_id = "agent";
    event.title = "Approval requested";
    snapshot.timeline.push_back(event);

    history = {snapshotOf({Entity(kDerivedTarnelId).metrics(10)}, {}, 1, 1000), snapshotOf({Entity(kDerivedTarnelId).metrics(20)}, {}, 2, 2000)};
    ProcessTreeNodeReportModel root;
    root.title = "tarnel";
    root.children.resize(2);
    root.children[0].title = "small";
    root.children[0].subtreeMemoryBytes = kMiB;
    root.children[1].title = "renderer";
    root.children[1].subtreeMemoryBytes = 60 * kMiB;
    trees[kDerivedTarnelId].roots = {root};
    auto& region = breakdowns[kDerivedTarnelId].regions.emplace_back();
    region.regionType = "anonymous";
    region.swapBytes = 513 * kMiB;
  }

  SystemSnapshot snapshot;
  std::vector<SystemSnapshot> history;
  ProcessTreeReports trees;
  MemoryBreakdownReports breakdowns;
};

TEST_F(TarnelViewDerivedInputs, EveryValueComesOutOfOneDerivation) {
  const ScopedLocale english("en_US");
  TarnelViewState view{.compareBeforeMillis = 1000, .compareAfterMillis = 2000, .selectedSessionKey = "tab:a"};
  const auto d = deriveTarnel({snapshot, history, trees, breakdowns, view});
  ASSERT_TRUE(d.tarnelEntity);
  EXPECT_EQ(d.tarnelEntity->entity_id, kDerivedTarnelId);
  ASSERT_TRUE(d.capability);
  EXPECT_EQ(d.linkedEntityIds, (std::set<std::string>{"agent", "helper"}));
  EXPECT_EQ(d.buildLabel, "v2.1");
  EXPECT_EQ(collect(d.sessionSummaries, &SessionSummary::id), (Strings{"tab:b", "tab:a"}));
  ASSERT_NE(d.selectedSession(), nullptr);
  EXPECT_EQ(d.selectedSession()->id, "tab:a");
  EXPECT_EQ(collect(d.selectedSessionProcesses, &SessionProcessSummary::id), Strings{"pid:42"});
  EXPECT_EQ(collect(d.topBranches, &ProcessTreeNodeReportModel::title), (Strings{"renderer", "small"}));
  EXPECT_EQ(d.compareChoices.size(), 2u);
  ASSERT_TRUE(d.compareReport);
  EXPECT_EQ(d.compareReport->beforeCpuPercent, 10);
  EXPECT_EQ(d.compareReport->afterCpuPercent, 20);
  EXPECT_EQ(collect(d.recommendations, &TarnelRecommendation::id),
            (Strings{"native-0", "branch-memory", "disk-churn", "malloc-large", "approval-queue"}));
  EXPECT_EQ(d.recommendations.back().detail, "1 live Tarnel session(s) are waiting on approval.");
  EXPECT_EQ(collect(d.timelineEvents, &TimelineEvent::id), Strings{"e1"});
  EXPECT_EQ(collect(d.forensicsItems, &ForensicsItem::id), (Strings{"adapter-health", "recent-peaks", "e1"}));
  EXPECT_EQ(d.forensicsItems[1].timestampMillis, 9000u);

  // A new selection without deriving again.
  auto moved = d;
  reselect(moved, "tab:b", snapshot);
  EXPECT_EQ(moved.selectedSession()->id, "tab:b");
  EXPECT_EQ(collect(moved.selectedSessionProcesses, &SessionProcessSummary::id), Strings{"pid:41"});
  reselect(moved, std::nullopt, snapshot);
  EXPECT_EQ(moved.selectedSession(), nullptr);
  EXPECT_TRUE(moved.selectedSessionProcesses.empty());
}

TEST_F(TarnelViewDerivedInputs, WithoutTarnelRunningOnlyWhatNeedsNoEntity) {
  const ScopedLocale english("en_US");
  std::erase_if(snapshot.entities, [](const EntitySnapshot& e) { return e.entity_id == kDerivedTarnelId; });
  const TarnelViewState view{.compareBeforeMillis = 1000, .compareAfterMillis = 2000, .selectedSessionKey = std::nullopt};
  const auto d = deriveTarnel({snapshot, history, trees, breakdowns, view});
  EXPECT_FALSE(d.tarnelEntity);
  EXPECT_TRUE(d.topBranches.empty());
  EXPECT_FALSE(d.compareReport);
  EXPECT_TRUE(d.recommendations.empty());
  EXPECT_EQ(d.compareChoices.size(), 2u);
  EXPECT_EQ(d.sessionSummaries.size(), 2u);
  EXPECT_FALSE(d.selectedSession());
  EXPECT_EQ(collect(d.forensicsItems, &ForensicsItem::id), (Strings{"adapter-health", "e1"}));
}

}  // namespace
}  // namespace halvern_ui::tarnel
