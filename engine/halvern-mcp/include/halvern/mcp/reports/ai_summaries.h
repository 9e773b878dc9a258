// halvern/mcp/reports/ai_summaries.h
//
// The pieces of the AI runtime report computed from the AI agent entities: each
// agent's workspace, provider and one-line impact, the leader of each burden, the
// provider and workspace groups with their shared Tarnel build, the recent changes
// and the recommendations.
//
//   const auto groups = ai_runtime_groups(agents);  // heaviest energy first
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/mcp/reports/ai_runtime_documents.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_mcp {

using AiEntities = std::span<const halvern_model::EntitySnapshot* const>;

// True for the badges that describe an agent's state rather than its provider.
[[nodiscard]] bool is_ai_state_badge(std::string_view badge);

// The first component's Tarnel session context, if any.
[[nodiscard]] const halvern_model::AdapterContextSnapshot* first_tarnel_context(
    const halvern_model::EntitySnapshot& entity);
[[nodiscard]] const halvern_model::ComponentSnapshot* first_tarnel_component(
    const halvern_model::EntitySnapshot& entity);

// The repository or workspace of the entity: a Tarnel session's before an editor's
// before any other component's, the shortest within one rank, the first on a tie.
[[nodiscard]] std::optional<std::string> ai_workspace(const halvern_model::EntitySnapshot& entity);

// The provider from the Tarnel tab title, else the first provider badge, else
// "Unknown Provider".
[[nodiscard]] std::string ai_provider_label(const halvern_model::EntitySnapshot& entity);

// "12% CPU · 3 wake/s · 1.50 GB", or "friction 4.5" without any of them.
[[nodiscard]] std::string ai_impact_summary(const halvern_model::EntitySnapshot& entity);

// Critical for "agent-error", warning for "delegating" or "approval-needed", else info.
[[nodiscard]] SeverityBand ai_recent_change_severity(const halvern_model::EntitySnapshot& entity);
// Critical for "agent-error", warning for "approval-needed", else info.
[[nodiscard]] SeverityBand ai_recommendation_severity(const halvern_model::EntitySnapshot& entity);

// The leader of cpu, memory, energy, gpu and wakeups, each when its value is above 0.
[[nodiscard]] std::vector<AiBurdenLeaderReport> ai_burden_leaders(AiEntities entities);

// The agents grouped by (provider, workspace), in the AI-group ordering.
[[nodiscard]] std::vector<AiRuntimeGroupReport> ai_runtime_groups(AiEntities entities);

// The Tarnel build every entity with one reports, when they all agree.
[[nodiscard]] std::optional<TarnelBuildIdentityReport> common_tarnel_build_identity(
    AiEntities entities);

// The agents' own changes and the timeline events about them, newest first, at most 10.
[[nodiscard]] std::vector<RecentChangeItem> ai_recent_changes(
    const halvern_model::SystemSnapshot& snapshot, AiEntities entities);

// The first two recommendations of each of the first 8 agents, in entity order.
[[nodiscard]] std::vector<RecommendationItem> ai_recommendations(AiEntities entities);

}  // namespace halvern_mcp
