// Whole samples of captured machines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "halvern/platform/clock.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/sensors/sensors.h"
#include "support/readings.h"

namespace halvern_sensors {
namespace {

using halvern_platform::FileReader;
using halvern_platform::ManualClock;
using halvern_platform::testing::TempTree;
using testing::copy_fixture;
using ::testing::ElementsAre;
using testing::fixture_path;
using ::testing::IsEmpty;
using testing::texts;
using namespace std::chrono_literals;

TEST(Machines, ThinkPadWithCoretempFanAndRapl) {
  TempTree tree;
  copy_fixture("laptop_coretemp_thinkpad_rapl", tree);
  ManualClock clock;
  SensorSampler sampler({.files = FileReader(tree.path()), .clock = &clock});

  const auto first = sampler.sample();
  ASSERT_TRUE(first.has_value());
  EXPECT_THAT(texts(first->fans), ElementsAre("0 Fan 0 2410 rpm (0..0)"));
  // The CPU drivers' chips in hwmon order; nvme, iwlwifi and thinkpad temperatures
  // are not CPU temperatures, and the thermal zones are not read at all.
  EXPECT_THAT(texts(first->temperatures),
              ElementsAre("ACPI Zone 1 48 C", "CPU Package 53 C", "CPU Core 0 50 C",
                          "CPU Core 1 51 C", "CPU Core 4 49 C"));
  // RAPL needs two reads; the battery's voltage is there from the start.
  EXPECT_THAT(texts(first->power), ElementsAre("BAT0 in0 12.45 V"));

  clock.advance(30s);
  const std::string rapl = "sys/class/powercap/";
  tree.write(rapl + "intel-rapl:0/energy_uj", "1375000000\n");   // +375 J
  tree.write(rapl + "intel-rapl:0:0/energy_uj", "610000000\n");  // +210 J
  tree.write(rapl + "intel-rapl:0:1/energy_uj", "95000000\n");   // +45 J
  tree.write(rapl + "intel-rapl:1/energy_uj", "2600000000\n");   // +600 J
  tree.write(rapl + "intel-rapl-mmio:0/energy_uj", "1375000000\n");
  const auto second = sampler.sample();
  ASSERT_TRUE(second.has_value());
  // Over the 30 s between the reads; the MMIO copy of the package is not counted again.
  EXPECT_THAT(texts(second->power),
              ElementsAre("System Total 20 W", "CPU Package 12.5 W", "GPU Package 1.5 W",
                          "CPU Cores 7 W", "BAT0 in0 12.45 V"));
}

TEST(Machines, AmdDesktopWithK10tempSuperIoFansAndAmdgpu) {
  SensorSampler sampler({.files = FileReader(fixture_path("amd_desktop_k10temp_nct6775_amdgpu"))});
  const auto sample = sampler.sample();
  ASSERT_TRUE(sample.has_value());
  // Every enabled fan channel takes an id, stopped ones included (a GPU fan in
  // zero-RPM mode, an empty header); the disabled fan6 takes none.
  EXPECT_THAT(
      texts(sample->fans),
      ElementsAre("0 Fan 0 1054 rpm (0..0)", "1 Fan 1 862 rpm (200..0)", "2 Fan 2 0 rpm (0..0)",
                  "3 Fan 3 1400 rpm (0..0)", "4 Fan 4 0 rpm (0..3300)"));
  EXPECT_THAT(texts(sample->temperatures),
              ElementsAre("CPU Tctl 61.25 C", "CPU CCD 1 58.5 C", "CPU CCD 2 57 C"));
  // The RAPL zone's counter is unreadable, so the power comes from hwmon alone; the
  // GPU's power is an average.
  EXPECT_THAT(texts(sample->power),
              ElementsAre("nct6798 in0 0.888 V", "nct6798 in1 1 V", "nct6798 AVCC 3.392 V",
                          "GPU Power 38 W", "GPU Voltage 0.806 V"));
}

TEST(Machines, ArmBoardFallsBackToThermalZones) {
  SensorSampler sampler({.files = FileReader(fixture_path("arm_board_thermal_zones_only"))});
  const auto sample = sampler.sample();
  ASSERT_TRUE(sample.has_value());
  EXPECT_THAT(sample->fans, IsEmpty());
  EXPECT_THAT(sample->power, IsEmpty());
  // The disabled zone and the one without a temperature are left out.
  EXPECT_THAT(texts(sample->temperatures),
              ElementsAre("CPU 42.5 C", "bigcore0 41.6 C", "bigcore1 41.6 C", "littlecore 42.5 C",
                          "center 41.6 C", "GPU 40.7 C", "npu 41.6 C"));
}

TEST(Machines, NothingToReadGivesNoSample) {
  TempTree tree;
  tree.make_directory("sys/class/hwmon");  // present but empty, like a VM's
  tree.make_directory("sys/class/thermal");
  SensorSampler sampler({.files = FileReader(tree.path())});
  EXPECT_FALSE(sampler.sample().has_value());
  SensorSampler missing_root({.files = FileReader(tree.at("does-not-exist"))});
  EXPECT_FALSE(missing_root.sample().has_value());
}

TEST(Machines, RealMachineSamplesWithoutError) {
  const FileReader real;
  const bool has_sources =
      real.is_directory("/sys/class/hwmon") || real.is_directory("/sys/class/powercap") ||
      !real.list_directory("/sys/class/thermal").value_or(std::vector<std::string>{}).empty();
  const auto sample = sample_sensors();
  if (!has_sources) {
    EXPECT_FALSE(sample.has_value());
    return;
  }
  if (!sample) return;  // sources without readable values
  EXPECT_LE(sample->fans.size(), kMaxFans);
  for (const auto& t : sample->temperatures) {
    EXPECT_TRUE(plausible_celsius(t.celsius)) << t.label;
    EXPECT_FALSE(t.label.empty());
  }
  for (const auto& p : sample->power) EXPECT_TRUE(plausible_power_value(p.value)) << p.label;
}

}  // namespace
}  // namespace halvern_sensors
