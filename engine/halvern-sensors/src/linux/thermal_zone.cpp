// /sys/class/thermal/thermal_zoneN/{type,temp,mode}, shared by the whole machine
// (Documentation/driver-api/thermal/sysfs-api.rst); temp in millidegrees Celsius.
#include <algorithm>
#include <utility>

#include "halvern/platform/utf8.h"
#include "halvern/sensors/platform/thermal_zones.h"
#include "text.h"

namespace halvern_sensors::platform {

std::vector<ZoneTemperature> read_zone_temperatures(const halvern_platform::FileReader& files) {
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  for (const auto& entry :
       files.list_directory("/sys/class/thermal").value_or(std::vector<std::string>{})) {
    // The number is kept beside the name so that the sort compares numbers first: thermal_zone2
    // comes before thermal_zone10, which plain text order would reverse.
    if (const auto n = detail::numbered(entry, "thermal_zone")) entries.emplace_back(*n, entry);
  }
  std::sort(entries.begin(), entries.end());

  std::vector<ZoneTemperature> zones;
  for (const auto& [number, entry] : entries) {
    const std::string base = "/sys/class/thermal/" + entry;
    // Only a mode that reads "disabled" skips the zone; one without a readable mode file counts as
    // enabled.
    if (const auto mode = files.read_value(base + "/mode"); mode && *mode == "disabled") continue;
    // Zones whose sensor is off answer EIO or ENODATA.
    const auto temp = files.read_value(base + "/temp");
    if (!temp) continue;
    const auto millicelsius = detail::parse_number<std::int64_t>(*temp);
    // Text that does not parse drops the zone, rather than reporting it as 0 degrees.
    if (!millicelsius) continue;
    const auto type = files.read_value(base + "/type");
    // A missing type does not drop the zone: it stays with an empty type and its temperature.
    zones.push_back(
        {entry, halvern_platform::repair_utf8(detail::trim(type.value_or(""))), *millicelsius});
  }
  return zones;
}

}  // namespace halvern_sensors::platform
