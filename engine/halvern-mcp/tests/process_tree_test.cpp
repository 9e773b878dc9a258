// The entity process tree: which entities join the seed and why, how the forest is
// arranged and summed, the session and adapter nodes, parent links that loop, and the
// report's compact JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/mcp/reports/process/process_tree/process_tree.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_mcp::reports::process::process_tree {
namespace {

using halvern_model::AdapterContextKind;
using halvern_model::AdapterContextSnapshot;
using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;
using Strings = std::vector<std::string>;

// Both texts are compared whole, so a change of wording in the builder fails the scope tests and
// the JSON golden. They share the opening "expanded through " and first differ at "p" against "s",
// which puts lineage before context in byte order.
constexpr const char* kLineage = "expanded through parent/child PID lineage";
constexpr const char* kContext = "expanded through shared Tarnel session or workspace context";

// The parent is recorded only as text, "parent (pid 20)" for 20, because lineage is read back out
// of parent_summary by extract_parent_pid. A change to this wording has to stay readable to that
// function, or the lineage tests lose their links. Without a pid the component is still of kind
// Process, so it is still counted and shown.
ComponentSnapshot proc(std::optional<std::uint32_t> pid, std::optional<std::uint32_t> parent,
                       float cpu = 0, std::uint64_t memory = 0) {
  ComponentSnapshot c;
  c.kind = ComponentKind::Process;
  c.title = pid ? "p" + std::to_string(*pid) : "no pid";
  c.process_id = pid;
  if (parent) c.parent_summary = "parent (pid " + std::to_string(*parent) + ")";
  c.cpu_percent = cpu;
  c.memory_bytes = memory;
  return c;
}

// The optional has to be filled with an empty snapshot before its kind can be set through the
// arrow. No pid is given, so such a node prints as "-" in shape() unless a test sets process_id
// afterwards.
ComponentSnapshot context(AdapterContextKind kind, std::string title) {
  ComponentSnapshot c;
  c.kind = ComponentKind::AdapterContext;
  c.title = std::move(title);
  c.adapter_context = AdapterContextSnapshot{};
  c.adapter_context->kind = kind;
  return c;
}

// The title is built from id before id is moved into the context; swapping those steps would read
// a moved-from string. An id of "" gives a session id that is present but empty, which is not the
// same as an absent one.
ComponentSnapshot session(std::string id, std::optional<std::string> repo_root = std::nullopt) {
  ComponentSnapshot c = context(AdapterContextKind::TarnelSession, "session " + id);
  c.adapter_context->session_id = std::move(id);
  c.adapter_context->repo_root = std::move(repo_root);
  c.adapter_context->status = "running";
  return c;
}

EntitySnapshot entity(std::string id, std::vector<ComponentSnapshot> components,
                      Strings badges = {}) {
  EntitySnapshot e;
  e.entity_id = id;
  e.display_name = "Name " + id;
  e.components = std::move(components);
  e.badges = std::move(badges);
  return e;
}

SystemSnapshot snapshot_of(std::vector<EntitySnapshot> entities) {
  SystemSnapshot s;
  s.captured_at_millis = 1'760'000'000'000;
  s.entities = std::move(entities);
  return s;
}

// A failed build is recorded but does not stop the test: the caller then gets an empty report.
// Tests that index into roots therefore rely on an ASSERT on the shape or size to stop first. The
// error is read only when the expectation fails, since gtest skips the streamed part on success.
ProcessTreeReport tree(const SystemSnapshot& snapshot, std::string_view id) {
  auto report = build_process_tree_report(snapshot, id);
  EXPECT_TRUE(report.has_value()) << report.error();
  return report.value_or(ProcessTreeReport{});
}

// Pids of the nodes, depth first, as "pid(children...)".
std::string shape(const std::vector<ProcessTreeNodeReport>& nodes) {
  std::string out;
  for (const auto& node : nodes) {
    if (!out.empty()) out += ' ';
    // A node without a pid becomes "-". A parent 1 holding 2, which holds 3, and a pid-less
    // process, beside a second root 4, reads "1(2(3) -) 4". Sibling order is kept, so comparing
    // shapes checks sorting as well as nesting.
    out += node.pid ? std::to_string(*node.pid) : std::string("-");
    if (!node.children.empty()) out += "(" + shape(node.children) + ")";
  }
  return out;
}

// The lookup is case-sensitive, and the error repeats the id just as it was asked. The seed here
// has no components, so it offers no pids or context for "a" to match, and the group stays at the
// seed alone with no reasons given.
TEST(ProcessTreeScope, UnknownIdAndALoneSeed) {
  const auto snapshot = snapshot_of({entity("a", {proc(10, 1)}), entity("seed", {})});
  const auto unknown = build_process_tree_report(snapshot, "sEEd");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error(), "Unknown entity_id: sEEd");

