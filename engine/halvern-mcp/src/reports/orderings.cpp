/*
 * Decides the order of rows in the reports. The key helpers turn a pair of field values into a
 * three-way result, and each predicate passes its keys to first, most important key first, to get
 * the bool that a sort comparator needs. Records equal on all keys compare false both ways, so
 * their relative order is up to the sorting algorithm: std::sort may leave them in any order,
 * std::stable_sort keeps the input order. Two further functions take a list by value and return it
 * sorted and without duplicates.
 */
#include "halvern/mcp/reports/orderings.h"

#include <cmath>
#include <compare>
#include <string_view>

#include "halvern/model/helpers.h"

namespace halvern_mcp {
namespace {

using halvern_model::compare_nan_low;

// Each key gives -1 when a comes first, 1 when b does and 0 when the next key decides.
template <class F>
int highest_first(F a, F b) {
  // The minus sign turns the ascending result into a descending one, so whatever compare_nan_low
  // ranks lowest ends up last.
  return -compare_nan_low(a, b);
}

template <class F>
int largest_magnitude_first(F a, F b) {
  // The sign is dropped before comparing: -8 goes before 5, while -5 and 5 tie and leave the
  // choice to the next key.
  return -compare_nan_low(std::fabs(a), std::fabs(b));
}

template <class U>
int larger_first(U a, U b) {
  // Two comparisons rather than a subtraction, which would wrap for unsigned values: 3 - 5 is a
  // huge positive number.
  return a > b ? -1 : (a < b ? 1 : 0);
}

template <class U>
int smaller_first(U a, U b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// std::string's comparison is char_traits<char>::compare, which compares as unsigned
// bytes (memcmp), so it is already byte order.
int text_ascending(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  // compare may return any negative or positive number, so the result is reduced to the -1, 0, 1
  // of the other keys. A prefix sorts first: "ab" before "abc".
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int severity_highest_first(SeverityBand a, SeverityBand b) {
  // The rank is the enumerator's numeric value, so renumbering SeverityBand would reorder each
  // report that uses this key.
  return larger_first(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
}

// a before b on the first key that is not 0.
bool first(int key) {
  // Last key: a 0 here means a full tie and gives false, which keeps the ordering strict as
  // sorting requires.
  return key < 0;
}
template <class... Rest>
bool first(int key, Rest... rest) {
  // The keys are function arguments, so all of them are computed before this test; an early
  // decision skips only the remaining checks.
  if (key != 0) return key < 0;
  return first(rest...);
}

}  // namespace

bool top_findings_before(const TopFinding& a, const TopFinding& b) {
  return first(severity_highest_first(a.severity, b.severity), text_ascending(a.id, b.id));
}

bool change_feed_before(const RecentChangeItem& a, const RecentChangeItem& b) {
  return first(larger_first(a.timestamp_millis, b.timestamp_millis),
               severity_highest_first(a.severity, b.severity));
}

bool recommendations_before(const RecommendationItem& a, const RecommendationItem& b) {
  return first(severity_highest_first(a.severity, b.severity), text_ascending(a.title, b.title));
}

bool capability_before(const CapabilityStatusItem& a, const CapabilityStatusItem& b) {
  return first(severity_highest_first(a.severity, b.severity), text_ascending(a.kind, b.kind));
}

bool group_tree_before(const GroupTreeNode& a, const GroupTreeNode& b) {
  return first(highest_first(a.friction, b.friction));
}

bool friction_ranking_before(const halvern_model::EntitySnapshot& a,
                             const halvern_model::EntitySnapshot& b) {
  return first(highest_first(a.friction.total_score, b.friction.total_score));
}

bool memory_ranking_before(const halvern_model::EntitySnapshot& a,
                           const halvern_model::EntitySnapshot& b) {
  return first(larger_first(a.metrics.memory_resident_bytes, b.metrics.memory_resident_bytes));
}

bool wakeup_ranking_before(const halvern_model::EntitySnapshot& a,
                           const halvern_model::EntitySnapshot& b) {
  return first(highest_first(a.metrics.wakeups_per_second, b.metrics.wakeups_per_second));
}

bool anomaly_driver_before(const AnomalyDriver& a, const AnomalyDriver& b) {
  return first(largest_magnitude_first(a.delta, b.delta));
}

bool process_tree_root_before(const ProcessTreeNodeReport& a, const ProcessTreeNodeReport& b) {
  return first(highest_first(a.subtree_cpu_percent, b.subtree_cpu_percent),
               larger_first(a.subtree_memory_bytes, b.subtree_memory_bytes));
}

// Unlike the roots, children have no memory key, so equal CPU shares are a tie.
bool process_tree_child_before(const ProcessTreeNodeReport& a, const ProcessTreeNodeReport& b) {
  return first(highest_first(a.subtree_cpu_percent, b.subtree_cpu_percent));
}

bool dylib_before(const ProcessDylib& a, const ProcessDylib& b) {
  return first(text_ascending(a.category, b.category), text_ascending(a.name, b.name));
}

bool stack_before(const SampledStackReport& a, const SampledStackReport& b) {
  return first(larger_first(a.sample_count, b.sample_count));
}

// Virtual size matters only between equal resident sizes, for example among regions with 0
// resident bytes.
bool region_before(const MemoryRegionBreakdown& a, const MemoryRegionBreakdown& b) {
  return first(larger_first(a.resident_bytes, b.resident_bytes),
               larger_first(a.virtual_bytes, b.virtual_bytes));
}

std::vector<std::string> ordered_entitlements(std::vector<std::string> entitlements) {
  std::sort(entitlements.begin(), entitlements.end());
  // unique drops only adjacent repeats, hence the sort first: b, a, b becomes a, b, b and then a,
  // b. It merely moves the kept values forward, so erase must cut off the tail.
  entitlements.erase(std::unique(entitlements.begin(), entitlements.end()), entitlements.end());
  return entitlements;
}

std::vector<std::uint32_t> ordered_pids(std::vector<std::uint32_t> pids) {
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

bool snapshot_diff_before(const SnapshotEntityDelta& a, const SnapshotEntityDelta& b) {
  return first(largest_magnitude_first(a.friction.delta, b.friction.delta),
               largest_magnitude_first(a.wakeups_per_second.delta, b.wakeups_per_second.delta));
}

bool history_series_before(const halvern_model::SystemSnapshot& a,
                           const halvern_model::SystemSnapshot& b) {
  return first(smaller_first(a.captured_at_millis, b.captured_at_millis));
}

bool reboot_events_before(const halvern_diagnostics::DiagnosticsEvent& a,
                          const halvern_diagnostics::DiagnosticsEvent& b) {
  return first(smaller_first(a.timestamp_millis, b.timestamp_millis), text_ascending(a.id, b.id));
}

// Newest first, yet ids still ascend on equal timestamps, so this is not the exact reverse of
// reboot_events_before.
bool bundle_diagnostics_before(const halvern_diagnostics::DiagnosticsEvent& a,
                               const halvern_diagnostics::DiagnosticsEvent& b) {
  return first(larger_first(a.timestamp_millis, b.timestamp_millis), text_ascending(a.id, b.id));
}

bool ai_group_before(const AiRuntimeGroupReport& a, const AiRuntimeGroupReport& b) {
  return first(highest_first(a.total_energy_nj_per_s, b.total_energy_nj_per_s),
               highest_first(a.total_cpu_percent, b.total_cpu_percent));
}

// Takes the same items as change_feed_before but ignores severity, so changes with the same
// timestamp tie.
bool ai_recent_changes_before(const RecentChangeItem& a, const RecentChangeItem& b) {
  return first(larger_first(a.timestamp_millis, b.timestamp_millis));
}

bool burst_driver_before(const RuntimeBurstDriver& a, const RuntimeBurstDriver& b) {
  return first(severity_highest_first(a.severity, b.severity), text_ascending(a.key, b.key));
}

bool burst_event_before(const RuntimeBurstCorrelatedEvent& a,
                        const RuntimeBurstCorrelatedEvent& b) {
  return first(larger_first(a.timestamp_millis, b.timestamp_millis));
}

bool diagnostics_group_before(const DiagnosticsSummaryGroup& a, const DiagnosticsSummaryGroup& b) {
  // With counts 3 and 3 and latest times 100 and 200, the group at 200 goes first; event_type
  // decides only when both numbers match.
  return first(larger_first(a.count, b.count), larger_first(a.latest_millis, b.latest_millis),
               text_ascending(a.event_type, b.event_type));
}

}  // namespace halvern_mcp
