// halvern/sensors/sensors.h
//
// Fan speeds, temperatures and power rails of the machine, for the host snapshot's
// `fans`, `cpu_temperatures` and `power_readings`. The kernel publishes them in
// three places, each read by its own reader in halvern/sensors/readers/:
//
//   fans          hwmon fanN_*                       (readers/hwmon.h)
//   temperatures  hwmon tempN_* of the CPU drivers;  (readers/hwmon.h)
//                 thermal zones when there are none  (readers/thermal_zones.h)
//   power         RAPL energy counters as a rate,    (readers/rapl.h)
//                 hwmon powerN_*, inN_*, currN_*     (readers/hwmon.h)
//
// Power from RAPL is a rate between two reads, so a sampler keeps the previous
// counters: the first sample of a sampler has no RAPL readings.
//
//   halvern_sensors::SensorSampler sampler;             // the real machine
//   if (auto sample = sampler.sample()) host.fans = sample->fans;
//
//   halvern_sensors::SensorSampler fixture({.files = FileReader(tree.path()),
//                                           .clock = &manual_clock});
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "halvern/model/host_readings.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/file_reader.h"
#include "halvern/sensors/readers/rapl.h"

namespace halvern_sensors {

using halvern_model::FanReading;
using halvern_model::PowerReading;
using halvern_model::PowerUnit;
using halvern_model::TemperatureReading;

// Readings outside these ranges (inclusive) are a broken or absent sensor, not a
// measurement, and are dropped.
inline constexpr double kMinCelsius = -40.0;
inline constexpr double kMaxCelsius = 150.0;
// Watts, volts and amps alike.
inline constexpr double kMinPowerValue = 0.0;
inline constexpr double kMaxPowerValue = 500.0;
// Fans reported at most; the first ones in sysfs order are kept.
inline constexpr std::size_t kMaxFans = 8;

// Whether a value lies in the plausible range. NaN never does.
[[nodiscard]] constexpr bool plausible_celsius(double celsius) {
  return celsius >= kMinCelsius && celsius <= kMaxCelsius;
}
[[nodiscard]] constexpr bool plausible_power_value(double value) {
  return value >= kMinPowerValue && value <= kMaxPowerValue;
}

// One reading of every source.
struct SensorSample {
  std::vector<FanReading> fans;
  std::vector<TemperatureReading> temperatures;
  std::vector<PowerReading> power;
  friend bool operator==(const SensorSample&, const SensorSample&) = default;
};

// Where a sampler reads from: the real machine by default.
struct SensorSources {
  // Root of the sys/ tree.
  halvern_platform::FileReader files{};
  // Measures the time between two RAPL reads. Never null; outlives the sampler.
  const halvern_platform::Clock* clock = &halvern_platform::system_clock();
};

// Samples the sensors and remembers the RAPL counters between samples. Not safe for
// concurrent use: one thread samples.
class SensorSampler {
 public:
  explicit SensorSampler(SensorSources sources = {});

  // halvern_sensors::SensorSampler::sample
  //
  // The readings of every source. Fans and hwmon power are read as they are; the
  // temperatures are those of the CPU drivers' hwmon chips, or of the thermal zones
  // when those give none. Nothing fails: an unreadable file only leaves its reading
  // out. Returns none when no source gives any reading (a machine without sensors,
  // or one whose only source is RAPL on its first read).
  [[nodiscard]] std::optional<SensorSample> sample();

 private:
  SensorSources sources_;
  readers::RaplMeter rapl_;
};

// halvern_sensors::sample_sensors
//
// sample() of one process-wide sampler of the real machine; callers from several
// threads are serialised.
[[nodiscard]] std::optional<SensorSample> sample_sensors();

}  // namespace halvern_sensors
