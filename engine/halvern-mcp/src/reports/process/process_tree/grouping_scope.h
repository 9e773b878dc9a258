// Which entities belong with a seed entity in its process tree.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "halvern/model/entity_snapshot.h"

namespace halvern_mcp::reports::process::process_tree {

struct GroupingScope {
  std::vector<std::size_t> group;    // indexes into the entities, in snapshot order
  std::vector<std::string> reasons;  // ascending byte order, each once
};

// The group of entities[seed], widened in sweeps over the entities: an entity joins by
// lineage when one of its components names an included pid as its parent, and a
// "tarnel-live" entity by sharing one of the seed's session ids or lying under one of
// its repository roots; every joiner's pids are included from then on, for entities
// tested after it. Sweeps repeat until one lets nobody join.
[[nodiscard]] GroupingScope grouping_scope(std::span<const halvern_model::EntitySnapshot> entities,
                                           std::size_t seed);

}  // namespace halvern_mcp::reports::process::process_tree
