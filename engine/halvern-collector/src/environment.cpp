/*
 * Takes one sample of the machine's thermal state, power source, battery and boot session. Answers
 * from the system bus take precedence, and sysfs fills in what they leave unset. EnvironmentReader
 * carries the throttle count from one read to the next, while the free function starts without
 * history on each call.
 */
#include "halvern/collector/readers/environment.h"

#include "halvern/collector/readers/power.h"
#include "halvern/collector/readers/thermal.h"

namespace halvern_collector::readers {

namespace {

HostEnvironmentSample read_once(const HostSources& sources,
                                std::optional<std::uint64_t>* throttle_count) {
  HostEnvironmentSample sample;

  const ThermalSignals signals = read_thermal_signals(sources.files);
  // Needs the count stored by the previous read, so the stored count is replaced only after this
  // call.
  sample.thermal_state = derive_thermal_state(signals, *throttle_count);
  *throttle_count = signals.throttle_count;

  // One connection serves both daemons; without a bus both fall back to sysfs.
  std::optional<bool> on_battery, power_saver;
  if (auto bus = sources.connect_system_bus()) {
    on_battery = upower_on_battery(*bus, sources.bus_timeout);
    power_saver = power_profile_is_power_saver(*bus, sources.bus_timeout);
  }

  const auto supplies = read_power_supplies(sources.files);
  sample.on_battery = on_battery.value_or(on_battery_from_supplies(supplies));
  // A false from the bus is an answer too and is kept; only an unset value falls back to the
  // platform profile.
  sample.low_power_mode = power_saver.value_or(platform_profile_is_low_power(sources.files));
  if (const PowerSupply* battery = system_battery(supplies)) {
    sample.battery_charge_percent = battery_charge_percent(*battery);
    sample.battery_health = battery_health(*battery);
  }
  sample.boot_session = read_boot_session(sources);
  return sample;
}

}  // namespace

HostEnvironmentSample EnvironmentReader::read() {
  return read_once(sources_, &last_throttle_count_);
}

HostEnvironmentSample read_environment(const HostSources& sources) {
  std::optional<std::uint64_t> no_history;
  return read_once(sources, &no_history);
}

}  // namespace halvern_collector::readers
