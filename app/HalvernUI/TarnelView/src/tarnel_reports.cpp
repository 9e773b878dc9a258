/*
 * Turns captured system snapshots and per-entity reports into the rows, cards and comparisons
 * shown for the Tarnel entity. The functions keep no state between calls;
 * initializeComparisonIfNeeded is the one that writes to its arguments, settling the two capture
 * times that compareReport then looks up in the same history. Two results feed later steps by
 * their order: recommendations reads the first branch as the largest, as topBranches sorts them,
 * and forensicsItems takes the leading events, which tarnelTimelineEvents puts newest first. A
 * null entity pointer is accepted throughout and yields an empty or reduced result.
 */
#include "halvern/ui/tarnel/tarnel_reports.h"

#include <algorithm>
#include <string_view>

#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/tarnel/memory_regions.h"
#include "halvern/ui/tarnel/tarnel_identity.h"
#include "tarnel_order.h"

namespace halvern_ui::tarnel {

namespace {

using halvern_bindings::TimelineSeverity;

// Reached at exactly 20,971,520 bytes per second, since the check is inclusive; the swap limit
// below must be exceeded.
constexpr std::uint64_t kDiskChurnBytesPerSecond = 20ull * 1024 * 1024;
constexpr std::uint64_t kLargeAllocationSwapBytes = 512ull * 1024 * 1024;
// Caps the cards overall, the entity's own and the derived ones together.
constexpr std::size_t kRecommendationLimit = 6;
constexpr std::size_t kForensicsEventLimit = 5;

std::string bytesText(std::uint64_t bytes) { return MonitorByteFormatters::binary().format(bytes); }

// Reads and writes are added with saturation because a wrapped unsigned sum would turn a huge rate
// into a small one and slip under the churn threshold.
std::uint64_t diskBps(const EntitySnapshot& entity) {
  return agents::saturatingAdd(entity.metrics.disk_read_bps, entity.metrics.disk_write_bps);
}

// The history in capture order, oldest first; equal times keep their stored order.
std::vector<const SystemSnapshot*> byCaptureTime(std::span<const SystemSnapshot> history) {
  // The pointers refer into the caller's history, so the result must not outlive that storage.
  // Sorting pointers avoids copying whole snapshots.
  std::vector<const SystemSnapshot*> sorted;
  sorted.reserve(history.size());
  for (const auto& snapshot : history) sorted.push_back(&snapshot);
  std::ranges::stable_sort(sorted, std::less{}, &SystemSnapshot::captured_at_millis);
  return sorted;
}

// Finds by exact millisecond and returns the first match in stored order, or null. The pointer is
// into the history passed in.
const SystemSnapshot* capturedAt(std::span<const SystemSnapshot> history, std::uint64_t millis) {
  const auto found = std::ranges::find(history, millis, &SystemSnapshot::captured_at_millis);
  return found == history.end() ? nullptr : &*found;
}

// The series' highest value by the shared order (a number beats NaN), or the fallback
// when the series is empty.
template <typename T>
T peak(const std::vector<T>& series, T fallback) {
  if (series.empty()) return fallback;
  // Starting from the first value, not zero, keeps the result a member of the series. For NaN, 3,
  // 7 the best goes from NaN to 3 to 7; a series of nothing but NaN stays NaN.
  T best = series.front();
  for (const T value : series) {
    if (agents::higherFirst(value, best)) best = value;
  }
  return best;
}

ColourToken severityTone(TimelineSeverity severity) {
  switch (severity) {
    case TimelineSeverity::Info: return statusColour(Status::ready);
    case TimelineSeverity::Warning: return statusColour(Status::warning);
    case TimelineSeverity::Critical: return statusColour(Status::error);
  }
  // Reached only by a value outside the listed enumerators, which is then shown like Info.
  return statusColour(Status::ready);
}

}  // namespace

// Ranks the direct children of the report's first root, by subtree memory and then by subtree CPU;
// any further roots are ignored. A missing entity, report or root gives an empty list.
std::vector<ProcessTreeNodeReportModel> topBranches(const EntitySnapshot* tarnel, const ProcessTreeReports& reports) {
  if (tarnel == nullptr) return {};
  const auto report = reports.find(tarnel->entity_id);
  if (report == reports.end() || report->second.roots.empty()) return {};
  // A copy, so sorting leaves the shared report in its own order.
  auto branches = report->second.roots.front().children;
  std::ranges::stable_sort(branches, [](const ProcessTreeNodeReportModel& a, const ProcessTreeNodeReportModel& b) {
    if (const auto first = higherGoesFirst(a.subtreeMemoryBytes, b.subtreeMemoryBytes)) return *first;
    // When both keys tie, the comparison must answer false for either order to remain a valid
    // strict ordering; the stable sort then keeps the children's original order.
    return higherGoesFirst(a.subtreeCpuPercent, b.subtreeCpuPercent).value_or(false);
  });
  return branches;
}

// Offers one choice per snapshot, oldest first. The value keeps the full millisecond time, because
// compareReport matches captures exactly; just the label is rounded down, so 61,234 is labelled as
// 61,000.
std::vector<CompareChoice> compareChoices(std::span<const SystemSnapshot> history) {
  std::vector<CompareChoice> choices;
  choices.reserve(history.size());
  for (const auto* snapshot : byCaptureTime(history)) {
    const std::uint64_t millis = snapshot->captured_at_millis;
    // The label names the capture's whole second.
    choices.push_back({millis, millis,
                       std::to_string(snapshot->sequence) + " · " +
                           agents::DateTexts::dateAndShortTime(millis / 1000 * 1000)});
  }
  return choices;
}

// Keeps the pair if both times are loaded; otherwise replaces both, even when one was still good,
// with the oldest and newest captures. An empty history clears them. Returns whether either value
// changed, so a repeated call on an empty history reports false.
bool initializeComparisonIfNeeded(std::optional<std::uint64_t>& beforeMillis, std::optional<std::uint64_t>& afterMillis,
                                  std::span<const SystemSnapshot> history) {
  // Times no loaded snapshot has would leave the comparison empty beside pickers showing
  // nothing; they are chosen again like unset ones.
  const auto loaded = [history](const std::optional<std::uint64_t>& millis) {
    return millis && capturedAt(history, *millis) != nullptr;
  };
  if (loaded(beforeMillis) && loaded(afterMillis)) return false;
  std::optional<std::uint64_t> before;
  std::optional<std::uint64_t> after;
  if (!history.empty()) {
    const auto sorted = byCaptureTime(history);
    before = sorted.front()->captured_at_millis;
    // With a single snapshot both ends get the same time, a pair for which compareReport gives no
    // report.
    after = sorted.back()->captured_at_millis;
  }
  const bool changed = before != beforeMillis || after != afterMillis;
  beforeMillis = before;
  afterMillis = after;
  return changed;
}

// Gives no report unless the two times differ, both are in the history and the entity is known.
// Before and after are taken as chosen, with no check that the first is earlier.
std::optional<CompareReport> compareReport(std::optional<std::uint64_t> beforeMillis,
                                           std::optional<std::uint64_t> afterMillis,
                                           std::span<const SystemSnapshot> history, const EntitySnapshot* tarnel) {
  if (!beforeMillis || !afterMillis || *beforeMillis == *afterMillis) return std::nullopt;
  const auto* before = capturedAt(history, *beforeMillis);
  const auto* after = capturedAt(history, *afterMillis);
  if (before == nullptr || after == nullptr || tarnel == nullptr) return std::nullopt;
  // The entity is looked up again by id in each snapshot, since the one passed in supplies just
  // the identity and not the figures for either side.
  const auto entityIn = [tarnel](const SystemSnapshot& snapshot) -> const EntitySnapshot* {
    const auto found = std::ranges::find(snapshot.entities, tarnel->entity_id, &EntitySnapshot::entity_id);
    return found == snapshot.entities.end() ? nullptr : &*found;
  };
  const auto linkedCount = [](const SystemSnapshot& snapshot) {
    return static_cast<std::int64_t>(std::ranges::count_if(snapshot.entities, isLinkedToTarnelSession));
  };
  CompareReport report;
  report.beforeMillis = *beforeMillis;
  report.afterMillis = *afterMillis;
  // A side without the entity keeps its zeros.
  const auto fill = [](const EntitySnapshot* e, double& cpu, std::uint64_t& resident, std::uint64_t& footprint,
                       double& wakeups, std::uint64_t& disk, double& friction) {
    if (e == nullptr) return;
    cpu = e->metrics.cpu_percent;
    resident = e->metrics.memory_resident_bytes;
    footprint = e->metrics.memory_physical_footprint_bytes;
    wakeups = e->metrics.wakeups_per_second;
    disk = diskBps(*e);
    friction = e->friction.total_score;
  };
  // Several outputs share a type, so swapping two of them would still compile; keep the arguments
  // in the order of the lambda's parameters.
  fill(entityIn(*before), report.beforeCpuPercent, report.beforeResidentBytes, report.beforeFootprintBytes,
       report.beforeWakeups, report.beforeDiskBps, report.beforeFriction);
  fill(entityIn(*after), report.afterCpuPercent, report.afterResidentBytes, report.afterFootprintBytes,
       report.afterWakeups, report.afterDiskBps, report.afterFriction);
  // Counted over the whole snapshot, so a side can show linked sessions even where the entity
  // itself is absent.
  report.beforeLinkedSessions = linkedCount(*before);
  report.afterLinkedSessions = linkedCount(*after);
  return report;
}

// Lists the entity's own recommendations first, then the derived checks in a fixed order, so
// position decides what survives the limit. Expects branches sorted largest first.
std::vector<TarnelRecommendation> recommendations(const EntitySnapshot* tarnel,
                                                  std::span<const ProcessTreeNodeReportModel> branches,
                                                  const MemoryBreakdownReports& breakdowns,
                                                  std::span<const SessionSummary> sessions) {
  std::vector<TarnelRecommendation> cards;
  if (tarnel == nullptr) return cards;
  for (std::size_t i = 0; i < tarnel->recommendations.size() && cards.size() < kRecommendationLimit; ++i) {
    const auto& own = tarnel->recommendations[i];
    cards.push_back({"native-" + std::to_string(i), own.title, own.detail, statusColour(Status::warning),
                     "Derived from the current Tarnel app friction contributors."});
  }
  // The halving is integer division and the test is strict: with 101 bytes resident the half is
  // 50, so a branch of 51 qualifies and one of 50 does not.
  if (!branches.empty() && branches.front().subtreeMemoryBytes > tarnel->metrics.memory_resident_bytes / 2) {
    const auto& branch = branches.front();
    cards.push_back({"branch-memory", "Largest subtree is carrying most of the memory",
                     branch.title + " is holding " + bytesText(branch.subtreeMemoryBytes) + " across " +
                         std::to_string(branch.subtreeProcessCount) + " processes.",
                     toneColour(Tone::memory),
                     "Check whether this branch is app core, one embedded agent subtree, or retained session state."});
  }
  if (const std::uint64_t disk = diskBps(*tarnel); disk >= kDiskChurnBytesPerSecond) {
    cards.push_back({"disk-churn", "Disk churn is a first-class contributor right now",
                     "Tarnel is currently moving about " + MonitorByteFormatters::rate().format(disk) + "/s" +
                         " across the app entity.",
                     toneColour(Tone::network),
                     "Audit retained frame generation, cache writes, and session materialization paths."});
  }
  if (const auto report = breakdowns.find(tarnel->entity_id); report != breakdowns.end()) {
    const auto* region = largeAllocationRegion(report->second);
    // The region lookup may find nothing, so null is tested before the swap size is read.
    if (region != nullptr && region->swapBytes > kLargeAllocationSwapBytes) {
      cards.push_back({"malloc-large", "Large allocations are swapping aggressively",
                       region->regionType + " currently has " + bytesText(region->swapBytes) + " swapped and " +
                           bytesText(region->residentBytes) + " resident.",
                       statusColour(Status::error),
                       "Investigate large retained buffers or repeated large-object churn before focusing on smaller "
                       "optimizations."});
    }
  }
  if (const auto waiting = std::ranges::count_if(sessions, isWaitingForApproval); waiting > 0) {
    cards.push_back({"approval-queue", "Pending approvals are blocking live Tarnel sessions",
                     std::to_string(waiting) + " live Tarnel session(s) are waiting on approval.",
                     statusColour(Status::warning),
                     "Resolve blocked sessions before concluding that the app itself is idle or healthy."});
  }
  // The loop above limits just the entity's own cards. With four of those and all four checks
  // firing there are eight, and the cut drops the last two, large allocations and approvals.
  if (cards.size() > kRecommendationLimit) cards.resize(kRecommendationLimit);
  return cards;
}

// Keeps events tied to a linked id or to the entity, plus those whose title mentions Tarnel, which
// lets in events with no entity id. Newest come first, and equal times keep their timeline order.
std::vector<TimelineEvent> tarnelTimelineEvents(const SystemSnapshot& snapshot, const EntitySnapshot* tarnel,
                                                const std::set<std::string>& linkedIds) {
  std::vector<TimelineEvent> events;
  for (const auto& event : snapshot.timeline) {
    const bool related = event.entity_id && (linkedIds.contains(*event.entity_id) ||
                                             (tarnel != nullptr && *event.entity_id == tarnel->entity_id));
    if (related || agents::localeContainsCI(event.title, "Tarnel")) events.push_back(event);
  }
  std::ranges::stable_sort(events, std::greater{}, &TimelineEvent::timestamp_millis);
  return events;
}

// Builds the items in a fixed order: adapter health, recent peaks, then events. A null capability
// or entity skips just its own item.
std::vector<ForensicsItem> forensicsItems(const SystemSnapshot& snapshot, const EntitySnapshot* tarnel,
                                          const CapabilitySnapshot* capability,
                                          std::span<const TimelineEvent> tarnelEvents) {
  std::vector<ForensicsItem> items;
  if (capability != nullptr) {
    const bool live = capability->health == halvern_bindings::CapabilityHealth::Live;
    items.push_back({"adapter-health", "Adapter health", capability->detail,
                     statusColour(live ? Status::success : Status::warning), capability->last_updated_millis});
  }
  if (tarnel != nullptr) {
    const auto& m = tarnel->metrics;
    const auto& trend = tarnel->trend;
    items.push_back({"recent-peaks", "Recent peak load",
                     "CPU peaked at " + formatFixed(peak(trend.cpu_percent, m.cpu_percent), 0) + "%, wakeups at " +
                         formatFixed(peak(trend.wakeups_per_second, m.wakeups_per_second), 0) +
                         "/s, and resident memory at " +
                         bytesText(peak(trend.memory_resident_bytes, m.memory_resident_bytes)) +
                         " in the recent trend window.",
                     statusColour(Status::warning), snapshot.captured_at_millis});
  }
  // The count is clamped because taking more elements than a span holds is undefined behaviour;
  // three events yield three items, eight yield the first five.
  for (const auto& event : tarnelEvents.first(std::min(tarnelEvents.size(), kForensicsEventLimit))) {
    items.push_back({event.id, event.title,
                     event.detail.empty() ? "Halvern recorded a Tarnel-related event." : event.detail,
                     severityTone(event.severity), event.timestamp_millis});
  }
  return items;
}

}  // namespace halvern_ui::tarnel
