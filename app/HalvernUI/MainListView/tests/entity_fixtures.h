// Entities for the monitor list's tests: SnapshotBuilder's entities, then the fields a
// case needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/testing/view_harness.h"

namespace halvern_ui::testing {

using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;

// Builds one EntitySnapshot through chained calls, each changing the held entity and returning the
// fixture, until the conversion operator hands out a copy. Methods that add components or badges
// append, so process(1).process(2) yields two components, while the others overwrite what was set
// before.
struct EntityFixture {
  EntitySnapshot entity;

  EntityFixture(const std::string& id, const std::string& name, float friction = 0) {
    entity = SnapshotBuilder().entity(id, name, friction).build().entities.front();
    // Dropped so that a case holds just the components and badges it adds itself, whatever the
    // builder supplies.
    entity.components.clear();
    entity.badges.clear();
  }
  EntityFixture& kind(EntityKind kind) {
    entity.entity_kind = kind;
    return *this;
  }
  // A process component: pid, parent summary, user, cwd.
  EntityFixture& process(std::optional<std::uint32_t> pid, std::optional<std::string> parent = std::nullopt,
                         std::optional<std::string> user = std::nullopt, std::optional<std::string> cwd = std::nullopt) {
    ComponentSnapshot component;
    component.kind = ComponentKind::Process;
    // Takes the display name as it is now; renaming the entity later leaves this title unchanged.
    component.title = entity.display_name;
    component.process_id = pid;
    component.parent_summary = std::move(parent);
    component.user = std::move(user);
    component.cwd = std::move(cwd);
    entity.components.push_back(std::move(component));
    return *this;
  }
  EntityFixture& component(ComponentSnapshot component) {
    entity.components.push_back(std::move(component));
    return *this;
  }
  EntityFixture& sessionContext(const std::string& sessionId) {
    ComponentSnapshot component;
    component.kind = ComponentKind::AdapterContext;
    component.title = "session";
    // The optional must hold a value before its fields are written through the arrow below.
    component.adapter_context = halvern_bindings::AdapterContextSnapshot{};
    component.adapter_context->kind = halvern_bindings::AdapterContextKind::TarnelSession;
    component.adapter_context->session_id = sessionId;
    entity.components.push_back(std::move(component));
    return *this;
  }
  EntityFixture& badge(const std::string& badge) {
    entity.badges.push_back(badge);
    return *this;
  }
  EntityFixture& started(std::uint64_t oldest, std::uint64_t newest = 0) {
    entity.oldest_process_start_millis = oldest;
    // A newest of 0 means the same as oldest: started(5) gives 5 and 5.
    entity.newest_process_start_millis = newest == 0 ? oldest : newest;
    return *this;
  }
  // Sets all three figures, so a later call with fewer arguments resets the rest to 0.
  EntityFixture& metrics(float cpu, std::uint64_t resident = 0, float wakeups = 0) {
    entity.metrics.cpu_percent = cpu;
    entity.metrics.memory_resident_bytes = resident;
    entity.metrics.wakeups_per_second = wakeups;
    return *this;
  }
  operator EntitySnapshot() const { return entity; }  // NOLINT: fixtures read as entities
};

}  // namespace halvern_ui::testing
