// halvern/gpu/readers/accel.h
//
// Neural processing units of the accel class (/sys/class/accel/accelN). Intel's NPU
// driver publishes device/npu_busy_time_us, the microseconds the NPU has been busy
// since boot; other NPUs publish no usage, so they count as absent.
//
//   auto npus = read_npu_counters(halvern_platform::FileReader());
//   auto percent = meter.update(npus, clock.monotonic());
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/platform/file_reader.h"

namespace halvern_gpu::readers {

struct NpuCounter {
  std::string name;  // "accel0"
  std::uint64_t busy_us = 0;
  friend bool operator==(const NpuCounter&, const NpuCounter&) = default;
};

// Accel devices with a readable busy counter, in numeric order.
[[nodiscard]] std::vector<NpuCounter> read_npu_counters(const halvern_platform::FileReader& files);

class NpuBusyMeter {
 public:
  // The busiest NPU's share of the time since the previous update, 0 to 100, over the
  // NPUs seen both times; none on the first update, when no time has passed, or when
  // no NPU was seen both times.
  std::optional<float> update(std::span<const NpuCounter> npus, std::chrono::nanoseconds now);

 private:
  std::map<std::string, std::uint64_t> previous_us_;
  std::optional<std::chrono::nanoseconds> previous_time_;
};

}  // namespace halvern_gpu::readers
