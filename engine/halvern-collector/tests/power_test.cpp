/*
 * Follows power supply data from the text of a uevent file to the answers drawn from it: charge,
 * battery health, condition and whether the host runs on battery. Most tests feed text straight to
 * the parser and pass the resulting PowerSupply on to one function, so they need no files. The
 * last two read a temporary tree, for the power supply class and for the platform profile.
 * Throughout, a missing or unreadable figure stays absent rather than turning into zero.
 */
#include <gtest/gtest.h>

#include "halvern/collector/readers/power.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_collector::readers {
namespace {

using halvern_platform::FileReader;
using halvern_platform::testing::TempTree;
using C = BatteryCondition;

// A ThinkPad-style battery that reports energy (µWh), not charge.
constexpr const char* kLaptopBattery =
    "POWER_SUPPLY_NAME=BAT0\n"
    "POWER_SUPPLY_TYPE=Battery\n"
    "POWER_SUPPLY_STATUS=Discharging\n"
    "POWER_SUPPLY_PRESENT=1\n"
    "POWER_SUPPLY_TECHNOLOGY=Li-poly\n"
    "POWER_SUPPLY_CYCLE_COUNT=312\n"
    "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11400000\n"
    "POWER_SUPPLY_VOLTAGE_NOW=11750000\n"
    "POWER_SUPPLY_POWER_NOW=7340000\n"
    "POWER_SUPPLY_ENERGY_FULL_DESIGN=57000000\n"
    "POWER_SUPPLY_ENERGY_FULL=51300000\n"
    "POWER_SUPPLY_ENERGY_NOW=25650000\n"
    "POWER_SUPPLY_CAPACITY=50\n"
    "POWER_SUPPLY_CAPACITY_LEVEL=Normal\n"
    "POWER_SUPPLY_MODEL_NAME=5B10W13930\n"
    "POWER_SUPPLY_MANUFACTURER=SMP\n";

// The name is handed in separately, as the directory name is in sysfs, so texts without a NAME
// line work too.
PowerSupply battery(const std::string& uevent) {
  return parse_power_supply_uevent("BAT0", uevent);
}

TEST(PowerSupplyUevent, ReadsTheKeysItKnows) {
  const PowerSupply bat = battery(kLaptopBattery);
  EXPECT_EQ(bat.name, "BAT0");
  EXPECT_EQ(bat.type, "Battery");
  EXPECT_EQ(bat.status, "Discharging");
  EXPECT_EQ(bat.present, true);
  // Without an ONLINE line the value is unknown, which is not the same as offline.
  EXPECT_EQ(bat.online, std::nullopt);
  // The parser keeps the kernel's micro units; conversion is left to battery_health.
  EXPECT_EQ(bat.energy_full_design, 57000000);
  EXPECT_EQ(bat.capacity, 50);
  EXPECT_EQ(bat.charge_full, std::nullopt);  // an energy battery has no charge figures
  // Text that is not a number gives no capacity. A 0 here would look like an empty battery.
  EXPECT_EQ(battery("POWER_SUPPLY_CAPACITY=fifty\nPOWER_SUPPLY_TEMP=\n").capacity, std::nullopt);
}

TEST(BatteryHealth, EnergyBatteryConvertsToMilliampHours) {
  // The conversion divides by the design voltage, not the present one: at the 11.75 V of
  // VOLTAGE_NOW the design capacity would come out near 4851 mAh and drift as the battery drains.
  const auto health = battery_health(battery(kLaptopBattery));
  ASSERT_TRUE(health);
  EXPECT_EQ(health->cycle_count, 312u);
  EXPECT_EQ(health->design_capacity_mah, 5000u);  // 57 Wh at 11.4 V
  // 51300000 µWh / 11400000 µV is 4.5 Ah, and 4500 of 5000 gives the 90 % below.
  EXPECT_EQ(health->max_capacity_mah, 4500u);
  ASSERT_TRUE(health->health_percent);
  EXPECT_FLOAT_EQ(*health->health_percent, 90.0f);
  // The text has no HEALTH line. A known condition is not needed when capacity and cycles are
  // there.
  EXPECT_EQ(health->condition, C::Unknown);
  EXPECT_EQ(health->temperature_celsius, std::nullopt);
  EXPECT_EQ(battery_charge_percent(battery(kLaptopBattery)), 50);
}

TEST(BatteryHealth, ChargeBatteryAndItsEdgeCases) {
  // A battery that reports charge in µAh needs no voltage: 4800000 / 1000 is 4800 mAh.
  const PowerSupply charge = battery(
      "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_CHARGE_FULL_DESIGN=4800000\n"
      "POWER_SUPPLY_CHARGE_FULL=5000000\nPOWER_SUPPLY_CHARGE_NOW=2736000\n"
      "POWER_SUPPLY_CYCLE_COUNT=0\nPOWER_SUPPLY_HEALTH=Good\nPOWER_SUPPLY_TEMP=298\n");
  const auto health = battery_health(charge);
  ASSERT_TRUE(health);
  EXPECT_EQ(health->design_capacity_mah, 4800u);
  EXPECT_EQ(health->max_capacity_mah, 5000u);
  // Unclamped, 5000 / 4800 would give about 104 %.
  EXPECT_FLOAT_EQ(*health->health_percent, 100.0f);  // a fresh battery above design is clamped
  EXPECT_EQ(health->cycle_count, 0u);                // a new battery: 0 cycles is a count
  EXPECT_EQ(health->condition, C::Good);
  // The kernel reports tenths of a degree, so 298 is 29.8 °C.
  EXPECT_FLOAT_EQ(*health->temperature_celsius, 29.8f);
  // 2736000 / 5000000 is 54.72 %, rounded to 55. The base is the present full capacity; measured
  // against the design capacity it would be 57.
  EXPECT_EQ(battery_charge_percent(charge), 55);  // 2.736 of 5.0 Ah, no capacity file

  const struct {
    const char* why;
    const char* uevent;
    // Absent means there is nothing to divide by or nothing reported, so a full value of 0 may not
    // end in a division or a 0 % reading. The half case is 1 / 8 = 12.5, which becomes 13.
    std::optional<std::uint8_t> charge;
  } charges[] = {
      {"57 of 100 gives 57", "POWER_SUPPLY_ENERGY_NOW=57\nPOWER_SUPPLY_ENERGY_FULL=100\n", 57},
      {"a half rounds away from zero", "POWER_SUPPLY_ENERGY_NOW=1\nPOWER_SUPPLY_ENERGY_FULL=8\n",
       13},
      {"full of 0 gives no charge", "POWER_SUPPLY_ENERGY_NOW=57\nPOWER_SUPPLY_ENERGY_FULL=0\n",
       std::nullopt},
      {"now above full is clamped", "POWER_SUPPLY_CHARGE_NOW=120\nPOWER_SUPPLY_CHARGE_FULL=100\n",
       100},
      {"a capacity above 100 is clamped", "POWER_SUPPLY_CAPACITY=104\n", 100},
      {"nothing to go on", "POWER_SUPPLY_STATUS=Unknown\n", std::nullopt},
  };
  for (const auto& c : charges)
    EXPECT_EQ(battery_charge_percent(battery(c.uevent)), c.charge) << c.why;

  // Both ends of the range from -40 °C to 100 °C are accepted, and one tenth beyond either is
  // dropped.
  const struct {
    const char* temp;
    std::optional<float> celsius;
  } temps[] = {{"298", 29.8f},
               {"-400", -40.0f},
               {"1000", 100.0f},
               {"1001", std::nullopt},
               {"-401", std::nullopt}};
  for (const auto& t : temps) {
    // The HEALTH line is needed so that a record exists at all; a temperature alone does not make
    // one. It also shows that a bad temperature leaves the rest of the record in place.
    const auto h = battery_health(
        battery(std::string("POWER_SUPPLY_HEALTH=Good\nPOWER_SUPPLY_TEMP=") + t.temp));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->temperature_celsius.has_value(), t.celsius.has_value()) << t.temp;
    if (t.celsius) {
      EXPECT_FLOAT_EQ(*h->temperature_celsius, *t.celsius) << t.temp;
    }
  }
}

