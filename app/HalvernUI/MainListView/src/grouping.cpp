// buildEntityGroups: sessions fold under the Tarnel host that owns them, and entities
// under the parent they were started by when the two share a strong context.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "halvern/ui/common/parent_pid.h"
#include "halvern/ui/mainlistview/monitor_list_model.h"
#include "halvern/ui/operatorinsights/operator_insights.h"
#include "text_support.h"

namespace halvern_ui {

using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using mainlist_detail::contains;
using mainlist_detail::lowerCased;
using mainlist_detail::startsWith;

// Named, not anonymous: the grouping index's state holds them.
namespace grouping_detail {

// What the strong-context test reads of one entity, gathered once.
struct Context {
  // Order matters: groupRoot takes the first of these that a host owns.
  std::vector<std::string> sessions;
  std::unordered_set<std::string> hints;
  // Points into the snapshot, so the entities must outlive the context; null when no component
  // names a user.
  const std::string* user = nullptr;
  std::uint64_t oldestStart = 0;
};

struct Indexes {
  // The keys view the entities' own id strings and are valid only while that input stays in place.
  std::unordered_map<std::string_view, std::size_t> byId;  // first entry of each id
  std::unordered_map<std::uint32_t, std::size_t> byPid;    // first component with the pid
  std::vector<Context> contexts;
};

}  // namespace grouping_detail

namespace {

// Compared whole with the lower-cased display name, so entries must be written in lower case, and
// a longer name that merely starts with one of them doesn't match.
constexpr std::array<std::string_view, 18> kSkippedParentNames{
    "launchd", "loginwindow", "xpcproxy", "kernel_task", "runningboardd", "distnoted", "cfprefsd",
    // Linux: the service managers, kernel threads, session managers and desktop shells.
    // Every application of a session starts under one of them, so grouping under them
    // would fold the whole desktop into one row.
    "systemd", "init", "kthreadd", "gdm-session-worker", "sddm-helper", "lightdm",
    "gnome-session-binary", "ksmserver", "xfce4-session", "gnome-shell", "plasmashell"};

// Parent summaries that name a service manager: a daemon started only by one is no parent.
constexpr std::array<std::string_view, 2> kServiceManagers{"launchd", "systemd"};

// Session ids in first-appearance order: badges first, then components.
std::vector<std::string> sessionIDs(const EntitySnapshot& entity) {
  // A badge "ai-session:abc" gives "abc"; a component that carries the same id adds nothing, since
  // repeats are dropped here.
  std::vector<std::string> out;
  auto add = [&](std::string_view id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.emplace_back(id);
  };
  constexpr std::string_view prefix = "ai-session:";
  for (const auto& badge : entity.badges) {
    if (startsWith(badge, prefix)) add(std::string_view(badge).substr(prefix.size()));
  }
  for (const auto& component : entity.components) {
    if (component.adapter_context && component.adapter_context->session_id) add(*component.adapter_context->session_id);
  }
  return out;
}

// Gathers the places an entity works in: repository roots, workspace paths, working directories
// and the executable's folder, so "/opt/tool/bin/run" adds "/opt/tool/bin". They are later
// compared as exact strings, so a folder and its subfolder don't count as shared.
std::unordered_set<std::string> workspaceHints(const EntitySnapshot& entity) {
  std::unordered_set<std::string> hints;
  for (const auto& component : entity.components) {
    if (const auto& context = component.adapter_context) {
      if (context->repo_root) hints.insert(*context->repo_root);
      if (context->workspace_path) hints.insert(*context->workspace_path);
    }
    if (component.cwd) hints.insert(*component.cwd);
  }
  if (entity.executable_path) {
    const std::string& path = *entity.executable_path;
    const auto slash = path.rfind('/');
    hints.insert(slash == std::string::npos ? std::string() : path.substr(0, slash));
  }
  return hints;
}

const std::string* firstUser(const EntitySnapshot& entity) {
  for (const auto& component : entity.components) {
    if (component.user && !component.user->empty()) return &*component.user;
  }
  return nullptr;
}

grouping_detail::Context contextOf(const EntitySnapshot& entity) {
  return grouping_detail::Context{sessionIDs(entity), workspaceHints(entity), firstUser(entity), entity.oldest_process_start_millis};
}

// Holds when the two share a session id or a workspace hint, or else when they have the same user
// and their oldest starts lie 1 ms to 120 s apart. For one user, starts at 1,000,000 and 1,090,000
// pass with a gap of 90,000; 1,000,000 and 1,200,000 don't. Equal starts fail, which also rules
// out two entities whose start is 0.
bool sharesStrongContext(const grouping_detail::Context& a, const grouping_detail::Context& b) {
  for (const auto& session : a.sessions) {
    if (std::find(b.sessions.begin(), b.sessions.end(), session) != b.sessions.end()) return true;
  }
  // Looks up the smaller set's entries in the larger one; std::tie binds references, so neither
  // set is copied.
  const auto& [small, large] = a.hints.size() <= b.hints.size() ? std::tie(a.hints, b.hints) : std::tie(b.hints, a.hints);
  const bool overlap = std::any_of(small.begin(), small.end(), [&](const std::string& hint) { return large.contains(hint); });
  const bool sameUser = a.user != nullptr && b.user != nullptr && *a.user == *b.user;
  if (!overlap && !sameUser) return false;
  if (overlap) return true;
  // Larger minus smaller, as an unsigned difference the other way round would wrap to a huge gap.
  const std::uint64_t gap = a.oldestStart > b.oldestStart ? a.oldestStart - b.oldestStart : b.oldestStart - a.oldestStart;
  return gap >= 1 && gap <= 120'000;
}

std::optional<std::uint32_t> parentPid(std::string_view summary) {
  return parentPidIn(summary, NumberRun::decimalDigits);
}

// Tells whether an entity is too general to group under. Besides the listed names this covers a
// daemon with no components, or one whose every component has a parent summary that mentions a
// service manager. A single component without a summary, or with another parent, keeps the daemon
// eligible.
bool isSkippedParent(const EntitySnapshot& candidate) {
  const std::string name = lowerCased(candidate.display_name);
  if (std::find(kSkippedParentNames.begin(), kSkippedParentNames.end(), name) != kSkippedParentNames.end()) return true;
  if (candidate.entity_kind != EntityKind::Daemon) return false;
  if (candidate.components.empty()) return true;
  return std::all_of(candidate.components.begin(), candidate.components.end(), [](const auto& component) {
    if (!component.parent_summary) return false;
    const std::string summary = lowerCased(*component.parent_summary);
    return std::any_of(kServiceManagers.begin(), kServiceManagers.end(),
                       [&](std::string_view manager) { return contains(summary, manager); });
  });
}

// The index of the accepted parent entity, if any.
std::optional<std::size_t> firstParentEntity(std::span<const EntitySnapshot> entities, std::size_t self,
                                             const grouping_detail::Indexes& indexes) {
  const EntitySnapshot& entity = entities[self];
  // Components are tried in order, and a candidate that fails a test just moves the search on to
  // the next component, so a later one can still supply the parent.
  for (const auto& component : entity.components) {
    if (!component.parent_summary) continue;
    const auto pid = parentPid(*component.parent_summary);
    if (!pid) continue;
    const auto owner = indexes.byPid.find(*pid);
    if (owner == indexes.byPid.end()) continue;
    const std::string& candidateId = entities[owner->second].entity_id;
    // Compared by id and not by index, so another entry with the same id can't become the entity's
    // parent.
    if (candidateId == entity.entity_id) continue;
    // Goes from the pid's owner back to the first entry of its id, so that repeated ids lead to
    // one index.
    const auto candidate = indexes.byId.find(candidateId);
    if (candidate == indexes.byId.end()) continue;
    const EntitySnapshot& parent = entities[candidate->second];
    if (isSkippedParent(parent)) continue;
    if (sharesStrongContext(indexes.contexts[self], indexes.contexts[candidate->second])) return candidate->second;
  }
  return std::nullopt;
}

// Names the user that most members have, each member voting once with its first non-empty user,
// and adds "+" when others occur. Members of alice, root and alice give "alice+"; with no user at
// all the text is empty.
std::string groupUserSummary(std::span<const EntitySnapshot> members) {
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const auto& member : members) {
    const std::string* user = firstUser(member);
    if (user == nullptr) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == *user; });
    if (it == counts.end()) {
      counts.emplace_back(*user, 1);
    } else {
      ++it->second;
    }
  }
  if (counts.empty()) return {};
  // The comparison puts the higher count first, so the minimum is the most frequent user; ties go
  // to the name that sorts first.
  const auto best = std::min_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return mainlist_detail::compareNames(a.first, b.first) < 0;
  });
  return best->first + (counts.size() > 1 ? "+" : "");
}

