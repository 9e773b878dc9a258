// The application state's services as the state benchmarks need them: no permissions,
// no frontmost window, and a scheduler that runs nothing later (each pass drives the
// tick itself), and the environment of such a state.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/permission_source.h"
#include "halvern/ui/appstate/workspace_activation.h"

namespace halvern_bench {

class NoPermissions final : public halvern_ui::PermissionSource {
 public:
  halvern_bridge::PermissionResult currentStatus(halvern_model::CapabilityKind) override {
    return {halvern_model::CapabilityState::Unknown, ""};
  }
  std::optional<halvern_bridge::FrontmostAppObservation> currentFrontmostAppObservation(bool) override {
    return std::nullopt;
  }
  bool canReadFocusedWindowTitle(const std::optional<std::string>&) override { return false; }
  std::optional<std::string> currentFocusedWindowTitle(std::int32_t,
                                                       const std::optional<std::string>&) override {
    return std::nullopt;
  }
};

class NoScheduler final : public halvern_ui::TaskScheduler {
 public:
  void runAfter(std::chrono::milliseconds, QObject*, std::function<void()>) override {}
};

// The environment of a state that runs its steps on scheduler and reads defaults: no
// screen, no other application's activation, always active.
inline halvern_ui::AppStateEnvironment quietEnvironment(halvern_ui::TaskScheduler& scheduler,
                                                        halvern_ui::UserDefaults& defaults) {
  halvern_ui::AppStateEnvironment environment;
  environment.scheduler = &scheduler;
  environment.defaults = &defaults;
  environment.lagMonitor.screenRefreshRate = [] { return std::optional<double>(); };
  environment.workspaceActivation =
      [](std::function<void()>) -> std::unique_ptr<halvern_ui::WorkspaceActivationObserver> { return nullptr; };
  environment.applicationIsActive = [] { return true; };
  return environment;
}

}  // namespace halvern_bench