TEST(BatteryHealth, OnlyAHealthTextStillMakesARecord) {
  const auto poor =
      battery_health(battery("POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_HEALTH=Poor\n"));
  ASSERT_TRUE(poor);
  // Default-constructed, so equality demands that only the condition was filled in.
  BatteryHealthSnapshot expected;
  expected.condition = C::Poor;
  EXPECT_EQ(*poor, expected);  // every number absent

  // Without design capacity, cycles or a known condition there is no record; the
  // temperature alone does not make one.
  EXPECT_FALSE(battery_health(battery("POWER_SUPPLY_TEMP=250\nPOWER_SUPPLY_HEALTH=Unknown\n")));
  // A full capacity with no design capacity does not either (nothing to compare with).
  EXPECT_FALSE(battery_health(battery("POWER_SUPPLY_CHARGE_FULL=4000000\n")));
}

// Texts are matched exactly, including case, so "good" is not Good. Overheat and Calibration
// required give Unknown, not ServiceBattery: they do not count as a call for replacement.
TEST(BatteryCondition, HealthTexts) {
  const struct {
    const char* text;
    C condition;
  } cases[] = {
      {"Good", C::Good},
      {"Fair", C::Fair},
      {"Poor", C::Poor},
      {"Dead", C::ServiceBattery},
      {"Unspecified failure", C::ServiceBattery},
      {"Over voltage", C::ServiceBattery},
      {"Over current", C::ServiceBattery},
      {"Replace Soon", C::ServiceBattery},
      {"Service Battery", C::ServiceBattery},
      {"Overheat", C::Unknown},
      {"Calibration required", C::Unknown},
      {"good", C::Unknown},
      {"", C::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(battery_condition(c.text), c.condition) << c.text;
}

TEST(OnBattery, MainsWinsThenTheSystemBatterysState) {
  auto supply = [](const char* name, const char* uevent) {
    return parse_power_supply_uevent(name, uevent);
  };
  const PowerSupply ac_on = supply("AC", "POWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n");
  const PowerSupply ac_off = supply("AC", "POWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=0\n");
  // A USB supply that is online counts like mains, so a laptop charging over USB-C is not on
  // battery.
  const PowerSupply usb_c =
      supply("ucsi-source-psy-USBC000:001", "POWER_SUPPLY_TYPE=USB\nPOWER_SUPPLY_ONLINE=1\n");
  const PowerSupply discharging = supply(
      "BAT0",
      "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_PRESENT=1\n");
  // This text has no PRESENT line, unlike the discharging one.
  const PowerSupply charging =
      supply("BAT0", "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\n");
  // SCOPE=Device marks a battery that powers a peripheral and not the host, so its state may not
  // decide the host's.
  const PowerSupply mouse = supply(
      "hidpp_battery_0",
      "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_SCOPE=Device\nPOWER_SUPPLY_STATUS=Discharging\n");
  // The bay still reports Discharging, so PRESENT=0 has to be checked before the status is
  // believed.
  const PowerSupply removed = supply(
      "BAT1",
      "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_PRESENT=0\nPOWER_SUPPLY_STATUS=Discharging\n");
  const struct {
    const char* why;
    std::vector<PowerSupply> supplies;
    bool on_battery;
  } cases[] = {
      {"a desktop or virtual machine has no supplies", {}, false},
      {"laptop unplugged", {ac_off, discharging}, true},
      {"laptop plugged in", {ac_on, charging}, false},
      {"mains online wins over a battery that still reports discharging",
       {ac_on, discharging},
       false},
      {"charging over USB-C", {usb_c, discharging}, false},
      {"no mains entry at all", {discharging}, true},
      {"only a mouse's battery discharges", {mouse}, false},
      {"a battery that is not present", {removed}, false},
  };
  // The order of the decision matters: an online supply settles it first, and only then is the
  // system battery's status consulted. With {ac_on, discharging} the answer is false, with
  // {ac_off, discharging} it is true.
  for (const auto& c : cases)
    EXPECT_EQ(on_battery_from_supplies(c.supplies), c.on_battery) << c.why;

  // The two unsuitable batteries come first, so taking the first entry of type Battery would pick
  // the mouse.
  const std::vector<PowerSupply> mixed = {mouse, removed, discharging};
  ASSERT_NE(system_battery(mixed), nullptr);
  EXPECT_EQ(system_battery(mixed)->name, "BAT0");
  // No system battery is reported as a null pointer, so callers must test the result before using
  // it.
  EXPECT_EQ(system_battery({mouse}), nullptr);
}

TEST(PowerSupplyClass, ReadsEveryEntryAndFallsBackToTheTypeFile) {
  TempTree tree;
  // TYPE is left out of this uevent on purpose, so that the separate type file has to supply it.
  tree.write("sys/class/power_supply/AC/uevent", "POWER_SUPPLY_NAME=AC\nPOWER_SUPPLY_ONLINE=0\n");
  tree.write("sys/class/power_supply/AC/type", "Mains\n");  // older kernels: TYPE only here
  tree.write("sys/class/power_supply/BAT0/uevent", kLaptopBattery);
  const auto supplies = read_power_supplies(FileReader(tree.path()));
  ASSERT_EQ(supplies.size(), 2u);
  // AC comes before BAT0, so entries are expected in name order.
  EXPECT_EQ(supplies[0].type, "Mains");
  // Ties the reader to the decision: AC is offline and BAT0 is discharging.
  EXPECT_TRUE(on_battery_from_supplies(supplies));

  TempTree desktop;
  EXPECT_TRUE(read_power_supplies(FileReader(desktop.path())).empty());
}

TEST(PlatformProfile, LowPowerOnlyWhenTheFirmwareSaysSo) {
  TempTree tree;
  // The file does not exist yet, which has to mean "not low power" and not an error.
  EXPECT_FALSE(platform_profile_is_low_power(FileReader(tree.path())));
  tree.write("sys/firmware/acpi/platform_profile", "balanced\n");
  EXPECT_FALSE(platform_profile_is_low_power(FileReader(tree.path())));
  tree.write("sys/firmware/acpi/platform_profile", "low-power\n");
  EXPECT_TRUE(platform_profile_is_low_power(FileReader(tree.path())));
}

}  // namespace
}  // namespace halvern_collector::readers
