// halvern/bridge/permissions/permission_coordinator.h
//
// What the application may use on this machine, asked for on the user's request, and
// which window is in front. The application makes one coordinator at start-up, reports
// its answers to the engine as capability states and feeds the frontmost observation to
// the engine on every refresh; it calls it on the main thread only.
//
//   halvern_bridge::PermissionCoordinator permissions;   // this machine
//   auto access = permissions.currentStatus(halvern_model::CapabilityKind::Accessibility);
//   if (auto front = permissions.currentFrontmostAppObservation(true)) ... front->appName ...
//
// On Linux "Accessibility" means that the active window can be known: an X server whose
// window manager publishes _NET_ACTIVE_WINDOW. The frontmost application is the process
// of that window, named by its desktop entry; its window title is cached for 10 seconds
// per process and the trust answer for 60. Every public operation reads the clock once.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/bridge/permissions/window_system.h"
#include "halvern/model/capability.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/dbus.h"
#include "halvern/platform/environment.h"
#include "halvern/platform/file_reader.h"

namespace halvern_bridge {

struct PermissionResult {
  halvern_model::CapabilityState state;
  std::string detail;
  friend bool operator==(const PermissionResult&, const PermissionResult&) = default;
};

struct FrontmostAppObservation {
  std::int32_t processIdentifier;
  std::string appName;
  std::optional<std::string> bundleId;        // the desktop-file id ("firefox-esr")
  std::optional<std::string> executablePath;
  std::optional<std::string> windowTitle;
  friend bool operator==(const FrontmostAppObservation&, const FrontmostAppObservation&) = default;
};

// Where the coordinator looks; the defaults are this machine's.
struct PermissionCoordinatorOptions {
  const halvern_platform::Clock* clock = &halvern_platform::system_clock();
  // The root of /proc, /etc/machine-id, the journal folders, /var/run/docker.sock, the
  // home folder and the application folders.
  halvern_platform::FileReader files;
  // HOME, XDG_DATA_HOME and XDG_DATA_DIRS (and, for the default window system, DISPLAY
  // and XDG_SESSION_TYPE).
  halvern_platform::EnvironmentLookup environment = halvern_platform::process_environment();
  // Null: an X11WindowSystem over environment.
  std::shared_ptr<WindowSystem> windowSystem;
  // Opens the session bus for the automation probe. Null: the session bus of this
  // process, with a 2-second connect.
  std::function<std::expected<halvern_platform::dbus::Connection, halvern_platform::dbus::Error>()>
      sessionBus;
};

class PermissionCoordinator {
 public:
  static constexpr std::chrono::seconds kAccessibilityTrustCacheInterval{60};
  static constexpr std::chrono::seconds kWindowTitleCacheInterval{10};
  // Each call of the automation probe waits this long at most.
  static constexpr std::chrono::seconds kAutomationCallTimeout{2};

  PermissionCoordinator();
  explicit PermissionCoordinator(PermissionCoordinatorOptions options);

  // The state of one capability, without any prompt or probe that could disturb the user.
  [[nodiscard]] PermissionResult currentStatus(halvern_model::CapabilityKind kind);
  // The user's explicit request for one capability: re-checks, probes or explains.
  [[nodiscard]] PermissionResult request(halvern_model::CapabilityKind kind);

  // The process of the active window; none when the window manager publishes no active
  // window, none is active or it names no process. With includeWindowTitle, the title as
  // currentFocusedWindowTitle gives it. The window read is kept for the next
  // currentFocusedWindowTitle.
  [[nodiscard]] std::optional<FrontmostAppObservation> currentFrontmostAppObservation(
      bool includeWindowTitle);
  // The active window's title when that window belongs to processIdentifier: the window
  // the last currentFrontmostAppObservation read, once, else the one active now.
  [[nodiscard]] std::optional<std::string> currentFocusedWindowTitle(
      std::int32_t processIdentifier, const std::optional<std::string>& bundleId);
  // Whether the active window can be known; this application's own windows are read too.
  [[nodiscard]] bool canReadFocusedWindowTitle(const std::optional<std::string>& bundleId);

 private:
  using Time = std::chrono::nanoseconds;  // the clock's monotonic reading
  struct TrustEntry {
    Time checkedAt;
    WindowSupport support;
  };
  struct TitleEntry {
    Time checkedAt;
    std::int32_t processIdentifier;
    std::optional<std::string> title;
  };

  [[nodiscard]] Time now() const;
  [[nodiscard]] WindowSupport windowSupport(Time now);
  [[nodiscard]] WindowSupport refreshWindowSupport(Time now);
  [[nodiscard]] bool canReadFocusedWindowTitle(const std::optional<std::string>& bundleId,
                                               Time now);
  // active: the window already asked for in this call, if any.
  [[nodiscard]] std::optional<std::string> focusedWindowTitle(
      std::int32_t processIdentifier, const std::optional<std::string>& bundleId, Time now,
      const std::optional<ActiveWindow>& active);
  [[nodiscard]] PermissionResult accessibilityResult(WindowSupport support, bool requested) const;
  [[nodiscard]] PermissionResult fullDiskAccessStatus() const;
  [[nodiscard]] PermissionResult automationProbe() const;
  [[nodiscard]] PermissionResult dockerSocketStatus() const;
  [[nodiscard]] PermissionResult tarnelStatus() const;
  [[nodiscard]] std::string hostPath(std::string_view path) const;

  std::optional<TrustEntry> accessibilityTrustCache_;
  std::optional<TitleEntry> cachedWindowTitle_;
  std::optional<ActiveWindow> observedWindow_;
  PermissionCoordinatorOptions options_;
  std::vector<std::string> applicationDirectories_;
};

}  // namespace halvern_bridge
