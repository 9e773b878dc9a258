// The shell: the tray title's throttle, the start-up sequence and its pause, the
// observers, the HUD and the keys, the colour scheme's rules, the termination signals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QMenu>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QScopeGuard>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include "halvern/app/color_scheme.h"
#include "halvern/app/menu_bar_title.h"
#include "halvern/app/process_guard.h"
#include "halvern/app/tray_icon.h"
#include "halvern/ui/compacthud/compact_hud_panel.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/format/testing/german_locale.h"
#include "child_processes.h"
#include "halvern/platform/testing/private_bus.h"
#include "shell_rig.h"

namespace halvern_app {
namespace {

using namespace std::chrono_literals;
using testing::ShellRig;

halvern_bindings::SystemSnapshot scored(std::uint64_t sequence, std::vector<float> scores) {
  auto snapshot = halvern_ui::testing::snapshotOf(sequence, testing::kNowMillis, scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) snapshot.entities[i].friction.total_score = scores[i];
  return snapshot;
}

TEST(MenuBarTitle, NextTitle) {
  EXPECT_EQ(nextMenuBarTitle(scored(1, {})), "Halvern");
  EXPECT_EQ(nextMenuBarTitle(scored(1, {41.6f, 90})), "42");
  EXPECT_EQ(nextMenuBarTitle(scored(1, {42.5f})), "42");  // printf's tie to even
  EXPECT_EQ(nextMenuBarTitle(scored(1, {43.5f})), "44");
}

TEST(MenuBarTitle, ThrottleTable) {
  const Date t0 = Date(std::chrono::milliseconds(testing::kNowMillis));
  struct Case {
    std::string shown;
    std::string next;
    std::chrono::seconds since;
    bool force;
    bool replaced;
  };
  const std::vector<Case> cases{
      {"40", "43", 10s, false, false}, {"40", "43", 20s, false, true},  {"40", "43", 25s, false, true},
      {"40", "45", 10s, false, true},  {"40", "35", 10s, false, true},  {"40", "36", 1s, false, false},
      {"Halvern", "12", 1s, false, true}, {"12", "Halvern", 1s, false, true}, {"40", "43", 1s, true, true},
      {"40", "40", 30s, false, false}, {"40", "40", 1s, true, true},
  };
  for (const auto& c : cases) {
    MenuBarTitle title{c.shown, t0};
    EXPECT_EQ(title.refresh(c.next, t0 + c.since, c.force), c.replaced) << c.shown << "→" << c.next;
    EXPECT_EQ(title.displayTitle, c.replaced ? c.next : c.shown);
    EXPECT_EQ(title.lastUpdate, c.replaced ? t0 + c.since : t0);
  }
  // The first unforced refresh replaces at once: the last update is the distant past.
  MenuBarTitle fresh;
  EXPECT_TRUE(fresh.refresh("41", t0, false));
}

TEST(MenuBarTitle, NumbersAreReadInTheCLocale) {
  halvern_ui::testing::GermanLocale german;
  ASSERT_TRUE(german.active()) << german.failure();
  EXPECT_EQ(halvern_ui::formatFixed(42.5, 0), "42");
  EXPECT_EQ(nextMenuBarTitle(scored(1, {41.6f})), "42");
  EXPECT_EQ(titleNumber("42.5"), 42.5);
  EXPECT_FALSE(titleNumber("42,5").has_value());
  EXPECT_FALSE(titleNumber("Halvern").has_value());
  EXPECT_FALSE(titleNumber("").has_value());
  EXPECT_FALSE(titleNumber("4 2").has_value());
  EXPECT_EQ(titleNumber("1e2"), 100);
}

TEST(ColorScheme, AppearanceModeAndPortalAnswers) {
  EXPECT_EQ(forcedScheme("light"), ForcedScheme::light);
  EXPECT_EQ(forcedScheme("dark"), ForcedScheme::dark);
  EXPECT_EQ(forcedScheme("Light"), ForcedScheme::none);
  EXPECT_EQ(forcedScheme("DARK"), ForcedScheme::none);
  EXPECT_EQ(forcedScheme("system"), ForcedScheme::none);
  EXPECT_EQ(portalPrefersDark(QVariant::fromValue(1u)), true);
  EXPECT_EQ(portalPrefersDark(QVariant::fromValue(2u)), false);
  EXPECT_FALSE(portalPrefersDark(QVariant::fromValue(0u)).has_value());
  const QVariant wrappedTwice = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
  EXPECT_EQ(portalPrefersDark(wrappedTwice), true);
  // Only a uint32 counts.
  EXPECT_FALSE(portalPrefersDark(QVariant(1)).has_value());
  EXPECT_FALSE(portalPrefersDark(QVariant(QStringLiteral("1"))).has_value());
  EXPECT_FALSE(portalPrefersDark(QVariant::fromValue(qulonglong{1})).has_value());
}

TEST(ColorScheme, TheSettingForcesAndFollowsLive) {
  ShellRig rig;
  auto& design = halvern_ui::HalvernDesign::shared();
  rig.app->settings().setAppearanceMode("dark");
  EXPECT_TRUE(design.dark());
  rig.app->settings().setAppearanceMode("light");
  EXPECT_FALSE(design.dark());
  rig.app->settings().setAppearanceMode("Dark");  // other letter case: the system's
  EXPECT_FALSE(design.dark());
}

TEST(ColorScheme, ThePortalsPreferenceIsFollowedLiveUnlessTheSettingForces) {
  auto bus = halvern_platform::testing::PrivateBus::start();
  ASSERT_TRUE(bus.has_value()) << bus.error();
  const QString address = QString::fromStdString((*bus)->address());
  QProcess portal;
  ASSERT_TRUE(testing::startFakeService(portal, "settings_portal.py", {address, "1"}));
  QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("portal-test"));
  ASSERT_TRUE(connection.isConnected());
  ShellRig rig;
  auto& settings = rig.app->settings();
  settings.setAppearanceMode("system");
  ColorSchemeController scheme(settings, &connection);
  EXPECT_TRUE(scheme.dark());
  portal.write("2\n");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !scheme.dark(); }, 10000));
  EXPECT_FALSE(halvern_ui::HalvernDesign::shared().dark());
  settings.setAppearanceMode("light");
  portal.write("1\n");
  QTest::qWait(300);
  EXPECT_FALSE(scheme.dark());  // forced
  settings.setAppearanceMode("auto");
  EXPECT_TRUE(scheme.dark());   // the portal's latest word
  portal.terminate();
  portal.waitForFinished(5000);
  QDBusConnection::disconnectFromBus(QStringLiteral("portal-test"));
  settings.setAppearanceMode("light");
}

