// halvern/mcp/reports/item_rules.h
//
// The per-element rules of the report lists: what one AI entity, capability, burst
// driver, snapshot group, diagnostics event or timeline event becomes in its list.
// The report builders choose the inputs and windows and only assemble the results.
//
//   for (const auto* agent : ai_entities(snapshot))
//     if (auto approval = ai_approval(*agent)) approvals.push_back(std::move(*approval));
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/ai_runtime_documents.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/capability.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp {

// ---- AI runtime report -------------------------------------------------------------

// The snapshot's AI agent entities, in snapshot order.
[[nodiscard]] EntityRefs ai_entities(const halvern_model::SystemSnapshot& snapshot);

// The session id of the entity's first Tarnel session component.
[[nodiscard]] std::optional<std::string> ai_session_id(const halvern_model::EntitySnapshot& entity);

// The approval record of an entity that waits for approval; none otherwise.
[[nodiscard]] std::optional<AiApprovalReport> ai_approval(
    const halvern_model::EntitySnapshot& entity);

// The count of the first "<n> child sessions" in the text (words compared without ASCII
// case, an optional leading "+"); none without one.
[[nodiscard]] std::optional<std::uint64_t> child_session_count(std::string_view text);

// The delegation record of an entity whose text names 1 or more child sessions.
[[nodiscard]] std::optional<AiDelegationReport> ai_delegation(
    const halvern_model::EntitySnapshot& entity);

struct AiTrendKey {
  std::string provider;
  std::optional<std::string> workspace;
  friend bool operator==(const AiTrendKey&, const AiTrendKey&) = default;
};

// The (provider, workspace) of each runtime group, in group order.
[[nodiscard]] std::vector<AiTrendKey> ai_trend_keys(std::span<const AiRuntimeGroupReport> groups);

// How many history snapshots a trend covers.
inline constexpr std::size_t kAiTrendSnapshots = 24;

// The key's CPU and memory sums over the newest 24 snapshots of the slice (by capture
// time, in any stored order), oldest first; none when every sum is 0.
[[nodiscard]] std::optional<AiHistoricalTrendReport> ai_historical_trend(
    const AiTrendKey& key, std::span<const halvern_model::SystemSnapshot> slice);

// ---- Session health ----------------------------------------------------------------

// "DockerSocket: Denied".
[[nodiscard]] std::string capability_health_line(
    const halvern_model::CapabilitySnapshot& capability);
// "<metric>: <detail>".
[[nodiscard]] std::string burst_driver_line(const RuntimeBurstDriver& driver);

// ---- Reboot report -----------------------------------------------------------------

// The session of one group of snapshots of a boot, in capture order; none when empty.
[[nodiscard]] std::optional<RebootSessionReport> reboot_session(
    std::span<const halvern_model::SystemSnapshot> group);

// The display names of the snapshot's first n entities.
[[nodiscard]] std::vector<std::string> first_entity_names(
    const halvern_model::SystemSnapshot& snapshot, std::size_t n);

// True for the event types of sleep, wake, power, thermal, panic and boot markers.
[[nodiscard]] bool is_reboot_marker_type(std::string_view event_type);

// The marker events in [window_start, window_end], in the order given.
[[nodiscard]] std::vector<RebootCorrelationMarker> reboot_correlated_markers(
    std::span<const halvern_diagnostics::DiagnosticsEvent> events, std::uint64_t window_start,
    std::uint64_t window_end);

// The over-budget ticks and host incidents in [window_start, last_before_millis].
[[nodiscard]] std::vector<RebootCorrelationMarker> pre_reboot_incidents(
    std::span<const halvern_diagnostics::DiagnosticsEvent> events, std::uint64_t window_start,
    std::uint64_t last_before_millis);

// Two events are one when both ids are set and equal; with an empty id, when time,
// type and message are equal.
[[nodiscard]] bool same_reboot_event(const halvern_diagnostics::DiagnosticsEvent& a,
                                     const halvern_diagnostics::DiagnosticsEvent& b);
// Runs of adjacent duplicates shrunk to their first event.
[[nodiscard]] std::vector<halvern_diagnostics::DiagnosticsEvent> without_adjacent_duplicates(
    std::vector<halvern_diagnostics::DiagnosticsEvent> events);

// ---- Snapshot diff -----------------------------------------------------------------

// The entity's six metric deltas between the two snapshots (0 for a missing side).
[[nodiscard]] SnapshotEntityDelta snapshot_entity_delta(
    std::string_view entity_id, const halvern_model::SystemSnapshot& earlier,
    const halvern_model::SystemSnapshot& later);
// The same from the two sides already looked up; null for a side without the entity.
[[nodiscard]] SnapshotEntityDelta snapshot_entity_delta(
    std::string_view entity_id, const halvern_model::EntitySnapshot* before,
    const halvern_model::EntitySnapshot* after);

// ---- Anomaly explanations ----------------------------------------------------------

// The entities to explain: the requested ids, or without any the anomalous entities
// and those with a recent change; in the friction ranking (ties in snapshot order).
[[nodiscard]] EntityRefs anomaly_entities(const halvern_model::SystemSnapshot& snapshot,
                                          std::span<const std::string> requested_ids);

// The first 3 of the entity's timeline events from window_start on, sourced
// "timeline:<category>".
[[nodiscard]] std::vector<RecentChangeItem> anomaly_supporting_events(
    const halvern_model::SystemSnapshot& snapshot, std::string_view entity_id,
    std::uint64_t window_start);

// Warning from friction 20 or with the anomaly flag, else info.
[[nodiscard]] SeverityBand anomaly_severity(const halvern_model::EntitySnapshot& entity);

// The explanation of one entity from its metric drivers (the largest 3 are kept).
[[nodiscard]] AnomalyExplanation anomaly_explanation(
    const halvern_model::EntitySnapshot& entity, const halvern_model::SystemSnapshot& snapshot,
    std::vector<AnomalyDriver> drivers, std::uint64_t window_start);

// ---- Diagnostics summary, host load, recent changes, bursts ------------------------

// (subsystem, event type, level) as texts.
using DiagnosticsGroupKey = std::tuple<std::string, std::string, std::string>;

// The groups in key order, then in the diagnostics-group ordering; first max(limit, 1).
[[nodiscard]] std::vector<DiagnosticsSummaryGroup> diagnostics_summary_groups(
    const std::map<DiagnosticsGroupKey, DiagnosticsSummaryGroup>& grouped, std::size_t limit);

// The display names, in order.
[[nodiscard]] std::vector<std::string> host_load_entity_names(
    std::span<const halvern_model::EntitySnapshot* const> entities);

// One timeline event as a change-feed item sourced by its category.
[[nodiscard]] RecentChangeItem recent_change_item(const halvern_model::TimelineEvent& event);
// The timeline events from window_start on, in timeline order.
[[nodiscard]] std::vector<RecentChangeItem> recent_change_items(
    const halvern_model::SystemSnapshot& snapshot, std::uint64_t window_start);

// True for an event that can explain a runtime burst: its subsystem, or an event type
// naming mcp, history or adapter refreshes.
[[nodiscard]] bool is_burst_correlated(const halvern_diagnostics::DiagnosticsEvent& event);
[[nodiscard]] std::vector<RuntimeBurstCorrelatedEvent> burst_correlated_events(
    std::span<const halvern_diagnostics::DiagnosticsEvent> events);

}  // namespace halvern_mcp
