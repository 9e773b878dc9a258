// Entities for the process tree's tests: SnapshotBuilder's entity, then its processes,
// commands and adapter contexts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/testing/view_harness.h"

namespace halvern_ui::testing {

using halvern_bindings::AdapterContextKind;
using halvern_bindings::AdapterContextSnapshot;
using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntitySnapshot;

// "parent (pid N)", as the engine names a parent.
inline std::string parentOf(std::uint32_t pid) { return "parent (pid " + std::to_string(pid) + ")"; }

// The parent is stored only as text in parent_summary, so tests built on this also pass through
// the parsing of parent pids. Without a parent the summary stays unset. Threads, cwd, user and
// detail are left for the test to fill in.
inline ComponentSnapshot processComponent(std::uint32_t pid, std::optional<std::uint32_t> parent, std::string title,
                                          float cpu = 0, std::uint64_t memory = 0) {
  ComponentSnapshot c;
  c.kind = ComponentKind::Process;
  c.title = std::move(title);
  c.process_id = pid;
  if (parent) c.parent_summary = parentOf(*parent);
  c.cpu_percent = cpu;
  c.memory_bytes = memory;
  return c;
}

inline ComponentSnapshot adapterComponent(AdapterContextKind kind, std::string title,
                                          std::optional<std::string> status = std::nullopt) {
  ComponentSnapshot c;
  c.kind = ComponentKind::AdapterContext;
  c.title = std::move(title);
  // The context has to exist before its members are set, since reaching into an empty optional is
  // undefined behaviour.
  c.adapter_context = AdapterContextSnapshot{};
  c.adapter_context->kind = kind;
  c.adapter_context->status = std::move(status);
  return c;
}

// The adding methods return the entity itself, so calls can be chained, and components keep the
// order of the calls.
struct TreeEntity {
  EntitySnapshot entity;

  explicit TreeEntity(const std::string& id, const std::string& name = "") {
    entity = SnapshotBuilder().entity(id, name.empty() ? id : name, 0).build().entities.front();
    // Whatever the builder put in is removed, so components[0] is the first one a test adds and no
    // stray badge relates the entity to others.
    entity.components.clear();
    entity.badges.clear();
  }
  TreeEntity& process(std::uint32_t pid, std::optional<std::uint32_t> parent = std::nullopt, std::string title = "",
                      float cpu = 0, std::uint64_t memory = 0) {
    // An empty title becomes "p" and the pid, such as "p5" for pid 5.
    entity.components.push_back(
        processComponent(pid, parent, title.empty() ? "p" + std::to_string(pid) : std::move(title), cpu, memory));
    return *this;
  }
  TreeEntity& component(ComponentSnapshot component) {
    entity.components.push_back(std::move(component));
    return *this;
  }
  // A Tarnel session context with its id, detail text and status.
  TreeEntity& session(std::optional<std::string> id, std::string detail = "",
                      std::optional<std::string> status = std::nullopt) {
    // The title reads the id, so it must be built before the id is moved into the context two
    // lines below.
    auto c = adapterComponent(AdapterContextKind::TarnelSession, "session " + id.value_or("-"), std::move(status));
    c.detail = std::move(detail);
    c.adapter_context->session_id = std::move(id);
    entity.components.push_back(std::move(c));
    return *this;
  }
  // An adapter context whose repository root is root.
  TreeEntity& repository(std::string root) {
    auto c = adapterComponent(AdapterContextKind::VsCodeWorkspace, "workspace");
    c.adapter_context->repo_root = std::move(root);
    entity.components.push_back(std::move(c));
    return *this;
  }
  TreeEntity& badge(std::string badge) {
    entity.badges.push_back(std::move(badge));
    return *this;
  }
  // This copies the entity, so a snapshot made from a chained temporary stays valid after the
  // temporary is gone.
  operator EntitySnapshot() const { return entity; }  // NOLINT: fixtures read as entities
};

}  // namespace halvern_ui::testing
