// halvern/gpu/gpu.h
//
// GPU utilisation, GPU memory in use, GPU temperature and neural-engine use, for the
// host snapshot's `gpu_percent`, `gpu_memory_bytes`, `gpu_temperature_celsius` and
// `ane_percent`. The readers live in halvern/gpu/readers/:
//
//   utilisation  DRM sysfs gpu_busy_percent (amdgpu); elsewhere the engine busy
//                counters of DRM clients in /proc/<pid>/fdinfo, as a rate  (drm.h, fdinfo.h)
//   memory       mem_info_vram_used, plus mem_info_gtt_used on integrated parts (drm.h)
//   temperature  the card's hwmon temperature ("edge" on amdgpu)              (drm.h)
//   neural use   the NPU busy-time counter of /sys/class/accel, as a rate     (accel.h)
//
// Figures of several devices are combined by their maximum. Rates need two reads, so
// a sampler keeps the previous counters; machines without those sources report 0.
//
//   halvern_gpu::GpuSampler sampler;                 // the real machine
//   if (auto gpu = sampler.sample()) host.gpu_percent = gpu->gpu_percent;
#pragma once

#include <cstdint>
#include <optional>

#include "halvern/gpu/readers/accel.h"
#include "halvern/gpu/readers/fdinfo.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/file_reader.h"

namespace halvern_gpu {

// A GPU temperature outside this range (inclusive) is a broken sensor and is left out.
inline constexpr double kMinCelsius = -40.0;
inline constexpr double kMaxCelsius = 150.0;

struct GpuSample {
  std::uint64_t gpu_memory_bytes = 0;
  float gpu_percent = 0;                         // busiest device, 0 to 100
  float ane_percent = 0;                         // busiest neural engine, 0 to 100; 0 without one
  std::optional<float> gpu_temperature_celsius;  // hottest device; none when no device reports one
  friend bool operator==(const GpuSample&, const GpuSample&) = default;
};

// Where a sampler reads from: the real machine by default.
struct GpuSources {
  // Root of the sys/ and proc/ trees.
  halvern_platform::FileReader files{};
  // Measures the time between two counter reads. Never null; outlives the sampler.
  const halvern_platform::Clock* clock = &halvern_platform::system_clock();
};

// Samples the GPUs and remembers the busy counters between samples. Not safe for
// concurrent use: one thread samples.
class GpuSampler {
 public:
  explicit GpuSampler(GpuSources sources = {});

  // halvern_gpu::GpuSampler::sample
  //
  // The figures of every GPU and neural engine. A device whose utilisation or memory
  // cannot be read counts as 0 there. Returns none when the machine has no GPU (DRM
  // cards of display-only drivers, such as the firmware framebuffer or a server's BMC
  // display, do not count) and no neural engine with a busy counter.
  [[nodiscard]] std::optional<GpuSample> sample();

 private:
  GpuSources sources_;
  readers::EngineBusyMeter engines_;
  readers::NpuBusyMeter npus_;
};

// halvern_gpu::sample_gpu
//
// sample() of one process-wide sampler of the real machine; callers from several
// threads are serialised.
[[nodiscard]] std::optional<GpuSample> sample_gpu();

}  // namespace halvern_gpu
