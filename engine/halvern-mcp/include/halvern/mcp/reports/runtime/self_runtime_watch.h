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
//
// A sleeper may answer WatchSleep::Stopped instead; the watch then ends at once with
// kStoppedError. The MCP tool passes the server's stop token this way, so a stop never
// waits for the rest of a 300 s watch.
#pragma once

#include <chrono>
#include <cstdint>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

#include "halvern/mcp/data_source.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/mcp/reports/stop_token.h"
#include "halvern/platform/clock.h"

namespace halvern_mcp::reports::runtime {

enum class WatchSleep { Slept, Stopped };

// Waits about the given span, or less when it answers Stopped. A callable that returns
// nothing always counts as having slept.
class WatchSleeper {
 public:
  template <class F>
    requires(std::invocable<F&, std::chrono::nanoseconds> && !std::same_as<std::remove_cvref_t<F>, WatchSleeper>)
  WatchSleeper(F sleep) {  // NOLINT(google-explicit-constructor): lambdas convert as before
    if constexpr (std::is_void_v<std::invoke_result_t<F&, std::chrono::nanoseconds>>) {
      sleep_ = [sleep = std::move(sleep)](std::chrono::nanoseconds span) mutable {
        sleep(span);
        return WatchSleep::Slept;
      };
    } else {
      sleep_ = std::move(sleep);
    }
  }

  WatchSleep operator()(std::chrono::nanoseconds span) const { return sleep_(span); }

 private:
  std::function<WatchSleep(std::chrono::nanoseconds)> sleep_;
};

// Sleeps the calling thread in slices of at most 50 ms and answers Stopped as soon as
// the token asks for it.
[[nodiscard]] WatchSleeper stoppable_sleeper(StopToken stop);

// The watch on the system clock, sleeping the calling thread. Applies no bounds to its
// arguments. The first failing lag read ends the call with its error text.
[[nodiscard]] DataResult<SelfRuntimeWatchReport> build_self_runtime_watch_report(
    const HalvernMcpDataSource& data_source, std::uint64_t duration_seconds, std::uint64_t interval_millis,
    bool include_memory_breakdown, std::uint64_t top_regions);

// The same, ended early with kStoppedError once stop asks for it.
[[nodiscard]] DataResult<SelfRuntimeWatchReport> build_self_runtime_watch_report(
    const HalvernMcpDataSource& data_source, std::uint64_t duration_seconds, std::uint64_t interval_millis,
    bool include_memory_breakdown, std::uint64_t top_regions, const StopToken& stop);

// The same on the given clock and sleeper: the wall clock dates the samples, the
// monotonic clock measures the duration.
[[nodiscard]] DataResult<SelfRuntimeWatchReport> build_self_runtime_watch_report(
    const HalvernMcpDataSource& data_source, std::uint64_t duration_seconds, std::uint64_t interval_millis,
    bool include_memory_breakdown, std::uint64_t top_regions, const halvern_platform::Clock& clock,
    const WatchSleeper& sleep);

}  // namespace halvern_mcp::reports::runtime
