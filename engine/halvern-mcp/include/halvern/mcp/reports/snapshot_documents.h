// halvern/mcp/reports/snapshot_documents.h
//
// The records of the snapshot and finding family: host alerts, top findings, recent
// changes, the current-snapshot answer, anomaly explanations, recommendations,
// capability status items and the entity group tree.
//
//   auto envelope = SnapshotEnvelope::updated(std::move(snapshot), true, 50);
//   std::string text = report_value_text(envelope);  // {"sequence":..,"snapshot":..}
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/capability.h"
#include "halvern/model/json_document.h"
#include "halvern/model/record.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/policy/severity.h"

namespace halvern_mcp {

using halvern_policy::SeverityBand;

// One host-level alert of the current snapshot.
struct HostAlert {
  std::string id;  // kebab-case alert kind, such as "host-memory-pressure"
  SeverityBand severity = SeverityBand::Info;
  std::string category;  // "memory-pressure" or "wakeups"
  std::string title;
  std::string detail;
  halvern_model::Json metrics = halvern_model::Json::object();  // measured values by name
  std::vector<std::string> entity_ids;
  friend bool operator==(const HostAlert&, const HostAlert&) = default;
};
// clang-format off
HALVERN_RECORD(HostAlert,
               required("id", &Self::id),
               required("severity", &Self::severity),
               required("category", &Self::category),
               required("title", &Self::title),
               required("detail", &Self::detail),
               required("metrics", &Self::metrics),
               required("entity_ids", &Self::entity_ids));
// clang-format on
HALVERN_REPORT_WRITERS(HostAlert, ValueOnly);

// One of the highest-signal findings across host load, diagnostics, history health and
// friction groups.
struct TopFinding {
  std::string id;
  SeverityBand severity = SeverityBand::Info;
  std::string title;
  std::string detail;
  std::string source;  // "entity" for findings about an entity
  std::vector<std::string> entity_ids;
  std::optional<std::string> recommendation;
  friend bool operator==(const TopFinding&, const TopFinding&) = default;
};
// clang-format off
HALVERN_RECORD(TopFinding,
               required("id", &Self::id),
               required("severity", &Self::severity),
               required("title", &Self::title),
               required("detail", &Self::detail),
               required("source", &Self::source),
               required("entity_ids", &Self::entity_ids),
               none_if_absent("recommendation", &Self::recommendation));
// clang-format on
HALVERN_REPORT_WRITERS(TopFinding, ValueOnly);

// One entry of the recent-changes feed.
struct RecentChangeItem {
  std::uint64_t timestamp_millis = 0;
  SeverityBand severity = SeverityBand::Info;
  std::string source;  // a timeline category in lowercase, "entity-summary", ...
  std::optional<std::string> entity_id;
  std::string title;
  std::string detail;
  friend bool operator==(const RecentChangeItem&, const RecentChangeItem&) = default;
};
// clang-format off
HALVERN_RECORD(RecentChangeItem,
               required("timestamp_millis", &Self::timestamp_millis),
               required("severity", &Self::severity),
               required("source", &Self::source),
               none_if_absent("entity_id", &Self::entity_id),
               required("title", &Self::title),
               required("detail", &Self::detail));
// clang-format on
HALVERN_REPORT_WRITERS(RecentChangeItem, Both);

// The current-snapshot answer when the snapshot has advanced past the caller's sequence.
// The member is_updated is written under the key "updated" (the name is taken by the
// constructor function).
struct SnapshotEnvelope {
  bool is_updated = true;
  std::uint64_t sequence = 0;
  halvern_model::SystemSnapshot snapshot;

