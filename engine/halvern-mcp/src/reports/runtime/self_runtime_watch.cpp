/*
 * Watches the program's own runtime for a requested time and condenses the readings into a report.
 * The public overloads differ in how they wait between readings and all end in the one that takes
 * a clock and a sleeper. That one repeats a cycle of reading, recording, checking the time and
 * sleeping, then computes averages, memory attribution and peaks from the recorded samples. A
 * failed reading or a stop during a sleep ends the watch with an error, and the samples taken so
 * far are dropped.
 */
#include "halvern/mcp/reports/runtime/self_runtime_watch.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <thread>

#include "halvern/mcp/reports/process/memory/self_memory_attribution.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/platform/saturating.h"

namespace halvern_mcp::reports::runtime {
namespace {

using std::chrono::nanoseconds;

// A count of units as nanoseconds, held at the largest span instead of wrapping.
nanoseconds span_of(std::uint64_t count, std::uint64_t nanos_per_unit) {
  // The saturated product can still be above what the signed representation holds. Without this
  // second limit the cast of a saturated value would give a negative span, and the watch would end
  // after one sample.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<nanoseconds::rep>::max());
  return nanoseconds(
      static_cast<nanoseconds::rep>(std::min(halvern_platform::saturating_mul(count, nanos_per_unit), kMax)));
}

SelfRuntimeWatchAverages averages_of(std::span<const SelfRuntimeWatchSample> samples) {
  // Serves first as the running sum and then, divided in place, as the result.
  SelfRuntimeWatchAverages sum;
  for (const auto& s : samples) {
    sum.engine_tick_millis += s.engine_tick_millis;
    sum.collect_millis += s.collect_millis;
    sum.history_millis += s.history_millis;
    sum.persist_millis += s.persist_millis;
    sum.self_cpu_percent += s.self_cpu_percent;
    sum.self_wakeups_per_second += s.self_wakeups_per_second;
    sum.mcp_requests_per_second += s.mcp_requests_per_second;
  }
  // An empty span divides by 1 instead of 0.
  const auto count = static_cast<float>(std::max<std::size_t>(samples.size(), 1));
  // Has to name the same fields as the loop above; one summed there but left out here would be
  // returned as a total, not an average.
  for (float* field : {&sum.engine_tick_millis, &sum.collect_millis, &sum.history_millis, &sum.persist_millis,
                       &sum.self_cpu_percent, &sum.self_wakeups_per_second, &sum.mcp_requests_per_second}) {
    *field /= count;
  }
  return sum;
}

// The largest value, never below 0; NaN readings are passed over.
float peak_of(std::span<const SelfRuntimeWatchSample> samples, float SelfRuntimeWatchSample::*field) {
  float peak = 0;
  for (const auto& s : samples) {
    if (s.*field > peak) peak = s.*field;
  }
  return peak;
}

}  // namespace

DataResult<SelfRuntimeWatchReport> build_self_runtime_watch_report(const HalvernMcpDataSource& data_source,
                                                                   std::uint64_t duration_seconds,
                                                                   std::uint64_t interval_millis,
                                                                   bool include_memory_breakdown,
                                                                   std::uint64_t top_regions) {
  return build_self_runtime_watch_report(data_source, duration_seconds, interval_millis, include_memory_breakdown,
                                         top_regions, halvern_platform::system_clock(),
                                         [](nanoseconds span) { std::this_thread::sleep_for(span); });
}

// The returned sleeper keeps its own token, so it can be used after this call has ended.
WatchSleeper stoppable_sleeper(StopToken stop) {
  return [stop = std::move(stop)](nanoseconds span) {
    // Sleeping in short slices bounds how long a stop goes unnoticed to roughly 50 ms, however
    // long the sampling interval is.
    constexpr nanoseconds kSlice = std::chrono::milliseconds(50);
    const auto until = std::chrono::steady_clock::now() + span;
    while (true) {
      // Checked before the time, so a pending stop is reported even when the span is zero or has
      // just run out.
      if (stop_requested(stop)) return WatchSleep::Stopped;
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) return WatchSleep::Slept;
      // The last slice is cut to the time left, so the sleep does not overrun its end by up to a
      // whole slice.
      std::this_thread::sleep_for(std::min<nanoseconds>(kSlice, until - now));
    }
  };
}

