// The X11 window system against a real X server, with the test in the window manager's
// part: it sets _NET_SUPPORTED and _NET_ACTIVE_WINDOW on the root and the properties of
// the windows.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "halvern/bridge/permissions/permission_coordinator.h"
#include "halvern/bridge/permissions/x11_window_system.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/utf8.h"
#include "xvfb_server.h"

namespace halvern_bridge {
namespace {

using halvern_model::CapabilityKind;
using halvern_model::CapabilityState;
using testing::XvfbServer;

// The test's own X client, doing what a window manager does to the root and what
// applications do to their windows.
class WindowManager {
 public:
  // On failure root_ stays XCB_NONE, and the fixture checks connected() before it uses the object.
  explicit WindowManager(const std::string& display) {
    int screenNumber = 0;
    connection_ = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) return;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  // xcb_connect never returns null, and a connection in error has to be released too, so no check
  // is needed. The server destroys this client's windows when it disconnects, so the manager must
  // outlive their use.
  ~WindowManager() { xcb_disconnect(connection_); }

  [[nodiscard]] bool connected() const { return xcb_connection_has_error(connection_) == 0; }
  [[nodiscard]] xcb_window_t root() const { return root_; }

  // A round trip to the server. The 0 asks for the atom to be created if it does not exist yet, so
  // XCB_NONE comes back just when the request fails.
  xcb_atom_t atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    // xcb hands over replies from malloc; freeing a null one does nothing.
    std::free(reply);
    return atom;
  }

  // The window is never mapped. That is enough here, because the active window is whatever the
  // root property names, not what is visible or has the focus. The request may stay in the
  // client's buffer until sync().
  xcb_window_t createWindow() {
    const xcb_window_t window = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    return window;
  }
  void destroy(xcb_window_t window) { xcb_destroy_window(connection_, window); }

  // The length is counted in 32-bit items, not bytes. Earlier contents are replaced, so a second
  // publishActive() leaves a single window in the property.
  void set32(xcb_window_t window, const std::string& property, xcb_atom_t type,
             const std::vector<std::uint32_t>& values) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
  }
  // The length comes from the view, so bytes may hold NULs, as WM_CLASS does.
  void setBytes(xcb_window_t window, const std::string& property, xcb_atom_t type, std::string_view bytes) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), type, 8,
                        static_cast<std::uint32_t>(bytes.size()), bytes.data());
  }
  void remove(xcb_window_t window, const std::string& property) {
    xcb_delete_property(connection_, window, atom(property));
  }

  // Publishes the active window as an EWMH window manager does.
  void publishActive(xcb_window_t window) {
    // The active window's atom is second in the list, so a reader has to search the list and not
    // stop at its first entry. Without that atom the property set next is not believed.
    set32(root_, "_NET_SUPPORTED", XCB_ATOM_ATOM, {atom("_NET_WM_NAME"), atom("_NET_ACTIVE_WINDOW")});
    set32(root_, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {window});
  }

  // Waits until the server has done everything sent so far.
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
};

