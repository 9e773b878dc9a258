// halvern/core/adapters/enrichment.h
//
// The entity enrichment pass: once per tick AdapterManager::enrich_entities decorates
// the tick's entities with what the context adapters know (browser tabs, containers,
// editor workspaces, privileged sockets, Tarnel sessions, endpoint-security lineage)
// and with what vouches for each executable (signing class, package version, binary
// reputation). It works on a copy of the adapter caches taken once under the state
// lock and never talks to an adapter; the only outside program it runs is dpkg-query,
// and the only thread it starts is one reputation lookup.
//
//   // under the lock, once:
//   auto copy = take_enrichment_copy(state, capabilities);
//   EnrichmentPass pass = copy_signing_reputation(state);
//   for (auto& entity : entities) enrich_entity(entity, copy, pass, services);
//   write_back_signing_reputation(cell, pass);                 // signing and versions
//   start_reputation_lookup(shared_state, pass, services);     // at most one
//
// No step fails: an odd value only leaves that step's contribution out.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/core/adapters/chromium_records.h"
#include "halvern/core/adapters/docker_records.h"
#include "halvern/core/adapters/helper_records.h"
#include "halvern/core/adapters/signing_reputation.h"
#include "halvern/core/adapters/state.h"
#include "halvern/core/tarnel/records.h"
#include "halvern/model/capability.h"
#include "halvern/model/components.h"
#include "halvern/model/entity_snapshot.h"

