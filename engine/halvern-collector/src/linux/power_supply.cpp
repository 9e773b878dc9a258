// /sys/class/power_supply/<name>/uevent: every property of one supply as
// POWER_SUPPLY_<KEY>=value lines (Documentation/ABI/testing/sysfs-class-power).
// Energies in µWh, charges in µAh, voltages in µV, temp in tenths of a °C. One entry
// per supply: mains adapters, USB ports, the machine's batteries and peripherals'
// batteries (scope "Device").
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "halvern/collector/readers/power.h"
#include "halvern/platform/utf8.h"
#include "text.h"

namespace halvern_collector::readers {

namespace {

using detail::parse_number;
using Number = std::optional<std::int64_t> PowerSupply::*;
using Text = std::string PowerSupply::*;

// Keys as they stand after the POWER_SUPPLY_ prefix, each with the field it fills. The parser
// walks this table, so a further integer property needs only a field and a row here, with the
// array size raised to match.
constexpr std::array<std::pair<std::string_view, Number>, 10> kNumbers = {{
    {"CAPACITY", &PowerSupply::capacity},
    {"ENERGY_NOW", &PowerSupply::energy_now},
    {"ENERGY_FULL", &PowerSupply::energy_full},
    {"ENERGY_FULL_DESIGN", &PowerSupply::energy_full_design},
    {"CHARGE_NOW", &PowerSupply::charge_now},
    {"CHARGE_FULL", &PowerSupply::charge_full},
    {"CHARGE_FULL_DESIGN", &PowerSupply::charge_full_design},
    {"VOLTAGE_MIN_DESIGN", &PowerSupply::voltage_min_design},
    {"CYCLE_COUNT", &PowerSupply::cycle_count},
    {"TEMP", &PowerSupply::temp},
}};

constexpr std::array<std::pair<std::string_view, Text>, 4> kTexts = {{
    {"TYPE", &PowerSupply::type},
    {"SCOPE", &PowerSupply::scope},
    {"STATUS", &PowerSupply::status},
    {"HEALTH", &PowerSupply::health},
}};

// Health texts that call for a new battery, Linux's and the ones firmware of other
// systems reports.
constexpr std::array<std::string_view, 8> kServiceTexts = {
    "Dead",        "Unspecified failure", "Over voltage",  "Over current",
    "Replace Now", "Replace Soon",        "Check Battery", "Service Battery"};

// USB is matched as a prefix because drivers also report variants of the type, such as USB_PD or
// USB_DCP.
bool is_external_supply(const PowerSupply& supply) {
  return supply.type == "Mains" || supply.type.starts_with("USB") || supply.type == "Wireless";
}

// Zero, negative and sub-1000 µAh values become nullopt instead of 0 mAh, so a capacity that is
// set is at least 1. For example, 4500000 µAh gives 4500, and 900 µAh gives nothing.
std::optional<std::uint32_t> to_mah(std::optional<std::int64_t> micro_amp_hours) {
  if (!micro_amp_hours || *micro_amp_hours <= 0) return std::nullopt;
  const std::int64_t mah = *micro_amp_hours / 1000;
  if (mah <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(mah, UINT32_MAX));
}

// µWh to mAh at the design minimum voltage (µV).
std::optional<std::uint32_t> energy_to_mah(std::optional<std::int64_t> micro_watt_hours,
                                           std::optional<std::int64_t> micro_volts) {
  if (!micro_watt_hours || !micro_volts || *micro_watt_hours <= 0 || *micro_volts <= 0) {
    return std::nullopt;
  }
  // µWh divided by µV is Ah, hence the factor of 1000: 50000000 µWh at 11100000 µV is 4504.5,
  // floored to 4504 mAh.
  const double mah =
      static_cast<double>(*micro_watt_hours) * 1000.0 / static_cast<double>(*micro_volts);
  if (!(mah >= 1.0)) return std::nullopt;
  // The limit has to be applied before the cast, because converting a double that does not fit the
  // integer type is undefined behaviour.
  return static_cast<std::uint32_t>(std::min<double>(std::floor(mah), UINT32_MAX));
}

}  // namespace

// Lines without the prefix or an equals sign are skipped, and so are unknown keys. Fields with no
// line stay unset or empty, which the functions below treat as not reported. If a number key
// occurs twice, the later line wins.
PowerSupply parse_power_supply_uevent(std::string_view name, std::string_view text) {
  PowerSupply supply;
  supply.name = halvern_platform::repair_utf8(name);
  detail::for_each_line(text, [&](std::string_view line) {
    constexpr std::string_view kPrefix = "POWER_SUPPLY_";
    if (!line.starts_with(kPrefix)) return;
    line.remove_prefix(kPrefix.size());
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = detail::trim(line.substr(equals + 1));
    if (key == "PRESENT" || key == "ONLINE") {
      const auto flag = parse_number<std::int64_t>(value);
      // Any nonzero number counts as true, and text that is not a number leaves the flag as it
      // was.
      if (flag) (key == "PRESENT" ? supply.present : supply.online) = *flag != 0;
      return;
    }
    for (const auto& [k, member] : kNumbers) {
      if (k == key) {
        // A value that does not parse stores nullopt, so the field then looks the same as one that
        // was never reported.
        supply.*member = parse_number<std::int64_t>(value);
        return;
      }
    }
    for (const auto& [k, member] : kTexts) {
      if (k == key) {
        supply.*member = halvern_platform::repair_utf8(value);
        return;
      }
    }
  });
  return supply;
}

// A supply whose uevent cannot be read is left out and the others are still returned, so one that
// disappears between the listing and the read does not spoil the result.
std::vector<PowerSupply> read_power_supplies(const halvern_platform::FileReader& files) {
  std::vector<PowerSupply> supplies;
  const auto names = files.list_directory("/sys/class/power_supply");
  if (!names) return supplies;
  for (const auto& name : *names) {
    const std::string base = "/sys/class/power_supply/" + name;
    const auto uevent = files.read_file(base + "/uevent");
    if (!uevent) continue;
    PowerSupply supply = parse_power_supply_uevent(name, *uevent);
    if (supply.type.empty()) {
      // Kernels before 5.x leave TYPE out of the uevent.
      if (const auto type = files.read_value(base + "/type")) {
        supply.type = halvern_platform::repair_utf8(*type);
      }
    }
    supplies.push_back(std::move(supply));
  }
  return supplies;
}

// Picks the first match, so with two batteries only the first listed is described. A battery
// without a PRESENT line counts as present. The pointer leads into the given vector and is valid
// only while that vector lives and is not changed.
const PowerSupply* system_battery(const std::vector<PowerSupply>& supplies) {
  for (const auto& supply : supplies) {
    if (supply.type == "Battery" && supply.scope != "Device" && supply.present.value_or(true)) {
      return &supply;
    }
  }
  return nullptr;
}

// One external supply that is online settles the answer as false, whatever the battery's status
// says. Otherwise the battery must report Discharging, so a machine without a battery, or with one
// that is full, is not on battery.
bool on_battery_from_supplies(const std::vector<PowerSupply>& supplies) {
  for (const auto& supply : supplies) {
    if (is_external_supply(supply) && supply.scope != "Device" && supply.online.value_or(false)) {
      return false;
    }
  }
  const PowerSupply* battery = system_battery(supplies);
  return battery && battery->status == "Discharging";
}

// The driver's own percentage comes first, then the energy pair, then the charge pair. A pair
// needs both values and a positive full value, which also rules out division by zero. 30000000 of
// 45000000 µWh is 66.7, rounded to 67.
std::optional<std::uint8_t> battery_charge_percent(const PowerSupply& battery) {
  if (battery.capacity) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(*battery.capacity, 0, 100));
  }
  auto ratio = [](std::optional<std::int64_t> now,
                  std::optional<std::int64_t> full) -> std::optional<std::uint8_t> {
    if (!now || !full || *full <= 0) return std::nullopt;
    const double percent = std::round(static_cast<double>(*now) / static_cast<double>(*full) * 100);
    return static_cast<std::uint8_t>(std::clamp(percent, 0.0, 100.0));
  };
  if (auto by_energy = ratio(battery.energy_now, battery.energy_full)) return by_energy;
  return ratio(battery.charge_now, battery.charge_full);
}