DataResult<SelfRuntimeWatchReport> build_self_runtime_watch_report(const HalvernMcpDataSource& data_source,
                                                                   std::uint64_t duration_seconds,
                                                                   std::uint64_t interval_millis,
                                                                   bool include_memory_breakdown,
                                                                   std::uint64_t top_regions, const StopToken& stop) {
  return build_self_runtime_watch_report(data_source, duration_seconds, interval_millis, include_memory_breakdown,
                                         top_regions, halvern_platform::system_clock(), stoppable_sleeper(stop));
}

DataResult<SelfRuntimeWatchReport> build_self_runtime_watch_report(
    const HalvernMcpDataSource& data_source, std::uint64_t duration_seconds, std::uint64_t interval_millis,
    bool include_memory_breakdown, std::uint64_t top_regions, const halvern_platform::Clock& clock,
    const WatchSleeper& sleep) {
  SelfRuntimeWatchReport report;
  report.started_at_millis = halvern_platform::unix_millis(clock);
  // The elapsed time is taken from the monotonic clock, so a change of the wall clock during the
  // watch neither stretches nor shortens it. Wall time is used only for the reported timestamps.
  const nanoseconds started = clock.monotonic();
  const nanoseconds duration = span_of(duration_seconds, 1'000'000'000);
  const nanoseconds interval = span_of(interval_millis, 1'000'000);

  while (true) {
    // Reading comes before the time check, so a duration of 0 still yields one sample. A 2 s watch
    // at 1500 ms reads at about 0, 1.5 and 2 s, because the last sleep is cut to the 0.5 s left.
    auto lag = data_source.latest_runtime_lag_metrics();
    if (!lag) return std::unexpected(std::move(lag.error()));
    // Keeps a sample from being dated earlier than the metrics it holds.
    const std::uint64_t observed = std::max(halvern_platform::unix_millis(clock), lag->updated_at_millis);
    report.samples.push_back(watch_sample(observed, *lag));
    // The elapsed whole seconds reach the duration exactly when the full span has passed.
    const nanoseconds elapsed = std::max(clock.monotonic() - started, nanoseconds(0));
    if (elapsed >= duration) break;
    if (sleep(std::min(interval, duration - elapsed)) == WatchSleep::Stopped)
      return std::unexpected(std::string(kStoppedError));
  }

  report.ended_at_millis = halvern_platform::unix_millis(clock);
  report.averages = averages_of(report.samples);
  // Needs the complete sample list and has to precede the summary, which quotes the peak footprint
  // found here.
  report.memory =
      build_self_runtime_memory_attribution(data_source, report.samples, include_memory_breakdown, top_regions);
  const float peak_tick = peak_of(report.samples, &SelfRuntimeWatchSample::engine_tick_millis);
  const float peak_cpu = peak_of(report.samples, &SelfRuntimeWatchSample::self_cpu_percent);
  const float peak_wakeups = peak_of(report.samples, &SelfRuntimeWatchSample::self_wakeups_per_second);
  report.summary = fmt::format(
      "{} samples: avg tick {} ms, peak tick {} ms, avg CPU {}%, peak CPU {}%, peak wakeups {}/s, peak footprint {}.",
      report.samples.size(), decimals_text(report.averages.engine_tick_millis, 1), decimals_text(peak_tick, 1),
      decimals_text(report.averages.self_cpu_percent, 1), decimals_text(peak_cpu, 1),
      whole_number_text(peak_wakeups), format_bytes(report.memory.peak_physical_footprint_bytes));
  // These two are the values asked for; the time really covered is the difference between the end
  // and start timestamps.
  report.duration_seconds = duration_seconds;
  report.interval_millis = interval_millis;
  report.sample_count = report.samples.size();
  return report;
}

}  // namespace halvern_mcp::reports::runtime
