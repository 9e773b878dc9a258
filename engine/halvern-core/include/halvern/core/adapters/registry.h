// halvern/core/adapters/registry.h
//
// The ordered list of adapters and their parallel cache refresh.
//
//   AdapterRegistry registry(state);                 // the five, in table order
//   if (auto done = registry.refresh_caches(capabilities); !done) stop_refreshing(done.error());
//
// The registry never changes after construction and is shared without a lock.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "halvern/core/adapter_trait.h"
#include "halvern/core/adapters/state.h"
#include "halvern/model/capability.h"

namespace halvern_core::adapters::registry {

using CapabilityMap = std::map<halvern_model::CapabilityKind, halvern_model::CapabilitySnapshot>;

// Whether the adapter of kind refreshes under these capabilities: its entry is granted.
// Endpoint security also runs when the privileged helper is granted, since its feed
// comes through the helper. A kind without an entry does not run.
[[nodiscard]] bool adapter_should_refresh(halvern_model::CapabilityKind kind,
                                          const CapabilityMap& capabilities);

class AdapterRegistry {
 public:
  using AdapterList = std::vector<std::shared_ptr<const adapter_trait::Adapter>>;

  // Chromium, Docker, privileged helper, endpoint security and Tarnel over state.
  explicit AdapterRegistry(const SharedAdapterState& state);
  // Any adapters, in the order given (tests use recording ones).
  explicit AdapterRegistry(AdapterList adapters);

  [[nodiscard]] const AdapterList& adapters() const { return adapters_; }

  // Refreshes every adapter that should, each on a thread of its own, and returns when
  // all have finished. A refresh that throws does not stop the others; once all are done
  // the first failure in registry order is returned ("<name> refresh failed: <what>"),
  // as is a thread the system refused to start ("<name> refresh thread not started:
  // <what>").
  [[nodiscard]] std::expected<void, std::string> refresh_caches(
      const CapabilityMap& capabilities) const;

 private:
  AdapterList adapters_;
};

}  // namespace halvern_core::adapters::registry
