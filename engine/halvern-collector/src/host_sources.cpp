/*
 * Opens the system bus at its usual address, or at system_bus_address when that is not empty, with
 * bus_timeout either way.
 */
#include "halvern/collector/readers/host_sources.h"

namespace halvern_collector::readers {

std::expected<halvern_platform::dbus::Connection, halvern_platform::dbus::Error>
HostSources::connect_system_bus() const {
  using halvern_platform::dbus::Connection;
  if (system_bus_address.empty()) return Connection::system(bus_timeout);
  return Connection::at_address(system_bus_address, bus_timeout);
}

}  // namespace halvern_collector::readers