TEST(TrayIcon, ToolTipIconAndPopupPlacement) {
  EXPECT_EQ(trayToolTip("Halvern"), "Halvern");
  EXPECT_EQ(trayToolTip("42"), u"Halvern \u00b7 friction 42"_qs);
  const QImage critical = trayIconImage("88", 32);
  const QImage stable = trayIconImage("3", 32);
  ASSERT_EQ(critical.size(), QSize(32, 32));
  // The band's colour fills the capsule's edge.
  EXPECT_EQ(critical.pixelColor(16, 2).rgb(),
            halvern_ui::HalvernDesign::colourIn(halvern_ui::ColourToken::red, false).rgb());
  EXPECT_EQ(stable.pixelColor(16, 2).rgb(),
            halvern_ui::HalvernDesign::colourIn(halvern_ui::ColourToken::green, false).rgb());
  EXPECT_NE(trayIconImage("Halvern", 32), critical);

  const QRect screen(0, 0, 1920, 1080);
  // Below an icon at the top, above one at the bottom, at the cursor without one, on screen.
  EXPECT_EQ(popupGeometry({300, 200}, QRect(1800, 0, 24, 24), {}, screen), QRect(1620, 27, 300, 200));
  EXPECT_EQ(popupGeometry({300, 200}, QRect(100, 1056, 24, 24), {}, screen).bottom(), 1052);
  EXPECT_EQ(popupGeometry({300, 200}, QRect(), QPoint(10, 10), screen).topLeft(), QPoint(0, 18));
}

