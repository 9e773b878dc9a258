// halvern/mcp/reports/process/process_tree/process_tree.h
//
// What an entity really runs: its processes and the entities that belong with it
// (processes started below its own, live Tarnel entities of its session or repository),
// arranged as a forest by recorded parent pids with CPU, memory and process counts
// summed over every subtree, and its Tarnel sessions and other adapter contexts as nodes
// of their own.
//
//   auto report = build_process_tree_report(snapshot, "app:com.example.editor");
//   report->grouping_reasons;   // why further entities joined, in byte order
//   auto text = entity_process_tree_json(source, id);   // compact JSON or the error text
//
// Built from the snapshot alone; nothing is run. Parent links are taken as recorded,
// so a walk never descends into a pid already on its path from the root: a pid recorded
// under two entities below itself shows again without children, and processes whose
// links only form a loop get the first of the loop's processes, in snapshot order, as
// their root.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/model/components.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::reports::process::process_tree {

// The badge that lets an entity join by shared Tarnel session or repository.
inline constexpr std::string_view kTarnelLiveBadge = "tarnel-live";

// One component of a grouped entity, with the entity that owns it.
struct RelatedProcessComponent {
  std::string owner_entity_id;
  std::string owner_display_name;
  halvern_model::ComponentSnapshot component;
  std::vector<std::string> owner_badges;
};

// Parent pid -> the process components naming it as their parent, in the order they
// were appended. The components are owned by the caller.
using ProcessParentMap =
    std::unordered_map<std::uint32_t, std::vector<const RelatedProcessComponent*>>;

struct SubtreeAggregate {
  std::uint64_t memory_bytes = 0;
  float cpu_percent = 0;
  std::uint32_t process_count = 0;
  friend bool operator==(const SubtreeAggregate&, const SubtreeAggregate&) = default;
};

// The short label of an adapter context's kind: "chromium", "docker", "helper",
// "tarnel" or "vscode" (both editor kinds); none for an unknown kind or no context.
[[nodiscard]] std::optional<std::string> adapter_label(
    const std::optional<halvern_model::AdapterContextSnapshot>& context);

// Memory and process count summed as integers (held at their bounds), CPU as a 32-bit
// float sum, over component and everything below it, children in list order.
[[nodiscard]] SubtreeAggregate subtree_aggregate(const RelatedProcessComponent& component,
                                                 const ProcessParentMap& parents);

// The node of a process component with its whole subtree below it: children sorted by
// subtree CPU, highest first (NaN last), ties in list order, each with the relation
// "child".
[[nodiscard]] ProcessTreeNodeReport process_tree_node(const RelatedProcessComponent& component,
                                                      const ProcessParentMap& parents,
                                                      std::string_view relation);

// The process tree of the first entity whose id is entity_id, or
// "Unknown entity_id: {entity_id}".
[[nodiscard]] std::expected<ProcessTreeReport, std::string> build_process_tree_report(
    const halvern_model::SystemSnapshot& snapshot, std::string_view entity_id);

// The tree over the latest snapshot as compact JSON, or the error text of the snapshot
// read or of the builder, unchanged.
[[nodiscard]] DataResult<std::string> entity_process_tree_json(const HalvernMcpDataSource& source,
                                                               std::string_view entity_id);

}  // namespace halvern_mcp::reports::process::process_tree
