/*
 * Checks how one host sample is assembled from D-Bus daemons, sysfs, the firmware's platform
 * profile and procfs, and which source wins when they disagree. Temporary trees fix the file
 * contents, a test bus offers, withholds or silences the daemons, and a manual clock sets the wall
 * time, so uptimes can be compared exactly. For mains state and power saving the daemons are asked
 * first and the files decide when no answer comes. The last test uses the real machine and allows
 * a tolerance where clocks are compared.
 */
#include <gtest/gtest.h>

#include "halvern/collector/readers/environment.h"
#include "halvern/platform/testing/temp_tree.h"
#include "support/bus_fixture.h"

namespace halvern_collector::readers {
namespace {

using namespace std::chrono_literals;
using halvern_model::BatteryCondition;
using halvern_model::ThermalState;
using halvern_platform::FileReader;
using halvern_platform::ManualClock;
using halvern_platform::dbus::Value;
using halvern_platform::testing::TempTree;

// Written to the tree with a trailing newline, as the kernel prints it, and expected back without
// one.
constexpr const char* kBootId = "9b2e6a34-5f1c-4d7e-8a90-1c2d3e4f5a6b";
// No socket exists at this path, so connecting fails. That differs from a running bus on which
// nobody owns the wanted names.
constexpr const char* kNoBus = "unix:path=/nonexistent/halvern-bus";

// The boot files alone, with no power supplies, as on a desktop.
void write_boot(const TempTree& tree) {
  tree.write("proc/sys/kernel/random/boot_id", std::string(kBootId) + "\n");
  // The btime line comes after the cpu lines, so it has to be searched for. It counts whole
  // seconds, while the sample reports milliseconds: 1700000000 becomes 1'700'000'000'000.
  tree.write("proc/stat", "cpu  1 2 3 4 5 6 7 8 0 0\ncpu0 1 2 3 4 5 6 7 8 0 0\nbtime 1700000000\n");
}

// An unplugged laptop with an energy-reporting battery.
void write_laptop(const TempTree& tree) {
  write_boot(tree);
  tree.write("sys/class/power_supply/AC/uevent",
             "POWER_SUPPLY_NAME=AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=0\n");
  // The figures are chosen to divide evenly: 57000000 µWh / 11400000 µV is 5 Ah, or 5000 mAh, and
  // the charge is 25650000 / 51300000, or 50 %.
  tree.write("sys/class/power_supply/BAT0/uevent",
             "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
             "POWER_SUPPLY_PRESENT=1\nPOWER_SUPPLY_CYCLE_COUNT=312\n"
             "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11400000\nPOWER_SUPPLY_ENERGY_FULL_DESIGN=57000000\n"
             "POWER_SUPPLY_ENERGY_FULL=51300000\nPOWER_SUPPLY_ENERGY_NOW=25650000\n"
             "POWER_SUPPLY_CAPACITY=50\n");
  // With no daemon answering, this file alone makes low_power_mode true, so a daemon reporting
  // another profile is easy to tell from the fallback.
  tree.write("sys/firmware/acpi/platform_profile", "low-power\n");
}

class EnvironmentOnBus : public testing::BusTest {
 protected:
  // The result holds a pointer to the fixture's clock, so it must not outlive the fixture, and a
  // time set later is still seen through it. The short bus timeout bounds how long a silent daemon
  // can hold up a test.
  HostSources sources(const TempTree& tree) const {
    return HostSources{.files = FileReader(tree.path()),
                       .clock = &clock,
                       .system_bus_address = bus_address(),
                       .bus_timeout = 300ms};
  }
  ManualClock clock;
};

TEST_F(EnvironmentOnBus, DaemonsAnswerBeforeSysfs) {
  TempTree tree;
  write_laptop(tree);
  // One service owns both names, each with its own object below.
  auto upower = serve({"org.freedesktop.UPower", "org.freedesktop.UPower.PowerProfiles"});
  ASSERT_TRUE(upower);
  // UPower says mains although sysfs says discharging: the daemon is asked first.
  upower->set_object(
      "/org/freedesktop/UPower", "org.freedesktop.UPower",
      {{"OnBattery", Value::boolean(false)}, {"DaemonVersion", Value::string("1.90.0")}});
  // Here the daemon and the firmware file agree, so this shows no precedence for power saving; the
  // test with the older daemon name does that.
  upower->set_object("/org/freedesktop/UPower/PowerProfiles",
                     "org.freedesktop.UPower.PowerProfiles",
                     {{"ActiveProfile", Value::string("power-saver")}});
  // The wall time is 100.5 s after the btime in the tree, which gives the uptime of 100'500 ms
  // expected below.
  clock.set_realtime(1'700'000'100'500ms);

  const HostEnvironmentSample sample = read_environment(sources(tree));
  // The tree alone would give true, as the next test shows, so false can only have come from the
  // daemon.
  EXPECT_FALSE(sample.on_battery);
  EXPECT_TRUE(sample.low_power_mode);
  // The served objects carry no charge or capacity, so these figures still come from sysfs
  // although a daemon answered.
  EXPECT_EQ(sample.battery_charge_percent, 50);
  ASSERT_TRUE(sample.battery_health);
  EXPECT_EQ(sample.battery_health->design_capacity_mah, 5000u);
  EXPECT_EQ(sample.battery_health->cycle_count, 312u);
  // The tree has no thermal files, and missing readings count as nominal.
  EXPECT_EQ(sample.thermal_state, ThermalState::Nominal);
  ASSERT_TRUE(sample.boot_session);
  EXPECT_EQ(sample.boot_session->boot_id, kBootId);
  EXPECT_EQ(sample.boot_session->boot_time_millis, 1'700'000'000'000u);
  EXPECT_EQ(sample.boot_session->host_uptime_millis, 100'500u);
  EXPECT_EQ(sample.boot_session->previous_shutdown, std::nullopt);
}

TEST_F(EnvironmentOnBus, WithoutDaemonsSysfsAndThePlatformProfileDecide) {
  TempTree tree;
  write_laptop(tree);
  // The bus itself is running, but none of the daemon names has an owner.
  const HostEnvironmentSample sample = read_environment(sources(tree));  // nobody on the bus
  EXPECT_TRUE(sample.on_battery);
  EXPECT_TRUE(sample.low_power_mode);
}

TEST_F(EnvironmentOnBus, OlderProfileDaemonNameCountsAndOverridesTheFirmware) {
  TempTree tree;
  write_laptop(tree);
  auto ppd = serve({"net.hadess.PowerProfiles"});
  ASSERT_TRUE(ppd);
  ppd->set_object("/net/hadess/PowerProfiles", "net.hadess.PowerProfiles",
                  {{"ActiveProfile", Value::string("balanced")}});
  // "balanced" from the daemon beats "low-power" in the tree: the file is a fallback and is not
  // combined with the daemon's answer.
  EXPECT_FALSE(read_environment(sources(tree)).low_power_mode);
  // The second read must see the new profile, so an answer may not be kept from one call to the
  // next.
  ppd->set_object("/net/hadess/PowerProfiles", "net.hadess.PowerProfiles",
                  {{"ActiveProfile", Value::string("power-saver")}});
  EXPECT_TRUE(read_environment(sources(tree)).low_power_mode);
}

TEST_F(EnvironmentOnBus, HungDaemonsFallBackWithinTheTimeout) {
  TempTree tree;
  write_laptop(tree);
  auto upower = serve({"org.freedesktop.UPower", "org.freedesktop.UPower.PowerProfiles"});
  ASSERT_TRUE(upower);
  // Set to contradict sysfs: if this value got through in spite of the silence, on_battery would
  // be false.
  upower->set_object("/org/freedesktop/UPower", "org.freedesktop.UPower",
                     {{"OnBattery", Value::boolean(false)}});
  upower->set_silent(true);
  const HostEnvironmentSample sample = read_environment(sources(tree));
  EXPECT_TRUE(sample.on_battery);      // from sysfs
  EXPECT_TRUE(sample.low_power_mode);  // from the platform profile
  // Proves that the daemon was asked and did not answer, rather than skipped. Only a lower bound
  // is given, so the number of attempts stays open.
  EXPECT_GE(upower->calls(), 1);
}

TEST(Environment, DesktopWithoutBatteryOrBus) {
  TempTree tree;
  write_boot(tree);
  ManualClock clock;
  clock.set_realtime(1'800'000'000'000ms);
  const HostEnvironmentSample sample = read_environment(
      HostSources{.files = FileReader(tree.path()), .clock = &clock, .system_bus_address = kNoBus});
  // Starts from a default sample and sets only the boot session, so the comparison also pins the
  // defaults of every other field.
  HostEnvironmentSample expected;
  expected.boot_session = BootSessionSnapshot{kBootId, 1'700'000'000'000u, 100'000'000'000u, {}};
  EXPECT_EQ(sample, expected);  // not on battery, no charge, no health, nominal, not low power
}

// Boot id and boot time are independent: either one alone makes a record, and only when both are
// missing is there none. Uptime is wall time minus btime, for example 100'500 - 100 * 1000 = 500
// ms. A wall clock behind the boot time gives 0, but one before the epoch gives no uptime at all.
TEST(BootSession, ClockAndSourceCases) {
  const struct {
    const char* why;
    bool boot_id;
    const char* stat;
    std::chrono::milliseconds now;
    std::optional<BootSessionSnapshot> expected;
  } cases[] = {
      {"both sources", true, "btime 1700000000\n", 1'700'000'000'250ms,
       BootSessionSnapshot{kBootId, 1'700'000'000'000u, 250u, {}}},
      {"wall clock behind the boot time", true, "btime 1700000000\n", 1'600'000'000'000ms,
       BootSessionSnapshot{kBootId, 1'700'000'000'000u, 0u, {}}},
      {"wall clock before the epoch", true, "btime 1700000000\n", -5s,
       BootSessionSnapshot{kBootId, 1'700'000'000'000u, std::nullopt, {}}},
      {"no btime line", true, "cpu  1 2 3 4\n", 10s,
       BootSessionSnapshot{kBootId, std::nullopt, std::nullopt, {}}},
      {"boot time only", false, "btime 100\n", 100'500ms,
       BootSessionSnapshot{std::nullopt, 100'000u, 500u, {}}},
      {"garbled btime and no boot id", false, "btime soon\n", 10s, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh tree for each case, so that a boot id written for one row cannot leak into a row
    // that expects none.
    TempTree tree;
    if (c.boot_id) tree.write("proc/sys/kernel/random/boot_id", std::string(kBootId) + "\n");
    tree.write("proc/stat", c.stat);
    ManualClock clock;
    clock.set_realtime(c.now);
    EXPECT_EQ(read_boot_session(HostSources{.files = FileReader(tree.path()), .clock = &clock}),
              c.expected)
        << c.why;
  }
}

TEST(Environment, RealMachineReadsSanely) {
  HostSources sources;
  sources.bus_timeout = 1s;
  const HostEnvironmentSample sample = read_environment(sources);

  // Boot session: the kernel's id, and a boot time that agrees with the boot clock.
  FileReader files;
  ASSERT_TRUE(sample.boot_session);
  EXPECT_EQ(sample.boot_session->boot_id,
            files.read_value("/proc/sys/kernel/random/boot_id").value());
  // Both optionals are needed, and the boot time is dereferenced below, so an absent value has to
  // end the test here.
  ASSERT_TRUE(sample.boot_session->boot_time_millis && sample.boot_session->host_uptime_millis);
  const auto& clock = halvern_platform::system_clock();
  // Wall time minus time since boot gives the moment of boot, reached without reading /proc/stat.
  const auto boot_by_clock =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.realtime() - clock.boottime())
          .count();
  // The 2000 ms leave room for btime being cut to whole seconds and for small clock corrections
  // since boot.
  EXPECT_NEAR(static_cast<double>(*sample.boot_session->boot_time_millis),
              static_cast<double>(boot_by_clock), 2000.0);

  // Sources this machine may lack must read as absent, not as made-up values.
  const bool has_supplies =
      !files.list_directory("/sys/class/power_supply").value_or(std::vector<std::string>{}).empty();
  // Only this direction can be asserted: a supply may be an adapter or a mouse's battery, so
  // having one does not promise a charge or a health record.
  if (!has_supplies) {
    EXPECT_FALSE(sample.battery_charge_percent.has_value());
    EXPECT_FALSE(sample.battery_health.has_value());
  }
  if (sample.battery_charge_percent) {
    EXPECT_LE(*sample.battery_charge_percent, 100);
  }
  bool has_zones = false;
  for (const auto& entry :
       files.list_directory("/sys/class/thermal").value_or(std::vector<std::string>{})) {
    // The directory also lists cooling devices, so the prefix is needed to find out whether there
    // is a temperature source.
    has_zones |= entry.starts_with("thermal_zone");
  }
  // Nominal is certain only when both kinds of temperature source are missing; otherwise the state
  // depends on how hot the machine is.
  if (!has_zones && !files.exists("/sys/class/hwmon")) {
    EXPECT_EQ(sample.thermal_state, ThermalState::Nominal);
  }
}

}  // namespace
}  // namespace halvern_collector::readers
