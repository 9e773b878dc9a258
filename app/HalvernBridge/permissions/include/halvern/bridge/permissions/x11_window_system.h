// halvern/bridge/permissions/x11_window_system.h
//
// The window system of an X11 session: the root window's EWMH properties, as the window
// manager keeps them (_NET_SUPPORTED, _NET_ACTIVE_WINDOW), and the active window's
// _NET_WM_PID, WM_CLASS, _NET_WM_NAME and WM_NAME, read over xcb.
//
// It connects to $DISPLAY on first use, and again on the next call after the connection
// broke; a connect that failed is tried again no sooner than reconnectDelay later, so a
// display that does not answer costs one attempt per delay, not one per refresh. Under
// XDG_SESSION_TYPE=wayland it never connects: Wayland tells no client which window is
// active, and XWayland would only know the X clients.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "halvern/bridge/permissions/window_system.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/environment.h"

namespace halvern_bridge {

struct X11WindowSystemOptions {
  // XDG_SESSION_TYPE is read from here at construction, DISPLAY at each connect.
  halvern_platform::EnvironmentLookup environment = halvern_platform::process_environment();
  std::chrono::nanoseconds reconnectDelay = std::chrono::seconds(5);
  const halvern_platform::Clock* clock = &halvern_platform::system_clock();
};

class X11WindowSystem final : public WindowSystem {
 public:
  explicit X11WindowSystem(X11WindowSystemOptions options = {});
  ~X11WindowSystem() override;
  X11WindowSystem(const X11WindowSystem&) = delete;
  X11WindowSystem& operator=(const X11WindowSystem&) = delete;

  [[nodiscard]] WindowSupport support() override;
  [[nodiscard]] std::optional<ActiveWindow> activeWindow() override;
  [[nodiscard]] std::optional<std::string> windowTitle(std::uint32_t window) override;

  // Connects tried so far, successful or not.
  [[nodiscard]] int connectionAttempts() const { return connectionAttempts_; }

 private:
  struct Server;
  // The live connection, made when none is held and the delay allows; null when there
  // is no server to ask.
  Server* server();
  void dropServer();

  X11WindowSystemOptions options_;
  bool wayland_ = false;
  std::unique_ptr<Server> server_;
  std::optional<std::chrono::nanoseconds> lastFailedConnect_;
  int connectionAttempts_ = 0;
};

}  // namespace halvern_bridge
