// Grouping under session owners and parents, the orders, and the model's small types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "entity_fixtures.h"
#include "halvern/ui/mainlistview/monitor_list_model.h"

namespace halvern_ui {
namespace {

using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using testing::EntityFixture;

// Checks how entities fold into groups under session owners and parent processes, how entities and
// groups are ordered, and the small functions the list relies on. Many tests are tables: fixtures
// build the entities, a helper such as shapes or sortedIds reduces the result to ids, and these
// are compared in order, so position counts as much as content. A seeded random test adds the rule
// that grouping neither loses nor doubles an entity. Start times are written as millisecond
// offsets from one base, since the parent rule looks at how far apart two starts are.
constexpr std::uint64_t kT = 1'700'000'000'000;

struct Shape {
  std::string root;
  std::vector<std::string> members;
  // Compares members in sequence, so the right members in another order still fail a case.
  friend bool operator==(const Shape&, const Shape&) = default;
};
// GoogleTest finds this operator through Shape's namespace, so it must stay there; without it a
// failed comparison would print raw bytes. A group p holding helper and p prints as p:[helper p ].
std::ostream& operator<<(std::ostream& out, const Shape& shape) {
  out << shape.root << ":[";
  for (const auto& m : shape.members) out << m << " ";
  return out << "]";
}

// Groups in their output order, members in theirs.
std::vector<Shape> shapes(const std::vector<EntitySnapshot>& entities) {
  std::vector<Shape> out;
  for (const auto& group : buildEntityGroups(entities)) {
    // The root is read from the group and not from its first member: it may stand anywhere among
    // the members, or sit in another group altogether.
    Shape shape{group.root.entity_id, {}};
    for (const auto& member : group.members) shape.members.push_back(member.entity_id);
    out.push_back(shape);
  }
  return out;
}

struct GroupingCase {
  const char* what;
  std::vector<EntitySnapshot> entities;
  std::vector<Shape> expected;
};

// Only the first two cases set friction scores. Elsewhere all scores tie, so members keep their
// input order and a group stands where its first member does. With two owners, for instance, the
// agent comes first in the input, which puts t2's group ahead of t1's although t1 is the earlier
// entity.
TEST(MonitorGrouping, EdgeCases) {
  // No entity in the table is named helperd, so a link made through this text comes from the pid
  // alone.
  const std::string pid512 = "helperd (pid 512)";
  // The helper cases bracket the start rule for one user: 30 s apart links, while 180 s and 0 s do
  // not. A shared folder links even at 999 s and across users. The cycles also need a child that
  // started before its parent: b, at kT, has a as its parent at kT + 1.
  const std::vector<GroupingCase> cases = {
      {"an agent's session folds under the Tarnel host that has it",
       {EntityFixture("agent", "claude", 30).kind(EntityKind::AiAgent).badge("ai-session:abc"),
        EntityFixture("tarnel", "Tarnel", 10).sessionContext("abc")},
       {{"tarnel", {"agent", "tarnel"}}}},
      {"an AI agent carrying tarnel-live owns no sessions",
       {EntityFixture("agent", "claude", 30).kind(EntityKind::AiAgent).badge("ai-session:abc"),
        EntityFixture("live", "codex", 10).kind(EntityKind::AiAgent).badge("tarnel-live").sessionContext("abc")},
       {{"agent", {"agent"}}, {"live", {"live"}}}},
      {"the bare session badge is a shared context",
       {EntityFixture("child", "child").badge("ai-session:").process(2, "parent (pid 1)", "alice"),
        EntityFixture("parent", "parent").badge("ai-session:").process(1, std::nullopt, "bob").started(kT)},
       {{"parent", {"child", "parent"}}}},
      {"same user, started 30 s apart: under the parent",
       {EntityFixture("helper", "helper").process(600, pid512, "alice").started(kT + 30'000),
        EntityFixture("p", "P").process(512, std::nullopt, "alice").started(kT)},
       {{"p", {"helper", "p"}}}},
      {"same user, three minutes apart: two groups",
       {EntityFixture("helper", "helper").process(600, pid512, "alice").started(kT + 180'000),
        EntityFixture("p", "P").process(512, std::nullopt, "alice").started(kT)},
       {{"helper", {"helper"}}, {"p", {"p"}}}},
      {"same user, same start: two groups",
       {EntityFixture("helper", "helper").process(600, pid512, "alice").started(kT),
        EntityFixture("p", "P").process(512, std::nullopt, "alice").started(kT)},
       {{"helper", {"helper"}}, {"p", {"p"}}}},
      {"a shared working folder is enough",
       {EntityFixture("helper", "helper").process(600, pid512, "alice", "/src/x").started(kT + 999'000),
        EntityFixture("p", "P").process(512, std::nullopt, "bob", "/src/x").started(kT)},
       {{"p", {"helper", "p"}}}},
      {"LoginWindow is never a parent",
       {EntityFixture("app", "app").process(600, "loginwindow (pid 512)", "alice").started(kT + 1000),
        EntityFixture("lw", "LoginWindow").process(512, std::nullopt, "alice").started(kT)},
       {{"app", {"app"}}, {"lw", {"lw"}}}},
      {"a daemon started only by a service manager is no parent",
       {EntityFixture("app", "app").process(600, pid512, "alice").started(kT + 1000),
        EntityFixture("d", "cron").kind(EntityKind::Daemon).process(512, "launchd (pid 1)", "alice").started(kT)},
       {{"app", {"app"}}, {"d", {"d"}}}},
      {"a daemon with one component started otherwise is a parent",
       {EntityFixture("app", "app").process(600, pid512, "alice").started(kT + 1000),
        EntityFixture("d", "cron").kind(EntityKind::Daemon).process(512, "launchd (pid 1)", "alice").process(513).started(kT)},
       {{"d", {"app", "d"}}}},
      {"a chain ends at its last parent",
       {EntityFixture("a", "A").process(1, "B (pid 2)", "u").started(kT + 2),
        EntityFixture("b", "B").process(2, "C (pid 3)", "u").started(kT + 1),
        EntityFixture("c", "C").process(3, std::nullopt, "u").started(kT)},
       {{"c", {"a", "b", "c"}}}},
      {"a cycle is one group rooted at its first member",
       {EntityFixture("a", "A").process(1, "B (pid 2)", "u").started(kT + 1),
        EntityFixture("b", "B").process(2, "A (pid 1)", "u").started(kT)},
       {{"a", {"a", "b"}}}},
      {"a walk into a cycle ends at the same root",
       {EntityFixture("x", "X").process(9, "B (pid 2)", "u").started(kT + 2),
        EntityFixture("b", "B").process(2, "A (pid 1)", "u").started(kT),
        EntityFixture("a", "A").process(1, "B (pid 2)", "u").started(kT + 1)},
       {{"b", {"x", "b", "a"}}}},
      {"a parent whose session a host owns roots its children but sits in the host's group",
       {EntityFixture("child", "child").process(7, "P (pid 5)", "u").started(kT + 1),
        EntityFixture("p", "P").badge("ai-session:s1").process(5, std::nullopt, "u").started(kT),
        EntityFixture("t", "tarnel host").sessionContext("s1")},
       {{"p", {"child"}}, {"t", {"p", "t"}}}},
      {"of two owners, the first session id with an owner wins",
       {EntityFixture("agent", "agent").badge("ai-session:none").badge("ai-session:two").sessionContext("one"),
        EntityFixture("t1", "Tarnel 1").sessionContext("one"), EntityFixture("t2", "Tarnel 2").sessionContext("two")},
       {{"t2", {"agent", "t2"}}, {"t1", {"t1"}}}},
      {"Linux: the service manager, the desktop shell and a shell's child",
       {EntityFixture("systemd", "systemd").kind(EntityKind::Daemon).process(1, std::nullopt, "root").started(kT),
        EntityFixture("shell", "gnome-shell").process(1800, "systemd (pid 1)", "alice").started(kT + 10'000),
        EntityFixture("firefox", "Firefox").process(2000, "gnome-shell (pid 1800)", "alice").started(kT + 40'000),
        EntityFixture("bash", "bash").process(412, "gnome-terminal-server (pid 400)", "alice").started(kT + 50'000),
        EntityFixture("make", "make").process(413, "bash (pid 412)", "alice").started(kT + 60'000),
        EntityFixture("sshd", "sshd").kind(EntityKind::Daemon).process(700, "systemd (pid 1)", "root").started(kT + 5'000),
        EntityFixture("worker", "worker").process(701, "sshd (pid 700)", "root").started(kT + 6'000)},
       {{"systemd", {"systemd"}}, {"shell", {"shell"}}, {"firefox", {"firefox"}}, {"bash", {"bash", "make"}},
        {"sshd", {"sshd"}}, {"worker", {"worker"}}}},
      {"a repeated id and a repeated pid keep their first entries",
       {EntityFixture("p", "P").process(5, std::nullopt, "u").started(kT),
        EntityFixture("p", "P again").process(6, std::nullopt, "u").started(kT + 1),
        EntityFixture("q", "Q").process(5, std::nullopt, "u").started(kT + 2),
        EntityFixture("c", "child").process(8, "x (pid 5)", "u").started(kT + 3)},
       {{"p", {"p", "p", "c"}}, {"q", {"q"}}}},
      {"no pid, a pid beyond 32 bits, a non-ASCII digit: no parent",
       {EntityFixture("a", "a").process(1, "x (pid )", "u").started(kT + 1),
        EntityFixture("b", "b").process(2, "x (pid 4294967299)", "u").started(kT + 1),
        EntityFixture("c", "c").process(3, "x (pid 9\u0663)", "u").started(kT + 1),
        EntityFixture("p", "p").process(9, std::nullopt, "u").started(kT)},
       {{"a", {"a"}}, {"b", {"b"}}, {"c", {"c"}}, {"p", {"p"}}}},
  };
  // In the last case the pid must be rejected as a whole. Reading just the 9 before the non-ASCII
  // digit would find p, which has the same user and started 1 ms earlier. 4294967299 is 2^32 + 3
  // and would wrap to 3, the pid of c.
  for (const auto& c : cases) EXPECT_EQ(shapes(c.entities), c.expected) << c.what;
  EXPECT_TRUE(buildEntityGroups({}).empty());
}

// The three entities form one group rooted at a: b names pid 1 as its parent, has the same user
// and started 4 ms later, while c relies on the shared folder.
TEST(MonitorGrouping, GroupFiguresAndUserSummary) {
  auto a = EntityFixture("a", "A", 10).process(1, std::nullopt, "alice", "/w").started(kT + 5, kT + 50).metrics(1.5f, 100, 2);
  // The footprint takes precedence over the resident 100 set above, so a contributes 300. b has no
  // footprint and contributes its resident 50, which makes the 350 expected below.
  a.entity.metrics.memory_physical_footprint_bytes = 300;
  a.entity.metrics.disk_read_bps = 1;
  a.entity.metrics.disk_write_bps = 2;
  a.entity.metrics.network_send_bps = 4;
  a.entity.friction.energy_impact_score = 3;
  auto b = EntityFixture("b", "B", 20).process(2, "A (pid 1)", "alice").process(std::nullopt).started(kT + 9, kT + 90);
  halvern_bindings::ComponentSnapshot tab;
  tab.kind = ComponentKind::AdapterContext;
  b.entity.components.push_back(tab);
  b.entity.metrics.memory_resident_bytes = 50;
  // A start of 0 means unknown and the user differs, so /w is what ties c to a.
  auto c = EntityFixture("c", "C", 20).process(3, "A (pid 1)", "bob", "/w").started(0, 0);
  const auto groups = buildEntityGroups(std::vector<EntitySnapshot>{a, b, c});
  ASSERT_EQ(groups.size(), 1u);
  const auto& g = groups.front();
  EXPECT_EQ(g.id(), "a");
  EXPECT_EQ(g.members.size(), 3u);
  EXPECT_EQ(g.members[0].entity_id, "b");  // equal scores keep their input order
  EXPECT_EQ(g.members[1].entity_id, "c");
  EXPECT_FLOAT_EQ(g.cpuPercent, 1.5f);
  EXPECT_EQ(g.memoryBytes, 350u);
  EXPECT_EQ(g.diskBps, 3u);
  EXPECT_EQ(g.networkBps, 4u);
  EXPECT_FLOAT_EQ(g.energyScore, 3);
  // Scores add up over the members: 10 + 20 + 20.
  EXPECT_FLOAT_EQ(g.frictionScore, 50);
  // One from a, two from b and one from c.
  EXPECT_EQ(g.processCount, 4);  // the command without a pid counts, the adapter context does not
  EXPECT_EQ(g.userSummary, "alice+");
  // c's unknown start of 0 is passed over; a plain minimum would return 0 here.
  EXPECT_EQ(g.oldestStartMillis, kT + 5);
  EXPECT_EQ(g.newestStartMillis, kT + 90);

  struct UserCase {
    std::vector<std::optional<std::string>> users;
    std::string summary;
  };
  // A plus marks further users. Bob comes before alice both in the input and in byte order, yet
  // alice is shown, so the name is neither the first one met nor the bytewise smallest. A member
  // without a user adds nothing.
  const std::vector<UserCase> users = {
      {{"alice", "alice", "bob"}, "alice+"}, {{"root"}, "root"}, {{"Bob", "alice"}, "alice+"}, {{std::nullopt}, ""}};
  for (const auto& u : users) {
    std::vector<EntitySnapshot> members;
    for (std::size_t i = 0; i < u.users.size(); ++i) {
      const std::string id = "m" + std::to_string(i);
      // The common session badge gathers the members whatever their users are; they have no parent
      // links that could do it.
      members.push_back(EntityFixture(id, id).badge("ai-session:s").process(static_cast<std::uint32_t>(i + 1), std::nullopt, u.users[i]));
    }
    // The owner that the badges need: without it each member would be a group of its own. It has
    // no process component and so brings no user into the summary, and it may come last in the
    // input.
    members.push_back(EntityFixture("host", "Tarnel").sessionContext("s"));
    const auto grouped = buildEntityGroups(members);
    ASSERT_EQ(grouped.size(), 1u);
    EXPECT_EQ(grouped.front().userSummary, u.summary);
  }
}

// Random snapshots with parent links (cycles among them), repeated ids and pids, session
// badges and hosts: every entity lands in exactly one group, and every group's root is
// one of its members unless a host's session took the root elsewhere.
TEST(MonitorGrouping, EveryEntityLandsInExactlyOneGroup) {
  // The fixed seed makes a failing round repeatable. The engine's sequence is set by the C++
  // standard, and plain remainders keep it so, whereas the standard distributions may differ
  // between libraries.
  std::mt19937 random(76);
  for (int round = 0; round < 200; ++round) {
    const int count = 1 + static_cast<int>(random() % 40);
    std::vector<EntitySnapshot> entities;
    bool anyHost = false;
    for (int i = 0; i < count; ++i) {
      // Drawing from just three more ids than there are entities makes repeats common. The pids
      // below work the same way, so a parent may be missing, shared, part of a cycle or the entity
      // itself.
      const int id = static_cast<int>(random() % (count + 3));
      auto fixture = EntityFixture("e" + std::to_string(id), "entity " + std::to_string(i), static_cast<float>(random() % 5));
      const auto pid = static_cast<std::uint32_t>(1 + random() % (count + 5));
      const auto parent = 1 + random() % (count + 5);
      // Starts spread over 200 s and two users give both accepted and refused parent links.
      fixture.process(pid, "p (pid " + std::to_string(parent) + ")", random() % 3 == 0 ? "bob" : "alice")
          .started(kT + random() % 200'000);
      if (random() % 5 == 0) fixture.badge("ai-session:s" + std::to_string(random() % 3));
      if (random() % 9 == 0) {
        // The session hosts in the table above carry Tarnel in their names, so the name is set
        // together with the session context.
        fixture.entity.display_name = "tarnel " + std::to_string(i);
        fixture.sessionContext("s" + std::to_string(random() % 3));
        anyHost = true;
      }
      fixture.entity.app_version = std::to_string(i);  // marks the input position
      entities.push_back(fixture);
    }
    std::vector<int> seen(entities.size(), 0);
    std::map<std::string, int> roots;
    for (const auto& group : buildEntityGroups(entities)) {
      ++roots[group.id()];
      ASSERT_FALSE(group.members.empty());
      bool rootIsMember = false;
      for (const auto& member : group.members) {
        // Counted by input position, because repeated ids cannot tell two entities apart.
        ++seen.at(std::stoul(*member.app_version));
        rootIsMember = rootIsMember || member.entity_id == group.id();
      }
      if (!anyHost) {
        EXPECT_TRUE(rootIsMember) << "round " << round << " root " << group.id();
      }
    }
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "round " << round << " entity " << i;
    // Entities sharing an id must not open two groups with the same id.
    for (const auto& [root, times] : roots) EXPECT_EQ(times, 1) << root;
  }
}

// Takes the list by value to sort a copy. The stable sort matters: several expectations rely on
// ties staying in input order.
std::vector<std::string> sortedIds(std::vector<EntitySnapshot> entities, SortKey key) {
  std::stable_sort(entities.begin(), entities.end(),
                   [key](const auto& a, const auto& b) { return compareEntities(a, b, key); });
  std::vector<std::string> ids;
  for (const auto& e : entities) ids.push_back(e.entity_id);
  return ids;
}

// Entities without a session or parent link each become their own group, so for such input the
// result can be compared directly with sortedIds.
std::vector<std::string> sortedGroupIds(const std::vector<EntitySnapshot>& entities, SortKey key) {
  auto groups = buildEntityGroups(entities);
  sortGroups(groups, key);
  std::vector<std::string> ids;
  for (const auto& g : groups) ids.push_back(g.id());
  return ids;
}

TEST(MonitorOrders, EntityAndGroupOrders) {
  using V = std::vector<std::string>;
  // A start of 0 is unknown and goes last in both directions, so newest first is not simply the
  // reverse of oldest first.
  const std::vector<EntitySnapshot> starts{EntityFixture("zero", "z").started(0), EntityFixture("five", "f").started(5),
                                           EntityFixture("three", "t").started(3)};
  EXPECT_EQ(sortedIds(starts, SortKey::oldestFirst), (V{"three", "five", "zero"}));
  EXPECT_EQ(sortedIds(starts, SortKey::newestFirst), (V{"five", "three", "zero"}));
  EXPECT_EQ(sortedGroupIds(starts, SortKey::oldestFirst), (V{"three", "five", "zero"}));
  EXPECT_EQ(sortedGroupIds(starts, SortKey::newestFirst), (V{"five", "three", "zero"}));

  // Alpha and alpha tie because case is ignored, and they keep their input order in the descending
  // sort as well.
  const std::vector<EntitySnapshot> names{EntityFixture("beta", "beta"), EntityFixture("Alpha", "Alpha"),
                                          EntityFixture("alpha", "alpha")};
  EXPECT_EQ(sortedIds(names, SortKey::alphabeticalAsc), (V{"Alpha", "alpha", "beta"}));
  EXPECT_EQ(sortedIds(names, SortKey::alphabeticalDesc), (V{"beta", "Alpha", "alpha"}));
  EXPECT_EQ(sortedGroupIds(names, SortKey::alphabeticalAsc), (V{"Alpha", "alpha", "beta"}));

  // Three process components, one without a pid: 2 live processes, 3 towards the group.
  const std::vector<EntitySnapshot> counts{EntityFixture("two", "two").process(1).process(2).process(std::nullopt),
                                           EntityFixture("three", "three").process(3).process(4).process(5)};
  EXPECT_EQ(sortedIds(counts, SortKey::processCount), (V{"three", "two"}));
  // Both groups count 3 here, so the tie leaves two in front, whereas the entity order above
  // compares 2 with 3.
  EXPECT_EQ(sortedGroupIds(counts, SortKey::processCount), (V{"two", "three"}));

  auto footprint = EntityFixture("footprint", "f").metrics(0, 100);
  footprint.entity.metrics.memory_physical_footprint_bytes = 300;
  // The footprint of 300 replaces that entity's resident 100 and so beats the other's 200.
  const std::vector<EntitySnapshot> memory{EntityFixture("resident", "r").metrics(0, 200), footprint};
  EXPECT_EQ(sortedIds(memory, SortKey::memory), (V{"footprint", "resident"}));
}

// NaN ranks below every number: the orders stay strict weak ones, so the stable sort is
// defined and equal values keep their order.
TEST(MonitorOrders, NotANumberRanksLast) {
  const float nan = std::nanf("");
  std::vector<EntitySnapshot> entities;
  // The checks below depend on this list: seven of the twenty values are NaN, the 9 is at index
  // 12, and the fives are at 1, 4 and 19. Changing it means changing the 7, e12 and the expected
  // fives with it.
  const std::vector<float> scores{nan, 5, nan, 7, 5, nan, 1, 7, nan, 0, 3, nan, 9, 2, nan, 4, 6, 8, nan, 5};
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // The same value serves as friction and as cpu, so one set of expectations covers both keys.
    entities.push_back(EntityFixture("e" + std::to_string(i), "n", scores[i]).metrics(scores[i]));
  }
  for (const SortKey key : {SortKey::friction, SortKey::cpu}) {
    const auto ids = sortedIds(entities, key);
    std::vector<float> order;
    // The digits after the e are the index into scores, so e12 leads back to 9.
    for (const auto& id : ids) order.push_back(scores[std::stoul(id.substr(1))]);
    EXPECT_EQ(order[0], 9);
    EXPECT_TRUE(std::all_of(order.end() - 7, order.end(), [](float v) { return std::isnan(v); }));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end() - 7, std::greater<>()));
    // Equal fives in their input order.
    std::vector<std::string> fives;
    for (const auto& id : ids) {
      if (scores[std::stoul(id.substr(1))] == 5) fives.push_back(id);
    }
    EXPECT_EQ(fives, (std::vector<std::string>{"e1", "e4", "e19"}));
  }
  // Each entity is a group of its own, so the group's summed friction is that single score, NaN
  // included.
  const auto groups = sortedGroupIds(entities, SortKey::friction);
  EXPECT_EQ(groups.front(), "e12");
}

TEST(MonitorModelTypes, KeysColumnsModesAndCacheKeys) {
  ASSERT_EQ(allSortKeys().size(), 12u);
  EXPECT_EQ(kDefaultSortKey, SortKey::friction);
  // Every listed key must survive the trip to its identifier and back, which fails if two keys
  // share an identifier or one cannot be read.
  for (const SortKey key : allSortKeys()) EXPECT_EQ(sortKeyFromIdentifier(sortKeyIdentifier(key)), key);
  EXPECT_EQ(sortKeyIdentifier(SortKey::processCount), "processCount");
  EXPECT_EQ(sortKeyTitle(SortKey::memory), "Resident");
  EXPECT_EQ(sortKeyTitle(SortKey::alphabeticalDesc), "Z - A");
  // Identifiers are matched with case: friction is known, Friction is not.
  EXPECT_EQ(sortKeyFromIdentifier("Friction"), std::nullopt);
  EXPECT_EQ(listModeIdentifier(ListMode::grouped), "grouped");
  EXPECT_EQ(listModeFromIdentifier("flat"), ListMode::flat);
  EXPECT_EQ(listModeFromIdentifier("tree"), std::nullopt);

  struct ColumnCase {
    MonitorSortColumn column;
    SortKey key;
    bool active;
    std::string_view indicator;
    SortKey next;
  };
  // The name column switches between its two directions when already active and begins with
  // ascending when not. The other columns listed have a single descending key, so asking again
  // returns the same one.
  const std::vector<ColumnCase> columns = {
      {MonitorSortColumn::name, SortKey::alphabeticalAsc, true, "arrow.up", SortKey::alphabeticalDesc},
      {MonitorSortColumn::name, SortKey::alphabeticalDesc, true, "arrow.down", SortKey::alphabeticalAsc},
      {MonitorSortColumn::name, SortKey::cpu, false, "", SortKey::alphabeticalAsc},
      {MonitorSortColumn::cpu, SortKey::cpu, true, "arrow.down", SortKey::cpu},
      {MonitorSortColumn::friction, SortKey::disk, false, "", SortKey::friction},
      {MonitorSortColumn::processCount, SortKey::processCount, true, "arrow.down", SortKey::processCount},
  };
  for (const auto& c : columns) {
    EXPECT_EQ(sortColumnIsActive(c.column, c.key), c.active);
    EXPECT_EQ(sortColumnIndicator(c.column, c.key), c.indicator);
    EXPECT_EQ(sortColumnNextKey(c.column, c.key), c.next);
  }

  const GroupingCacheKey key{7, "cpu>5", ProcessOriginFilter::cli, SortKey::cpu, "a,b"};
  GroupingCacheKeyHash hash;
  EXPECT_EQ(key, key);
  EXPECT_EQ(hash(key), hash(GroupingCacheKey(key)));
  // Each variant changes exactly one field, so a field left out of the comparison or the hash
  // fails its own line. A field added to the key needs a variant here.
  for (auto changed : {GroupingCacheKey{8, "cpu>5", ProcessOriginFilter::cli, SortKey::cpu, "a,b"},
                       GroupingCacheKey{7, "cpu>6", ProcessOriginFilter::cli, SortKey::cpu, "a,b"},
                       GroupingCacheKey{7, "cpu>5", ProcessOriginFilter::all, SortKey::cpu, "a,b"},
                       GroupingCacheKey{7, "cpu>5", ProcessOriginFilter::cli, SortKey::memory, "a,b"},
                       GroupingCacheKey{7, "cpu>5", ProcessOriginFilter::cli, SortKey::cpu, "a"}}) {
    EXPECT_NE(changed, key);
    // Equal hashes for unequal keys would still be legal; this asks only that these particular
    // values do not collide.
    EXPECT_NE(hash(changed), hash(key));
  }
}


// The load sits on the component itself, since primaryProcessID is tested on components and the
// entity's own metrics stay unset in these cases.
ComponentSnapshot loadComponent(ComponentKind kind, std::optional<std::uint32_t> pid, float cpu, std::uint64_t memory) {
  ComponentSnapshot component;
  component.kind = kind;
  component.process_id = pid;
  component.cpu_percent = cpu;
  component.memory_bytes = memory;
  return component;
}

TEST(MonitorSmallFunctions, PrimaryProcessID) {
  const float nan = std::nanf("");
  struct Case {
    const char* what;
    // The outer list holds entities and the inner one their components, so a case can place rivals
    // in one entity or in two.
    std::vector<std::vector<ComponentSnapshot>> entities;
    std::optional<std::uint32_t> expected;
  };
  // The adapter context has a pid and the highest cpu in its case and still loses, so its kind
  // rules it out. In the full tie pid 3 wins over pid 1 because it comes first, not because of its
  // number. The 99 bytes beside a NaN cpu do not help, as memory is compared only when cpu ties.
  const std::vector<Case> cases = {
      {"no entity", {}, std::nullopt},
      {"only adapter contexts and pid-less processes",
       {{loadComponent(ComponentKind::AdapterContext, 7, 90, 0), loadComponent(ComponentKind::Process, std::nullopt, 50, 0)}},
       std::nullopt},
      {"highest cpu", {{loadComponent(ComponentKind::Process, 1, 2, 0), loadComponent(ComponentKind::Command, 2, 9, 0)}}, 2},
      {"equal cpu: more memory", {{loadComponent(ComponentKind::Process, 1, 5, 10)}, {loadComponent(ComponentKind::Process, 2, 5, 11)}}, 2},
      {"equal in both: first in entity then component order",
       {{loadComponent(ComponentKind::Process, 3, 5, 10)}, {loadComponent(ComponentKind::Process, 1, 5, 10)}}, 3},
      {"NaN cpu below every number", {{loadComponent(ComponentKind::Process, 1, nan, 99), loadComponent(ComponentKind::Process, 2, 0, 0)}}, 2},
  };
  for (const auto& c : cases) {
    std::vector<EntitySnapshot> entities;
    for (const auto& components : c.entities) {
      // The current size gives each entity a distinct id: e0, then e1.
      EntityFixture fixture("e" + std::to_string(entities.size()), "E");
      for (const auto& component : components) fixture.component(component);
      entities.push_back(fixture);
    }
    EXPECT_EQ(primaryProcessID(entities), c.expected) << c.what;
  }
}

TEST(MonitorSmallFunctions, AgeLabel) {
  // Each unit is tested one millisecond before it turns over and exactly when it does. Ages are
  // cut down, never rounded up: 59,999 ms is 59s and 60,000 ms is 1m. A start of 0 is unknown, and
  // a start after now has no age; with unsigned values that subtraction would wrap to a huge
  // number.
  const struct {
    std::uint64_t start, now;
    const char* expected;
  } cases[] = {
      {0, kT, "n/a"},           {kT + 1, kT, "n/a"},           {kT, kT, "0s"},
      {kT - 59'999, kT, "59s"}, {kT - 60'000, kT, "1m"},       {kT - 3'599'999, kT, "59m"},
      {kT - 3'600'000, kT, "1h"}, {kT - 86'399'999, kT, "23h"}, {kT - 86'400'000, kT, "1d"},
  };
  for (const auto& c : cases) EXPECT_EQ(ageLabel(c.start, c.now), c.expected) << c.start << " " << c.now;
}

}  // namespace
}  // namespace halvern_ui
