// halvern/collector/readers/power.h
//
// The power source and the internal battery: /sys/class/power_supply, UPower's
// OnBattery, and the low-power setting (power-profiles-daemon, else the ACPI
// platform profile).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/collector/readers/host_sources.h"
#include "halvern/model/host_health.h"
#include "halvern/platform/dbus.h"

namespace halvern_collector::readers {

using halvern_model::BatteryCondition;
using halvern_model::BatteryHealthSnapshot;

// One /sys/class/power_supply/<name> entry, from its uevent file. Energies are in
// µWh, charges in µAh, voltages in µV, temp in tenths of a °C, as the kernel gives
// them; a property the driver does not report is none.
struct PowerSupply {
  std::string name;
  std::string type;    // "Battery", "Mains", "USB", "UPS", ...
  std::string scope;   // "System", "Device" (a peripheral's battery), or ""
  std::string status;  // "Charging", "Discharging", "Full", "Not charging", ...
  std::string health;  // "Good", "Dead", ... or ""
  std::optional<bool> present;
  std::optional<bool> online;
  std::optional<std::int64_t> capacity;  // percent
  std::optional<std::int64_t> energy_now, energy_full, energy_full_design;
  std::optional<std::int64_t> charge_now, charge_full, charge_full_design;
  std::optional<std::int64_t> voltage_min_design;
  std::optional<std::int64_t> cycle_count;
  std::optional<std::int64_t> temp;
  friend bool operator==(const PowerSupply&, const PowerSupply&) = default;
};

// The POWER_SUPPLY_* lines of a uevent file; unknown keys and unparsable numbers are
// left out.
[[nodiscard]] PowerSupply parse_power_supply_uevent(std::string_view name, std::string_view text);

// Every entry of /sys/class/power_supply in name order; empty without the class.
[[nodiscard]] std::vector<PowerSupply> read_power_supplies(
    const halvern_platform::FileReader& files);

// The machine's own battery: the first entry of type Battery that is present and not
// a peripheral's (scope Device).
[[nodiscard]] const PowerSupply* system_battery(const std::vector<PowerSupply>& supplies);

// Whether the machine runs from its battery as sysfs tells it: false when a mains or
// USB supply is online, else true when the system battery discharges, else false
// (no supply at all is a desktop or a virtual machine on mains).
[[nodiscard]] bool on_battery_from_supplies(const std::vector<PowerSupply>& supplies);

// The battery's charge in percent: capacity, else energy or charge now over full,
// rounded half away from zero and clamped to 0..100; none when full is not above 0.
[[nodiscard]] std::optional<std::uint8_t> battery_charge_percent(const PowerSupply& battery);

// The condition a health text gives: "Good" good, "Fair" fair, "Poor" poor; "Dead",
// "Unspecified failure", "Over voltage", "Over current" and the replace/service
// texts service-battery; anything else unknown.
[[nodiscard]] BatteryCondition battery_condition(std::string_view health);

// Cycles, capacities in mAh (energies converted with the design minimum voltage),
// health, condition and temperature (−40 to 100 °C kept); none when neither the
// design capacity nor the cycle count is known and the condition is unknown.
[[nodiscard]] std::optional<BatteryHealthSnapshot> battery_health(const PowerSupply& battery);

// UPower's OnBattery over the bus; none when UPower does not answer.
[[nodiscard]] std::optional<bool> upower_on_battery(halvern_platform::dbus::Connection& bus,
                                                    std::chrono::milliseconds timeout);

// Whether power-profiles-daemon's ActiveProfile is "power-saver" (under its current
// and its older bus name); none when neither answers.
[[nodiscard]] std::optional<bool> power_profile_is_power_saver(
    halvern_platform::dbus::Connection& bus, std::chrono::milliseconds timeout);

// Whether /sys/firmware/acpi/platform_profile reads "low-power"; false without one.
[[nodiscard]] bool platform_profile_is_low_power(const halvern_platform::FileReader& files);

}  // namespace halvern_collector::readers
