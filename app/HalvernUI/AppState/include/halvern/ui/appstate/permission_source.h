// halvern/ui/appstate/permission_source.h
//
// What the application state asks of the permission coordinator: the three permission
// states it reports at start, and the frontmost application with its window title. An
// interface, so that tests give scripted answers; CoordinatorPermissions is the real one.
//
//   halvern_bridge::PermissionCoordinator coordinator;
//   CoordinatorPermissions permissions(coordinator);
//   AppState state(bridge, permissions);
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "halvern/bridge/permissions/permission_coordinator.h"

namespace halvern_ui {

class PermissionSource {
 public:
  virtual ~PermissionSource() = default;
  [[nodiscard]] virtual halvern_bridge::PermissionResult currentStatus(
      halvern_model::CapabilityKind kind) = 0;
  [[nodiscard]] virtual std::optional<halvern_bridge::FrontmostAppObservation>
  currentFrontmostAppObservation(bool includeWindowTitle) = 0;
  [[nodiscard]] virtual bool canReadFocusedWindowTitle(const std::optional<std::string>& bundleId) = 0;
  [[nodiscard]] virtual std::optional<std::string> currentFocusedWindowTitle(
      std::int32_t processIdentifier, const std::optional<std::string>& bundleId) = 0;
  // The user's explicit request for one capability (a prompt or a probe); a source that
  // cannot ask answers with the current status.
  [[nodiscard]] virtual halvern_bridge::PermissionResult request(halvern_model::CapabilityKind kind) {
    return currentStatus(kind);
  }
};

class CoordinatorPermissions final : public PermissionSource {
 public:
  explicit CoordinatorPermissions(halvern_bridge::PermissionCoordinator& coordinator)
      : coordinator_(coordinator) {}
  halvern_bridge::PermissionResult currentStatus(halvern_model::CapabilityKind kind) override {
    return coordinator_.currentStatus(kind);
  }
  std::optional<halvern_bridge::FrontmostAppObservation> currentFrontmostAppObservation(
      bool includeWindowTitle) override {
    return coordinator_.currentFrontmostAppObservation(includeWindowTitle);
  }
  bool canReadFocusedWindowTitle(const std::optional<std::string>& bundleId) override {
    return coordinator_.canReadFocusedWindowTitle(bundleId);
  }
  std::optional<std::string> currentFocusedWindowTitle(
      std::int32_t processIdentifier, const std::optional<std::string>& bundleId) override {
    return coordinator_.currentFocusedWindowTitle(processIdentifier, bundleId);
  }
  halvern_bridge::PermissionResult request(halvern_model::CapabilityKind kind) override {
    return coordinator_.request(kind);
  }

 private:
  halvern_bridge::PermissionCoordinator& coordinator_;
};

}  // namespace halvern_ui