namespace halvern_core::adapters {

using EnrichmentCapabilities = std::map<halvern_model::CapabilityKind, halvern_model::CapabilitySnapshot>;

// What the pass reads, copied once. A copy not taken (capability not granted, or the
// cache never filled) is none; a granted capability over an empty cache gives an empty
// copy, which differs.
struct EnrichmentCopy {
  std::optional<std::vector<ChromiumPageTarget>> browser_tabs;      // chromium-debug
  std::optional<std::vector<DockerContainer>> containers;           // docker-socket
  std::optional<std::vector<PrivilegedProcessSample>> helper_processes;  // privileged-helper
  std::optional<EndpointSecuritySample> endpoint_security;          // endpoint-security
  std::optional<tarnel::TarnelSnapshot> tarnel;                     // tarnel
};

// The per-pass state: the copies of the settings and caches the signing, version and
// reputation steps read (always taken), their results for the write-backs, the pending
// lookups and the signing budget.
using EnrichmentPass = SigningReputationPass;

// Granted: the entry exists and its state is Granted.
[[nodiscard]] bool capability_granted(const EnrichmentCapabilities& capabilities,
                                      halvern_model::CapabilityKind kind);

// Call with the state lock held; copies only, no I/O.
[[nodiscard]] EnrichmentCopy take_enrichment_copy(const AdapterState& state,
                                                  const EnrichmentCapabilities& capabilities);

// ---- Shared pieces ----------------------------------------------------------------

inline constexpr std::string_view kDetailSeparator = " · ";

// An adapter-context component: no process, no provenance, everything 0 or none, with
// an adapter context of the given kind and no ports.
[[nodiscard]] halvern_model::ComponentSnapshot adapter_context_component(
    halvern_model::AdapterContextKind kind);

// "1023 B", "1.5 KiB", "1.0 MiB", "1.0 GiB": binary units, one decimal above bytes.
[[nodiscard]] std::string byte_text(std::uint64_t bytes);

// "59s", "1m 1s", "1h 1m": whole numbers.
[[nodiscard]] std::string human_duration_millis(std::uint64_t millis);

// Appends badge unless an equal text is there already, so repeated passes add it once.
void push_unique_badge(halvern_model::EntitySnapshot& entity, std::string_view badge);

// An entity keeps at most this many recommendations; earlier ones are kept first.
inline constexpr std::size_t kMaxRecommendations = 4;
void cut_recommendations(halvern_model::EntitySnapshot& entity);

// into += amount, stopping at the largest u64.
void add_saturating(std::uint64_t& into, std::uint64_t amount);

// Executables worth checking for the entity: each component's executable_path in order,
// then the entity's own; absent ones skipped, empty ones kept.
[[nodiscard]] std::vector<std::string> path_candidates(const halvern_model::EntitySnapshot& entity);

// ---- Steps, in the order enrich_entity runs them ----------------------------------

// Terminal sessions get "command-attributed".
void attribute_terminal_command(halvern_model::EntitySnapshot& entity);
// Browsers get every cached page: traffic summed over all, components for the first five.
void add_browser_tabs(halvern_model::EntitySnapshot& entity, const EnrichmentCopy& copy);
// True for "com.docker.backend" and any name containing "Docker" (case-sensitive).
[[nodiscard]] bool is_container_runtime(std::string_view display_name);
// The container runtime gets every cached container, components for the first five.
void add_containers(halvern_model::EntitySnapshot& entity, const EnrichmentCopy& copy);

// Prefixes a bare "/" command-line token must not start with to count as a workspace
// folder: application install roots, whose tokens are the editor's own files.
inline constexpr std::array<std::string_view, 6> kEditorInstallPrefixes{
    "/Applications/", "/usr/", "/opt/", "/snap/", "/app/", "/tmp/.mount_"};
// Code editors of the Visual Studio Code family, by name or desktop/bundle id.
[[nodiscard]] bool is_code_editor(const halvern_model::EntitySnapshot& entity);
// The workspace folder one command line names, if any: "--folder-uri=", then
// "--file-uri=", then a bare absolute path outside the install roots and other than
// the component's own executable. No percent-decoding.
[[nodiscard]] std::optional<std::string> workspace_from_command_line(
    std::string_view command_line, const std::optional<std::string>& executable_path);
// Workspace, extension-host and runtime components, "vscode-extension-host" and
// "vscode-live", for editors.
void add_editor_context(halvern_model::EntitySnapshot& entity);

// The helper record that belongs to the entity: the first whose pid is one of the
// components' process ids; failing that, the first whose non-empty name equals the
// entity's name or whose non-empty executable name equals its executable's file name
// (ASCII case ignored). None when nothing matches exactly.
[[nodiscard]] const PrivilegedProcessSample* matching_helper_record(
    const halvern_model::EntitySnapshot& entity, const std::vector<PrivilegedProcessSample>& records);
// The matched record's sockets as a component, "privileged-helper", and the entity's
// connections replaced by the record's.
void add_privileged_sockets(halvern_model::EntitySnapshot& entity, const EnrichmentCopy& copy);
// Lifecycle events tied to the components' pids: counts, "esf-lineage", provenance
// raised to high, notes, change summary and the exit-churn recommendation.
void add_endpoint_security_lineage(halvern_model::EntitySnapshot& entity, const EnrichmentCopy& copy);

// Tarnel tabs examined per entity.
inline constexpr std::size_t kMaxTarnelTabsExamined = 30;
// Whether path lies at or under root, compared component by component, so "/src/app"
// is under "/src" but not under "/sr". Empty and "." components are ignored; an
// absolute path is never under a relative root, nor the reverse.
[[nodiscard]] bool path_starts_with_components(std::string_view path, std::string_view root);
// The first of the first 30 tabs that belongs to the entity: an AI agent whose name
// contains the tab's app (tabs running an AI provider), a candidate path under the
// tab's repository, or a name equal to the tab's app (Unicode lowercase). None when
// no tab does.
[[nodiscard]] const tarnel::TarnelTab* matching_tarnel_tab(const halvern_model::EntitySnapshot& entity,
                                                           const tarnel::TarnelSnapshot& snapshot);
// The matched tab's session component, badges, agent kind and cost, run markers,
// runtime signals and recommendations.
void add_tarnel_session(halvern_model::EntitySnapshot& entity, const EnrichmentCopy& copy);

struct EnrichmentTimes;

// All steps over one entity; times, when given, gathers the time of the package steps.
void enrich_entity(halvern_model::EntitySnapshot& entity, const EnrichmentCopy& copy,
                   EnrichmentPass& pass, const SigningReputationServices& services = {},
                   EnrichmentTimes* times = nullptr);

}  // namespace halvern_core::adapters