  // Takes the snapshot over; with limit_entities, keeps its first max(limit, 1) entities.
  [[nodiscard]] static SnapshotEnvelope updated(halvern_model::SystemSnapshot snapshot,
                                                bool limit_entities, std::size_t limit);
  friend bool operator==(const SnapshotEnvelope&, const SnapshotEnvelope&) = default;
};
// clang-format off
HALVERN_RECORD(SnapshotEnvelope,
               required("updated", &Self::is_updated),
               required("sequence", &Self::sequence),
               required("snapshot", &Self::snapshot));
// clang-format on
HALVERN_REPORT_WRITERS(SnapshotEnvelope, ValueOnly);

// The current-snapshot answer when the latest sequence has not advanced past the one
// the caller passed: {"sequence":N,"updated":false}.
struct SnapshotNotAdvanced {
  bool updated = false;
  std::uint64_t sequence = 0;  // the latest sequence
  friend bool operator==(const SnapshotNotAdvanced&, const SnapshotNotAdvanced&) = default;
};
// clang-format off
HALVERN_RECORD(SnapshotNotAdvanced,
               required("updated", &Self::updated),
               required("sequence", &Self::sequence));
// clang-format on
HALVERN_REPORT_WRITERS(SnapshotNotAdvanced, ValueOnly);

// One metric of an entity that moved over the window.
struct AnomalyDriver {
  std::string metric;  // "friction", "cpu_percent", "memory_bytes", ...
  double before = 0;   // mean of the earlier samples
  double after = 0;    // the latest value
  double delta = 0;
  std::string summary;
  friend bool operator==(const AnomalyDriver&, const AnomalyDriver&) = default;
};
// clang-format off
HALVERN_RECORD(AnomalyDriver,
               required("metric", &Self::metric),
               required("before", &Self::before),
               required("after", &Self::after),
               required("delta", &Self::delta),
               required("summary", &Self::summary));
// clang-format on
HALVERN_REPORT_WRITERS(AnomalyDriver, Both);

// Why one entity is anomalous over the chosen window.
struct AnomalyExplanation {
  std::string entity_id;
  std::string display_name;
  SeverityBand severity = SeverityBand::Info;
  std::string summary;
  std::optional<std::string> recent_change_summary;
  std::vector<AnomalyDriver> drivers;
  std::vector<RecentChangeItem> supporting_events;
  friend bool operator==(const AnomalyExplanation&, const AnomalyExplanation&) = default;
};
// clang-format off
HALVERN_RECORD(AnomalyExplanation,
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               required("severity", &Self::severity),
               required("summary", &Self::summary),
               none_if_absent("recent_change_summary", &Self::recent_change_summary),
               required("drivers", &Self::drivers),
               required("supporting_events", &Self::supporting_events));
// clang-format on
HALVERN_REPORT_WRITERS(AnomalyExplanation, Both);

// One structured remediation recommendation. The last three keys are left out when
// they have no value.
struct RecommendationItem {
  SeverityBand severity = SeverityBand::Info;
  std::string title;
  std::string detail;
  std::optional<std::string> entity_id;
  std::string source;  // "host", "history", "diagnostics", "mcp", "halvern-self", ...
  std::string expected_benefit;
  std::optional<std::string> suggested_action;  // a process action name
  std::optional<std::uint32_t> target_pid;
  std::optional<std::string> target_label;
  friend bool operator==(const RecommendationItem&, const RecommendationItem&) = default;
};
// clang-format off
HALVERN_RECORD(RecommendationItem,
               required("severity", &Self::severity),
               required("title", &Self::title),
               required("detail", &Self::detail),
               none_if_absent("entity_id", &Self::entity_id),
               required("source", &Self::source),
               required("expected_benefit", &Self::expected_benefit),
               omitted_if_none("suggested_action", &Self::suggested_action),
               omitted_if_none("target_pid", &Self::target_pid),
               omitted_if_none("target_label", &Self::target_label));
// clang-format on
HALVERN_REPORT_WRITERS(RecommendationItem, ValueOnly);

// The state of one permission or integration with the labels that tell the operator
// what to do. Kind, state and health are the variant names ("FullDiskAccess"), not the
// snapshot's kebab-case names.
struct CapabilityStatusItem {
  std::string kind;
  std::string state;
  std::string health;
  std::string operator_label;
  std::string action_label;
  std::string detail;
  std::uint64_t last_updated_millis = 0;
  SeverityBand severity = SeverityBand::Info;
  friend bool operator==(const CapabilityStatusItem&, const CapabilityStatusItem&) = default;
};
// clang-format off
HALVERN_RECORD(CapabilityStatusItem,
               required("kind", &Self::kind),
               required("state", &Self::state),
               required("health", &Self::health),
               required("operator_label", &Self::operator_label),
               required("action_label", &Self::action_label),
               required("detail", &Self::detail),
               required("last_updated_millis", &Self::last_updated_millis),
               required("severity", &Self::severity));
// clang-format on
HALVERN_REPORT_WRITERS(CapabilityStatusItem, ValueOnly);

// Critical when Denied; warning when Requested, or Granted with health Degraded; else info.
[[nodiscard]] SeverityBand capability_status_severity(halvern_model::CapabilityState state,
                                                      halvern_model::CapabilityHealth health);

// The item of one snapshot capability with its two labels.
[[nodiscard]] CapabilityStatusItem capability_status_item(
    const halvern_model::CapabilitySnapshot& capability, std::string operator_label,
    std::string action_label);

// One entity in the grouped family view of an entity.
struct GroupTreeNode {
  std::string entity_id;
  std::string display_name;
  std::string relation;  // "selected-root", "shared-session", "shared-repo", ...
  float friction = 0;
  float cpu_percent = 0;
  std::uint64_t memory_bytes = 0;
  std::uint32_t process_count = 0;
  std::vector<std::string> badges;
  std::optional<std::string> recent_change_summary;
  std::vector<GroupTreeNode> children;
  friend bool operator==(const GroupTreeNode&, const GroupTreeNode&) = default;
};
// clang-format off
HALVERN_RECORD(GroupTreeNode,
               required("entity_id", &Self::entity_id),
               required("display_name", &Self::display_name),
               required("relation", &Self::relation),
               required("friction", &Self::friction),
               required("cpu_percent", &Self::cpu_percent),
               required("memory_bytes", &Self::memory_bytes),
               required("process_count", &Self::process_count),
               required("badges", &Self::badges),
               none_if_absent("recent_change_summary", &Self::recent_change_summary),
               required("children", &Self::children));
// clang-format on
HALVERN_REPORT_WRITERS(GroupTreeNode, ValueOnly);

}  // namespace halvern_mcp
