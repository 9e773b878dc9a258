#include "halvern/core/adapters/adapters.h"

#include "halvern/core/adapters/capability.h"
#include "halvern/core/adapters/chromium.h"
#include "halvern/core/adapters/docker.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {

using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;

halvern_model::CapabilitySnapshot adapter_capability_snapshot(AdapterStateCell& /*state*/,
                                                              CapabilityKind kind,
                                                              std::uint64_t now_millis) {
  CapabilitySnapshot snapshot;
  snapshot.kind = kind;
  snapshot.state = halvern_model::CapabilityState::Unknown;
  snapshot.health = CapabilityHealth::Configured;
  snapshot.last_updated_millis = now_millis;
  return snapshot;
}

CapabilityHealth capability_health(const AdapterState& /*state*/, CapabilityKind /*kind*/,
                                   std::uint64_t /*now_millis*/) {
  return CapabilityHealth::Configured;
}

void StateAdapter::enrich_entities(std::vector<halvern_model::EntitySnapshot>& /*entities*/) const {}

CapabilitySnapshot StateAdapter::capability_snapshot(std::uint64_t now_millis) const {
  return adapter_capability_snapshot(*state_, capability_kind(), now_millis);
}

CapabilityHealth StateAdapter::capability_health() const {
  const CapabilityKind kind = capability_kind();
  return state_->with([&](const AdapterState& s) {
    return adapters::capability_health(s, kind, halvern_time::now_millis());
  });
}

void ChromiumAdapter::refresh_cache() const { refresh_chromium_cache(state()); }
void DockerAdapter::refresh_cache() const { refresh_docker_cache(state()); }

// These sources have no cache refresh yet; their passes contact nothing.
void HelperAdapter::refresh_cache() const {}
void EndpointSecurityAdapter::refresh_cache() const {}
void TarnelAdapter::refresh_cache() const {}

}  // namespace halvern_core::adapters
