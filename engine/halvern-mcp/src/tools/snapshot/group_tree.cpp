// The family of one entity: every other entity of the snapshot that shares a session, a
// repository, a workspace, a grouping hint or a launcher with it.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/mcp/tools/snapshot.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::tools::snapshot::tool_entity_group_tree {
namespace {

using halvern_model::EntitySnapshot;

// What one entity can be related by. grouping_hint points into the entity it was built from, so
// the keys must not outlive the snapshot.
struct FamilyKeys {
  std::set<std::string> sessions;
  std::set<std::string> repositories;
  std::set<std::string> workspaces;
  const std::optional<std::string>* grouping_hint = nullptr;  // compared as it stands
  std::string launcher;  // normalized; empty for none or a launcher every session shares
};

// Skips missing and empty values; otherwise two entities with an empty session id would count as
// sharing a session.
void add_key(std::set<std::string>& keys, const std::optional<std::string>& value) {
  if (value && !value->empty()) keys.insert(*value);
}

// Gathers the keys of all components into one set per kind, so a single matching component is
// enough to relate two entities.
[[nodiscard]] FamilyKeys family_keys(const EntitySnapshot& entity) {
  FamilyKeys keys;
  for (const auto& component : entity.components) {
    if (!component.adapter_context) continue;
    const auto& context = *component.adapter_context;
    add_key(keys.sessions, context.session_id);
    add_key(keys.repositories, context.repo_root);
    add_key(keys.workspaces, context.workspace_path);
  }
  keys.grouping_hint = &entity.grouping_suggestion;
  keys.launcher = normalized_group_value(entity.launcher_summary);
  return keys;
}

// Compares whole strings exactly; an empty set shares nothing.
[[nodiscard]] bool share_a_key(const std::set<std::string>& a, const std::set<std::string>& b) {
  for (const auto& key : a) {
    if (b.contains(key)) return true;
  }
  return false;
}

// The first relation that holds, tried from the closest tie to the loosest; none when
// the candidate is not family.
[[nodiscard]] std::optional<std::string_view> relation_of(const FamilyKeys& root, const FamilyKeys& candidate) {
  // The order decides the label: a candidate that shares both a session and a repository is
  // reported as "shared-session" alone.
  if (share_a_key(root.sessions, candidate.sessions)) return "shared-session";
  if (share_a_key(root.repositories, candidate.repositories)) return "shared-repo";
  if (share_a_key(root.workspaces, candidate.workspaces)) return "shared-workspace";
  // Relies on family_keys having set the pointer; a default-constructed FamilyKeys would be a null
  // dereference here.
  const auto& root_hint = *root.grouping_hint;
  const auto& candidate_hint = *candidate.grouping_hint;
  // Only the root's hint is tested for being empty, because a candidate hint equal to it is then
  // not empty either.
  if (root_hint && !root_hint->empty() && candidate_hint && *candidate_hint == *root_hint)
    return "shared-grouping-hint";
  if (!root.launcher.empty() && root.launcher == candidate.launcher) return "shared-launcher";
  return std::nullopt;
}

// Leaves children empty. Only build adds any, and only to the root, so the tree is one level deep.
[[nodiscard]] GroupTreeNode node_of(const EntitySnapshot& entity, std::string_view relation) {
  GroupTreeNode node;
  node.entity_id = entity.entity_id;
  node.display_name = entity.display_name;
  node.relation = std::string(relation);
  node.friction = entity.friction.total_score;
  node.cpu_percent = entity.metrics.cpu_percent;
  node.memory_bytes = entity.metrics.memory_resident_bytes;
  node.process_count = entity.metrics.process_count;
  node.badges = entity.badges;
  node.recent_change_summary = entity.recent_change_summary;
  return node;
}

}  // namespace

// Returns nullopt when no entity has the requested id; if several do, the first is the root.
std::optional<Response> build(const halvern_model::SystemSnapshot& snapshot, const std::string& root_entity_id) {
  const EntitySnapshot* root = nullptr;
  for (const auto& entity : snapshot.entities) {
    if (entity.entity_id == root_entity_id) {
      root = &entity;
      break;
    }
  }
  if (root == nullptr) return std::nullopt;

  const FamilyKeys root_keys = family_keys(*root);
  Response response;
  response.captured_at_millis = snapshot.captured_at_millis;
  response.root_entity_id = root->entity_id;
  // Starts with the root's own processes. A root with 3 and relatives with 2 and 4 end at 9.
  response.grouped_process_count = root->metrics.process_count;
  response.tree = node_of(*root, "selected-root");

  // A set, so a relation held by several relatives is listed once and the list comes out in
  // alphabetical order.
  std::set<std::string> relations;
  for (const auto& candidate : snapshot.entities) {
    // Another entity carrying the root's id is the root seen twice, never its own child.
    if (candidate.entity_id == root->entity_id) continue;
    // Candidates are compared with the root, never with each other, so an entity tied only to one
    // of the children is left out.
    const auto relation = relation_of(root_keys, family_keys(candidate));
    if (!relation) continue;
    relations.emplace(*relation);
    response.grouped_process_count =
        halvern_platform::saturating_add(response.grouped_process_count, candidate.metrics.process_count);
    response.tree.children.push_back(node_of(candidate, *relation));
  }
  sort_all(response.tree.children, group_tree_before);
  // The added one is the root, which is not among its own children; an entity without relatives
  // gives 1.
  response.grouped_entity_count = response.tree.children.size() + 1;
  response.relations.assign(relations.begin(), relations.end());
  return response;
}

}  // namespace halvern_mcp::tools::snapshot::tool_entity_group_tree
