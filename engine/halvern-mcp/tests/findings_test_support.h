// Small hand-built entities and snapshots for the finding and recommendation tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::testing {

// Gives tests short builders for entities and timeline events, plus byte-size constants for
// writing memory amounts. Each builder starts from a default-constructed model object and sets
// only the fields in its parameter list, so everything else stays at the model's defaults.
inline constexpr std::uint64_t kGiB = 1073741824ull;
inline constexpr std::uint64_t kMiB = 1048576ull;

inline halvern_model::EntitySnapshot entity(std::string id, std::string name, float friction = 0,
                                            std::uint64_t memory = 0, float wakeups = 0) {
  // No components are added here; a test that needs some must fill them in itself.
  halvern_model::EntitySnapshot e;
  e.entity_id = std::move(id);
  e.display_name = std::move(name);
  e.friction.total_score = friction;
  e.metrics.memory_resident_bytes = memory;
  e.metrics.wakeups_per_second = wakeups;
  return e;
}

inline halvern_model::TimelineEvent timeline_event(std::uint64_t at,
                                                   halvern_model::TimelineSeverity severity,
                                                   std::optional<std::string> entity_id,
                                                   std::string title,
                                                   halvern_model::TimelineCategory category =
                                                       halvern_model::TimelineCategory::Friction) {
  halvern_model::TimelineEvent event;
  event.timestamp_millis = at;
  event.category = category;
  event.severity = severity;
  event.entity_id = std::move(entity_id);
  // Copied, not moved, because the next line still builds the detail from title: "Spike" gives
  // "Spike detail".
  event.title = title;
  event.detail = title + " detail";
  return event;
}

}  // namespace halvern_mcp::testing
