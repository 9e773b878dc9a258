/*
 * Builds the report on this program's own memory: peak and current figures from watch samples, the
 * entity it belongs to, and optionally its regions by type. The samples are evaluated first, then
 * the snapshot is searched for the own pid, and the process ids found there decide whose regions
 * are read. Failures in the last two steps become caveats in the record, so the sample figures
 * still reach the caller. The JSON entry point makes a single sample from the latest runtime lag
 * metrics and returns an error only if those are unavailable.
 */
#include "halvern/mcp/reports/process/memory/self_memory_attribution.h"

#include <unistd.h>

#include <algorithm>

#include "halvern/mcp/reports/process/memory/memory_regions.h"
#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/time/time.h"

namespace halvern_mcp::reports::runtime {
namespace {

using halvern_model::SystemSnapshot;

// Expects the samples oldest first, since the last one supplies the current figures. With none,
// the record's fields stay as they were. Peak resident size and peak footprint are sought
// separately and may come from different samples; the peak time belongs to the footprint.
// Footprints of 50, 80 and 80 at times 1, 2 and 3 give a peak of 80 at time 3.
void take_sample_figures(SelfRuntimeMemoryAttribution& memory, std::span<const SelfRuntimeWatchSample> samples) {
  if (samples.empty()) return;
  const SelfRuntimeWatchSample* peak = &samples.front();
  for (const auto& sample : samples) {
    memory.peak_resident_bytes = std::max(memory.peak_resident_bytes, sample.self_memory_bytes);
    // The last of equal footprints dates the peak.
    if (sample.self_memory_physical_footprint_bytes >= peak->self_memory_physical_footprint_bytes) peak = &sample;
  }
  memory.peak_physical_footprint_bytes = peak->self_memory_physical_footprint_bytes;
  memory.peak_at_millis = peak->observed_at_millis;
  memory.current_resident_bytes = samples.back().self_memory_bytes;
  memory.current_physical_footprint_bytes = samples.back().self_memory_physical_footprint_bytes;
}

// The result points into the snapshot and is valid only as long as that is; null means no
// component has this pid.
const halvern_model::EntitySnapshot* entity_holding(const SystemSnapshot& snapshot, std::uint32_t pid) {
  for (const auto& entity : snapshot.entities) {
    for (const auto& component : entity.components) {
      if (component.process_id == pid) return &entity;
    }
  }
  return nullptr;
}

}  // namespace

SelfRuntimeMemoryAttribution build_self_runtime_memory_attribution(const HalvernMcpDataSource& data_source,
                                                                   std::span<const SelfRuntimeWatchSample> samples,
                                                                   bool include_memory_breakdown,
                                                                   std::uint64_t top_regions) {
  // Binds the real pid and the live region reader; the longer overload takes both as arguments, so
  // it can run without touching the actual process.
  return build_self_runtime_memory_attribution(
      data_source, samples, include_memory_breakdown, top_regions, static_cast<std::uint32_t>(::getpid()),
      [](std::span<const std::uint32_t> pids, std::uint64_t keep) {
        return process::memory::vmmap_regions_for_processes(std::vector<std::uint32_t>(pids.begin(), pids.end()), keep);
      });
}

SelfRuntimeMemoryAttribution build_self_runtime_memory_attribution(const HalvernMcpDataSource& data_source,
                                                                   std::span<const SelfRuntimeWatchSample> samples,
                                                                   bool include_memory_breakdown,
                                                                   std::uint64_t top_regions, std::uint32_t self_pid,
                                                                   const SelfRegionReader& read_regions) {
  SelfRuntimeMemoryAttribution memory;
  take_sample_figures(memory, samples);
  // Needs the peak and current footprints, so it has to follow take_sample_figures.
  memory.peak_delta_from_current_bytes =
      saturating_signed_difference(memory.peak_physical_footprint_bytes, memory.current_physical_footprint_bytes);
  memory.self_process_id = self_pid;
  // Starting value for the region read below: it still covers this process when the snapshot fails
  // to load or does not list it.
  memory.process_ids = {self_pid};
  memory.note = std::string(kSelfMemoryNote);
  if (!include_memory_breakdown) {
    memory.caveats.emplace_back(kSelfRegionsSkipped);
    return memory;
  }

  // The snapshot declared in the condition lives through all the branches, which keeps the entity
  // pointer valid where it is used.
  if (auto snapshot = data_source.latest_snapshot(); !snapshot) {
    memory.caveats.push_back("Could not load the current snapshot for self entity attribution: " + snapshot.error() +
                             ".");
  } else if (const auto* entity = entity_holding(*snapshot, self_pid)) {
    memory.self_entity_id = entity->entity_id;
    memory.self_display_name = entity->display_name;
    // Widens the report from this process to all processes attributed to the same entity.
    memory.process_ids = process::entity_process_ids(*entity);
  } else {
    memory.caveats.emplace_back(kSelfNotAttributed);
  }

  if (auto regions = read_regions(memory.process_ids, std::max<std::uint64_t>(top_regions, 1))) {
    memory.regions = std::move(*regions);
  } else {
    memory.caveats.push_back("Could not collect self smaps regions: " + regions.error() + ".");
  }
  return memory;
}

}  // namespace halvern_mcp::reports::runtime

namespace halvern_mcp::reports::process::memory {

DataResult<std::string> self_memory_attribution_json(const HalvernMcpDataSource& data_source,
                                                     std::uint32_t top_regions) {
  auto lag = data_source.latest_runtime_lag_metrics();
  if (!lag) return std::unexpected(std::move(lag.error()));
  // Taking the later of the two times keeps the sample from predating the metrics it is made of,
  // even if the wall clock was set back.
  const SelfRuntimeWatchSample sample = watch_sample(std::max(halvern_time::now_millis(), lag->updated_at_millis), *lag);
  // With one sample the peak and current footprints are the same figure, so the delta here is 0.
  const auto attribution = runtime::build_self_runtime_memory_attribution(
      data_source, std::span(&sample, 1), true, std::max<std::uint32_t>(top_regions, 1));
  // The direct writer cannot fail for this record.
  return report_json_text(attribution);
}

}  // namespace halvern_mcp::reports::process::memory
