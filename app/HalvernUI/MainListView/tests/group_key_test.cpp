// The group key and the partition on their own: a session owner, a chain, a mutual cycle,
// a lone entity, the first owned session deciding, and the burden leaders' entities.
#include <gtest/gtest.h>

#include "entity_fixtures.h"
#include "halvern/ui/mainlistview/main_list_view_model.h"
#include "halvern/ui/mainlistview/monitor_list_model.h"

namespace halvern_ui {
namespace {

using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using testing::EntityFixture;

// Checks the key that places an entity in a group, and the partition made from those keys, without
// building full groups. Both work on an EntityGroupingIndex over the entity list: they take and
// return positions in that list, which the helpers here turn back into ids for comparison. The
// last test covers the burden leaders, whose entities are picked from a filtered list.
constexpr std::uint64_t kGroupKeyStart = 1'700'000'000'000;

std::vector<std::string> groupKeysOf(const std::vector<EntitySnapshot>& entities) {
  const EntityGroupingIndex index(entities);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < entities.size(); ++i) keys.push_back(entityGroupKey(index, i));
  return keys;
}

// Each partition as its key and its members' ids.
std::vector<std::pair<std::string, std::vector<std::string>>> groupPartitionOf(
    const std::vector<EntitySnapshot>& entities) {
  // Positions in the partition refer to this same vector, so it must outlive the index and stay
  // unchanged while the results are read.
  const EntityGroupingIndex index(entities);
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& part : partitionByGroupKey(index)) {
    std::vector<std::string> members;
    for (const auto at : part.members) members.push_back(entities[at].entity_id);
    out.emplace_back(entities[part.root].entity_id, members);
  }
  return out;
}

// Processes of one user a second apart, so that each names the next as its parent.
EntitySnapshot linkedProcessEntity(const char* id, std::uint32_t pid,
                                   std::optional<std::uint32_t> parentPid, std::uint64_t offset) {
  // The link rests on the pid in the parentheses: no entity in these cases is named p.
  std::optional<std::string> parent;
  if (parentPid) parent = "p (pid " + std::to_string(*parentPid) + ")";
  // One shared user and starts a second apart satisfy the parent rule. Starting before the parent
  // is accepted too, or the mutual cycle below, with b a second older than a, would not close.
  return EntityFixture(id, id).process(pid, parent, "u").started(kGroupKeyStart + offset);
}

TEST(MonitorGroupKey, KeysAndPartitions) {
  using Partition = std::vector<std::pair<std::string, std::vector<std::string>>>;
  struct Case {
    const char* what;
    std::vector<EntitySnapshot> entities;
    std::vector<std::string> keys;
    Partition partition;
  };
  // In the first case the agent also qualifies as a child of shell, by pid 5, the same user and
  // starts one second apart, so the expected key shows that the session owner is asked before the
  // parent.
  const std::vector<Case> cases = {
      {"an agent joins the Tarnel host of its session, not its process parent",
       {EntityFixture("agent", "claude")
            .kind(EntityKind::AiAgent)
            .badge("ai-session:s1")
            .process(9, "p (pid 5)", "u")
            .started(kGroupKeyStart + 1000),
        linkedProcessEntity("shell", 5, std::nullopt, 0),
        EntityFixture("tarnel", "Tarnel").sessionContext("s1")},
       {"tarnel", "shell", "tarnel"},
       {{"tarnel", {"agent", "tarnel"}}, {"shell", {"shell"}}}},
      {"a chain A → B → C keys to C",
       {linkedProcessEntity("a", 1, 2, 2000), linkedProcessEntity("b", 2, 3, 1000),
        linkedProcessEntity("c", 3, std::nullopt, 0)},
       {"c", "c", "c"},
       {{"c", {"a", "b", "c"}}}},
      {"a mutual cycle is one group, keyed to its first member",
       {linkedProcessEntity("a", 1, 2, 1000), linkedProcessEntity("b", 2, 1, 0)},
       {"a", "a"},
       {{"a", {"a", "b"}}}},
      {"an entity without session or parent keys to itself",
       {linkedProcessEntity("lone", 7, std::nullopt, 0),
        linkedProcessEntity("other", 8, std::nullopt, 0)},
       {"lone", "other"},
       {{"lone", {"lone"}}, {"other", {"other"}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(groupKeysOf(c.entities), c.keys) << c.what;
    EXPECT_EQ(groupPartitionOf(c.entities), c.partition) << c.what;
  }
  EXPECT_TRUE(groupPartitionOf({}).empty());
}

TEST(MonitorGroupKey, TheFirstOwnedSessionDecidesEveryCall) {
  // Badges come before components, and among them the first with an owner decides.
  const std::vector<EntitySnapshot> entities = {
      EntityFixture("agent", "agent")
          .sessionContext("one")
          .badge("ai-session:none")
          .badge("ai-session:two"),
      EntityFixture("t1", "Tarnel 1").sessionContext("one"),
      EntityFixture("t2", "Tarnel 2").sessionContext("two")};
  // A new index each round and repeated calls on it show that the answer depends on no earlier
  // lookup.
  for (int round = 0; round < 3; ++round) {
    const EntityGroupingIndex index(entities);
    for (int call = 0; call < 3; ++call) EXPECT_EQ(entityGroupKey(index, 0), "t2");
    // Position 1 is t1, which owns session one but does not get the agent, so it remains its own
    // root.
    EXPECT_EQ(index.groupRoot(1), 1u);
  }
}

TEST(MonitorGroupKey, BurdenLeaderEntitiesOnceEachAmongTheFiltered) {
  // Memory X, wakeups Y, disk X, network Z.
  auto x = EntityFixture("x", "X").metrics(0, 8ull << 30, 0);
  x.entity.metrics.disk_read_bps = 100;
  // The plain auto copies the fixture; a reference would dangle, as metrics returns one to the
  // temporary.
  auto y = EntityFixture("y", "Y").metrics(0, 1, 500);
  auto z = EntityFixture("z", "Z").metrics(0, 1, 0);
  z.entity.metrics.network_send_bps = 100;
  halvern_bindings::SystemSnapshot snapshot;
  snapshot.entities = {x, y, z};
  std::vector<std::string> ids;
  for (const auto& leader : buildBurdenLeaders(snapshot)) ids.push_back(leader.entityId);
  // An assertion, because the checks below need x to lead twice, in first and third place.
  ASSERT_EQ(ids, (std::vector<std::string>{"x", "y", "x", "z"}));

  auto idsOf = [](const EntityList& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.entity_id);
    return out;
  };
  EXPECT_EQ(idsOf(burdenLeaderEntities(snapshot, snapshot.entities)),
            (std::vector<std::string>{"x", "y", "z"}));
  // Leaders still come from the whole snapshot: with y filtered out, its place is skipped and no
  // runner-up in wakeups moves up.
  const std::vector<EntitySnapshot> withoutY{x, z};
  EXPECT_EQ(idsOf(burdenLeaderEntities(snapshot, withoutY)), (std::vector<std::string>{"x", "z"}));
}

}  // namespace
}  // namespace halvern_ui
