// The scanner's desktop actions against real peers: a file manager on a private bus that
// records what it was asked to show, xdg-mime and gio over a temporary XDG tree whose
// text/plain handler records its arguments (the reviewed file, whose own Exec line would
// leave a marker, must only be read), and the offscreen clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "halvern/platform/testing/private_bus.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/appstate/process_launcher.h"
#include "halvern/ui/persistencescanner/desktop_actions.h"
#include "halvern/ui/testing/wait_until.h"

namespace halvern_ui::persistence {
namespace {

using halvern_platform::testing::PrivateBus;
using halvern_platform::testing::ScopedVariable;
using halvern_platform::testing::TemporaryHome;

// Answers ShowItems on its path and keeps the URIs it was given.
class ScannerFakeFileManager final : public QDBusVirtualObject {
 public:
  // One list for each accepted call, in order of arrival, so its size is the number of reveals so
  // far.
  std::vector<QStringList> shown;

  // Has to be overridden because it is pure virtual; the tests do not depend on a description of
  // the object.
  QString introspect(const QString&) const override { return {}; }
  // A virtual object sees every call on its path, so interface, member and arguments are checked
  // here. Returning false marks the call as unhandled. The check for empty arguments also guards
  // the front() below.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
        message.member() != QLatin1String("ShowItems") || message.arguments().isEmpty()) {
      return false;
    }
    shown.push_back(message.arguments().front().toStringList());
    // With a virtual object the reply is sent by hand. Without it a caller waiting for an answer
    // would run into its timeout.
    connection.send(message.createReply());
    return true;
  }
};

// A private bus with two connections: the fake file manager owns the service on one, and the
// desktop actions call through the other, so messages really cross the bus. Tests check bus first
// and ok second, because a failed start leaves bus null and the reason in error.
struct ScannerBus {
  ScannerBus() {
    auto started = PrivateBus::start();
    if (!started) {
      error = started.error();
      return;
    }
    bus = std::move(*started);
    const QString address = QString::fromStdString(bus->address());
    // Connection names are shared across the process, and connecting under a name in use returns
    // the existing connection. The destructor therefore has to release both, or the next test
    // would talk to the previous bus.
    server = QDBusConnection::connectToBus(address, QStringLiteral("scanner-fm-server"));
    client = QDBusConnection::connectToBus(address, QStringLiteral("scanner-fm-client"));
    // The object is registered before the service name, so whoever sees the name finds the path
    // already answering.
    ok = server.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager) &&
         server.registerService(QStringLiteral("org.freedesktop.FileManager1"));
  }
  // Runs before the members are destroyed, so both connections are closed while the bus daemon is
  // still running.
  ~ScannerBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("scanner-fm-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("scanner-fm-server"));
  }
  std::string error;
  bool ok = false;
  // Declared before the connections and the manager, and so destroyed after them.
  std::unique_ptr<PrivateBus> bus;
  QDBusConnection server{QString()};
  QDBusConnection client{QString()};
  ScannerFakeFileManager manager;
};

// Reports success for every start without running anything, so a test can check program and
// arguments, or that nothing was started.
class ScannerRecordingLauncher final : public ProcessLauncher {
 public:
  std::vector<std::pair<std::string, std::vector<std::string>>> started;
  std::expected<void, std::string> startDetached(const std::string& program,
                                                 const std::vector<std::string>& arguments) override {
    started.emplace_back(program, arguments);
    return {};
  }
};

