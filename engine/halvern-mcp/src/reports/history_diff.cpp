// The snapshot diff: two snapshots, by time or given, and the investigation's diff.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/reports/item_rules.h"
#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::history {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;
using halvern_platform::saturating_add;
using halvern_platform::saturating_sub;

namespace {

// Bounds of the search for a shutdown cause around one snapshot: 30 minutes back and 5 minutes
// ahead of its capture time. Only side_shutdown uses them.
constexpr std::uint64_t kShutdownLookBehindMillis = 1800000;
constexpr std::uint64_t kShutdownLookAheadMillis = 300000;
// Bounds of the event load for a whole diff: an hour before the earlier time and 30 minutes after
// the later one. They must stay at least as wide as the two shutdown bounds, or side_shutdown
// would search time for which no events were loaded.
constexpr std::uint64_t kDiffLookBehindMillis = 3600000;
constexpr std::uint64_t kDiffLookAheadMillis = 1800000;

// "+" above 0, "-" below, nothing for 0 or NaN.
std::string_view sign_of(double value) {
  if (value > 0) return "+";
  if (value < 0) return "-";
  return "";
}

// The later of two entities with one id wins.
std::unordered_map<std::string_view, const EntitySnapshot*> entity_map(const SystemSnapshot& snapshot) {
  // The keys are views of the ids and the values point into the snapshot's entity list, so the
  // snapshot must outlive the map and stay unchanged while it is used.
  std::unordered_map<std::string_view, const EntitySnapshot*> map;
  map.reserve(snapshot.entities.size());
  for (const auto& entity : snapshot.entities) map[entity.entity_id] = &entity;
  return map;
}

const EntitySnapshot* lookup(const std::unordered_map<std::string_view, const EntitySnapshot*>& map,
                             std::string_view id) {
  const auto found = map.find(id);
  return found == map.end() ? nullptr : found->second;
}

// Rounded half away from zero and kept inside the byte range.
std::uint64_t whole_bytes(double magnitude) {
  // Written as a negated test so that NaN gives 0 as well; a plain "magnitude <= 0" would let NaN
  // through to the cast.
  if (!(magnitude > 0)) return 0;
  const double rounded = std::round(magnitude);
  // As a double this literal is 2 to the power 64, one more than the largest 64-bit value. Casting
  // such a number is undefined, so it is clamped first.
  if (rounded >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

// A shutdown cause recorded in the snapshot itself wins. The events are searched only when it has
// none, in a window that saturates at both ends of the time range instead of wrapping.
std::optional<RebootCauseSnapshot> side_shutdown(const SystemSnapshot& snapshot,
                                                 std::span<const DiagnosticsEvent> events) {
  if (snapshot.host.boot_session && snapshot.host.boot_session->previous_shutdown) {
    return snapshot.host.boot_session->previous_shutdown;
  }
  return extract_previous_shutdown_from_events(
      events, saturating_sub(snapshot.captured_at_millis, kShutdownLookBehindMillis),
      saturating_add(snapshot.captured_at_millis, kShutdownLookAheadMillis));
}

// Uses at(), which throws for a missing key, so the builder must have filled these three host
// metrics, and the boot boundary flag, before calling this.
std::string host_summary(const SnapshotDiffReport& report) {
  const auto& cpu = report.host.at("cpu_percent").delta;
  const auto& memory = report.host.at("memory_used_bytes").delta;
  const auto& wakeups = report.host.at("wakeups_per_second").delta;
  // The sign is written apart from the size because whole_bytes takes a magnitude and returns 0
  // for negative input. A delta of -2048 becomes "-" followed by the text for 2048 bytes.
  const std::string memory_text =
      fmt::format("{}{}", sign_of(memory), format_bytes(whole_bytes(std::fabs(memory))));
  const std::string wakeups_text =
      fmt::format("{}{}/s", sign_of(wakeups), whole_number_text(std::fabs(wakeups)));
  return fmt::format("{}CPU {}, memory {}, wakeups {} across the selected window.",
                     report.crossed_boot_boundary ? "Crossed a reboot boundary. " : "",
                     format_signed_decimal(cpu, "%"), memory_text, wakeups_text);
}

// Expects the deltas already sorted, since the front one is reported as the largest shift. The
// counts cover the deltas passed in, so ids dropped by the limit are not part of them.
std::string entity_summary(std::span<const SnapshotEntityDelta> deltas) {
  if (deltas.empty()) return std::string(kNoEntityDeltas);
  std::size_t changed = 0;
  std::size_t appeared = 0;
  std::size_t disappeared = 0;
  for (const auto& delta : deltas) {
    if (delta.before_present && delta.after_present) {
      ++changed;
    } else if (delta.after_present) {
      ++appeared;
    } else {
      // The builder skips ids found in neither snapshot, so what reaches this branch was present
      // only before.
      ++disappeared;
    }
  }
  return fmt::format("{} changed, {} appeared, {} disappeared. Largest shift: {} (friction {}).",
                     changed, appeared, disappeared, deltas.front().display_name,
                     format_signed_decimal(deltas.front().friction.delta, ""));
}

// Subtracts the smaller from the larger, because an unsigned 5 - 8 would wrap to a huge number;
// distance(5, 8) is 3.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// The first snapshot of the page nearest the time: ties go to the newer one.
const SystemSnapshot& nearest(std::span<const SystemSnapshot> page, std::uint64_t millis) {
  // The page must not be empty, as front() has no defined result then. The returned reference
  // points into the page and lasts no longer than it does.
  const SystemSnapshot* best = &page.front();
  for (const auto& snapshot : page) {
    if (distance(snapshot.captured_at_millis, millis) < distance(best->captured_at_millis, millis)) {
      best = &snapshot;
    }
  }
  return *best;
}

}  // namespace

// The sign comes from the raw value and the digits from its absolute value, so a minus is not
// written twice: 2.5 with the suffix "%" reads "+2.5%".
std::string format_signed_decimal(double value, std::string_view suffix) {
  return fmt::format("{}{}{}", sign_of(value), decimals_text(std::fabs(value), 1), suffix);
}

// Fills the report in dependency order: boot data, host metrics, entity deltas, sorting, then the
// summaries that read them. The events serve only to find a previous shutdown for a side that did
// not record one.
SnapshotDiffReport build_snapshot_diff_report_with_diagnostics(
    const SystemSnapshot& before, const SystemSnapshot& after,
    std::span<const std::string> entity_ids, std::size_t limit,
    std::span<const DiagnosticsEvent> events) {
  SnapshotDiffReport report;
  report.before_snapshot_millis = before.captured_at_millis;
  report.after_snapshot_millis = after.captured_at_millis;
  if (const auto& boot = before.host.boot_session) {
    report.before_boot_id = boot->boot_id;
    report.before_boot_time_millis = boot->boot_time_millis;
  }
  if (const auto& boot = after.host.boot_session) {
    report.after_boot_id = boot->boot_id;
    report.after_boot_time_millis = boot->boot_time_millis;
  }
  // Either a different id or a different boot time counts as a crossing. These compare as
  // optionals: two missing values are equal, but a value on one side only is a difference, so a
  // snapshot without boot data differs from one that has it.
  report.crossed_boot_boundary = report.before_boot_id != report.after_boot_id ||
                                 report.before_boot_time_millis != report.after_boot_time_millis;

  const auto& b = before.host;
  const auto& a = after.host;
  // Byte counters become doubles before the subtraction so that a drop gives a negative delta;
  // unsigned arithmetic would wrap.
  report.host["compressed_memory_bytes"] = metric_delta(static_cast<double>(b.compressed_memory_bytes),
                                                        static_cast<double>(a.compressed_memory_bytes));
  report.host["cpu_percent"] = metric_delta(b.cpu_percent, a.cpu_percent);
  report.host["memory_used_bytes"] = metric_delta(static_cast<double>(b.memory_used_bytes),
                                                  static_cast<double>(a.memory_used_bytes));
  report.host["swap_used_bytes"] = metric_delta(static_cast<double>(b.swap_used_bytes),
                                                static_cast<double>(a.swap_used_bytes));
  report.host["wakeups_per_second"] = metric_delta(b.wakeups_per_second, a.wakeups_per_second);

  const auto before_map = entity_map(before);
  const auto after_map = entity_map(after);
  std::vector<std::string_view> ids;
  if (!entity_ids.empty()) {
    ids.assign(entity_ids.begin(), entity_ids.end());
  } else {
    // The set merges ids found in both snapshots and orders them by text, so the list does not
    // depend on the iteration order of the hash maps.
    std::set<std::string_view> all;
    for (const auto& [id, entity] : before_map) all.insert(id);
    for (const auto& [id, entity] : after_map) all.insert(id);
    ids.assign(all.begin(), all.end());
  }
  for (const auto id : ids) {
    const EntitySnapshot* was = lookup(before_map, id);
    const EntitySnapshot* is = lookup(after_map, id);
    // An id unknown to both sides, possible with requested ids, is left out without an error. A
    // null on one side only is passed on and stands for an entity that appeared or disappeared.
    if (was == nullptr && is == nullptr) continue;
    report.entities.push_back(snapshot_entity_delta(id, was, is));
  }
  // The limit trims only a list gathered from the snapshots. Entities the caller asked for by id
  // are sorted but all kept.
  if (entity_ids.empty()) {
    sort_and_keep(report.entities, snapshot_diff_before, limit);
  } else {
    sort_all(report.entities, snapshot_diff_before);
  }

  // The summaries come after the sort because entity_summary takes the first delta as the largest.
  report.summary.host_summary = host_summary(report);
  report.summary.entity_summary = entity_summary(report.entities);
  report.before_previous_shutdown = side_shutdown(before, events);
  report.after_previous_shutdown = side_shutdown(after, events);
  return report;
}

DataResult<std::string> diff_snapshots_json(const HalvernMcpDataSource& source,
                                            std::uint64_t before_millis, std::uint64_t after_millis,
                                            std::span<const std::string> entity_ids,
                                            std::size_t limit) {
  // The times may come in either order. Only the loaded range is sorted; the roles stay as given,
  // so 9000 and 4000 load 4000 to 9000 and compare from the snapshot near 9000 to the one near
  // 4000.
  const std::uint64_t lo = std::min(before_millis, after_millis);
  const std::uint64_t hi = std::max(before_millis, after_millis);
  auto page = source.load_history_page(lo, hi, std::nullopt, kDiffPageLimit);
  if (!page) return std::unexpected(std::move(page.error()));
  if (page->empty()) return std::unexpected(std::string(kNoComparisonSnapshots));
  // Both calls can pick the same snapshot, as with a page of one, and the report then compares it
  // with itself. The references point into the page, which has to live until the report is built.
  const SystemSnapshot& before = nearest(*page, before_millis);
  const SystemSnapshot& after = nearest(*page, after_millis);
  auto events = load_reboot_diagnostics(source, saturating_sub(lo, kDiffLookBehindMillis),
                                        saturating_add(hi, kDiffLookAheadMillis));
  if (!events) return std::unexpected(std::move(events.error()));
  return report_json_text(
      build_snapshot_diff_report_with_diagnostics(before, after, entity_ids, limit, *events));
}

std::optional<SnapshotDiffReport> investigation_history_diff(
    const SystemSnapshot& current, std::span<const SystemSnapshot> persisted,
    std::span<const std::string> entity_ids, std::size_t limit,
    std::span<const DiagnosticsEvent> events, std::vector<std::string>& caveats) {
  // A comparison that can't be made is not an error here: the caller gets no report and a caveat
  // that says why.
  if (persisted.empty()) {
    caveats.emplace_back(kNoInvestigationSnapshots);
    return std::nullopt;
  }
  const SystemSnapshot& before = persisted.front();
  // The list is expected oldest first. The current snapshot steps in only when the last persisted
  // one is older than the first. With a single persisted snapshot both ends are the same object,
  // which the next check catches.
  const SystemSnapshot& after =
      persisted.back().captured_at_millis >= before.captured_at_millis ? persisted.back() : current;
  // Time and sequence must both match, so two snapshots taken in one millisecond with different
  // sequences are still compared.
  if (after.captured_at_millis == before.captured_at_millis && after.sequence == before.sequence) {
    caveats.emplace_back(kSingleInvestigationSnapshot);
    return std::nullopt;
  }
  return build_snapshot_diff_report_with_diagnostics(before, after, entity_ids, limit, events);
}

std::vector<std::string> select_investigation_entity_ids(const SystemSnapshot& current,
                                                         std::span<const std::string> requested_ids,
                                                         std::span<const HostAlert> host_alerts,
                                                         std::size_t limit) {
  std::vector<std::string> ids;
  std::set<std::string> seen;
  const auto collect = [&](const std::string& id) {
    // Drops empty ids and repeats; insert reports false for an id already seen, so its first
    // appearance fixes its place.
    if (id.empty() || !seen.insert(id).second) return;
    ids.push_back(id);
  };
  // Requested ids replace the automatic choice completely. Without them, ids named by alerts come
  // before the top entities, so the trim below drops top entities first.
  if (!requested_ids.empty()) {
    for (const auto& id : requested_ids) collect(id);
  } else {
    for (const auto& alert : host_alerts) {
      for (const auto& id : alert.entity_ids) collect(id);
    }
    for (const auto* entity : top_entities(current, limit)) collect(entity->entity_id);
  }
  // At least one id is kept even for a limit of 0.
  const std::size_t keep = std::max<std::size_t>(limit, 1);
  if (ids.size() > keep) ids.resize(keep);
  return ids;
}

}  // namespace halvern_mcp::reports::history
