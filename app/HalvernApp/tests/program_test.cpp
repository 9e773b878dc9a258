// The real program over libhalvern_ffi in a temporary home: one instance per user, and a
// SIGTERM ends it cleanly.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "halvern/app/application_id.h"
#include "halvern/platform/testing/beside_binary.h"
#include "halvern/platform/testing/private_bus.h"
#include "halvern/platform/testing/temp_tree.h"
#include "child_processes.h"
#include "halvern/ui/settings/user_defaults.h"
#include "halvern/ui/testing/contrast.h"
#include "halvern/ui/testing/view_harness.h"

namespace halvern_app {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::inGroupOfItsOwn;

struct ProgramHome {
  ProgramHome() {
    runtime = fs::path(home.path()) / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    environment = QProcessEnvironment::systemEnvironment();
    const QString root = QString::fromStdString(home.path());
    environment.insert("HOME", root);
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
    environment.insert("XDG_CONFIG_HOME", root + "/.config");
    environment.insert("XDG_DATA_HOME", root + "/.local/share");
    environment.insert("XDG_STATE_HOME", root + "/.local/state");
    environment.insert("XDG_CACHE_HOME", root + "/.cache");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_QUICK_BACKEND", "software");
    // No session bus unless a test starts one: an address that refuses at once. Without
    // any, libdbus forks a launcher, and a child forked from this sanitized, threaded
    // program can hang before its exec, holding the program's start for good.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QString::fromStdString((runtime / "no-bus").string()));
    environment.remove("HALVERN_MCP_SOCKET_PATH");
  }
  // On a test X server through xcb; Qt's xcb platform keeps a libdbus buffer until exit,
  // which the leak checker is told.
  void onDisplay(const QString& display) {
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("LSAN_OPTIONS", "suppressions=" + fixture("lsan_suppressions.txt"));
  }
  void start(QProcess& process) const {
    process.setProcessEnvironment(environment);
    process.setProgram(QString::fromStdString(halvern_platform::testing::beside_this_binary(HALVERN_PROGRAM_PATH)));
    process.setStandardErrorFile(QString::fromStdString(log().string()), QIODevice::Append);
    inGroupOfItsOwn(process);
    process.start();
  }
  // What the program instances wrote to their standard error, printed if the test failed.
  ~ProgramHome() {
    if (!::testing::Test::HasFailure()) return;
    std::ifstream file(log());
    std::fprintf(stderr, "--- the program's standard error:\n%s\n",
                 std::string{std::istreambuf_iterator<char>(file), {}}.c_str());
  }
  [[nodiscard]] fs::path log() const { return fs::path(home.path()) / "program.log"; }
  [[nodiscard]] fs::path socket() const { return runtime / (std::string(kApplicationId) + ".socket"); }

  halvern_platform::testing::TempTree home;
  fs::path runtime;
  QProcessEnvironment environment;
};

TEST(HalvernProgramRealEngine, ASecondStartHandsOverAndSigtermEndsCleanly) {
  ProgramHome home;
  QProcess first;
  home.start(first);
  ASSERT_TRUE(first.waitForStarted(10000));
  // Ready once it listens beside its lock.
  for (int i = 0; i < 600 && !fs::exists(home.socket()); ++i) QTest::qWait(100);
  ASSERT_TRUE(fs::exists(home.socket())) << "the first instance never listened";

  QProcess second;
  home.start(second);
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(first.state(), QProcess::Running);

  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(first.waitForFinished(60000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
  // The local MCP server's socket is gone with it.
  EXPECT_FALSE(fs::exists(fs::path(home.home.path()) / ".halvern" / "mcp.sock"));
}

}  // namespace
}  // namespace halvern_app

namespace halvern_app {
namespace {

// Xvfb on a display it picks (announced on its standard output), ended with the test.
struct XServer {
  XServer() {
    process.setProgram("Xvfb");
    // No key repeats: a loaded machine can hold a tapped key down past the repeat delay,
    // and a repeated shortcut toggles the window twice.
    process.setArguments({"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24", "-ardelay", "3600000"});
    process.setStandardErrorFile(QProcess::nullDevice());
    inGroupOfItsOwn(process);
    process.start();
    if (!process.waitForStarted(10000)) return;
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    const QByteArray number = process.readLine().trimmed();
    if (!number.isEmpty()) display = ":" + QString::fromLatin1(number);
  }
  ~XServer() {
    process.terminate();
    process.waitForFinished(5000);
  }
  QProcess process;
  QString display;
};

QString xdotool(const QString& display, const QStringList& arguments) {
  QProcess tool;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display);
  tool.setProcessEnvironment(environment);
  tool.start("xdotool", arguments);
  tool.waitForFinished(10000);
  return QString::fromLatin1(tool.readAllStandardOutput()).trimmed();
}

// The popup's window id once it shows, or empty.
QString visiblePopup(const QString& display) {
  return xdotool(display, {"search", "--onlyvisible", "--name", "^Halvern summary$"}).section('\n', 0, 0);
}

// An a(iiay) of the item: width, height and byte count of each pixmap.
std::vector<std::tuple<int, int, qsizetype>> readPixmaps(const QDBusArgument& argument) {
  std::vector<std::tuple<int, int, qsizetype>> out;
  argument.beginArray();
  while (!argument.atEnd()) {
    int width = 0, height = 0;
    QByteArray bytes;
    argument.beginStructure();
    argument >> width >> height >> bytes;
    argument.endStructure();
    out.emplace_back(width, height, bytes.size());
  }
  argument.endArray();
  return out;
}

// The window's pixels as the X server has them (24-bit depth, 32 bits a pixel).
QImage grabXWindow(const QString& display, const QString& windowId) {
  xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
  QImage image;
  if (xcb_connection_has_error(connection) == 0) {
    const auto window = static_cast<xcb_window_t>(windowId.toULong());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry != nullptr) {
      xcb_get_image_reply_t* reply = xcb_get_image_reply(
          connection,
          xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
          nullptr);
      if (reply != nullptr && xcb_get_image_data_length(reply) >= geometry->width * geometry->height * 4) {
        image = QImage(xcb_get_image_data(reply), geometry->width, geometry->height, QImage::Format_RGB32).copy();
      }
      std::free(reply);
      std::free(geometry);
    }
  }
  xcb_disconnect(connection);
  return image;
}

template <class Predicate>
bool within(int millis, Predicate predicate) {
  for (int waited = 0; waited < millis; waited += 100) {
    if (predicate()) return true;
    QTest::qWait(100);
  }
  return predicate();
}

// Whether the image holds a drawn frame: more than one colour in its top left corner.
bool drawnImage(const QImage& image) {
  if (image.isNull() || image.height() < 20 || image.width() < 20) return false;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < std::min(image.width(), 120); ++x) {
      if (image.pixel(x, y) != image.pixel(0, 0)) return true;
    }
  }
  return false;
}

