/*
 * Checks how energy counters become watts, from the bare difference of two counts up to a sampler
 * reading a temporary tree. The meter keeps the previous read, so a test primes it with one update
 * before it expects a rate. Time comes from a manual clock or is passed in as a plain duration,
 * which keeps the expected watts exact. Energies are in microjoules: 1'000'000 over one second is
 * 1 W.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "halvern/platform/clock.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/sensors/readers/rapl.h"
#include "halvern/sensors/sensors.h"
#include "support/readings.h"

namespace halvern_sensors {
namespace {

using halvern_platform::FileReader;
using halvern_platform::ManualClock;
using halvern_platform::testing::TempTree;
using readers::energy_used_uj;
using readers::RaplMeter;
using readers::RaplZone;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::texts;
using namespace std::chrono_literals;

// A count that went back is taken as one wrap: used = (range - previous) + current, so range - 50
// to 100 gives 50 + 100 = 150. The step from the range to 0 adds nothing of its own. Without a
// range, or with a previous value beyond it, the result is empty rather than a guess.
TEST(EnergyUsed, ForwardWrappedAndUnknown) {
  const std::uint64_t range = 262'143'328'850;
  const struct {
    std::uint64_t previous, current;
    std::optional<std::uint64_t> range;
    std::optional<std::uint64_t> used;
    const char* why;
  } cases[] = {
      {100, 250, std::nullopt, 150, "forward needs no range"},
      {250, 250, range, 0, "idle"},
      {range - 50, 100, range, 150, "wrapped once at the range"},
      {range, 0, range, 0, "from the last value to 0"},
      {250, 100, std::nullopt, std::nullopt, "went back with no known range"},
      {range + 1, 100, range, std::nullopt, "previous value beyond the range"},
      {UINT64_MAX, 5, UINT64_MAX, 5, "a full 64-bit range"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(energy_used_uj(c.previous, c.current, c.range), c.used) << c.why;
  }
}

// Takes the wrap through the whole path, files included. 262143328850 - 262143000000 = 328850 µJ
// up to the range, plus 99671150 after it, is 100 J; over 10 s that is 10 W.
TEST(RaplCounters, AWrappingCounterGivesTheRightRate) {
  TempTree tree;
  const std::string zone = "sys/class/powercap/intel-rapl:0/";
  tree.write(zone + "name", "package-0\n");
  tree.write(zone + "max_energy_range_uj", "262143328850\n");
  tree.write(zone + "energy_uj", "262143000000\n");
  ManualClock clock;
  SensorSampler sampler({.files = FileReader(tree.path()), .clock = &clock});
  // Only RAPL, and only one read so far: nothing to report yet.
  EXPECT_FALSE(sampler.sample().has_value());

  clock.advance(10s);
  tree.write(zone + "energy_uj", "99671150\n");  // 328850 µJ to the wrap, then 99671150
  const auto sample = sampler.sample();
  ASSERT_TRUE(sample.has_value());
  EXPECT_THAT(texts(sample->power), ElementsAre("CPU Package 10 W"));
}

TEST(RaplCounters, ReadsThatGiveNoRate) {
  RaplMeter meter;
  const std::vector<RaplZone> start = {{"intel-rapl:0", "package-0", 1'000'000, std::nullopt}};
  EXPECT_THAT(meter.update(start, 100s), IsEmpty());  // first read
  // The same time again leaves no interval to divide by, so the meter must give no reading instead
  // of an infinite or undefined rate.
  EXPECT_THAT(meter.update(start, 100s), IsEmpty());  // no time between the reads

  // A counter that starts again (a reset, with no range to explain it), a zone not
  // seen before, and a burst beyond any real package.
  const std::vector<RaplZone> later = {
      {"intel-rapl:0", "package-0", 10, std::nullopt},
      {"intel-rapl:1", "psys", 5'000'000, std::nullopt},
  };
  // Neither zone gives a rate here, but psys is remembered from this read: its 60 J up to 104 s
  // count over 2 s and give the 30 W below.
  EXPECT_THAT(meter.update(later, 102s), IsEmpty());
  const std::vector<RaplZone> burst = {
      {"intel-rapl:0", "package-0", 10 + 2'000'000'000, std::nullopt},  // 1000 W over 2 s
      {"intel-rapl:1", "psys", 5'000'000 + 60'000'000, std::nullopt},   // 30 W
  };
  EXPECT_THAT(texts(meter.update(burst, 104s)), ElementsAre("System Total 30 W"));
}

// Package 0 drops its number while package 1 keeps it, and a name without a label of its own
// passes through unchanged.
TEST(RaplCounters, LabelsAndOrder) {
  EXPECT_EQ(readers::rapl_label("package-1"), "CPU Package 1");
  EXPECT_EQ(readers::rapl_label("dram"), "DRAM");
  EXPECT_EQ(readers::rapl_label("platform"), "platform");

  RaplMeter meter;
  std::vector<RaplZone> zones = {
      {"intel-rapl:0", "package-0", 0, std::nullopt},
      {"intel-rapl:0:0", "core", 0, std::nullopt},
      {"intel-rapl:0:1", "dram", 0, std::nullopt},
      {"intel-rapl:1", "package-1", 0, std::nullopt},
      {"intel-rapl:1:0", "core", 0, std::nullopt},
      {"intel-rapl:2", "psys", 0, std::nullopt},
  };
  (void)meter.update(zones, 1s);
  // Each zone gains 1 J over the one second between the updates, so every reading is 1 W and only
  // labels and order can differ.
  for (auto& zone : zones) zone.energy_uj = 1'000'000;
  // The order goes by kind, not by zone: psys comes last in the input and first here, and the
  // cores of both packages follow both packages. In "CPU Package 1 1 W" the first 1 belongs to the
  // label; the 2 in "CPU Cores 2" is the mark of a repeated label.
  EXPECT_THAT(texts(meter.update(zones, 2s)),
              ElementsAre("System Total 1 W", "CPU Package 1 W", "CPU Package 1 1 W",
                          "CPU Cores 1 W", "CPU Cores 2 1 W", "DRAM 1 W"));
}

}  // namespace
}  // namespace halvern_sensors
