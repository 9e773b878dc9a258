// This machine's snapshot, from libhalvern_ffi in a home of its own: every entity lands in
// one group, "cpu>=0" keeps them all, and every row's presenters run; every entity has an
// origin, and the insights run over the engine's own health records.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "halvern/bindings/monitor_engine.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"
#include "halvern/ui/mainlistview/monitor_search.h"
#include "halvern/ui/mainlistview/process_origin.h"
#include "halvern/ui/operatorinsights/operator_insights.h"

namespace halvern_ui {
namespace {

// The first tick of a sanitized build can take a while on a busy machine.
bool monitorListWaitForSnapshot(halvern_bindings::MonitorEngine& engine) {
  // The deadline is on the steady clock, so a change of the system time neither shortens nor
  // stretches the wait. Sequence 0 counts as nothing published yet.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (engine.latestSequence() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Read once more after the loop, so a snapshot that arrives during the last 50 ms sleep still
  // counts even though the deadline has passed.
  return engine.latestSequence() > 0;
}

TEST(MonitorListRealMachine, TheSnapshotGroupsEachEntityOnceAndCpuAtLeastZeroKeepsAll) {
  // Declared before the engine: the temporary home is in place when the engine is constructed and,
  // as locals are destroyed in reverse order, outlasts it.
  halvern_platform::testing::TemporaryHome home;
  halvern_bindings::MonitorEngine engine;
  ASSERT_TRUE(monitorListWaitForSnapshot(engine)) << "no snapshot published";
  const auto snapshot = engine.latestSnapshot();
  ASSERT_FALSE(snapshot.entities.empty()) << "this test runs in a process, so one entity at least";

  // Counts how often each entity_id turns up across the groups. The total alone would miss one
  // entity dropped while another is listed twice: with three entities, counts of 2, 1 and 0 still
  // add up to 3.
  std::map<std::string, int> members;
  auto groups = buildEntityGroups(snapshot.entities);
  // Sorted before counting, so a group lost or repeated by the sort fails the checks below too.
  sortGroups(groups, SortKey::friction);
  std::size_t total = 0;
  for (const auto& group : groups) {
    total += group.members.size();
    for (const auto& member : group.members) ++members[member.entity_id];
    EXPECT_FALSE(groupRowData(group).value("helpText").toString().isEmpty());
  }
  EXPECT_EQ(total, snapshot.entities.size());
  for (const auto& entity : snapshot.entities) {
    // An entity that no group holds gets a fresh 0 from operator[], so it fails here under its own
    // id.
    EXPECT_EQ(members[entity.entity_id], 1) << entity.entity_id;
    EXPECT_FALSE(entityRowData(entity, snapshot.captured_at_millis).value("memory").toString().isEmpty());
  }

  EntitySearchCache cache;
  const auto kept = filterEntities(snapshot.entities, "cpu>=0", {.cache = &cache, .sequence = snapshot.sequence});
  EXPECT_EQ(kept.size(), snapshot.entities.size());
}

TEST(MonitorListRealMachine, EveryEntityHasAnOriginAndTheInsightsRunOverTheEnginesRecords) {
  halvern_platform::testing::TemporaryHome home;
  halvern_bindings::MonitorEngine engine;
  ASSERT_TRUE(monitorListWaitForSnapshot(engine)) << "no snapshot published";
  const auto snapshot = engine.latestSnapshot();
  ASSERT_FALSE(snapshot.entities.empty());
  for (const auto& entity : snapshot.entities) {
    const auto origin = processOrigin(processOriginSignals(entity));
    // Ends the test on an empty list, because front() on an empty vector is undefined.
    ASSERT_FALSE(origin.searchTokens.empty()) << entity.entity_id;
    EXPECT_EQ(origin.searchTokens.front(), "origin:" + std::string(processOriginKindName(origin.kind))) << entity.entity_id;
    EXPECT_EQ(origin.detailLines.front(), "Origin: " + origin.label) << entity.entity_id;
    EXPECT_NE(origin.kind, ProcessOriginKind::mixed) << entity.entity_id;
  }

  const auto history = engine.historyRangeSummary(0, snapshot.captured_at_millis);
  const auto rows = buildOperatorRecommendations(snapshot, engine.diagnosticsOverview(), history,
                                                 engine.latestRuntimeLagMetrics());
  EXPECT_LE(rows.size(), 5u);
  // Comparing neighbours is enough to prove the whole order, most severe first. Equal severities
  // may follow each other, and with no row or a single one there is nothing to compare.
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i - 1].severity, rows[i].severity);
  const auto leaders = buildBurdenLeaders(snapshot);
  EXPECT_LE(leaders.size(), 4u);
  for (const auto& leader : leaders) EXPECT_FALSE(leader.metricValue.empty()) << leader.id;
  // Without this an empty list would let the loop below pass with nothing checked.
  ASSERT_FALSE(snapshot.capabilities.empty());
  for (const auto& capability : snapshot.capabilities) {
    EXPECT_FALSE(capabilityConsequenceText(capability).empty()) << halvern_bindings::caseName(capability.kind);
    EXPECT_FALSE(capabilityRemediationText(capability).empty()) << halvern_bindings::caseName(capability.kind);
  }
}

}  // namespace
}  // namespace halvern_ui