// openbox on the display (the active window is its to name), started again until it
// publishes its check window: it sometimes gives up on a display that has only just opened.
struct ProgramWindowManager {
  explicit ProgramWindowManager(const QString& display) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    inGroupOfItsOwn(process);
    for (int attempt = 0; attempt < 10 && !ready; ++attempt) {
      if (process.state() == QProcess::NotRunning) process.start("openbox", {"--sm-disable"});
      ready = within(1500, [&] {
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        probe.waitForFinished(5000);
        return probe.readAllStandardOutput().contains("window id");
      });
    }
  }
  ~ProgramWindowManager() {
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished(3000);
  }
  QProcess process;
  bool ready = false;
};

TEST(HalvernProgramTrayRealEngine, TheTrayIconCarriesTheLiveScoreAndOpensThePopup) {
  XServer x;
  ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
  ProgramWindowManager manager(x.display);
  ASSERT_TRUE(manager.ready) << "openbox did not take the display";
  auto bus = halvern_platform::testing::PrivateBus::start();
  ASSERT_TRUE(bus.has_value()) << bus.error();
  const QString address = QString::fromStdString((*bus)->address());
  QProcess watcher;
  ASSERT_TRUE(testing::startFakeService(watcher, "status_notifier_watcher.py", {address}));

  ProgramHome home;
  home.onDisplay(x.display);
  home.environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
  QProcess program;
  home.start(program);
  ASSERT_TRUE(program.waitForStarted(10000));

  QDBusConnection connection = QDBusConnection::connectToBus(address, "tray-test");
  ASSERT_TRUE(connection.isConnected());
  QDBusInterface watcherProperties("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                   "org.freedesktop.DBus.Properties", connection);
  QString item;
  ASSERT_TRUE(within(60000, [&] {
    const QDBusReply<QDBusVariant> reply =
        watcherProperties.call("Get", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
    const QStringList items = reply.isValid() ? reply.value().variant().toStringList() : QStringList();
    if (!items.isEmpty()) item = items.front();
    return !item.isEmpty();
  })) << "no item registered";
  // "org.kde.StatusNotifierItem-<pid>-<n>", at Qt's fixed path.
  QDBusInterface itemProperties(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", connection);
  const auto property = [&](const char* name) {
    const QDBusReply<QDBusVariant> reply = itemProperties.call("Get", "org.kde.StatusNotifierItem", name);
    return reply.isValid() ? reply.value().variant() : QVariant();
  };
  // The tooltip's title follows the engine's first entity: "Halvern · friction 12".
  QString toolTip;
  ASSERT_TRUE(within(60000, [&] {
    const QDBusArgument argument = property("ToolTip").value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType) return false;
    QString iconName, title, description;
    argument.beginStructure();
    argument >> iconName;
    (void)readPixmaps(argument);
    argument >> title >> description;
    argument.endStructure();
    toolTip = title;
    return toolTip.startsWith(u"Halvern \u00b7 friction "_qs);
  })) << "tooltip: " << toolTip.toStdString();
  bool isNumber = false;
  toolTip.section(' ', -1).toInt(&isNumber);
  EXPECT_TRUE(isNumber) << toolTip.toStdString();
  // The icon is drawn, not named.
  const auto pixmaps = readPixmaps(property("IconPixmap").value<QDBusArgument>());
  EXPECT_FALSE(pixmaps.empty());
  for (const auto& [width, height, bytes] : pixmaps) EXPECT_EQ(bytes, width * height * 4);

  // Activation opens the popup; Escape closes it.
  QDBusInterface itemObject(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", connection);
  itemObject.call("Activate", 640, 10);
  QString popup;
  ASSERT_TRUE(within(20000, [&] { return !(popup = visiblePopup(x.display)).isEmpty(); }));
  // Mapped before its first frame lands: the picture once something is drawn in it.
  QImage shown;
  ASSERT_TRUE(within(60000, [&] { return drawnImage(shown = grabXWindow(x.display, popup)); })) << "never drawn";
  const auto folder = halvern_ui::testing::ViewHarness::screenshotFolder();
  fs::create_directories(folder);
  EXPECT_TRUE(shown.save(QString::fromStdString((folder / "tray-popup-xvfb.png").string())));
  xdotool(x.display, {"windowfocus", "--sync", popup});
  xdotool(x.display, {"key", "Escape"});
  EXPECT_TRUE(within(10000, [&] { return visiblePopup(x.display).isEmpty(); }));

  // Closing the window leaves the program in the tray, its loop running. The window can
  // be mapped after the tray icon registers, on a loaded machine well after.
  QString mainWindow;
  ASSERT_TRUE(within(120000, [&] {
    mainWindow = xdotool(x.display, {"search", "--onlyvisible", "--name", "^Halvern$"}).section('\n', 0, 0);
    return !mainWindow.isEmpty();
  })) << "no main window";
  xdotool(x.display, {"windowfocus", "--sync", mainWindow});
  xdotool(x.display, {"key", "ctrl+w"});
  EXPECT_TRUE(within(10000, [&] {
    return xdotool(x.display, {"search", "--onlyvisible", "--name", "^Halvern$"}).isEmpty();
  }));
  // Still there: its item answers, and the popup below opens from it.
  EXPECT_EQ(program.state(), QProcess::Running);
  EXPECT_TRUE(property("ToolTip").isValid());

  // "Open Settings", the popup's last button, brings the closed window back, active.
  itemObject.call("Activate", 640, 10);
  ASSERT_TRUE(within(20000, [&] { return !(popup = visiblePopup(x.display)).isEmpty(); }));
  // Its height once laid out: two reads in a row agree.
  QString geometry;
  int popupHeight = 0;
  ASSERT_TRUE(within(20000, [&] {
    geometry = xdotool(x.display, {"getwindowgeometry", "--shell", popup});
    const int height = geometry.section("HEIGHT=", 1).section('\n', 0, 0).toInt();
    const bool settled = height > 100 && height == popupHeight;
    popupHeight = height;
    return settled;
  })) << geometry.toStdString();
  xdotool(x.display, {"mousemove", "--window", popup, "140", QString::number(popupHeight - 26), "click", "1"});
  QString reopened;
  ASSERT_TRUE(within(20000, [&] {
    reopened = xdotool(x.display, {"search", "--onlyvisible", "--name", "^Halvern$"}).section('\n', 0, 0);
    return !reopened.isEmpty();
  })) << "no window after Open Settings";
  EXPECT_TRUE(within(10000, [&] { return xdotool(x.display, {"getactivewindow"}) == reopened; }))
      << "active: " << xdotool(x.display, {"getactivewindow"}).toStdString();
  EXPECT_TRUE(within(10000, [&] { return visiblePopup(x.display).isEmpty(); })) << "the popup closed";
  QImage settings;
  (void)within(30000, [&] { return drawnImage(settings = grabXWindow(x.display, reopened)); });
  if (!settings.isNull()) settings.save(QString::fromStdString((folder / "tray-open-settings-xvfb.png").string()));

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  watcher.terminate();
  watcher.waitForFinished(5000);
}

}  // namespace
}  // namespace halvern_app

namespace halvern_app {
namespace {

struct HudGeometry {
  int x = -1;
  int y = -1;
  int width = 0;
  int height = 0;
  friend bool operator==(const HudGeometry&, const HudGeometry&) = default;
};

HudGeometry hudGeometry(const QString& display, const QString& window) {
  const QString shell = xdotool(display, {"getwindowgeometry", "--shell", window});
  const auto field = [&](const char* name) {
    return shell.section(QString::fromLatin1(name) + "=", 1).section('\n', 0, 0).toInt();
  };
  return {field("X"), field("Y"), field("WIDTH"), field("HEIGHT")};
}

QString xprop(const QString& display, const QString& window, const char* property) {
  QProcess tool;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display);
  tool.setProcessEnvironment(environment);
  tool.start("xprop", {"-id", window, QString::fromLatin1(property)});
  tool.waitForFinished(10000);
  return QString::fromLatin1(tool.readAllStandardOutput());
}

// Every window on the display, for a failure's message.
std::string windowTree(const QString& display) {
  QProcess tool;
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("DISPLAY", display);
  tool.setProcessEnvironment(environment);
  tool.start("xwininfo", {"-root", "-tree"});
  tool.waitForFinished(10000);
  return tool.readAllStandardOutput().toStdString();
}

// The program's main window once it is shown, or empty after a generous wait.
QString shownMainWindow(const QString& display) {
  QString window;
  (void)within(120000, [&] {
    window = xdotool(display, {"search", "--onlyvisible", "--name", "^Halvern$"}).section('\n', 0, 0);
    return !window.isEmpty();
  });
  return window;
}

QString visibleHud(const QString& display) {
  return xdotool(display, {"search", "--onlyvisible", "--name", "^Halvern HUD$"}).section('\n', 0, 0);
}

// The program's window holds the focus; Ctrl+Shift+H floats the HUD above it at the
// screen's top right without taking the focus, hides and shows the same window where it
// was, follows a drag of its background, and its close button hides it.
TEST(HalvernProgramHudRealEngine, FloatsAboveWithoutTakingTheFocusAndKeepsItsPlace) {
  XServer x;
  ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
  ProgramWindowManager manager(x.display);
  ASSERT_TRUE(manager.ready) << "openbox did not take the display";
  ProgramHome home;
  home.onDisplay(x.display);
  QProcess program;
  home.start(program);
  ASSERT_TRUE(program.waitForStarted(10000));

  QString mainWindow = shownMainWindow(x.display);
  ASSERT_FALSE(mainWindow.isEmpty()) << "no main window; running: " << (program.state() == QProcess::Running)
                                     << "\n" << windowTree(x.display);
  const auto focusMain = [&] {
    xdotool(x.display, {"windowactivate", "--sync", mainWindow});
    return within(10000, [&] { return xdotool(x.display, {"getactivewindow"}) == mainWindow; });
  };
  const auto toggle = [&] {
    xdotool(x.display, {"key", "--clearmodifiers", "ctrl+shift+h"});
  };
  ASSERT_TRUE(focusMain());

  toggle();
  QString hud;
  ASSERT_TRUE(within(20000, [&] { return !(hud = visibleHud(x.display)).isEmpty(); })) << "no HUD";
  // Its layout settles after it maps, later still on a loaded machine: the geometry counts
  // once it has its full height and two reads in a row agree.
  HudGeometry placed;
  EXPECT_TRUE(within(30000, [&] {
    const HudGeometry before = placed;
    placed = hudGeometry(x.display, hud);
    return placed.height > 60 && placed == before;
  })) << "still " << placed.width << "x" << placed.height << " at " << placed.x << "," << placed.y;
  EXPECT_EQ(placed.width, 220);
  EXPECT_GT(placed.height, 60);
  EXPECT_EQ(placed.x, 1280 - placed.width - 20);
  EXPECT_EQ(placed.y, 20);
  EXPECT_EQ(xdotool(x.display, {"getactivewindow"}), mainWindow) << "the HUD took the focus";
  EXPECT_TRUE(xprop(x.display, hud, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"));
  EXPECT_TRUE(xprop(x.display, hud, "WM_HINTS").contains("accepts input or input focus: False"));
  const QImage shown = grabXWindow(x.display, hud);
  const auto folder = halvern_ui::testing::ViewHarness::screenshotFolder();
  fs::create_directories(folder);
  if (!shown.isNull()) shown.save(QString::fromStdString((folder / "compact-hud-xvfb.png").string()));

  // Hidden, then the same window in the same place.
  toggle();
  EXPECT_TRUE(within(30000, [&] { return visibleHud(x.display).isEmpty(); }));
  ASSERT_TRUE(focusMain());
  toggle();
  ASSERT_TRUE(within(30000, [&] { return visibleHud(x.display) == hud; }));
  EXPECT_TRUE(within(30000, [&] { return hudGeometry(x.display, hud) == placed; }));
  EXPECT_EQ(xdotool(x.display, {"getactivewindow"}), mainWindow);

  // The close button at the top right hides it; the next toggle shows the same window.
  xdotool(x.display, {"mousemove", "--sync", QString::number(placed.x + placed.width - 14), QString::number(placed.y + 14),
                      "click", "1"});
  EXPECT_TRUE(within(30000, [&] { return visibleHud(x.display).isEmpty(); })) << "the close button did not hide it";
  ASSERT_TRUE(focusMain());
  toggle();
  EXPECT_TRUE(within(30000, [&] { return visibleHud(x.display) == hud; }));
  EXPECT_EQ(xdotool(x.display, {"getactivewindow"}), mainWindow);

  // Dragged by its background, it stays where it was left.
  const int grabX = placed.x + 60;
  const int grabY = placed.y + placed.height - 12;
  xdotool(x.display, {"mousemove", "--sync", QString::number(grabX), QString::number(grabY)});
  xdotool(x.display, {"mousedown", "1"});
  for (int step = 1; step <= 10; ++step) {
    xdotool(x.display, {"mousemove", "--sync", QString::number(grabX - 30 * step), QString::number(grabY + 20 * step)});
    QTest::qWait(50);
  }
  // The window manager takes the move only once the program has read the drag, which a
  // loaded machine can delay past the last motion: the button stays down, and the pointer
  // keeps nudging, until the window follows, as a user's hand would.
  HudGeometry moved;
  int nudge = 0;
  EXPECT_TRUE(within(20000, [&] {
    nudge = 1 - nudge;
    xdotool(x.display, {"mousemove", "--sync", QString::number(grabX - 300 + nudge), QString::number(grabY + 200)});
    moved = hudGeometry(x.display, hud);
    return moved.x < placed.x - 100 && moved.y > placed.y + 100;
  })) << "at " << moved.x << "," << moved.y;
  xdotool(x.display, {"mouseup", "1"});
  // Back to work: a click into the program's window, as the user would; the HUD's place
  // counts once two reads in a row agree.
  xdotool(x.display, {"mousemove", "--sync", "300", "500", "click", "1"});
  EXPECT_TRUE(within(20000, [&] {
    const HudGeometry now = hudGeometry(x.display, hud);
    const bool settled = now == moved;
    moved = now;
    return settled;
  }));
  ASSERT_TRUE(focusMain());
  toggle();
  EXPECT_TRUE(within(30000, [&] { return visibleHud(x.display).isEmpty(); })) << "active " << xdotool(x.display, {"getactivewindow"}).toStdString();
  ASSERT_TRUE(focusMain());
  toggle();
  ASSERT_TRUE(within(30000, [&] { return visibleHud(x.display) == hud; }));
  EXPECT_TRUE(within(30000, [&] { return hudGeometry(x.display, hud) == moved; }));

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace halvern_app

namespace halvern_app {
namespace {

// A previous run stored the dark scheme: the window the X server shows is dark from its
// menu bar down, the tab bar included.
TEST(HalvernProgramSchemeRealEngine, AStartWithDarkStoredIsDarkFromTheMenuBarDown) {
  XServer x;
  ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
  ProgramWindowManager manager(x.display);
  ASSERT_TRUE(manager.ready) << "openbox did not take the display";
  ProgramHome home;
  {
    halvern_ui::UserDefaults stored(fs::path(home.home.path()) / ".config" / "Halvern");
    stored.setString(u"settings.appearanceMode", QStringLiteral("dark"));
    ASSERT_TRUE(stored.synchronize());
  }
  home.onDisplay(x.display);
  QProcess program;
  home.start(program);
  ASSERT_TRUE(program.waitForStarted(10000));

  QString mainWindow = shownMainWindow(x.display);
  ASSERT_FALSE(mainWindow.isEmpty()) << "no main window; running: " << (program.state() == QProcess::Running)
                                     << "\n" << windowTree(x.display);
  // The window is mapped before its first frame lands: wait for a frame with the menu
  // bar's titles drawn (more than one colour in its first rows).
  QImage shown;
  const auto drawn = [](const QImage& image) {
    if (image.isNull() || image.height() < 120) return false;
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 120; ++x) {
        if (image.pixel(x, y) != image.pixel(0, 0)) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(within(60000, [&] { return drawn(shown = grabXWindow(x.display, mainWindow)); })) << "never drawn";
  const auto folder = halvern_ui::testing::ViewHarness::screenshotFolder();
  fs::create_directories(folder);
  EXPECT_TRUE(shown.save(QString::fromStdString((folder / "main-window-dark-stored-xvfb.png").string())));
  // The menu bar (its first rows), the tab bar below it and the window's foot: dark bands.
  for (const int y : {4, 34, shown.height() - 8}) {
    const QColor band = halvern_ui::testing::backgroundAround(shown, QRect(40, y, shown.width() - 80, 1));
    EXPECT_LT(halvern_ui::testing::relativeLuminance(band), 0.1) << "at y " << y << ": " << band.name().toStdString();
  }

  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}

}  // namespace
}  // namespace halvern_app

namespace halvern_app {
namespace {

// The history the program keeps in the test's home, read beside it.
struct HistoryFile {
  explicit HistoryFile(fs::path path) : path(std::move(path)) {}
  // The stored snapshots, or -1 while the file cannot be read.
  [[nodiscard]] long long rows() const { return number("SELECT count(*) FROM snapshots"); }
  // "ok" for a sound file.
  [[nodiscard]] std::string integrity() const {
    std::string answer = "unreadable";
    withDatabase([&](sqlite3* db) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK) return;
      answer.clear();
      while (sqlite3_step(statement) == SQLITE_ROW) {
        if (!answer.empty()) answer += "; ";
        answer += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
      sqlite3_finalize(statement);
    });
    return answer;
  }
  [[nodiscard]] long long number(const char* query) const {
    long long value = -1;
    withDatabase([&](sqlite3* db) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) return;
      if (sqlite3_step(statement) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
      sqlite3_finalize(statement);
    });
    return value;
  }
  template <class Use>
  void withDatabase(Use use) const {
    if (!fs::exists(path)) return;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      // The program may be writing: wait for its lock rather than fail.
      sqlite3_busy_timeout(db, 30000);
      use(db);
    }
    sqlite3_close(db);
  }
  fs::path path;
};

// A local MCP client of the running program, on its socket.
struct McpClient {
  bool connect(const fs::path& path) {
    socket.abort();
    socket.connectToServer(QString::fromStdString(path.string()));
    if (!socket.waitForConnected(10000)) return false;
    send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
         R"("capabilities":{},"clientInfo":{"name":"shutdown-test","version":"1"}}})");
    QByteArray answer;
    const bool answered = within(60000, [&] {
      socket.waitForReadyRead(100);
      answer += socket.readAll();
      return answer.contains('\n');
    });
    return answered && answer.contains("protocolVersion");
  }
  // A tool call, sent; its answer is not waited for.
  void call(const QString& tool, const QString& arguments) {
    send(QStringLiteral(R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"%1","arguments":%2}})")
             .arg(tool, arguments)
             .toUtf8());
  }
  void send(const QByteArray& line) {
    socket.write(line + '\n');
    socket.waitForBytesWritten(10000);
  }
  QLocalSocket socket;
};

// A tool on the program's PATH that says it started (its pid in a file) and then takes
// longer than any test.
fs::path writeSlowTool(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const fs::path tool = folder / name;
  const fs::path mark = folder / (name + ".started");
  std::ofstream(tool) << "#!/bin/sh\necho $$ > '" << mark.string() << ".new' && mv '" << mark.string() << ".new' '"
                      << mark.string() << "'\nexec sleep 90\n";
  fs::permissions(tool, fs::perms::owner_all);
  return mark;
}

// Whether the process has the file open.
bool holdsOpen(pid_t pid, const fs::path& file) {
  std::error_code error;
  const fs::path wanted = fs::weakly_canonical(file, error);
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (fs::read_symlink(entry.path(), error) == wanted) return true;
  }
  return false;
}

// Whether the process's main thread holds SIGTERM blocked: the program's first step, from
// which a SIGTERM is its to read (before it, the signal's default ends the process).
bool blocksSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigBlk:")) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask & (1ULL << (SIGTERM - 1))) != 0;
  }
  return false;
}

