// halvern/friction/friction.h
//
// Friction scoring: for one tick, explains which entities make the machine feel slow.
// Every entity gets its friction breakdown (per-resource points, an energy-impact
// score, reasons, up to five contributors) and up to three recommendations, and the
// list is reordered by friction, highest first. Pure: no I/O, no clock, no state.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "halvern/model/model.h"

namespace halvern_friction {

// Scores every entity against the host figures and sorts the list by friction.
void apply(const halvern_model::HostSnapshot& host,
           std::vector<halvern_model::EntitySnapshot>& entities);

// The same, for callers that hold the entities in other storage.
void apply(const halvern_model::HostSnapshot& host,
           std::span<halvern_model::EntitySnapshot> entities);

// The order apply leaves: total score highest first (NaN below every number), then
// foreground before background, then display name, then entity id (byte order).
[[nodiscard]] bool ranks_before(const halvern_model::EntitySnapshot& a,
                                const halvern_model::EntitySnapshot& b);

// The label a process component is grouped under for the compute recommendation:
// the title up to the first " (", trimmed; the whole title trimmed when that is empty.
[[nodiscard]] std::string_view process_group_label(std::string_view title);

}  // namespace halvern_friction
