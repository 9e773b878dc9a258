/*
 * Checks how zone temperatures, cooling devices, hwmon sensors and CPU throttle counters turn into
 * one thermal state. Most tests write a sysfs-like tree under a temporary root, read it through a
 * FileReader on that root and compare what is derived; one sets ThermalSignals by hand.
 * derive_thermal_state takes the earlier throttle count as an argument, while EnvironmentReader
 * carries it from one read to the next, so the last test depends on the order of its reads.
 */
#include <gtest/gtest.h>

#include "halvern/collector/readers/environment.h"
#include "halvern/collector/readers/thermal.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_collector::readers {
namespace {

using halvern_platform::FileReader;
using halvern_platform::testing::TempTree;
using TS = ThermalState;

// A package zone with the usual trips: passive at 95 °C, critical at 105 °C.
void write_zone(const TempTree& tree, int index, int millicelsius,
                const char* type = "x86_pkg_temp") {
  // The path has no leading slash because it is relative to the tree's root, which stands in for
  // the real one.
  const std::string base = "sys/class/thermal/thermal_zone" + std::to_string(index) + "/";
  tree.write(base + "type", std::string(type) + "\n");
  tree.write(base + "temp", std::to_string(millicelsius) + "\n");
  tree.write(base + "trip_point_0_type", "passive\n");
  tree.write(base + "trip_point_0_temp", "95000\n");
  tree.write(base + "trip_point_1_type", "critical\n");
  tree.write(base + "trip_point_1_temp", "105000\n");
  tree.write(base + "trip_point_2_type", "active\n");
  tree.write(base + "trip_point_2_temp", "0\n");  // unset trips read 0
}

// Passes no earlier throttle count, so throttle counters cannot raise the result and the zones
// decide it.
ThermalState state_of(const TempTree& tree) {
  return derive_thermal_state(read_thermal_signals(FileReader(tree.path())), std::nullopt);
}

TEST(ThermalZones, TemperatureAgainstThePassiveTrip) {
  const struct {
    const char* why;
    int millicelsius;
    TS state;
  } cases[] = {
      {"well below", 60000, TS::Nominal},
      {"just short of 10 °C below passive", 84999, TS::Nominal},
      {"10 °C below passive", 85000, TS::Fair},
      {"near passive", 93000, TS::Fair},
      {"at passive", 95000, TS::Serious},
      {"above passive", 99000, TS::Serious},
      {"at critical", 105000, TS::Critical},
  };
  for (const auto& c : cases) {
    // Each case gets a tree of its own, so no file of an earlier case can affect the result.
    TempTree tree;
    write_zone(tree, 0, c.millicelsius);
    EXPECT_EQ(state_of(tree), c.state) << c.why;
  }
}

// Zone 1 at 97 °C is past its passive trip of 95 °C, which gives Serious. Zone 2 at 120 °C would
// give Critical if its disabled mode were not honoured.
TEST(ThermalZones, HottestZoneDecidesAndBrokenZonesAreSkipped) {
  TempTree tree;
  write_zone(tree, 0, 50000, "acpitz");
  write_zone(tree, 1, 97000);
  write_zone(tree, 2, 120000, "iwlwifi_1");
  tree.write("sys/class/thermal/thermal_zone2/mode", "disabled\n");  // ignored even though hot
  tree.write("sys/class/thermal/thermal_zone3/type", "pch_cannonlake\n");  // temp unreadable
  const auto zones = read_thermal_zones(FileReader(tree.path()));
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[1].name, "thermal_zone1");
  // The active trip that write_zone sets to 0 must not appear here.
  EXPECT_EQ(zones[1].trips, (std::vector<TripPoint>{{"passive", 95000}, {"critical", 105000}}));
  EXPECT_EQ(state_of(tree), TS::Serious);
}

// With no passive or critical trip, a hot trip alone decides: 86 °C against 85 °C is already
// Critical, not Serious.
TEST(ThermalZones, ZoneWithOnlyAHotTrip) {
  TempTree tree;
  tree.write("sys/class/thermal/thermal_zone0/type", "cpu-thermal\n");
  tree.write("sys/class/thermal/thermal_zone0/temp", "86000\n");
  tree.write("sys/class/thermal/thermal_zone0/trip_point_0_type", "hot\n");
  tree.write("sys/class/thermal/thermal_zone0/trip_point_0_temp", "85000\n");
  EXPECT_EQ(state_of(tree), TS::Critical);
}

