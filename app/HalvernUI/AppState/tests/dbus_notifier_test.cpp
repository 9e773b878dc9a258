// The desktop notifier on a private session bus: against a fake notification server, and
// with no server at all.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTest>

#include <atomic>

#include "fake_notification_server.h"
#include "halvern/platform/testing/private_bus.h"
#include "halvern/ui/appstate/notifier.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using halvern_platform::testing::PrivateBus;

// A private bus with a client connection and, when asked, a fake server on its own.
struct BusRig {
  // Qt keeps connections by name for the whole process, and connecting under a name in use returns
  // the existing connection. The serial number gives each rig its own pair of names.
  BusRig() {
    static std::atomic<int> serial{0};
    const int n = serial++;
    clientName = QStringLiteral("notifier-client-%1").arg(n);
    serverName = QStringLiteral("notifier-server-%1").arg(n);
    auto started = PrivateBus::start();
    if (!started) {
      // A constructor cannot return the failure, so it is kept as text and the bus stays null.
      // Tests must check the bus before they use the client or call serve().
      error = started.error();
      return;
    }
    bus = std::move(*started);
    client = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), clientName);
  }
  // The destructor body runs before the members are destroyed, so both connections are closed
  // while the bus still exists. Closing the server's name does nothing if serve() was not called.
  ~BusRig() {
    QDBusConnection::disconnectFromBus(clientName);
    QDBusConnection::disconnectFromBus(serverName);
  }
  // The object is registered before the service name is claimed, so whoever sees the name on the
  // bus also finds the object behind it.
  bool serve(FakeNotificationServer& server) {
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), serverName);
    return connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                     QDBusConnection::ExportAllSlots) &&
           connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }

  QString clientName;
  QString serverName;
  std::string error;
  std::unique_ptr<PrivateBus> bus;
  // QDBusConnection has no default constructor; this value stands in until the rig's constructor
  // assigns the real connection.
  QDBusConnection client{QString()};
};

// A missing error means success only once done is set; before that it means that no answer has
// come.
struct Outcome {
  bool done = false;
  std::optional<std::string> error;
};

// The completion keeps a reference, so the outcome must live until the notifier has called it. The
// tests wait for done before they leave the scope.
NotifierCompletion into(Outcome& outcome) {
  return [&outcome](const std::optional<std::string>& error) {
    outcome.done = true;
    outcome.error = error;
  };
}

TEST(AppNotificationsBus, NotifyCarriesTheFieldsAndReplacesByIdentifier) {
  BusRig rig;
  ASSERT_TRUE(rig.bus) << rig.error;
  FakeNotificationServer server({QStringLiteral("body"), QStringLiteral("body-markup")});
  ASSERT_TRUE(rig.serve(server));
  DBusNotifier notifier(rig.client, "org.halvern.Halvern");
  Outcome first, second, other;
  notifier.post("anomaly-x", "A<b>", "Tom & Jerry <i>", into(first));
  EXPECT_FALSE(first.done);  // never inside the call
  // The reply comes through the event loop, which this wait keeps running. It must be in before
  // the next post, because the server's id for the first notification is what the second one
  // replaces.
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.done; }, 5000));
  EXPECT_FALSE(first.error);
  notifier.post("anomaly-x", "again", "body", into(second));
  notifier.post("anomaly-y", "other", "body", into(other));
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.done && other.done; }, 5000));
  ASSERT_EQ(server.received.size(), 3u);
  const auto& n = server.received[0];
  EXPECT_EQ(n.appName, QStringLiteral("Halvern"));
  EXPECT_EQ(n.replacesId, 0u);
  EXPECT_EQ(n.appIcon, QStringLiteral("org.halvern.Halvern"));
  // Summary and body are both escaped, because this server lists body-markup among its
  // capabilities.
  EXPECT_EQ(n.summary, QStringLiteral("A&lt;b&gt;"));
  EXPECT_EQ(n.body, QStringLiteral("Tom &amp; Jerry &lt;i&gt;"));
  EXPECT_TRUE(n.actions.isEmpty());
  EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.halvern.Halvern"));
  EXPECT_EQ(n.hints.value(QStringLiteral("sound-name")).toString(), QStringLiteral("message-new-instant"));
  // In the notification protocol, -1 leaves the display time to the server.
  EXPECT_EQ(n.expireTimeout, -1);
  // The second post under anomaly-x names id 41, which the server gave to the first. The post
  // under anomaly-y has nothing to replace and sends 0.
  EXPECT_EQ(server.received[1].replacesId, 41u);
  EXPECT_EQ(server.received[2].replacesId, 0u);

  Outcome failed;
  server.failing = true;
  notifier.post("anomaly-z", "t", "b", into(failed));
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed.done; }, 5000));
  EXPECT_EQ(failed.error, "too many notifications");
}

