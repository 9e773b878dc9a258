// Entities, components and snapshots for the agent presentation's tests, built a field
// at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QLocale>

#include "halvern/bindings/records.h"
#include "halvern/ui/testing/scoped_locale.h"

namespace halvern_ui::agents {

// The records the tests name.
using halvern_bindings::AdapterContextKind;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;

namespace testing {

using halvern_bindings::AdapterContextKind;
using halvern_bindings::AdapterContextSnapshot;
using halvern_bindings::ComponentKind;
using halvern_bindings::ComponentSnapshot;
using halvern_bindings::EntityKind;
using halvern_bindings::EntitySnapshot;

// Builds entity records for the tests through chained setters: each writes into the one entity and
// returns the same Agent by reference, so a record is spelled out in a single expression. Setters
// for badges, components, markers and recommendations append, so their order and repeats reach the
// code under test, while those for metrics, friction, cost and summary overwrite. A finished Agent
// converts to an EntitySnapshot, alone or as a list through entities(), and collect() turns
// results back into strings to compare.
struct Agent {
  EntitySnapshot entity;

  explicit Agent(std::string id, std::string name = {}, EntityKind kind = EntityKind::AiAgent) {
    // The name must be settled before the id is moved from below, or the fallback would copy a
    // moved-from string.
    entity.display_name = name.empty() ? id : std::move(name);
    entity.entity_id = std::move(id);
    entity.entity_kind = kind;
  }
  Agent& badge(std::string badge) {
    entity.badges.push_back(std::move(badge));
    return *this;
  }
  Agent& badges(std::initializer_list<const char*> list) {
    for (const char* b : list) entity.badges.emplace_back(b);
    return *this;
  }
  // A Tarnel session component.
  Agent& session(std::string title, std::optional<std::string> sessionId = std::nullopt,
                 std::optional<std::string> repoRoot = std::nullopt, std::string detail = {}) {
    ComponentSnapshot c;
    c.kind = ComponentKind::AdapterContext;
    c.title = std::move(title);
    c.detail = std::move(detail);
    // The writes through -> need a value, so the optional context has to be filled first.
    c.adapter_context.emplace();
    c.adapter_context->kind = AdapterContextKind::TarnelSession;
    c.adapter_context->session_id = std::move(sessionId);
    c.adapter_context->repo_root = std::move(repoRoot);
    entity.components.push_back(std::move(c));
    return *this;
  }
  // Unlike session(), this sets no title or session id. The cwd goes on the component, not into
  // its context.
  Agent& context(AdapterContextKind kind, std::optional<std::string> repoRoot, std::optional<std::string> workspace,
                 std::optional<std::string> cwd = std::nullopt) {
    ComponentSnapshot c;
    c.kind = ComponentKind::AdapterContext;
    c.adapter_context.emplace();
    c.adapter_context->kind = kind;
    c.adapter_context->repo_root = std::move(repoRoot);
    c.adapter_context->workspace_path = std::move(workspace);
    c.cwd = std::move(cwd);
    entity.components.push_back(std::move(c));
    return *this;
  }
  Agent& cwd(std::string folder) {
    ComponentSnapshot c;
    c.kind = ComponentKind::Process;
    c.cwd = std::move(folder);
    entity.components.push_back(std::move(c));
    return *this;
  }
  // Overwrites five figures at once: metrics(1) after metrics(2, 100) puts the memory back to 0.
  Agent& metrics(float cpu, std::uint64_t resident = 0, double energy = 0, float gpu = 0, float wakeups = 0) {
    entity.metrics.cpu_percent = cpu;
    entity.metrics.memory_resident_bytes = resident;
    entity.metrics.energy_nj_per_s = energy;
    entity.metrics.estimated_gpu_percent = gpu;
    entity.metrics.wakeups_per_second = wakeups;
    return *this;
  }
  Agent& friction(float score) {
    entity.friction.total_score = score;
    return *this;
  }
  Agent& cost(float usd) {
    entity.agent_cost.emplace();
    entity.agent_cost->cost_usd = usd;
    return *this;
  }
  Agent& summary(std::optional<std::string> text) {
    entity.recent_change_summary = std::move(text);
    return *this;
  }
  Agent& marker(std::uint64_t millis) {
    // Markers stay in call order, unsorted, so a test can put the newest one in the middle.
    entity.session_markers.emplace_back().timestamp_millis = millis;
    return *this;
  }
  Agent& recommendation(std::string title, std::string detail) {
    auto& r = entity.recommendations.emplace_back();
    r.title = std::move(title);
    r.detail = std::move(detail);
    return *this;
  }
  operator EntitySnapshot() const { return entity; }  // NOLINT: fixtures read as entities
};

inline std::vector<EntitySnapshot> entities(std::initializer_list<Agent> agents) {
  // The range constructor converts each Agent through its conversion operator. The elements of an
  // initializer_list are const, so the entities are copied, not moved.
  return std::vector<EntitySnapshot>(agents.begin(), agents.end());
}

// One text of each element, in order: collect(groups, &RuntimeGroup::id).
template <typename List, typename Field>
std::vector<std::string> collect(const List& list, Field field) {
  std::vector<std::string> out;
  // std::invoke takes a pointer to a data member as well as a callable, which is why
  // &RuntimeGroup::id works as the field.
  for (const auto& item : list) out.push_back(std::invoke(field, item));
  return out;
}

// The default locale for a test's lifetime.
using halvern_ui::testing::ScopedLocale;

}  // namespace testing
}  // namespace halvern_ui::agents
