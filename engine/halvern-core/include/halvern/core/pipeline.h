// halvern/core/pipeline.h
//
// The entity stage of the tick: a tick's process samples become scored entities, with
// the identity map they were grouped by and every process of each entity for history.
//
//   PlatformFactsReader facts;                       // owned by the tick
//   auto out = run_entity_pipeline(facts, raw.processes, raw.sample_interval_millis,
//                                  host, frontmost);
//   history.update(now, host, out.entities, out.processes);
//
// The cgroup and desktop facts feed both identity and entity building (systemd units,
// desktop launches and Flatpaks are told apart by them), and disk rates are taken over
// the collection's measured span.
#pragma once

#include <optional>
#include <span>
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
  halvern_identity::IdentityMap identity_map;
  double identity_millis = 0;  // facts refresh and identity resolution
  double attribution_millis = 0;
  double friction_millis = 0;
  // One entry per entity, in entity order, with every sample the identity map gives
  // it (not only the components the entity keeps).
  std::vector<halvern_history::EntityProcesses> processes;
};

// Never fails; no samples give no entities.
[[nodiscard]] EntityPipelineOutput run_entity_pipeline(
    halvern_identity::platform::PlatformFactsReader& facts,
    std::span<const halvern_collector::RawProcessSample> processes, float sample_interval_millis,
    const halvern_model::HostSnapshot& host,
    const std::optional<halvern_model::FrontmostAppState>& frontmost);

}  // namespace halvern_core::pipeline
