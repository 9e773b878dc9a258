// halvern/ui/mainlistview/monitor_list_model.h
//
// The monitor list's model: its twelve orders, six sortable columns, two modes, the
// grouped rows and the key a grouping result is cached under. Every function reads only
// its arguments and may run on any thread (the grouping runs off the main thread).
//
//   auto groups = halvern_ui::buildEntityGroups(snapshot.entities);
//   halvern_ui::sortGroups(groups, halvern_ui::SortKey::friction);
//   std::ranges::stable_sort(flat, [](const auto& a, const auto& b) {
//     return halvern_ui::compareEntities(a, b, halvern_ui::SortKey::cpu);
//   });
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/mainlistview/process_origin.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"  // ageLabel

namespace halvern_ui {

enum class SortKey {
  friction,
  cpu,
  memory,
  wakeups,
  processCount,
  disk,
  network,
  energy,
  alphabeticalAsc,
  alphabeticalDesc,
  oldestFirst,
  newestFirst,
};
inline constexpr SortKey kDefaultSortKey = SortKey::friction;
[[nodiscard]] std::span<const SortKey> allSortKeys();
[[nodiscard]] std::string_view sortKeyIdentifier(SortKey key);
[[nodiscard]] std::string_view sortKeyTitle(SortKey key);
[[nodiscard]] std::optional<SortKey> sortKeyFromIdentifier(std::string_view identifier);

enum class MonitorSortColumn { name, cpu, memory, wakeups, processCount, friction };
[[nodiscard]] std::span<const MonitorSortColumn> allSortColumns();
[[nodiscard]] bool sortColumnIsActive(MonitorSortColumn column, SortKey key);
// "arrow.up" / "arrow.down" while active, else empty.
[[nodiscard]] std::string_view sortColumnIndicator(MonitorSortColumn column, SortKey key);
[[nodiscard]] SortKey sortColumnNextKey(MonitorSortColumn column, SortKey key);

enum class ListMode { grouped, flat };
[[nodiscard]] std::string_view listModeIdentifier(ListMode mode);
[[nodiscard]] std::optional<ListMode> listModeFromIdentifier(std::string_view identifier);

struct EntityGroup {
  halvern_bindings::EntitySnapshot root;
  std::vector<halvern_bindings::EntitySnapshot> members;  // highest friction first, stable
  float cpuPercent = 0;
  std::uint64_t memoryBytes = 0;
  float wakeupsPerSecond = 0;
  std::uint64_t diskBps = 0;
  std::uint64_t networkBps = 0;
  float energyScore = 0;
  float frictionScore = 0;
  std::int64_t processCount = 0;
  std::string userSummary;
  std::uint64_t oldestStartMillis = 0;
  std::uint64_t newestStartMillis = 0;
  [[nodiscard]] const std::string& id() const { return root.entity_id; }
};

struct GroupingCacheKey {
  std::uint64_t sequence = 0;
  std::string query;
  ProcessOriginFilter originFilter;
  SortKey sortKey = kDefaultSortKey;
  std::string filterSignature;
  friend bool operator==(const GroupingCacheKey&, const GroupingCacheKey&) = default;
};
struct GroupingCacheKeyHash {
  [[nodiscard]] std::size_t operator()(const GroupingCacheKey& key) const;
};

// What the group key reads of one list of entities (which must outlive it): the first
// entry of each id and each pid, the session owners (Tarnel hosts, a later host replacing
// an earlier one for a session) and each entity's accepted parent. The walks it makes are
// kept, so one thread at a time.
class EntityGroupingIndex {
 public:
  explicit EntityGroupingIndex(std::span<const halvern_bindings::EntitySnapshot> entities);
  ~EntityGroupingIndex();
  EntityGroupingIndex(const EntityGroupingIndex&) = delete;
  EntityGroupingIndex& operator=(const EntityGroupingIndex&) = delete;

  [[nodiscard]] std::span<const halvern_bindings::EntitySnapshot> entities() const;
  // The position of the root of the group entities[at] joins (its id's first entry).
  [[nodiscard]] std::size_t groupRoot(std::size_t at) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The group key of entities[at]: the host owning its first owned session id (badges
// before components); else the top of its parent chain, or for a walk into a cycle the
// cycle's member that comes first in the input.
[[nodiscard]] const std::string& entityGroupKey(const EntityGroupingIndex& index, std::size_t at);

struct EntityPartition {
  std::size_t root = 0;              // the key's entity
  std::vector<std::size_t> members;  // positions in the input, in input order
};
// One partition per key, in the order the keys first appear.
[[nodiscard]] std::vector<EntityPartition> partitionByGroupKey(const EntityGroupingIndex& index);

// Every entity lands in exactly one group; groups come in the order their key first
// appears in the input.
[[nodiscard]] std::vector<EntityGroup> buildEntityGroups(std::span<const halvern_bindings::EntitySnapshot> entities);
// Stable.
void sortGroups(std::vector<EntityGroup>& groups, SortKey key);
// Strictly before; NaN ranks below every number in the highest-first orders.
[[nodiscard]] bool compareEntities(const halvern_bindings::EntitySnapshot& left,
                                   const halvern_bindings::EntitySnapshot& right, SortKey key);

// Components that are live processes: not adapter contexts, with a process id.
[[nodiscard]] std::int64_t liveProcessCount(const halvern_bindings::EntitySnapshot& entity);

// The process a quick stop or a menu targets among the entities' live process and command
// components: highest CPU first (NaN lowest), then most memory, then input order.
[[nodiscard]] std::optional<std::uint32_t> primaryProcessID(
    std::span<const halvern_bindings::EntitySnapshot> entities);

// The parent candidates never grouped under, lower-cased; daemons started by one of the
// service managers count with them.
[[nodiscard]] std::span<const std::string_view> skippedParentNames();

}  // namespace halvern_ui