// The lookup owns the map, so it stays valid after the caller's map is gone.
halvern_platform::EnvironmentLookup environmentOf(std::map<std::string, std::string, std::less<>> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

// A child process that stands for the application owning a window, in a group of its own.
class Sleeper {
 public:
  // Two minutes is far longer than a test needs, and the process still ends by itself after that.
  Sleeper() : group_({.argv = {"/bin/sleep", "120"}}) {}
  [[nodiscard]] pid_t pid() const { return group_.pid(); }

 private:
  halvern_platform::testing::ChildGroup group_;
};

// Each test gets a server of its own, so root properties and windows left by one test cannot reach
// another.
class X11Session : public ::testing::Test {
 protected:
  // ASSERT macros need a function that returns void, which a constructor is not. A fatal failure
  // here also keeps the test body from running.
  void SetUp() override {
    auto started = XvfbServer::start();
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    manager = std::make_unique<WindowManager>(server->display());
    ASSERT_TRUE(manager->connected());
  }

  std::shared_ptr<X11WindowSystem> windowSystem(std::map<std::string, std::string, std::less<>> extra = {}) {
    // emplace leaves an existing key alone, so a DISPLAY given in extra would win over the
    // server's.
    extra.emplace("DISPLAY", server->display());
    X11WindowSystemOptions options;
    options.environment = environmentOf(std::move(extra));
    return std::make_shared<X11WindowSystem>(std::move(options));
  }

  // Declared before the manager so that it is destroyed after it: the client disconnects while its
  // server is still there.
  std::unique_ptr<XvfbServer> server;
  std::unique_ptr<WindowManager> manager;
};

// Holds characters of two, three and four UTF-8 bytes. The literal is split before "e", which
// would otherwise be taken as a further hex digit of \x9F.
constexpr std::string_view kTitle = "Bericht \xE2\x80\x93 Gr\xC3\xB6\xC3\x9F" "e \xE6\xA8\x99\xE9\xA1\x8C \xF0\x9F\x9A\x80";

TEST_F(X11Session, ObservationAndTitleOfTheActiveWindow) {
  Sleeper child;
  ASSERT_GT(child.pid(), 0);
  const xcb_window_t window = manager->createWindow();
  manager->set32(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(child.pid())});
  manager->setBytes(window, "_NET_WM_NAME", manager->atom("UTF8_STRING"), kTitle);
  // Instance name, then class name, each ended by a NUL: 7 + 1 + 7 + 1 = 16 bytes. The length is
  // spelled out because a view made from the bare literal would stop at the first NUL. The class
  // is the second part, "Sleeper".
  manager->setBytes(window, "WM_CLASS", XCB_ATOM_STRING, std::string_view("sleeper\0Sleeper\0", 16));
  manager->publishActive(window);
  // The window system reads over a connection of its own, and the server keeps order within one
  // connection, not between two. Without this wait it could look before the properties are set.
  manager->sync();

  const auto windows = windowSystem();
  EXPECT_EQ(windows->support(), WindowSupport::activeWindow);
  const auto active = windows->activeWindow();
  ASSERT_TRUE(active);
  EXPECT_EQ(active->window, window);
  EXPECT_EQ(active->processIdentifier, child.pid());
  EXPECT_EQ(active->windowClass, "Sleeper");

  // No file root is given, so the coordinator reads the real /proc, where the child is a live
  // process.
  PermissionCoordinatorOptions options;
  options.windowSystem = windows;
  PermissionCoordinator coordinator(std::move(options));
  EXPECT_EQ(coordinator.currentStatus(CapabilityKind::Accessibility).state, CapabilityState::Granted);
  const auto front = coordinator.currentFrontmostAppObservation(true);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->processIdentifier, child.pid());
  // Started as /bin/sleep, but the exe link holds the resolved path, which is under /usr/bin where
  // /bin is a link to it.
  EXPECT_EQ(front->executablePath, "/usr/bin/sleep");
  if (!front->bundleId) {
    EXPECT_EQ(front->appName, "Sleeper");  // unless the test runs in a desktop's scope
  }
  EXPECT_EQ(front->windowTitle, kTitle);
  // support(), the active window and the title all went over one link.
  EXPECT_EQ(windows->connectionAttempts(), 1);
}

// The application's own window in front, asked for as the application state asks (the
// observation, then the title on its own): frontmost and titled, like any other; and the
// title is that of the window the observation read, even when the active one changed in
// between.
TEST_F(X11Session, TheFrontmostApplicationAndItsTitleComeFromOneReading) {
  const xcb_window_t own = manager->createWindow();
  manager->set32(own, "_NET_WM_PID", XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(::getpid())});
  manager->setBytes(own, "_NET_WM_NAME", manager->atom("UTF8_STRING"), "Halvern");
  manager->setBytes(own, "WM_CLASS", XCB_ATOM_STRING, std::string_view("Halvern\0Halvern\0", 16));
  Sleeper child;
  ASSERT_GT(child.pid(), 0);
  const xcb_window_t other = manager->createWindow();
  manager->set32(other, "_NET_WM_PID", XCB_ATOM_CARDINAL, {static_cast<std::uint32_t>(child.pid())});
  manager->setBytes(other, "_NET_WM_NAME", manager->atom("UTF8_STRING"), kTitle);
  manager->publishActive(own);
  manager->sync();

  const auto windows = windowSystem();
  {
    // This coordinator gets a scope of its own so that its cached title goes with it. The second
    // one below has to read the title itself.
    PermissionCoordinatorOptions options;
    options.windowSystem = windows;
    PermissionCoordinator coordinator(std::move(options));
    const auto front = coordinator.currentFrontmostAppObservation(false);
    ASSERT_TRUE(front);
    EXPECT_EQ(front->processIdentifier, ::getpid());
    EXPECT_TRUE(coordinator.canReadFocusedWindowTitle(front->bundleId));
    EXPECT_EQ(coordinator.currentFocusedWindowTitle(front->processIdentifier, front->bundleId), "Halvern");
  }
  PermissionCoordinatorOptions options;
  options.windowSystem = windows;
  PermissionCoordinator coordinator(std::move(options));
  const auto front = coordinator.currentFrontmostAppObservation(false);
  ASSERT_TRUE(front);
  // The switch falls between the observation and the title. Had the title step asked for the
  // active window again, it would have found the child's window, which does not belong to the
  // process asked about, and given no title.
  manager->publishActive(other);
  manager->sync();
  EXPECT_EQ(coordinator.currentFocusedWindowTitle(front->processIdentifier, front->bundleId), "Halvern");
}

