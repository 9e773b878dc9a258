/*
 * Builds the individual rows of several reports from snapshots and diagnostics events: AI
 * runtimes, session health, reboots, snapshot differences, anomalies and bursts. Functions read
 * their arguments and return freshly built values, with no state kept between calls. Selections of
 * entities are lists of pointers into the snapshot, so that snapshot must stay alive and unchanged
 * while they are in use. Callers supply the time windows as millisecond bounds. Filters over
 * events and timelines keep the input order, so a caller that wants chronological output must pass
 * chronological input.
 */
#include "halvern/mcp/reports/item_rules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "halvern/mcp/reports/ai_summaries.h"
#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/model/record.h"
#include "halvern/platform/saturating.h"
#include "halvern/platform/text.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;

// The returned views point into the given text, which must outlive them. Runs of whitespace count
// as one break, so " 3  child " gives "3" and "child".
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && halvern_platform::is_space(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !halvern_platform::is_space(text[end])) ++end;
    // Trailing whitespace leaves end equal to i at the end of the text; the test keeps that from
    // adding an empty word.
    if (end > i) out.push_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

bool same_ascii_case_blind(std::string_view a, std::string_view b) {
  return ascii_lowercase(a) == ascii_lowercase(b);
}

// Digits only, one optional leading "+", within 64 bits.
std::optional<std::uint64_t> count_word(std::string_view word) {
  // Only one sign is removed, so "+5" reads as 5 while "++5" and "-5" fail the digit test below.
  if (word.starts_with('+')) word.remove_prefix(1);
  // A lone "+" is empty by now and would pass the digit loop, which has nothing to reject.
  if (word.empty()) return std::nullopt;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return halvern_platform::parse_number<std::uint64_t>(word);
}

// Returns the first entity with this id, or null when there is none; snapshot_entity_delta reads
// that null as "not present on this side". The pointer is valid only as long as the snapshot's
// entity list.
const EntitySnapshot* find_entity(const SystemSnapshot& snapshot, std::string_view id) {
  for (const auto& entity : snapshot.entities) {
    if (entity.entity_id == id) return &entity;
  }
  return nullptr;
}

// Provider and workspace must equal the key's text exactly, so keys have to carry the same labels
// that ai_provider_label and ai_workspace produce.
bool matches_key(const EntitySnapshot& entity, const AiTrendKey& key) {
  return entity.entity_kind == halvern_model::EntityKind::AiAgent &&
         ai_provider_label(entity) == key.provider && ai_workspace(entity) == key.workspace;
}

}  // namespace

// ---- AI runtime report -------------------------------------------------------------

EntityRefs ai_entities(const SystemSnapshot& snapshot) {
  EntityRefs out;
  for (const auto& entity : snapshot.entities) {
    if (entity.entity_kind == halvern_model::EntityKind::AiAgent) out.push_back(&entity);
  }
  return out;
}

std::optional<std::string> ai_session_id(const EntitySnapshot& entity) {
  const auto* context = first_tarnel_context(entity);
  return context == nullptr ? std::nullopt : context->session_id;
}

std::optional<AiApprovalReport> ai_approval(const EntitySnapshot& entity) {
  // The badge alone decides whether there is a report. The recommendation and the change summary
  // looked up below only choose its wording.
  if (!has_badge(entity, "approval-needed")) return std::nullopt;
  AiApprovalReport report;
  report.entity_id = entity.entity_id;
  report.display_name = entity.display_name;
  report.session_id = ai_session_id(entity);
  report.workspace = ai_workspace(entity);
  // The title is matched word for word. If the text that creates this recommendation changes, the
  // detail silently falls back to the change summary or the fixed sentence.
  const auto rec = std::find_if(entity.recommendations.begin(), entity.recommendations.end(),
                                [](const auto& r) { return r.title == "Resolve pending agent approval"; });
  if (rec != entity.recommendations.end()) {
    report.detail = rec->detail;
  } else if (entity.recent_change_summary) {
    report.detail = *entity.recent_change_summary;
  } else {
    report.detail = "This runtime is waiting for approval before it can continue.";
  }
  report.impact = ai_impact_summary(entity);
  return report;
}

// Slides a three-word window over the text looking for a number followed by "child sessions" in
// any letter case. "Running 3 Child Sessions now" matches at i = 1 and gives 3.
std::optional<std::uint64_t> child_session_count(std::string_view text) {
  const auto w = words(text);
  // Written as i + 2 < size because size - 2 would wrap around for a text of fewer than two words.
  for (std::size_t i = 0; i + 2 < w.size(); ++i) {
    if (!same_ascii_case_blind(w[i + 1], "child") || !same_ascii_case_blind(w[i + 2], "sessions")) {
      continue;
    }
    // A word that is no number does not end the search: "two child sessions, later 4 child
    // sessions" skips "two" and gives 4.
    if (const auto count = count_word(w[i])) return count;
  }
  return std::nullopt;
}

