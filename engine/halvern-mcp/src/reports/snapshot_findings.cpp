/*
 * Derives alerts, findings and a change feed from one system snapshot. build_host_alerts tests
 * fixed thresholds and lets the memory and wakeup builders name the entities behind the load,
 * preferring those that are not Halvern's own. build_top_findings and build_recent_changes gather
 * candidates from several sources first, then order and cut them in one step. Nothing is kept
 * between calls, and the rankings hold pointers to entities, so the snapshot must stay unchanged
 * while an alert is built.
 */
#include "halvern/mcp/reports/snapshot_findings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "halvern/mcp/reports/findings.h"
#include "halvern/mcp/reports/item_rules.h"
#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::snapshot {
namespace {

using halvern_model::EntitySnapshot;
using halvern_model::Json;
using halvern_model::SystemSnapshot;

// 1024 cubed, so the thresholds below are binary units: 4 * kGiB is 4294967296 bytes.
constexpr std::uint64_t kGiB = 1073741824ull;

// Used over total memory; 0 without a total.
double memory_ratio(const halvern_model::HostSnapshot& host) {
  // Avoids a division by zero. With a ratio of 0.0 the memory alert rests on compressed memory and
  // swap alone.
  if (host.memory_total_bytes == 0) return 0.0;
  return static_cast<double>(host.memory_used_bytes) / static_cast<double>(host.memory_total_bytes);
}

// A rate as a JSON number, or null when it is not finite.
Json rate_value(float rate) {
  // JSON has no NaN or infinity. A host rate of +infinity passes the 12000 test in
  // build_host_alerts, so such a value can get here.
  if (!std::isfinite(rate)) return Json(nullptr);
  return Json(static_cast<double>(rate));
}

// Keeps the ranking order of the entities that remain; the result is empty when all of them belong
// to Halvern.
EntityRefs without_monitor(const EntityRefs& ranked) {
  EntityRefs out;
  for (const auto* entity : ranked) {
    if (!is_halvern_entity(*entity)) out.push_back(entity);
  }
  return out;
}

HostAlert memory_alert(const SystemSnapshot& snapshot, std::size_t leaders_wanted) {
  const auto& host = snapshot.host;
  const double ratio = memory_ratio(host);

  // Ranks all entities and drops Halvern's own before the cut. With the ranking Halvern, A, B and
  // two leaders wanted, this gives A and B; cutting first would leave only A.
  EntityRefs leaders = without_monitor(top_memory_entities(snapshot, snapshot.entities.size()));
  const bool external = !leaders.empty();
  if (external) {
    if (leaders.size() > leaders_wanted) leaders.resize(leaders_wanted);
  } else {
    // Only Halvern's entities were ranked, or none at all, so the plain ranking is used and the
    // text below says so.
    leaders = top_memory_entities(snapshot, leaders_wanted);
  }
  std::string leader_text = format_entity_burden_labels(leaders, BurdenLabelKind::Memory);
  if (leader_text.empty()) {
    leader_text = "none";
  } else if (external) {
    leader_text = "external leaders " + leader_text;
  } else {
    leader_text = "no non-Halvern leader visible; current leaders " + leader_text;
  }

  HostAlert alert;
  alert.id = "host-memory-pressure";
  // One of the three limits is enough for Critical. They lie above those in memory_alert_raised,
  // so an alert starts as Warning: 13 of 16 GiB used is a ratio of 0.8125, which raises the alert
  // but stays below 0.9.
  alert.severity = (host.swap_used_bytes >= 16 * kGiB ||
                    host.compressed_memory_bytes >= 6 * kGiB || ratio >= 0.9)
                       ? SeverityBand::Critical
                       : SeverityBand::Warning;
  alert.category = "memory-pressure";
  alert.title = "Host memory pressure is elevated";
  alert.detail = fmt::format("{} used of {}, {} compressed, {} swap. Top current groups: {}.",
                             format_bytes(host.memory_used_bytes),
                             format_bytes(host.memory_total_bytes),
                             format_bytes(host.compressed_memory_bytes),
                             format_bytes(host.swap_used_bytes), leader_text);
  alert.metrics = Json::object();
  alert.metrics["memory_used_bytes"] = host.memory_used_bytes;
  alert.metrics["memory_total_bytes"] = host.memory_total_bytes;
  alert.metrics["compressed_memory_bytes"] = host.compressed_memory_bytes;
  alert.metrics["swap_used_bytes"] = host.swap_used_bytes;
  // Taken from the same cut list as the leader text, so the ids and the detail name the same
  // entities.
  alert.entity_ids = entity_ids_of(leaders);
  return alert;
}

// Any one of the limits raises the alert. Keep them at or below the Critical limits in
// memory_alert, or part of the Critical range would never be reported.
bool memory_alert_raised(const SystemSnapshot& snapshot) {
  const auto& host = snapshot.host;
  const double ratio = memory_ratio(host);
  return ratio >= 0.8 || host.compressed_memory_bytes >= 4 * kGiB ||
         host.swap_used_bytes >= 8 * kGiB;
}

HostAlert wakeup_alert(const SystemSnapshot& snapshot, std::size_t leaders_wanted) {
  const float host_rate = snapshot.host.wakeups_per_second;
  const EntitySnapshot* leader = nullptr;
  // Walks the full ranking rather than the first few, so an external leader is found even when
  // many Halvern entities rank above it.
  for (const auto* entity : top_wakeup_entities(snapshot, snapshot.entities.size())) {
    if (!is_halvern_entity(*entity)) {
      leader = entity;
      break;
    }
  }
  if (leader == nullptr) {
    // Only the front of this list is used, so leaders_wanted has no effect beyond being at least
    // 1, which build_host_alerts ensures.
    const EntityRefs fallback = top_wakeup_entities(snapshot, leaders_wanted);
    if (!fallback.empty()) leader = fallback.front();
  }

  HostAlert alert;
  alert.id = "host-wakeup-storm";
  alert.severity = host_rate >= 25000.0f ? SeverityBand::Critical : SeverityBand::Warning;
  alert.category = "wakeups";
  alert.title = "Wakeup rate is high";
  alert.metrics = Json::object();
  alert.metrics["host_wakeups_per_second"] = rate_value(host_rate);
  const std::string host_text = whole_number_text(host_rate);
  // Leaves early with the host rate as the only metric and with entity_ids still empty; the code
  // below may then rely on a leader.
  if (leader == nullptr) {
    alert.detail = fmt::format(
        "Host wakeups are {}/s with no single entity leader identified.", host_text);
    return alert;
  }
  const float leader_rate = leader->metrics.wakeups_per_second;
  alert.metrics["leader_wakeups_per_second"] = rate_value(leader_rate);
  alert.entity_ids = {leader->entity_id};
  if (is_halvern_entity(*leader)) {
    alert.detail = fmt::format(
        "Host wakeups are {}/s. No non-Halvern wakeup leader is visible; Halvern leads at {}/s, "
        "so check self telemetry and MCP request rate.",
        host_text, whole_number_text(leader_rate));
  } else {
    alert.detail = fmt::format("Host wakeups are {}/s. External leader {} is at {}/s.", host_text,
                               leader->display_name, whole_number_text(leader_rate));
  }
  return alert;
}

TopFinding friction_finding(const EntitySnapshot& entity) {
  TopFinding finding;
  finding.id = "entity:" + entity.entity_id;
  // A score of exactly 20 is already Critical; anything lower is a Warning, since the finding
  // exists only because the entity ranked near the top.
  finding.severity =
      entity.friction.total_score >= 20.0f ? SeverityBand::Critical : SeverityBand::Warning;
  finding.title = entity.display_name + " is a top current friction source";
  finding.detail = fmt::format(
      "{}% CPU, {} resident, friction {}. {}", decimals_text(entity.metrics.cpu_percent, 1),
      format_bytes(entity.metrics.memory_resident_bytes),
      decimals_text(entity.friction.total_score, 1),
      entity.recent_change_summary.value_or("No recent change summary is attached."));
  finding.source = "entity";
  finding.entity_ids = {entity.entity_id};
  // Only the first recommendation is quoted; without one the finding's recommendation stays unset.
  if (!entity.recommendations.empty()) {
    const auto& first = entity.recommendations.front();
    finding.recommendation = first.title + ": " + first.detail;
  }
  return finding;
}

}  // namespace

