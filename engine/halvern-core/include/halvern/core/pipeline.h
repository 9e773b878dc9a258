// halvern/core/pipeline.h
//
// The entity stage of the tick: a tick's process samples become scored entities, with
// the identity map they were grouped by and every process of each entity for history.
//
//   PlatformFactsReader facts;                       // owned by the tick
//   EntityPipelineCaches caches;                     // beside it
//   auto out = run_entity_pipeline(facts, caches, raw.processes,
//                                  raw.sample_interval_millis, host, frontmost);
//   history.update(now, host, out.entities, out.processes);
//
// The cgroup and desktop facts feed both identity and entity building (systemd units,
// desktop launches and Flatpaks are told apart by them), and disk rates are taken over
// the collection's measured span. The facts reader and the caches keep what was read and
// derived for each process from tick to tick; the output is the same as with a fresh
// reader and fresh caches on every tick, except that a process moved to another cgroup
// is seen when cgroups are next learnt (see PlatformFactsReader).
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/collector/raw.h"
#include "halvern/history/history.h"
#include "halvern/identity/facts_reader.h"
#include "halvern/identity/identity.h"
#include "halvern/model/entity_snapshot.h"
#include "halvern/model/host_snapshot.h"
#include "halvern/model/runtime.h"

namespace halvern_core::pipeline {

struct EntityPipelineOutput {
  std::vector<halvern_model::EntitySnapshot> entities;  // highest friction first
  // Shared with the identity cache, which hands the same map to every tick that
  // changed nothing it reads; never null.
  std::shared_ptr<const halvern_identity::IdentityMap> identity_map;
  double identity_millis = 0;  // facts refresh and identity resolution
  double facts_millis = 0;     // the facts refresh alone (part of identity_millis)
  double attribution_millis = 0;
  double launchers_millis = 0;  // who launched each process (part of attribution_millis)
  double friction_millis = 0;
  // One entry per entity, in entity order, with every sample the identity map gives
  // it (not only the components the entity keeps).
  std::vector<halvern_history::EntityProcesses> processes;
};

// What the entity stage keeps between ticks besides the facts reader.
struct EntityPipelineCaches {
  halvern_identity::IdentityCache identity;
  // Who launched each sample, for the samples the identity cache last resolved: it
  // reads nothing the identity cache does not compare, so it holds while that reuses.
  std::optional<std::vector<std::optional<std::string>>> launchers;
};

// Never fails; no samples give no entities.
[[nodiscard]] EntityPipelineOutput run_entity_pipeline(
    halvern_identity::platform::PlatformFactsReader& facts, EntityPipelineCaches& caches,
    std::span<const halvern_collector::RawProcessSample> processes, float sample_interval_millis,
    const halvern_model::HostSnapshot& host,
    const std::optional<halvern_model::FrontmostAppState>& frontmost);

// The same without caches of its own: identities are resolved afresh every tick.
[[nodiscard]] EntityPipelineOutput run_entity_pipeline(
    halvern_identity::platform::PlatformFactsReader& facts,
    std::span<const halvern_collector::RawProcessSample> processes, float sample_interval_millis,
    const halvern_model::HostSnapshot& host,
    const std::optional<halvern_model::FrontmostAppState>& frontmost);

}  // namespace halvern_core::pipeline
