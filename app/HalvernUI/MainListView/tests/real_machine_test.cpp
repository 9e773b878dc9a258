// This machine's snapshot, from libhalvern_ffi in a home of its own: every entity lands in
// one group, "cpu>=0" keeps them all, and every row's presenters run.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "halvern/bindings/monitor_engine.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"
#include "halvern/ui/mainlistview/monitor_search.h"

namespace halvern_ui {
namespace {

TEST(MonitorListRealMachine, TheSnapshotGroupsEachEntityOnceAndCpuAtLeastZeroKeepsAll) {
  halvern_platform::testing::TemporaryHome home;
  halvern_bindings::MonitorEngine engine;
  // The first tick of a sanitized build can take a while on a busy machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (engine.latestSequence() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(engine.latestSequence(), 0u) << "no snapshot published";
  const auto snapshot = engine.latestSnapshot();
  ASSERT_FALSE(snapshot.entities.empty()) << "this test runs in a process, so one entity at least";

  std::map<std::string, int> members;
  auto groups = buildEntityGroups(snapshot.entities);
  sortGroups(groups, SortKey::friction);
  std::size_t total = 0;
  for (const auto& group : groups) {
    total += group.members.size();
    for (const auto& member : group.members) ++members[member.entity_id];
    EXPECT_FALSE(groupRowData(group).value("helpText").toString().isEmpty());
  }
  EXPECT_EQ(total, snapshot.entities.size());
  for (const auto& entity : snapshot.entities) {
    EXPECT_EQ(members[entity.entity_id], 1) << entity.entity_id;
    EXPECT_FALSE(entityRowData(entity, snapshot.captured_at_millis).value("memory").toString().isEmpty());
  }

  EntitySearchCache cache;
  const auto kept = filterEntities(snapshot.entities, "cpu>=0", {.cache = &cache, .sequence = snapshot.sequence});
  EXPECT_EQ(kept.size(), snapshot.entities.size());
}

}  // namespace
}  // namespace halvern_ui
