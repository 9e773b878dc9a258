// The environment of a state over the real engine: defaults of the test's own, no screen
// and no observer of other applications.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/workspace_activation.h"
#include "halvern/ui/settings/user_defaults.h"

namespace halvern_ui::testing {

inline AppStateEnvironment realEngineEnvironment(UserDefaults& defaults) {
  AppStateEnvironment environment;
  environment.defaults = &defaults;
  environment.lagMonitor.screenRefreshRate = [] { return std::optional<double>(); };
  environment.workspaceActivation =
      [](std::function<void()>) -> std::unique_ptr<WorkspaceActivationObserver> { return nullptr; };
  return environment;
}

}  // namespace halvern_ui::testing
