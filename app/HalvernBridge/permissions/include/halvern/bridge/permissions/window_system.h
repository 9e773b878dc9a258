// halvern/bridge/permissions/window_system.h
//
// What the permission coordinator asks of the window system: whether the active window
// can be known at all, which window is active with the process that owns it, and a
// window's title. The real one speaks X11 EWMH over xcb; tests give a fake.
//
//   halvern_bridge::X11WindowSystem windows({halvern_platform::process_environment()});
//   if (windows.support() == halvern_bridge::WindowSupport::activeWindow) {
//     if (auto active = windows.activeWindow()) ... active->processIdentifier ...
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace halvern_bridge {

enum class WindowSupport {
  activeWindow,    // an X server answers and its window manager publishes the active window
  noActiveWindow,  // no X server, or no window manager that publishes the active window
  wayland,         // a Wayland session: no client may learn the active window
};

struct ActiveWindow {
  std::uint32_t window = 0;
  std::optional<std::int32_t> processIdentifier;  // _NET_WM_PID, when set and positive
  std::optional<std::string> windowClass;         // WM_CLASS's class part, valid UTF-8, capped
};

// Titles longer than this are cut (at a character boundary).
inline constexpr std::size_t kWindowTitleLimit = 64 * 1024;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  [[nodiscard]] virtual WindowSupport support() = 0;
  // None when nothing is active or the server cannot be asked.
  [[nodiscard]] virtual std::optional<ActiveWindow> activeWindow() = 0;
  // _NET_WM_NAME, else WM_NAME, as valid UTF-8 of at most kWindowTitleLimit bytes; none
  // when the window has neither, is gone or cannot be asked.
  [[nodiscard]] virtual std::optional<std::string> windowTitle(std::uint32_t window) = 0;
};

}  // namespace halvern_bridge
