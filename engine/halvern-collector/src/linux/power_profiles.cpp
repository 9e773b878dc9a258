// The low-power setting. power-profiles-daemon publishes ActiveProfile ("power-saver",
// "balanced", "performance") under org.freedesktop.UPower.PowerProfiles since 0.20
// and under net.hadess.PowerProfiles before (Debian 12 ships 0.12). Without it, the
// ACPI platform profile (/sys/firmware/acpi/platform_profile,
// Documentation/userspace-api/sysfs-platform_profile.rst) is the firmware's own
// setting, shared by the whole machine.
#include <array>

#include "halvern/collector/readers/power.h"
#include "text.h"

namespace halvern_collector::readers {

namespace {

const std::array<halvern_platform::dbus::Target, 2> kProfileDaemons = {{
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles",
     "org.freedesktop.UPower.PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "net.hadess.PowerProfiles"},
}};

}  // namespace

std::optional<bool> power_profile_is_power_saver(halvern_platform::dbus::Connection& bus,
                                                 std::chrono::milliseconds timeout) {
  for (const auto& daemon : kProfileDaemons) {
    const auto value = bus.get_property(daemon, "ActiveProfile", timeout);
    if (!value) {
      // A daemon that is there but does not answer in time will not answer under
      // its other name either; do not spend a second timeout on it.
      if (value.error().timed_out) return std::nullopt;
      continue;
    }
    if (const auto profile = value->as_string()) return *profile == "power-saver";
  }
  return std::nullopt;
}

bool platform_profile_is_low_power(const halvern_platform::FileReader& files) {
  const auto profile = files.read_value("/sys/firmware/acpi/platform_profile");
  return profile && detail::trim(*profile) == "low-power";
}

}  // namespace halvern_collector::readers
