// NPU busy time to utilisation.
#include <algorithm>

#include "halvern/gpu/readers/accel.h"
#include "text.h"

namespace halvern_gpu::readers {

// Keeps each NPU's counter from the previous call and returns the highest busy percentage among
// them, or nullopt if none has an earlier reading or time did not advance.
std::optional<float> NpuBusyMeter::update(std::span<const NpuCounter> npus,
                                          std::chrono::nanoseconds now) {
  std::optional<float> busiest;
  if (previous_time_ && now > *previous_time_) {
    const double elapsed_us = static_cast<double>((now - *previous_time_).count()) / 1000.0;
    for (const auto& npu : npus) {
      const auto previous = previous_us_.find(npu.name);
      if (previous == previous_us_.end()) continue;
      // 500,000 us more over 2,000,000 us gives 0.25, so 25 %.
      const double share =
          static_cast<double>(detail::saturating_sub(npu.busy_us, previous->second)) / elapsed_us;
      const auto percent = static_cast<float>(std::clamp(share * 100.0, 0.0, 100.0));
      busiest = std::max(busiest.value_or(0.0f), percent);
    }
  }
  // Rebuilt even without a rate, so an NPU that disappears loses its baseline.
  previous_us_.clear();
  for (const auto& npu : npus) previous_us_.emplace(npu.name, npu.busy_us);
  previous_time_ = now;
  return busiest;
}

}  // namespace halvern_gpu::readers
