// BlueZ over the system bus (doc/org.bluez.Device.rst, org.bluez.Battery.rst in
// BlueZ): the object manager at "/" of org.bluez lists every device object with its
// Device1 and, for a connected device that reports one, Battery1 interface.
#include "halvern/collector/readers/bluetooth.h"

namespace halvern_collector::readers {

std::vector<BluetoothDeviceBattery> sample_bluetooth_devices(const HostSources& sources) {
  std::vector<BluetoothDeviceBattery> devices;
  auto bus = sources.connect_system_bus();
  if (!bus) return devices;
  const auto objects = bus->get_managed_objects("org.bluez", "/", sources.bus_timeout);
  if (!objects) return devices;
  for (const auto& [path, interfaces] : *objects) {
    if (auto battery = battery_from_bluez_object(interfaces))
      devices.push_back(std::move(*battery));
  }
  return devices;
}

}  // namespace halvern_collector::readers
