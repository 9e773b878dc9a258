/*
 * Builds the process tree report of one entity and gives it as JSON. The seed is found by id,
 * grouping_scope widens it to a group, and the components of the group are flattened into one
 * vector that the member list and the parent map point into. Each process component is filed under
 * its parent pid when that pid belongs to the group, and becomes a root otherwise. Loops of parent
 * links are then opened by root_the_loops, which has to run before any node is built. Nodes and
 * subtree sums both come from walk, so the two cannot disagree. Adapter components of the seed are
 * added last, or stand above the process roots when they are sessions.
 */
#include "halvern/mcp/reports/process/process_tree/process_tree.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <unordered_set>
#include <utility>

#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/platform/saturating.h"
#include "reports/process/process_tree/grouping_scope.h"

namespace halvern_mcp::reports::process::process_tree {
namespace {

using halvern_model::AdapterContextKind;
using halvern_model::ComponentKind;
using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;

constexpr std::string_view kGroupStatus = "group";
constexpr std::string_view kTarnelLabel = "tarnel";

// Every kind but AdapterContext counts as a process, also a component that carries no pid.
bool is_process(const ComponentSnapshot& component) {
  return component.kind != ComponentKind::AdapterContext;
}

// The optional context is tested before it is read. An AdapterContext component without one is no
// session and later shows as a plain adapter node.
bool is_session(const ComponentSnapshot& component) {
  return component.kind == ComponentKind::AdapterContext && component.adapter_context &&
         component.adapter_context->kind == AdapterContextKind::TarnelSession;
}

// Clamps instead of wrapping: on a 64-bit size, 4294967296 becomes 4294967295, where a bare cast
// would give 0.
std::uint32_t count_of(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Memory and process count stop at the maximum of their type; CPU is summed as it is, without a
// cap.
void add(SubtreeAggregate& sum, const SubtreeAggregate& part) {
  sum.memory_bytes = halvern_platform::saturating_add(sum.memory_bytes, part.memory_bytes);
  sum.cpu_percent += part.cpu_percent;
  sum.process_count = halvern_platform::saturating_add(sum.process_count, part.process_count);
}

// A process node's own fields; the subtree fields and children come from the walk.
ProcessTreeNodeReport own_node(const RelatedProcessComponent& related, std::string_view relation) {
  const ComponentSnapshot& c = related.component;
  ProcessTreeNodeReport node;
  node.title = c.title;
  node.pid = c.process_id;
  node.relation = std::string(relation);
  node.owner_entity_id = related.owner_entity_id;
  node.owner_display_name = related.owner_display_name;
  node.self_cpu_percent = c.cpu_percent;
  node.self_memory_bytes = c.memory_bytes;
  node.badges = related.owner_badges;
  node.user = c.user;
  node.cwd = c.cwd;
  if (c.provenance) {
    node.provenance =
        std::string(halvern_model::variant_name(c.provenance->kind)) + ": " + c.provenance->label;
  }
  node.launched_by = c.launched_by;
  return node;
}

// Walks the subtree below top depth first without recursing, so a long parent chain
// cannot exhaust the stack. A component whose pid is already on the path from top is not
// descended into: a loop of parent links ends there.
SubtreeAggregate walk(const RelatedProcessComponent& top, const ProcessParentMap& parents,
                      ProcessTreeNodeReport* built, std::string_view relation) {
  // One component on the path from top to the current position. The index next marks the child to
  // open next, and sum starts with the component's own figures and takes in each child's sum as
  // that child closes.
  struct Frame {
    const RelatedProcessComponent* component;
    ProcessTreeNodeReport node;
    const std::vector<const RelatedProcessComponent*>* children = nullptr;  // none: a leaf
    std::size_t next = 0;
    SubtreeAggregate sum;
  };
  // Without a target only the sums are gathered, and no node is filled, sorted or moved.
  const bool nodes = built != nullptr;
  std::unordered_set<std::uint32_t> path;
  std::vector<Frame> stack;
  const auto open = [&](const RelatedProcessComponent& related, std::string_view as) {
    Frame frame{&related, {}, nullptr, 0,
                SubtreeAggregate{related.component.memory_bytes, related.component.cpu_percent, 1}};
    if (nodes) frame.node = own_node(related, as);
    if (const auto pid = related.component.process_id) {
      const auto it = parents.find(*pid);
      // The insert has to stand last: a pid enters path only if this frame really gets children,
      // so a frame with children is exactly one that owns its entry in path. Example: 1 and 2 name
      // each other as parent and top is 1. The walk opens 1, then 2, then 1 again; this time the
      // insert fails, so it stays a leaf, yet it still counts, and process_count ends at 3.
      if (it != parents.end() && !it->second.empty() && path.insert(*pid).second) {
        frame.children = &it->second;
        if (nodes) frame.node.children.reserve(it->second.size());
      }
    }
    stack.push_back(std::move(frame));
  };

  open(top, relation);
  while (true) {
    Frame& frame = stack.back();
    if (frame.children && frame.next < frame.children->size()) {
      // The index is advanced before open is called, because open pushes onto stack and may move
      // all frames, which leaves the reference dangling. The loop fetches a new one at each turn.
      const RelatedProcessComponent* child = (*frame.children)[frame.next++];
      open(*child, kTreeChild);  // frame is not used after this
      continue;
    }
    // Leaving the frame takes its pid off the path, so path holds ancestors only. The same pid may
    // therefore be expanded again in a sibling branch; only a repeat below itself is stopped.
    if (frame.children) path.erase(*frame.component->component.process_id);
    if (nodes) {
      ProcessTreeNodeReport& node = frame.node;
      node.subtree_cpu_percent = frame.sum.cpu_percent;
      node.subtree_memory_bytes = frame.sum.memory_bytes;
      node.subtree_process_count = frame.sum.process_count;
      // The count starts at 1 for the component itself, so 2 means at least one child was opened
      // below it.
      if (frame.sum.process_count >= 2) node.status_label = std::string(kGroupStatus);
      // All children are closed by now and carry their final subtree figures, so the sort sees
      // complete nodes.
      sort_all(node.children, process_tree_child_before);
    }
    if (stack.size() == 1) {
      if (nodes) *built = std::move(frame.node);
      return frame.sum;
    }
    // The frame is moved out before the pop destroys it; only then is the parent the top of the
    // stack and able to take the sum and the node.
    Frame done = std::move(frame);
    stack.pop_back();
    Frame& parent = stack.back();
    add(parent.sum, done.sum);
    if (nodes) parent.node.children.push_back(std::move(done.node));
  }
}

// A process component of the group, with the parent it names when that is a group pid.
struct Member {
  // Points into the flattened component vector of build_process_tree_report, which must stay in
  // place as long as members are in use.
  const RelatedProcessComponent* related;
  // Stays set when root_the_loops turns the member into a root, so is_root decides what is a root,
  // not an empty parent.
  std::optional<std::uint32_t> parent;
};

// Parent links that only form loops reach no root: nothing of such a loop, or of what
// hangs below it, would show. The first of each loop's processes in member order becomes
// a root instead, its link to its parent dropped. Afterwards every member shows.
void root_the_loops(const std::vector<Member>& members, ProcessParentMap& parents,
                    std::vector<bool>& is_root) {
  // Several components may carry the same pid; try_emplace keeps the lowest member index for it.
  std::unordered_map<std::uint32_t, std::size_t> first_carrier;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (const auto pid = members[i].related->component.process_id) first_carrier.try_emplace(*pid, i);
  }
  // Pids that can be reached from some root by following parents downwards.
  std::unordered_set<std::uint32_t> reached;
  std::vector<std::uint32_t> queue;
  // Marks a pid and everything below it. A pid that is already marked was followed to the end when
  // it was marked, so returning early loses nothing. Children without a pid are passed over, since
  // nobody can name them as parent.
  const auto reach = [&](std::uint32_t from) {
    if (!reached.insert(from).second) return;
    queue.push_back(from);
    while (!queue.empty()) {
      const std::uint32_t pid = queue.back();
      queue.pop_back();
      const auto it = parents.find(pid);
      if (it == parents.end()) continue;
      for (const RelatedProcessComponent* child : it->second) {
        const auto child_pid = child->component.process_id;
        if (child_pid && reached.insert(*child_pid).second) queue.push_back(*child_pid);
      }
    }
  };
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto pid = members[i].related->component.process_id;
    if (is_root[i] && pid) reach(*pid);
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    // A member that is no root always has a parent set, so the root test must come first. One pass
    // settles a member: every pid of its chain hangs below the chosen one through its first
    // carrier, so the call to reach at the end marks them all.
    while (!is_root[i] && !reached.contains(*members[i].parent)) {
      // Up the first carriers of each parent pid until a pid repeats: those from its
      // first occurrence on form the loop. Every pid met is unreached, so its first
      // carrier is no root and names a group pid as its parent.
      std::vector<std::uint32_t> chain;
      std::unordered_map<std::uint32_t, std::size_t> seen;
      std::uint32_t pid = *members[i].parent;
      // Example: the member names 30, 30 names 20, and 20 and 10 name each other. The chain grows
      // to 30, 20, 10, then 20 repeats with index 1. The loop is therefore 20 and 10, while 30
      // only hangs below it and keeps its link.
      while (seen.emplace(pid, chain.size()).second) {
        chain.push_back(pid);
        pid = *members[first_carrier.at(pid)].parent;
      }
      std::size_t chosen = members.size();
      for (std::size_t k = seen.at(pid); k < chain.size(); ++k) {
        chosen = std::min(chosen, first_carrier.at(chain[k]));
      }
      auto& siblings = parents.at(*members[chosen].parent);
      // The search compares addresses, so only the chosen component loses its link; another one
      // with the same pid stays where it is.
      siblings.erase(std::find(siblings.begin(), siblings.end(), members[chosen].related));
      is_root[chosen] = true;
      reach(*members[chosen].related->component.process_id);
    }
  }
}

// Only presence is tested, so a repository root that is set wins over the workspace path, and
// either wins over the component's own cwd.
std::optional<std::string> context_cwd(const ComponentSnapshot& component) {
  if (component.adapter_context) {
    const auto& context = *component.adapter_context;
    if (context.repo_root) return context.repo_root;
    if (context.workspace_path) return context.workspace_path;
  }
  return component.cwd;
}

// A node of the seed's own adapter component: zero figures, the seed as owner.
ProcessTreeNodeReport adapter_node(const EntitySnapshot& seed, const ComponentSnapshot& component,
                                   std::string_view relation) {
  // The subtree fields are left at their defaults here; for a session the caller fills them with
  // the sums over all process roots.
  ProcessTreeNodeReport node;
  node.title = component.title;
  node.pid = component.process_id;
  node.relation = std::string(relation);
  node.owner_entity_id = seed.entity_id;
  node.owner_display_name = seed.display_name;
  node.badges = seed.badges;
  node.user = component.user;
  node.cwd = context_cwd(component);
  node.adapter_label = adapter_label(component.adapter_context);
  if (component.adapter_context) node.status_label = component.adapter_context->status;
  return node;
}

}  // namespace

