// The settings window's notifications and collection sections in the shell's Main.qml,
// through the shell's observers: the authorization line over the real desktop notifier on
// a private bus (a fake notification server, then none), categories the state takes over
// only when the settings are applied again, and presets that reach the engine whole.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <atomic>
#include <memory>

#include "fake_notification_server.h"
#include "halvern/platform/testing/private_bus.h"
#include "halvern/ui/appstate/notifier.h"
#include "halvern/ui/testing/view_harness.h"
#include "halvern/ui/testing/wait_until.h"
#include "shell_rig.h"

namespace halvern_app {
namespace {

using halvern_platform::testing::PrivateBus;
using halvern_ui::testing::FakeNotificationServer;
using halvern_ui::testing::ViewHarness;
using testing::expectNoWarnings;
using testing::ShellRig;

// Depth-first walk over the visual tree: the item itself is tested before its children, and the
// first match in child order wins. It follows childItems() rather than QObject parents, so it also
// reaches items whose QObject parent lies elsewhere. Null when nothing matches; the starting item
// must not be null.
QQuickItem* shellNamed(QQuickItem* item, const QString& name) {
  if (item->objectName() == name) return item;
  for (QQuickItem* child : item->childItems()) {
    if (QQuickItem* found = shellNamed(child, name)) return found;
  }
  return nullptr;
}

// The shell over a notifier on a private bus; serve() puts the fake server on it.
struct NotificationShell {
  // QDBusConnection keeps its connections in a process-wide table by name, and connecting under a
  // name already in use returns the existing one. The serial therefore gives each shell its own
  // pair of names, so no test inherits a connection to an earlier test's bus.
  NotificationShell() {
    static std::atomic<int> serial{0};
    const int n = serial++;
    clientName = QStringLiteral("settings-shell-client-%1").arg(n);
    serverName = QStringLiteral("settings-shell-server-%1").arg(n);
    auto started = PrivateBus::start();
    // On failure the bus, notifier, rig and harness all stay null, so a test must check bus before
    // it calls anything else.
    if (!started) {
      error = started.error();
      return;
    }
    bus = std::move(*started);
    notifier = std::make_unique<halvern_ui::DBusNotifier>(
        QDBusConnection::connectToBus(QString::fromStdString(bus->address()), clientName), "org.halvern.Halvern");
    // The rig holds the notifier as a raw pointer, so the notifier has to be made first and
    // destroyed later.
    rig = std::make_unique<ShellRig>(halvern_ui::testing::snapshotOf(5, testing::kNowMillis), false, notifier.get());
    harness = std::make_unique<ViewHarness>(&rig->app->qmlEngine());
  }
  // Teardown runs from user to used: the warnings are read while the harness lives, then the
  // harness goes before the application whose QML engine it was given, and the application before
  // its notifier. The connection names are released last. The harness is null if the bus did not
  // start.
  ~NotificationShell() {
    if (harness) expectNoWarnings(*harness);
    harness.reset();
    rig.reset();
    notifier.reset();
    QDBusConnection::disconnectFromBus(clientName);
    QDBusConnection::disconnectFromBus(serverName);
  }
  bool serve() {
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), serverName);
    // The object is registered before the service name is claimed, so a client that sees the name
    // also finds the object. False if either step fails.
    return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  // The main window on Settings, at the notifications section.
  bool openSection(const char* section) {
    rig->app->openSettings();
    window = rig->app->mainWindow();
    if (window == nullptr) return false;
    auto* tab = window->findChild<QQuickItem*>(QStringLiteral("settingsTab"));
    if (tab == nullptr) return false;
    tab->property("model").value<QObject*>()->setProperty("selectedSection", QString::fromLatin1(section));
    harness->settle(window);
    return true;
  }
  QQuickItem* named(const char* name) { return shellNamed(window->contentItem(), QString::fromLatin1(name)); }
  // An item that is not there reads as an empty string, so waitForLine() goes on polling instead
  // of failing on a null pointer.
  QString authorizationLine() {
    QQuickItem* line = named("authorizationLine");
    return line != nullptr ? line->property("text").toString() : QString();
  }
  bool waitForLine(const QString& text) {
    return halvern_ui::testing::waitUntil([&] { return authorizationLine() == text; });
  }
  // Activates the control by keyboard: focus, then Space. The assertion leaves only this function,
  // so after a missing item the test fails but still runs its remaining lines.
  void press(const char* name) {
    QQuickItem* item = named(name);
    ASSERT_NE(item, nullptr) << name;
    item->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    harness->settle(window);
  }
  [[nodiscard]] qsizetype applies() const { return rig->steps.count(QStringLiteral("applyNotificationSettings")); }

