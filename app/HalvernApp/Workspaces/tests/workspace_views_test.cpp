// The three workspaces offscreen over the application state: each module of each
// workspace with light and dark screenshots and no warning, the rail's and the picker's
// keys, a new fleet service per selection, the Agents status task, and the System and
// Activity pills and the Agents prompt over the real engine in a home of its own.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "halvern/app/workspaces/workspace_models.h"
#include "halvern/bindings/host_readings.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/fleet/dns_sd.h"
#include "halvern/ui/fleetview/fleet_view_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/testing/item_search.h"
#include "halvern/ui/testing/view_harness.h"
#include "test_support.h"

// Most tests put a workspace in a window through WorkspaceView or AgentsRealTab: a small QML host
// document is loaded, the application state is handed to its st property, and the workspace item
// and its model are read back from it. A test then changes the state, settles the window and
// compares texts, object names, focus or model properties. The model tests skip the window and
// attach a workspace model straight to a state. Tests over the real engine replace the StateRig
// with an EngineBridge and an AppState, and poll until the engine has delivered. The pointers
// taken from a window are not owned, so whatever owns the window must outlive their use.
void qml_register_types_Halvern_Workspaces();

namespace halvern_app {
namespace {

using halvern_ui::testing::findNamed;
using halvern_ui::testing::showsText;
using halvern_ui::testing::StateRig;
using halvern_ui::testing::ViewHarness;
using halvern_ui::testing::kNowMillis;

// Discovery that never leaves the process: no daemon is asked.
class SilentDnsSd final : public halvern_ui::DnsSdBackend {
 public:
  // The callbacks given to publish, browse and resolve are dropped uncalled, so a view over this
  // backend hears of no registration, no peer and no address.
  void publish(quint16, std::function<void()>) override {}
  void withdraw() override {}
  [[nodiscard]] QString registeredName() const override { return {}; }
  void browse(std::function<void(const std::vector<halvern_ui::DnsSdEntry>&)>) override {}
  void stopBrowsing() override {}
  // Every request gets the same number, 0, which is enough here because cancelResolve ignores its
  // argument.
  int resolve(const halvern_ui::DnsSdEntry&, std::function<void(std::optional<halvern_ui::DnsSdAddress>)>) override {
    return 0;
  }
  void cancelResolve(int) override {}
};

// The type name is pasted in as the QML element, so "ActivityWorkspace" gives "ActivityWorkspace {
// id: view ... }". The workspace is created while st and prefs are still null and receives both
// later through its bindings. The settings line has to be left out for a type without such a
// property, because QML refuses to load a document that assigns an unknown one.
QByteArray hostDocument(const char* workspace, bool withSettings) {
  return QByteArray(R"(
import QtQuick
import Halvern.Design
import Halvern.Workspaces

Rectangle {
    id: host
    property QtObject st: null
    property QtObject prefs: null
    readonly property Item workspace: view
    color: HalvernDesign.windowBackground
    )") + workspace + " {\n        id: view\n        anchors.fill: parent\n        focus: true\n        appState: host.st\n" +
         (withSettings ? "        settings: host.prefs\n" : "") + "    }\n}\n";
}

// The expected texts in several tests are counted from this snapshot, so a change here must be
// carried over to them. Seven events give one critical (index 1), four warnings (0, 2, 4, 6) and
// two infos (3, 5), which the overview shows as "4 warning · 1 critical". The four cores appear as
// "4 cores" in the sensors module.
halvern_bindings::SystemSnapshot busySnapshot() {
  halvern_bindings::SystemSnapshot snapshot = halvern_ui::testing::snapshotOf(9, kNowMillis);
  snapshot.host.thermal_state = halvern_bindings::ThermalState::Fair;
  snapshot.host.per_core_cpu.resize(4);
  snapshot.host.fans.resize(1);
  snapshot.host.disks.resize(1);
  for (int i = 0; i < 7; ++i) {
    halvern_bindings::TimelineEvent event;
    event.id = "e" + std::to_string(i);
    // Newest first, 90 seconds apart: event 0 is at kNowMillis and event 6 is 540 seconds, or nine
    // minutes, earlier.
    event.timestamp_millis = kNowMillis - 90'000ull * static_cast<std::uint64_t>(i);
    event.severity = i == 1 ? halvern_bindings::TimelineSeverity::Critical
                            : (i % 2 == 0 ? halvern_bindings::TimelineSeverity::Warning
                                          : halvern_bindings::TimelineSeverity::Info);
    // Casting the index gives the seven events seven different category values, 0 to 6.
    event.category = static_cast<halvern_bindings::TimelineCategory>(i);
    // The tags in the first title must come out as typed: the overview test looks for the literal
    // text, which would fail if a view took it for markup.
    event.title = i == 0 ? "<b>CPU spike</b>" : "Event " + std::to_string(i);
    // Event 2 has an empty detail, so one of the rows on the overview is drawn without it.
    event.detail = i == 2 ? "" : "firefox rose to 88% CPU";
    snapshot.timeline.push_back(event);
  }
  return snapshot;
}

// Member order matters. The settings are built from the rig's defaults, so the rig comes first;
// the harness comes last of the three, so it is destroyed before the settings and the state that
// its QML is bound to.
struct WorkspaceView {
  StateRig<> rig;
  halvern_ui::SettingsStore settings{*rig.defaults};
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QQuickItem* workspace = nullptr;
  QObject* model = nullptr;

  // When the document fails to load, the constructor returns early and leaves window, workspace
  // and model null. Each test therefore asserts on window before it touches anything else.
  WorkspaceView(const char* type, bool withSettings, QSize size = {1180, 700}) {
    // The local static makes the registration run once, however many views are built, and it
    // stands before the load because the host document imports the module.
    static const bool registered = [] {
      qml_register_types_Halvern_Workspaces();
      return true;
    }();
    (void)registered;
    // This is set before the load so that a fleet view created at any later point in the test gets
    // the silent backend. The setting is static and outlives the object, so the destructor puts
    // the empty environment back for the tests that follow.
    halvern_ui::FleetViewModel::setEnvironment({.backend = [] { return std::make_unique<SilentDnsSd>(); }});
    window = harness.loadItem(hostDocument(type, withSettings), size);
    if (window == nullptr) return;
    // The host Rectangle is the first child of the window's content item. It gets its settings
    // before its state, so they are already in place when the state arrives.
    QQuickItem* root = window->contentItem()->childItems().front();
    root->setProperty("prefs", QVariant::fromValue<QObject*>(&settings));
    root->setProperty("st", QVariant::fromValue<QObject*>(rig.state.get()));
    workspace = root->property("workspace").value<QQuickItem*>();
    model = workspace->property("model").value<QObject*>();
    // With the rig's clock, ages such as "1m ago" are measured from a fixed time and not from the
    // time of the run. A model of another class fails the cast and is left as it is.
    if (auto* workspaceModel = qobject_cast<WorkspaceModelBase*>(model)) workspaceModel->setClock(rig.clock);
    harness.settle(window);
  }
  ~WorkspaceView() { halvern_ui::FleetViewModel::setEnvironment({}); }
  bool shows(const QString& text) { return showsText(window->contentItem(), text, {.plainOnly = false, .edits = true}); }
  QQuickItem* named(const QString& name) { return findNamed(window->contentItem(), name); }
  // Each selection can replace the loaded item, so call this again after select() and do not keep
  // an earlier result. It is null when the loader is not found or holds nothing.
  QQuickItem* content() {
    auto* loader = named("moduleContent");
    return loader == nullptr ? nullptr : loader->property("item").value<QQuickItem*>();
  }
  // The tab is set by its name through the model, as a string property, and the window is settled
  // so that content() then returns the new module.
  void select(const QString& tab) {
    model->setProperty("selectedTab", tab);
    harness.settle(window);
  }
};

TEST(ActivityWorkspaceView, EveryModuleLoadsWithItsTextsAndLeavesScreenshots) {
  WorkspaceView view("ActivityWorkspace", true);
  ASSERT_NE(view.window, nullptr);
  auto& state = *view.rig.state;
  state.setSnapshot(busySnapshot());
  halvern_bindings::HistoryRangeSummary summary;
  // 3 MB of store and 512 KB of write-ahead log: the overview adds them up to "3.5 MB", while the
  // storage module lists "3 MB" and "512 KB" apart.
  summary.store_bytes = 3ull << 20;
  summary.wal_bytes = 512ull << 10;
  summary.snapshot_count = 420;
  summary.range_count = 120;
  summary.quarantine_count = 2;
  summary.oldest_millis = kNowMillis - 7'200'000;
  summary.newest_millis = kNowMillis - 4000;
  state.setHistoryStoreSummary(summary);
  // The fraction is there to be rounded away: 750.4 is shown as "750 ms".
  state.setHistoryLastLoadDurationMillis(750.4);
  view.harness.settle(view.window);

  EXPECT_EQ(view.content()->objectName(), "overview");
  for (const char* text : {"Activity", "EVENTS", "7", "SNAPSHOTS", "3.5 MB", "Activity overview", "750 ms",
                           "<b>CPU spike</b>", "Recent timeline", "QUARANTINE", "2 incompatible row(s)",
                           "420 persisted · 120 in selected range", "4 warning · 1 critical"}) {
    EXPECT_TRUE(view.shows(QString::fromUtf8(text))) << text;
  }
  // Events 0 to 4 fill the recent list, so "Event 5", the sixth, is the first that must be
  // missing.
  EXPECT_FALSE(view.shows("Event 5")) << "five events only";
  view.harness.screenshot(view.window, "activity-overview");

  view.select("storage");
  EXPECT_EQ(view.content()->objectName(), "storage");
  for (const char* text : {"Activity storage", "DATABASE", "3 MB", "512 KB", "None", "no maintenance report this session"}) {
    EXPECT_TRUE(view.shows(QString::fromUtf8(text))) << text;
  }
  // The panel exists but is hidden as long as no report has been set, so the lookup finds an item
  // here too.
  EXPECT_FALSE(view.named("maintenancePanel")->isVisible());
  halvern_bindings::HistoryMaintenanceReport report;
  // The checkpoint makes the card read "Ran", and the other two numbers make the line "40 ms · 5
  // pruned". A report with nothing set reads "No-op" instead, as the model test below shows.
  report.checkpointed = true;
  report.pruned_rows = 5;
  report.elapsed_millis = 40;
  state.setHistoryMaintenanceReport(report);
  view.harness.settle(view.window);
  EXPECT_TRUE(view.named("maintenancePanel")->isVisible());
  EXPECT_TRUE(view.shows("Ran"));
  EXPECT_TRUE(view.shows("40 ms · 5 pruned"));
  view.harness.screenshot(view.window, "activity-storage");

  for (const char* tab : {"history", "timeline"}) {
    view.select(tab);
    // These two modules carry the tab's name with "View" added, whereas overview and storage carry
    // the bare name.
    EXPECT_EQ(view.content()->objectName(), QString(tab) + "View");
    view.harness.screenshot(view.window, std::string("activity-") + tab);
  }
}

// The error is set with no summary loaded, so both must be on screen together: neither the error
// nor the placeholder may hide the other.
TEST(ActivityWorkspaceView, AClearedHistoryShowsItsErrorAboveThePlaceholder) {
  WorkspaceView view("ActivityWorkspace", true);
  ASSERT_NE(view.window, nullptr);
  auto& state = *view.rig.state;
  state.setHistoryLoadError(std::string("Persisted history was cleared."));
  view.harness.settle(view.window);
  EXPECT_TRUE(view.shows("Persisted history was cleared."));
  EXPECT_TRUE(view.shows("No persisted history summary is loaded yet. Open History to load a selected range."));
  EXPECT_TRUE(view.shows("No summary"));
  EXPECT_TRUE(view.shows("No timeline events yet"));
  // The open window has to follow the settings object it was given: the text changes without a
  // reload or a new state.
  view.settings.setOperatorSafeModeEnabled(false);
  view.harness.settle(view.window);
  EXPECT_TRUE(view.shows("full detail by default"));
}

// The window is only 420 high so that the overview page is taller than its viewport. If the page
// fitted, End and Page Down could not move contentY and the last checks would fail.
TEST(ActivityWorkspaceView, ArrowsInTheRailChangeTheModuleAndPagesScroll) {
  WorkspaceView view("ActivityWorkspace", true, {1180, 420});
  ASSERT_NE(view.window, nullptr);
  view.rig.state->setSnapshot(busySnapshot());
  view.harness.settle(view.window);
  QQuickItem* overview = view.named("module-overview");
  ASSERT_NE(overview, nullptr);
  overview->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view.window, Qt::Key_Down);
  view.harness.settle(view.window);
  EXPECT_EQ(view.model->property("selectedTab").toString(), "history");
  // Focus has to move along with the selection, since the next arrow key goes to whichever button
  // holds it.
  EXPECT_TRUE(view.named("module-history")->hasActiveFocus());
  // From history the three presses go to timeline, to storage, and then nowhere. Three presses of
  // Up afterwards lead back over timeline and history to overview.
  QTest::keyClick(view.window, Qt::Key_Down);
  QTest::keyClick(view.window, Qt::Key_Down);
  QTest::keyClick(view.window, Qt::Key_Down);  // held at the end
  view.harness.settle(view.window);
  EXPECT_EQ(view.model->property("selectedTab").toString(), "storage");
  QTest::keyClick(view.window, Qt::Key_Up);
  QTest::keyClick(view.window, Qt::Key_Up);
  QTest::keyClick(view.window, Qt::Key_Up);
  view.harness.settle(view.window);
  EXPECT_EQ(view.model->property("selectedTab").toString(), "overview");

  QQuickItem* page = view.content();
  ASSERT_NE(page, nullptr);
  // The scrolling keys go to the item with focus, which until here is a button of the rail.
  page->forceActiveFocus();
  QTest::keyClick(view.window, Qt::Key_End);
  EXPECT_GT(page->property("contentY").toDouble(), 0);
  // Home brings the page back to 0, so that the value above 0 after Page Down comes from Page Down
  // and not from End.
  QTest::keyClick(view.window, Qt::Key_Home);
  EXPECT_EQ(page->property("contentY").toDouble(), 0);
  QTest::keyClick(view.window, Qt::Key_PageDown);
  EXPECT_GT(page->property("contentY").toDouble(), 0);
}

TEST(ActivityWorkspaceView, DetailLinesSelectWithShiftArrowsAndCopy) {
  WorkspaceView view("ActivityWorkspace", true);
  ASSERT_NE(view.window, nullptr);
  // The range summary is filled here, not the store summary, and the line for its snapshots begins
  // with the count, 8.
  halvern_bindings::HistoryRangeSummary summary;
  summary.snapshot_count = 8;
  view.rig.state->setHistoryRangeSummary(summary);
  view.harness.settle(view.window);
  QQuickItem* line = view.named("detail-Snapshots");
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->property("readOnly").toBool());
  line->forceActiveFocus();
  // Home puts the cursor at the start of the line; three steps to the right with Shift then select
  // three characters: "8", the space and "p".
  QTest::keyClick(view.window, Qt::Key_Home);
  for (int i = 0; i < 3; ++i) QTest::keyClick(view.window, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(line->property("selectedText").toString(), "8 p");
  QTest::keyClick(view.window, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "8 p");
}

TEST(SystemWorkspaceView, TabReachesTheRail) {
  WorkspaceView view("SystemWorkspace", true);
  ASSERT_NE(view.window, nullptr);
  // An item holds active focus only in an active window, so activation is requested before the
  // first Tab.
  view.window->requestActivate();
  bool reached = false;
  // The number of stops before the rail is left open: up to six Tabs are tried, and the loop ends
  // at the first focused item whose name starts with "module-".
  for (int i = 0; i < 6 && !reached; ++i) {
    QTest::keyClick(view.window, Qt::Key_Tab);
    QQuickItem* focused = view.window->activeFocusItem();
    reached = focused != nullptr && focused->objectName().startsWith("module-");
  }
  EXPECT_TRUE(reached);
}

TEST(SystemWorkspaceView, EveryModuleAndANewFleetServicePerSelection) {
  WorkspaceView view("SystemWorkspace", true);
  ASSERT_NE(view.window, nullptr);
  view.rig.state->setSnapshot(busySnapshot());
  // One error and 40 entries appear both in the pill, "1 errors", and in the rail's summary, "1
  // errors · 40 buffered events".
  view.rig.state->setDiagnosticsOverview({.current_size = 40, .error_count = 1, .warn_count = 5});
  view.harness.settle(view.window);
  for (const char* text : {"System", "THERMAL", "Fair", "3/7 live", "1 errors", "LIVE MACHINE", "TRUST & STARTUP",
                           "HALVERN OPS", "NETWORK", "Fair thermal · 3/7 live", "1 errors · 40 buffered events",
                           "Opt-in Avahi discovery"}) {
    EXPECT_TRUE(view.shows(QString::fromUtf8(text))) << text;
  }
  EXPECT_EQ(view.content()->objectName(), "sensorsView");
  EXPECT_TRUE(view.shows(QString::fromUtf8("CPU cores \u00B7 4 cores"))) << "the dashboard reads the workspace's state";
  view.harness.screenshot(view.window, "system-sensors");
  for (const char* tab : {"persistence", "diagnostics"}) {
    view.select(tab);
    EXPECT_EQ(view.content()->objectName(), QString(tab) + "View");
    view.harness.screenshot(view.window, std::string("system-") + tab);
  }

  // The content is looked up on every call, so the serial is that of the fleet view shown at that
  // moment.
  const auto serviceOf = [&] {
    return view.content()->property("model").value<QObject*>()->property("serviceSerial").toInt();
  };
  view.select("fleet");
  view.harness.screenshot(view.window, "system-fleet");
  const int first = serviceOf();
  // A QPointer turns null when its item is destroyed, which a plain pointer could not tell. The
  // services are compared by serial and not by address, because a new object may be given the
  // address of a freed one.
  QPointer<QQuickItem> firstView = view.content();
  view.select("sensors");
  view.select("fleet");
  EXPECT_NE(serviceOf(), first);
  // An object released with deleteLater lives until its deferred delete event is handled. Sending
  // those events now makes the check below independent of when the event loop would get to them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(firstView.isNull()) << "the earlier fleet view is gone";
}

// A new snapshot changes the rail's texts in place: the buttons, and the focus one holds,
// stay, whether the snapshot changed a module's summary or nothing the rail shows.
TEST(WorkspaceRail, ButtonsOutliveNewSnapshots) {
  // Each case names a button to hold the focus and a change that alters the summary under that
  // same button.
  struct Case {
    const char* workspace;
    const char* focused;
    const char* changedSummary;
    std::function<void(halvern_bindings::SystemSnapshot&)> change;
  };
  const Case cases[] = {
      {"SystemWorkspace", "module-sensors", "Serious thermal · 3/7 live",
       [](auto& s) { s.host.thermal_state = halvern_bindings::ThermalState::Serious; }},
      {"ActivityWorkspace", "module-overview", "8 events · 0 loaded",
       [](auto& s) { s.timeline.push_back(s.timeline.front()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.workspace);
    WorkspaceView view(c.workspace, true);
    ASSERT_NE(view.window, nullptr);
    auto snapshot = busySnapshot();
    view.rig.state->setSnapshot(snapshot);
    view.harness.settle(view.window);
    // The pointer turns null if the rail destroys the button. Looking the button up by name again
    // would find a rebuilt one and miss the difference.
    QPointer<QQuickItem> button = view.named(c.focused);
    ASSERT_FALSE(button.isNull());
    button->forceActiveFocus(Qt::TabFocusReason);

    snapshot.sequence += 1;
    // The first change touches the entity list, which the rail does not show; the second, below,
    // changes a summary. Keeping them apart tells which kind of snapshot caused a rebuild.
    // Removing an entity needs the snapshot to hold at least one.
    snapshot.entities.pop_back();
    view.rig.state->setSnapshot(snapshot);
    view.harness.settle(view.window);
    ASSERT_FALSE(button.isNull()) << "a snapshot the rail does not show rebuilt it";
    EXPECT_TRUE(button->hasActiveFocus());

    snapshot.sequence += 1;
    c.change(snapshot);
    view.rig.state->setSnapshot(snapshot);
    view.harness.settle(view.window);
    ASSERT_FALSE(button.isNull()) << "a new summary rebuilt the rail";
    EXPECT_TRUE(button->hasActiveFocus());
    // The search starts at the button, so the summary of another module cannot be taken for this
    // one.
    EXPECT_EQ(findNamed(button, "moduleSummary")->property("text").toString(), QString::fromUtf8(c.changedSummary));
  }
}

TEST(SystemWorkspaceView, SpaceAndReturnSelectInTheRail) {
  WorkspaceView view("SystemWorkspace", true);
  ASSERT_NE(view.window, nullptr);
  view.named("module-sensors")->forceActiveFocus(Qt::TabFocusReason);
  // Two presses from sensors select diagnostics and leave the focus on its button.
  QTest::keyClick(view.window, Qt::Key_Down);
  QTest::keyClick(view.window, Qt::Key_Down);
  view.harness.settle(view.window);
  EXPECT_EQ(view.model->property("selectedTab").toString(), "diagnostics");
  // Setting the property resets the selection but leaves the focus on the diagnostics button.
  // Space, and Return after it, must therefore select the focused module again; without the reset
  // the check would pass even if the key did nothing.
  view.model->setProperty("selectedTab", "sensors");
  QTest::keyClick(view.window, Qt::Key_Space);
  view.harness.settle(view.window);
  EXPECT_EQ(view.model->property("selectedTab").toString(), "diagnostics");
  view.model->setProperty("selectedTab", "sensors");
  QTest::keyClick(view.window, Qt::Key_Return);
  EXPECT_EQ(view.model->property("selectedTab").toString(), "diagnostics");
}

TEST(AgentsWorkspaceView, ThePromptThePickerKeysAndTheButtons) {
  WorkspaceView view("AgentsWorkspace", false);
  ASSERT_NE(view.window, nullptr);
  // The model starts on the Tarnel tab and changes to aiAgents when the state arrives and shows no
  // Tarnel.
  EXPECT_EQ(view.model->property("selectedTab").toString(), "aiAgents") << "corrected at once: unavailable";
  for (const char* text : {"Use Tarnel for richer agent context", "SESSIONS", "No adapter signal", "Agents",
                           "Enriched view", "Process-only view"}) {
    EXPECT_TRUE(view.shows(QString::fromUtf8(text))) << text;
  }
  EXPECT_NE(view.named("aiAgentsView"), nullptr);
  view.harness.screenshot(view.window, "agents-ai-agents");

  QQuickItem* picker = view.named("agentsSectionPicker");
  picker->forceActiveFocus(Qt::TabFocusReason);
  // Tarnel is the section on the left, so Left goes there from aiAgents and Right comes back.
  QTest::keyClick(view.window, Qt::Key_Left);
  view.harness.settle(view.window);
  EXPECT_EQ(view.model->property("selectedTab").toString(), "tarnel");
  EXPECT_NE(view.named("tarnelView"), nullptr);
  view.harness.screenshot(view.window, "agents-tarnel");
  QTest::keyClick(view.window, Qt::Key_Right);
  EXPECT_EQ(view.model->property("selectedTab").toString(), "aiAgents");

  QQuickItem* enriched = view.named("enrichedViewButton");
  enriched->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(view.window, Qt::Key_Space);
  EXPECT_EQ(view.model->property("selectedTab").toString(), "tarnel");

  auto snapshot = busySnapshot();
  // Two sessions are enough for the enriched status, with no Tarnel application among the
  // entities.
  snapshot.tarnel_sessions.resize(2);
  view.rig.state->setSnapshot(snapshot);
  // This comes after the snapshot because the change to the enriched status selects the Tarnel tab
  // by itself and would override an earlier choice.
  view.model->setProperty("selectedTab", "aiAgents");
  view.harness.settle(view.window);
  EXPECT_TRUE(view.shows("Tarnel enrichment is active"));
  view.harness.screenshot(view.window, "agents-enriched");
}

// The task picks a tab from the Tarnel status, but only when the status changes or the view is
// shown, so a user's choice lasts in between. The snapshots are copies of one another with rising
// sequence numbers, each differing in the one thing under test.
TEST(AgentsWorkspaceModel, TheStatusTaskRunsOnShowAndOnEachStatusChange) {
  StateRig<> rig;
  AgentsWorkspaceModel model;
  EXPECT_EQ(model.tab(), AgentsTab::tarnel) << "before it is shown";
  // Attaching the state already runs the task: with no Tarnel in the snapshot the tab goes from
  // tarnel to aiAgents.
  model.setAppStateObject(rig.state.get());
  EXPECT_EQ(model.tab(), AgentsTab::aiAgents);

  auto running = rig.state->snapshot();
  running.entities.push_back({});
  running.entities.back().entity_id = "bundle-path:/opt/tarnel";
  running.sequence += 1;
  rig.state->setSnapshot(running);
  EXPECT_EQ(model.tab(), AgentsTab::tarnel) << "running selects the Tarnel view";

  model.setSelectedTab("aiAgents");  // "Process-only view"
  // The same entities under a new sequence number: the snapshot is new but the status is still
  // running.
  running.sequence += 1;
  rig.state->setSnapshot(running);
  EXPECT_EQ(model.tab(), AgentsTab::aiAgents) << "the user's choice stands while the status does";

  model.setSelectedTab("tarnel");
  auto gone = running;
  gone.entities.pop_back();
  gone.sequence += 1;
  rig.state->setSnapshot(gone);
  EXPECT_EQ(model.tab(), AgentsTab::aiAgents) << "running to unavailable leaves the Tarnel view";

  auto enriched = gone;
  // A session alone, without the application's entity, brings the Tarnel tab back.
  enriched.tarnel_sessions.resize(1);
  enriched.sequence += 1;
  rig.state->setSnapshot(enriched);
  EXPECT_EQ(model.tab(), AgentsTab::tarnel);

  // The tabs are ordered tarnel, then aiAgents, so one step forward reaches the end and a second
  // stays there.
  model.stepTab(1);
  EXPECT_EQ(model.tab(), AgentsTab::aiAgents);
  model.stepTab(1);
  EXPECT_EQ(model.tab(), AgentsTab::aiAgents) << "held at the end";
  model.stepTab(-1);
  model.stepTab(-1);
  EXPECT_EQ(model.tab(), AgentsTab::tarnel) << "held at the start";

  // Shown again with the status unchanged: the task runs once more.
  gone.sequence = enriched.sequence + 1;
  // The older copy without sessions is used again, numbered after the enriched one so that
  // sequences keep rising. The status falls back to unavailable, and the tab with it.
  rig.state->setSnapshot(gone);
  EXPECT_EQ(model.tab(), AgentsTab::aiAgents);
  model.setSelectedTab("tarnel");
  // The status has not changed since the user picked Tarnel, so it is the call to shown() that
  // makes the task correct the tab.
  model.shown();
  EXPECT_EQ(model.tab(), AgentsTab::aiAgents);
}

TEST(ActivityWorkspaceModel, RelativeTimesReadTheInjectedClock) {
  StateRig<> rig;
  ActivityWorkspaceModel model;
  model.setClock(rig.clock);
  model.setAppStateObject(rig.state.get());
  auto snapshot = rig.state->snapshot();
  snapshot.timeline.emplace_back();
  snapshot.timeline.back().id = "a";
  // 61 seconds are cut down to whole minutes, "1m ago". Two hours later the age is 7261 seconds,
  // which gives "2h ago".
  snapshot.timeline.back().timestamp_millis = kNowMillis - 61'000;
  rig.state->setSnapshot(snapshot);
  EXPECT_EQ(model.recentEventRows().front().toMap().value("time").toString(), "1m ago");
  // No new snapshot follows the advance, so the rows must take their age from the clock each time
  // they are read.
  rig.clock.advance(std::chrono::hours(2));
  EXPECT_EQ(model.recentEventRows().front().toMap().value("time").toString(), "2h ago");
  EXPECT_EQ(model.selectedTab(), "overview");
  // A name that matches no module is not stored: the property still reads overview.
  model.setSelectedTab("no such module");
  EXPECT_EQ(model.selectedTab(), "overview");
}

TEST(ActivityWorkspaceModel, ClearingTheHistoryLeavesTheErrorAndNoMaintenance) {
  StateRig<> rig;
  ActivityWorkspaceModel model;
  model.setAppStateObject(rig.state.get());
  halvern_bindings::HistoryRangeSummary summary;
  summary.snapshot_count = 12;
  rig.state->setHistoryStoreSummary(summary);
  // An empty report differs from none: the last card reads "No-op" for it, and "None" once the
  // history is cleared.
  rig.state->setHistoryMaintenanceReport(halvern_bindings::HistoryMaintenanceReport{});
  ASSERT_TRUE(model.hasHistorySummary());
  EXPECT_EQ(model.storageCardRows().back().toMap().value("value").toString(), "No-op");
  EXPECT_FALSE(model.maintenanceLineRows().isEmpty());

  // One call drops both the store summary and the maintenance report and leaves the error text, so
  // every reading that depended on them must fall back to its empty form.
  rig.state->clearHistory();
  EXPECT_EQ(model.historyLoadError(), "Persisted history was cleared.");
  EXPECT_FALSE(model.hasHistorySummary());
  EXPECT_TRUE(model.historyStatusLineRows().isEmpty());
  EXPECT_EQ(model.storageCardRows().back().toMap().value("value").toString(), "None");
  EXPECT_TRUE(model.maintenanceLineRows().isEmpty());
  EXPECT_EQ(model.statusPills()[2].toMap().value("value").toString(), "No summary");
}

TEST(SystemWorkspaceRealEngine, ThePillsShowThisMachineAndTheStoreABytetext) {
  // The home and the socket variable are declared before the bridge, so they are in place when the
  // engine starts and are undone after it has gone.
  halvern_platform::testing::TemporaryHome home;
  halvern_platform::testing::ScopedVariable socket{"HALVERN_MCP_SOCKET_PATH", home.tree.at("mcp.sock")};
  halvern_bridge::EngineBridge bridge;
  halvern_ui::UserDefaults defaults{home.tree.at("defaults"), [](const std::string&) {}};
  halvern_ui::testing::FakePermissions permissions;
  halvern_ui::AppState state(bridge, permissions, halvern_ui::testing::realEngineEnvironment(defaults));
  // A sequence above 0 marks the first real snapshot. The refresh comes after this wait, so that
  // the state has one to take over.
  ASSERT_TRUE(halvern_ui::testing::waitFor([&] { return bridge.latestSnapshot()->sequence > 0; })) << "no snapshot";
  state.refresh(true);

  SystemWorkspaceModel system;
  system.setAppStateObject(&state);
  const auto pills = system.statusPills();
  // This is a reference into the state's current snapshot. Nothing refreshes the state between the
  // pills and the comparisons, so both sides are worked out from the same readings, and the test
  // holds on any machine whatever its sensors.
  const auto& host = state.snapshot().host;
  // Without a thermal sensor the engine's nominal state is one nothing read.
  EXPECT_EQ(pills[0].toMap().value("value").toString().toStdString(),
            halvern_bindings::thermalStateRead(host) ? thermalStateName(host.thermal_state) : "Not checked");
  const QString coverage = pills[1].toMap().value("value").toString();
  EXPECT_EQ(coverage.toStdString(), sensorCoverageLabel(host));
  // Linux always lists the cores' load.
  EXPECT_TRUE(QRegularExpression("^[1-7]/7 live$").match(coverage).hasMatch()) << coverage.toStdString();

  ActivityWorkspaceModel activity;
  activity.setAppStateObject(&state);
  ASSERT_TRUE(state.historyStoreSummary().has_value());
  const QString store = activity.statusPills()[2].toMap().value("value").toString();
  // Whole numbers and one decimal both match, such as "3 MB" or "3.5 MB". "No summary" does not,
  // so the pill must show a real size.
  EXPECT_TRUE(QRegularExpression("^[0-9]+(\\.[0-9]+)? (KB|MB|GB)$").match(store).hasMatch()) << store.toStdString();
}

}  // namespace
}  // namespace halvern_app

namespace halvern_app {
namespace {

// A copy of sleep named tarnel, in a folder of its own, in a session of its own, forked
// twice: its parent exits at once, so it is neither this test's descendant nor in its
// session, whose processes the engine leaves out of its entities.
class ProgramNamedTarnel {
 public:
  // The file is copied under the wanted name because the test finds the process by its executable
  // path. If the fork fails, group_ stays -1 and the object merely holds a path.
  explicit ProgramNamedTarnel(const std::filesystem::path& folder) : program_((folder / "tarnel").string()) {
    std::filesystem::create_directories(folder);
    const std::string& program = program_;
    const char* sleep = std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    std::filesystem::copy_file(sleep, program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // From here the child keeps to system calls and arrays on its stack. Another thread may have
    // held a lock, such as the allocator's, at the moment of the fork, and in the child nobody
    // would release it.
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      // With its standard streams on the null device, the long-lived program does not hold the
      // test's output open, which could keep a runner waiting for the end of a pipe.
      const int null = ::open("/dev/null", O_RDWR);
      if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
      }
      // The first child leads the new session and group. The second inherits both, and loses its
      // parent when the first exits.
      if (::fork() == 0) {
        char name[] = "tarnel";
        // Should nothing end the program, it stops by itself after ten minutes.
        char seconds[] = "600";
        char* argv[] = {name, seconds, nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
      }
      ::_exit(0);
    }
    // Only the parent gets here, with the child's id or with -1 after a failed fork.
    if (child <= 0) return;
    // The session's group outlives its first process: the keeper ends it should the test die.
    halvern_platform::testing::watch_group(child);
    // This collects the first child, so no zombie is left and the program has already lost its
    // parent when the constructor returns. It does not wait for the exec; the test polls for the
    // entity instead.
    int status = 0;
    ::waitpid(child, &status, 0);
    // After setsid the group's id is the first child's process id. It still names the group after
    // that child has exited, as long as the second one lives.
    group_ = child;
  }
  ~ProgramNamedTarnel() {
    if (group_ > 0) halvern_platform::testing::end_group(group_, std::chrono::milliseconds(0));
  }
  // A copy would end the same group a second time.
  ProgramNamedTarnel(const ProgramNamedTarnel&) = delete;
  ProgramNamedTarnel& operator=(const ProgramNamedTarnel&) = delete;
  [[nodiscard]] const std::string& path() const { return program_; }

 private:
  std::string program_;
  pid_t group_ = -1;
};

// The Agents tab over the real engine in a home of its own, with no Tarnel socket.
struct AgentsRealTab {
  // Unlike WorkspaceView, this sets neither a clock nor settings, and it does not settle the
  // window; check() does that. A failed load leaves model null, which both tests assert on first.
  AgentsRealTab() {
    static const bool registered = [] {
      qml_register_types_Halvern_Workspaces();
      return true;
    }();
    (void)registered;
    state = std::make_unique<halvern_ui::AppState>(bridge, permissions,
                                                   halvern_ui::testing::realEngineEnvironment(defaults));
    window = harness.loadItem(hostDocument("AgentsWorkspace", false), {1180, 760});
    if (window == nullptr) return;
    QQuickItem* root = window->contentItem()->childItems().front();
    root->setProperty("st", QVariant::fromValue<QObject*>(state.get()));
    model = root->property("workspace").value<QQuickItem*>()->property("model").value<QObject*>();
  }
  // The pointer leads into the state's current snapshot, so fetch it again after a refresh. It is
  // null until the engine has reported a Tarnel capability.
  [[nodiscard]] const halvern_bindings::CapabilitySnapshot* tarnelCapability() const {
    for (const auto& capability : state->snapshot().capabilities) {
      if (capability.kind == halvern_bindings::CapabilityKind::Tarnel) return &capability;
    }
    return nullptr;
  }
  // Refreshes until ready holds of the snapshot.
  bool waitFor(const std::function<bool()>& ready) {
    return halvern_ui::testing::waitFor(
        [&] {
          // Each poll refreshes the state itself. The caller's condition is asked only once the
          // capability exists, so it may rely on it.
          state->refresh(true);
          return tarnelCapability() != nullptr && ready();
        },
        120'000);
  }
  // The prompt, its Adapter cell and the Tarnel view below it tell one story.
  void check(const char* when) {
    // The Tarnel view is the one whose body says whether Tarnel runs.
    model->setProperty("selectedTab", "tarnel");
    harness.settle(window);
    // The texts are matched by their beginning, so what follows on the same line may vary.
    const auto shows = [&](const char* start) {
      return showsText(window->contentItem(), QString::fromUtf8(start),
                       {.plainOnly = false, .match = halvern_ui::testing::Match::Prefix});
    };
    // Each pair holds a prompt and a body that contradict each other. Either may appear alone; the
    // check fails when both are on screen, such as "Tarnel is running; waiting for session
    // context" above "Tarnel isn't running".
    const std::pair<const char*, const char*> pairs[] = {
        {"Tarnel integration is configured", "No Tarnel socket configured"},
        {"Tarnel is running; waiting for session context", "Tarnel isn't running"},
    };
    for (const auto& [prompt, body] : pairs) {
      EXPECT_FALSE(shows(prompt) && shows(body)) << when << ": \"" << prompt << "\" above \"" << body << "\"";
    }
    // The adapter is the last of the prompt's metrics, so one added after it would break this
    // lookup.
    const QString adapter = model->property("promptMetrics").toList().back().toMap().value("value").toString();
    EXPECT_EQ(adapter.toStdString(), "Unavailable · Unknown") << when;
    // Another suite's Tarnel stand-in may run on this machine meanwhile: the prompt then
    // rightly says running, and the Tarnel view shows it.
    if (std::ranges::none_of(state->snapshot().entities, isTarnelApplication)) {
      EXPECT_TRUE(shows("Tarnel isn't running")) << when;
      EXPECT_TRUE(shows("Use Tarnel for richer agent context")) << when;
      EXPECT_EQ(model->property("status").toString().toStdString(), "unavailable") << when;
    }
  }

  // Order matters here. The home and both variables precede the bridge, so the engine starts with
  // them in place. The state follows the bridge, permissions and defaults it refers to, and the
  // harness follows the state, so the window is destroyed first.
  halvern_platform::testing::TemporaryHome home;
  halvern_platform::testing::ScopedVariable socket{"HALVERN_MCP_SOCKET_PATH", home.tree.at("mcp.sock")};
  // With no value given, the variable is absent for the test, so a socket set in the surrounding
  // environment cannot reach the engine.
  halvern_platform::testing::ScopedVariable tarnelSocket{"HALVERN_TARNEL_SOCKET", std::nullopt};
  halvern_bridge::EngineBridge bridge;
  halvern_ui::UserDefaults defaults{home.tree.at("defaults"), [](const std::string&) {}};
  halvern_ui::testing::FakePermissions permissions;
  std::unique_ptr<halvern_ui::AppState> state;
  ViewHarness harness;
  QQuickWindow* window = nullptr;
  QObject* model = nullptr;
};

// What the engine holds without a socket: the state unavailable, and a health that still
// reads configured. The prompt says neither configured nor ready.
TEST(AgentsWorkspaceRealEngine, WithoutASocketThePromptAndTheTarnelViewAgree) {
  AgentsRealTab tab;
  ASSERT_NE(tab.model, nullptr);
  // The condition is true at once, so this waits just for the capability to appear, which the next
  // lines read through the pointer without a null check.
  ASSERT_TRUE(tab.waitFor([] { return true; })) << "no Tarnel capability";
  ASSERT_EQ(tab.tarnelCapability()->state, halvern_bindings::CapabilityState::Unavailable);
  EXPECT_EQ(tab.tarnelCapability()->health, halvern_bindings::CapabilityHealth::Configured);
  tab.check("nothing of Tarnel running");
  tab.harness.screenshot(tab.window, "agents-real-no-socket");
}

// A program named tarnel that the Tarnel view does not take for the Tarnel application:
// the prompt does not say it runs either. Started before the engine, whose first scan
// lists it.
TEST(AgentsWorkspaceRealEngine, AProgramNamedTarnelIsNoTarnelAboveOrBelow) {
  // The folder is declared first and destroyed last: the engine goes, then the program is ended,
  // and then its file is removed.
  halvern_platform::testing::TempTree programs;
  ProgramNamedTarnel tarnel(programs.at("bin"));
  AgentsRealTab tab;
  ASSERT_NE(tab.model, nullptr);
  // Without this wait the checks could pass merely because the engine had not listed the program
  // yet. The full path ties the entity to this copy and not to another program of the same name.
  ASSERT_TRUE(tab.waitFor([&] {
    return std::ranges::any_of(tab.state->snapshot().entities, [&](const auto& entity) {
      return entity.executable_path == tarnel.path() && entity.display_name == "tarnel";
    });
  })) << "the program named tarnel never showed";
  tab.check("a program named tarnel running");
  tab.harness.screenshot(tab.window, "agents-real-program-named-tarnel");
}

}  // namespace
}  // namespace halvern_app