// The count is parsed from the same text that becomes the detail, so the two cannot disagree. Only
// one source is consulted: a non-empty component detail without a count gives no report, even if
// the change summary has one.
std::optional<AiDelegationReport> ai_delegation(const EntitySnapshot& entity) {
  std::string text;
  const auto* tarnel = first_tarnel_component(entity);
  if (tarnel != nullptr && !tarnel->detail.empty()) {
    text = tarnel->detail;
  } else if (entity.recent_change_summary) {
    text = *entity.recent_change_summary;
  } else {
    text = "This runtime is delegating work to child sessions.";
  }
  const auto count = child_session_count(text);
  // A missing count and an explicit "0 child sessions" are treated alike, so a report that is
  // returned has a count of at least 1.
  if (!count || *count == 0) return std::nullopt;
  AiDelegationReport report;
  report.entity_id = entity.entity_id;
  report.display_name = entity.display_name;
  report.session_id = ai_session_id(entity);
  report.workspace = ai_workspace(entity);
  report.child_session_count = *count;
  report.detail = std::move(text);
  return report;
}

// Gives one key per group in the same order, without merging equal ones, so results computed per
// key can be matched back to groups by index.
std::vector<AiTrendKey> ai_trend_keys(std::span<const AiRuntimeGroupReport> groups) {
  std::vector<AiTrendKey> keys;
  keys.reserve(groups.size());
  for (const auto& group : groups) keys.push_back({group.provider, group.workspace});
  return keys;
}

// Sums CPU and resident memory over the entities matching the key, once per snapshot kept. A
// snapshot without the group still adds a zero to both lists, so index i means the same snapshot
// in each. Returns nullopt when no snapshot had a reading.
std::optional<AiHistoricalTrendReport> ai_historical_trend(
    const AiTrendKey& key, std::span<const SystemSnapshot> slice) {
  // The slice may come newest first; the trend is the newest snapshots, oldest first.
  std::vector<const SystemSnapshot*> ordered;
  ordered.reserve(slice.size());
  for (const auto& snapshot : slice) ordered.push_back(&snapshot);
  // Sorting pointers leaves the caller's span untouched and avoids copying whole snapshots.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return history_series_before(*a, *b); });
  // The newest snapshots are at the end after the sort, so the surplus goes from the front: with a
  // limit of 4, ten snapshots would lose their first six. The size test is needed because end()
  // minus the limit would otherwise point before begin().
  if (ordered.size() > kAiTrendSnapshots) {
    ordered.erase(ordered.begin(),
                  ordered.end() - static_cast<std::ptrdiff_t>(kAiTrendSnapshots));
  }
  AiHistoricalTrendReport report;
  report.provider = key.provider;
  report.workspace = key.workspace;
  bool any = false;
  for (const SystemSnapshot* snapshot : ordered) {
    double cpu = 0;
    std::uint64_t memory = 0;
    for (const auto& entity : snapshot->entities) {
      if (!matches_key(entity, key)) continue;
      cpu += static_cast<double>(entity.metrics.cpu_percent);
      // Saturation holds an overflowing total at the largest value; a wrapped sum could look like
      // a small reading, or even zero, and hide the group from the check below.
      memory = halvern_platform::saturating_add(memory, entity.metrics.memory_resident_bytes);
    }
    // A NaN sum is not a zero sum: the group was seen with a reading.
    if (cpu != 0.0 || memory != 0) any = true;
    report.cpu_percent.push_back(cpu);
    report.memory_bytes.push_back(memory);
  }
  if (!any) return std::nullopt;
  return report;
}

// ---- Session health ----------------------------------------------------------------

std::string capability_health_line(const halvern_model::CapabilitySnapshot& capability) {
  return std::string(halvern_model::variant_name(capability.kind)) + ": " +
         std::string(halvern_model::variant_name(capability.state));
}

std::string burst_driver_line(const RuntimeBurstDriver& driver) {
  return driver.metric + ": " + driver.detail;
}

// ---- Reboot report -----------------------------------------------------------------

