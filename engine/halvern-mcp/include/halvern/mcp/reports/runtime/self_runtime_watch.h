// halvern/mcp/reports/runtime/self_runtime_watch.h
//
// A bounded live watch of the monitor's own cost: the runtime lag figures sampled at
// once and then every interval until the duration has passed, with their averages,
// peaks and the memory attribution of the samples. Blocks the caller for the duration;
// holds no engine lock while it sleeps (each read is one data-source call).
//
//   auto report = build_self_runtime_watch_report(source, 10, 1000, true, 8);
//   if (!report) return tool_error(report.error());
//
// Tests pass a ManualClock and a sleeper that moves it:
//
//   halvern_platform::ManualClock clock;
//   auto report = build_self_runtime_watch_report(
//       source, 1, 250, false, 1, clock, [&](auto d) { clock.advance(d); });
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/platform/clock.h"

namespace halvern_mcp::reports::runtime {

// Waits about the given span.
using WatchSleeper = std::function<void(std::chrono::nanoseconds)>;

// The watch on the system clock, sleeping the calling thread. Applies no bounds to its
// arguments. The first failing lag read ends the call with its error text.
[[nodiscard]] DataResult<SelfRuntimeWatchReport> build_self_runtime_watch_report(
    const HalvernMcpDataSource& data_source, std::uint64_t duration_seconds, std::uint64_t interval_millis,
    bool include_memory_breakdown, std::uint64_t top_regions);

// The same on the given clock and sleeper: the wall clock dates the samples, the
// monotonic clock measures the duration.
[[nodiscard]] DataResult<SelfRuntimeWatchReport> build_self_runtime_watch_report(
    const HalvernMcpDataSource& data_source, std::uint64_t duration_seconds, std::uint64_t interval_millis,
    bool include_memory_breakdown, std::uint64_t top_regions, const halvern_platform::Clock& clock,
    const WatchSleeper& sleep);

}  // namespace halvern_mcp::reports::runtime