// A missing context and the Unknown kind both give no label, and the two VS Code kinds share one.
std::optional<std::string> adapter_label(
    const std::optional<halvern_model::AdapterContextSnapshot>& context) {
  if (!context) return std::nullopt;
  switch (context->kind) {
    case AdapterContextKind::ChromiumTab: return "chromium";
    case AdapterContextKind::DockerContainer: return "docker";
    case AdapterContextKind::PrivilegedSocket: return "helper";
    case AdapterContextKind::TarnelSession: return std::string(kTarnelLabel);
    case AdapterContextKind::VsCodeWorkspace:
    case AdapterContextKind::VsCodeRuntime: return "vscode";
    case AdapterContextKind::Unknown: break;
  }
  return std::nullopt;
}

SubtreeAggregate subtree_aggregate(const RelatedProcessComponent& component,
                                   const ProcessParentMap& parents) {
  // With no target for nodes, walk makes no use of the relation passed here.
  return walk(component, parents, nullptr, kTreeChild);
}

ProcessTreeNodeReport process_tree_node(const RelatedProcessComponent& component,
                                        const ProcessParentMap& parents, std::string_view relation) {
  ProcessTreeNodeReport node;
  walk(component, parents, &node, relation);
  return node;
}

std::expected<ProcessTreeReport, std::string> build_process_tree_report(
    const halvern_model::SystemSnapshot& snapshot, std::string_view entity_id) {
  const auto& entities = snapshot.entities;
  const auto seed_it = std::find_if(entities.begin(), entities.end(),
                                    [entity_id](const EntitySnapshot& e) { return e.entity_id == entity_id; });
  if (seed_it == entities.end()) return std::unexpected("Unknown entity_id: " + std::string(entity_id));
  const EntitySnapshot& seed = *seed_it;
  // The subtraction gives a valid index only because the end iterator was ruled out above;
  // grouping_scope reads entities[seed] without a check.
  const GroupingScope scope =
      grouping_scope(entities, static_cast<std::size_t>(seed_it - entities.begin()));

  ProcessTreeReport report;
  report.captured_at_millis = snapshot.captured_at_millis;
  report.root_entity_id = seed.entity_id;
  report.root_display_name = seed.display_name;
  report.seed_entity_ids = {seed.entity_id};
  // Counts the seed's own processes only; expanded_process_count further down covers the whole
  // group.
  report.grouped_process_count =
      count_of(static_cast<std::size_t>(std::count_if(seed.components.begin(), seed.components.end(),
                                                      [](const auto& c) { return is_process(c); })));
  report.grouping_reasons = scope.reasons;

  std::size_t component_count = 0;
  for (const std::size_t i : scope.group) component_count += entities[i].components.size();
  std::vector<RelatedProcessComponent> related;
  related.reserve(component_count);  // members point into it
  for (const std::size_t i : scope.group) {
    const EntitySnapshot& entity = entities[i];
    report.expanded_entity_ids.push_back(entity.entity_id);
    for (const ComponentSnapshot& component : entity.components) {
      related.push_back({entity.entity_id, entity.display_name, component, entity.badges});
    }
  }

  std::vector<Member> members;
  std::unordered_set<std::uint32_t> group_pids;
  // Pointers are taken only now that the vector is complete. Its reserved space is used up
  // exactly, so one more push_back could move the elements and leave members and parents dangling.
  for (const RelatedProcessComponent& r : related) {
    if (!is_process(r.component)) continue;
    members.push_back({&r, std::nullopt});
    if (r.component.process_id) group_pids.insert(*r.component.process_id);
  }
  report.expanded_process_count = count_of(members.size());

  ProcessParentMap parents;
  std::vector<bool> is_root(members.size(), false);
  // A second loop is needed because a child may be listed before its parent: group_pids has to be
  // complete before a parent pid can be judged to lie outside the group.
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto parent = extract_parent_pid(members[i].related->component.parent_summary);
    if (parent && group_pids.contains(*parent)) {
      members[i].parent = parent;
      parents[*parent].push_back(members[i].related);
    } else {
      is_root[i] = true;
    }
  }
  root_the_loops(members, parents, is_root);

  const bool has_session = std::any_of(seed.components.begin(), seed.components.end(),
                                       [](const ComponentSnapshot& c) { return is_session(c); });
  std::vector<ProcessTreeNodeReport> roots;
  // Summed from finished roots only, each of which already includes everything below it, so no
  // descendant is added a second time here.
  SubtreeAggregate all_roots{0, 0, 0};
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!is_root[i]) continue;
    roots.push_back(process_tree_node(*members[i].related, parents,
                                      has_session ? kTreeSessionChild : kTreeProcessRoot));
    const ProcessTreeNodeReport& node = roots.back();
    add(all_roots, {node.subtree_memory_bytes, node.subtree_cpu_percent, node.subtree_process_count});
  }
  sort_all(roots, process_tree_root_before);

  for (const ComponentSnapshot& component : seed.components) {
    if (!is_session(component)) continue;
    ProcessTreeNodeReport node = adapter_node(seed, component, kTreeAdapterRoot);
    node.adapter_label = std::string(kTarnelLabel);
    node.subtree_cpu_percent = all_roots.cpu_percent;
    node.subtree_memory_bytes = all_roots.memory_bytes;
    node.subtree_process_count = all_roots.process_count;
    // Copied, not moved, because the seed may have several sessions. Each then shows the full set
    // of process roots with the same totals, so the figures of report.roots must not be added up
    // across sessions.
    node.children = roots;
    report.roots.push_back(std::move(node));
  }
  if (!has_session) report.roots = std::move(roots);
  // These follow in component order, after the sorted roots. Only the seed's adapter components
  // are shown; those of other entities in the group get no node.
  for (const ComponentSnapshot& component : seed.components) {
    if (component.kind != ComponentKind::AdapterContext || is_session(component)) continue;
    report.roots.push_back(adapter_node(seed, component, kTreeAdapter));
  }
  return report;
}

DataResult<std::string> entity_process_tree_json(const HalvernMcpDataSource& source,
                                                 std::string_view entity_id) {
  auto snapshot = source.latest_snapshot();
  if (!snapshot) return std::unexpected(std::move(snapshot).error());
  // An unknown entity id comes back as an error, just like a failure to get the snapshot.
  auto report = build_process_tree_report(*snapshot, entity_id);
  if (!report) return std::unexpected(std::move(report).error());
  return report_json_text(*report);
}

}  // namespace halvern_mcp::reports::process::process_tree
