// Ranges, the fan cap and labels, on small trees built for the case.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "halvern/platform/testing/temp_tree.h"
#include "halvern/sensors/readers/hwmon.h"
#include "halvern/sensors/readers/thermal_zones.h"
#include "halvern/sensors/sensors.h"
#include "support/readings.h"

namespace halvern_sensors {
namespace {

using halvern_platform::FileReader;
using halvern_platform::testing::TempTree;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::texts;

// Each call builds a new sampler, so RAPL zones could never show a rate through it. No sample at
// all turns into empty lists; a test that must tell the two apart calls the sampler itself.
SensorSample sample_of(const TempTree& tree) {
  SensorSampler sampler({.files = FileReader(tree.path())});
  return sampler.sample().value_or(SensorSample{});
}

// Both bounds, -40 and 150 degrees, are inside the range, and one millidegree beyond either is
// out. A text that is no number is dropped the same way.
TEST(Plausibility, TemperaturesOutsideTheRangeAreDropped) {
  const struct {
    const char* millicelsius;
    bool kept;
    const char* why;
  } cases[] = {
      {"150000", true, "the upper bound is inside"},
      {"150001", false, "just above"},
      {"-40000", true, "the lower bound is inside"},
      {"-40001", false, "just below"},
      {"255500", false, "a sensor reporting its 'no reading' value"},
      {"-273150", false, "absolute zero from a broken diode"},
      {"N/A", false, "not a number"},
  };
  TempTree tree;
  tree.write("sys/class/hwmon/hwmon0/name", "coretemp\n");
  // This zone always has a valid 45 degrees and a label unlike the core's. One reading is
  // therefore expected in each case, and its label tells which source supplied it.
  tree.write("sys/class/thermal/thermal_zone0/type", "x86_pkg_temp\n");
  tree.write("sys/class/thermal/thermal_zone0/temp", "45000\n");
  for (const auto& c : cases) {
    tree.write("sys/class/hwmon/hwmon0/temp2_label", "Core 0\n");
    // Overwrites the value left by the previous case; the tree is shared by the whole loop.
    tree.write("sys/class/hwmon/hwmon0/temp2_input", std::string(c.millicelsius) + "\n");
    const auto temperatures = sample_of(tree).temperatures;
    ASSERT_EQ(temperatures.size(), 1u) << c.why;
    // A dropped CPU reading leaves the CPU set empty, and the zones stand in.
    EXPECT_EQ(temperatures[0].label, c.kept ? "CPU Core 0" : "CPU Package") << c.why;
  }
}

TEST(Plausibility, ThermalZonesOutsideTheRangeAreDropped) {
  TempTree tree;
  const std::string zone = "sys/class/thermal/thermal_zone";
  tree.write(zone + "0/type", "cpu-thermal\n");
  tree.write(zone + "0/temp", "200000\n");
  tree.write(zone + "1/type", "gpu-thermal\n");
  tree.write(zone + "1/temp", "-45000\n");
  // With both zones dropped, fans, temperatures and power are all empty, so there is no sample
  // rather than an empty one.
  EXPECT_FALSE(SensorSampler({.files = FileReader(tree.path())}).sample().has_value());
  // Moving one zone onto the lower bound is enough to bring the sample back.
  tree.write(zone + "1/temp", "-40000\n");
  EXPECT_THAT(texts(sample_of(tree).temperatures), ElementsAre("GPU -40 C"));
}

// Power files hold microwatts, voltage and current files thousandths, so 1500 reads as 1.5 A. Zero
// is a valid reading, while a negative current is not. The result lists power, then voltage, then
// current, whatever order the files were written in.
TEST(Plausibility, PowerVoltageAndCurrentOutsideTheRangeAreDropped) {
  TempTree tree;
  const std::string chip = "sys/class/hwmon/hwmon0/";
  tree.write(chip + "name", "ina3221\n");
  tree.write(chip + "power1_input", "600000000\n");  // 600 W
  tree.write(chip + "power2_input", "500000000\n");  // 500 W, the bound
  tree.write(chip + "curr1_input", "-1\n");          // current flowing back
  tree.write(chip + "curr2_input", "1500\n");
  tree.write(chip + "in0_input", "0\n");       // a rail that is off
  tree.write(chip + "in1_input", "600000\n");  // 600 V
  EXPECT_THAT(texts(sample_of(tree).power),
              ElementsAre("ina3221 power2 500 W", "ina3221 in0 0 V", "ina3221 curr2 1.5 A"));
}

// The cap counts channels, not readings. Of twelve channels the first eight take ids 0 to 7; fan3
// (empty) and fan4 (faulty) give no reading but keep ids 2 and 3, and fan9 does not move up to
// fill the gap. Six readings remain.
TEST(Fans, AtMostEightChannelsAndUnreadableOnesKeepTheirId) {
  TempTree tree;
  const std::string chip = "sys/class/hwmon/hwmon0/";
  tree.write(chip + "name", "it8688\n");
  for (int n = 1; n <= 12; ++n) {
    tree.write(chip + "fan" + std::to_string(n) + "_input", std::to_string(1000 + n) + "\n");
  }
  tree.write(chip + "fan1_label", "CPU Fan\n");
  tree.write(chip + "fan1_min", "300\n");
  tree.write(chip + "fan1_max", "2400\n");
  // The invalid byte must come out as U+FFFD, the bytes EF BF BD, so that the name is valid UTF-8.
  tree.write(chip + "fan2_label", "Pump \xff\n");  // bad bytes from the driver
  tree.write(chip + "fan3_input", "\n");           // nothing to read
  tree.write(chip + "fan4_fault", "1\n");
  // A blank label counts as none, and the name falls back to the id: fan5 has id 4 and becomes
  // "Fan 4".
  tree.write(chip + "fan5_label", "   \n");  // blank label
  EXPECT_THAT(texts(sample_of(tree).fans),
              ElementsAre("0 CPU Fan 1001 rpm (300..2400)", "1 Pump \xEF\xBF\xBD 1002 rpm (0..0)",
                          "4 Fan 4 1005 rpm (0..0)", "5 Fan 5 1006 rpm (0..0)",
                          "6 Fan 6 1007 rpm (0..0)", "7 Fan 7 1008 rpm (0..0)"));
}

// A channel exists only through its fanN_input file; a limit alone must not produce a fan at 0
// rpm.
TEST(Fans, NoFanFilesGiveNoFans) {
  TempTree tree;
  tree.write("sys/class/hwmon/hwmon0/name", "coretemp\n");
  tree.write("sys/class/hwmon/hwmon0/temp1_input", "40000\n");
  tree.write("sys/class/hwmon/hwmon0/fan1_min", "0\n");  // a limit without a speed
  EXPECT_THAT(sample_of(tree).fans, IsEmpty());
}

// Rows with a number need a real one after the prefix: "Tccd8" becomes "CPU CCD 8", but "Tccdx"
// falls through to the plain "CPU " plus sensor name. The same sensor name can also differ by
// driver: "temp1" of cpu_thermal is the die, while acpitz numbers its zones.
TEST(Labels, CpuTemperatureTable) {
  const struct {
    const char* driver;
    const char* sensor;
    const char* label;
  } cases[] = {
      {"coretemp", "Package id 0", "CPU Package"},
      {"coretemp", "Package id 1", "CPU Package 1"},
      {"coretemp", "Core 12", "CPU Core 12"},
      {"coretemp", "Core", "CPU Core"},  // no number: not the "Core {n}" row
      {"k10temp", "Tctl", "CPU Tctl"},
      {"k10temp", "Tdie", "CPU Die"},
      {"k10temp", "Tccd8", "CPU CCD 8"},
      {"k10temp", "Tccdx", "CPU Tccdx"},
      {"zenpower", "Tccd1", "CPU CCD 1"},
      {"cpu_thermal", "temp1", "CPU Die"},
      {"cpu_thermal", "temp2", "CPU Sensor 2"},
      {"acpitz", "temp3", "ACPI Zone 3"},
      {"coretemp", "Uncore", "CPU Uncore"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readers::cpu_temperature_label(c.driver, c.sensor), c.label)
        << c.driver << " " << c.sensor;
  }
  // This check decides which chips count as CPU sources, which keeps graphics and disk
  // temperatures out of the sample.
  EXPECT_TRUE(readers::is_cpu_temperature_driver("zenpower"));
  EXPECT_FALSE(readers::is_cpu_temperature_driver("amdgpu"));
  EXPECT_FALSE(readers::is_cpu_temperature_driver("nvme"));
}

// Covers the three ways to a label: the table, the cut ending, and the type as it is. An empty
// type gets a fixed text so that no label is blank.
TEST(Labels, ZoneTypes) {
  EXPECT_EQ(readers::zone_label("x86_pkg_temp"), "CPU Package");
  EXPECT_EQ(readers::zone_label("cpu-thermal"), "CPU");
  EXPECT_EQ(readers::zone_label("soc_thermal"), "CPU");
  EXPECT_EQ(readers::zone_label("bigcore0-thermal"), "bigcore0");
  EXPECT_EQ(readers::zone_label("iwlwifi_1"), "iwlwifi_1");
  EXPECT_EQ(readers::zone_label("-thermal"), "-thermal");
  EXPECT_EQ(readers::zone_label(""), "Thermal Zone");
}

TEST(Labels, RepeatedLabelsAreNumbered) {
  // A two-socket machine: one coretemp chip per package, both with "Core 0".
  TempTree tree;
  // Both chips carry equal temperatures, so the expected readings differ by label only.
  for (int socket = 0; socket < 2; ++socket) {
    const std::string chip = "sys/class/hwmon/hwmon" + std::to_string(socket) + "/";
    tree.write(chip + "name", "coretemp\n");
    tree.write(chip + "temp1_label", "Package id " + std::to_string(socket) + "\n");
    tree.write(chip + "temp1_input", "60000\n");
    tree.write(chip + "temp2_label", "Core 0\n");
    tree.write(chip + "temp2_input", "58000\n");
  }
  // The package labels already differ by socket and stay as they are; only the second "CPU Core 0"
  // gets a suffix. "CPU Core 0 2 58 C" is the label "CPU Core 0 2" at 58 degrees.
  EXPECT_THAT(texts(sample_of(tree).temperatures),
              ElementsAre("CPU Package 60 C", "CPU Core 0 58 C", "CPU Package 1 60 C",
                          "CPU Core 0 2 58 C"));
}

// The numbers are chosen so that text order would be wrong: "hwmon10" sorts before "hwmon9" and
// "temp10" before "temp9" when compared as strings.
TEST(HwmonReader, ChannelsInNumericOrderAndOldDriversFromTheirDevice) {
  TempTree tree;
  tree.write("sys/class/hwmon/hwmon10/name", "coretemp\n");
  tree.write("sys/class/hwmon/hwmon10/temp10_input", "41000\n");
  tree.write("sys/class/hwmon/hwmon10/temp9_input", "40000\n");
  // Before the hwmon class had attributes, drivers kept them in the device.
  tree.write("sys/class/hwmon/hwmon9/device/name", "k10temp\n");
  tree.write("sys/class/hwmon/hwmon9/device/temp1_input", "39000\n");
  tree.write("sys/class/hwmon/hwmon9/device/temp1_label", "Tctl\n");
  tree.write("sys/class/hwmon/hwmonX/name", "coretemp\n");  // not a chip entry
  const auto chips = readers::read_hwmon_chips(FileReader(tree.path()));
  // hwmonX is skipped because its ending is no number, although its name file holds a known
  // driver.
  ASSERT_EQ(chips.size(), 2u);
  EXPECT_EQ(chips[0].id, "hwmon9");
  EXPECT_EQ(chips[0].name, "k10temp");
  // Channels without a label file go by their file name, hence "CPU temp9".
  EXPECT_THAT(texts(readers::cpu_temperature_readings(chips)),
              ElementsAre("CPU Tctl 39 C", "CPU temp9 40 C", "CPU temp10 41 C"));
}

}  // namespace
}  // namespace halvern_sensors