TEST(TrayIcon, RedrawnOnlyWhenTheTitleChanges) {
  ShellRig rig(scored(5, {42}), /*withTray=*/true);
  ASSERT_NE(rig.app->tray(), nullptr);
  const int drawn = rig.app->tray()->redrawCount();
  rig.app->refreshMenuBarTitle(true);  // "Halvern" → "42"
  EXPECT_EQ(rig.app->tray()->redrawCount(), drawn + 1);
  rig.app->refreshMenuBarTitle(true);  // replaced by the same text
  EXPECT_EQ(rig.app->tray()->redrawCount(), drawn + 1);
  // No tray host offscreen: the icon stays hidden and the setting untouched.
  rig.app->setMenuBarExtraInserted(true);
  EXPECT_FALSE(rig.app->menuBarExtraInserted());
  EXPECT_TRUE(rig.app->settings().showMenuBarExtra());
}

TEST(StartupSequence, StepsInOrderThenTheLoopAfterTheSecond) {
  ShellRig rig;
  rig.app->openMainWindow();
  ASSERT_NE(rig.app->mainWindow(), nullptr);
  const QStringList before{"showMenuBarExtra", "refreshMenuBarTitle", "startLocalMcpServer",
                           "applyNotificationSettings", "applyRuntimeCollectionSettings",
                           "applyIntegrationSettings", "registerTermination", "pause"};
  EXPECT_EQ(rig.steps, before);
  // Step 2 forced the title, without a tray icon too.
  EXPECT_EQ(rig.app->menuBarDisplayTitle(), "0");
  EXPECT_FALSE(rig.app->menuBarExtraInserted());  // no tray host offscreen
  // Nothing of the refresh loop before the pause ends.
  EXPECT_EQ(rig.callsOf("setCapabilityState"), 0u);
  rig.scheduler.advance(999ms);
  EXPECT_EQ(rig.callsOf("setCapabilityState"), 0u);
  rig.scheduler.advance(1ms);
  EXPECT_EQ(rig.steps.back(), "start");
  EXPECT_EQ(rig.callsOf("setCapabilityState"), 3u);
  // The loop runs at the settings' interval.
  EXPECT_EQ(rig.scheduler.requested.back(),
            std::chrono::milliseconds(static_cast<int>(rig.app->settings().refreshIntervalSeconds() * 1000)));
}

TEST(StartupSequence, AWindowClosedInThePauseStillStartsTheLoop) {
  ShellRig rig;
  QSignalSpy quits(rig.app.get(), &HalvernApplication::quitRequested);
  rig.app->openMainWindow();
  rig.app->mainWindow()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(rig.app->mainWindow(), nullptr);
  // No tray icon: closing the window is quitting.
  EXPECT_EQ(quits.count(), 1);
  rig.scheduler.advance(1s);
  EXPECT_EQ(rig.steps.back(), "start");
  EXPECT_EQ(rig.callsOf("setCapabilityState"), 3u);
}

TEST(StartupSequence, EachOpenRunsItAgainAndTerminationIsHandledOnce) {
  ShellRig rig;
  rig.app->openMainWindow();
  rig.app->mainWindow()->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  rig.app->openMainWindow();
  EXPECT_EQ(rig.steps.count("pause"), 2);
  EXPECT_EQ(rig.steps.count("registerTermination"), 2);
  rig.scheduler.advance(1s);
  EXPECT_EQ(rig.steps.count("start"), 2);
  // One aboutToQuit: one stop of the MCP server and of the loop, however many opens.
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  EXPECT_EQ(rig.steps.count("stopLocalMcpServer"), 1);
  EXPECT_FALSE(rig.app->state().plainFields().refreshTask.has_value() &&
               !rig.app->state().plainFields().refreshTask->cancelled());
}