std::optional<RebootSessionReport> reboot_session(std::span<const SystemSnapshot> group) {
  // The group must be in chronological order, because the first and last times are taken from its
  // ends without sorting. The empty check has to come before front() and back(), which are
  // undefined on an empty span.
  if (group.empty()) return std::nullopt;
  const SystemSnapshot& first_snapshot = group.front();
  const SystemSnapshot& last_snapshot = group.back();
  RebootSessionReport report;
  // Only the first snapshot is asked for the boot session. If it has none, the boot fields keep
  // their defaults, whatever later snapshots hold.
  if (const auto& boot = first_snapshot.host.boot_session) {
    report.boot_id = boot->boot_id;
    report.boot_time_millis = boot->boot_time_millis;
    report.previous_shutdown = boot->previous_shutdown;
  }
  report.first_snapshot_millis = first_snapshot.captured_at_millis;
  report.first_sequence = first_snapshot.sequence;
  report.last_snapshot_millis = last_snapshot.captured_at_millis;
  report.last_sequence = last_snapshot.sequence;
  report.snapshot_count = group.size();
  return report;
}

// Takes names in the snapshot's own order with no ranking. Asking for 5 from a snapshot of 2
// entities gives 2 names, since the smaller number bounds the index.
std::vector<std::string> first_entity_names(const SystemSnapshot& snapshot, std::size_t n) {
  std::vector<std::string> names;
  const std::size_t count = std::min(n, snapshot.entities.size());
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) names.push_back(snapshot.entities[i].display_name);
  return names;
}

// Compares whole strings, case included, so a new marker type is left out of the reboot report
// until it is added here and the array size is raised.
bool is_reboot_marker_type(std::string_view event_type) {
  static constexpr std::array<std::string_view, 8> kTypes = {
      "system-wake-marker",    "engine-initialized",    "system-sleep-marker",
      "system-panic-marker",   "system-power-marker",   "boot-session-observed",
      "system-thermal-marker", "system-previous-shutdown-cause"};
  return std::find(kTypes.begin(), kTypes.end(), event_type) != kTypes.end();
}

// Both window ends are inclusive: an event stamped exactly window_start or window_end is kept if
// its type is a reboot marker.
std::vector<RebootCorrelationMarker> reboot_correlated_markers(
    std::span<const DiagnosticsEvent> events, std::uint64_t window_start,
    std::uint64_t window_end) {
  std::vector<RebootCorrelationMarker> markers;
  for (const auto& event : events) {
    if (event.timestamp_millis < window_start || event.timestamp_millis > window_end) continue;
    if (!is_reboot_marker_type(event.event_type)) continue;
    markers.push_back(reboot_correlation_marker(event));
  }
  return markers;
}

// Uses an inclusive window like reboot_correlated_markers, but accepts just the two incident types
// tested below, which are not in the marker list. An event can therefore never appear in both
// results.
std::vector<RebootCorrelationMarker> pre_reboot_incidents(std::span<const DiagnosticsEvent> events,
                                                          std::uint64_t window_start,
                                                          std::uint64_t last_before_millis) {
  std::vector<RebootCorrelationMarker> markers;
  for (const auto& event : events) {
    if (event.timestamp_millis < window_start || event.timestamp_millis > last_before_millis) {
      continue;
    }
    if (event.event_type != "tick-over-budget" && event.event_type != "host-incident-snapshot") {
      continue;
    }
    markers.push_back(reboot_correlation_marker(event));
  }
  return markers;
}

// Ids decide only when both events have one; otherwise time, type and message must all agree. This
// is not transitive: events with ids "1", none and "2" but equal content match pairwise along the
// run, though the first and last differ.
bool same_reboot_event(const DiagnosticsEvent& a, const DiagnosticsEvent& b) {
  if (!a.id.empty() && !b.id.empty()) return a.id == b.id;
  return a.timestamp_millis == b.timestamp_millis && a.event_type == b.event_type &&
         a.message == b.message;
}

// Only neighbours are compared, so equal events must be adjacent in the input; a duplicate further
// away survives.
std::vector<DiagnosticsEvent> without_adjacent_duplicates(std::vector<DiagnosticsEvent> events) {
  // Each event is compared with the one before it in the input, so a run collapses to
  // its first event even when the duplicate rule is not transitive along the run.
  std::vector<bool> keep(events.size(), true);
  // All comparisons finish before any event is moved out below. Doing both in one loop would
  // compare against an event whose strings had already been moved from.
  for (std::size_t i = 1; i < events.size(); ++i) {
    keep[i] = !same_reboot_event(events[i - 1], events[i]);
  }
  std::vector<DiagnosticsEvent> out;
  out.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (keep[i]) out.push_back(std::move(events[i]));
  }
  return out;
}

// ---- Snapshot diff -----------------------------------------------------------------

