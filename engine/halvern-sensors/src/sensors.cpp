/*
 * Gathers one sample by reading the hwmon chips once and deriving fans, CPU temperatures and chip
 * power from that list. RAPL power is worked out from counters of successive calls, so a sampler
 * has to be kept between samples. The free function does this with one process-wide sampler behind
 * a lock.
 */
#include "halvern/sensors/sensors.h"

#include <mutex>

#include "halvern/sensors/readers/hwmon.h"
#include "halvern/sensors/readers/thermal_zones.h"

namespace halvern_sensors {

SensorSampler::SensorSampler(SensorSources sources) : sources_(std::move(sources)) {}

std::optional<SensorSample> SensorSampler::sample() {
  const auto& files = sources_.files;
  const auto chips = readers::read_hwmon_chips(files);

  SensorSample sample;
  sample.fans = readers::fan_readings(chips);
  sample.temperatures = readers::cpu_temperature_readings(chips);
  // Zones are a fallback only: where a CPU driver exists they mostly repeat it.
  if (sample.temperatures.empty()) {
    sample.temperatures =
        readers::zone_temperature_readings(readers::read_zone_temperatures(files));
  }
  // RAPL readings go first and the hwmon ones are appended after them, an order the tests compare.
  sample.power = rapl_.update(readers::read_rapl_zones(files), sources_.clock->monotonic());
  for (auto& reading : readers::hwmon_power_readings(chips)) {
    sample.power.push_back(std::move(reading));
  }

  if (sample.fans.empty() && sample.temperatures.empty() && sample.power.empty()) {
    return std::nullopt;
  }
  return sample;
}

std::optional<SensorSample> sample_sensors() {
  // Both are static: a new sampler per call would have no earlier RAPL read to measure from, and
  // sample() changes that state, so callers take turns.
  static std::mutex mutex;
  static SensorSampler sampler;
  const std::lock_guard lock(mutex);
  return sampler.sample();
}

}  // namespace halvern_sensors