  const auto report = tree(snapshot, "seed");
  EXPECT_EQ(report.captured_at_millis, 1'760'000'000'000u);
  EXPECT_EQ(report.root_entity_id, "seed");
  EXPECT_EQ(report.root_display_name, "Name seed");
  EXPECT_EQ(report.seed_entity_ids, Strings{"seed"});
  EXPECT_EQ(report.expanded_entity_ids, Strings{"seed"});
  EXPECT_EQ(report.grouped_process_count, 0u);
  EXPECT_EQ(report.expanded_process_count, 0u);
  EXPECT_TRUE(report.grouping_reasons.empty());
  EXPECT_TRUE(report.roots.empty());
}

TEST(ProcessTreeScope, LineageFollowsParentLinksDownwardAcrossSweeps) {
  // b is a child of the seed; c a child of b, listed before b (joins a sweep later) and
  // d after b (same sweep); e only parents the seed; f names a pid the seed's adapter
  // component carries, so it joins, yet stands as a root in the forest.
  ComponentSnapshot seed_context = context(AdapterContextKind::DockerContainer, "db");
  // A pid on an adapter component counts for joining but makes no process node. So 50, whose
  // parent is 77, joins the group yet finds no process to hang under, and 77 itself appears as a
  // separate adapter node.
  seed_context.process_id = 77;
  const auto snapshot = snapshot_of({
      entity("c", {proc(30, 20)}),
      entity("e", {proc(5, std::nullopt)}),
      entity("seed", {proc(10, 5), seed_context, proc(11, 10)}),
      entity("b", {proc(20, 11)}),
      entity("d", {proc(40, 20), proc(41, 40)}),
      entity("f", {proc(50, 77)}),
      entity("g", {proc(60, 99)}),
  });
  const auto report = tree(snapshot, "seed");
  // The ids come out in snapshot order, not joining order: the first sweep takes b, d and f, the
  // second takes c, yet c is listed first. e stays out because being the parent of a member is not
  // enough, and g because nobody in the group carries pid 99.
  EXPECT_EQ(report.expanded_entity_ids, (Strings{"c", "seed", "b", "d", "f"}));
  EXPECT_EQ(report.grouping_reasons, Strings{kLineage});
  // The grouped count covers the seed's own processes, 10 and 11; its adapter component with pid
  // 77 is left out. The expanded count adds 30, 20, 40, 41 and 50, which makes 7.
  EXPECT_EQ(report.grouped_process_count, 2u);
  EXPECT_EQ(report.expanded_process_count, 7u);
  // Process roots first (all CPU 0: snapshot order), then the adapter node.
  EXPECT_EQ(shape(report.roots), "10(11(20(30 40(41)))) 50 77");
  EXPECT_EQ(report.roots[0].relation, "process-root");
  EXPECT_EQ(report.roots[0].children[0].relation, "child");
  EXPECT_EQ(report.roots[2].relation, "adapter");
}

// These entities have no parent links, so context is the sole way in. Each one differs from a
// joining case in a single respect: a missing badge, another root, an empty id, or a path shorter
// than the root.
TEST(ProcessTreeScope, SharedContextNeedsTheBadgeAndIsMeasuredAgainstTheSeed) {
  const auto cwd = [](std::string path) {
    ComponentSnapshot c = proc(std::nullopt, std::nullopt);
    c.cwd = std::move(path);
    return c;
  };
  ComponentSnapshot in_workspace = context(AdapterContextKind::VsCodeWorkspace, "ws");
  in_workspace.adapter_context->workspace_path = "/work/repo-two";
  ComponentSnapshot other_root = session("s-9", "/elsewhere");
  ComponentSnapshot executable = proc(70, std::nullopt);
  executable.executable_path = "/work/repo/bin/tool";
  const auto live = Strings{"tarnel-live"};
  // The seed's second session has an empty id and an empty root on purpose. An empty string is a
  // prefix of any path, so if that root were kept, "outside" and "under-joined" would join; if the
  // empty id were kept, "empty-session" would.
  const auto snapshot = snapshot_of({
      entity("seed", {session("s-1", "/work/repo"), session("", "")}),
      entity("prefix", {cwd("/work/repository")}, live),          // a byte prefix is enough
      entity("no-badge", {cwd("/work/repo/app")}, {"tarnel"}),
      entity("same-session", {session("s-1")}, live),
      entity("workspace", {in_workspace}, live),
      entity("joined-root", {other_root}, live),                  // its root is not the seed's
      entity("under-joined", {cwd("/elsewhere/x")}, live),
      entity("empty-session", {session("")}, live),               // empty ids match nothing
      entity("exe", {executable}, Strings{"x", "tarnel-live"}),
      entity("outside", {cwd("/work/rep")}, live),
  });
  const auto report = tree(snapshot, "seed");
  EXPECT_EQ(report.expanded_entity_ids,
            (Strings{"seed", "prefix", "same-session", "workspace", "exe"}));
  EXPECT_EQ(report.grouping_reasons, Strings{kContext});
}