TEST(StartupObservers, SettingsReachTheStateWhileTheWindowShows) {
  ShellRig rig;
  rig.app->openMainWindow();
  rig.scheduler.advance(1s);
  auto& settings = rig.app->settings();
  struct Row {
    const char* name;
    std::function<void()> change;
    QString step;
  };
  const std::vector<Row> rows{
      {"refreshIntervalSeconds", [&] { settings.setRefreshIntervalSeconds(7); }, "start"},
      {"showMenuBarExtra", [&] { settings.setShowMenuBarExtra(!settings.showMenuBarExtra()); }, ""},
      {"notificationsEnabled", [&] { settings.setNotificationsEnabled(!settings.notificationsEnabled()); },
       "applyNotificationSettings"},
      {"frictionNotificationThreshold", [&] { settings.setFrictionNotificationThreshold(71); },
       "applyNotificationSettings"},
      {"collectionProfile",
       [&] {
         using Profile = decltype(settings.collectionProfile());
         settings.setCollectionProfile(settings.collectionProfile() == Profile::balanced ? Profile::full
                                                                                          : Profile::balanced);
       },
       "applyRuntimeCollectionSettings"},
      {"adaptiveCadenceEnabled", [&] { settings.setAdaptiveCadenceEnabled(!settings.adaptiveCadenceEnabled()); },
       "applyRuntimeCollectionSettings"},
      {"engineActiveIntervalSeconds", [&] { settings.setEngineActiveIntervalSeconds(3); },
       "applyRuntimeCollectionSettings"},
      {"engineIdleIntervalSeconds", [&] { settings.setEngineIdleIntervalSeconds(40); },
       "applyRuntimeCollectionSettings"},
      {"engineLowPowerIntervalSeconds", [&] { settings.setEngineLowPowerIntervalSeconds(90); },
       "applyRuntimeCollectionSettings"},
      {"gpuSampleIntervalSeconds", [&] { settings.setGpuSampleIntervalSeconds(33); },
       "applyRuntimeCollectionSettings"},
      {"gpuSampleLowPowerIntervalSeconds", [&] { settings.setGpuSampleLowPowerIntervalSeconds(120); },
       "applyRuntimeCollectionSettings"},
      {"autoRegisterLocalMcpClientsEnabled",
       [&] { settings.setAutoRegisterLocalMcpClientsEnabled(!settings.autoRegisterLocalMcpClientsEnabled()); },
       "applyLocalMcpClientRegistrationSettings"},
  };
  for (const auto& row : rows) {
    rig.steps.clear();
    const Date lastTitle = rig.app->lastMenuBarTitleUpdate();
    rig.clock.advance(1s);
    row.change();
    if (row.step.isEmpty()) {
      // The tray follows the setting and the title is forced.
      EXPECT_TRUE(rig.steps.isEmpty()) << row.name;
      EXPECT_GT(rig.app->lastMenuBarTitleUpdate(), lastTitle) << row.name;
    } else {
      EXPECT_EQ(rig.steps, QStringList{row.step}) << row.name;
    }
  }
  EXPECT_EQ(rig.scheduler.requested.back(), 7000ms);
  EXPECT_EQ(rig.app->state().plainFields().frictionNotificationThreshold, 71);
  // Once the window is closed the observers are gone.
  rig.app->mainWindow()->close();
  rig.steps.clear();
  settings.setRefreshIntervalSeconds(9);
  settings.setFrictionNotificationThreshold(72);
  settings.setEngineActiveIntervalSeconds(4);
  EXPECT_TRUE(rig.steps.isEmpty()) << rig.steps.join(',').toStdString();
}

// The tray's entry reaches the one panel the keys toggle; a panel whose screen provider
// has no screen shows at the origin.
TEST(ShellKeys, TrayEntryAndAHudWithoutAScreen) {
  ShellRig rig(halvern_ui::testing::snapshotOf(5, halvern_ui::testing::kNowMillis), true);
  ASSERT_NE(rig.app->tray(), nullptr);
  QAction* entry = nullptr;
  for (QAction* action : rig.app->tray()->menu()->actions()) {
    if (action->text() == "Toggle Compact HUD") entry = action;
  }
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  ASSERT_TRUE(rig.app->hudCreated());
  halvern_ui::CompactHUDPanel* panel = rig.app->hudPanel();
  EXPECT_TRUE(rig.app->hudVisible());
  rig.app->toggleCompactHud();
  EXPECT_EQ(rig.app->hudPanel(), panel);
  EXPECT_FALSE(rig.app->hudVisible());
  entry->trigger();
  EXPECT_TRUE(panel->isVisible());

  halvern_ui::CompactHUDPanel bare(rig.app->state(), rig.app->qmlEngine());
  EXPECT_FALSE(bare.isVisible());
  EXPECT_EQ(bare.window(), nullptr) << "no window before the first show";
  bare.setScreenProvider([] { return nullptr; });
  bare.toggle();
  ASSERT_NE(bare.window(), nullptr);
  EXPECT_TRUE(bare.isVisible());
  EXPECT_EQ(bare.window()->position(), QPoint(0, 0));
  // Its close button hides it; the next toggle shows the same window.
  QQuickItem* close = bare.window()->rootObject()->findChild<QQuickItem*>("hudClose");
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(bare.window(), Qt::LeftButton, {},
                    close->mapToScene(QPointF(close->width() / 2, close->height() / 2)).toPoint());
  EXPECT_FALSE(bare.isVisible());
  QQuickView* same = bare.window();
  bare.toggle();
  EXPECT_EQ(bare.window(), same);
  EXPECT_TRUE(bare.isVisible());
}

