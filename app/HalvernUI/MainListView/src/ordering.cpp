// The sort keys, columns and list modes, and the two orders over groups and entities.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "halvern/ui/mainlistview/monitor_list_model.h"
#include "halvern/ui/operatorinsights/operator_insights.h"
#include "text_support.h"

namespace halvern_ui {

using halvern_bindings::EntitySnapshot;

namespace {

struct SortKeyRow {
  SortKey key;
  std::string_view identifier;
  std::string_view title;
};
// The row order is part of the contract: sortKeyIdentifier and sortKeyTitle index this table by
// the enum's value. A new key must be added at the position its enumerator has, or every later key
// would get its neighbour's texts.
constexpr std::array<SortKeyRow, 12> kSortKeys{{
    {SortKey::friction, "friction", "Friction"},
    {SortKey::cpu, "cpu", "CPU"},
    {SortKey::memory, "memory", "Resident"},
    {SortKey::wakeups, "wakeups", "Wakeups"},
    {SortKey::processCount, "processCount", "Process count"},
    {SortKey::disk, "disk", "Disk"},
    {SortKey::network, "network", "Network"},
    {SortKey::energy, "energy", "Energy"},
    {SortKey::alphabeticalAsc, "alphabeticalAsc", "A - Z"},
    {SortKey::alphabeticalDesc, "alphabeticalDesc", "Z - A"},
    {SortKey::oldestFirst, "oldestFirst", "Oldest first"},
    {SortKey::newestFirst, "newestFirst", "Newest first"},
}};

// Highest first: NaN ranks below every number, so the order stays a strict weak one.
bool higher(float a, float b) { return !std::isnan(a) && (std::isnan(b) || a > b); }
bool higher(std::uint64_t a, std::uint64_t b) { return a > b; }
// Zero means no known start time and ranks last: 5 comes before 0, 0 never comes before 5, and two
// zeros tie. A plain less-than would put the unknown ones first. Newest-first needs no such care,
// since zero is already the smallest value.
bool oldestBefore(std::uint64_t a, std::uint64_t b) { return a != 0 && (b == 0 || a < b); }

// Equal names give false in both directions. Reversing with "not less" would instead claim each
// comes before the other, which breaks the ordering rule the sort depends on.
bool namesBefore(const std::string& a, const std::string& b, bool ascending) {
  const int order = mainlist_detail::compareNames(a, b);
  return ascending ? order < 0 : order > 0;
}

std::uint64_t memoryOf(const EntitySnapshot& e) { return entityEffectiveMemoryBytes(e); }

}  // namespace

// The keys are copied from kSortKeys at compile time, so the list cannot drift from the table. The
// array is static because the returned span only points at it.
std::span<const SortKey> allSortKeys() {
  static constexpr auto keys = [] {
    std::array<SortKey, kSortKeys.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = kSortKeys[i].key;
    return out;
  }();
  return keys;
}

std::string_view sortKeyIdentifier(SortKey key) { return kSortKeys[static_cast<std::size_t>(key)].identifier; }
std::string_view sortKeyTitle(SortKey key) { return kSortKeys[static_cast<std::size_t>(key)].title; }

// An exact, case-sensitive match on the identifier, never on the title. Unknown text gives
// nullopt, and the caller picks the fallback.
std::optional<SortKey> sortKeyFromIdentifier(std::string_view identifier) {
  for (const auto& row : kSortKeys) {
    if (row.identifier == identifier) return row.key;
  }
  return std::nullopt;
}

std::span<const MonitorSortColumn> allSortColumns() {
  static constexpr std::array<MonitorSortColumn, 6> columns{MonitorSortColumn::name,    MonitorSortColumn::cpu,
                                                            MonitorSortColumn::memory,  MonitorSortColumn::wakeups,
                                                            MonitorSortColumn::processCount, MonitorSortColumn::friction};
  return columns;
}

namespace {
SortKey columnKey(MonitorSortColumn column) {
  switch (column) {
    case MonitorSortColumn::cpu: return SortKey::cpu;
    case MonitorSortColumn::memory: return SortKey::memory;
    case MonitorSortColumn::wakeups: return SortKey::wakeups;
    case MonitorSortColumn::processCount: return SortKey::processCount;
    case MonitorSortColumn::friction: return SortKey::friction;
    // The name column has two keys, one per direction. Its starting direction, A to Z, is returned
    // after the switch.
    case MonitorSortColumn::name: break;
  }
  return SortKey::alphabeticalAsc;
}
}  // namespace

// The name column is active under either alphabetical key; every other column has exactly one key.
bool sortColumnIsActive(MonitorSortColumn column, SortKey key) {
  if (column == MonitorSortColumn::name) return key == SortKey::alphabeticalAsc || key == SortKey::alphabeticalDesc;
  return key == columnKey(column);
}

std::string_view sortColumnIndicator(MonitorSortColumn column, SortKey key) {
  if (!sortColumnIsActive(column, key)) return {};
  // Only A to Z counts as ascending. The metric columns sort highest first, so they show the down
  // arrow, as Z to A does.
  return key == SortKey::alphabeticalAsc ? "arrow.up" : "arrow.down";
}

// A click on the name column toggles: from CPU it goes to A to Z, then to Z to A, then back.
// Another column returns its own key each time, so clicking it again keeps highest first.
SortKey sortColumnNextKey(MonitorSortColumn column, SortKey key) {
  if (column == MonitorSortColumn::name) {
    return key == SortKey::alphabeticalAsc ? SortKey::alphabeticalDesc : SortKey::alphabeticalAsc;
  }
  return columnKey(column);
}

std::string_view listModeIdentifier(ListMode mode) { return mode == ListMode::grouped ? "grouped" : "flat"; }

std::optional<ListMode> listModeFromIdentifier(std::string_view identifier) {
  if (identifier == "grouped") return ListMode::grouped;
  if (identifier == "flat") return ListMode::flat;
  return std::nullopt;
}

// Folds the five parts of the key into one hash. Each step mixes in the seed so far, so the same
// text as query or as filter signature generally hashes differently. Any field used here must also
// count in the key's equality, since equal keys have to hash alike.
std::size_t GroupingCacheKeyHash::operator()(const GroupingCacheKey& key) const {
  std::size_t seed = 0;
  auto combine = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  combine(std::hash<std::uint64_t>{}(key.sequence));
  combine(std::hash<std::string_view>{}(key.query));
  combine(std::hash<std::string_view>{}(key.originFilter.rawValue()));
  // The sort key is hashed through its identifier, so this too relies on the table's order.
  combine(std::hash<std::string_view>{}(sortKeyIdentifier(key.sortKey)));
  combine(std::hash<std::string_view>{}(key.filterSignature));
  return seed;
}

// Sorts the groups in place by totals they already carry. The sort is stable, so groups that tie,
// such as several at zero CPU, keep their incoming order and do not swap places between updates.
void sortGroups(std::vector<EntityGroup>& groups, SortKey key) {
  auto by = [&](auto before) { std::stable_sort(groups.begin(), groups.end(), before); };
  using G = const EntityGroup&;
  switch (key) {
    case SortKey::friction: return by([](G a, G b) { return higher(a.frictionScore, b.frictionScore); });
    case SortKey::cpu: return by([](G a, G b) { return higher(a.cpuPercent, b.cpuPercent); });
    case SortKey::memory: return by([](G a, G b) { return higher(a.memoryBytes, b.memoryBytes); });
    case SortKey::wakeups: return by([](G a, G b) { return higher(a.wakeupsPerSecond, b.wakeupsPerSecond); });
    case SortKey::processCount: return by([](G a, G b) { return a.processCount > b.processCount; });
    case SortKey::disk: return by([](G a, G b) { return higher(a.diskBps, b.diskBps); });
    case SortKey::network: return by([](G a, G b) { return higher(a.networkBps, b.networkBps); });
    case SortKey::energy: return by([](G a, G b) { return higher(a.energyScore, b.energyScore); });
    case SortKey::alphabeticalAsc:
      // A group is named by its root entity, so its members' names play no part in the order.
      return by([](G a, G b) { return namesBefore(a.root.display_name, b.root.display_name, true); });
    case SortKey::alphabeticalDesc:
      return by([](G a, G b) { return namesBefore(a.root.display_name, b.root.display_name, false); });
    case SortKey::oldestFirst: return by([](G a, G b) { return oldestBefore(a.oldestStartMillis, b.oldestStartMillis); });
    case SortKey::newestFirst: return by([](G a, G b) { return higher(a.newestStartMillis, b.newestStartMillis); });
  }
}

// The entity counterpart of sortGroups: true when a must come before b. Ties return false both
// ways, so the caller's choice of a stable sort decides whether tied entities keep their order.
bool compareEntities(const EntitySnapshot& a, const EntitySnapshot& b, SortKey key) {
  const auto& l = a.metrics;
  const auto& r = b.metrics;
  switch (key) {
    case SortKey::friction: return higher(a.friction.total_score, b.friction.total_score);
    case SortKey::cpu: return higher(l.cpu_percent, r.cpu_percent);
    case SortKey::memory: return higher(memoryOf(a), memoryOf(b));
    case SortKey::wakeups: return higher(l.wakeups_per_second, r.wakeups_per_second);
    case SortKey::processCount: return liveProcessCount(a) > liveProcessCount(b);
    // Reads and writes count together: 30 read plus 20 written ranks above 45 read alone. Network
    // does the same with received and sent.
    case SortKey::disk: return higher(l.disk_read_bps + l.disk_write_bps, r.disk_read_bps + r.disk_write_bps);
    case SortKey::network:
      return higher(l.network_receive_bps + l.network_send_bps, r.network_receive_bps + r.network_send_bps);
    case SortKey::energy: return higher(a.friction.energy_impact_score, b.friction.energy_impact_score);
    case SortKey::alphabeticalAsc: return namesBefore(a.display_name, b.display_name, true);
    case SortKey::alphabeticalDesc: return namesBefore(a.display_name, b.display_name, false);
    case SortKey::oldestFirst: return oldestBefore(a.oldest_process_start_millis, b.oldest_process_start_millis);
    case SortKey::newestFirst: return higher(a.newest_process_start_millis, b.newest_process_start_millis);
  }
  // Reached only for a value outside the enumerators; all entities then count as equal.
  return false;
}

}  // namespace halvern_ui