// "both" qualifies on two counts, through parent 10 and through its cwd, so one entity supplies
// both reasons. "lineage" then joins through pid 21, which "both" brought in, while "context" and
// "lineage-too" repeat reasons already given and must not add a second copy.
TEST(ProcessTreeScope, BothReasonsInByteOrderEachOnce) {
  ComponentSnapshot child_in_repo = proc(21, 10);
  child_in_repo.cwd = "/work/repo/src";
  const auto snapshot = snapshot_of({
      entity("seed", {proc(10, std::nullopt), session("s", "/work/repo")}),
      entity("both", {child_in_repo}, {"tarnel-live"}),
      entity("lineage", {proc(22, 21)}),
      entity("context", {session("s")}, {"tarnel-live"}),
      entity("lineage-too", {proc(23, 10)}),
  });
  EXPECT_EQ(tree(snapshot, "seed").grouping_reasons, (Strings{kLineage, kContext}));
}

// The sweeps as written: a pass over the entities not yet included, again and again until
// a pass lets nobody join. The builder must give the same group and reasons.
std::pair<Strings, Strings> literal_sweeps(const SystemSnapshot& snapshot, std::size_t seed) {
  const auto& entities = snapshot.entities;
  // Membership is held by entity id, not by position. Another entity that carries the seed's id is
  // therefore in the group from the start, is never visited by a pass, and never adds its pids.
  std::set<std::string> ids{entities[seed].entity_id};
  std::set<std::uint32_t> pids;
  std::set<std::string> sessions;
  std::vector<std::string> roots;
  // Session ids and roots are gathered here and nowhere else, so context is measured against the
  // seed for the whole run, while pids go on growing as entities join. Pids are taken from a
  // component of any kind, adapter components included.
  for (const auto& c : entities[seed].components) {
    if (c.process_id) pids.insert(*c.process_id);
    if (!c.adapter_context) continue;
    if (!c.adapter_context->session_id.value_or("").empty()) sessions.insert(*c.adapter_context->session_id);
    if (!c.adapter_context->repo_root.value_or("").empty()) roots.push_back(*c.adapter_context->repo_root);
  }
  const auto under = [&](const std::optional<std::string>& path) {
    for (const auto& root : roots) {
      if (path && path->starts_with(root)) return true;
    }
    return false;
  };
  std::set<std::string> reasons;
  for (bool joined = true; joined;) {
    joined = false;
    // The list is fixed before the pass lets anyone join. If two entities share an id and neither
    // was in the group when the pass began, both are tested, and the second can still add pids and
    // reasons after the first has joined. In a later pass the id is already known and the second
    // would be skipped.
    std::vector<const EntitySnapshot*> pass;
    for (const auto& e : entities) {
      if (!ids.contains(e.entity_id)) pass.push_back(&e);
    }
    for (const EntitySnapshot* e : pass) {
      bool lineage = false;
      bool shared = false;
      const bool live = std::find(e->badges.begin(), e->badges.end(), "tarnel-live") != e->badges.end();
      // The loop runs through all components even after a match, because an entity can qualify by
      // lineage and by context and both reasons must be recorded.
      for (const auto& c : e->components) {
        const auto parent = extract_parent_pid(c.parent_summary);
        lineage = lineage || (parent && pids.contains(*parent));
        // The parent link is tested before this line, so lineage needs no badge; only the context
        // tests below it do.
        if (!live) continue;
        shared = shared || under(c.cwd) || under(c.executable_path);
        if (c.adapter_context) {
          const auto& a = *c.adapter_context;
          // The test for a non-empty value comes first and guards the dereference: an absent
          // session id turns into "" and stops the expression before *a.session_id is reached.
          shared = shared || (!a.session_id.value_or("").empty() && sessions.contains(*a.session_id)) ||
                   under(a.workspace_path) || under(a.repo_root);
        }
      }
      if (!lineage && !shared) continue;
      joined = true;
      ids.insert(e->entity_id);
      // New pids count at once, so an entity later in the same pass can join through them, while
      // one listed earlier has to wait for the next pass. With b (pid 20) listed between c and d,
      // both children of 20, d joins in this pass and c in the next.
      for (const auto& c : e->components) {
        if (c.process_id) pids.insert(*c.process_id);
      }
      if (lineage) reasons.insert(kLineage);
      if (shared) reasons.insert(kContext);
    }
  }
  Strings group;
  // Selection is by id, so an id carried by two entities in the snapshot is listed twice once it
  // is in the group. The set has already put the reasons in byte order with no repeats.
  for (const auto& e : entities) {
    if (ids.contains(e.entity_id)) group.push_back(e.entity_id);
  }
  return {group, Strings(reasons.begin(), reasons.end())};
}

