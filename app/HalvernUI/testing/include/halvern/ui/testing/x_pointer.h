// The pointer of the test's X display, moved and pressed through XTEST as a device would
// move it: what the window sees is the server's own input, not an event Qt made up.
// Users link xcb.
#pragma once

#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QPoint>
#include <cstdint>
#include <cstdlib>

namespace halvern_ui::testing {

class XPointer {
 public:
  XPointer() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const auto* extension = xcb_get_extension_data(connection_, &xtest_);
    usable_ = extension != nullptr && extension->present;
  }
  ~XPointer() { xcb_disconnect(connection_); }
  XPointer(const XPointer&) = delete;
  XPointer& operator=(const XPointer&) = delete;

  [[nodiscard]] bool usable() const { return usable_; }
  void moveTo(QPoint at) { send(kMotionNotify, 0, at); }
  void press(std::uint8_t button) { send(kButtonPress, button, {}); }
  void release(std::uint8_t button) { send(kButtonRelease, button, {}); }
  void click(QPoint at, std::uint8_t button) {
    moveTo(at);
    press(button);
    release(button);
  }

  static constexpr std::uint8_t kLeft = 1;
  static constexpr std::uint8_t kRight = 3;

 private:
  static constexpr std::uint8_t kButtonPress = 4;
  static constexpr std::uint8_t kButtonRelease = 5;
  static constexpr std::uint8_t kMotionNotify = 6;

  // The request's body after its four header bytes, which xcb fills in.
  struct FakeInput {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t length = 0;
    std::uint8_t type = 0;
    std::uint8_t detail = 0;
    std::uint8_t pad0[2] = {};
    std::uint32_t time = 0;  // now
    std::uint32_t root = 0;
    std::uint8_t pad1[8] = {};
    std::int16_t rootX = 0;
    std::int16_t rootY = 0;
    std::uint8_t pad2[7] = {};
    std::uint8_t device = 0;
  };
  static_assert(sizeof(FakeInput) == 36);

  void send(std::uint8_t type, std::uint8_t detail, QPoint at) {
    FakeInput request;
    request.type = type;
    request.detail = detail;
    request.root = root_;
    request.rootX = static_cast<std::int16_t>(at.x());
    request.rootY = static_cast<std::int16_t>(at.y());
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(request);
    const xcb_protocol_request_t header{.count = 2, .ext = &xtest_, .opcode = 2, .isvoid = 1};
    xcb_send_request(connection_, 0, parts + 2, &header);
    // A round trip: the server has taken the input before the test goes on.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  bool usable_ = false;
  xcb_extension_t xtest_{"XTEST", 0};
};

}  // namespace halvern_ui::testing
