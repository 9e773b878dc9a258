// /sys/class/thermal/thermal_zoneN, shared by the whole machine; temperatures in
// millidegrees Celsius.
#include "halvern/platform/sysfs_thermal.h"

#include <algorithm>
#include <utility>

#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"

namespace halvern_platform {

namespace {

// nullopt both when the file cannot be read and when its content is not a number.
std::optional<std::int64_t> number_at(const FileReader& files, const std::string& path) {
  const auto text = files.read_value(path);
  if (!text) return std::nullopt;
  return parse_number<std::int64_t>(*text);
}

}  // namespace

// Returns the zones in numeric order, so thermal_zone2 comes before thermal_zone10. A missing
// class directory gives an empty result.
std::vector<ThermalZone> read_thermal_zones(const FileReader& files) {
  std::vector<std::pair<std::uint32_t, std::string>> entries;
  for (const auto& entry :
       files.list_directory("/sys/class/thermal").value_or(std::vector<std::string>{})) {
    if (const auto n = numbered(entry, "thermal_zone")) entries.emplace_back(*n, entry);
  }
  std::sort(entries.begin(), entries.end());

  std::vector<ThermalZone> zones;
  for (const auto& [number, entry] : entries) {
    const std::string base = "/sys/class/thermal/" + entry;
    // A zone is skipped only when its mode is readable and says disabled; one without a mode file
    // is kept.
    if (const auto mode = files.read_value(base + "/mode"); mode && *mode == "disabled") continue;
    const auto temp = number_at(files, base + "/temp");
    // A zone without a readable temperature is left out altogether, while a missing type only
    // leaves the type empty.
    if (!temp) continue;
    ThermalZone zone;
    zone.name = entry;
    zone.type = repair_utf8(trim(files.read_value(base + "/type").value_or("")));
    zone.temp_millicelsius = *temp;
    // trip_point_K_type beside trip_point_K_temp, in K order.
    std::vector<std::pair<std::uint32_t, std::string>> trips;
    for (const auto& file : files.list_directory(base).value_or(std::vector<std::string>{})) {
      if (!file.starts_with("trip_point_") || !file.ends_with("_type")) continue;
      // Cuts the five characters of "_type": "trip_point_0_type" becomes "trip_point_0", from
      // which both file names are built again below.
      const std::string stem = file.substr(0, file.size() - 5);
      if (const auto k = numbered(stem, "trip_point_")) trips.emplace_back(*k, stem);
    }
    std::sort(trips.begin(), trips.end());
    for (const auto& [k, stem] : trips) {
      const auto type = files.read_value(base + "/" + stem + "_type");
      const auto trip_temp = number_at(files, base + "/" + stem + "_temp");
      // A trip needs both of its files and a temperature above zero; otherwise it alone is dropped
      // and the zone stays.
      if (!type || !trip_temp || *trip_temp <= 0) continue;
      zone.trips.push_back({std::string(trim(*type)), *trip_temp});
    }
    zones.push_back(std::move(zone));
  }
  return zones;
}

}  // namespace halvern_platform