TEST(ProcessTreeScope, JoinsMatchTheSweepsAsWritten) {
  // Small pid and id ranges make shared pids, repeated ids, loops and context joins that
  // race lineage joins common.
  std::mt19937 random(40);
  const auto pick = [&random](std::uint32_t n) {
    // Gives 0 to n - 1. n must be at least 1, as n - 1 would wrap around for 0.
    return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
  };
  for (int round = 0; round < 400; ++round) {
    std::vector<EntitySnapshot> entities;
    const std::uint32_t count = 2 + pick(14);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::vector<ComponentSnapshot> components;
      for (std::uint32_t k = pick(3); k > 0; --k) {
        ComponentSnapshot c = proc(pick(5) == 0 ? std::nullopt : std::optional(pick(20)),
                                   pick(4) == 0 ? std::nullopt : std::optional(pick(20)));
        // The kind changes but the pid stays, so the rounds also cover lineage through a pid that
        // belongs to an adapter component.
        if (pick(3) == 0) c.kind = ComponentKind::AdapterContext;
        if (pick(4) == 0) c.cwd = pick(2) ? "/r/a/x" : "/q";
        if (pick(4) == 0) {
          c.adapter_context = AdapterContextSnapshot{};
          c.adapter_context->session_id = pick(2) ? "s1" : "s2";
          if (pick(2)) c.adapter_context->repo_root = "/r/a";
        }
        components.push_back(std::move(c));
      }
      // Ids are drawn from count + 2 names for count entities, which makes repeats frequent. With
      // repeated ids, the entity picked as seed may be a later copy, while the report starts from
      // the first one with that id.
      entities.push_back(entity("e" + std::to_string(pick(count + 2)), std::move(components),
                                pick(2) ? Strings{"tarnel-live"} : Strings{}));
    }
    const auto snapshot = snapshot_of(std::move(entities));
    const std::size_t seed = pick(count);
    const std::string& seed_id = snapshot.entities[seed].entity_id;
    // The seed is the first entity carrying its id.
    std::size_t first = 0;
    while (snapshot.entities[first].entity_id != seed_id) ++first;
    const auto expected = literal_sweeps(snapshot, first);
    const auto report = tree(snapshot, seed_id);
    ASSERT_EQ(report.expanded_entity_ids, expected.first) << "round " << round;
    ASSERT_EQ(report.grouping_reasons, expected.second) << "round " << round;
  }
}

// The chain is listed from e2999 down to the seed e0, so each entity stands before its parent.
// Done literally, that takes 2999 joining sweeps and about 4.5 million visits. The forest is also
// 3000 levels deep, which tests how building, summing and releasing nodes cope with depth.
TEST(ProcessTreeScope, AChainListedChildFirstJoinsWhole) {
  // Taken sweep by sweep, each sweep lets one more entity join.
  constexpr std::uint32_t kLength = 3000;
  std::vector<EntitySnapshot> chain;
  // The test compares first and then decrements, so the body sees 2999 down to 0, and the unsigned
  // counter is not used after it wraps. Entity i has pid 100 + i and parent 99 + i: e1 is pid 101
  // under 100, the seed's pid.
  for (std::uint32_t i = kLength; i-- > 0;) {
    chain.push_back(entity("e" + std::to_string(i),
                           {proc(100 + i, i == 0 ? std::nullopt : std::optional(99 + i), 1, 1)}));
  }
  const auto report = tree(snapshot_of(std::move(chain)), "e0");
  EXPECT_EQ(report.expanded_entity_ids.size(), kLength);
  EXPECT_EQ(report.expanded_entity_ids.front(), "e2999");
  EXPECT_EQ(report.grouping_reasons, Strings{kLineage});
  ASSERT_EQ(report.roots.size(), 1u);
  EXPECT_EQ(report.roots[0].subtree_process_count, kLength);
  EXPECT_EQ(report.roots[0].subtree_memory_bytes, kLength);
  std::uint32_t depth = 1;
  // The depth is measured with a loop, not by recursion as in shape(), so the check needs no deep
  // stack of its own. Counting starts at 1 for the root.
  for (const auto* node = &report.roots[0]; !node->children.empty(); node = &node->children[0]) ++depth;
  EXPECT_EQ(depth, kLength);
}

