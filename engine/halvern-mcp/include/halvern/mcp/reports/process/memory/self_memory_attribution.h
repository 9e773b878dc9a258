// halvern/mcp/reports/process/memory/self_memory_attribution.h
//
// What the monitor's own process holds in memory: current and peak resident size and
// footprint over a set of watch samples, the entity of the snapshot the process belongs
// to, and the region types of its mappings (/proc/<pid>/smaps). Failures to read the
// snapshot or the regions become caveats; the attribution itself never fails.
//
//   auto memory = runtime::build_self_runtime_memory_attribution(source, samples, true, 8);
//   auto text = process::memory::self_memory_attribution_json(source, 8);  // compact JSON
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/process_sampling_documents.h"
#include "halvern/mcp/reports/self_observation_documents.h"

namespace halvern_mcp::reports::runtime {

inline constexpr std::string_view kSelfMemoryNote =
    "Resident bytes come from Halvern self telemetry; physical footprint follows Linux task footprint when "
    "available. VM regions are a point-in-time smaps attribution for the app process or attributed self entity.";
inline constexpr std::string_view kSelfRegionsSkipped = "VM region breakdown was skipped by request.";
inline constexpr std::string_view kSelfNotAttributed =
    "Current Halvern process was not attributed to an entity; smaps used the app PID directly.";

// The region types of the given processes, ranked, the first max(keep, 1); or an error.
using SelfRegionReader = std::function<DataResult<std::vector<MemoryRegionBreakdown>>(
    std::span<const std::uint32_t> pids, std::uint64_t keep)>;

// The attribution of the running process, its regions read from its smaps files.
[[nodiscard]] SelfRuntimeMemoryAttribution build_self_runtime_memory_attribution(
    const HalvernMcpDataSource& data_source, std::span<const SelfRuntimeWatchSample> samples,
    bool include_memory_breakdown, std::uint64_t top_regions);

// The same for the process self_pid, its regions from read_regions.
[[nodiscard]] SelfRuntimeMemoryAttribution build_self_runtime_memory_attribution(
    const HalvernMcpDataSource& data_source, std::span<const SelfRuntimeWatchSample> samples,
    bool include_memory_breakdown, std::uint64_t top_regions, std::uint32_t self_pid,
    const SelfRegionReader& read_regions);

}  // namespace halvern_mcp::reports::runtime

namespace halvern_mcp::reports::process::memory {

// The attribution of one sample of the latest lag figures, regions on, max(top, 1)
// region types, as compact JSON; the lag read's error text when it fails.
[[nodiscard]] DataResult<std::string> self_memory_attribution_json(const HalvernMcpDataSource& data_source,
                                                                   std::uint32_t top_regions);

}  // namespace halvern_mcp::reports::process::memory