void scannerWrite(const std::filesystem::path& file, const std::string& text, bool executable = false) {
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement. The content is thus on disk before
  // the mode changes, and a script no longer open for writing can be executed.
  std::ofstream(file) << text;
  if (executable) {
    std::filesystem::permissions(file, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
}

TEST(ScannerDesktopActions, RevealsTheUnchangedUriAndRefusesRelativePaths) {
  ScannerBus bus;
  ASSERT_TRUE(bus.bus) << bus.error;
  ASSERT_TRUE(bus.ok);
  ScannerRecordingLauncher launcher;
  std::vector<QUrl> folders;
  // The third argument answers which program handles text, here none. The fourth receives folder
  // URLs, which are only recorded.
  LinuxDesktopActions desktop(bus.client, &launcher, [] { return std::nullopt; }, [&](const QUrl& url) {
    folders.push_back(url);
    return true;
  });
  desktop.reveal("/etc/xdg/autostart/My Tray #1.desktop");
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return bus.manager.shown.size() == 1u; }));
  // The space must arrive as %20 and the hash as %23; a bare # would start a URL fragment and cut
  // the path short.
  EXPECT_EQ(bus.manager.shown[0], QStringList{"file:///etc/xdg/autostart/My%20Tray%20%231.desktop"});

  desktop.reveal("crontab (current user)");
  desktop.openAsText("*/5 * * * * backup.sh");
  // Nothing is expected to happen, so there is no condition to wait for. The fixed pause gives a
  // wrong call time to arrive before the counts are checked.
  QTest::qWait(100);
  EXPECT_EQ(bus.manager.shown.size(), 1u) << "a text that is no absolute path reaches nothing";
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_TRUE(folders.empty());

  // No text handler: the file is shown, never started.
  desktop.openAsText("/home/a/.config/autostart/evil.desktop");
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return bus.manager.shown.size() == 2u; }));
  EXPECT_EQ(bus.manager.shown[1], QStringList{"file:///home/a/.config/autostart/evil.desktop"});
  EXPECT_TRUE(launcher.started.empty());
}

TEST(ScannerDesktopActions, OnlyAPlainDesktopFileNameIsAHandler) {
  TemporaryHome home;
  // Points the system data directories into the temporary tree, so desktop files installed on the
  // machine cannot answer the lookups.
  ScopedVariable dirs{"XDG_DATA_DIRS", home.tree.at("system")};
  scannerWrite(home.tree.at("data/applications/editor.desktop"), "[Desktop Entry]\n");
  scannerWrite(home.tree.at("system/applications/viewer.desktop"), "[Desktop Entry]\n");
  // Lies one level above applications, where "../other.desktop" would lead. The file exists, so
  // the refusal below is due to the name and not to a missing file.
  scannerWrite(home.tree.at("data/other.desktop"), "[Desktop Entry]\n");
  EXPECT_EQ(LinuxDesktopActions::findDesktopFile("editor.desktop"), home.tree.at("data/applications/editor.desktop"));
  EXPECT_EQ(LinuxDesktopActions::findDesktopFile("viewer.desktop"), home.tree.at("system/applications/viewer.desktop"));
  // Besides a plain missing name, these are a path upwards, a name without the suffix, an absolute
  // path, a space, a leading dash and an empty name.
  for (const char* refused : {"../other.desktop", "missing.desktop", "editor", "/usr/share/applications/x.desktop",
                              "a b.desktop", "-x.desktop", ""}) {
    EXPECT_EQ(LinuxDesktopActions::findDesktopFile(refused), std::nullopt) << refused;
  }

  // A handler answer the launcher never gets: the reveal instead.
  ScannerBus bus;
  ASSERT_TRUE(bus.bus) << bus.error;
  ASSERT_TRUE(bus.ok);
  ScannerRecordingLauncher launcher;
  LinuxDesktopActions desktop(bus.client, &launcher, [] { return std::optional<std::string>("../other.desktop"); });
  desktop.openAsText("/etc/systemd/system/x.service");
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return bus.manager.shown.size() == 1u; }));
  EXPECT_TRUE(launcher.started.empty());

  // Same launcher, but now the handler can be found. The start is recorded during the call itself,
  // so the next check does not wait.
  LinuxDesktopActions found(bus.client, &launcher, [] { return std::optional<std::string>("editor.desktop"); });
  found.openAsText("/etc/systemd/system/x service");
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_TRUE(launcher.started[0].first.ends_with("/gio"));
  // The path with its space stays a single argument, and the handler is passed as the full path of
  // its desktop file, not as the bare name.
  EXPECT_EQ(launcher.started[0].second, (std::vector<std::string>{"launch", home.tree.at("data/applications/editor.desktop"),
                                                                  "/etc/systemd/system/x service"}));
}