// Whether the process has the folder, or a file in it, open: for a folder only the
// startup-items scan reads, that the scan is under way.
bool readsUnder(pid_t pid, const fs::path& folder) {
  std::error_code error;
  const std::string wanted = fs::weakly_canonical(folder, error).string();
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = fs::read_symlink(entry.path(), error).string();
    if (target == wanted || target.starts_with(wanted + "/")) return true;
  }
  return false;
}

// Polls with barely a pause until the condition holds or the time is up: for a state that holds
// only a moment at a time, such as a file being read.
template <class Predicate>
bool closelyWithin(int millis, Predicate predicate) {
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < millis) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return predicate();
}

bool processGone(pid_t pid) {
  return within(30000, [&] {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text{std::istreambuf_iterator<char>(stat), {}};
    const auto close = text.rfind(')');
    return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
  });
}

// One run of the program in the shared home, up to the moment of its SIGTERM.
struct ShutdownRun {
  const QString& display;
  ProgramHome& home;
  QProcess& program;
  pid_t target;
  fs::path tools;
  McpClient mcp;
  [[nodiscard]] fs::path mcpSocket() const { return fs::path(home.home.path()) / ".halvern" / "mcp.sock"; }
  [[nodiscard]] HistoryFile history() const {
    return HistoryFile(fs::path(home.home.path()) / ".local" / "share" / "Halvern" / "history.db");
  }
  // The socket file may be left from the run before: ready once this run's program answers.
  bool mcpReady() {
    return within(120000, [&] { return fs::exists(mcpSocket()) && mcp.connect(mcpSocket()); });
  }
};

