// Counter arithmetic of the collector: saturating differences and rates over a
// measured span. Private to the component.
#pragma once

#include <cstdint>

#include "halvern/collector/readers/cpu.h"
#include "text.h"

namespace halvern_collector::detail {

// now − before, 0 when the counter went backwards (a reset, a thread that exited).
inline std::uint64_t counter_delta(std::uint64_t now, std::uint64_t before) {
  return now > before ? now - before : 0;
}

// delta per second of elapsed_ns; 0 when no time passed.
inline double per_second(std::uint64_t delta, std::int64_t elapsed_ns) {
  if (elapsed_ns <= 0) return 0;
  return static_cast<double>(delta) * 1e9 / static_cast<double>(elapsed_ns);
}

// per_second truncated to whole units, saturating at the u64 maximum.
inline std::uint64_t whole_per_second(std::uint64_t delta, std::int64_t elapsed_ns) {
  const double rate = per_second(delta, elapsed_ns);
  // 2^64 as a double; anything at or above it does not fit.
  if (rate >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(rate);
}

// Busy share of one core between two readings, 0 to 100; 0 when no tick passed.
inline float core_busy_percent(const readers::CoreTicks& before, const readers::CoreTicks& now) {
  const std::uint64_t busy =
      saturating_add(saturating_add(counter_delta(now.user, before.user),
                                    counter_delta(now.system, before.system)),
                     counter_delta(now.nice, before.nice));
  const std::uint64_t total = saturating_add(busy, counter_delta(now.idle, before.idle));
  if (total == 0) return 0;
  return static_cast<float>(static_cast<double>(busy) / static_cast<double>(total) * 100.0);
}

}  // namespace halvern_collector::detail
