// halvern/core/adapter_trait.h
//
// The common interface of the context adapters (Chromium, Docker, privileged helper,
// endpoint security, Tarnel). An adapter holds nothing but the shared adapter state;
// the registry refreshes adapters on threads of their own, so every operation may be
// called from any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "halvern/model/capability.h"
#include "halvern/model/entity_snapshot.h"

namespace halvern_core::adapter_trait {

class Adapter {
 public:
  virtual ~Adapter() = default;

  // The fixed display name ("Docker").
  [[nodiscard]] virtual std::string_view name() const = 0;
  // The capability the adapter serves.
  [[nodiscard]] virtual halvern_model::CapabilityKind capability_kind() const = 0;
  // Refreshes the adapter's cache in the shared state. Returns early while the cache is
  // fresh; records its own events; reports nothing to the caller.
  virtual void refresh_cache() const = 0;
  // Leaves the entities unchanged: enrichment from the caches happens in one place, in
  // the adapter manager.
  virtual void enrich_entities(std::vector<halvern_model::EntitySnapshot>& entities) const = 0;
  // The capability's snapshot at now_millis (Unix ms).
  [[nodiscard]] virtual halvern_model::CapabilitySnapshot capability_snapshot(
      std::uint64_t now_millis) const = 0;
  // The capability's health now, read under the state lock.
  [[nodiscard]] virtual halvern_model::CapabilityHealth capability_health() const = 0;
};

}  // namespace halvern_core::adapter_trait
