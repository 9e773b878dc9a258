// The Fleet screen offscreen over the application state on the fake engine, its service
// over an in-process DNS-SD registry and the state's manual clock: the setup and "Off",
// the searching placeholder once listening, this machine's row, a remote peer polled over
// loopback going stale, a peer found while resting, a long name elided before intact
// columns, the capsule pressed while starting and while on, and a peer's name read
// literally. Light and dark PNGs.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "halvern/ui/fleet/fleet_service.h"
#include "halvern/ui/design/halvern_design.h"
#include "halvern/ui/fleet/testing/fake_dns_sd.h"
#include "halvern/ui/fleetview/fleet_view_model.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

// The view is created while st is still null; the binding hands the state over once the fixture
// sets st. The screen property gives the C++ side a way to the FleetView item.
constexpr const char* kFleetDocument = R"(
import QtQuick
import Halvern.Design
import Halvern.FleetView

Rectangle {
    property QtObject st: null
    readonly property Item screen: view
    color: HalvernDesign.windowBackground
    FleetView { id: view; anchors.fill: parent; appState: parent.st }
}
)";

// Runs the event loop until done() holds, in turns of at most 10 ms, and returns false once the
// time is up. It measures real time, not the rig's manual clock. A condition that already holds
// returns true without processing any event.
template <class Done>
bool fleetTurnUntil(Done done, int millis = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > millis) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// The whole screen over fakes: the view's own FleetViewModel takes its backend and clock from the
// environment set here. Tests check model for null first, since a document that fails to load
// leaves the pointers unset.
struct FleetScreen {
  explicit FleetScreen(QSize size = {760, 520}) {
    // Has to come before loadItem, because the view model reads the environment while it is being
    // constructed.
    FleetViewModel::setEnvironment(
        {.backend =
             [this] {
               auto backend = std::make_unique<FakeDnsSd>(registry, QStringLiteral("This Workstation"));
               // The service takes ownership of the backend; this plain pointer is kept so tests
               // can steer it, and is valid only while that service lives.
               dns = backend.get();
               return backend;
             },
         .clock = &rig.clock});
    rig.state->setSnapshot(snapshotOf(7, kNowMillis, 4));
    window = harness.loadItem(kFleetDocument, size);
    if (window == nullptr) return;
    root = window->contentItem()->childItems().front();
    // Reaches the view through its appState binding, so the service started later has a snapshot
    // source.
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    screen = root->property("screen").value<QQuickItem*>();
    model = qobject_cast<FleetViewModel*>(screen->property("model").value<QObject*>());
    harness.settle(window);
  }
  // The backend function captures this fixture, so it must not stay behind for a model built after
  // the fixture is gone.
  ~FleetScreen() { FleetViewModel::setEnvironment({}); }

  QQuickItem* item(const char* name) { return findNamed(window->contentItem(), QString::fromLatin1(name)); }
  bool shows(const QString& text) { return showsText(window->contentItem(), text, {.plainOnly = false}); }
  void click(const char* name) {
    QQuickItem* target = item(name);
    // A failed ASSERT leaves only this helper, not the test that called it, so the checks after a
    // click must stand on their own.
    ASSERT_NE(target, nullptr) << name;
    // The event needs window coordinates, so the item's centre is mapped to the scene.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
  }
  QQuickItem* row(const QString& id) { return findNamed(window->contentItem(), QStringLiteral("peerRow-") + id); }
  QString rowText(QQuickItem* row, const char* name) { return findNamed(row, QString::fromLatin1(name))->property("text").toString(); }
  // Whether this machine's advertisement is in the registry.
  bool advertised() {
    // Other services share the registry, so a record counts only if this screen's own backend owns
    // it.
    for (const auto& record : registry.records()) {
      if (record.owner == dns) return true;
    }
    return false;
  }

  // Members are destroyed in reverse order: the harness goes first, while the registry and the
  // clock that the backend and service were given still exist.
  StateRig<> rig;
  FakeDnsSdRegistry registry;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
  QQuickItem* screen = nullptr;
  FleetViewModel* model = nullptr;
  FakeDnsSd* dns = nullptr;
};

