// Turns thermal zones into temperature readings.
#include <algorithm>

#include "halvern/sensors/readers/thermal_zones.h"
#include "halvern/sensors/sensors.h"
#include "text.h"

namespace halvern_sensors::readers {

namespace {

// Zone types whose name says little to a reader.
constexpr std::pair<std::string_view, std::string_view> kZoneLabels[] = {
    {"x86_pkg_temp", "CPU Package"}, {"cpu-thermal", "CPU"},  {"cpu_thermal", "CPU"},
    {"soc-thermal", "CPU"},          {"soc_thermal", "CPU"},  {"gpu-thermal", "GPU"},
    {"gpu_thermal", "GPU"},          {"acpitz", "ACPI Zone"},
};

}  // namespace

// The exact table match comes before the ending is cut, so "cpu-thermal" gives "CPU" and not
// "cpu". A type outside the table loses one ending at most: "bigcore0-thermal" gives "bigcore0".
std::string zone_label(std::string_view type) {
  for (const auto& [zone_type, label] : kZoneLabels) {
    if (zone_type == type) return std::string(label);
  }
  for (std::string_view ending : {"-thermal", "_thermal"}) {
    // The strict size test leaves a bare "-thermal" whole instead of cutting it to nothing.
    if (type.size() > ending.size() && type.ends_with(ending)) {
      type.remove_suffix(ending.size());
      break;
    }
  }
  return type.empty() ? std::string("Thermal Zone") : std::string(type);
}

std::vector<halvern_model::TemperatureReading> zone_temperature_readings(
    std::span<const ZoneTemperature> zones) {
  std::vector<halvern_model::TemperatureReading> readings;
  for (const auto& zone : zones) {
    const double celsius = static_cast<double>(zone.temp_millicelsius) / 1000.0;
    if (!plausible_celsius(celsius)) continue;
    readings.push_back({zone_label(zone.type), static_cast<float>(celsius)});
  }
  // Runs after the filter, so a dropped zone uses up no number. Kept zones "cpu-thermal" and
  // "soc-thermal" both map to "CPU" and come out as "CPU" and "CPU 2".
  detail::make_labels_unique(readings);
  return readings;
}

}  // namespace halvern_sensors::readers
