// halvern/sensors/platform/thermal_zones.h
//
// Thermal zones (/sys/class/thermal/thermal_zoneN/{type,temp,mode},
// Documentation/driver-api/thermal/sysfs-api.rst), the temperature source of
// machines whose CPU has no hwmon driver, such as most ARM boards.
//
//   auto zones = read_zone_temperatures(halvern_platform::FileReader());
//   auto readings = zone_temperature_readings(zones);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/model/host_readings.h"
#include "halvern/platform/file_reader.h"

namespace halvern_sensors::platform {

struct ZoneTemperature {
  std::string zone;  // "thermal_zone0"
  std::string type;  // "cpu-thermal", "x86_pkg_temp", "acpitz"; valid UTF-8
  std::int64_t millicelsius = 0;
  friend bool operator==(const ZoneTemperature&, const ZoneTemperature&) = default;
};

// Zones in numeric order, without disabled ones and those whose temperature cannot
// be read. A missing class gives an empty list.
[[nodiscard]] std::vector<ZoneTemperature> read_zone_temperatures(
    const halvern_platform::FileReader& files);

// The reading label of a zone type: "x86_pkg_temp" is "CPU Package", "cpu-thermal"
// "CPU", "gpu-thermal" "GPU"; other types lose a "-thermal" or "_thermal" ending
// ("bigcore0-thermal" is "bigcore0").
[[nodiscard]] std::string zone_label(std::string_view type);

// Readings of the zones within the plausible range, in zone order; repeated labels
// get " 2", " 3"... appended.
[[nodiscard]] std::vector<halvern_model::TemperatureReading> zone_temperature_readings(
    std::span<const ZoneTemperature> zones);

}  // namespace halvern_sensors::platform