SnapshotEntityDelta snapshot_entity_delta(std::string_view entity_id, const SystemSnapshot& earlier,
                                          const SystemSnapshot& later) {
  // An id found in neither snapshot still gives a delta, with both presence flags false and zeros
  // passed for the metrics.
  return snapshot_entity_delta(entity_id, find_entity(earlier, entity_id),
                               find_entity(later, entity_id));
}

SnapshotEntityDelta snapshot_entity_delta(std::string_view entity_id, const EntitySnapshot* before,
                                          const EntitySnapshot* after) {
  SnapshotEntityDelta delta;
  delta.entity_id = std::string(entity_id);
  // The later name wins, so a renamed entity appears under its current name, and one that has gone
  // keeps its earlier name.
  if (after != nullptr) {
    delta.display_name = after->display_name;
  } else if (before != nullptr) {
    delta.display_name = before->display_name;
  }
  delta.before_present = before != nullptr;
  delta.after_present = after != nullptr;
  // A missing side counts as 0. An entity that appears with 30 percent CPU is compared as 0 before
  // and 30 after; one that vanishes is compared the other way round. The presence flags tell these
  // cases from a true zero reading.
  auto metric = [&](auto get) {
    const double b = before != nullptr ? static_cast<double>(get(*before)) : 0.0;
    const double a = after != nullptr ? static_cast<double>(get(*after)) : 0.0;
    return metric_delta(b, a);
  };
  delta.friction = metric([](const EntitySnapshot& e) { return e.friction.total_score; });
  delta.cpu_percent = metric([](const EntitySnapshot& e) { return e.metrics.cpu_percent; });
  delta.memory_bytes =
      metric([](const EntitySnapshot& e) { return e.metrics.memory_resident_bytes; });
  delta.memory_physical_footprint_bytes =
      metric([](const EntitySnapshot& e) { return e.metrics.memory_physical_footprint_bytes; });
  delta.wakeups_per_second =
      metric([](const EntitySnapshot& e) { return e.metrics.wakeups_per_second; });
  delta.process_count = metric([](const EntitySnapshot& e) { return e.metrics.process_count; });
  // An entity still present but without a new summary takes the earlier one, so this text may
  // describe a change from before the later snapshot.
  if (after != nullptr && after->recent_change_summary) {
    delta.recent_change_summary = after->recent_change_summary;
  } else if (before != nullptr) {
    delta.recent_change_summary = before->recent_change_summary;
  }
  return delta;
}

// ---- Anomaly explanations ----------------------------------------------------------

EntityRefs anomaly_entities(const SystemSnapshot& snapshot,
                            std::span<const std::string> requested_ids) {
  // Being a set, it selects an entity once even if its id was requested twice.
  const std::set<std::string, std::less<>> requested(requested_ids.begin(), requested_ids.end());
  EntityRefs selected;
  for (const auto& entity : snapshot.entities) {
    // An empty request means automatic choice by anomaly flag or change summary. Otherwise the ids
    // alone decide: an unremarkable entity is taken if asked for, and an id not in the snapshot is
    // ignored.
    const bool take = requested.empty()
                          ? (entity.anomaly_detected || entity.recent_change_summary.has_value())
                          : requested.contains(entity.entity_id);
    if (take) selected.push_back(&entity);
  }
  // The stable sort leaves entities of equal rank in snapshot order, which keeps the output
  // repeatable.
  std::stable_sort(selected.begin(), selected.end(),
                   [](const auto* a, const auto* b) { return friction_ranking_before(*a, *b); });
  return selected;
}

std::vector<RecentChangeItem> anomaly_supporting_events(const SystemSnapshot& snapshot,
                                                        std::string_view entity_id,
                                                        std::uint64_t window_start) {
  std::vector<RecentChangeItem> items;
  for (const auto& event : snapshot.timeline) {
    // Stops at the first three matches in timeline order. They are the newest three only if the
    // timeline itself runs newest first.
    if (items.size() == 3) break;
    // Timeline events that belong to no entity are skipped, so host-wide events never count as
    // support.
    if (!event.entity_id || *event.entity_id != entity_id) continue;
    if (event.timestamp_millis < window_start) continue;
    RecentChangeItem item = recent_change_item(event);
    item.source = "timeline:" + item.source;
    items.push_back(std::move(item));
  }
  return items;
}

SeverityBand anomaly_severity(const EntitySnapshot& entity) {
  // The threshold is inclusive: a score of 20.0 is a Warning, and 19.9 is Info unless the anomaly
  // flag is set. An entity selected only for its change summary can therefore be Info.
  return (entity.friction.total_score >= 20.0f || entity.anomaly_detected) ? SeverityBand::Warning
                                                                           : SeverityBand::Info;
}