struct ShutdownMoment {
  const char* name;
  // A tool of the run's PATH that stands for a slow one ("lsof", "claude"), or none.
  const char* slowTool;
  // Brings the run to the moment; false when it never got there.
  std::function<bool(ShutdownRun&, const fs::path& toolStarted)> reach;
  // What this run's environment has beyond the home's, or nothing.
  std::function<void(QProcessEnvironment&)> prepare = {};
};

// SIGTERM at each of these moments of a run in one home, the history growing from run to
// run: every run ends with status 0 (within a ceiling a loaded machine stays under; each
// exit's time is printed), no tool it ran is left behind, the history file stays sound
// with every row it had, and the settings stay as they were stored.
TEST(HalvernProgramShutdownRealEngine, ASigtermAtAnyMomentEndsTheProgramWithItsHistoryAndSettings) {
  XServer x;
  ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
  ProgramWindowManager manager(x.display);
  ASSERT_TRUE(manager.ready) << "openbox did not take the display";
  ProgramHome home;
  const fs::path settingsFolder = fs::path(home.home.path()) / ".config" / "Halvern";
  {
    halvern_ui::UserDefaults stored(settingsFolder);
    stored.setString(u"settings.appearanceMode", QStringLiteral("dark"));
    ASSERT_TRUE(stored.synchronize());
  }
  home.onDisplay(x.display);
  const QString basePath = home.environment.value("PATH");
  // What the inspections look at: a process of the test's.
  QProcess target;
  inGroupOfItsOwn(target);
  target.start("sleep", {"600"});
  ASSERT_TRUE(target.waitForStarted(10000));
  const QString targetPid = QString::number(target.processId());
  // A system autostart folder of the scan's own: a few entries among so many other (empty)
  // files that listing it takes the scan long enough to be seen holding it open.
  const fs::path startupEntries = fs::path(home.home.path()) / "xdg" / "autostart";
  fs::create_directories(startupEntries);
  for (int entry = 0; entry < 3; ++entry) {
    std::ofstream(startupEntries / ("entry-" + std::to_string(entry) + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Entry " << entry << "\nExec=/usr/bin/true --entry " << entry << "\n";
  }
  // Listing 100 000 of them takes about half a second here: long enough that a loaded
  // machine's test still sees it.
  for (int note = 0; note < 100000; ++note) std::ofstream(startupEntries / ("note-" + std::to_string(note)));

  const auto windowShown = [&](ShutdownRun& run) { return !shownMainWindow(run.display).isEmpty(); };
  // The file is there from the runs before: the engine has started once this run's
  // program holds it open.
  const auto engineStarted = [](ShutdownRun& run) {
    return within(120000, [&] { return holdsOpen(static_cast<pid_t>(run.program.processId()), run.history().path); });
  };
  const auto mcpCall = [&](const char* tool, QString arguments) {
    return [tool, arguments](ShutdownRun& run, const fs::path&) {
      if (!run.mcpReady()) return false;
      run.mcp.call(QString::fromLatin1(tool), arguments);
      return true;
    };
  };
  const std::vector<ShutdownMoment> moments = {
      {"as it starts (its first step taken)", nullptr,
       [](ShutdownRun& run, const fs::path&) {
         return within(60000, [&] { return blocksSigterm(static_cast<pid_t>(run.program.processId())); });
       }},
      {"before its window (one instance claimed)", nullptr,
       [](ShutdownRun& run, const fs::path&) { return within(120000, [&] { return fs::exists(run.home.socket()); }); }},
      {"during an AI client's command at start-up", "claude",
       [](ShutdownRun&, const fs::path& started) { return within(120000, [&] { return fs::exists(started); }); }},
      {"its window shown", nullptr, [&](ShutdownRun& run, const fs::path&) { return windowShown(run); }},
      {"the first tick (the engine started)", nullptr,
       [&](ShutdownRun& run, const fs::path&) { return engineStarted(run); }},
      {"a history write", nullptr,
       [&](ShutdownRun& run, const fs::path&) {
         if (!engineStarted(run)) return false;
         const long long before = run.history().rows();
         return within(180000, [&] { return run.history().rows() > before; });
       }},
      {"an export", nullptr,
       mcpCall("halvern_export_query",
               R"({"include_history":true,"include_snapshot":true,"include_diagnostics":true,)"
               R"("include_session_health":true,"include_ai_runtime_report":true,"history_limit":500,)"
               R"("diagnostics_limit":5000})")},
      {"an inspection", nullptr, mcpCall("halvern_process_inspect", QStringLiteral(R"({"pid":%1})").arg(targetPid))},
      {"a stack sample", nullptr,
       mcpCall("halvern_process_sample", QStringLiteral(R"({"pid":%1,"duration_seconds":15})").arg(targetPid))},
      {"a listing of open files (lsof running)", "lsof",
       [&](ShutdownRun& run, const fs::path& started) {
         if (!run.mcpReady()) return false;
         run.mcp.call("halvern_process_open_resources", QStringLiteral(R"({"pid":%1})").arg(targetPid));
         return within(120000, [&] { return fs::exists(started); });
       }},
      // The engine's history upkeep first runs 45 s after it starts.
      {"history maintenance", nullptr,
       [&](ShutdownRun& run, const fs::path&) {
         if (!engineStarted(run)) return false;
         QElapsedTimer running;
         running.start();
         return within(120000, [&] { return running.elapsed() > 46000; });
       }},
      // Opened as a person would: the System tab (Alt+4), a click on the rail's first
      // entry and Down to "Startup & persistence", whose first showing starts a fast scan.
      // The scan runs `crontab -l` from the system's own folders, so no tool of the run's
      // PATH can hold it; what it reads can: a large autostart folder that nothing else
      // reads is held open while the scan lists it.
      {"a startup-items scan", nullptr,
       [&](ShutdownRun& run, const fs::path&) {
         const QString window = shownMainWindow(run.display);
         if (window.isEmpty()) return false;
         // Keys and clicks go to a window that has drawn its first frame.
         if (!within(60000, [&] { return drawnImage(grabXWindow(run.display, window)); })) return false;
         xdotool(run.display, {"windowactivate", "--sync", window});
         if (!within(10000, [&] { return xdotool(run.display, {"getactivewindow"}) == window; })) return false;
         const auto pid = static_cast<pid_t>(run.program.processId());
         // A loaded machine may take the keys before the tab has laid out its rail: the
         // steps again until the scan shows, which a person would do too.
         for (int attempt = 0; attempt < 6; ++attempt) {
           xdotool(run.display, {"key", "--clearmodifiers", "alt+4"});
           // The rail's first button ("Sensors", already selected) at the window's left,
           // under the menu bar, the tab bar and the workspace's header.
           xdotool(run.display, {"mousemove", "--window", window, "146", "190", "click", "1"});
           xdotool(run.display, {"key", "--clearmodifiers", "Down"});
           if (closelyWithin(20000, [&] { return readsUnder(pid, startupEntries); })) return true;
         }
         return false;
       },
       [&](QProcessEnvironment& environment) {
         environment.insert("XDG_CONFIG_DIRS", QString::fromStdString(startupEntries.parent_path().string()) +
                                                   ":/etc/xdg");
       }},
  };

  long long slowest = 0;
  for (std::size_t index = 0; index < moments.size(); ++index) {
    const ShutdownMoment& moment = moments[index];
    SCOPED_TRACE(moment.name);
    // A plain name: the fake tools quote their folder for the shell.
    const fs::path tools = fs::path(home.home.path()) / "tools" / std::to_string(index);
    fs::path toolStarted;
    if (moment.slowTool != nullptr) toolStarted = writeSlowTool(tools, moment.slowTool);
    const QProcessEnvironment shared = home.environment;
    home.environment.insert("PATH", QString::fromStdString(tools.string()) + ':' + basePath);
    if (moment.prepare) moment.prepare(home.environment);
    QProcess program;
    home.start(program);
    home.environment = shared;
    ASSERT_TRUE(program.waitForStarted(10000));
    ShutdownRun run{x.display, home, program, static_cast<pid_t>(target.processId()), tools, {}};
    // A moment not reached is a failure; the SIGTERM still goes, wherever the run is.
    EXPECT_TRUE(moment.reach(run, toolStarted)) << "never reached; running: " << (program.state() == QProcess::Running);
    ASSERT_EQ(program.state(), QProcess::Running);
    const long long rowsBefore = run.history().rows();

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    const bool ended = program.waitForFinished(30000);
    const long long took = sinceSignal.elapsed();
    std::printf("[ shutdown ] %s: %s %.2f s after SIGTERM\n", moment.name, ended ? "exited" : "still running",
                static_cast<double>(took) / 1000.0);
    std::fflush(stdout);
    ASSERT_TRUE(ended);
    slowest = std::max(slowest, took);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    if (!toolStarted.empty() && fs::exists(toolStarted)) {
      std::ifstream mark(toolStarted);
      pid_t pid = 0;
      mark >> pid;
      EXPECT_TRUE(pid > 0 && processGone(pid)) << "the program left its " << moment.slowTool << " running";
    }
    if (rowsBefore >= 0) {
      EXPECT_EQ(run.history().integrity(), "ok");
      EXPECT_GE(run.history().rows(), rowsBefore) << "rows lost";
    }
    halvern_ui::UserDefaults settings(settingsFolder);
    EXPECT_EQ(settings.stringValue(u"settings.appearanceMode"), QStringLiteral("dark"));
    for (const auto& entry : fs::directory_iterator(settingsFolder)) {
      EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos) << entry.path();
    }
  }
  std::printf("[ shutdown ] slowest exit: %.2f s after SIGTERM\n", static_cast<double>(slowest) / 1000.0);
  const HistoryFile history(fs::path(home.home.path()) / ".local" / "share" / "Halvern" / "history.db");
  EXPECT_GT(history.rows(), 0);
  EXPECT_EQ(history.integrity(), "ok");
}

// A socket that takes connections and never says a word: a hung session bus.
struct MuteBus {
  MuteBus() {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    const std::string path = folder.filePath(QStringLiteral("bus")).toStdString();
    std::snprintf(where.sun_path, sizeof where.sun_path, "%s", path.c_str());
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 && ::listen(fd, 64) == 0) {
      address = "unix:path=" + QString::fromStdString(path);
    }
  }
  ~MuteBus() {
    if (fd >= 0) ::close(fd);
  }
  QTemporaryDir folder;
  int fd = -1;
  QString address;
};

