// Entities, session records and snapshots for the Tarnel view model's tests, built a
// field at a time; the locale and list helpers are the agent presentation's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_fixtures.h"
#include "halvern/bindings/records.h"

namespace halvern_ui::tarnel::testing {

using halvern_bindings::AdapterContextKind;
using halvern_bindings::AdapterContextSnapshot;
using halvern_bindings::CapabilityHealth;
using halvern_bindings::CapabilityKind;
using halvern_bindings::CapabilitySnapshot;
using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::SystemSnapshot;
using halvern_bindings::TarnelSessionSummary;
using halvern_bindings::TimelineEvent;
using halvern_bindings::TimelineSeverity;

struct Entity {
  EntitySnapshot entity;

  explicit Entity(std::string id, EntityKind kind = EntityKind::AiAgent, std::string name = {}) {
    entity.display_name = name.empty() ? id : std::move(name);
    entity.entity_id = std::move(id);
    entity.entity_kind = kind;
  }
  Entity& bundle(std::optional<std::string> id) {
    entity.bundle_id = std::move(id);
    return *this;
  }
  Entity& executable(std::optional<std::string> path) {
    entity.executable_path = std::move(path);
    return *this;
  }
  Entity& badge(std::string badge) {
    entity.badges.push_back(std::move(badge));
    return *this;
  }
  Entity& note(std::string text) {
    entity.attribution_notes.push_back(std::move(text));
    return *this;
  }
  // A component with a Tarnel session context; `edit` fills in the rest.
  Entity& session(std::optional<std::string> sessionId, std::function<void(AdapterContextSnapshot&)> edit = {},
                  std::string title = "claude · tab", std::string detail = {}) {
    ComponentSnapshot c;
    c.kind = ComponentKind::AdapterContext;
    c.title = std::move(title);
    c.detail = std::move(detail);
    c.adapter_context.emplace();
    c.adapter_context->kind = AdapterContextKind::TarnelSession;
    c.adapter_context->session_id = std::move(sessionId);
    if (edit) edit(*c.adapter_context);
    entity.components.push_back(std::move(c));
    return *this;
  }
  Entity& context(AdapterContextKind kind) {
    ComponentSnapshot c;
    c.kind = ComponentKind::AdapterContext;
    c.adapter_context.emplace();
    c.adapter_context->kind = kind;
    entity.components.push_back(std::move(c));
    return *this;
  }
  Entity& process(std::string title, std::optional<std::uint32_t> pid, float cpu = 0, std::uint64_t footprint = 0,
                  std::uint64_t resident = 0, ComponentKind kind = ComponentKind::Process) {
    ComponentSnapshot c;
    c.kind = kind;
    c.title = std::move(title);
    c.process_id = pid;
    c.cpu_percent = cpu;
    c.memory_physical_footprint_bytes = footprint;
    c.memory_bytes = resident;
    entity.components.push_back(std::move(c));
    return *this;
  }
  // A process whose recorded parent is parentPid, in the collector's words.
  Entity& child(std::string title, std::uint32_t pid, std::uint32_t parentPid, float cpu = 0, std::uint64_t resident = 0) {
    process(std::move(title), pid, cpu, resident, resident);
    entity.components.back().parent_summary = "tarnel (pid " + std::to_string(parentPid) + ")";
    return *this;
  }
  Entity& metrics(float cpu, std::uint64_t resident = 0, std::uint64_t footprint = 0, float wakeups = 0,
                  std::uint64_t diskRead = 0, std::uint64_t diskWrite = 0) {
    auto& m = entity.metrics;
    m.cpu_percent = cpu;
    m.memory_resident_bytes = resident;
    m.memory_physical_footprint_bytes = footprint;
    m.wakeups_per_second = wakeups;
    m.disk_read_bps = diskRead;
    m.disk_write_bps = diskWrite;
    return *this;
  }
  Entity& friction(float score) {
    entity.friction.total_score = score;
    return *this;
  }
  Entity& recommendation(std::string title, std::string detail) {
    auto& r = entity.recommendations.emplace_back();
    r.title = std::move(title);
    r.detail = std::move(detail);
    return *this;
  }
  operator EntitySnapshot() const { return entity; }  // NOLINT: fixtures read as entities
};

struct Record {
  TarnelSessionSummary record;

  explicit Record(std::string id, std::string title = {}) {
    record.id = std::move(id);
    record.title = std::move(title);
  }
  Record& linked(std::initializer_list<const char*> ids) {
    for (const char* id : ids) record.linked_entity_ids.emplace_back(id);
    return *this;
  }
  Record& status(std::string text) {
    record.status = std::move(text);
    return *this;
  }
  Record& pending(std::optional<std::string> description) {
    record.pending_approval_description = std::move(description);
    return *this;
  }
  Record& edit(const std::function<void(TarnelSessionSummary&)>& change) {
    change(record);
    return *this;
  }
  operator TarnelSessionSummary() const { return record; }  // NOLINT: fixtures read as records
};

inline SystemSnapshot snapshotOf(std::vector<EntitySnapshot> entities, std::vector<TarnelSessionSummary> records = {},
                                 std::uint64_t sequence = 1, std::uint64_t capturedAt = 1'700'000'000'000) {
  SystemSnapshot s;
  s.sequence = sequence;
  s.captured_at_millis = capturedAt;
  s.entities = std::move(entities);
  s.tarnel_sessions = std::move(records);
  return s;
}

using Strings = std::vector<std::string>;
inline constexpr std::uint64_t kMiB = 1024 * 1024;

using agents::testing::collect;
using agents::testing::ScopedLocale;

}  // namespace halvern_ui::tarnel::testing
