// halvern/platform/sysfs_thermal.h
//
// The thermal zones of /sys/class/thermal (thermal_zoneN/{mode,type,temp,
// trip_point_K_type,trip_point_K_temp}, Documentation/driver-api/thermal/sysfs-api.rst),
// read once for every component that needs them: the collector derives the thermal
// level from the trips, the sensors report the temperatures of machines without a
// CPU hwmon driver.
//
//   for (const auto& zone : halvern_platform::read_thermal_zones(files)) ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "halvern/platform/file_reader.h"

namespace halvern_platform {

struct ThermalTripPoint {
  std::string type;  // "critical", "hot", "passive", "active"
  std::int64_t temp_millicelsius = 0;
  friend bool operator==(const ThermalTripPoint&, const ThermalTripPoint&) = default;
};

struct ThermalZone {
  std::string name;  // "thermal_zone0"
  std::string type;  // "x86_pkg_temp", "acpitz", "cpu-thermal"; trimmed, valid UTF-8
  std::int64_t temp_millicelsius = 0;
  std::vector<ThermalTripPoint> trips;  // trip-point order; unset trips (at or below 0) left out
  friend bool operator==(const ThermalZone&, const ThermalZone&) = default;
};

// Zones in numeric order (thermal_zone2 before thermal_zone10), without disabled ones
// and those whose temperature cannot be read (sensors that are off answer EIO or
// ENODATA). A missing class gives an empty list.
[[nodiscard]] std::vector<ThermalZone> read_thermal_zones(const FileReader& files);

}  // namespace halvern_platform
