/*
 * Checks how BlueZ objects become battery entries, first on property maps built in memory, then
 * through a bus. The device helper builds the maps for both: the BluezObject tests hand them
 * straight to battery_from_bluez_object, while the BluezOnBus tests publish them on the fixture's
 * bus and read them back with sample_bluetooth_devices. The last tests cover a bus that can't be
 * reached and the machine's own.
 */
#include <gtest/gtest.h>

#include "halvern/collector/readers/bluetooth.h"
#include "support/bus_fixture.h"

namespace halvern_collector::readers {
namespace {

using namespace std::chrono_literals;
using halvern_platform::dbus::Interfaces;
using halvern_platform::dbus::Value;
using T = BluetoothDeviceType;

// Builds the interfaces of one connected device. A null argument leaves its property out, whereas
// "" stores an empty one; the fallback from Alias to Name is tested with the latter.
Interfaces device(const char* alias, const char* address, std::optional<int> percent,
                  const char* icon = nullptr) {
  Interfaces interfaces;
  auto& properties = interfaces["org.bluez.Device1"];
  if (alias) properties["Alias"] = Value::string(alias);
  if (address) properties["Address"] = Value::string(address);
  if (icon) properties["Icon"] = Value::string(icon);
  properties["Connected"] = Value::boolean(true);
  // Without a percentage the Battery1 interface isn't created at all, as for a device that reports
  // no level.
  if (percent)
    interfaces["org.bluez.Battery1"]["Percentage"] =
        Value::byte(static_cast<std::uint8_t>(*percent));
  return interfaces;
}

// The rows also pin that case doesn't matter ("KEYBOARD", "DUALSHOCK 4") and that a name without a
// keyword, even an empty one, gives Other.
TEST(BluetoothDeviceType, NameKeywordsFirstMatchWins) {
  const struct {
    const char* name;
    T type;
  } cases[] = {
      {"Magic Trackpad with Keyboard", T::Trackpad},  // trackpad is tried before keyboard
      {"Logitech K380 KEYBOARD", T::Keyboard},
      {"MX Master 3 Mouse", T::Mouse},
      {"Mickey", T::Mouse},
      {"AirPods Pro", T::Headphones},
      {"WH-1000XM4 Headphones", T::Headphones},
      {"Beats Flex", T::Headphones},
      {"Jabra Evolve Headset", T::Headphones},
      {"Xbox Wireless Controller", T::GameController},
      {"Xbox One S", T::GameController},  // xbox with no earlier keyword
      {"8BitDo Gamepad", T::GameController},
      {"DUALSHOCK 4", T::GameController},
      {"Pixel Buds", T::Other},
      {"", T::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(device_type_from_name(c.name), c.type) << c.name;
}

TEST(BluezObject, BuildsTheBatteryEntry) {
  const auto mouse =
      battery_from_bluez_object(device("MX Anywhere 3 Mouse", "F4:73:35:01:02:03", 85));
  // ASSERT stops the test here, since the next check dereferences the optional.
  ASSERT_TRUE(mouse);
  EXPECT_EQ(*mouse,
            (BluetoothDeviceBattery{"MX Anywhere 3 Mouse", "F4:73:35:01:02:03", 85, T::Mouse}));

  // No name and no address: "Unknown device", other, empty address.
  const auto nameless = battery_from_bluez_object(device(nullptr, nullptr, 85));
  ASSERT_TRUE(nameless);
  EXPECT_EQ(*nameless, (BluetoothDeviceBattery{"Unknown device", "", 85, T::Other}));

  // The icon speaks only where the name says nothing.
  EXPECT_EQ(battery_from_bluez_object(device("WH-1000XM4", "", 60, "audio-headset"))->device_type,
            T::Headphones);
  EXPECT_EQ(battery_from_bluez_object(device("K380 Keyboard", "", 60, "input-mouse"))->device_type,
            T::Keyboard);

  // Name falls back from an empty Alias to Name.
  Interfaces named = device("", "AA:BB", 10);
  named["org.bluez.Device1"]["Name"] = Value::string("Keychron K2");
  EXPECT_EQ(battery_from_bluez_object(named)->name, "Keychron K2");
}

TEST(BluezObject, NoBatteryLevelNoEntry) {
  EXPECT_FALSE(battery_from_bluez_object(device("Speaker", "AA", std::nullopt)));
  // A battery without a Device1 interface beside it is no device entry.
  Interfaces battery_only;
  battery_only["org.bluez.Battery1"]["Percentage"] = Value::byte(50);
  EXPECT_FALSE(battery_from_bluez_object(battery_only));
  // The level must arrive as a number: the string "50" isn't converted.
  Interfaces wrong_type = device("Mouse", "AA", std::nullopt);
  wrong_type["org.bluez.Battery1"]["Percentage"] = Value::string("50");
  EXPECT_FALSE(battery_from_bluez_object(wrong_type));
  // A level below zero drops the entry rather than being clamped to 0.
  Interfaces negative = device("Mouse", "AA", std::nullopt);
  negative["org.bluez.Battery1"]["Percentage"] = Value::int32(-5);
  EXPECT_FALSE(battery_from_bluez_object(negative));
}

class BluezOnBus : public testing::BusTest {};

TEST_F(BluezOnBus, ListsDevicesWithBatteriesInPathOrder) {
  auto bluez = serve({"org.bluez"});
  ASSERT_TRUE(bluez);
  // The adapter has neither Device1 nor Battery1, so it must not show up in the list.
  bluez->set_object("/org/bluez/hci0", "org.bluez.Adapter1", {{"Powered", Value::boolean(true)}});
  const struct {
    const char* path;
    Interfaces interfaces;
  } objects[] = {
      {"/org/bluez/hci0/dev_F4_73_35_01_02_03",
       device("MX Master 3", "F4:73:35:01:02:03", 72, "input-mouse")},
      {"/org/bluez/hci0/dev_00_1B_66_AA_BB_CC", device("AirPods Pro", "00:1B:66:AA:BB:CC", 40)},
      {"/org/bluez/hci0/dev_11_22_33_44_55_66",
       device("JBL Flip 5", "11:22:33:44:55:66", std::nullopt)},
  };
  // set_object takes one interface at a time, so a device with a battery needs two calls on the
  // same path.
  for (const auto& object : objects) {
    for (const auto& [interface, properties] : object.interfaces) {
      bluez->set_object(object.path, interface, properties);
    }
  }
  const HostSources sources{.system_bus_address = bus_address()};
  // dev_F4 was published before dev_00 but comes after it here, so the order is that of the paths.
  // The speaker is missing because it has no level.
  EXPECT_EQ(sample_bluetooth_devices(sources),
            (std::vector<BluetoothDeviceBattery>{
                {"AirPods Pro", "00:1B:66:AA:BB:CC", 40, T::Headphones},
                {"MX Master 3", "F4:73:35:01:02:03", 72, T::Mouse},
            }));
}

TEST_F(BluezOnBus, NoBluezOrAHungOneGivesAnEmptyList) {
  // The short timeout bounds the wait on the silent service further down.
  const HostSources sources{.system_bus_address = bus_address(), .bus_timeout = 200ms};
  // This has to run before serve, while the name still has no owner.
  EXPECT_TRUE(sample_bluetooth_devices(sources).empty());  // nobody owns org.bluez

  auto bluez = serve({"org.bluez"});
  ASSERT_TRUE(bluez);
  for (const auto& [interface, properties] : device("Mouse", "AA", 50)) {
    bluez->set_object("/org/bluez/hci0/dev_AA", interface, properties);
  }
  bluez->set_silent(true);
  EXPECT_TRUE(sample_bluetooth_devices(sources).empty());
  // At least one call reached the service, so the second empty list comes from its silence and not
  // from a missing name.
  EXPECT_GE(bluez->calls(), 1);
}

// Needs no fixture: the socket path doesn't exist, so there is nothing to connect to.
TEST(Bluetooth, NoBusGivesAnEmptyList) {
  const HostSources sources{.system_bus_address = "unix:path=/nonexistent/halvern-bus"};
  EXPECT_TRUE(sample_bluetooth_devices(sources).empty());
}

TEST(Bluetooth, RealMachineAnswers) {
  // This machine has no system bus and no Bluetooth: an empty list, promptly.
  HostSources sources;
  sources.bus_timeout = 1s;
  // An empty list passes without a check; where devices are found, each must carry a name and a
  // level.
  for (const auto& device : sample_bluetooth_devices(sources)) {
    EXPECT_FALSE(device.name.empty());
    EXPECT_TRUE(device.battery_percent.has_value());
  }
}

}  // namespace
}  // namespace halvern_collector::readers