TEST(ProcessTreeForest, RootsByCpuThenMemoryChildrenByCpuOnly) {
  const float nan = std::nanf("");
  const auto snapshot = snapshot_of({entity("seed", {
      proc(1, std::nullopt, 5, 10),   // roots: 1 and 2 tie on CPU, 2 has more memory
      proc(2, std::nullopt, 5, 20),
      proc(3, std::nullopt, nan, 99), // NaN ranks below every number
      proc(4, std::nullopt, 6, 0),
      proc(11, 1, 1, 1),              // children of 1: equal CPU keeps appended order
      proc(12, 1, 1, 500),
      proc(13, 1, 2, 0),
      proc(14, 1, nan, 0),
  })});
  // Roots 1 and 3 both have NaN and tie on CPU, so subtree memory decides: 10 + 1 + 500 = 511
  // against 99 puts 1 first. Among the children of 1, 13 leads with CPU 2, 11 stays ahead of 12
  // although 12 has far more memory, and 14 comes last for its NaN.
  const auto report = tree(snapshot, "seed");
  // Root 1's subtree CPU is 5 + 1 + 1 + 2 + NaN: NaN, so it ranks with root 3.
  EXPECT_EQ(shape(report.roots), "4 2 1(13 11 12 14) 3");
}

TEST(ProcessTreeForest, NodesSumTheirSubtrees) {
  ComponentSnapshot leader = proc(1, std::nullopt, 1.5f, 100);
  leader.user = "dev";
  leader.cwd = "/home/dev";
  leader.launched_by = "login shell";
  leader.provenance = halvern_model::ProvenanceSnapshot{halvern_model::ProvenanceKind::ShellSession,
                                                         "zsh", "", {}};
  const auto snapshot = snapshot_of({
      entity("seed", {leader, proc(2, 1, 2.25f, 50), proc(4, std::nullopt, 3, 7)}, {"badge"}),
      entity("kid", {proc(3, 2, 0.25f, 25), proc(std::nullopt, 1, 1, 1)}, {"kid-badge"}),
  });
  const auto report = tree(snapshot, "seed");
  ASSERT_EQ(shape(report.roots), "1(2(3) -) 4");
  const ProcessTreeNodeReport& top = report.roots[0];
  EXPECT_EQ(top.title, "p1");
  EXPECT_EQ(top.owner_entity_id, "seed");
  EXPECT_EQ(top.owner_display_name, "Name seed");
  EXPECT_EQ(top.self_cpu_percent, 1.5f);
  // 1.5 + 2.25 + 0.25 + 1 = 5, where the last term is the process without a pid. These fractions
  // are exact in binary, so plain equality holds whatever the order of adding. Memory sums
  // likewise: 100 + 50 + 25 + 1 = 176.
  EXPECT_EQ(top.subtree_cpu_percent, 5.0f);
  EXPECT_EQ(top.self_memory_bytes, 100u);
  EXPECT_EQ(top.subtree_memory_bytes, 176u);
  EXPECT_EQ(top.subtree_process_count, 4u);
  // Badges belong to the owning entity, not to the process. The grandchild 3 sits below the seed's
  // processes but shows "kid-badge", because its owner is "kid".
  EXPECT_EQ(top.badges, Strings{"badge"});
  EXPECT_EQ(top.user, "dev");
  EXPECT_EQ(top.cwd, "/home/dev");
  EXPECT_EQ(top.provenance, "ShellSession: zsh");
  EXPECT_EQ(top.launched_by, "login shell");
  EXPECT_EQ(top.adapter_label, std::nullopt);
  // A process with something below it is labelled "group"; a leaf such as 3 or the lone root 4 has
  // no status.
  EXPECT_EQ(top.status_label, "group");
  const ProcessTreeNodeReport& grandchild = top.children[0].children[0];
  EXPECT_EQ(grandchild.owner_entity_id, "kid");
  EXPECT_EQ(grandchild.badges, Strings{"kid-badge"});
  EXPECT_EQ(grandchild.subtree_process_count, 1u);
  EXPECT_EQ(grandchild.status_label, std::nullopt);
  EXPECT_EQ(grandchild.provenance, std::nullopt);
  EXPECT_EQ(top.children[0].subtree_process_count, 2u);
  EXPECT_EQ(top.children[0].status_label, "group");
  EXPECT_EQ(report.roots[1].subtree_process_count, 1u);
  EXPECT_EQ(report.roots[1].status_label, std::nullopt);
  EXPECT_EQ(report.grouped_process_count, 3u);
  EXPECT_EQ(report.expanded_process_count, 5u);
}

