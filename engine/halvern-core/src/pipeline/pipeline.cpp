/*
 * Turns one batch of raw process samples into entities and into process rows grouped by entity.
 * Platform facts feed identity resolution, identities feed the entities and launchers, and
 * friction is then applied to the finished entities, so the stages can't be reordered. Both public
 * overloads go through run and differ only in whether caches carry identities and launchers from
 * one batch to the next.
 */
#include "halvern/core/pipeline.h"

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "halvern/attribution/attribution.h"
#include "halvern/friction/friction.h"

namespace halvern_core::pipeline {
namespace {

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A null caches pointer means that everything is computed afresh and nothing is kept.
EntityPipelineOutput run(halvern_identity::platform::PlatformFactsReader& facts,
                         EntityPipelineCaches* caches,
                         std::span<const halvern_collector::RawProcessSample> processes,
                         float sample_interval_millis, const halvern_model::HostSnapshot& host,
                         const std::optional<halvern_model::FrontmostAppState>& frontmost) {
  EntityPipelineOutput out;

  auto started = Clock::now();
  const halvern_identity::PlatformFacts& platform_facts = facts.refresh(processes);
  out.facts_millis = millis_since(started);
  out.identity_map = caches != nullptr ? caches->identity.resolve(processes, platform_facts)
                                       : std::make_shared<const halvern_identity::IdentityMap>(
                                             halvern_identity::resolve(processes, platform_facts));
  const halvern_identity::IdentityMap& identities = *out.identity_map;
  // The timer was not restarted after the facts, so this figure includes them: 3 ms of facts and 2
  // ms of resolving give 5.
  out.identity_millis = millis_since(started);

  started = Clock::now();
  out.entities = halvern_attribution::build_entities(processes, identities, frontmost,
                                                     platform_facts, sample_interval_millis);
  // A second timer, because launcher time is reported by itself and also counts towards
  // attribution.
  const auto launchers_started = Clock::now();
  std::vector<std::optional<std::string>> fresh_launchers;
  // Pointing at either the cached or the local list avoids copying the cached one.
  const std::vector<std::optional<std::string>>* launchers = &fresh_launchers;
  // reused() is asked after resolve has run for this batch. The list is indexed by sample
  // position, so an old one only fits while the identities were reused. Otherwise it is rebuilt
  // below.
  if (caches != nullptr && caches->identity.reused() && caches->launchers) {
    launchers = &*caches->launchers;
  } else if (caches != nullptr) {
    caches->launchers = halvern_attribution::launched_by_each(processes, identities);
    launchers = &*caches->launchers;
  } else {
    fresh_launchers = halvern_attribution::launched_by_each(processes, identities);
  }
  out.launchers_millis = millis_since(launchers_started);
  out.attribution_millis = millis_since(started);

  started = Clock::now();
  halvern_friction::apply(host, out.entities);
  out.friction_millis = millis_since(started);

  // The keys are views into the ids held by out.entities, so that vector must not change while the
  // map is in use.
  std::map<std::string_view, std::size_t> slot_of;
  out.processes.reserve(out.entities.size());
  for (const halvern_model::EntitySnapshot& entity : out.entities) {
    slot_of.emplace(entity.entity_id, out.processes.size());
    // Each entity gets a group, in the same order as out.entities, even if no process ends up in
    // it.
    out.processes.push_back({entity.entity_id, {}});
  }
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const halvern_collector::RawProcessSample& sample = processes[i];
    const auto entity = identities.process_entities.find(sample.pid);
    // A sample without an identity, or whose entity was not built, is left out of the groups.
    if (entity == identities.process_entities.end()) continue;
    const auto slot = slot_of.find(entity->second);
    if (slot == slot_of.end()) continue;
    // launchers is read with the sample's own index i, which is why skipped samples must not shift
    // the count.
    out.processes[slot->second].processes.push_back(halvern_history::ProcessSample{
        .pid = sample.pid,
        .start_time_millis = sample.start_time_millis,
        .title = sample.name,
        .executable_path = sample.executable_path,
        .launched_by = (*launchers)[i],
        .cpu_percent = sample.cpu_percent,
    });
  }
  return out;
}

}  // namespace

EntityPipelineOutput run_entity_pipeline(
    halvern_identity::platform::PlatformFactsReader& facts, EntityPipelineCaches& caches,
    std::span<const halvern_collector::RawProcessSample> processes, float sample_interval_millis,
    const halvern_model::HostSnapshot& host,
    const std::optional<halvern_model::FrontmostAppState>& frontmost) {
  return run(facts, &caches, processes, sample_interval_millis, host, frontmost);
}

EntityPipelineOutput run_entity_pipeline(
    halvern_identity::platform::PlatformFactsReader& facts,
    std::span<const halvern_collector::RawProcessSample> processes, float sample_interval_millis,
    const halvern_model::HostSnapshot& host,
    const std::optional<halvern_model::FrontmostAppState>& frontmost) {
  return run(facts, nullptr, processes, sample_interval_millis, host, frontmost);
}

}  // namespace halvern_core::pipeline
