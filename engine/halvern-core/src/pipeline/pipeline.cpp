#include "halvern/core/pipeline.h"

#include <chrono>
#include <map>
#include <string>

#include "halvern/attribution/attribution.h"
#include "halvern/friction/friction.h"

namespace halvern_core::pipeline {
namespace {

using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

EntityPipelineOutput run_entity_pipeline(
    halvern_identity::platform::PlatformFactsReader& facts,
    std::span<const halvern_collector::RawProcessSample> processes, float sample_interval_millis,
    const halvern_model::HostSnapshot& host,
    const std::optional<halvern_model::FrontmostAppState>& frontmost) {
  EntityPipelineOutput out;

  auto started = Clock::now();
  const halvern_identity::PlatformFacts& platform_facts = facts.refresh(processes);
  out.identity_map = halvern_identity::resolve(processes, platform_facts);
  out.identity_millis = millis_since(started);

  started = Clock::now();
  out.entities = halvern_attribution::build_entities(processes, out.identity_map, frontmost,
                                                     platform_facts, sample_interval_millis);
  const auto launchers = halvern_attribution::launched_by_each(processes, out.identity_map);
  out.attribution_millis = millis_since(started);

  started = Clock::now();
  halvern_friction::apply(host, out.entities);
  out.friction_millis = millis_since(started);

  std::map<std::string_view, std::size_t> slot_of;
  out.processes.reserve(out.entities.size());
  for (const halvern_model::EntitySnapshot& entity : out.entities) {
    slot_of.emplace(entity.entity_id, out.processes.size());
    out.processes.push_back({entity.entity_id, {}});
  }
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const halvern_collector::RawProcessSample& sample = processes[i];
    const auto entity = out.identity_map.process_entities.find(sample.pid);
    if (entity == out.identity_map.process_entities.end()) continue;
    const auto slot = slot_of.find(entity->second);
    if (slot == slot_of.end()) continue;
    out.processes[slot->second].processes.push_back(halvern_history::ProcessSample{
        .pid = sample.pid,
        .start_time_millis = sample.start_time_millis,
        .title = sample.name,
        .executable_path = sample.executable_path,
        .launched_by = launchers[i],
        .cpu_percent = sample.cpu_percent,
    });
  }
  return out;
}

}  // namespace halvern_core::pipeline
