// Whether a host figure was read from anything, the one rule every view showing it reads.
#pragma once

#include "halvern/model/host_snapshot.h"

namespace halvern_bindings {

// The engine's thermal state starts at nominal and only a thermal zone, a hwmon sensor or
// a throttle counter raises it: on a machine with none of them, and no temperature
// sensor either, a nominal state is a reading nothing took.
[[nodiscard]] inline bool thermalStateRead(const halvern_model::HostSnapshot& host) {
  return host.thermal_state != halvern_model::ThermalState::Nominal || !host.cpu_temperatures.empty() ||
         host.gpu_temperature_celsius.has_value();
}

}  // namespace halvern_bindings
