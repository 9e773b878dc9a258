/*
 * Tells a callback about changes of _NET_ACTIVE_WINDOW on the X11 root window. The factory first
 * finds Qt's own xcb connection, the root window and the atom, and returns null when one of them
 * is not to be had, as on a platform other than X11. The observer then selects property changes on
 * the root and filters Qt's native events until it is destroyed.
 */
#include "halvern/ui/appstate/workspace_activation.h"

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

namespace halvern_ui {
namespace {

class X11ActiveWindowObserver final : public WorkspaceActivationObserver,
                                      public QAbstractNativeEventFilter {
 public:
  X11ActiveWindowObserver(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t activeWindow,
                          std::function<void()> onActivation)
      : root_(root), activeWindow_(activeWindow), onActivation_(std::move(onActivation)) {
    // Keep whatever Qt already selects on the root window, and add property changes.
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    auto cookie = xcb_get_window_attributes(connection, root);
    if (auto* reply = xcb_get_window_attributes_reply(connection, cookie, nullptr)) {
      mask |= reply->your_event_mask;
      std::free(reply);
    }
    // This call replaces this client's whole event mask on the window, hence the merge with the
    // current mask above.
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  ~X11ActiveWindowObserver() override {
    // The observer may outlive the application object, and then there is nothing to unregister
    // from.
    if (QCoreApplication::instance() != nullptr) {
      QCoreApplication::instance()->removeNativeEventFilter(this);
    }
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client. Masking it lets 28 and 156 both count as a
    // property notification.
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
    const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (property->window == root_ && property->atom == activeWindow_) onActivation_();
    // False even after a match, so that Qt goes on handling the event itself.
    return false;
  }

 private:
  xcb_window_t root_;
  xcb_atom_t activeWindow_;
  std::function<void()> onActivation_;
};

}  // namespace

std::unique_ptr<WorkspaceActivationObserver> makeWorkspaceActivationObserver(
    std::function<void()> onActivation) {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (application == nullptr) return nullptr;
  auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return nullptr;
  xcb_connection_t* connection = x11->connection();
  const xcb_setup_t* setup = xcb_get_setup(connection);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  if (screens.rem == 0) return nullptr;
  constexpr const char kName[] = "_NET_ACTIVE_WINDOW";
  // The 0 asks the server to create the atom if it does not exist yet, so a window manager started
  // later uses the same one.
  auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(kName)), kName);
  auto* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return nullptr;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  // Only the root of the first screen is watched.
  return std::make_unique<X11ActiveWindowObserver>(connection, screens.data->root, atom,
                                                   std::move(onActivation));
}

}  // namespace halvern_ui
