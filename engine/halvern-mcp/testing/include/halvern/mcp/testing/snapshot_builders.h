// Small snapshots for report tests: a process component, an entity of components and a
// snapshot of entities, each with only the fields a test names.
//
//   source.snapshot = snapshot_of({entity_of("proc:web", "Web", {process_component(412, "web")})});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "halvern/model/system_snapshot.h"

namespace halvern_mcp::testing {

// Plain structs are filled from the inside out: process facts become a component, components an
// entity and entities a snapshot. Arguments are taken by value and moved along, and fields that no
// builder sets keep the model's defaults. Only an entity's CPU and memory are added up, from its
// components.
struct ProcessFacts {
  std::optional<std::string> executable_path;
  std::optional<std::string> command_line;
  std::optional<std::string> parent_summary;  // "{name} (pid N)"
  float cpu_percent = 0;
  std::uint64_t memory_bytes = 0;
};

inline halvern_model::ComponentSnapshot process_component(std::uint32_t pid, std::string title,
                                                          ProcessFacts facts = {}) {
  halvern_model::ComponentSnapshot c;
  c.kind = halvern_model::ComponentKind::Process;
  c.title = std::move(title);
  c.process_id = pid;
  c.executable_path = std::move(facts.executable_path);
  c.command_line = std::move(facts.command_line);
  // Reads c.command_line because facts.command_line has just been moved from. Without a command
  // line the detail is the pid as text, such as "412".
  c.detail = c.command_line.value_or(std::to_string(pid));
  c.parent_summary = std::move(facts.parent_summary);
  c.cpu_percent = facts.cpu_percent;
  c.memory_bytes = facts.memory_bytes;
  return c;
}

inline halvern_model::EntitySnapshot entity_of(std::string id, std::string display_name,
                                               std::vector<halvern_model::ComponentSnapshot> components) {
  halvern_model::EntitySnapshot e;
  e.entity_id = std::move(id);
  e.display_name = std::move(display_name);
  // Must run before the components are moved into the entity. Two components at 1.5 and 2.0
  // percent give the entity 3.5.
  for (const auto& c : components) {
    e.metrics.cpu_percent += c.cpu_percent;
    e.metrics.memory_resident_bytes += c.memory_bytes;
  }
  e.components = std::move(components);
  return e;
}

inline halvern_model::SystemSnapshot snapshot_of(std::vector<halvern_model::EntitySnapshot> entities,
                                                 std::uint64_t captured_at_millis = 1'700'000'000'000,
                                                 std::uint64_t sequence = 1) {
  // With the default sequence of 1, a FakeDataSource holding this snapshot returns it from
  // latest_snapshot_if_newer(0) but not from latest_snapshot_if_newer(1).
  halvern_model::SystemSnapshot s;
  s.sequence = sequence;
  s.captured_at_millis = captured_at_millis;
  s.entities = std::move(entities);
  return s;
}

}  // namespace halvern_mcp::testing