// Each block sets a single signal on a fresh struct, so the expected state is due to that signal
// alone.
TEST(ThermalSignals, CoolingAlarmsAndLimits) {
  ThermalSignals quiet;
  EXPECT_EQ(derive_thermal_state(quiet, std::nullopt), TS::Nominal);  // no sources at all

  ThermalSignals cooling;
  cooling.processor_cooling_active = true;
  EXPECT_EQ(derive_thermal_state(cooling, std::nullopt), TS::Serious);

  ThermalSignals alarm;
  alarm.hwmon_critical_alarm = true;
  EXPECT_EQ(derive_thermal_state(alarm, std::nullopt), TS::Critical);

  ThermalSignals above_max;
  above_max.hwmon_above_max = true;
  EXPECT_EQ(derive_thermal_state(above_max, std::nullopt), TS::Fair);

  ThermalSignals throttled;
  throttled.throttle_count = 12;
  EXPECT_EQ(derive_thermal_state(throttled, std::nullopt), TS::Nominal);  // no earlier count
  EXPECT_EQ(derive_thermal_state(throttled, 12), TS::Nominal);            // nothing new
  EXPECT_EQ(derive_thermal_state(throttled, 11), TS::Serious);            // throttled since
}

TEST(ThermalSignals, ReadsCoolingDevicesHwmonAndThrottleCounters) {
  TempTree tree;
  tree.write("sys/class/thermal/cooling_device0/type", "Fan\n");
  tree.write("sys/class/thermal/cooling_device0/cur_state", "3\n");  // a fan at work is fine
  tree.write("sys/class/thermal/cooling_device1/type", "Processor\n");
  tree.write("sys/class/thermal/cooling_device1/cur_state", "0\n");
  tree.write("sys/class/hwmon/hwmon2/name", "coretemp\n");
  tree.write("sys/class/hwmon/hwmon2/temp1_input", "71000\n");
  tree.write("sys/class/hwmon/hwmon2/temp1_max", "100000\n");
  tree.write("sys/class/hwmon/hwmon2/temp1_crit_alarm", "0\n");
  for (int cpu = 0; cpu < 2; ++cpu) {
    const std::string base =
        "sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/thermal_throttle/";
    tree.write(base + "core_throttle_count", "4\n");
    tree.write(base + "package_throttle_count", "10\n");
  }
  ThermalSignals signals = read_thermal_signals(FileReader(tree.path()));
  EXPECT_FALSE(signals.processor_cooling_active);
  EXPECT_FALSE(signals.hwmon_critical_alarm);
  EXPECT_FALSE(signals.hwmon_above_max);
  // Core and package counts are summed over both CPUs: 2 * (4 + 10) = 28.
  EXPECT_EQ(signals.throttle_count, 28u);

  tree.write("sys/class/thermal/cooling_device1/cur_state", "2\n");
  // Exactly the value of temp1_max, so reaching the maximum already counts as above it.
  tree.write("sys/class/hwmon/hwmon2/temp1_input", "100000\n");
  signals = read_thermal_signals(FileReader(tree.path()));
  EXPECT_TRUE(signals.processor_cooling_active);
  EXPECT_TRUE(signals.hwmon_above_max);
  tree.write("sys/class/hwmon/hwmon2/temp1_crit_alarm", "1\n");
  EXPECT_TRUE(read_thermal_signals(FileReader(tree.path())).hwmon_critical_alarm);
}

// The zone stays at 60 °C, far below its trips, so only the counter can lift the state. The first
// read has no earlier count, the second sees 7 again, the third sees 7 become 9 and the fourth
// compares 9 with 9.
TEST(ThermalState, ThrottlingBetweenTwoReadsIsSerious) {
  TempTree tree;
  write_zone(tree, 0, 60000);
  const std::string counter = "sys/devices/system/cpu/cpu0/thermal_throttle/core_throttle_count";
  tree.write(counter, "7\n");
  // One reader must serve all four reads, since it remembers the last count; the bus address
  // points at no socket, which keeps the host's own bus out of the result.
  EnvironmentReader reader(HostSources{.files = FileReader(tree.path()),
                                       .system_bus_address = "unix:path=/nonexistent/bus"});
  EXPECT_EQ(reader.read().thermal_state, TS::Nominal);
  EXPECT_EQ(reader.read().thermal_state, TS::Nominal);
  tree.write(counter, "9\n");
  EXPECT_EQ(reader.read().thermal_state, TS::Serious);
  EXPECT_EQ(reader.read().thermal_state, TS::Nominal);  // no new throttling since
}

}  // namespace
}  // namespace halvern_collector::readers