  QString clientName;
  QString serverName;
  std::string error;
  std::unique_ptr<PrivateBus> bus;
  FakeNotificationServer server{{QStringLiteral("body")}};
  std::unique_ptr<halvern_ui::DBusNotifier> notifier;
  std::unique_ptr<ShellRig> rig;
  std::unique_ptr<ViewHarness> harness;
  // Not owned; null until openSection() sets it.
  QQuickWindow* window = nullptr;
};

TEST(SettingsSectionsShell, TheSwitchAsksTheNotificationServerOnce) {
  NotificationShell shell;
  ASSERT_TRUE(shell.bus) << shell.error;
  ASSERT_TRUE(shell.serve());
  ASSERT_TRUE(shell.openSection("notifications"));
  // Counted after the window is open, so applies run while opening it do not enter the comparison.
  const auto before = shell.applies();
  shell.press("notificationsSwitch");
  EXPECT_TRUE(shell.rig->app->settings().notificationsEnabled());
  EXPECT_EQ(shell.applies(), before + 1) << "one observer, one apply";
  EXPECT_TRUE(shell.waitForLine(QStringLiteral("Authorization: authorized"))) << shell.authorizationLine().toStdString();

  // A category turned off while notifications are on waits for the next apply.
  ASSERT_TRUE(shell.rig->app->state().plainFields().notifyThermal);
  shell.press("notifyThermal");
  EXPECT_FALSE(shell.rig->app->settings().notifyThermal());
  EXPECT_TRUE(shell.rig->app->state().plainFields().notifyThermal);
  // Rechecking applies the settings again, which is when the state takes over the category
  // switched off above.
  shell.press("recheckPermission");
  EXPECT_FALSE(shell.rig->app->state().plainFields().notifyThermal);

  shell.press("notificationsSwitch");
  EXPECT_TRUE(shell.waitForLine(QStringLiteral("Authorization: disabled")));
  // Rechecking with notifications off must not bring back "authorized", although the server still
  // answers on the bus.
  shell.press("recheckPermission");
  EXPECT_EQ(shell.authorizationLine(), QStringLiteral("Authorization: disabled"));
}

// The bus runs but serve() is never called, so nobody owns the notification service name and the
// request has no one to answer it.
TEST(SettingsSectionsShell, NoNotificationServerReadsError) {
  NotificationShell shell;
  ASSERT_TRUE(shell.bus) << shell.error;
  ASSERT_TRUE(shell.openSection("notifications"));
  shell.press("notificationsSwitch");
  EXPECT_TRUE(shell.waitForLine(QStringLiteral("Authorization: error"))) << shell.authorizationLine().toStdString();
}

TEST(SettingsSectionsShell, PresetsReachTheEngineWhole) {
  ShellRig rig;
  ViewHarness harness(&rig.app->qmlEngine());
  rig.app->openSettings();
  QQuickWindow* window = rig.app->mainWindow();
  ASSERT_NE(window, nullptr);
  auto* tab = window->findChild<QQuickItem*>(QStringLiteral("settingsTab"));
  ASSERT_NE(tab, nullptr);
  tab->property("model").value<QObject*>()->setProperty("selectedSection", QStringLiteral("collection"));
  harness.settle(window);
  auto press = [&](const char* name) {
    QQuickItem* item = shellNamed(window->contentItem(), QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    item->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Space);
    harness.settle(window);
  };
  // Two different presets in a row: the check below reads the last call, so values left over from
  // the first would show.
  press("preset-fullDetail");
  press("preset-batterySaver");
  const auto calls = rig.engine->callsOf("configureRuntimeCollection");
  ASSERT_FALSE(calls.empty());
  // The whole struct is compared, so a single field not carried over from the preset fails the
  // test.
  EXPECT_EQ(std::get<halvern_ffi::RuntimeCollectionSettingsInput>(calls.back().arguments.at(0)),
            (halvern_ffi::RuntimeCollectionSettingsInput{false, true, 3000, 12000, 20000, 90000, 150000}));
  const auto sent = calls.size();
  press("preset-batterySaver");
  EXPECT_EQ(rig.engine->callsOf("configureRuntimeCollection").size(), sent) << "an unchanged preset sends nothing";
  // Called by hand here, as this test has no NotificationShell whose destructor would do it.
  expectNoWarnings(harness);
}

}  // namespace
}  // namespace halvern_app