TEST(FleetScreenView, SetupThenSearchingThenThisMachine) {
  FleetScreen view;
  ASSERT_NE(view.model, nullptr);
  EXPECT_TRUE(view.shows("Off"));
  EXPECT_TRUE(view.shows("Set up local fleet visibility"));
  for (const char* text : {"Local network only", "Shares current snapshot", "Stops cleanly", "Before enabling",
                           "Uses Avahi/mDNS and TCP on the local network. This is not an internet telemetry feature.",
                           "Only enable this on trusted networks.", "Enable local Fleet"}) {
    EXPECT_TRUE(view.shows(QString::fromLatin1(text))) << text;
  }
  EXPECT_FALSE(isShown(view.item("fleetContent")));
  view.harness.screenshot(view.window, "fleet-setup");

  // Enabled only once the listener is up; the registry then browses this machine.
  view.click("enableFleetButton");
  ASSERT_TRUE(fleetTurnUntil([&] { return view.model->isEnabled(); }));
  view.harness.settle(view.window);
  EXPECT_TRUE(view.shows("On"));
  // This machine reaches the list by browsing its own advertisement, so its row comes some turns
  // after the service is enabled.
  ASSERT_TRUE(fleetTurnUntil([&] { return view.model->peerCount() == 1; }));
  view.harness.settle(view.window);
  EXPECT_FALSE(view.shows("Searching for peers..."));
  EXPECT_TRUE(isShown(view.item("peerColumnHeader")));
  for (const char* title : {"Peer", "CPU", "Friction", "Entities", "No package", "Last seen"}) {
    EXPECT_TRUE(view.shows(QString::fromLatin1(title))) << title;
  }
  // Rows are named by peer id, which is not known beforehand, so it is read from the service.
  const QString localId = view.model->service().peers().front().id;
  QQuickItem* local = view.row(localId);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(view.rowText(local, "peerName"), "This Workstation");
  EXPECT_TRUE(isShown(findNamed(local, "peerYou")));
  EXPECT_EQ(view.rowText(local, "peerEntities"), "4") << "the state's snapshot";
  EXPECT_EQ(local->property("color").value<QColor>().rgba(),
            HalvernDesign::shared().colour(statusColour(Status::success), 0.04).rgba());
  // Long unanswered: this machine never goes stale.
  view.rig.clock.advance(45s);
  view.model->redraw();
  view.harness.settle(view.window);
  EXPECT_EQ(local->opacity(), 1.0);
  EXPECT_FALSE(isShown(findNamed(local, "peerStale")));
  EXPECT_EQ(view.rowText(local, "peerLastSeen"), "45 sec");
  EXPECT_EQ(findNamed(local, "peerLastSeen")->property("color").value<QColor>().rgba(), HalvernDesign::shared().textSecondary().rgba());
}

TEST(FleetScreenView, SearchingUntilTheFirstBrowseResult) {
  FleetScreen view;
  ASSERT_NE(view.model, nullptr);
  // Must come before enabling, which would otherwise advertise this machine and end the search at
  // once.
  view.dns->refusePublishing();  // as while no daemon runs: not even this machine is found
  view.model->enableClicked();
  ASSERT_TRUE(fleetTurnUntil([&] { return view.model->isEnabled(); }));
  // The result is ignored on purpose: this just lets 200 ms of events pass, so that a peer wrongly
  // found would have time to appear before the count is checked.
  fleetTurnUntil([] { return false; }, 200);
  view.harness.settle(view.window);
  EXPECT_EQ(view.model->peerCount(), 0);
  EXPECT_TRUE(view.shows("Searching for peers..."));
  EXPECT_FALSE(isShown(view.item("peerColumnHeader")));
  view.harness.screenshot(view.window, "fleet-searching");

  // A second service on the same registry plays another machine; its one advertisement is enough
  // to replace the placeholder with the table.
  FleetService lab(std::make_unique<FakeDnsSd>(view.registry, QStringLiteral("Lab Box")), view.rig.clock);
  lab.start(std::make_shared<FixedFleetSource>("{}"));
  ASSERT_TRUE(fleetTurnUntil([&] { return view.model->peerCount() == 1; }));
  view.harness.settle(view.window);
  EXPECT_FALSE(view.shows("Searching for peers..."));
  EXPECT_TRUE(isShown(view.item("peerColumnHeader")));
  EXPECT_TRUE(view.shows("Lab Box"));
  lab.stop();
}

