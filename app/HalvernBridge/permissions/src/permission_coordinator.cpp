#include "halvern/bridge/permissions/permission_coordinator.h"

#include <unistd.h>

#include <string_view>
#include <utility>

#include "halvern/bridge/permissions/x11_window_system.h"
#include "halvern/identity/facts_reader.h"
#include "process_identity.h"

namespace halvern_bridge {

using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;

namespace {

constexpr std::string_view kUnknownAppName = "Unknown App";

halvern_identity::platform::XdgEnvironment xdgEnvironment(
    const halvern_platform::EnvironmentLookup& environment) {
  return {environment("HOME"), environment("XDG_DATA_HOME"), environment("XDG_DATA_DIRS")};
}

}  // namespace

PermissionCoordinator::PermissionCoordinator() : PermissionCoordinator(PermissionCoordinatorOptions{}) {}

PermissionCoordinator::PermissionCoordinator(PermissionCoordinatorOptions options)
    : options_(std::move(options)) {
  if (!options_.clock) options_.clock = &halvern_platform::system_clock();
  if (!options_.environment) options_.environment = halvern_platform::process_environment();
  if (!options_.windowSystem) {
    X11WindowSystemOptions x11;
    x11.environment = options_.environment;
    x11.clock = options_.clock;
    options_.windowSystem = std::make_shared<X11WindowSystem>(std::move(x11));
  }
  applicationDirectories_ =
      halvern_identity::platform::application_directories(xdgEnvironment(options_.environment));
}

PermissionCoordinator::Time PermissionCoordinator::now() const { return options_.clock->monotonic(); }

PermissionResult PermissionCoordinator::currentStatus(CapabilityKind kind) {
  switch (kind) {
    case CapabilityKind::Accessibility:
      return accessibilityResult(windowSupport(now()), false);
    case CapabilityKind::FullDiskAccess:
      return fullDiskAccessStatus();
    case CapabilityKind::AppleAutomation:
      return {CapabilityState::Unavailable,
              "Automation is not probed automatically. Use Request to run an explicit probe."};
    case CapabilityKind::ChromiumDebug:
    case CapabilityKind::DockerSocket:
    case CapabilityKind::PrivilegedHelper:
    case CapabilityKind::Tarnel:
    case CapabilityKind::EndpointSecurity:
      break;
  }
  return {CapabilityState::Requested, "Capability status is managed by the runtime adapter."};
}

PermissionResult PermissionCoordinator::request(CapabilityKind kind) {
  switch (kind) {
    case CapabilityKind::Accessibility:
      return accessibilityResult(refreshWindowSupport(now()), true);
    case CapabilityKind::FullDiskAccess:
      return {CapabilityState::Requested,
              "Add your user to the systemd-journal group to read the system journal, or configure "
              "the privileged helper for other users' processes."};
    case CapabilityKind::AppleAutomation:
      return automationProbe();
    case CapabilityKind::ChromiumDebug:
      return {CapabilityState::Requested,
              "Enable a Chromium remote debugging endpoint and restart the app."};
    case CapabilityKind::DockerSocket:
      return dockerSocketStatus();
    case CapabilityKind::PrivilegedHelper:
      return {CapabilityState::Requested,
              "Configure a helper path and run the helper with elevated privileges when deeper "
              "attribution is required."};
    case CapabilityKind::Tarnel:
      return tarnelStatus();
    case CapabilityKind::EndpointSecurity:
      break;
  }
  return {CapabilityState::Requested,
          "The process-event helper requires the privileged helper's process-event monitor with elevated "
          "privileges."};
}

PermissionResult PermissionCoordinator::accessibilityResult(WindowSupport support,
                                                            bool requested) const {
  switch (support) {
    case WindowSupport::activeWindow:
      return {CapabilityState::Granted, requested ? "Window information is available."
                                                  : "Window information is currently available."};
    case WindowSupport::wayland:
      return {CapabilityState::Unavailable, "Window titles are not available under Wayland."};
    case WindowSupport::noActiveWindow:
      break;
  }
  return {CapabilityState::Unavailable,
          "Window titles need an X11 window manager that publishes the active window."};
}

WindowSupport PermissionCoordinator::windowSupport(Time now) {
  if (accessibilityTrustCache_ &&
      now - accessibilityTrustCache_->checkedAt < kAccessibilityTrustCacheInterval) {
    return accessibilityTrustCache_->support;
  }
  return refreshWindowSupport(now);
}

WindowSupport PermissionCoordinator::refreshWindowSupport(Time now) {
  const WindowSupport support = options_.windowSystem->support();
  accessibilityTrustCache_ = TrustEntry{now, support};
  return support;
}

bool PermissionCoordinator::canReadFocusedWindowTitle(const std::optional<std::string>& bundleId) {
  return canReadFocusedWindowTitle(bundleId, now());
}

bool PermissionCoordinator::canReadFocusedWindowTitle(const std::optional<std::string>& bundleId,
                                                      Time now) {
  (void)bundleId;  // every application's windows alike, this one's among them
  return windowSupport(now) == WindowSupport::activeWindow;
}

std::optional<std::string> PermissionCoordinator::currentFocusedWindowTitle(
    std::int32_t processIdentifier, const std::optional<std::string>& bundleId) {
  // The window the frontmost observation just read, so that the title and the frontmost
  // application come from one reading of _NET_ACTIVE_WINDOW; without one, a new reading.
  return focusedWindowTitle(processIdentifier, bundleId, now(), std::exchange(observedWindow_, std::nullopt));
}

std::optional<std::string> PermissionCoordinator::focusedWindowTitle(
    std::int32_t processIdentifier, const std::optional<std::string>& bundleId, Time now,
    const std::optional<ActiveWindow>& active) {
  if (cachedWindowTitle_ && cachedWindowTitle_->processIdentifier == processIdentifier &&
      now - cachedWindowTitle_->checkedAt < kWindowTitleCacheInterval) {
    return cachedWindowTitle_->title;
  }
  if (!canReadFocusedWindowTitle(bundleId, now)) return std::nullopt;
  const std::optional<ActiveWindow> window = active ? active : options_.windowSystem->activeWindow();
  // Another process's window is in front (or none is): nothing to say about this one.
  if (!window || window->processIdentifier != processIdentifier) return std::nullopt;
  std::optional<std::string> title = options_.windowSystem->windowTitle(window->window);
  cachedWindowTitle_ = TitleEntry{now, processIdentifier, title};
  return title;
}

std::optional<FrontmostAppObservation> PermissionCoordinator::currentFrontmostAppObservation(
    bool includeWindowTitle) {
  const Time checkedAt = now();
  observedWindow_.reset();
  // An active window that no window manager vouches for may be one a crashed manager left.
  if (windowSupport(checkedAt) != WindowSupport::activeWindow) return std::nullopt;
  const std::optional<ActiveWindow> active = options_.windowSystem->activeWindow();
  if (!active || !active->processIdentifier) return std::nullopt;
  observedWindow_ = active;
  const std::int32_t pid = *active->processIdentifier;
  detail::ProcessIdentity identity =
      detail::readProcessIdentity(options_.files, applicationDirectories_, pid);

  std::string appName;
  if (identity.desktopName) {
    appName = *identity.desktopName;
  } else if (active->windowClass && !active->windowClass->empty()) {
    appName = *active->windowClass;
  } else if (identity.commandName) {
    appName = *identity.commandName;
  } else if (identity.desktopId) {
    appName = *identity.desktopId;
  } else {
    appName = kUnknownAppName;
  }
  std::optional<std::string> title;
  if (includeWindowTitle) title = focusedWindowTitle(pid, identity.desktopId, checkedAt, active);
  return FrontmostAppObservation{pid, std::move(appName), std::move(identity.desktopId),
                                 std::move(identity.executablePath), std::move(title)};
}

}  // namespace halvern_bridge
