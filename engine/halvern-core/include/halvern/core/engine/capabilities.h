// halvern/core/engine/capabilities.h
//
// The engine's capability map and its sensor-family watch. The map holds one snapshot
// per capability kind: the four adapter-backed integrations come from the first
// adapter of the registry that serves the kind; the permissions come from the
// application. Each sensor family of the host record has a tracker that reports a
// family that stays unavailable for three ticks once, and its return on the second
// tick with readings.
//
//   refresh_adapter_capabilities(state.capabilities, adapters, now);   // every tick
//   for (std::size_t i = 0; i < kSensorFamilies.size(); ++i)
//     check_capability_transition(store, trackers[i], available[i],
//                                 kSensorFamilies[i].key, kSensorFamilies[i].label, now);
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/registry.h"
#include "halvern/diagnostics/store.h"
#include "halvern/model/capability.h"
#include "halvern/model/host_snapshot.h"

namespace halvern_core::engine {

// Unknown, configured, no detail, stamped now: a kind no adapter serves.
[[nodiscard]] halvern_model::CapabilitySnapshot default_capability_snapshot(
    halvern_model::CapabilityKind kind, std::uint64_t now_millis);

// The first adapter of the registry whose kind this is, asked for its snapshot at now;
// the default snapshot when none serves it.
[[nodiscard]] halvern_model::CapabilitySnapshot lookup_capability_snapshot(
    const adapters::registry::AdapterRegistry& registry, halvern_model::CapabilityKind kind,
    std::uint64_t now_millis);

// Chromium debugging, Docker socket, privileged helper and Tarnel, in this order, from
// the adapters; endpoint security and the permissions stay as they are. Called with the
// state lock held.
void refresh_adapter_capabilities(adapters::registry::CapabilityMap& capabilities,
                                  const adapters::AdapterManager& adapters, std::uint64_t now_millis);

// One sensor family's tracker, owned by the tick; fresh for every engine start.
struct SensorAvailability {
  bool reported_unavailable = false;
  bool ever_available = false;
  std::uint8_t available_streak = 0;    // saturating
  std::uint8_t unavailable_streak = 0;  // saturating
  friend bool operator==(const SensorAvailability&, const SensorAvailability&) = default;
};

struct SensorFamily {
  std::string_view key;    // event types are key + "-unavailable" / "-recovered"
  std::string_view label;  // starts the messages
};

// In the order the tick checks them.
inline constexpr std::array<SensorFamily, 5> kSensorFamilies{{
    {"sensor-fans", "Fan readings"},
    {"sensor-cpu-temperatures", "CPU temperature readings"},
    {"sensor-power-readings", "Power readings"},
    {"sensor-disks", "Disk SMART readings"},
    {"sensor-bluetooth", "Bluetooth peripheral readings"},
}};

// Whether the host record holds a reading of each family, in kSensorFamilies order:
// a fan, a CPU temperature, a power reading, a disk health record, a Bluetooth battery.
[[nodiscard]] std::array<bool, 5> sensor_families_available(const halvern_model::HostSnapshot& host);

// One tick of one family: "-unavailable" on the third unavailable tick in a row (warn
// when it was seen before, info when never), "-recovered" on the second available tick
// in a row after that; at most one of each per outage.
void check_capability_transition(const halvern_diagnostics::DiagnosticsStore& store,
                                 SensorAvailability& tracker, bool available, std::string_view key,
                                 std::string_view label, std::uint64_t now_millis);

}  // namespace halvern_core::engine