std::vector<HostAlert> build_host_alerts(const SystemSnapshot& snapshot, std::size_t limit) {
  // The limit bounds the leaders considered inside an alert, not the number of alerts, which is
  // two at most. A limit of 0 is treated as 1.
  const std::size_t wanted = std::max<std::size_t>(limit, 1);
  std::vector<HostAlert> alerts;
  if (memory_alert_raised(snapshot)) alerts.push_back(memory_alert(snapshot, wanted));
  // A NaN rate compares false, so it raises nothing.
  if (snapshot.host.wakeups_per_second >= 12000.0f) alerts.push_back(wakeup_alert(snapshot, wanted));
  return alerts;
}

std::vector<TopFinding> build_top_findings(const SystemSnapshot& snapshot,
                                           const halvern_diagnostics::DiagnosticsOverview& overview,
                                           const HistorySummaryResponse& history_summary,
                                           std::size_t limit) {
  std::vector<TopFinding> findings;
  if (auto f = memory_pressure_finding(snapshot)) findings.push_back(std::move(*f));
  if (auto f = wakeup_finding(snapshot)) findings.push_back(std::move(*f));
  if (auto f = history_store_finding(history_summary)) findings.push_back(std::move(*f));
  if (auto f = diagnostics_finding(overview)) findings.push_back(std::move(*f));
  // Up to four entities become findings whatever their score; there is no threshold here.
  for (const auto* entity : top_entities(snapshot, 4)) findings.push_back(friction_finding(*entity));
  // The limit is applied after all sources have been gathered, so the order in which they were
  // added does not decide which source is cut.
  sort_and_keep(findings, top_findings_before, limit);
  return findings;
}

std::vector<RecentChangeItem> build_recent_changes(const SystemSnapshot& snapshot,
                                                   std::uint64_t window_millis, std::size_t limit) {
  // When the window is longer than the capture time, the start stops at 0 instead of wrapping
  // round to a huge value that would shut out every change.
  const std::uint64_t window_start =
      halvern_platform::saturating_sub(snapshot.captured_at_millis, window_millis);
  std::vector<RecentChangeItem> items = recent_change_items(snapshot, window_start);
  // Must run before the entity summaries are appended, or their source would get the timeline
  // prefix as well.
  for (auto& item : items) item.source = "timeline:" + item.source;
  for (const auto& entity : snapshot.entities) {
    if (!entity.recent_change_summary) continue;
    // A summary carries no time of its own, so it takes the capture time and is not filtered by
    // the window.
    items.push_back({snapshot.captured_at_millis,
                     entity.anomaly_detected ? SeverityBand::Warning : SeverityBand::Info,
                     "entity-summary", entity.entity_id, entity.display_name + " changed recently",
                     *entity.recent_change_summary});
  }
  sort_and_keep(items, change_feed_before, limit);
  return items;
}

}  // namespace halvern_mcp::reports::snapshot
