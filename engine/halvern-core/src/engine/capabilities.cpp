// The capability map's refreshes and the sensor-family trackers.
#include "halvern/core/engine/capabilities.h"

#include <string>

#include "halvern/platform/saturating.h"

namespace halvern_core::engine {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;

// Stands in for a kind that no adapter reports: state Unknown, no detail text, stamped with the
// caller's time.
CapabilitySnapshot default_capability_snapshot(CapabilityKind kind, std::uint64_t now_millis) {
  return CapabilitySnapshot{kind, halvern_model::CapabilityState::Unknown,
                            halvern_model::CapabilityHealth::Configured, "", now_millis};
}

CapabilitySnapshot lookup_capability_snapshot(const adapters::registry::AdapterRegistry& registry,
                                              CapabilityKind kind, std::uint64_t now_millis) {
  // Null entries are skipped, and the first adapter of the kind answers if several share it.
  for (const auto& adapter : registry.adapters()) {
    if (adapter && adapter->capability_kind() == kind) return adapter->capability_snapshot(now_millis);
  }
  return default_capability_snapshot(kind, now_millis);
}

void refresh_adapter_capabilities(adapters::registry::CapabilityMap& capabilities,
                                  const adapters::AdapterManager& adapters, std::uint64_t now_millis) {
  // Just these four kinds are replaced; entries for other kinds stay as they are. A kind without
  // an adapter is overwritten with the Unknown default, so an old answer does not linger.
  for (const CapabilityKind kind : {CapabilityKind::ChromiumDebug, CapabilityKind::DockerSocket,
                                    CapabilityKind::PrivilegedHelper, CapabilityKind::Tarnel}) {
    capabilities.insert_or_assign(kind, lookup_capability_snapshot(adapters.registry(), kind, now_millis));
  }
}

// A family counts as available when the host snapshot has at least one reading of it. The flags
// are told apart by position alone: fans, CPU temperatures, power, disks, Bluetooth.
std::array<bool, 5> sensor_families_available(const halvern_model::HostSnapshot& host) {
  return {!host.fans.empty(), !host.cpu_temperatures.empty(), !host.power_readings.empty(),
          !host.disks.empty(), !host.bluetooth_devices.empty()};
}

// Reports changes, not states, and waits for a streak so that a brief flicker stays silent. Three
// misses in a row give one "unavailable" event, and two hits after that give one "recovered"
// event. The tracker must be the same object on every call for one family.
void check_capability_transition(const halvern_diagnostics::DiagnosticsStore& store,
                                 SensorAvailability& tracker, bool available, std::string_view key,
                                 std::string_view label, std::uint64_t now_millis) {
  using halvern_platform::saturating_increment;
  if (available) {
    tracker.available_streak = saturating_increment(tracker.available_streak);
    tracker.unavailable_streak = 0;
    tracker.ever_available = true;
    // Recovery is announced only after a reported outage. Down, down, up, up emits nothing, as the
    // third miss never came.
    if (tracker.reported_unavailable && tracker.available_streak >= 2) {
      tracker.reported_unavailable = false;
      store.emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine,
                                           std::string(key) + "-recovered",
                                           std::string(label) + " are available again.")
                     .timestamp_millis(now_millis)
                     .build());
    }
    return;
  }
  tracker.unavailable_streak = saturating_increment(tracker.unavailable_streak);
  tracker.available_streak = 0;
  // The flag stops repeats during a long outage. It also stays set through a single hit: down
  // three times, up, down again gives one event in all.
  if (tracker.unavailable_streak < 3 || tracker.reported_unavailable) return;
  tracker.reported_unavailable = true;
  // Decides between a warning about something lost and a plain note that the system never had it.
  // Nothing here clears ever_available, so one hit makes every later outage a warning.
  const bool regressed = tracker.ever_available;
  const std::string message =
      regressed ? std::string(label) +
                      " disappeared after previously being collected. The underlying sensor path likely "
                      "regressed."
                : std::string(label) +
                      " are unavailable on this system. Halvern is treating this as a stable unsupported "
                      "capability instead of an active fault.";
  store.emit(DiagnosticsEvent::builder(regressed ? DiagnosticsLevel::Warn : DiagnosticsLevel::Info,
                                       DiagnosticsSubsystem::Engine, std::string(key) + "-unavailable",
                                       message)
                 .timestamp_millis(now_millis)
                 .build());
}

}  // namespace halvern_core::engine