TEST_F(X11Session, TitleFallbacksLimitsAndVanishedWindows) {
  const auto windows = windowSystem();
  const xcb_window_t legacy = manager->createWindow();
  // A property of type STRING is Latin-1, so the single byte \xE9 has to come out as the two UTF-8
  // bytes \xC3\xA9.
  manager->setBytes(legacy, "WM_NAME", XCB_ATOM_STRING, "Caf\xE9");  // ISO 8859-1
  const xcb_window_t emptyNet = manager->createWindow();
  // An empty _NET_WM_NAME counts as missing and WM_NAME is used in its place. That one is typed
  // UTF8_STRING here, so its bytes must not be converted from Latin-1 a second time.
  manager->setBytes(emptyNet, "_NET_WM_NAME", manager->atom("UTF8_STRING"), "");
  manager->setBytes(emptyNet, "WM_NAME", manager->atom("UTF8_STRING"), "Fallback \xC3\xA9");
  const xcb_window_t broken = manager->createWindow();
  // Neither \xFF nor \xFE can occur in UTF-8; each becomes a replacement character of its own.
  manager->setBytes(broken, "_NET_WM_NAME", manager->atom("UTF8_STRING"), "ab\xFF\xFE" "cd");
  const xcb_window_t huge = manager->createWindow();
  std::string long_title;
  for (int i = 0; i < 40000; ++i) long_title += "\xC3\xA9";  // 80000 bytes
  manager->setBytes(huge, "_NET_WM_NAME", manager->atom("UTF8_STRING"), long_title);
  const xcb_window_t untitled = manager->createWindow();
  // Titled and then destroyed before anyone reads it, so the server answers the title request with
  // an error, not with an empty property.
  const xcb_window_t gone = manager->createWindow();
  manager->setBytes(gone, "_NET_WM_NAME", manager->atom("UTF8_STRING"), "Soon gone");
  manager->destroy(gone);
  manager->sync();

  EXPECT_EQ(windows->windowTitle(legacy), "Caf\xC3\xA9");
  EXPECT_EQ(windows->windowTitle(emptyNet), "Fallback \xC3\xA9");
  EXPECT_EQ(windows->windowTitle(broken), "ab\xEF\xBF\xBD\xEF\xBF\xBD" "cd");
  const auto cut = windows->windowTitle(huge);
  ASSERT_TRUE(cut);
  // The title fills the limit to the byte and still ends on a whole character. With two-byte
  // characters this needs an even limit, so a change to an odd one would fail here.
  EXPECT_EQ(cut->size(), kWindowTitleLimit);
  EXPECT_TRUE(halvern_platform::is_valid_utf8(*cut));
  EXPECT_EQ(windows->windowTitle(untitled), std::nullopt);
  EXPECT_EQ(windows->windowTitle(gone), std::nullopt);

  // The root still names the destroyed window: nothing is active.
  manager->publishActive(gone);
  manager->sync();
  // The stale id in the root property is not passed on: the window itself is asked, and it no
  // longer exists.
  EXPECT_EQ(windows->activeWindow(), std::nullopt);
  // A window without _NET_WM_PID is active, but names no process.
  manager->publishActive(untitled);
  manager->sync();
  const auto active = windows->activeWindow();
  ASSERT_TRUE(active);
  // A missing pid is reported as absent while the window is still returned. The coordinator gives
  // no observation for such a window.
  EXPECT_EQ(active->processIdentifier, std::nullopt);
  // The broken window's link stayed up through all of it.
  EXPECT_EQ(windows->connectionAttempts(), 1);
}