// Ranks NaN below every number and equal to itself. A plain > would make NaN equivalent to all
// values, which breaks the strict weak ordering that sorting requires.
bool higherFloat(float a, float b) { return !std::isnan(a) && (std::isnan(b) || a > b); }

}  // namespace

std::span<const std::string_view> skippedParentNames() { return kSkippedParentNames; }

// Leaves out adapter contexts and components without a pid, so it can be lower than a group's
// processCount, which asks for no pid.
std::int64_t liveProcessCount(const EntitySnapshot& entity) {
  return std::count_if(entity.components.begin(), entity.components.end(), [](const auto& component) {
    return component.kind != ComponentKind::AdapterContext && component.process_id.has_value();
  });
}

// Picks the process or command with the highest CPU share, then the most memory. Given 5% with 100
// MB, 5% with 200 MB and 3% with 900 MB, the second wins. None when no such component has a pid.
std::optional<std::uint32_t> primaryProcessID(std::span<const EntitySnapshot> entities) {
  const ComponentSnapshot* best = nullptr;
  for (const auto& entity : entities) {
    for (const auto& component : entity.components) {
      if (!component.process_id) continue;
      if (component.kind != ComponentKind::Process && component.kind != ComponentKind::Command) continue;
      // Strictly better only, so the first of equals stays.
      if (best == nullptr || higherFloat(component.cpu_percent, best->cpu_percent) ||
          (!higherFloat(best->cpu_percent, component.cpu_percent) && component.memory_bytes > best->memory_bytes)) {
        best = &component;
      }
    }
  }
  if (best == nullptr) return std::nullopt;
  return best->process_id;
}