TEST(ShellKeys, HudToggleTabsAndQuit) {
  ShellRig rig;
  QSignalSpy quits(rig.app.get(), &HalvernApplication::quitRequested);
  rig.app->openMainWindow();
  QQuickWindow* window = rig.app->mainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_GE(window->width(), 1180);
  EXPECT_GE(window->height(), 760);
  EXPECT_EQ(window->property("currentTab").toInt(), 0);

  // The offscreen platform gives the HUD the focus it declines on a desktop: back to the
  // main window before each key.
  const auto focusMain = [&] {
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  };
  EXPECT_FALSE(rig.app->hudCreated());
  QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(rig.app->hudCreated());
  auto* hud = rig.app->hudPanel()->window();
  EXPECT_TRUE(rig.app->hudVisible());
  // 220 px wide, as high as its content (the real HUD over the state's snapshot).
  EXPECT_EQ(hud->width(), 220);
  ASSERT_NE(hud->rootObject(), nullptr);
  EXPECT_EQ(hud->height(), qRound(hud->rootObject()->implicitHeight()));
  EXPECT_GT(hud->height(), 60);
  EXPECT_TRUE(hud->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
  // Top right of the primary screen's available area, 20 px in.
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(hud->position(), QPoint(area.right() + 1 - 20 - 220, area.top() + 20));
  EXPECT_TRUE(hud->flags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
  focusMain();
  QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(rig.app->hudVisible());
  EXPECT_EQ(rig.app->hudPanel()->window(), hud);  // made once
  focusMain();
  QTest::keyClick(window, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(rig.app->hudVisible());
  focusMain();

  QTest::keyClick(window, Qt::Key_2, Qt::AltModifier);
  EXPECT_EQ(window->property("currentTab").toInt(), 1);
  QTest::keyClick(window, Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(window->property("currentTab").toInt(), 2);
  QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
  QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
  QTest::keyClick(window, Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(window->property("currentTab").toInt(), 4);  // wraps around

  QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(quits.count(), 1);
  // Ctrl+W closes; the next window starts on "Monitor".
  QTest::keyClick(window, Qt::Key_W, Qt::ControlModifier);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(rig.app->mainWindow(), nullptr);
  rig.app->openMainWindow();
  EXPECT_EQ(rig.app->mainWindow()->property("currentTab").toInt(), 0);
}

TEST(TerminationSignals, EachOfTheThreeQuits) {
  TerminationSignals terminationSignals;
  ASSERT_TRUE(terminationSignals.active());
  QSignalSpy received(&terminationSignals, &TerminationSignals::received);
  // To this thread, which holds them blocked for the signalfd (the program blocks them in
  // every thread).
  for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
    ::pthread_kill(::pthread_self(), signalNumber);
    ASSERT_TRUE(received.wait(2000)) << signalNumber;
    EXPECT_EQ(received.takeFirst().at(0).toInt(), signalNumber);
  }
}

// The session bus the process may use: a bus that answers is kept; one that accepts and
// never answers, or none at all, becomes an address that refuses at once.
TEST(SessionBusGuard, KeepsABusThatAnswersAndRefusesTheRest) {
  const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
  const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
  const auto restore = qScopeGuard([&] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
  });
  const auto address = [] { return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString(); };

  auto bus = halvern_platform::testing::PrivateBus::start();
  ASSERT_TRUE(bus) << bus.error();
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString((*bus)->address()));
  EXPECT_EQ(guardSessionBus(std::chrono::seconds(20)), "");
  EXPECT_EQ(address(), (*bus)->address());

  // Accepts the connection and never says a word.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const int mute = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(mute, 0);
  const auto closeMute = qScopeGuard([mute] { ::close(mute); });
  sockaddr_un where{};
  where.sun_family = AF_UNIX;
  const std::string mutePath = folder.filePath(QStringLiteral("bus")).toStdString();
  std::snprintf(where.sun_path, sizeof where.sun_path, "%s", mutePath.c_str());
  ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
  ASSERT_EQ(::listen(mute, 8), 0);
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QByteArray::fromStdString(mutePath));
  EXPECT_NE(guardSessionBus(std::chrono::milliseconds(300)).find("did not answer"), std::string::npos);
  EXPECT_EQ(address(), kNoSessionBusAddress);

  // No address and no bus in the runtime folder: none, and never a launched one.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("XDG_RUNTIME_DIR", folder.filePath(QStringLiteral("empty")).toUtf8());
  EXPECT_NE(guardSessionBus(std::chrono::seconds(1)).find("no session bus"), std::string::npos);
  EXPECT_EQ(address(), kNoSessionBusAddress);
  // The runtime folder's bus when no address is set.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
  EXPECT_NE(guardSessionBus(std::chrono::milliseconds(300)).find("did not answer"), std::string::npos);
  // Connecting to the refusing address fails at once, and the guard keeps it.
  EXPECT_NE(guardSessionBus(std::chrono::seconds(20)), "");
  EXPECT_EQ(address(), kNoSessionBusAddress);
}

// Start-up looks between its long steps, without an event loop: a SIGTERM already sent is
// seen there, and only a signal makes a stop.
TEST(TerminationSignals, StartUpSeesAStopSentBeforeItsLoopRuns) {
  TerminationSignals terminationSignals;
  ASSERT_TRUE(terminationSignals.active());
  EXPECT_FALSE(terminationSignals.takePending());
  QSignalSpy received(&terminationSignals, &TerminationSignals::received);
  ::pthread_kill(::pthread_self(), SIGTERM);
  EXPECT_TRUE(terminationSignals.takePending());
  ASSERT_EQ(received.count(), 1);
  EXPECT_EQ(received.takeFirst().at(0).toInt(), SIGTERM);
  EXPECT_TRUE(terminationSignals.stopRequested());
  EXPECT_TRUE(terminationSignals.takePending()) << "the stop stays asked for";
}

// Start-up can spin a nested loop (a D-Bus call waiting for its answer): a SIGTERM read
// there must still end the main loop once it runs, not be lost.
TEST(TerminationSignals, AStopReadDuringStartUpEndsTheMainLoop) {
  TerminationSignals terminationSignals;
  ASSERT_TRUE(terminationSignals.active());
  QSignalSpy received(&terminationSignals, &TerminationSignals::received);
  ::pthread_kill(::pthread_self(), SIGTERM);
  ASSERT_TRUE(received.wait(20000));  // read in QSignalSpy's nested loop
  EXPECT_TRUE(terminationSignals.stopRequested());
  // Were the request lost, the loop would run until this ends it with another status.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  watchdog.start(60000);
  EXPECT_EQ(terminationSignals.exec(), 0);
}

// The thread of this process with the given name, or 0.
pid_t threadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return static_cast<pid_t>(std::stoi(task.path().filename().string()));
  }
  return 0;
}

