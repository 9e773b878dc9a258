/*
 * Turns entity snapshots of AI sessions into the parts of the AI runtime reports: labels,
 * severities, burden leaders, groups, recent changes and recommendations. The small classifiers at
 * the top read one entity each, and the list builders below call them, so a change to a label or
 * badge rule shows up in several reports. Grouping depends on the provider label and the workspace
 * together. Nothing is cached: each function works from its arguments, and the pointers it handles
 * refer to entities owned by the caller.
 */
#include "halvern/mcp/reports/ai_summaries.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "halvern/mcp/reports/orderings.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/model/helpers.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp {
namespace {

using halvern_model::AdapterContextKind;
using halvern_model::EntitySnapshot;

// Lower is better: 0 for a Tarnel session, 1 for a VS Code context, 2 for other kinds and for
// components without a context. ai_workspace relies on the result staying below 3.
int workspace_rank(const halvern_model::ComponentSnapshot& component) {
  if (!component.adapter_context) return 2;
  switch (component.adapter_context->kind) {
    case AdapterContextKind::TarnelSession: return 0;
    case AdapterContextKind::VsCodeWorkspace:
    case AdapterContextKind::VsCodeRuntime: return 1;
    default: return 2;
  }
}

// The entity with the largest value, the later one on a tie; NaN never leads a number.
template <class V, class Get>
std::pair<const EntitySnapshot*, V> burden_leader(AiEntities entities, Get get) {
  // With no entities the result is a null pointer and a zero value, so callers test the pointer
  // before using it.
  const EntitySnapshot* best = nullptr;
  V best_value{};
  for (const EntitySnapshot* entity : entities) {
    const V value = get(*entity);
    // The first entity wins unconditionally, even with NaN, which makes best_value meaningful
    // before any comparison. A later number then replaces the NaN, because compare_nan_low orders
    // NaN below numbers.
    bool wins = best == nullptr;
    if (!wins) {
      if constexpr (std::is_floating_point_v<V>) {
        wins = halvern_model::compare_nan_low(value, best_value) >= 0;
      } else {
        wins = value >= best_value;
      }
    }
    if (wins) {
      best = entity;
      best_value = value;
    }
  }
  return {best, best_value};
}

// One milliwatt is 1000000 nanowatts, and energy in nanojoules per second is the same as
// nanowatts. So 2500000000 becomes 2500 mW and prints as 2.5 W, while 999999 stays under 1 mW and
// prints as 0 mW. NaN fails both comparisons and also ends as 0 mW.
std::string energy_label(double nanowatts) {
  const double milliwatts = nanowatts / 1000000.0;
  if (milliwatts >= 1000.0) return decimals_text(milliwatts / 1000.0, 1) + " W";
  if (milliwatts >= 1.0) return whole_number_text(milliwatts) + " mW";
  return "0 mW";
}

}  // namespace

// Tells badges that describe what a session is doing from those that can serve as a provider name
// in ai_provider_label. A new state badge must be added to this list, or it may appear as a
// provider and split the runtime groups.
bool is_ai_state_badge(std::string_view badge) {
  static constexpr std::array<std::string_view, 8> kStateBadges = {
      "ai-agent",      "at-prompt",   "tarnel-live",   "delegating",
      "cto-active",    "agent-error", "shell-loading", "approval-needed"};
  if (badge.starts_with("ai-session:")) return true;
  return std::find(kStateBadges.begin(), kStateBadges.end(), badge) != kStateBadges.end();
}

// Returns a pointer into the entity, valid only while its component list is unchanged. A non-null
// result guarantees that adapter_context is set, which first_tarnel_context relies on when it
// dereferences it.
const halvern_model::ComponentSnapshot* first_tarnel_component(const EntitySnapshot& entity) {
  for (const auto& component : entity.components) {
    if (component.adapter_context &&
        component.adapter_context->kind == AdapterContextKind::TarnelSession) {
      return &component;
    }
  }
  return nullptr;
}

