// Whether a capability is in use, the one rule every view showing its status reads.
#pragma once

#include "halvern/model/capability.h"

namespace halvern_bindings {

// Only a granted state says a capability is in use. An adapter's health starts as
// Configured before anything was checked, so health alone says nothing.
[[nodiscard]] inline bool capabilityInUse(const halvern_model::CapabilitySnapshot& capability) {
  return capability.state == halvern_model::CapabilityState::Granted;
}

}  // namespace halvern_bindings
