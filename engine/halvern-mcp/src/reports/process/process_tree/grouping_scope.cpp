// The sweeps are not run one by one, which costs a pass over the remaining entities per
// sweep (quadratic for a chain listed child before parent). Each entity's join is
// instead placed at the moment the sweeps would reach it: (sweep, position in the
// snapshot). An entity whose parent pid was included at moment (s, p) can join at its own
// position in sweep s when it stands after p, else in sweep s + 1; shared context is
// fixed by the seed, so such entities join in sweep 1. Taking joins in order of their
// moments, earliest first, yields the same group and the same reasons as the sweeps.
#include "reports/process/process_tree/grouping_scope.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/mcp/reports/process/process_tree/process_tree.h"
#include "halvern/mcp/reports/process_sampling_documents.h"

namespace halvern_mcp::reports::process::process_tree {
namespace {

using halvern_model::EntitySnapshot;

// When, in the order the sweeps test entities, an entity is tested.
struct Moment {
  std::uint64_t sweep = 0;
  std::size_t position = 0;
  friend auto operator<=>(const Moment&, const Moment&) = default;
};
constexpr Moment kNever{std::numeric_limits<std::uint64_t>::max(),
                        std::numeric_limits<std::size_t>::max()};

struct SeedContext {
  std::vector<std::string_view> session_ids;
  std::vector<std::string_view> repository_roots;
};

SeedContext seed_context(const EntitySnapshot& seed) {
  SeedContext out;
  for (const auto& component : seed.components) {
    if (!component.adapter_context) continue;
    const auto& context = *component.adapter_context;
    if (context.session_id && !context.session_id->empty()) out.session_ids.push_back(*context.session_id);
    if (context.repo_root && !context.repo_root->empty()) out.repository_roots.push_back(*context.repo_root);
  }
  return out;
}

bool shares_seed_context(const EntitySnapshot& entity, const SeedContext& seed) {
  if (std::find(entity.badges.begin(), entity.badges.end(), kTarnelLiveBadge) == entity.badges.end()) {
    return false;
  }
  const auto under_a_root = [&seed](const std::optional<std::string>& path) {
    if (!path) return false;
    return std::any_of(seed.repository_roots.begin(), seed.repository_roots.end(),
                       [&path](std::string_view root) { return path->starts_with(root); });
  };
  for (const auto& component : entity.components) {
    if (under_a_root(component.cwd) || under_a_root(component.executable_path)) return true;
    if (!component.adapter_context) continue;
    const auto& context = *component.adapter_context;
    if (context.session_id && !context.session_id->empty() &&
        std::find(seed.session_ids.begin(), seed.session_ids.end(), *context.session_id) !=
            seed.session_ids.end()) {
      return true;
    }
    if (under_a_root(context.workspace_path) || under_a_root(context.repo_root)) return true;
  }
  return false;
}

enum class State : std::uint8_t { Untested, Joined, Excluded };

}  // namespace

GroupingScope grouping_scope(std::span<const EntitySnapshot> entities, std::size_t seed) {
  const std::size_t n = entities.size();
  const SeedContext context = seed_context(entities[seed]);

  // The sweep in which each included id was first included; the seed's before any.
  std::unordered_map<std::string_view, std::uint64_t> included_ids;
  included_ids.emplace(entities[seed].entity_id, 0);
  std::unordered_set<std::uint32_t> included_pids;

  std::vector<State> state(n, State::Untested);
  std::vector<Moment> by_lineage(n, kNever);
  std::vector<Moment> by_context(n, kNever);
  // Parent pid -> the entities with a component naming it, each once, ascending.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> named_by;
  using Candidate = std::pair<Moment, std::size_t>;
  std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> candidates;

  for (std::size_t i = 0; i < n; ++i) {
    const EntitySnapshot& entity = entities[i];
    // Entities carrying the seed's id are never tested (the seed's id is included).
    if (i == seed || entity.entity_id == entities[seed].entity_id) {
      state[i] = State::Excluded;
      continue;
    }
    for (const auto& component : entity.components) {
      const auto parent = extract_parent_pid(component.parent_summary);
      if (!parent) continue;
      auto& list = named_by[*parent];
      if (list.empty() || list.back() != i) list.push_back(i);
    }
    if (shares_seed_context(entity, context)) {
      by_context[i] = Moment{1, i};
      candidates.emplace(by_context[i], i);
    }
  }

  // A pid included at moment `at` lets the entities naming it join at their next test.
  const auto include_pid = [&](std::uint32_t pid, Moment at) {
    if (!included_pids.insert(pid).second) return;
    const auto it = named_by.find(pid);
    if (it == named_by.end()) return;
    for (const std::size_t i : it->second) {
      if (state[i] != State::Untested) continue;
      const Moment next{at.position < i ? at.sweep : at.sweep + 1, i};
      if (next < by_lineage[i]) {
        by_lineage[i] = next;
        candidates.emplace(next, i);
      }
    }
  };
  // The seed's pids are there before the first sweep starts.
  for (const auto& component : entities[seed].components) {
    if (component.process_id) include_pid(*component.process_id, Moment{0, kNever.position});
  }

  bool lineage_reason = false;
  bool context_reason = false;
  while (!candidates.empty()) {
    const auto [at, i] = candidates.top();
    candidates.pop();
    if (state[i] != State::Untested || at != std::min(by_lineage[i], by_context[i])) continue;
    const EntitySnapshot& entity = entities[i];
    // A sweep tests only the entities whose id was not included when it started.
    const auto id = included_ids.find(entity.entity_id);
    if (id != included_ids.end() && id->second < at.sweep) {
      state[i] = State::Excluded;
      continue;
    }
    state[i] = State::Joined;
    included_ids.emplace(entity.entity_id, at.sweep);
    lineage_reason = lineage_reason || by_lineage[i] == at;
    context_reason = context_reason || by_context[i] == at;
    for (const auto& component : entity.components) {
      if (component.process_id) include_pid(*component.process_id, at);
    }
  }

  GroupingScope scope;
  for (std::size_t i = 0; i < n; ++i) {
    if (included_ids.contains(entities[i].entity_id)) scope.group.push_back(i);
  }
  if (lineage_reason) scope.reasons.emplace_back(kTreeExpandedByLineage);
  if (context_reason) scope.reasons.emplace_back(kTreeExpandedBySession);
  std::sort(scope.reasons.begin(), scope.reasons.end());
  return scope;
}

}  // namespace halvern_mcp::reports::process::process_tree
