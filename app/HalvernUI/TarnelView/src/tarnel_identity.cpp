/*
 * Finds Tarnel's own entity and capability in a snapshot, collects the entities that belong to its
 * sessions, and reads the build from their session contexts. The entity pointers handed out lead
 * into the snapshot passed in, so they must not outlive it. The set of ids holds copies and may be
 * kept longer.
 */
#include "halvern/ui/tarnel/tarnel_identity.h"

#include <algorithm>

#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/agents/agent_text.h"
#include "halvern/ui/design/design_tokens.h"

namespace halvern_ui::tarnel {

namespace {

using halvern_bindings::AdapterContextKind;
using halvern_bindings::AdapterContextSnapshot;

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::ranges::find(table, value) != table.end();
}

bool isSessionContext(const std::optional<AdapterContextSnapshot>& context) {
  return context && context->kind == AdapterContextKind::TarnelSession;
}

}  // namespace

// One hit among bundle id, entity id and executable path is enough. Each is compared whole, so a
// longer path that merely contains a listed one does not match.
bool isTarnelIdentity(const EntitySnapshot& entity) {
  if (entity.bundle_id && listed(kTarnelBundleIds, *entity.bundle_id)) return true;
  if (listed(kTarnelEntityIds, entity.entity_id)) return true;
  return entity.executable_path && listed(kTarnelExecutablePaths, *entity.executable_path);
}

const EntitySnapshot* findTarnelEntity(const SystemSnapshot& snapshot) {
  const auto found = std::ranges::find_if(snapshot.entities, isTarnelIdentity);
  return found == snapshot.entities.end() ? nullptr : &*found;
}

const CapabilitySnapshot* tarnelCapability(const SystemSnapshot& snapshot) {
  const auto found = std::ranges::find(snapshot.capabilities, halvern_bindings::CapabilityKind::Tarnel,
                                       &CapabilitySnapshot::kind);
  return found == snapshot.capabilities.end() ? nullptr : &*found;
}

bool isLinkedToTarnelSession(const EntitySnapshot& entity) {
  return agents::hasBadge(entity, "tarnel-live") ||
         std::ranges::any_of(entity.components, [](const auto& c) { return isSessionContext(c.adapter_context); });
}

std::vector<const EntitySnapshot*> linkedEntities(const SystemSnapshot& snapshot) {
  std::vector<const EntitySnapshot*> linked;
  for (const auto& entity : snapshot.entities) {
    if (isLinkedToTarnelSession(entity)) linked.push_back(&entity);
  }
  return linked;
}

std::set<std::string> linkedEntityIds(std::span<const EntitySnapshot* const> linked) {
  std::set<std::string> ids;
  for (const auto* entity : linked) ids.insert(entity->entity_id);
  return ids;
}

// Prefers the first session context that names a version or a commit. Failing that, the first
// session context of all is used, so a channel or timestamp alone still gives an identity. No
// session context gives none.
std::optional<BuildIdentity> buildIdentity(std::span<const EntitySnapshot* const> linked) {
  const AdapterContextSnapshot* first = nullptr;
  const AdapterContextSnapshot* chosen = nullptr;
  for (const auto* entity : linked) {
    for (const auto& component : entity->components) {
      if (!isSessionContext(component.adapter_context)) continue;
      const auto& context = *component.adapter_context;
      if (first == nullptr) first = &context;
      if (context.app_version || context.build_sha) {
        chosen = &context;
        // Leaves only the loop over components; the test after it ends the loop over entities.
        break;
      }
    }
    if (chosen != nullptr) break;
  }
  if (chosen == nullptr) chosen = first;
  if (chosen == nullptr) return std::nullopt;
  return BuildIdentity{chosen->app_version, chosen->build_sha, chosen->build_timestamp, chosen->build_channel};
}

// Absent and empty parts are skipped together with their separator. Version "1.2" and sha
// "0123456789" without a channel give "v1.2 · #0123456"; with no part at all the label is "Unknown
// build".
std::string buildLabel(const BuildIdentity& build) {
  std::string label;
  const auto add = [&label](const std::string& segment) {
    if (!label.empty()) label += " · ";
    label += segment;
  };
  if (build.version && !build.version->empty()) add("v" + *build.version);
  if (build.channel && !build.channel->empty()) add(capitalizeWords(agents::qText(*build.channel)).toStdString());
  if (build.sha && !build.sha->empty()) add("#" + agents::graphemePrefix(*build.sha, 7));
  return label.empty() ? "Unknown build" : label;
}

}  // namespace halvern_ui::tarnel
