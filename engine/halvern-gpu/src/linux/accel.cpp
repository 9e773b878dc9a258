// /sys/class/accel/accelN/device/npu_busy_time_us, shared by the whole machine: the
// microseconds the NPU has been busy since boot, published by the intel_vpu driver
// (drivers/accel/ivpu/ivpu_sysfs.c); the accel class is Documentation/accel/.
#include <algorithm>
#include <utility>

#include "halvern/gpu/readers/accel.h"
#include "halvern/gpu/readers/drm.h"
#include "text.h"

namespace halvern_gpu::readers {

std::vector<NpuCounter> read_npu_counters(const halvern_platform::FileReader& files) {
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  for (const auto& entry :
       files.list_directory("/sys/class/accel").value_or(std::vector<std::string>{})) {
    if (const auto n = detail::numbered(entry, "accel")) entries.emplace_back(*n, entry);
  }
  std::sort(entries.begin(), entries.end());
  std::vector<NpuCounter> npus;
  for (const auto& [number, entry] : entries) {
    const auto text = files.read_value("/sys/class/accel/" + entry + "/device/npu_busy_time_us");
    if (!text) continue;
    if (const auto us = parse_unsigned(detail::trim(*text))) npus.push_back({entry, *us});
  }
  return npus;
}

}  // namespace halvern_gpu::readers
