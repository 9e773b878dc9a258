// The shared sysfs readers: thermal zones and the hwmon walk, over fixture trees and
// over this machine.
#include <gtest/gtest.h>

#include "halvern/platform/sysfs_hwmon.h"
#include "halvern/platform/sysfs_thermal.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_platform {
namespace {

using testing::TempTree;

TEST(ThermalZones, NumericOrderTripsInOrderAndUnreadableZonesLeftOut) {
  TempTree tree;
  // Zone 10 is written before zone 2 and also precedes it as text, so thermal_zone2 comes out
  // first below only if the reader orders the zones by number.
  for (const int n : {10, 2}) {
    const std::string base = "sys/class/thermal/thermal_zone" + std::to_string(n) + "/";
    tree.write(base + "type", "acpitz \n");
    // The zone number is added to the reading, so each zone has its own value: zone 2 reads 40002
    // and zone 10 reads 40010.
    tree.write(base + "temp", std::to_string(40000 + n) + "\n");
    // Trip numbers set the same trap as zone numbers: 10 sorts before 2 as text, yet the passive
    // trip must precede the critical one.
    tree.write(base + "trip_point_10_type", "critical\n");
    tree.write(base + "trip_point_10_temp", "105000\n");
    tree.write(base + "trip_point_2_type", "passive\n");
    tree.write(base + "trip_point_2_temp", "95000\n");
    tree.write(base + "trip_point_3_type", "active\n");
    tree.write(base + "trip_point_3_temp", "0\n");  // unset
  }
  tree.write("sys/class/thermal/thermal_zone3/type", "off\n");  // no temp
  // This zone has a temperature but no type, and its mode is disabled. It must be absent too,
  // which leaves two zones of the four.
  tree.write("sys/class/thermal/thermal_zone4/temp", "1\n");
  tree.write("sys/class/thermal/thermal_zone4/mode", "disabled\n");
  const auto zones = read_thermal_zones(FileReader(tree.path()));
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0], (ThermalZone{"thermal_zone2", "acpitz", 40002,
                                   {{"passive", 95000}, {"critical", 105000}}}));
  EXPECT_EQ(zones[1].name, "thermal_zone10");
}

TEST(HwmonWalk, KindsFilterAlarmsAndLimits) {
  TempTree tree;
  tree.write("hw/hwmon0/name", "amdgpu\n");
  tree.write("hw/hwmon0/temp1_input", "50000\n");
  tree.write("hw/hwmon0/temp1_max", "90000\n");
  tree.write("hw/hwmon0/temp1_crit_alarm", "1\n");
  tree.write("hw/hwmon0/temp1_label", " edge \n");
  tree.write("hw/hwmon0/fan1_input", "1200\n");
  const FileReader files(tree.path());
  // The chip also has a fan, so a single channel here shows that the filter dropped it. The
  // unfiltered read further down finds both.
  const auto temperatures = read_hwmon_chips(files, "/hw", {HwmonChannelKind::Temperature});
  ASSERT_EQ(temperatures.size(), 1u);
  ASSERT_EQ(temperatures[0].channels.size(), 1u);
  const HwmonChannel& t = temperatures[0].channels[0];
  EXPECT_EQ(t.input, 50000);
  EXPECT_EQ(t.max, 90000);
  EXPECT_TRUE(t.critical_alarm);
  EXPECT_EQ(t.label, "edge");
  EXPECT_EQ(read_hwmon_chips(files, "/hw").at(0).channels.size(), 2u);
  EXPECT_TRUE(read_hwmon_chips(files).empty());  // no /sys/class/hwmon in the tree
}

TEST(SysfsReadersOnThisMachine, ValuesAreSane) {
  // On a machine without thermal zones or hwmon chips the loops below run zero times and the test
  // passes.
  const FileReader files;
  for (const auto& zone : read_thermal_zones(files)) {
    EXPECT_TRUE(zone.name.starts_with("thermal_zone"));
    for (const auto& trip : zone.trips) EXPECT_GT(trip.temp_millicelsius, 0) << zone.name;
  }
  for (const auto& chip : read_hwmon_chips(files)) {
    EXPECT_TRUE(chip.id.starts_with("hwmon"));
    for (std::size_t i = 1; i < chip.channels.size(); ++i) {
      const auto& a = chip.channels[i - 1];
      const auto& b = chip.channels[i];
      // The comparison is strict, so two neighbours with the same kind and index fail as well as a
      // pair in the wrong order.
      EXPECT_TRUE(a.kind < b.kind || (a.kind == b.kind && a.index < b.index)) << chip.id;
    }
  }
}

}  // namespace
}  // namespace halvern_platform
