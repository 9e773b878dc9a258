// halvern/sensors/readers/thermal_zones.h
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
#include "halvern/platform/sysfs_thermal.h"

namespace halvern_sensors::readers {

using ZoneTemperature = halvern_platform::ThermalZone;

// Zones in numeric order, without disabled ones and those whose temperature cannot
// be read; the platform's reader, shared with the collector's thermal level. A
// missing class gives an empty list.
[[nodiscard]] inline std::vector<ZoneTemperature> read_zone_temperatures(
    const halvern_platform::FileReader& files) {
  return halvern_platform::read_thermal_zones(files);
}

// The reading label of a zone type: "x86_pkg_temp" is "CPU Package", "cpu-thermal"
// "CPU", "gpu-thermal" "GPU"; other types lose a "-thermal" or "_thermal" ending
// ("bigcore0-thermal" is "bigcore0").
[[nodiscard]] std::string zone_label(std::string_view type);

// Readings of the zones within the plausible range, in zone order; repeated labels
// get " 2", " 3"... appended.
[[nodiscard]] std::vector<halvern_model::TemperatureReading> zone_temperature_readings(
    std::span<const ZoneTemperature> zones);

}  // namespace halvern_sensors::readers
