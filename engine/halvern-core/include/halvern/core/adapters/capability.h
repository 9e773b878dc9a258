// halvern/core/adapters/capability.h
//
// The capability snapshot and health each adapter reports for its kind, from the
// configuration and refresh outcomes in the adapter state.
//
//   auto helper = adapter_capability_snapshot(*manager.state(), CapabilityKind::PrivilegedHelper, now);
//   // granted, "Privileged helper configured at /usr/libexec/halvern-helper. status live · ..."
//
// State and detail follow the first matching condition of each kind (not configured,
// invalid or missing, not trusted, waiting, working). Health is the common rule over
// the adapter's attempt time, success time and last error with a freshness window of
// twice its refresh interval (20 s for Chromium, Docker and the helper, 60 s for Tarnel
// and endpoint security), after a few rules of its own kind. The three permission kinds
// (accessibility, full disk access, automation) are the application's to check: unknown,
// configured, empty detail.
//
// File-system checks read the entry's metadata through symbolic links; any error counts
// as no entry. They run under the state lock, which is all the lock is ever held for
// beyond copying fields.
#pragma once

#include <cstdint>
#include <string>

#include "halvern/core/adapters/state.h"
#include "halvern/model/capability.h"

namespace halvern_core::adapters {

// Something is at path (links followed): a socket, a helper, a folder.
[[nodiscard]] bool entry_exists(const std::string& path);

// Takes the state lock itself. last_updated_millis is the larger of the adapter's
// attempt and success times, or timestamp_millis while both are 0 (always for the
// permission kinds); health is taken at a fresh now.
[[nodiscard]] halvern_model::CapabilitySnapshot adapter_capability_snapshot(
    AdapterStateCell& state, halvern_model::CapabilityKind kind, std::uint64_t timestamp_millis);

// Called with the state lock held.
[[nodiscard]] halvern_model::CapabilityHealth capability_health(
    const AdapterState& state, halvern_model::CapabilityKind kind, std::uint64_t now_millis);

// The counts the Chromium and Tarnel rows show: cached page targets, Tarnel tabs.
[[nodiscard]] std::uint64_t chromium_target_count(const AdapterState& state);
[[nodiscard]] std::uint64_t tarnel_tab_count(const AdapterState& state);

}  // namespace halvern_core::adapters
