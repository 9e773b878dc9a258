// halvern/mcp/tools/snapshot.h
//
// The result records of the snapshot, host and entity-family tools. Each is written
// through tool_json, so its keys appear in byte order whatever the field order here.
//
//   tools::snapshot::tool_host_alerts::Response response{snapshot.captured_at_millis, alerts};
//   return tool_json(response);
//
// halvern_current_snapshot answers with SnapshotEnvelope or SnapshotNotAdvanced, the
// entity-details and runtime-lag tools with the model's own records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/record.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::tools::snapshot {

// One entity of the host summary, in the snapshot's own order.
struct EntitySummary {
  std::string entity_id;
  std::string display_name;
  float friction = 0;  // the friction total
  float cpu_percent = 0;
  std::uint64_t memory_bytes = 0;  // resident
  std::vector<std::string> badges;
  std::optional<std::string> recent_change_summary;  // null when absent
  friend bool operator==(const EntitySummary&, const EntitySummary&) = default;
};
// clang-format off
HALVERN_RECORD(EntitySummary,
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               required("friction", &Self::friction),
               required("cpu_percent", &Self::cpu_percent),
               required("memory_bytes", &Self::memory_bytes),
               required("badges", &Self::badges),
               none_if_absent("recent_change_summary", &Self::recent_change_summary));
// clang-format on
HALVERN_REPORT_WRITERS(EntitySummary, ValueOnly);

// halvern_host_summary: the host, the capability states by display name
// ("FullDiskAccess" -> "Granted") and the first entities.
struct HostSummary {
  std::uint64_t sequence = 0;
  std::uint64_t captured_at_millis = 0;
  halvern_model::HostSnapshot host;
  std::map<std::string, std::string> capability_states;
  std::vector<EntitySummary> top_entities;
  friend bool operator==(const HostSummary&, const HostSummary&) = default;
};
// clang-format off
HALVERN_RECORD(HostSummary,
               required("sequence", &Self::sequence),
               required("captured_at_millis", &Self::captured_at_millis),
               required("host", &Self::host),
               required("capability_states", &Self::capability_states),
               required("top_entities", &Self::top_entities));
// clang-format on
HALVERN_REPORT_WRITERS(HostSummary, ValueOnly);

namespace tool_host_alerts {
struct Response {
  std::uint64_t captured_at_millis = 0;
  std::vector<HostAlert> alerts;
  friend bool operator==(const Response&, const Response&) = default;
};
// clang-format off
HALVERN_RECORD(Response,
               required("captured_at_millis", &Self::captured_at_millis),
               required("alerts", &Self::alerts));
// clang-format on
HALVERN_REPORT_WRITERS(Response, ValueOnly);
}  // namespace tool_host_alerts

namespace tool_top_findings {
struct Response {
  std::uint64_t captured_at_millis = 0;
  std::vector<TopFinding> findings;
  friend bool operator==(const Response&, const Response&) = default;
};
// clang-format off
HALVERN_RECORD(Response,
               required("captured_at_millis", &Self::captured_at_millis),
               required("findings", &Self::findings));
// clang-format on
HALVERN_REPORT_WRITERS(Response, ValueOnly);
}  // namespace tool_top_findings

namespace tool_recent_changes {
struct Response {
  std::uint64_t captured_at_millis = 0;
  std::uint64_t window_minutes = 0;  // as requested, before the conversion to ms
  std::vector<RecentChangeItem> changes;
  friend bool operator==(const Response&, const Response&) = default;
};
// clang-format off
HALVERN_RECORD(Response,
               required("captured_at_millis", &Self::captured_at_millis),
               required("window_minutes", &Self::window_minutes),
               required("changes", &Self::changes));
// clang-format on
HALVERN_REPORT_WRITERS(Response, ValueOnly);
}  // namespace tool_recent_changes

namespace tool_capability_status {
struct Response {
  std::uint64_t captured_at_millis = 0;
  // Always holds "critical", "ok" and "warning", also when 0.
  std::map<std::string, std::uint64_t> counts;
  std::vector<CapabilityStatusItem> capabilities;
  friend bool operator==(const Response&, const Response&) = default;
};
// clang-format off
HALVERN_RECORD(Response,
               required("captured_at_millis", &Self::captured_at_millis),
               required("counts", &Self::counts),
               required("capabilities", &Self::capabilities));
// clang-format on
HALVERN_REPORT_WRITERS(Response, ValueOnly);
}  // namespace tool_capability_status

namespace tool_entity_group_tree {
struct Response {
  std::uint64_t captured_at_millis = 0;
  std::string root_entity_id;
  std::uint64_t grouped_entity_count = 0;   // children and the root
  std::uint32_t grouped_process_count = 0;  // saturating sum over the same entities
  std::vector<std::string> relations;       // distinct, in byte order, never "selected-root"
  GroupTreeNode tree;
  friend bool operator==(const Response&, const Response&) = default;
};
// clang-format off
HALVERN_RECORD(Response,
               required("captured_at_millis", &Self::captured_at_millis),
               required("root_entity_id", &Self::root_entity_id),
               required("grouped_entity_count", &Self::grouped_entity_count),
               required("grouped_process_count", &Self::grouped_process_count),
               required("relations", &Self::relations),
               required("tree", &Self::tree));
// clang-format on
HALVERN_REPORT_WRITERS(Response, ValueOnly);

// The family of the first entity whose id equals root_entity_id byte for byte; none
// when no entity has it.
[[nodiscard]] std::optional<Response> build(const halvern_model::SystemSnapshot& snapshot,
                                            const std::string& root_entity_id);
}  // namespace tool_entity_group_tree

}  // namespace halvern_mcp::tools::snapshot