// A peer found while the screen is off screen joins its list once it shows again.
TEST(FleetScreenView, APeerFoundWhileRestingIsListedOnReturn) {
  FleetScreen view;
  ASSERT_NE(view.model, nullptr);
  // Keeps this machine out, so the one peer counted below can only be the lab.
  view.dns->refusePublishing();
  view.model->enableClicked();
  ASSERT_TRUE(fleetTurnUntil([&] { return view.model->isEnabled(); }, 30'000));
  view.model->setResting(true);

  FleetService lab(std::make_unique<FakeDnsSd>(view.registry, QStringLiteral("Lab Box")), view.rig.clock);
  lab.start(std::make_shared<FixedFleetSource>("{}"));
  // Waits on the service and not on the model, since the model's list is held back while resting.
  // Only once the service has the peer does a count of 0 show that the gate withheld it.
  ASSERT_TRUE(fleetTurnUntil([&] { return view.model->service().peers().size() == 1; }, 30'000));
  EXPECT_EQ(view.model->peerCount(), 0) << "the resting list took the peer";

  view.model->setResting(false);
  // No events are processed in between: the list is brought up to date within setResting(false)
  // itself.
  EXPECT_EQ(view.model->peerCount(), 1);
  view.harness.settle(view.window);
  EXPECT_TRUE(view.shows("Lab Box"));
  lab.stop();
}

TEST(FleetScreenView, RemotePeersStaleElidedAndLiteral) {
  // A narrow window, so that the long name has to give way to the fixed columns.
  FleetScreen view({640, 420});
  ASSERT_NE(view.model, nullptr);
  const QString longName = QStringLiteral("build-farm-node-with-a-remarkably-long-hostname-that-goes-on-and-on.lab.local");
  FleetService markup(std::make_unique<FakeDnsSd>(view.registry, QStringLiteral("<img src=x>")), view.rig.clock);
  // Figures picked for their rounding: 7.4 reads "7%", and 74.6 reads "75" while its colour stays
  // orange. The single is_adhoc entity is what brings up the shield.
  markup.start(std::make_shared<FixedFleetSource>(
      R"({"host":{"cpu_percent":7.4},"entities":[{"friction":{"total_score":74.6},"is_adhoc":true}]})"));
  FleetService wide(std::make_unique<FakeDnsSd>(view.registry, longName), view.rig.clock);
  wide.start(std::make_shared<FixedFleetSource>(R"({"host":{"cpu_percent":0},"entities":[]})"));

  view.model->enableClicked();
  // The two remote services and this machine.
  ASSERT_TRUE(fleetTurnUntil([&] { return view.model->peerCount() == 3; }));
  view.model->service().pollPeers();
  const auto polled = [&](const QString& name) {
    for (const auto& peer : view.model->service().peers()) {
      // An entity count of 0 could also mean that nothing has arrived yet, so lastSeen must be set
      // as well.
      if (peer.name == name) return peer.entityCount == (name == longName ? 0 : 1) && peer.lastSeen != 0;
    }
    return false;
  };
  ASSERT_TRUE(fleetTurnUntil([&] { return polled("<img src=x>"); }));
  view.harness.settle(view.window);
  QString markupId;
  QString wideId;
  for (const auto& peer : view.model->service().peers()) {
    if (peer.name == "<img src=x>") markupId = peer.id;
    if (peer.name == longName) wideId = peer.id;
  }
  QQuickItem* literal = view.row(markupId);
  ASSERT_NE(literal, nullptr);
  QQuickItem* name = findNamed(literal, "peerName");
  // The name is a valid image tag; a text item that detects rich text would render it instead of
  // showing the characters.
  EXPECT_EQ(name->property("text").toString(), "<img src=x>");
  EXPECT_EQ(name->property("textFormat").toInt(), 0) << "Text.PlainText";
  // The figures roll to their new values; a loaded machine is still rolling after a frame.
  EXPECT_TRUE(fleetTurnUntil([&] { return view.rowText(literal, "peerCpu") == "7%"; }))
      << view.rowText(literal, "peerCpu").toStdString();
  EXPECT_TRUE(fleetTurnUntil([&] { return view.rowText(literal, "peerFriction") == "75"; }))
      << view.rowText(literal, "peerFriction").toStdString();
  EXPECT_EQ(findNamed(literal, "peerFriction")->property("color").value<QColor>().rgba(),
            HalvernDesign::shared().colour(ColourToken::orange).rgba());
  EXPECT_TRUE(isShown(findNamed(literal, "peerShield")));

  QQuickItem* elided = view.row(wideId);
  ASSERT_NE(elided, nullptr);
  EXPECT_TRUE(findNamed(elided, "peerName")->property("truncated").toBool());
  EXPECT_EQ(findNamed(elided, "peerName")->property("lineCount").toInt(), 1);
  // The columns keep their exact widths beside a name too long for its space, so figures stay
  // aligned from row to row.
  for (const auto& [column, width] : {std::pair{"peerCpu", 50.0}, {"peerFriction", 55.0}, {"peerEntities", 50.0},
                                      {"peerUnsigned", 60.0}, {"peerLastSeen", 70.0}}) {
    EXPECT_EQ(findNamed(elided, column)->width(), width) << column;
  }
  view.harness.screenshot(view.window, "fleet-peers");

  // Nothing answers for 31 s: remote rows fade and warn; at 30 s they did not.
  view.rig.clock.advance(30s);
  view.model->redraw();
  view.harness.settle(view.window);
  EXPECT_EQ(literal->opacity(), 1.0);
  view.rig.clock.advance(1s);
  view.model->redraw();
  view.harness.settle(view.window);
  EXPECT_DOUBLE_EQ(literal->opacity(), 0.6);
  EXPECT_TRUE(isShown(findNamed(literal, "peerStale")));
  EXPECT_EQ(findNamed(literal, "peerLastSeen")->property("color").value<QColor>().rgba(),
            HalvernDesign::shared().colour(statusColour(Status::warning)).rgba());
  view.harness.screenshot(view.window, "fleet-peers-stale");
  markup.stop();
  wide.stop();
}

TEST(FleetScreenView, CapsuleWhileStartingAndWhileOn) {
  FleetScreen view;
  ASSERT_NE(view.model, nullptr);
  // The serial is unique to each view model, so an equal value at the end shows that switching off
  // did not replace the model and its service.
  const int before = view.model->serviceSerial();
  // Pressed twice before the listener reports ready (a click runs the event loop, which
  // would deliver that report in between).
  view.model->capsuleClicked();
  view.model->capsuleClicked();
  // No events have been processed since the two presses, so the listener cannot have reported yet;
  // both presses therefore took the start branch.
  EXPECT_FALSE(view.model->isEnabled());
  EXPECT_TRUE(isShown(view.item("fleetSetup"))) << "the setup stays until the listener reports ready";
  ASSERT_TRUE(fleetTurnUntil([&] { return view.model->isEnabled(); }));
  EXPECT_EQ(view.dns->publishCount(), 1) << "the second press started nothing new";
  ASSERT_TRUE(fleetTurnUntil([&] { return view.model->peerCount() == 1; }));
  view.harness.settle(view.window);

  // The service is enabled by now, so the same capsule takes the stop branch: the peers go, the
  // advertisement is withdrawn and the setup returns.
  view.click("fleetCapsule");
  view.harness.settle(view.window);
  EXPECT_FALSE(view.model->isEnabled());
  EXPECT_EQ(view.model->peerCount(), 0);
  EXPECT_TRUE(isShown(view.item("fleetSetup")));
  EXPECT_TRUE(view.shows("Off"));
  EXPECT_FALSE(view.advertised());
  EXPECT_EQ(view.model->serviceSerial(), before) << "the same service, off";
}

}  // namespace
}  // namespace halvern_ui::testing