// The entities are viewed, not copied. Parents and walks are filled in on demand, also from the
// const groupRoot, so one index must not be used from two threads at once without a lock.
struct EntityGroupingIndex::State {
  std::span<const EntitySnapshot> entities;
  grouping_detail::Indexes indexes;
  std::unordered_map<std::string_view, std::size_t> owners;  // session id to its host
  // Each indexed entity's accepted parent and the end of its walk, found once.
  std::vector<std::optional<std::optional<std::size_t>>> parents;
  std::vector<std::optional<std::size_t>> walked;

  // The outer optional says whether the search has run, the inner one whether it found a parent; a
  // search that found none is therefore not repeated.
  std::optional<std::size_t> parentOf(std::size_t at) {
    if (!parents[at]) parents[at] = firstParentEntity(entities, at, indexes);
    return *parents[at];
  }

  // The walk from an indexed entity; a walk that returns to an entity already passed ends
  // at the member of that cycle that comes first in the input, so every walk into the
  // cycle ends at the same root.
  std::size_t walk(std::size_t start) {
    if (walked[start]) return *walked[start];
    std::vector<std::size_t> path;
    std::unordered_map<std::size_t, std::size_t> positions;
    std::size_t current = start;
    std::size_t key = start;
    for (;;) {
      const auto parent = parentOf(current);
      if (!parent) {
        key = current;
        break;
      }
      if (const auto seen = positions.find(*parent); seen != positions.end()) {
        key = current;
        // Starts at the repeated entity, so the lead-in to the cycle is left out. With parents 0
        // to 1, 1 to 2 and 2 to 1, a walk from 0 stops at 2 with path [0, 1]; the minimum of 2 and
        // path[1] gives root 1, not 0.
        for (std::size_t i = seen->second; i < path.size(); ++i) key = std::min(key, path[i]);
        break;
      }
      if (*parent == current) {
        key = current;
        break;
      }
      positions.emplace(current, path.size());
      path.push_back(current);
      current = *parent;
    }
    walked[start] = key;
    return key;
  }
};

EntityGroupingIndex::EntityGroupingIndex(std::span<const EntitySnapshot> entities) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.entities = entities;
  s.indexes.byId.reserve(entities.size());
  s.indexes.contexts.reserve(entities.size());
  // Has to finish before owners are set below, which read both byId and the contexts. try_emplace
  // keeps the first entry for a repeated id or pid.
  for (std::size_t i = 0; i < entities.size(); ++i) {
    s.indexes.byId.try_emplace(entities[i].entity_id, i);
    for (const auto& component : entities[i].components) {
      if (component.process_id) s.indexes.byPid.try_emplace(*component.process_id, i);
    }
    s.indexes.contexts.push_back(contextOf(entities[i]));
  }
  // Session owners: Tarnel hosts, a later host replacing an earlier one.
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const EntitySnapshot& entity = entities[i];
    const bool live = std::find(entity.badges.begin(), entity.badges.end(), "tarnel-live") != entity.badges.end();
    // A name containing "tarnel" is enough in any letter case. The live badge alone doesn't make
    // an AI agent a host, so such an agent can fold under the host that owns its session.
    const bool host = contains(lowerCased(entity.display_name), "tarnel") || (live && entity.entity_kind != EntityKind::AiAgent);
    if (!host) continue;
    // Keyed to the id's first entry, so a repeated id still roots one group.
    const std::size_t owner = s.indexes.byId.at(entity.entity_id);
    for (const auto& session : s.indexes.contexts[i].sessions) s.owners.insert_or_assign(session, owner);
  }
  s.parents.resize(entities.size());
  s.walked.resize(entities.size());
}