const halvern_model::AdapterContextSnapshot* first_tarnel_context(const EntitySnapshot& entity) {
  const auto* component = first_tarnel_component(entity);
  return component == nullptr ? nullptr : &*component->adapter_context;
}

// Each component offers at most one path: the repository root, else the workspace path, else its
// working directory. The lowest workspace_rank wins, then the shorter path, and on equal lengths
// the earlier component. For example, a rank 0 path of 30 characters beats a rank 1 path of 10,
// but loses to a rank 0 path of 12.
std::optional<std::string> ai_workspace(const EntitySnapshot& entity) {
  const std::string* best = nullptr;
  int best_rank = 3;
  for (const auto& component : entity.components) {
    const std::string* candidate = nullptr;
    if (component.adapter_context) {
      const auto& context = *component.adapter_context;
      if (context.repo_root) {
        candidate = &*context.repo_root;
      } else if (context.workspace_path) {
        candidate = &*context.workspace_path;
      }
    }
    // The fallback does not change the rank: a Tarnel session that only has a working directory
    // still beats the repository root of a VS Code component.
    if (candidate == nullptr && component.cwd) candidate = &*component.cwd;
    if (candidate == nullptr) continue;
    const int rank = workspace_rank(component);
    if (best == nullptr || rank < best_rank ||
        (rank == best_rank && candidate->size() < best->size())) {
      best = candidate;
      best_rank = rank;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// Takes the text before the separator in the first Tarnel component's title, then the first badge
// that is not a state badge, then a fixed text. A title of "Foo · Bar" gives "Foo", and a badge
// "foo-bar" gives "foo bar".
std::string ai_provider_label(const EntitySnapshot& entity) {
  if (const auto* component = first_tarnel_component(entity)) {
    const std::string_view title = component->title;
    // The escaped bytes are the UTF-8 middle dot with a space on each side. Without a separator
    // the whole title is used.
    const std::size_t cut = title.find(" \xc2\xb7 ");
    const std::string_view provider =
        trim_white_space(cut == std::string_view::npos ? title : title.substr(0, cut));
    // A blank provider part falls through to the badges, so an empty name never becomes a group
    // key.
    if (!provider.empty()) return std::string(provider);
  }
  for (const auto& badge : entity.badges) {
    if (is_ai_state_badge(badge)) continue;
    std::string provider = badge;
    std::replace(provider.begin(), provider.end(), '-', ' ');
    return provider;
  }
  return "Unknown Provider";
}

// Joins the metrics that are above zero with middle dots and leaves the others out. Only when CPU,
// wakeups and memory are all absent does the friction score stand in, so the summary is never
// empty.
std::string ai_impact_summary(const EntitySnapshot& entity) {
  std::vector<std::string> parts;
  if (entity.metrics.cpu_percent > 0.0f) {
    parts.push_back(whole_number_text(entity.metrics.cpu_percent) + "% CPU");
  }
  if (entity.metrics.wakeups_per_second > 0.0f) {
    parts.push_back(whole_number_text(entity.metrics.wakeups_per_second) + " wake/s");
  }
  if (entity.metrics.memory_resident_bytes != 0) {
    parts.push_back(format_bytes(entity.metrics.memory_resident_bytes));
  }
  if (parts.empty()) return "friction " + decimals_text(entity.friction.total_score, 1);
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += " \xc2\xb7 ";
    out += part;
  }
  return out;
}

// The error test comes first so that an entity which is both failing and delegating is Critical
// rather than Warning.
SeverityBand ai_recent_change_severity(const EntitySnapshot& entity) {
  if (has_badge(entity, "agent-error")) return SeverityBand::Critical;
  if (has_badge(entity, "delegating") || has_badge(entity, "approval-needed")) {
    return SeverityBand::Warning;
  }
  return SeverityBand::Info;
}

// Differs from ai_recent_change_severity in one case: delegating alone stays Info here, because
// only errors and pending approvals raise a recommendation.
SeverityBand ai_recommendation_severity(const EntitySnapshot& entity) {
  if (has_badge(entity, "agent-error")) return SeverityBand::Critical;
  if (has_badge(entity, "approval-needed")) return SeverityBand::Warning;
  return SeverityBand::Info;
}

// Adds at most one leader per metric, in a fixed order. A metric whose largest value is zero
// yields no row, and neither does one where every value is NaN, since NaN fails the greater-than
// test. One entity may lead several metrics. The null test precedes each add call, which
// dereferences the leader.
std::vector<AiBurdenLeaderReport> ai_burden_leaders(AiEntities entities) {
  std::vector<AiBurdenLeaderReport> leaders;
  auto add = [&](std::string_view kind, const EntitySnapshot* leader, std::string label) {
    leaders.push_back({std::string(kind), leader->entity_id, leader->display_name,
                       std::move(label)});
  };
  if (auto [e, v] = burden_leader<float>(entities, [](const auto& x) { return x.metrics.cpu_percent; });
      e != nullptr && v > 0.0f) {
    add("cpu", e, whole_number_text(v) + "%");
  }
  if (auto [e, v] = burden_leader<std::uint64_t>(
          entities, [](const auto& x) { return x.metrics.memory_resident_bytes; });
      e != nullptr && v > 0) {
    add("memory", e, format_bytes(v));
  }
  if (auto [e, v] = burden_leader<double>(entities,
                                          [](const auto& x) { return x.metrics.energy_nj_per_s; });
      e != nullptr && v > 0.0) {
    add("energy", e, energy_label(v));
  }
  if (auto [e, v] = burden_leader<float>(
          entities, [](const auto& x) { return x.metrics.estimated_gpu_percent; });
      e != nullptr && v > 0.0f) {
    add("gpu", e, whole_number_text(v) + "%");
  }
  if (auto [e, v] = burden_leader<float>(entities,
                                         [](const auto& x) { return x.metrics.wakeups_per_second; });
      e != nullptr && v > 0.0f) {
    add("wakeups", e, whole_number_text(v) + "/s");
  }
  return leaders;
}

std::vector<AiRuntimeGroupReport> ai_runtime_groups(AiEntities entities) {
  using Key = std::pair<std::string, std::optional<std::string>>;
  // The optional workspace is part of the key, so entities without a workspace form their own
  // group per provider, apart from any group whose path is an empty string.
  std::map<Key, std::vector<const EntitySnapshot*>> grouped;
  for (const EntitySnapshot* entity : entities) {
    grouped[Key{ai_provider_label(*entity), ai_workspace(*entity)}].push_back(entity);
  }
  std::vector<AiRuntimeGroupReport> groups;
  groups.reserve(grouped.size());
  for (const auto& [key, members] : grouped) {
    AiRuntimeGroupReport group;
    group.provider = key.first;
    group.workspace = key.second;
    group.agent_count = members.size();
    for (const EntitySnapshot* entity : members) {
      group.total_cpu_percent += entity->metrics.cpu_percent;
      // Memory sums stop at the largest 64-bit value instead of wrapping round to a small total.
      group.total_memory_bytes =
          halvern_platform::saturating_add(group.total_memory_bytes, entity->metrics.memory_resident_bytes);
      group.total_energy_nj_per_s += entity->metrics.energy_nj_per_s;
      if (entity->agent_cost) group.total_cost_usd += entity->agent_cost->cost_usd;
      if (has_badge(*entity, "approval-needed")) ++group.approval_count;
      if (has_badge(*entity, "delegating")) ++group.delegating_count;
    }
    group.tarnel_build = common_tarnel_build_identity(members);
    groups.push_back(std::move(group));
  }
  // The map yields groups by provider and workspace; the report order comes from ai_group_before,
  // so the sort must follow the totals.
  sort_all(groups, ai_group_before);
  return groups;
}

// Reports a build only if all entities that state one agree in version, commit, timestamp and
// channel. Entities without a Tarnel context or with a wholly empty identity have no say: builds
// A, none, A give A, while A, none, B give nothing.
std::optional<TarnelBuildIdentityReport> common_tarnel_build_identity(AiEntities entities) {
  std::optional<TarnelBuildIdentityReport> first;
  for (const EntitySnapshot* entity : entities) {
    const auto* context = first_tarnel_context(*entity);
    if (context == nullptr) continue;
    TarnelBuildIdentityReport identity{context->app_version, context->build_sha,
                                       context->build_timestamp, context->build_channel};
    if (identity == TarnelBuildIdentityReport{}) continue;
    if (!first) {
      first = std::move(identity);
    } else if (!(identity == *first)) {
      return std::nullopt;
    }
  }
  return first;
}

// Merges two sources: the change summaries of the entities themselves and the snapshot timeline.
// Timeline events are kept if they name one of the entities, concern GPU memory on the host, or
// announce the end of a session by its title.
std::vector<RecentChangeItem> ai_recent_changes(const halvern_model::SystemSnapshot& snapshot,
                                                AiEntities entities) {
  std::set<std::string> ids;
  std::set<std::string> ended;
  for (const EntitySnapshot* entity : entities) {
    ids.insert(entity->entity_id);
    // Stored in lower case because the event title is lowered before the lookup: an entity "Foo"
    // matches a Lifecycle event titled "FOO session ended", even when the event has no entity id.
    ended.insert(ascii_lowercase(entity->display_name + " session ended"));
  }
  std::vector<RecentChangeItem> items;
  for (const EntitySnapshot* entity : entities) {
    if (!entity->recent_change_summary) continue;
    // The capture time is used only for entities without session markers. Otherwise the newest
    // marker dates the change, and the reset to 0 keeps the later capture time from winning the
    // maximum.
    std::uint64_t when = snapshot.captured_at_millis;
    if (!entity->session_markers.empty()) {
      when = 0;
      for (const auto& marker : entity->session_markers) when = std::max(when, marker.timestamp_millis);
    }
    items.push_back({when, ai_recent_change_severity(*entity), entity->display_name,
                     entity->entity_id, entity->display_name, *entity->recent_change_summary});
  }
  using halvern_model::TimelineCategory;
  for (const auto& event : snapshot.timeline) {
    const bool about_agent = event.entity_id && ids.contains(*event.entity_id);
    const bool gpu_memory =
        event.category == TimelineCategory::Host && event.title.starts_with("GPU memory");
    const bool session_ended =
        event.category == TimelineCategory::Lifecycle && ended.contains(ascii_lowercase(event.title));
    if (!about_agent && !gpu_memory && !session_ended) continue;
    items.push_back({event.timestamp_millis, band_of(event.severity), "timeline", event.entity_id,
                     event.title, event.detail});
  }
  // The cut to ten has to come after both sources are in the list, or entity summaries could crowd
  // out newer timeline events.
  sort_and_keep(items, ai_recent_changes_before, 10);
  return items;
}

// Looks at the first 8 entities and takes up to 2 recommendations from each, so at most 16 items
// result. Input order is kept, which means the caller's ordering decides who is represented.
std::vector<RecommendationItem> ai_recommendations(AiEntities entities) {
  std::vector<RecommendationItem> items;
  const std::size_t looked_at = std::min<std::size_t>(entities.size(), 8);
  for (std::size_t i = 0; i < looked_at; ++i) {
    const EntitySnapshot& entity = *entities[i];
    const std::size_t taken = std::min<std::size_t>(entity.recommendations.size(), 2);
    for (std::size_t r = 0; r < taken; ++r) {
      const auto& rec = entity.recommendations[r];
      RecommendationItem item;
      // Severity comes from the entity's badges, so both items of one entity carry the same band.
      item.severity = ai_recommendation_severity(entity);
      item.title = rec.title;
      item.detail = rec.detail;
      item.entity_id = entity.entity_id;
      item.source = entity.display_name;
      item.expected_benefit = "Lower AI runtime friction and clearer operator action.";
      item.suggested_action = rec.suggested_action;
      item.target_pid = rec.target_pid;
      item.target_label = rec.target_label;
      items.push_back(std::move(item));
    }
  }
  return items;
}

}  // namespace halvern_mcp