// The comparison is exact, including case; a text not listed, or an empty one, gives Unknown.
BatteryCondition battery_condition(std::string_view health) {
  if (health == "Good") return BatteryCondition::Good;
  if (health == "Fair") return BatteryCondition::Fair;
  if (health == "Poor") return BatteryCondition::Poor;
  for (const auto text : kServiceTexts) {
    if (health == text) return BatteryCondition::ServiceBattery;
  }
  return BatteryCondition::Unknown;
}

std::optional<BatteryHealthSnapshot> battery_health(const PowerSupply& battery) {
  BatteryHealthSnapshot health;
  if (battery.cycle_count && *battery.cycle_count >= 0) {
    health.cycle_count =
        static_cast<std::uint32_t>(std::min<std::int64_t>(*battery.cycle_count, UINT32_MAX));
  }
  // Charge-reporting drivers give µAh directly; energy-reporting ones need the voltage.
  std::optional<double> full, design;  // in the driver's own unit, for the health ratio
  // One charge field is enough to choose µAh for everything that follows. Full and design are
  // taken from the same branch, so the ratio below never mixes charge with energy.
  if (battery.charge_full_design || battery.charge_full) {
    health.design_capacity_mah = to_mah(battery.charge_full_design);
    health.max_capacity_mah = to_mah(battery.charge_full);
    if (battery.charge_full) full = static_cast<double>(*battery.charge_full);
    if (battery.charge_full_design) design = static_cast<double>(*battery.charge_full_design);
  } else {
    health.design_capacity_mah =
        energy_to_mah(battery.energy_full_design, battery.voltage_min_design);
    health.max_capacity_mah = energy_to_mah(battery.energy_full, battery.voltage_min_design);
    if (battery.energy_full) full = static_cast<double>(*battery.energy_full);
    if (battery.energy_full_design) design = static_cast<double>(*battery.energy_full_design);
  }
  // The percentage is given only along with both mAh figures, so an energy-reporting battery
  // without VOLTAGE_MIN_DESIGN gets none. 42000000 of 50000000 gives 84, and a battery that holds
  // more than its design value is capped at 100.
  if (health.design_capacity_mah && health.max_capacity_mah && full && design && *design > 0) {
    health.health_percent = static_cast<float>(std::clamp(*full / *design * 100.0, 0.0, 100.0));
  }
  health.condition = battery_condition(battery.health);
  if (battery.temp) {
    const double celsius = static_cast<double>(*battery.temp) / 10.0;
    // A reading outside this range is dropped, not clamped. A temp of 312 is 31.2 °C and is kept.
    if (celsius >= -40.0 && celsius <= 100.0)
      health.temperature_celsius = static_cast<float>(celsius);
  }
  // A full capacity or a temperature alone does not make a snapshot; at least a design capacity, a
  // cycle count or a known condition is required.
  if (!health.design_capacity_mah && !health.cycle_count &&
      health.condition == BatteryCondition::Unknown) {
    return std::nullopt;
  }
  return health;
}

}  // namespace halvern_collector::readers
