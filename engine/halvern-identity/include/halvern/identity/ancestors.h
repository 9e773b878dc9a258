// halvern/identity/ancestors.h
//
// Parent-chain walks over a tick's process index, shared by identity resolution and
// entity building.
//
//   walk_ancestors(index, sample, [&](const RawProcessSample& ancestor) {
//     return !is_shell_name(ancestor.name);   // false stops the walk
//   });
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "halvern/collector/raw.h"

namespace halvern_identity {

using ProcessIndex =
    std::map<std::uint32_t, std::reference_wrapper<const halvern_collector::RawProcessSample>>;

// Pids met in one walk. Chains are short, so a few are kept in a vector; a long chain
// moves to a hash set so a deep tree stays linear.
class VisitedPids {
 public:
  // True when pid was not met before.
  bool insert(std::uint32_t pid) {
    if (!large_.empty()) return large_.insert(pid).second;
    if (std::find(small_.begin(), small_.end(), pid) != small_.end()) return false;
    small_.push_back(pid);
    if (small_.size() > kSmall) large_.insert(small_.begin(), small_.end());
    return true;
  }

 private:
  static constexpr std::size_t kSmall = 32;
  std::vector<std::uint32_t> small_;
  std::unordered_set<std::uint32_t> large_;
};

// Calls visit with each ancestor of start, nearest first, until visit returns false.
// The walk stops at a process without a parent pid, at a parent missing from the index
// and at a pid already met (start counts as met, so a loop back to it ends the walk).
template <class Visit>
void walk_ancestors(const ProcessIndex& index, const halvern_collector::RawProcessSample& start,
                    Visit&& visit) {
  VisitedPids visited;
  visited.insert(start.pid);
  std::optional<std::uint32_t> parent = start.parent_pid;
  while (parent) {
    const auto found = index.find(*parent);
    if (found == index.end() || !visited.insert(*parent)) return;
    const halvern_collector::RawProcessSample& ancestor = found->second.get();
    if (!visit(ancestor)) return;
    parent = ancestor.parent_pid;
  }
}

}  // namespace halvern_identity
