/*
 * Gives each host its own FleetService and serial number; the backend factory and the serial
 * counter are process-wide function statics, so setBackendFactory affects only hosts made after
 * the call.
 */
#include "halvern/app/workspaces/fleet_view_stand_in.h"

#include "halvern/ui/fleet/avahi_dns_sd.h"
#include "halvern/ui/fleet/fleet_service.h"

namespace halvern_app {

namespace {

FleetViewHost::BackendFactory& backendFactory() {
  static FleetViewHost::BackendFactory factory;
  return factory;
}

int nextSerial() {
  static int serial = 0;
  return ++serial;
}

}  // namespace

FleetViewHost::FleetViewHost(QObject* parent) : QObject(parent), serial_(nextSerial()) {
  auto& factory = backendFactory();
  service_ = std::make_unique<halvern_ui::FleetService>(factory ? factory()
                                                                : std::make_unique<halvern_ui::AvahiDnsSd>());
}

// Defined here because the unique_ptr needs the complete FleetService type to delete it.
FleetViewHost::~FleetViewHost() = default;

void FleetViewHost::setBackendFactory(BackendFactory factory) { backendFactory() = std::move(factory); }

}  // namespace halvern_app
