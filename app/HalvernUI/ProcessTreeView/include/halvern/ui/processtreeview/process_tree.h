// halvern/ui/processtreeview/process_tree.h
//
// The process tree of one entity: the seeds widened to the entities their processes
// launched (and the live Tarnel entities that share their sessions or repositories), those
// entities' processes nested by parent pid with subtree totals, siblings by load, and rows
// for the entity's adapter contexts, a Tarnel session with the rows its detail text names.
// Pure and reentrant: nothing outlives a call.
//
//   auto rows = halvern_ui::buildTree(entity, snapshot.entities, seeds);
//   for (const TreeNode& row : rows) ... row.depth, row.title, row.cpuPercent ...
#pragma once

#include <QRegularExpression>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "halvern/bindings/records.h"

namespace halvern_ui {

using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntitySnapshot;

enum class NodeEmphasis : std::uint8_t { normal, warning, critical };

// One row of the tree.
struct TreeNode {
  std::string title;
  std::optional<std::uint32_t> pid;
  ComponentKind kind = ComponentKind::Process;
  std::optional<std::string> detail;
  int depth = 0;
  // The subtree's sum on a process row, the session totals on a Tarnel session row.
  float cpuPercent = 0;
  std::uint64_t memoryBytes = 0;
  std::int64_t processCount = 0;
  std::optional<std::string> ownerName;
  bool isPrimaryEntity = false;
  std::optional<std::string> user;
  std::optional<std::string> cwd;
  std::optional<std::string> provenance;
  std::optional<std::string> launchedBy;
  std::optional<std::string> adapterLabel;
  std::optional<std::string> statusLabel;
  NodeEmphasis emphasis = NodeEmphasis::normal;
  bool isRoot = false;
  friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

// A component of a related entity, viewing the entity it came from: valid while the
// entities live.
struct RelatedComponent {
  const ComponentSnapshot* component = nullptr;
  std::string_view ownerName;
  bool isPrimaryEntity = false;
};

struct SubtreeAggregate {
  float cpuPercent = 0;
  std::uint64_t memoryBytes = 0;
  std::int64_t processCount = 0;
  std::uint32_t threadCount = 0;
  friend bool operator==(const SubtreeAggregate&, const SubtreeAggregate&) = default;
};

// Children by parent pid, each list in component order.
using ProcessChildren = std::unordered_map<std::uint32_t, std::vector<RelatedComponent>>;

// The pid after the first "pid " of a parent summary: the run of numeric characters there,
// when it is all ASCII digits and fits 32 bits ("zsh (pid 412)" gives 412, "pid ٤٢" none).
[[nodiscard]] std::optional<std::uint32_t> parentPidFromSummary(const std::optional<std::string>& summary);

// The smallest set of entities closed under the relation, in the order of candidates: the
// seeds, entities with a process whose parent is one of theirs, and live Tarnel entities
// sharing a seed's AI session or lying within a seed's repository root.
[[nodiscard]] std::vector<EntitySnapshot> relatedEntities(std::span<const EntitySnapshot> seeds,
                                                          std::span<const EntitySnapshot> candidates);
// The same set as positions in candidates, ascending, without copying an entity.
[[nodiscard]] std::vector<std::size_t> relatedEntityIndices(std::span<const EntitySnapshot> seeds,
                                                            std::span<const EntitySnapshot> candidates);

// A root path relates a path that equals it or continues past a "/" after it; the empty
// root relates nothing.
[[nodiscard]] bool pathWithinRoot(std::string_view path, std::string_view root);

// The rows in display order.
[[nodiscard]] std::vector<TreeNode> buildTree(const EntitySnapshot& entity, std::span<const EntitySnapshot> allEntities,
                                              std::span<const EntitySnapshot> seedEntities);
// The same over related entities already found (relatedEntityIndices of the seeds).
[[nodiscard]] std::vector<TreeNode> buildTreeOver(const EntitySnapshot& entity,
                                                  std::span<const EntitySnapshot> allEntities,
                                                  std::span<const std::size_t> related);

// The component with its descendants; a descendant whose pid is already on the path from
// the component is cut (parent loops among shared pids), adding nothing.
[[nodiscard]] SubtreeAggregate subtreeAggregate(const RelatedComponent& component, const ProcessChildren& children);
[[nodiscard]] SubtreeAggregate aggregateTotals(std::span<const SubtreeAggregate> aggregates);
// The component's row and, depth-first, its descendants' in sibling order; a descendant
// whose pid is already on the path gets no row.
void appendProcessNode(const RelatedComponent& component, int depth, bool isRoot, const ProcessChildren& children,
                       std::vector<TreeNode>& into);
[[nodiscard]] TreeNode makeProcessNode(const RelatedComponent& component, const SubtreeAggregate& aggregate, int depth,
                                       bool isRoot);
[[nodiscard]] std::optional<std::string> processDetail(const ComponentSnapshot& component,
                                                       const SubtreeAggregate& aggregate);
[[nodiscard]] NodeEmphasis adapterEmphasis(const std::optional<std::string>& status);
// The rows a Tarnel session's detail text names: its active run, turns, delegated child
// sessions and pending approval.
[[nodiscard]] std::vector<TreeNode> syntheticTarnelNodes(const ComponentSnapshot& session, int depth);
// Group 1 of the first match in text, when the pattern has it and it took part.
[[nodiscard]] std::optional<std::string> capture(const std::optional<std::string>& text,
                                                 const QRegularExpression& pattern);
// From "permission to" (any case) to the end, trimmed.
[[nodiscard]] std::optional<std::string> statusApprovalDetail(const std::optional<std::string>& text);

// The three session patterns, compiled once (Unicode properties: \d takes every decimal digit).
[[nodiscard]] const QRegularExpression& activeRunPattern();
[[nodiscard]] const QRegularExpression& turnsPattern();
[[nodiscard]] const QRegularExpression& childSessionsPattern();

}  // namespace halvern_ui