TEST(ProcessTreeForest, APidUnderTwoEntitiesShowsTwiceWithItsChildren) {
  const auto snapshot = snapshot_of({
      entity("seed", {proc(1, std::nullopt, 1)}),
      entity("twin", {proc(1, std::nullopt, 2), proc(5, std::nullopt)}, {"tarnel-live"}),
      entity("kid", {proc(2, 1, 4)}),
  });
  const auto report = tree(snapshot, "seed");
  EXPECT_EQ(report.expanded_entity_ids, (Strings{"seed", "kid"}));
  // twin shares no context and names no parent; give the seed its pid under both.
  auto both = snapshot;
  // The new process 9 names parent 1, a pid the seed carries, so twin now joins by lineage and
  // brings its own copy of pid 1 along.
  both.entities[1].components.push_back(proc(9, 1));
  const auto doubled = tree(both, "seed");
  EXPECT_EQ(doubled.expanded_entity_ids, (Strings{"seed", "twin", "kid"}));
  // Children are found by the parent's pid alone, whichever entity owns it, so 2 and 9 hang under
  // both copies of 1. Child 2 precedes 9 with CPU 4 against 0. The CPU of 2 is part of both root
  // totals, so root totals may not be added up as a figure for the group.
  EXPECT_EQ(shape(doubled.roots), "1(2 9) 1(2 9) 5");
  EXPECT_EQ(doubled.roots[0].owner_entity_id, "twin");  // CPU 2 + 4 over 1 + 4
  EXPECT_EQ(doubled.roots[0].subtree_cpu_percent, 6.0f);
  EXPECT_EQ(doubled.roots[1].subtree_cpu_percent, 5.0f);
}

TEST(ProcessTreeForest, LoopsOfParentLinksEnd) {
  // A self-parent and a loop of three reach no root: the first of each in snapshot order
  // becomes one, and each process shows once.
  const auto loops = snapshot_of({entity("seed", {
      proc(7, 7, 1, 10),
      proc(1, 3, 1, 1), proc(2, 1, 1, 1), proc(3, 2, 1, 1), proc(4, 3, 1, 1),
  })});
  const auto report = tree(loops, "seed");
  // 1 comes first among the loop's members and becomes its root; the link from 1 back to 3 is
  // dropped, and 4 merely hangs off the loop. Pid 7 is listed first but ranks second, with CPU 1
  // against 4.
  EXPECT_EQ(shape(report.roots), "1(2(3(4))) 7");
  EXPECT_EQ(report.roots[0].subtree_process_count, 4u);
  EXPECT_EQ(report.roots[1].subtree_process_count, 1u);
  EXPECT_EQ(report.roots[1].subtree_memory_bytes, 10u);

  // A loop entered from a root through a pid recorded twice: the walk stops where a pid
  // repeats on its path, which shows once more without children; each component of a
  // path counts once.
  const auto entered = snapshot_of({
      entity("seed", {proc(1, std::nullopt, 1, 1)}),
      entity("kid", {proc(2, 1, 1, 1), proc(3, 2, 1, 1)}),
      entity("again", {proc(1, 3, 1, 1)}),
      entity("self", {proc(2, 2, 1, 1)}),
  });
  const auto walked = tree(entered, "seed");
  EXPECT_EQ(walked.expanded_entity_ids, (Strings{"seed", "kid", "again", "self"}));
  // Under 2 stand 3 and the self-parented second 2; under 3 stands the second 1. Both repeats have
  // a pid already on their path, so they are shown and counted but not followed: 1, 2, 3, 1, 2
  // makes five components of one byte each.
  EXPECT_EQ(shape(walked.roots), "1(2(3(1) 2))");
  EXPECT_EQ(walked.roots[0].subtree_process_count, 5u);
  EXPECT_EQ(walked.roots[0].subtree_memory_bytes, 5u);

  // The public walks end too, from any starting component.
  const RelatedProcessComponent self{"e", "E", proc(5, 5, 1, 3), {}};
  const ProcessParentMap parents{{5, {&self}}};
  // Called directly, the walk meets the start again as its own child and counts it a second time
  // before stopping: memory 3 + 3 = 6, CPU 1 + 1 = 2, two components. In the forest above, the
  // self-parented 7 is counted once. The map holds a pointer to self, so self must outlive it.
  EXPECT_EQ(subtree_aggregate(self, parents), (SubtreeAggregate{6, 2, 2}));
  EXPECT_EQ(shape({process_tree_node(self, parents, "process-root")}), "5(5)");
}

