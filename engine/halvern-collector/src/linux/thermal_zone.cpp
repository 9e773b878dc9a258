// Thermal sources in sysfs, all shared by the whole machine:
// - /sys/class/thermal/thermal_zoneN/{mode,type,temp,trip_point_K_type,trip_point_K_temp}
//   and cooling_deviceN/{type,cur_state} (Documentation/driver-api/thermal/sysfs-api.rst);
//   temperatures in millidegrees Celsius.
// - /sys/class/hwmon/hwmonN/temp*_{input,max,crit_alarm} (Documentation/hwmon/sysfs-interface.rst).
// - /sys/devices/system/cpu/cpuN/thermal_throttle/{core,package}_throttle_count, the
//   x86 thermal-interrupt counters (Documentation/ABI/testing/sysfs-devices-system-cpu).
#include <string>

#include "halvern/collector/platform/thermal.h"
#include "text.h"

namespace halvern_collector::platform {

namespace {

using detail::parse_number;

std::optional<std::int64_t> number_at(const halvern_platform::FileReader& files,
                                      const std::string& path) {
  const auto text = files.read_value(path);
  if (!text) return std::nullopt;
  return parse_number<std::int64_t>(*text);
}

bool numbered(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  return parse_number<std::uint32_t>(name.substr(prefix.size())).has_value();
}

// Cooling devices that slow the CPU down (as opposed to fans).
bool throttles_processor(std::string_view type) {
  return type == "Processor" || type == "intel_powerclamp" || type.starts_with("cpufreq-") ||
         type.starts_with("thermal-cpufreq");
}

}  // namespace

std::vector<ThermalZone> read_thermal_zones(const halvern_platform::FileReader& files) {
  std::vector<ThermalZone> zones;
  const auto entries = files.list_directory("/sys/class/thermal");
  if (!entries) return zones;
  for (const auto& entry : *entries) {
    if (!numbered(entry, "thermal_zone")) continue;
    const std::string base = "/sys/class/thermal/" + entry;
    if (const auto mode = files.read_value(base + "/mode"); mode && *mode == "disabled") continue;
    // Some zones answer EIO or ENODATA while their sensor is off.
    const auto temp = number_at(files, base + "/temp");
    if (!temp) continue;
    ThermalZone zone;
    zone.name = entry;
    zone.type = files.read_value(base + "/type").value_or("");
    zone.temp_millicelsius = *temp;
    const auto files_of_zone = files.list_directory(base);
    for (const auto& file : files_of_zone.value_or(std::vector<std::string>{})) {
      // trip_point_K_type beside trip_point_K_temp
      if (!file.starts_with("trip_point_") || !file.ends_with("_type")) continue;
      const std::string stem = file.substr(0, file.size() - 5);
      const auto type = files.read_value(base + "/" + file);
      const auto trip_temp = number_at(files, base + "/" + stem + "_temp");
      if (!type || !trip_temp || *trip_temp <= 0) continue;
      zone.trips.push_back({*type, *trip_temp});
    }
    zones.push_back(std::move(zone));
  }
  return zones;
}

ThermalSignals read_thermal_signals(const halvern_platform::FileReader& files) {
  ThermalSignals signals;
  signals.zones = read_thermal_zones(files);

  for (const auto& entry :
       files.list_directory("/sys/class/thermal").value_or(std::vector<std::string>{})) {
    if (!numbered(entry, "cooling_device")) continue;
    const std::string base = "/sys/class/thermal/" + entry;
    const auto type = files.read_value(base + "/type");
    if (!type || !throttles_processor(*type)) continue;
    if (number_at(files, base + "/cur_state").value_or(0) > 0)
      signals.processor_cooling_active = true;
  }

  for (const auto& chip :
       files.list_directory("/sys/class/hwmon").value_or(std::vector<std::string>{})) {
    const std::string base = "/sys/class/hwmon/" + chip;
    for (const auto& file : files.list_directory(base).value_or(std::vector<std::string>{})) {
      if (!file.starts_with("temp")) continue;
      if (file.ends_with("_crit_alarm")) {
        if (number_at(files, base + "/" + file).value_or(0) == 1)
          signals.hwmon_critical_alarm = true;
      } else if (file.ends_with("_input")) {
        const std::string stem = file.substr(0, file.size() - 6);
        const auto input = number_at(files, base + "/" + file);
        const auto max = number_at(files, base + "/" + stem + "_max");
        if (input && max && *max > 0 && *input >= *max) signals.hwmon_above_max = true;
      }
    }
  }

  for (const auto& cpu :
       files.list_directory("/sys/devices/system/cpu").value_or(std::vector<std::string>{})) {
    if (!numbered(cpu, "cpu")) continue;
    const std::string base = "/sys/devices/system/cpu/" + cpu + "/thermal_throttle/";
    for (const char* counter : {"core_throttle_count", "package_throttle_count"}) {
      const auto count = number_at(files, base + counter);
      if (!count || *count < 0) continue;
      signals.throttle_count = detail::saturating_add(signals.throttle_count.value_or(0),
                                                      static_cast<std::uint64_t>(*count));
    }
  }
  return signals;
}

}  // namespace halvern_collector::platform
