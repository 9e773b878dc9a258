// halvern/core/adapters/adapters.h
//
// The five adapter types. Each holds a clone of the shared state handle and nothing
// else; name, capability kind and refresh are its own, the rest is common.
//
//   name                 capability kind     refresh
//   "Chromium"           chromium-debug      Chromium page cache
//   "Docker"             docker-socket       refresh_docker_cache
//   "Privileged Helper"  privileged-helper   helper process sample
//   "Process-event helper"  endpoint-security   endpoint-security sample
//   "Tarnel"             tarnel              Tarnel snapshot
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "halvern/core/adapter_trait.h"
#include "halvern/core/adapters/state.h"

namespace halvern_core::adapters {

// What every adapter does alike: no enrichment of its own, capability snapshot and
// health from the shared state.
class StateAdapter : public adapter_trait::Adapter {
 public:
  explicit StateAdapter(SharedAdapterState state) : state_(std::move(state)) {}
  void enrich_entities(std::vector<halvern_model::EntitySnapshot>& entities) const override;
  [[nodiscard]] halvern_model::CapabilitySnapshot capability_snapshot(
      std::uint64_t now_millis) const override;
  [[nodiscard]] halvern_model::CapabilityHealth capability_health() const override;

 protected:
  [[nodiscard]] AdapterStateCell& state() const { return *state_; }

 private:
  SharedAdapterState state_;
};

class ChromiumAdapter final : public StateAdapter {
 public:
  using StateAdapter::StateAdapter;
  [[nodiscard]] std::string_view name() const override { return "Chromium"; }
  [[nodiscard]] halvern_model::CapabilityKind capability_kind() const override {
    return halvern_model::CapabilityKind::ChromiumDebug;
  }
  void refresh_cache() const override;
};

class DockerAdapter final : public StateAdapter {
 public:
  using StateAdapter::StateAdapter;
  [[nodiscard]] std::string_view name() const override { return "Docker"; }
  [[nodiscard]] halvern_model::CapabilityKind capability_kind() const override {
    return halvern_model::CapabilityKind::DockerSocket;
  }
  void refresh_cache() const override;
};

class HelperAdapter final : public StateAdapter {
 public:
  using StateAdapter::StateAdapter;
  [[nodiscard]] std::string_view name() const override { return "Privileged Helper"; }
  [[nodiscard]] halvern_model::CapabilityKind capability_kind() const override {
    return halvern_model::CapabilityKind::PrivilegedHelper;
  }
  void refresh_cache() const override;
};

class EndpointSecurityAdapter final : public StateAdapter {
 public:
  using StateAdapter::StateAdapter;
  [[nodiscard]] std::string_view name() const override { return "Process-event helper"; }
  [[nodiscard]] halvern_model::CapabilityKind capability_kind() const override {
    return halvern_model::CapabilityKind::EndpointSecurity;
  }
  void refresh_cache() const override;
};

class TarnelAdapter final : public StateAdapter {
 public:
  using StateAdapter::StateAdapter;
  [[nodiscard]] std::string_view name() const override { return "Tarnel"; }
  [[nodiscard]] halvern_model::CapabilityKind capability_kind() const override {
    return halvern_model::CapabilityKind::Tarnel;
  }
  void refresh_cache() const override;
};

}  // namespace halvern_core::adapters
