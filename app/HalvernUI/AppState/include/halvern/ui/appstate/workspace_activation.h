// halvern/ui/appstate/workspace_activation.h
//
// Tells when another window becomes the active one. On X11 it watches the root window's
// _NET_ACTIVE_WINDOW (PropertyChangeMask, PropertyNotify) through a native event filter
// on Qt's xcb connection; it fires for window switches inside one application too, which
// the frontmost signatures absorb. Under Wayland or offscreen there is nothing to watch
// and makeWorkspaceActivationObserver gives none; the refresh loop's probe still runs.
//
//   auto observer = makeWorkspaceActivationObserver([&] { state.publishFrontmostState(true); });
//   // lives until released; main thread only
#pragma once

#include <functional>
#include <memory>

namespace halvern_ui {

class WorkspaceActivationObserver {
 public:
  virtual ~WorkspaceActivationObserver() = default;
};

// None unless the QGuiApplication runs on xcb.
[[nodiscard]] std::unique_ptr<WorkspaceActivationObserver> makeWorkspaceActivationObserver(
    std::function<void()> onActivation);

}  // namespace halvern_ui
