#include "halvern/core/adapters/adapters.h"

#include "halvern/core/adapters/capability.h"
#include "halvern/core/adapters/chromium.h"
#include "halvern/core/adapters/docker.h"
#include "halvern/core/adapters/endpoint_security.h"
#include "halvern/core/adapters/privileged_helper.h"
#include "halvern/core/adapters/tarnel.h"
#include "halvern/time/time.h"

namespace halvern_core::adapters {

using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;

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
void HelperAdapter::refresh_cache() const { refresh_privileged_helper_cache(state()); }
void EndpointSecurityAdapter::refresh_cache() const { refresh_endpoint_security_cache(state()); }
void TarnelAdapter::refresh_cache() const { refresh_tarnel_cache(state()); }

}  // namespace halvern_core::adapters