// Defined here because unique_ptr needs the complete State to delete it.
EntityGroupingIndex::~EntityGroupingIndex() = default;

std::span<const EntitySnapshot> EntityGroupingIndex::entities() const { return state_->entities; }

// Session ownership comes before parentage: an owning host is returned as it is, without walking
// its own parents. The walk decides only for entities with no owned session.
std::size_t EntityGroupingIndex::groupRoot(std::size_t at) const {
  State& s = *state_;
  // The first of the entity's session ids that a host owns decides: badges, then components.
  for (const auto& session : s.indexes.contexts[at].sessions) {
    if (const auto owner = s.owners.find(session); owner != s.owners.end()) return owner->second;
  }
  return s.walk(s.indexes.byId.at(s.entities[at].entity_id));
}

// The reference points into the indexed entities and lives as long as they do.
const std::string& entityGroupKey(const EntityGroupingIndex& index, std::size_t at) {
  return index.entities()[index.groupRoot(at)].entity_id;
}

// Puts each index into exactly one partition, ordered by first appearance. Roots 2, 0, 2 for
// entities 0 to 2 give root 2 with members 0 and 2, then root 0 with member 1.
std::vector<EntityPartition> partitionByGroupKey(const EntityGroupingIndex& index) {
  std::vector<EntityPartition> out;
  std::unordered_map<std::size_t, std::size_t> slots;  // root to its place in out
  for (std::size_t i = 0; i < index.entities().size(); ++i) {
    const std::size_t root = index.groupRoot(i);
    // Offers the next free place as the slot; if the root is already known, its old slot stays and
    // nothing is appended.
    auto [slot, inserted] = slots.try_emplace(root, out.size());
    if (inserted) out.push_back({root, {}});
    out[slot->second].members.push_back(i);
  }
  return out;
}

// Copies the root and members into each group, so the result doesn't depend on the input or the
// index afterwards.
std::vector<EntityGroup> buildEntityGroups(std::span<const EntitySnapshot> entities) {
  const EntityGroupingIndex index(entities);
  const auto partition = partitionByGroupKey(index);
  std::vector<EntityGroup> groups;
  groups.reserve(partition.size());
  for (const auto& [key, indices] : partition) {
    EntityGroup group;
    group.root = entities[key];
    group.members.reserve(indices.size());
    std::uint64_t oldest = 0;
    for (const std::size_t i : indices) {
      const EntitySnapshot& member = entities[i];
      group.members.push_back(member);
      const auto& m = member.metrics;
      group.cpuPercent += m.cpu_percent;
      group.memoryBytes += entityEffectiveMemoryBytes(member);
      group.wakeupsPerSecond += m.wakeups_per_second;
      group.diskBps += m.disk_read_bps + m.disk_write_bps;
      group.networkBps += m.network_receive_bps + m.network_send_bps;
      group.energyScore += member.friction.energy_impact_score;
      group.frictionScore += member.friction.total_score;
      group.processCount += std::count_if(member.components.begin(), member.components.end(),
                                          [](const auto& c) { return c.kind != ComponentKind::AdapterContext; });
      // A start of 0 is skipped, or it would always be the oldest: starts 0, 500 and 300 give 300.
      // If every member has 0, the group keeps 0.
      if (member.oldest_process_start_millis != 0 && (oldest == 0 || member.oldest_process_start_millis < oldest)) {
        oldest = member.oldest_process_start_millis;
      }
      group.newestStartMillis = std::max(group.newestStartMillis, member.newest_process_start_millis);
    }
    group.oldestStartMillis = oldest;
    // Highest friction first, with NaN scores at the end; the stable sort keeps members of equal
    // score in input order, so rows don't swap without cause.
    std::stable_sort(group.members.begin(), group.members.end(), [](const EntitySnapshot& a, const EntitySnapshot& b) {
      return higherFloat(a.friction.total_score, b.friction.total_score);
    });
    group.userSummary = groupUserSummary(group.members);
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace halvern_ui
