// UPower over the system bus (org.freedesktop.UPower, UPower's D-Bus reference): the
// daemon's OnBattery property says whether the machine runs from its batteries,
// counting only system batteries, not peripherals.
#include "halvern/collector/readers/power.h"

namespace halvern_collector::readers {

std::optional<bool> upower_on_battery(halvern_platform::dbus::Connection& bus,
                                      std::chrono::milliseconds timeout) {
  const auto value = bus.get_property(
      {"org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower"}, "OnBattery",
      timeout);
  if (!value) return std::nullopt;
  return value->as_bool();
}

}  // namespace halvern_collector::readers
