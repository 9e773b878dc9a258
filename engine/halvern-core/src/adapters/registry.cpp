/*
 * Builds the set of adapters and refreshes their caches in parallel, one thread for an adapter
 * whose capability allows it. Grants are checked on the calling thread, the work runs on the
 * spawned threads, and failures travel back through per-adapter slots. The slots are read after
 * the join, so a refresh takes as long as its slowest adapter.
 */
#include "halvern/core/adapters/registry.h"

#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "halvern/core/adapters/adapters.h"

namespace halvern_core::adapters::registry {

using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;

namespace {

// A kind missing from the map counts as not granted.
bool granted(const CapabilityMap& capabilities, CapabilityKind kind) {
  const auto found = capabilities.find(kind);
  return found != capabilities.end() && found->second.state == CapabilityState::Granted;
}

}  // namespace

// Endpoint security has two ways in: with the helper Granted and EndpointSecurity absent from the
// map, its adapter still refreshes.
bool adapter_should_refresh(CapabilityKind kind, const CapabilityMap& capabilities) {
  if (kind == CapabilityKind::EndpointSecurity) {
    return granted(capabilities, kind) || granted(capabilities, CapabilityKind::PrivilegedHelper);
  }
  return granted(capabilities, kind);
}

AdapterRegistry::AdapterRegistry(const SharedAdapterState& state)
    : adapters_{std::make_shared<ChromiumAdapter>(state), std::make_shared<DockerAdapter>(state),
                std::make_shared<HelperAdapter>(state),
                std::make_shared<EndpointSecurityAdapter>(state),
                std::make_shared<TarnelAdapter>(state)} {}

AdapterRegistry::AdapterRegistry(AdapterList adapters) : adapters_(std::move(adapters)) {}

std::expected<void, std::string> AdapterRegistry::refresh_caches(
    const CapabilityMap& capabilities) const {
  // One failure slot per adapter, written only by that adapter's thread before it ends.
  std::vector<std::optional<std::string>> failures(adapters_.size());
  std::vector<std::thread> threads;
  // Room for every thread up front, so emplace_back never reallocates while earlier threads run.
  threads.reserve(adapters_.size());
  for (std::size_t i = 0; i < adapters_.size(); ++i) {
    const auto& adapter = adapters_[i];
    if (!adapter_should_refresh(adapter->capability_kind(), capabilities)) continue;
    try {
      threads.emplace_back([&adapter, &failure = failures[i]] {
        try {
          adapter->refresh_cache();
        } catch (const std::exception& error) {
          failure = std::string(adapter->name()) + " refresh failed: " + error.what();
        } catch (...) {
          failure = std::string(adapter->name()) + " refresh failed: unknown exception";
        }
      });
    } catch (const std::system_error& error) {
      failures[i] = std::string(adapter->name()) + " refresh thread not started: " + error.what();
    }
  }
  for (auto& thread : threads) thread.join();
  // The first failure in registry order is returned, whichever thread failed first; later ones are
  // dropped.
  for (auto& failure : failures) {
    if (failure) return std::unexpected(std::move(*failure));
  }
  return {};
}

}  // namespace halvern_core::adapters::registry