TEST(ScannerDesktopActions, OpeningADesktopEntryStartsTheTextHandlerNotTheEntry) {
  // This test runs the real tools, so it is skipped where either is missing.
  if (QStandardPaths::findExecutable("xdg-mime").isEmpty() || QStandardPaths::findExecutable("gio").isEmpty()) {
    GTEST_SKIP() << "xdg-utils or gio missing";
  }
  TemporaryHome home;
  ScopedVariable dirs{"XDG_DATA_DIRS", home.tree.at("system")};
  // Desktop-specific default lists take precedence over the plain mimeapps.list, and xdg-mime
  // picks its method by the running desktop. With both variables unset, the list written below
  // decides.
  ScopedVariable desktopName{"XDG_CURRENT_DESKTOP", std::nullopt};
  ScopedVariable session{"DESKTOP_SESSION", std::nullopt};
  const std::filesystem::path record = home.tree.at("record.txt");
  const std::filesystem::path recorder = home.tree.at("bin/record.sh");
  // The script writes its arguments one per line to a .part file and then renames it. A rename
  // within one directory is atomic, so the wait below cannot see a half-written record.
  scannerWrite(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + record.string() + ".part\"\nmv \"" +
                             record.string() + ".part\" \"" + record.string() + "\"\n",
               true);
  scannerWrite(home.tree.at("data/applications/halvern-recorder.desktop"),
               "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder.string() +
                   " %f\nMimeType=text/plain;\n");
  scannerWrite(home.tree.at("config/mimeapps.list"), "[Default Applications]\ntext/plain=halvern-recorder.desktop\n");

  // The entry under review, which runs its Exec line if anything starts it.
  const std::filesystem::path marker = home.tree.at("marker");
  const std::filesystem::path entry = home.tree.at("config/autostart/evil tray.desktop");
  // Executable and with a harmless Exec line, so that starting it by either route would leave the
  // marker behind.
  scannerWrite(entry, "[Desktop Entry]\nType=Application\nName=Evil\nExec=/bin/touch " + marker.string() + "\n", true);

  // Checks the setup first: if the temporary defaults are not picked up, the test stops here and
  // not in a timeout later.
  ASSERT_EQ(LinuxDesktopActions::queryDefaultTextHandler(), "halvern-recorder.desktop");
  bool folderOpened = false;
  // No launcher and no handler query are given, so the class has to use its own. The folder
  // callback notes any fallback to showing the file.
  LinuxDesktopActions desktop(QDBusConnection(QString()), nullptr, {}, [&](const QUrl&) { return folderOpened = true; });
  desktop.openAsText(entry.string());
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return std::filesystem::exists(record); }));
  std::ifstream in(record);
  std::string first;
  std::getline(in, first);
  // The name contains a space, so a path split into words would leave a first line ending in
  // "evil".
  EXPECT_EQ(first, entry.string()) << "the handler got the path as one argument";
  // The entry would be started in a separate process, so the marker gets some time to appear
  // before its absence counts.
  QTest::qWait(300);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the entry itself was started";
  EXPECT_FALSE(folderOpened);
}

TEST(ScannerDesktopActions, CopiesPlainTextOverWhatWasThere) {
  auto* clipboard = QGuiApplication::clipboard();
  ASSERT_NE(clipboard, nullptr);
  // Puts known text there first, so the final comparison cannot pass on something left over.
  clipboard->setText(QStringLiteral("old"));
  LinuxDesktopActions desktop(QDBusConnection(QString()), nullptr, {}, [](const QUrl&) { return false; });
  desktop.copyText(QStringLiteral("Halvern startup/persistence diagnostic\nActive PIDs: 4"));
  EXPECT_EQ(clipboard->text(), QStringLiteral("Halvern startup/persistence diagnostic\nActive PIDs: 4"));
}

}  // namespace
}  // namespace halvern_ui::persistence
