/*
 * Combines the card, client and neural-engine readers into one sample by taking the highest figure
 * of each kind. Each call takes one clock reading, reads cards and NPUs, and scans the DRM clients
 * only if some card needs them. The two meters hold the counters of earlier calls, so rates come
 * out as 0 until a second reading exists. sample_gpu puts one shared sampler behind a mutex.
 */
#include "halvern/gpu/gpu.h"

#include <algorithm>
#include <mutex>

#include "halvern/gpu/readers/drm.h"

namespace halvern_gpu {

GpuSampler::GpuSampler(GpuSources sources) : sources_(std::move(sources)) {}

std::optional<GpuSample> GpuSampler::sample() {
  const auto& files = sources_.files;
  const auto now = sources_.clock->monotonic();
  const auto cards = readers::read_drm_cards(files);
  const auto npus = readers::read_npu_counters(files);
  // Runs before the early return, so the meter's stored counters and time move on with every call.
  const auto npu_percent = npus_.update(npus, now);
  if (cards.empty() && npus.empty()) return std::nullopt;

  // The fdinfo scan walks every process, so it runs only for cards that publish no
  // busy figure of their own (Intel, most ARM GPUs).
  const bool needs_clients = std::any_of(cards.begin(), cards.end(), [](const auto& card) {
    // A figure above 100 is treated like a missing one, here and in the loop below; the two tests
    // must agree, or a card could need clients that were not read.
    return !card.busy_percent || *card.busy_percent > 100;
  });
  std::map<std::string, float> client_busy;
  // engines_ advances only when this runs, so its interval reaches back to the last scan, not
  // necessarily to the last sample.
  if (needs_clients) client_busy = engines_.update(readers::read_drm_clients(files), now);

  GpuSample sample;
  sample.ane_percent = npu_percent.value_or(0.0f);
  for (const auto& card : cards) {
    float percent = 0;
    if (card.busy_percent && *card.busy_percent <= 100) {
      percent = static_cast<float>(*card.busy_percent);
    } else if (auto found = client_busy.find(readers::device_key(card.device, card.driver));
               found != client_busy.end()) {
      percent = found->second;
    } else if (auto by_driver = client_busy.find(readers::device_key("", card.driver));
               by_driver != client_busy.end()) {
      // Clients of devices off the PCI bus carry no address, only the driver.
      percent = by_driver->second;
    }
    sample.gpu_percent = std::max(sample.gpu_percent, percent);

    if (const auto bytes = readers::card_memory_bytes(card)) {
      sample.gpu_memory_bytes = std::max(sample.gpu_memory_bytes, *bytes);
    }
    if (card.temperature_millicelsius) {
      const double celsius = static_cast<double>(*card.temperature_millicelsius) / 1000.0;
      if (celsius >= kMinCelsius && celsius <= kMaxCelsius) {
        // Starting from the reading itself instead of 0 keeps a hottest value below zero: a lone
        // -5000 gives -5.0.
        sample.gpu_temperature_celsius =
            std::max(sample.gpu_temperature_celsius.value_or(static_cast<float>(celsius)),
                     static_cast<float>(celsius));
      }
    }
  }
  return sample;
}

std::optional<GpuSample> sample_gpu() {
  static std::mutex mutex;
  // All callers share the stored counters, so a rate covers the time since the last call from
  // whichever thread made it.
  static GpuSampler sampler;
  const std::lock_guard lock(mutex);
  return sampler.sample();
}

}  // namespace halvern_gpu
