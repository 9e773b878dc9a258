// Engine busy counters of DRM clients to utilisation per device.
#include <algorithm>

#include "halvern/gpu/readers/fdinfo.h"
#include "text.h"

namespace halvern_gpu::readers {

// Builds fresh counter maps from this read, compares them with the stored ones, and swaps them in
// at the end. A call without a usable interval returns nothing but still stores its counters and
// time, so the next call can measure from them.
std::map<std::string, float> EngineBusyMeter::update(std::span<const DrmClient> clients,
                                                     std::chrono::nanoseconds now) {
  const bool has_interval = previous_time_ && now > *previous_time_;
  const double elapsed_ns = has_interval ? static_cast<double>((now - *previous_time_).count()) : 0;

  // Per device and engine: the busy share summed over clients, before the capacity.
  std::map<std::pair<std::string, std::string>, double> share;
  std::map<std::pair<std::string, std::string>, std::uint64_t> capacity;
  std::map<std::string, float> busy;
  std::map<CounterKey, std::uint64_t> busy_ns;
  std::map<CounterKey, std::pair<std::uint64_t, std::uint64_t>> cycles;
  // Starts from the old maxima, so a device's highest id survives a read in which its clients are
  // absent.
  std::map<std::string, std::uint64_t> highest = highest_client_id_;

  for (const auto& client : clients) {
    const std::string device = device_key(client.pdev, client.driver);
    const auto known = highest_client_id_.find(device);
    // Ids grow on each device, so a higher one was opened since the last read and
    // all its busy time falls in between.
    const bool is_new = known != highest_client_id_.end() && client.client_id > known->second;
    auto& top = highest[device];
    top = std::max(top, client.client_id);
    // Gives an idle device an explicit 0, which GpuSampler::sample can tell from a device without
    // clients.
    if (has_interval) busy.try_emplace(device, 0.0f);

    for (const auto& engine : client.engines) {
      const CounterKey key{device, client.client_id, engine.engine};
      const std::pair<std::string, std::string> slot{device, engine.engine};
      auto& cap = capacity[slot];
      cap = std::max(cap, engine.capacity);
      if (engine.busy_ns) {
        busy_ns[key] = *engine.busy_ns;
        const auto previous = busy_ns_.find(key);
        if (has_interval && (previous != busy_ns_.end() || is_new)) {
          // A new client counts from 0. Over 1 s, an old client going from 250,000,000 to
          // 500,000,000 ns adds 0.25 and a new one at 300,000,000 ns adds 0.3: 55 percent at
          // capacity 1, 27.5 at capacity 2.
          const std::uint64_t from = previous != busy_ns_.end() ? previous->second : 0;
          share[slot] +=
              static_cast<double>(detail::saturating_sub(*engine.busy_ns, from)) / elapsed_ns;
        }
      }
      if (engine.cycles && engine.total_cycles) {
        cycles[key] = {*engine.cycles, *engine.total_cycles};
        const auto previous = cycles_.find(key);
        if (has_interval && previous != cycles_.end()) {
          const std::uint64_t total =
              detail::saturating_sub(*engine.total_cycles, previous->second.second);
          // The elapsed cycles of the engine are the divisor here instead of the clock, so an
          // unchanged total must be skipped.
          if (total > 0) {
            share[slot] += static_cast<double>(
                               detail::saturating_sub(*engine.cycles, previous->second.first)) /
                           static_cast<double>(total);
          }
        }
      }
    }
  }

  for (const auto& [slot, value] : share) {
    const double percent =
        std::clamp(value / static_cast<double>(capacity[slot]) * 100.0, 0.0, 100.0);
    float& device = busy[slot.first];
    device = std::max(device, static_cast<float>(percent));
  }

  // Replaced rather than merged, so counters of clients that have gone are dropped and the maps do
  // not grow with them.
  busy_ns_ = std::move(busy_ns);
  cycles_ = std::move(cycles);
  highest_client_id_ = std::move(highest);
  previous_time_ = now;
  return busy;
}

}  // namespace halvern_gpu::readers
