// Thermal sources in sysfs, all shared by the whole machine:
// - /sys/class/thermal/thermal_zoneN (the platform's zone reader) and
//   cooling_deviceN/{type,cur_state} (Documentation/driver-api/thermal/sysfs-api.rst).
// - /sys/class/hwmon/hwmonN/temp*_{input,max,crit_alarm} (Documentation/hwmon/sysfs-interface.rst).
// - /sys/devices/system/cpu/cpuN/thermal_throttle/{core,package}_throttle_count, the
//   x86 thermal-interrupt counters (Documentation/ABI/testing/sysfs-devices-system-cpu).
#include <string>

#include "halvern/collector/readers/thermal.h"
#include "halvern/platform/sysfs_hwmon.h"
#include "text.h"

namespace halvern_collector::readers {

namespace {

using detail::parse_number;

// Gives nullopt both for a file that can't be read and for text that doesn't parse. Each caller
// picks the meaning: a cooling state falls back to 0, a throttle counter is skipped.
std::optional<std::int64_t> number_at(const halvern_platform::FileReader& files,
                                      const std::string& path) {
  const auto text = files.read_value(path);
  if (!text) return std::nullopt;
  return parse_number<std::int64_t>(*text);
}

// Something must follow the prefix and parse as a number, so with prefix "cpu" the entry "cpu12"
// passes while "cpu" and "cpufreq" don't.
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

ThermalSignals read_thermal_signals(const halvern_platform::FileReader& files) {
  ThermalSignals signals;
  signals.zones = read_thermal_zones(files);

  // A directory that can't be listed counts as an empty one, so the flag keeps its default.
  for (const auto& entry :
       files.list_directory("/sys/class/thermal").value_or(std::vector<std::string>{})) {
    if (!numbered(entry, "cooling_device")) continue;
    const std::string base = "/sys/class/thermal/" + entry;
    const auto type = files.read_value(base + "/type");
    // The type is tested before the state because a spinning fan also reports a state above 0 and
    // would pass for a slowed processor.
    if (!type || !throttles_processor(*type)) continue;
    if (number_at(files, base + "/cur_state").value_or(0) > 0)
      signals.processor_cooling_active = true;
  }

  for (const auto& chip : halvern_platform::read_hwmon_chips(
           files, "/sys/class/hwmon", {halvern_platform::HwmonChannelKind::Temperature})) {
    for (const auto& channel : chip.channels) {
      if (channel.critical_alarm) signals.hwmon_critical_alarm = true;
      // A limit of 0 or less is ignored; otherwise a reading of 45000 against a max of 0 would
      // count as too hot. Reaching the limit exactly is enough.
      if (channel.input && channel.max && *channel.max > 0 && *channel.input >= *channel.max) {
        signals.hwmon_above_max = true;
      }
    }
  }

  for (const auto& cpu :
       files.list_directory("/sys/devices/system/cpu").value_or(std::vector<std::string>{})) {
    if (!numbered(cpu, "cpu")) continue;
    const std::string base = "/sys/devices/system/cpu/" + cpu + "/thermal_throttle/";
    for (const char* counter : {"core_throttle_count", "package_throttle_count"}) {
      const auto count = number_at(files, base + counter);
      // Cast to unsigned, -1 would become the u64 maximum and swamp the sum.
      if (!count || *count < 0) continue;
      // The total stays empty until one counter is read, which keeps "no counters" apart from
      // "never throttled". Counts of 3 and 5 on cpu0 and 2 on cpu1 give 10; derive_thermal_state
      // looks only at whether the total grew.
      signals.throttle_count = detail::saturating_add(signals.throttle_count.value_or(0),
                                                      static_cast<std::uint64_t>(*count));
    }
  }
  return signals;
}

}  // namespace halvern_collector::readers