// A signal that arrives while the main thread is held in a long call (it turns no event
// loop) is acted on at once on the watcher's thread, and still ends the main loop once the
// main thread runs it.
TEST(TerminationSignals, AStopWhileTheMainThreadIsHeldIsActedOnAtOnce) {
  std::atomic<int> arrivals = 0;
  TerminationSignals terminationSignals([&] { ++arrivals; });
  ASSERT_TRUE(terminationSignals.active());
  QSignalSpy received(&terminationSignals, &TerminationSignals::received);
  pid_t watcher = 0;
  for (int look = 0; look < 60000 && watcher == 0; ++look) {
    watcher = threadNamed(TerminationSignals::kWatcherName);
    if (watcher == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_NE(watcher, 0) << "no signal watcher";
  // As a kill from outside reaches any thread that reads it: here the watcher, while
  // this thread stays busy.
  ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), watcher, SIGTERM), 0);
  for (int look = 0; look < 60000 && arrivals.load() == 0; ++look) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(arrivals.load(), 1);
  EXPECT_TRUE(terminationSignals.stopRequested());
  EXPECT_EQ(received.count(), 0) << "the main thread hears of it when it runs its events";
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  watchdog.start(60000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  ASSERT_EQ(received.count(), 1);
  EXPECT_EQ(received.takeFirst().at(0).toInt(), SIGTERM);
}

}  // namespace
}  // namespace halvern_app
