// halvern/core/adapters/tarnel.h
//
// The Tarnel adapter: the cached snapshot of the Tarnel terminal, refreshed at most
// every 30 s (deep every 300 s while fetches succeed, light in between, inheriting the
// deep context), and what the engine publishes from it each tick.
//
//   refresh_tarnel_cache(manager);                           // from the refresh pass
//   auto sessions = tarnel_session_summaries(manager, entities);  // under the tick's lock
//   auto repos = ai_repo_summaries(manager);
//   std::string error = stop_tarnel_session(manager, "abc", false);  // "" once stopped
//
// The socket is the configured path, else HALVERN_TARNEL_SOCKET, else
// ~/.tarnel/mcp.sock when it exists; without one the adapter does nothing. A stop uses
// the configured path only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/state.h"
#include "halvern/core/tarnel/records.h"
#include "halvern/model/ai_summaries.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/platform/environment.h"

namespace halvern_core::adapters {

inline constexpr std::uint64_t kTarnelRefreshWindowMillis = 30000;
inline constexpr std::uint64_t kTarnelDeepIntervalMillis = 300000;

// One refresh pass; every outcome goes to the state and to events ("item_count" = tabs,
// "mode" = "deep" or "light"). The environment resolves the socket when none is
// configured.
void refresh_tarnel_cache(AdapterStateCell& state);
void refresh_tarnel_cache(AdapterStateCell& state, const halvern_platform::EnvironmentLookup& environment);
void refresh_tarnel_cache(const AdapterManager& manager);

// Entity ids by session id and by path, for linking sessions to entities.
struct TarnelEntityIndexes {
  std::map<std::string, std::set<std::string>> by_session;  // "ai-session:" badges, context session ids
  std::map<std::string, std::set<std::string>> by_path;     // context roots and workspaces, cwds
};
[[nodiscard]] TarnelEntityIndexes tarnel_entity_indexes(
    const std::vector<halvern_model::EntitySnapshot>& entities);

// One summary per tab, then per session no tab shows, sorted: pending approval first,
// then more linked entities, then the lower-cased title; ties keep that order.
[[nodiscard]] std::vector<halvern_model::TarnelSessionSummary> tarnel_session_summaries(
    const tarnel::TarnelSnapshot& snapshot, const std::vector<halvern_model::EntitySnapshot>& entities);
// The same from the cached snapshot (copied under the lock); empty without one.
[[nodiscard]] std::vector<halvern_model::TarnelSessionSummary> tarnel_session_summaries(
    const AdapterManager& manager, const std::vector<halvern_model::EntitySnapshot>& entities);

// The entity ids under the session id, then under each path (exact matches), sorted
// by bytes without duplicates.
[[nodiscard]] std::vector<std::string> linked_tarnel_entity_ids(
    const std::map<std::string, std::set<std::string>>& session_index,
    const std::map<std::string, std::set<std::string>>& path_index,
    const std::optional<std::string>& session_id, const std::optional<std::string>& first_path,
    const std::optional<std::string>& second_path);

// The first present, non-empty title; else "Session " + the id's first 8 characters;
// else "Terminal tab".
[[nodiscard]] std::string tarnel_catalog_title(const std::optional<std::string>& first,
                                               const std::optional<std::string>& second,
                                               const std::optional<std::string>& third,
                                               const std::optional<std::string>& session_id);

// The status word enrichment shows for a tab: approval and errors first, then the first
// repository event's kind, then the tab status, then the runtime state, then the tab's.
[[nodiscard]] std::string tarnel_session_status(const tarnel::TarnelTab& tab,
                                                const tarnel::TarnelTabStatus* tab_status,
                                                const tarnel::TarnelRuntimeSessionStatus* runtime,
                                                const std::vector<tarnel::TarnelRepoEvent>* events);

// The event's message trimmed, else a phrase for its type.
[[nodiscard]] std::string tarnel_event_label(const tarnel::TarnelRepoEvent& event);

// One summary per repository of the cached snapshot's repo_stats, by root; empty
// without a snapshot. Display names shorten the home folder to "~".
[[nodiscard]] std::vector<halvern_model::AiRepoSummary> ai_repo_summaries(const AdapterManager& manager);
[[nodiscard]] std::vector<halvern_model::AiRepoSummary> ai_repo_summaries(
    const AdapterManager& manager, const halvern_platform::EnvironmentLookup& environment);

// Stops one runtime session through the configured socket: "" once the terminal took
// the request, else the error text ("no Tarnel socket configured" without a path).
[[nodiscard]] std::string stop_tarnel_session(const AdapterManager& manager, std::string_view session_id,
                                              bool force);

}  // namespace halvern_core::adapters