TEST(ProcessTreeTop, TarnelSessionsHoldEveryRoot) {
  ComponentSnapshot first = session("s-1", "/work/repo");
  first.user = "dev";
  // The session node shows this pid, but the session is not a process: the count below stays at 4.
  first.process_id = 900;
  ComponentSnapshot second = session("s-2");
  second.adapter_context->workspace_path = "/work/ws";
  second.adapter_context->status = "idle";
  const auto snapshot = snapshot_of({entity("seed", {
      proc(1, std::nullopt, 1, 10), first, proc(2, std::nullopt, 3, 20),
      proc(3, std::nullopt, 2, 30), proc(4, 3, 0.5f, 5), second,
  }, {"ai-agent"})});
  const auto report = tree(snapshot, "seed");
  // Each session gets a full copy of the forest, so the two top nodes repeat the same totals
  // instead of sharing them out: CPU 1 + 3 + 2 + 0.5 = 6.5 and memory 10 + 20 + 30 + 5 = 65. The
  // children rank by subtree CPU, 3, 2.5 and 1, while the sessions keep snapshot order.
  ASSERT_EQ(shape(report.roots), "900(2 3(4) 1) -(2 3(4) 1)");
  for (const auto& node : report.roots) {
    EXPECT_EQ(node.relation, "adapter-root");
    EXPECT_EQ(node.adapter_label, "tarnel");
    EXPECT_EQ(node.owner_entity_id, "seed");
    EXPECT_EQ(node.badges, Strings{"ai-agent"});
    EXPECT_EQ(node.self_cpu_percent, 0.0f);
    EXPECT_EQ(node.self_memory_bytes, 0u);
    EXPECT_EQ(node.subtree_cpu_percent, 6.5f);
    EXPECT_EQ(node.subtree_memory_bytes, 65u);
    EXPECT_EQ(node.subtree_process_count, 4u);
    EXPECT_EQ(node.provenance, std::nullopt);
    for (const auto& child : node.children) EXPECT_EQ(child.relation, "session-child");
    EXPECT_EQ(node.children[1].children[0].relation, "child");
  }
  EXPECT_EQ(report.roots[0].title, "session s-1");
  EXPECT_EQ(report.roots[0].user, "dev");
  // Neither session component has a cwd of its own. The first node takes the repo root, and the
  // second, which has none, takes the workspace path.
  EXPECT_EQ(report.roots[0].cwd, "/work/repo");
  EXPECT_EQ(report.roots[0].status_label, "running");
  EXPECT_EQ(report.roots[1].cwd, "/work/ws");
  EXPECT_EQ(report.roots[1].status_label, "idle");
}

TEST(ProcessTreeTop, OtherAdapterContextsFollowTheRoots) {
  ComponentSnapshot docker = context(AdapterContextKind::DockerContainer, "postgres");
  docker.adapter_context->status = "running";
  docker.cwd = "/srv";
  ComponentSnapshot bare;
  bare.kind = ComponentKind::AdapterContext;
  bare.title = "bare";
  bare.cwd = "/tmp/bare";
  // The component's kind decides, not the context it carries. This one has a session context but
  // is a Process, so it remains an ordinary process root, and no session node is put on top of the
  // forest.
  ComponentSnapshot process_with_session = proc(1, std::nullopt, 2, 8);
  process_with_session.adapter_context = session("s").adapter_context;  // not an adapter component
  const auto snapshot = snapshot_of({entity("seed", {docker, process_with_session, bare})});
  const auto report = tree(snapshot, "seed");
  ASSERT_EQ(report.roots.size(), 3u);
  EXPECT_EQ(report.roots[0].relation, "process-root");
  const ProcessTreeNodeReport& d = report.roots[1];
  EXPECT_EQ(d.title, "postgres");
  EXPECT_EQ(d.relation, "adapter");
  EXPECT_EQ(d.adapter_label, "docker");
  EXPECT_EQ(d.status_label, "running");
  EXPECT_EQ(d.cwd, "/srv");
  EXPECT_EQ(d.subtree_process_count, 0u);
  EXPECT_EQ(d.subtree_cpu_percent, 0.0f);
  EXPECT_TRUE(d.children.empty());
  // An adapter component without any context still gets its node; label and status are simply
  // absent. It follows docker in snapshot order, and both come after the process root although
  // docker was listed first.
  const ProcessTreeNodeReport& b = report.roots[2];
  EXPECT_EQ(b.adapter_label, std::nullopt);
  EXPECT_EQ(b.status_label, std::nullopt);
  EXPECT_EQ(b.cwd, "/tmp/bare");
}

TEST(ProcessTreeTop, AdapterLabels) {
  const struct {
    AdapterContextKind kind;
    std::optional<std::string> label;
  } cases[] = {
      {AdapterContextKind::ChromiumTab, "chromium"},  {AdapterContextKind::DockerContainer, "docker"},
      {AdapterContextKind::PrivilegedSocket, "helper"}, {AdapterContextKind::TarnelSession, "tarnel"},
      {AdapterContextKind::VsCodeWorkspace, "vscode"}, {AdapterContextKind::VsCodeRuntime, "vscode"},
      {AdapterContextKind::Unknown, std::nullopt},
  };
  // Both VsCode kinds share one label. An unknown kind and a missing context, checked after the
  // loop, each give no label.
  for (const auto& c : cases) {
    EXPECT_EQ(adapter_label(context(c.kind, "x").adapter_context), c.label);
  }
  EXPECT_EQ(adapter_label(std::nullopt), std::nullopt);
}

