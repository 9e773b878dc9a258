// halvern/core/adapters/capability.h
//
// The capability snapshot and health that an adapter reports for its kind. Until an
// adapter's capability rules are in place it reports the default snapshot: state
// unknown, health configured, empty detail, stamped with the given time.
#pragma once

#include <cstdint>

#include "halvern/core/adapters/state.h"
#include "halvern/model/capability.h"

namespace halvern_core::adapters {

// Takes the state lock itself.
[[nodiscard]] halvern_model::CapabilitySnapshot adapter_capability_snapshot(
    AdapterStateCell& state, halvern_model::CapabilityKind kind, std::uint64_t now_millis);

// Called with the state lock held.
[[nodiscard]] halvern_model::CapabilityHealth capability_health(
    const AdapterState& state, halvern_model::CapabilityKind kind, std::uint64_t now_millis);

}  // namespace halvern_core::adapters