TEST(AppNotificationsBus, PlainTextServersGetTheTextAsItIs) {
  BusRig rig;
  ASSERT_TRUE(rig.bus) << rig.error;
  // Without body-markup the server shows text literally, so escaping would put the entities
  // themselves on the screen.
  FakeNotificationServer server({QStringLiteral("body")});
  ASSERT_TRUE(rig.serve(server));
  DBusNotifier notifier(rig.client, "org.halvern.Halvern");
  Outcome done;
  notifier.post("a", "x < y", "Tom & Jerry", into(done));
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.done; }, 5000));
  ASSERT_EQ(server.received.size(), 1u);
  EXPECT_EQ(server.received[0].summary, QStringLiteral("x < y"));
  EXPECT_EQ(server.received[0].body, QStringLiteral("Tom & Jerry"));
}

TEST(AppNotificationsBus, AuthorizationFollowsTheServer) {
  BusRig bus;
  ASSERT_TRUE(bus.bus) << bus.error;
  DBusNotifier notifier(bus.client, "org.halvern.Halvern");
  // The notifier is declared before the rig and handed over as a plain pointer, so it outlives the
  // state that uses it.
  StateRig rig({}, nullptr, false, [&](AppStateEnvironment& environment) { environment.notifier = &notifier; });
  auto enable = [&] {
    SettingsStore settings(*rig.defaults);
    settings.setNotificationsEnabled(true);
    // The reset lets the wait below notice an answer. Without it, the second call would see the
    // "error" left by the first and return at once.
    rig.state->setNotificationAuthorizationStatus("unknown");
    rig.state->applyNotificationSettings(settings);
    return QTest::qWaitFor([&] { return rig.state->notificationAuthorizationStatus() != "unknown"; }, 5000);
  };
  // No server: an error, recorded with the bus's text.
  ASSERT_TRUE(enable());
  EXPECT_EQ(rig.state->notificationAuthorizationStatus(), "error");
  auto events = recordedEvents(*rig.engine);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event_type, "notification-permission-request-failed");
  EXPECT_EQ(events.back().fields.at(0), (DiagnosticsField{"trigger", "notifications-enabled"}));
  EXPECT_NE(events.back().fields.at(1).value.find("org.freedesktop.Notifications"), std::string::npos)
      << events.back().fields.at(1).value;

  FakeNotificationServer server({QStringLiteral("body")});
  // The server joins the same bus later, and the same notifier then reports success: an earlier
  // failure does not stick.
  ASSERT_TRUE(bus.serve(server));
  ASSERT_TRUE(enable());
  EXPECT_EQ(rig.state->notificationAuthorizationStatus(), "authorized");
  events = recordedEvents(*rig.engine);
  EXPECT_EQ(events.back().event_type, "notification-permission-ready");
  EXPECT_EQ(events.back().fields.at(1), (DiagnosticsField{"status", "authorized"}));
}

TEST(AppNotificationsBus, WithoutABusTheCheckFails) {
  // A name under which no connection was opened gives an unconnected object. The check still
  // answers with an error, and later through the event loop, not inside the call.
  DBusNotifier notifier(QDBusConnection(QStringLiteral("never-connected")), "org.halvern.Halvern");
  Outcome outcome;
  notifier.checkAuthorization(into(outcome));
  EXPECT_FALSE(outcome.done);
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.done; }, 5000));
  ASSERT_TRUE(outcome.error);
  EXPECT_FALSE(outcome.error->empty());
}

}  // namespace
}  // namespace halvern_ui::testing
