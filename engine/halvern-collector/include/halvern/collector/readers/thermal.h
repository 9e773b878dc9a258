// halvern/collector/readers/thermal.h
//
// The machine's thermal level. Linux has no single OS-wide thermal state, so it is
// derived from what the kernel shows: thermal-zone temperatures against their trip
// points, hwmon alarms, processor cooling devices at work and the CPU throttle
// counters.
//
//   critical  a zone at or above its hot or critical trip, or an hwmon critical alarm
//   serious   a zone at or above a passive trip, a processor cooling device engaged,
//             or the throttle counters rising since the last read
//   fair      a zone within 10 °C of its lowest passive trip, or an hwmon temperature
//             at or above its max
//   nominal   nothing above says otherwise (also when there are no sources)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/collector/readers/host_sources.h"
#include "halvern/model/host_readings.h"
#include "halvern/platform/sysfs_thermal.h"

namespace halvern_collector::readers {

using halvern_model::ThermalState;

using TripPoint = halvern_platform::ThermalTripPoint;
using ThermalZone = halvern_platform::ThermalZone;

// Everything the thermal level is derived from, as read at one moment.
struct ThermalSignals {
  std::vector<ThermalZone> zones;  // enabled zones whose temperature could be read
  bool processor_cooling_active = false;
  bool hwmon_critical_alarm = false;
  bool hwmon_above_max = false;
  std::optional<std::uint64_t> throttle_count;  // summed over CPUs; none without counters
};

// Enabled zones of /sys/class/thermal with readable temperatures; trips with a
// temperature at or below 0 (unset or disabled) are left out. The platform's reader,
// shared with the sensors.
using halvern_platform::read_thermal_zones;

// All signals; the throttle counters are summed over
// /sys/devices/system/cpu/cpu*/thermal_throttle/{core,package}_throttle_count.
[[nodiscard]] ThermalSignals read_thermal_signals(const halvern_platform::FileReader& files);

// The level the signals give; previous_throttle_count is the sum at the last read
// (none on the first), so throttling counts only when it happened in between.
[[nodiscard]] ThermalState derive_thermal_state(
    const ThermalSignals& signals, std::optional<std::uint64_t> previous_throttle_count);

}  // namespace halvern_collector::readers