TEST(ProcessTreeJson, CompactGolden) {
  ComponentSnapshot shell = proc(10, std::nullopt, 1.5f, 2048);
  shell.user = "dev";
  shell.provenance = halvern_model::ProvenanceSnapshot{halvern_model::ProvenanceKind::AppBundle,
                                                        "Editor", "", {}};
  ComponentSnapshot tab = context(AdapterContextKind::ChromiumTab, "docs");
  tab.adapter_context->url = "https://example.test/";
  testing::FakeDataSource source;
  source.snapshot = snapshot_of({
      entity("seed", {shell, tab}, {"app"}),
      entity("kid", {proc(11, 10, 0.25f, 1024)}),
  });
  const auto json = entity_process_tree_json(source, "seed");
  ASSERT_TRUE(json.has_value()) << json.error();
  // The text is compared byte for byte, so key order matters, absent values must appear as null,
  // empty lists as [], and a zero CPU as 0.0 while memory stays an integer. The CPU figures are
  // exact in binary, which keeps stray digits out of the text. The tab's url is set but has no
  // place in the report.
  EXPECT_EQ(*json,
            std::string(
                R"({"captured_at_millis":1760000000000,"root_entity_id":"seed",)"
                R"("root_display_name":"Name seed","seed_entity_ids":["seed"],)"
                R"("expanded_entity_ids":["seed","kid"],"grouped_process_count":1,)"
                R"("expanded_process_count":2,)"
                R"("grouping_reasons":["expanded through parent/child PID lineage"],"roots":[)"
                R"({"title":"p10","pid":10,"relation":"process-root","owner_entity_id":"seed",)"
                R"("owner_display_name":"Name seed","self_cpu_percent":1.5,)"
                R"("subtree_cpu_percent":1.75,"self_memory_bytes":2048,)"
                R"("subtree_memory_bytes":3072,"subtree_process_count":2,"badges":["app"],)"
                R"("user":"dev","cwd":null,"provenance":"AppBundle: Editor","launched_by":null,)"
                R"("adapter_label":null,"status_label":"group","children":[)"
                R"({"title":"p11","pid":11,"relation":"child","owner_entity_id":"kid",)"
                R"("owner_display_name":"Name kid","self_cpu_percent":0.25,)"
                R"("subtree_cpu_percent":0.25,"self_memory_bytes":1024,)"
                R"("subtree_memory_bytes":1024,"subtree_process_count":1,"badges":[],)"
                R"("user":null,"cwd":null,"provenance":null,"launched_by":null,)"
                R"("adapter_label":null,"status_label":null,"children":[]}]},)"
                R"({"title":"docs","pid":null,"relation":"adapter","owner_entity_id":"seed",)"
                R"("owner_display_name":"Name seed","self_cpu_percent":0.0,)"
                R"("subtree_cpu_percent":0.0,"self_memory_bytes":0,"subtree_memory_bytes":0,)"
                R"("subtree_process_count":0,"badges":["app"],"user":null,"cwd":null,)"
                R"("provenance":null,"launched_by":null,"adapter_label":"chromium",)"
                R"("status_label":null,"children":[]}]})"));
  // One call in the log means the snapshot is read once and no other query is made, so the whole
  // report rests on a single capture.
  EXPECT_EQ(source.calls(), Strings{"latest_snapshot"});
}

TEST(ProcessTreeJson, ErrorTextsPassUnchanged) {
  using Answer = DataResult<std::string>;
  testing::FakeDataSource source;
  source.snapshot = halvern_model::testing::make_snapshot(3, 3);
  EXPECT_EQ(entity_process_tree_json(source, "entity:9"),
            Answer(std::unexpected(std::string("Unknown entity_id: entity:9"))));
  ASSERT_TRUE(entity_process_tree_json(source, "entity:1").has_value());
  // The same id was answered just before, so the failure can only come from the source. Its text
  // must arrive as it is, with no prefix added, and without falling back on the snapshot that is
  // still set.
  source.errors["latest_snapshot"] = "engine lock poisoned";
  EXPECT_EQ(entity_process_tree_json(source, "entity:1"),
            Answer(std::unexpected(std::string("engine lock poisoned"))));
}

}  // namespace
}  // namespace halvern_mcp::reports::process::process_tree