TEST_F(X11Session, WithoutEwmhTheActiveWindowIsUnavailable) {
  const xcb_window_t window = manager->createWindow();
  manager->sync();
  PermissionCoordinatorOptions options;
  options.windowSystem = windowSystem();
  PermissionCoordinator coordinator(std::move(options));
  // One constant serves both calls because the unavailable text is the same for a status and a
  // request, unlike the granted texts.
  const PermissionResult unavailable{CapabilityState::Unavailable,
                                     "Window titles need an X11 window manager that publishes the active window."};
  EXPECT_EQ(coordinator.currentStatus(CapabilityKind::Accessibility), unavailable);
  EXPECT_EQ(coordinator.currentFrontmostAppObservation(true), std::nullopt);

  // A window manager that lists other hints but not the active window.
  manager->set32(manager->root(), "_NET_SUPPORTED", XCB_ATOM_ATOM, {manager->atom("_NET_WM_NAME")});
  // The property names a window that does exist, but _NET_SUPPORTED does not list it. A value like
  // this may be left over from a window manager that has ended, so it does not count.
  manager->set32(manager->root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {window});
  manager->sync();
  // A request and not a status: the status above is cached for sixty seconds and would repeat its
  // answer whatever the root says now.
  EXPECT_EQ(coordinator.request(CapabilityKind::Accessibility), unavailable);

  manager->publishActive(window);
  manager->sync();
  EXPECT_EQ(coordinator.request(CapabilityKind::Accessibility),
            (PermissionResult{CapabilityState::Granted, "Window information is available."}));
}

TEST_F(X11Session, UnderWaylandNoConnectionIsMade) {
  // A working server with an active window is there and DISPLAY leads to it, so a connection would
  // have found an answer. The results below therefore come from the session type alone.
  manager->publishActive(manager->createWindow());
  manager->sync();
  const auto windows = windowSystem({{"XDG_SESSION_TYPE", "wayland"}});
  EXPECT_EQ(windows->support(), WindowSupport::wayland);
  EXPECT_EQ(windows->activeWindow(), std::nullopt);
  EXPECT_EQ(windows->windowTitle(1), std::nullopt);
  // The count covers the three calls above, so none of them tried to connect, not even the title
  // request with its made-up window id.
  EXPECT_EQ(windows->connectionAttempts(), 0);

  PermissionCoordinatorOptions options;
  options.windowSystem = windows;
  PermissionCoordinator coordinator(std::move(options));
  EXPECT_EQ(coordinator.request(CapabilityKind::Accessibility),
            (PermissionResult{CapabilityState::Unavailable, "Window titles are not available under Wayland."}));
}

TEST_F(X11Session, ReconnectsAfterTheServerEndsButNotAtEveryCall) {
  manager->publishActive(manager->createWindow());
  manager->sync();
  halvern_platform::ManualClock clock;
  // Shared between the test and the lookup, so that assigning a new name later changes the DISPLAY
  // that the existing window system sees.
  auto display = std::make_shared<std::string>(server->display());
  X11WindowSystemOptions options;
  options.environment = [display](std::string_view name) -> std::optional<std::string> {
    if (name == "DISPLAY") return *display;
    return std::nullopt;
  };
  options.clock = &clock;
  X11WindowSystem windows(std::move(options));
  ASSERT_EQ(windows.support(), WindowSupport::activeWindow);

  // The manager disconnects first, while its server still runs.
  manager.reset();
  server->stop();
  EXPECT_EQ(windows.support(), WindowSupport::noActiveWindow);  // the link broke
  EXPECT_EQ(windows.support(), WindowSupport::noActiveWindow);  // no server to connect to
  const int attempts = windows.connectionAttempts();
  // The first connection and one failed try after it. The clock has not moved in between, so the
  // wait before the next try counts from this moment.
  EXPECT_EQ(attempts, 2);
  clock.advance(std::chrono::seconds(4));
  // activeWindow() keeps to the same wait as support(): four seconds after the failed try it
  // answers with nothing and does not connect.
  EXPECT_EQ(windows.activeWindow(), std::nullopt);
  EXPECT_EQ(windows.connectionAttempts(), attempts);  // too soon to try again

  // A new server, on whichever display is free now.
  auto restarted = XvfbServer::start();
  ASSERT_TRUE(restarted) << restarted.error();
  server = std::move(*restarted);
  *display = server->display();
  manager = std::make_unique<WindowManager>(server->display());
  ASSERT_TRUE(manager->connected());
  manager->publishActive(manager->createWindow());
  manager->sync();
  // Four seconds and one make five since the failed try, and the wait is over. The window system
  // then reads DISPLAY afresh and reaches the new server, even if its number differs from the old
  // one.
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(windows.support(), WindowSupport::activeWindow);
  // The third attempt in all: 2 before the restart and 1 after it.
  EXPECT_EQ(windows.connectionAttempts(), attempts + 1);
}

}  // namespace
}  // namespace halvern_bridge
