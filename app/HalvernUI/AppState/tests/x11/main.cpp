// The X11 tests run against a server of their own: Xvfb on a display it picks, with
// openbox as the window manager (it publishes _NET_ACTIVE_WINDOW), then a QGuiApplication
// on xcb. Both run in process groups of their own, ended with the tests.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/pipe.h"

// Qt's xcb platform keeps a libdbus buffer until exit (its accessibility and theme
// connections); the leak checker of the sanitizer tree is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

// The screen's size and depth; a program whose windows need more space names its own.
#ifndef HALVERN_X11_TEST_SCREEN
#define HALVERN_X11_TEST_SCREEN "800x600x24"
#endif

namespace {

using halvern_platform::testing::ChildGroup;
using halvern_platform::testing::ChildSpawn;

// Xvfb, and in display the display it announces on the pipe (empty if none).
std::unique_ptr<ChildGroup> startServer(std::string& display) {
  halvern_platform::testing::Pipe ready;
  auto server = std::make_unique<ChildGroup>(ChildSpawn{
      .argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", HALVERN_X11_TEST_SCREEN},
      .passed = {{ready.write.get(), 3}}});
  ready.write.reset();
  char c;
  while (read(ready.read.get(), &c, 1) == 1 && c != '\n') display += c;
  if (!display.empty()) display.insert(0, ":");
  return server;
}

// Waits until a window manager has claimed the screen (_NET_SUPPORTING_WM_CHECK set).
bool waitForWindowManager(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!xcb_connection_has_error(connection)) {
      const char name[] = "_NET_SUPPORTING_WM_CHECK";
      auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
      xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
      bool claimed = false;
      if (atom != nullptr && atom->atom != XCB_NONE) {
        auto* property = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        claimed = property != nullptr && xcb_get_property_value_length(property) > 0;
        std::free(property);
      }
      std::free(atom);
      xcb_disconnect(connection);
      if (claimed) return true;
    } else {
      xcb_disconnect(connection);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Whether the window manager takes a new window in hand: a probe window, mapped, must show
// up in _NET_CLIENT_LIST. openbox claims the screen before its start-up is over and can
// lose a map request that arrives meanwhile (about one start in six here): that window
// then stays unmapped for good. The probe is mapped again each second until it is managed,
// so the tests' own windows come only after openbox serves map requests.
bool windowManagerManages(std::chrono::milliseconds patience) {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const char name[] = "_NET_CLIENT_LIST";
  auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
  const xcb_window_t probe = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 16, 16, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(connection, probe);
  xcb_flush(connection);
  bool managed = false;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto remap = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (atom != nullptr && !managed && std::chrono::steady_clock::now() < deadline) {
    if (std::chrono::steady_clock::now() >= remap) {
      xcb_unmap_window(connection, probe);
      xcb_map_window(connection, probe);
      xcb_flush(connection);
      remap += std::chrono::seconds(1);
    }
    auto* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1024), nullptr);
    if (property != nullptr) {
      const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(property));
      const int count = xcb_get_property_value_length(property) / static_cast<int>(sizeof(xcb_window_t));
      for (int i = 0; i < count; ++i) managed = managed || windows[i] == probe;
      std::free(property);
    }
    if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::free(atom);
  xcb_destroy_window(connection, probe);
  xcb_flush(connection);
  xcb_disconnect(connection);
  return managed;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases (as the build does) needs no server.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  std::string display;
  const auto server = startServer(display);
  if (display.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", display.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // openbox sometimes finds the new display not yet open to it and gives up at once; it is
  // started again until it has claimed the screen and taken a probe window in hand.
  std::unique_ptr<ChildGroup> manager;
  bool claimed = false;
  for (int attempt = 0; attempt < 20 && !claimed; ++attempt) {
    if (manager && manager->wait_for(std::chrono::milliseconds(0))) manager.reset();
    if (!manager) manager = std::make_unique<ChildGroup>(ChildSpawn{.argv = {"openbox", "--sm-disable"}});
    if (!waitForWindowManager(std::chrono::milliseconds(1500))) continue;
    claimed = windowManagerManages(std::chrono::milliseconds(10'000));
    // Stuck: its own TERM handler may never run.
    if (!claimed) manager->end(std::chrono::milliseconds(0));
  }
  int result = 1;
  if (claimed) {
    QGuiApplication application(argc, argv);
    result = RUN_ALL_TESTS();
  } else {
    std::fprintf(stderr, "openbox did not claim the screen\n");
  }
  return result;
}