AnomalyExplanation anomaly_explanation(const EntitySnapshot& entity, const SystemSnapshot& snapshot,
                                       std::vector<AnomalyDriver> drivers,
                                       std::uint64_t window_start) {
  AnomalyExplanation explanation;
  explanation.entity_id = entity.entity_id;
  explanation.display_name = entity.display_name;
  explanation.recent_change_summary = entity.recent_change_summary;
  explanation.severity = anomaly_severity(entity);
  // Sorting must come before the cut to three, or the drivers kept would depend on input order.
  // The list was taken by value, so this changes no caller's data.
  std::stable_sort(drivers.begin(), drivers.end(), anomaly_driver_before);
  if (drivers.size() > 3) drivers.resize(3);
  for (const auto& driver : drivers) {
    if (!explanation.summary.empty()) explanation.summary += ' ';
    explanation.summary += driver.summary;
  }
  // This has to run before the move into explanation.drivers below, after which the emptiness of
  // drivers no longer says anything about the input.
  if (drivers.empty()) {
    explanation.summary = entity.recent_change_summary.value_or(
        "This entity is unusual relative to its recent trend.");
  }
  explanation.drivers = std::move(drivers);
  explanation.supporting_events = anomaly_supporting_events(snapshot, entity.entity_id, window_start);
  return explanation;
}

// ---- Diagnostics summary, host load, recent changes, bursts ------------------------

std::vector<DiagnosticsSummaryGroup> diagnostics_summary_groups(
    const std::map<DiagnosticsGroupKey, DiagnosticsSummaryGroup>& grouped, std::size_t limit) {
  std::vector<DiagnosticsSummaryGroup> groups;
  groups.reserve(grouped.size());
  // Groups are copied in key order, which is just the starting order; diagnostics_group_before
  // sets the final one.
  for (const auto& [key, group] : grouped) groups.push_back(group);
  sort_and_keep(groups, diagnostics_group_before, limit);
  return groups;
}

// Every pointer is dereferenced, so the list must contain no null. Names follow the list's order
// and repeats are kept.
std::vector<std::string> host_load_entity_names(std::span<const EntitySnapshot* const> entities) {
  std::vector<std::string> names;
  names.reserve(entities.size());
  for (const EntitySnapshot* entity : entities) names.push_back(entity->display_name);
  return names;
}

// The values are positional and must follow the field order of RecentChangeItem; two text fields
// swapped there would still compile.
RecentChangeItem recent_change_item(const halvern_model::TimelineEvent& event) {
  return {event.timestamp_millis, band_of(event.severity),
          std::string(halvern_model::json_name(event.category)), event.entity_id, event.title,
          event.detail};
}

// Has a lower bound only and no cap, unlike anomaly_supporting_events. An event stamped exactly
// window_start is included.
std::vector<RecentChangeItem> recent_change_items(const SystemSnapshot& snapshot,
                                                  std::uint64_t window_start) {
  std::vector<RecentChangeItem> items;
  for (const auto& event : snapshot.timeline) {
    if (event.timestamp_millis >= window_start) items.push_back(recent_change_item(event));
  }
  return items;
}

// The listed subsystems qualify whatever the event type. Any other subsystem falls through to the
// text test, so a new one is excluded by default unless its event types match.
bool is_burst_correlated(const DiagnosticsEvent& event) {
  switch (event.subsystem) {
    case DiagnosticsSubsystem::Engine:
    case DiagnosticsSubsystem::History:
    case DiagnosticsSubsystem::Persistence:
    case DiagnosticsSubsystem::Ui:
    case DiagnosticsSubsystem::AdapterChromium:
    case DiagnosticsSubsystem::AdapterDocker:
    case DiagnosticsSubsystem::AdapterHelper:
    case DiagnosticsSubsystem::AdapterTarnel:
    case DiagnosticsSubsystem::AdapterVsCode: return true;
    default: break;
  }
  const std::string_view type = event.event_type;
  // These are substring tests, so "history-compacted" qualifies from any subsystem. They are
  // case-sensitive: "MCP-start" does not match.
  return type.find("mcp") != std::string_view::npos ||
         type.find("history") != std::string_view::npos ||
         type.find("adapter-refresh") != std::string_view::npos;
}

std::vector<RuntimeBurstCorrelatedEvent> burst_correlated_events(
    std::span<const DiagnosticsEvent> events) {
  std::vector<RuntimeBurstCorrelatedEvent> out;
  for (const auto& event : events) {
    if (is_burst_correlated(event)) out.push_back(runtime_correlated_event(event));
  }
  return out;
}

}  // namespace halvern_mcp