// With a session bus that never answers, or none at all, the window comes and the
// program ends on SIGTERM both before and after it has.
TEST(HalvernProgramSessionBusRealEngine, NoBusOrAHungOneHoldsNeitherTheWindowNorTheEnd) {
  XServer x;
  ASSERT_FALSE(x.display.isEmpty()) << "Xvfb did not start";
  ProgramWindowManager manager(x.display);
  ASSERT_TRUE(manager.ready) << "openbox did not take the display";
  MuteBus mute;
  ASSERT_FALSE(mute.address.isEmpty());
  for (const bool hung : {true, false}) {
    for (const bool windowFirst : {false, true}) {
      SCOPED_TRACE(std::string(hung ? "a hung bus" : "no bus") + (windowFirst ? ", window shown" : ", at start"));
      ProgramHome home;
      home.onDisplay(x.display);
      if (hung) {
        home.environment.insert("DBUS_SESSION_BUS_ADDRESS", mute.address);
      } else {
        home.environment.remove("DBUS_SESSION_BUS_ADDRESS");
      }
      QProcess program;
      home.start(program);
      ASSERT_TRUE(program.waitForStarted(10000));
      ASSERT_TRUE(within(60000, [&] { return blocksSigterm(static_cast<pid_t>(program.processId())); }));
      if (windowFirst) {
        ASSERT_FALSE(shownMainWindow(x.display).isEmpty()) << "no window; running: " << (program.state() == QProcess::Running);
      }
      QElapsedTimer sinceSignal;
      sinceSignal.start();
      ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
      const bool ended = program.waitForFinished(30000);
      std::printf("[ session bus ] %s, %s: %s %.2f s after SIGTERM\n", hung ? "hung" : "none",
                  windowFirst ? "window shown" : "at start", ended ? "exited" : "still running",
                  static_cast<double>(sinceSignal.elapsed()) / 1000.0);
      ASSERT_TRUE(ended);
      EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(program.exitCode(), 0);
      // Gone with its window: the next run sees none.
      EXPECT_TRUE(within(30000, [&] {
        return xdotool(x.display, {"search", "--onlyvisible", "--name", "^Halvern$"}).isEmpty();
      }));
    }
  }
}

}  // namespace
}  // namespace halvern_app
