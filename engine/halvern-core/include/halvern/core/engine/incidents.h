// halvern/core/engine/incidents.h
//
// Events the tick derives from each published snapshot: "boot-session-observed" when
// the boot session changes, and "host-incident-snapshot" when memory pressure, a
// wakeup storm or thermal pressure crosses its thresholds, at most once an hour per
// incident while its severity stays. The reboot and incident reports read them back.
//
//   emit_boot_session_observed(store, snapshot, last_boot_key);
//   emit_host_incident_snapshots(store, snapshot, incident_memos, *wake);
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "halvern/diagnostics/store.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_core::engine {

inline constexpr std::uint64_t kIncidentSuppressionMillis = 3'600'000;

// "N B" below 1 MiB, "x.x MiB" below 1 GiB, else "x.xx GiB".
[[nodiscard]] std::string format_bytes(std::uint64_t bytes);

// Records the boot session when its key (boot id, else boot time) differs from
// last_boot_key, and keeps the new key.
void emit_boot_session_observed(const halvern_diagnostics::DiagnosticsStore& store,
                                const halvern_model::SystemSnapshot& snapshot,
                                std::optional<std::string>& last_boot_key);

enum class IncidentSeverity { Warning, Critical };
// "warning" or "critical".
[[nodiscard]] std::string_view severity_text(IncidentSeverity severity);

struct HostIncidentSnapshot {
  std::string incident_key;  // "memory-pressure", "host-wakeup-storm", "thermal-pressure"
  IncidentSeverity severity = IncidentSeverity::Warning;
  std::string message;
  std::string detail;
  std::vector<std::pair<std::string, std::string>> fields;
  friend bool operator==(const HostIncidentSnapshot&, const HostIncidentSnapshot&) = default;
};

struct IncidentMemo {
  IncidentSeverity severity = IncidentSeverity::Warning;
  std::uint64_t last_emitted_millis = 0;
  std::uint32_t suppressed_count = 0;  // saturating
  friend bool operator==(const IncidentMemo&, const IncidentMemo&) = default;
};
// Incident key to its memo; owned by the tick.
using HostIncidentMemos = std::map<std::string, IncidentMemo, std::less<>>;

// The incidents the snapshot shows, in the order memory, wakeups, thermal. A CPU or
// wakeup figure that is not a number is written as 0.
[[nodiscard]] std::vector<HostIncidentSnapshot> host_incidents(
    const halvern_model::SystemSnapshot& snapshot);

// Records each incident unless the same severity was recorded within the hour, forgets
// memos of incidents gone, and sets wake (request_wake) on every critical memory tick.
void emit_host_incident_snapshots(const halvern_diagnostics::DiagnosticsStore& store,
                                  const halvern_model::SystemSnapshot& snapshot,
                                  HostIncidentMemos& memos, std::atomic<bool>& wake);

}  // namespace halvern_core::engine
