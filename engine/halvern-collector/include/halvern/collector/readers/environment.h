// halvern/collector/readers/environment.h
//
// The slow-changing host environment that the collector reads on every 5th tick:
// thermal level, low-power mode, power source, the internal battery and the boot
// session.
//
//   EnvironmentReader environment(sources);      // keeps what "since last read" needs
//   HostEnvironmentSample sample = environment.read();
//
// Nothing here fails: a missing source leaves its field absent or at its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "halvern/collector/readers/host_sources.h"
#include "halvern/model/host_health.h"
#include "halvern/model/host_readings.h"

namespace halvern_collector::readers {

using halvern_model::BootSessionSnapshot;

struct HostEnvironmentSample {
  std::optional<BootSessionSnapshot> boot_session;
  std::optional<halvern_model::BatteryHealthSnapshot> battery_health;
  std::optional<std::uint8_t> battery_charge_percent;  // 0 to 100
  bool on_battery = false;
  bool low_power_mode = false;
  halvern_model::ThermalState thermal_state = halvern_model::ThermalState::Nominal;
  friend bool operator==(const HostEnvironmentSample&, const HostEnvironmentSample&) = default;
};

// The boot time in seconds since the epoch (the btime line of /proc/stat); none
// without one or when it is garbled.
[[nodiscard]] std::optional<std::uint64_t> parse_boot_time_seconds(std::string_view proc_stat);

// boot_id from /proc/sys/kernel/random/boot_id, boot time from /proc/stat, and the
// uptime as wall-clock time minus boot time (0 when the clock is behind the boot time,
// none when it reads before the epoch). None when neither boot id nor boot time is
// known; previous_shutdown is always none.
[[nodiscard]] std::optional<BootSessionSnapshot> read_boot_session(const HostSources& sources);

class EnvironmentReader {
 public:
  explicit EnvironmentReader(HostSources sources) : sources_(std::move(sources)) {}

  // One read of every field. On battery comes from UPower, else sysfs; low-power mode
  // from power-profiles-daemon, else the ACPI platform profile.
  [[nodiscard]] HostEnvironmentSample read();

 private:
  HostSources sources_;
  std::optional<std::uint64_t> last_throttle_count_;
};

// A single read with no history (CPU throttling before it is not seen).
[[nodiscard]] HostEnvironmentSample read_environment(const HostSources& sources);

}  // namespace halvern_collector::readers
