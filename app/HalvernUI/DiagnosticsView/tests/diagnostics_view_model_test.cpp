// The diagnostics window's state over the fake engine and a scheduler moved by hand: the
// search debounce, the live reload and its end conditions, showing and hiding, the
// actions with their limits and the privacy tier read at click time, and the section
// signals.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "halvern/ui/diagnostics/diagnostics_view_model.h"
#include "halvern/ui/diagnostics/event_cluster_model.h"
#include "halvern/ui/diagnostics/keyed_task.h"
#include "halvern/ui/exportcontroller/testing/scripted_save_panel.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui::diagnostics {
namespace {

using namespace std::chrono_literals;
using halvern_bindings::DiagnosticsQuery;
using halvern_ui::testing::FakeMonitorEngine;
using halvern_ui::testing::kNowMillis;
using halvern_ui::testing::ScriptedSavePanel;
using halvern_ui::testing::StateRig;

// Events made with the default message differ only in their id, so the cluster model puts them
// into one group; a test that needs a second group passes another message. The time is one second
// before the rig's present.
DiagnosticsEvent engineEvent(std::string id, std::string message = "tick") {
  DiagnosticsEvent e;
  e.id = std::move(id);
  e.timestamp_millis = kNowMillis - 1000;
  e.event_type = "snapshot-published";
  e.message = std::move(message);
  return e;
}

// A view model attached to a fake state, with the call record emptied at the end of construction,
// so each test counts only what it causes itself. It starts hidden; a test calls show() when it
// wants the window on screen.
struct WindowRig {
  WindowRig() {
    // A fixed clock text keeps the rows free of the local time of the machine that runs the tests.
    model.setClockText([](std::uint64_t) { return std::string("T"); });
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(&settings);
    rig.engine->clearCalls();
  }
  // The queries of the event loads so far (the health window's second query left out).
  std::vector<DiagnosticsQuery> loads() const {
    std::vector<DiagnosticsQuery> out;
    for (const auto& call : rig.engine->callsOf("queryDiagnostics")) {
      const auto query = std::get<DiagnosticsQuery>(call.arguments.at(0));
      // An event load never sets since_millis, so a query that carries it belongs to the health
      // section's warning count.
      if (!query.since_millis) out.push_back(query);
    }
    return out;
  }
  void show() {
    // The model counts as visible only when both the window and the item are shown, so both flags
    // are needed here.
    model.setWindowVisible(true);
    model.setItemVisible(true);
  }
  // The span, then what its steps posted to the main thread (the session log's result).
  void run(std::chrono::milliseconds span) {
    // The scheduler moves first, because its steps post the results that the next line delivers.
    // There is no running event loop in these tests, so without that line the posted results would
    // not arrive.
    rig.scheduler.advance(span);
    QCoreApplication::sendPostedEvents();
  }

  // The order of these members matters: the model holds pointers to the state and the settings.
  // Members are destroyed in reverse order, so the model goes first, while both are still alive.
  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  DiagnosticsViewModel model;
};

TEST(KeyedTask, ANewKeyCancelsTheRunningTaskAndACutSleepEndsIt) {
  halvern_platform::ManualClock clock;
  // Nothing runs by itself on this scheduler. A task's start and its wake-up both wait for
  // advance() or runDue().
  halvern_ui::testing::ManualScheduler scheduler(clock);
  QObject context;
  KeyedTask task(scheduler, &context);
  std::vector<std::string> steps;
  // The name is captured by value because the steps run after this call has returned; the list is
  // captured by reference because it outlives them.
  const auto body = [&](std::string name) {
    return [&steps, name](const KeyedTaskStep& step) {
      steps.push_back(name + ":start");
      step.sleep(100ms, [&steps, name](const KeyedTaskStep&) { steps.push_back(name + ":woke"); });
    };
  };
  EXPECT_TRUE(task.restart("a", body("a")));
  // The result tells whether a new task was set up. The body named "again" never shows up in the
  // steps, so it was dropped and not queued.
  EXPECT_FALSE(task.restart("a", body("again"))) << "the same key leaves it running";
  scheduler.advance(50ms);
  // At 50 ms task a is halfway through its 100 ms sleep. The new key cuts the sleep, and its
  // continuation is never called, hence no "a:woke".
  EXPECT_TRUE(task.restart("b", body("b")));
  scheduler.advance(500ms);
  EXPECT_EQ(steps, (std::vector<std::string>{"a:start", "b:start", "b:woke"}));
  // Two keys within one turn start only the last.
  steps.clear();
  // The start itself waits for the scheduler, so c is replaced before its first step and leaves no
  // trace at all.
  task.restart("c", body("c"));
  task.restart("d", body("d"));
  scheduler.advance(500ms);
  EXPECT_EQ(steps, (std::vector<std::string>{"d:start", "d:woke"}));
  // Cancelled: nothing further, and the same key starts again afterwards.
  steps.clear();
  task.restart("e", body("e"));
  // Runs the start of e without moving the clock, so the cancel falls in the middle of its sleep.
  scheduler.runDue();
  task.cancel();
  scheduler.advance(500ms);
  // Cancelling also forgets the key. Otherwise this call would count as a repeat and return false,
  // as the second "a" did above.
  EXPECT_TRUE(task.restart("e", body("e")));
  scheduler.advance(500ms);
  EXPECT_EQ(steps, (std::vector<std::string>{"e:start", "e:start", "e:woke"}));
}

TEST(DiagnosticsViewModel, StartsWithThePartsDefaults) {
  WindowRig w;
  const auto& m = w.model;
  EXPECT_EQ(m.selectedSection(), "health");
  EXPECT_EQ(m.levelFilter(), "all");
  EXPECT_EQ(m.subsystemFilter(), "");
  EXPECT_EQ(m.subsystemFilterTitle(), "All subsystems");
  EXPECT_TRUE(m.isLive());
  EXPECT_TRUE(m.includePersisted());
  EXPECT_FALSE(m.isVisible());
  EXPECT_FALSE(m.showClearDiagnosticsConfirmation());
  EXPECT_FALSE(m.searchFieldFocused());
  // The same text that reloadKey gives for default query inputs, so the model's defaults and those
  // of the inputs agree.
  EXPECT_EQ(m.reloadKey(), "false-health-true-true--all-all");
  EXPECT_EQ(m.diagnosticsLoadStatus(), "Diagnostics not loaded yet \u00B7 Journal not analyzed yet");
  // With no events loaded all 16 choices are offered; once events are there the list shrinks to
  // the subsystems found in them.
  EXPECT_EQ(m.subsystemChoices().size(), 16);
  EXPECT_EQ(m.sections().size(), 5);
}

TEST(DiagnosticsViewModel, SearchSettlesThreeHundredMillisecondsAfterTheLastKeystroke) {
  WindowRig w;
  w.show();
  w.model.setSelectedSection("eventStream");
  w.run(10ms);
  ASSERT_EQ(w.loads().size(), 1u);
  // Live is turned off so that the two-second polling cannot add loads to the count. The change
  // itself causes one load, which clearCalls then removes from the record.
  w.model.setIsLive(false);
  w.run(10ms);
  w.rig.engine->clearCalls();

  // Each keystroke starts the wait again. The last one comes 200 ms after the first, so the text
  // settles at 500 ms and not at 300.
  w.model.setSearchText("c");
  w.run(100ms);
  w.model.setSearchText("cp");
  w.run(100ms);
  w.model.setSearchText("cpu");
  EXPECT_EQ(w.model.diagnosticsLoadStatus(), "Updating search\u2026");
  // One millisecond short of the limit; the 2 ms further down then carry it past the edge.
  w.run(299ms);
  EXPECT_EQ(w.model.diagnosticsLoadStatus(), "Updating search\u2026");
  EXPECT_TRUE(w.loads().empty());
  w.run(2ms);
  EXPECT_EQ(w.model.debouncedSearchText(), "cpu");
  EXPECT_NE(w.model.diagnosticsLoadStatus(), "Updating search\u2026");
  // The settled text changes the reload key, and the load follows from that, so it gets a little
  // time of its own.
  w.run(10ms);
  ASSERT_EQ(w.loads().size(), 1u) << "three keystrokes, one query";
  EXPECT_EQ(w.loads()[0].search, "cpu");

  // Blank text sends no search; padded text goes as typed.
  w.model.setSearchText("   ");
  // 400 ms covers the 300 ms wait and the load after it.
  w.run(400ms);
  EXPECT_FALSE(w.loads().back().search);
  w.model.setSearchText("  cpu ");
  w.run(400ms);
  EXPECT_EQ(w.loads().back().search, "  cpu ");
  EXPECT_EQ(w.loads().back().limit, 500u);
}

TEST(DiagnosticsViewModel, LiveReloadForcedAtShowThenEveryTwoSeconds) {
  WindowRig w;
  w.model.setSelectedSection("eventStream");
  // Live is on and the stream is selected, but the key's visible part is still false, so more than
  // two polling periods pass without a load.
  w.run(5s);
  EXPECT_TRUE(w.loads().empty()) << "not on screen yet";

  w.show();
  w.run(10ms);
  ASSERT_EQ(w.loads().size(), 1u);
  // The forced first load reads the journal; the unforced ones after it are not.
  EXPECT_EQ(w.rig.sessionLog.minutesAsked.size(), 1u);
  w.run(2s);
  EXPECT_EQ(w.loads().size(), 2u);
  w.run(4s);
  // Four more seconds bring two more polls, from 2 loads to 4.
  EXPECT_EQ(w.loads().size(), 4u);
  EXPECT_EQ(w.rig.sessionLog.minutesAsked.size(), 1u);

  // Live off: the load of the change itself, then nothing.
  w.model.setIsLive(false);
  w.run(10ms);
  EXPECT_EQ(w.loads().size(), 5u);
  w.run(10s);
  EXPECT_EQ(w.loads().size(), 5u);
  // On again: one forced load, then every 2 s.
  w.model.setIsLive(true);
  w.run(10ms);
  EXPECT_EQ(w.loads().size(), 6u);
  // One journal read for the show, one for turning live off and one for turning it on; the polls
  // in between added none.
  EXPECT_EQ(w.rig.sessionLog.minutesAsked.size(), 3u) << "each forced";
  w.run(2s);
  EXPECT_EQ(w.loads().size(), 7u);

  // Filters change the key: a forced load with the new query.
  w.model.setLevelFilter("warn");
  w.model.setSubsystemFilter("history");
  w.model.setIncludePersisted(false);
  w.run(10ms);
  // The three setters run before the scheduler moves, so the task is restarted each time and only
  // the last key gets to start, as the KeyedTask test shows with c and d.
  ASSERT_EQ(w.loads().size(), 8u) << "three changes within one turn, one load";
  EXPECT_EQ(w.loads().back().minimum_level, halvern_bindings::DiagnosticsLevel::Warn);
  EXPECT_EQ(w.loads().back().subsystem, halvern_bindings::DiagnosticsSubsystem::History);
  EXPECT_FALSE(w.loads().back().include_persisted);
  EXPECT_EQ(w.model.reloadKey(), "true-eventStream-true-false--warn-history");
}

TEST(DiagnosticsViewModel, LeavingTheStreamOrHidingStopsPolling) {
  WindowRig w;
  w.show();
  w.model.setSelectedSection("eventStream");
  w.run(10ms);
  ASSERT_EQ(w.loads().size(), 1u);
  // The wait is kept short on purpose. Entering another section asks for an unforced load, and one
  // second after the last load that request is still held back.
  w.run(1s);
  w.model.setSelectedSection("memory");
  w.run(10s);
  EXPECT_EQ(w.loads().size(), 1u) << "a second after the last load, another section loads nothing; none polls";
  w.model.setSelectedSection("eventStream");
  w.run(10ms);
  EXPECT_EQ(w.loads().size(), 2u) << "returning forces a load";

  // One false flag is enough to end the polling, whether it is the item's or, further down, the
  // window's.
  w.model.setItemVisible(false);
  w.run(10s);
  EXPECT_EQ(w.loads().size(), 2u);
  w.model.setItemVisible(true);
  // Both flags change before the scheduler moves, so the moment in which both were true causes no
  // load.
  w.model.setWindowVisible(false);
  w.run(10s);
  EXPECT_EQ(w.loads().size(), 2u) << "a hidden window counts as not shown";
}

TEST(DiagnosticsViewModel, ShownOnHealthItLoadsTheJournalAndTheWarningCountOnce) {
  WindowRig w;
  DiagnosticsEvent warning = engineEvent("w");
  warning.level = halvern_bindings::DiagnosticsLevel::Warn;
  // The fake gives these events to both queries. The two warnings share an id and still count as
  // 2; the third event is not a warning and is left out of the count.
  w.rig.engine->answers.diagnostics = {warning, warning, engineEvent("i")};
  w.show();
  w.run(10ms);
  ASSERT_EQ(w.model.selectedSection(), "health");
  // The warning count uses a second query, which loads() leaves out.
  EXPECT_EQ(w.loads().size(), 1u);
  EXPECT_EQ(w.rig.sessionLog.minutesAsked.size(), 1u);
  EXPECT_TRUE(w.rig.state->sessionLogSummary());
  EXPECT_EQ(w.rig.state->diagnosticsRecentWarningCount(), 2);
  EXPECT_EQ(w.model.diagnosticsLoadStatus(), "Diagnostics updated 0s ago \u00B7 Journal analyzed 0s ago over last 6m");
  w.run(10s);
  EXPECT_EQ(w.loads().size(), 1u) << "Health does not poll";

  // Another section after the throttle loads the events again, not the journal (45 s).
  w.model.setSelectedSection("mcp");
  // More than 10 s have gone by since the first load, so the unforced load passes its limit here,
  // unlike in the test that leaves the stream after one second.
  w.run(10ms);
  EXPECT_EQ(w.loads().size(), 2u);
  EXPECT_EQ(w.rig.sessionLog.minutesAsked.size(), 1u);

  // A journal this user cannot read: unavailable, while the diagnostics loaded.
  WindowRig unreadable;
  // A failed journal read in a rig of its own, so nothing from the successful read above can hide
  // it.
  unreadable.rig.sessionLog.script = {std::unexpected(std::string("No journal files are readable for this user."))};
  unreadable.show();
  unreadable.run(10ms);
  EXPECT_EQ(unreadable.model.diagnosticsLoadStatus(), "Diagnostics updated 0s ago \u00B7 Journal unavailable");
  // A journal failure is kept apart from the diagnostics error, which stays clear because that
  // load succeeded.
  EXPECT_EQ(unreadable.model.diagnosticsLoadError(), "");
}

TEST(DiagnosticsViewModel, ShowingAndHidingReachTheState) {
  WindowRig w;
  // Typing while hidden leaves the text waiting. Showing the window takes it over at once, so the
  // first load already uses it and no second one is needed 300 ms later.
  w.model.setSearchText("typed while hidden");
  w.model.setSearchFieldFocused(true);
  w.show();
  EXPECT_TRUE(w.model.isVisible());
  EXPECT_EQ(w.model.debouncedSearchText(), "typed while hidden") << "no debounce at show";
  EXPECT_TRUE(w.rig.state->plainFields().diagnosticsVisible);
  EXPECT_TRUE(w.rig.state->plainFields().lagMonitoringActive);
  EXPECT_TRUE(w.rig.state->selfMemoryAttributionIsLoading()) << "no report yet: one capture, 8 regions";
  w.rig.scheduler.runDue();
  // A second turn lets work queued by the first one run too, before the requests are counted.
  w.rig.scheduler.runDue();
  const auto memoryCalls = w.rig.engine->callsOf("selfMemoryAttributionJson").size();
  EXPECT_EQ(memoryCalls, 1u);

  w.model.setWindowVisible(false);
  EXPECT_FALSE(w.model.isVisible());
  EXPECT_FALSE(w.rig.state->plainFields().diagnosticsVisible);
  // Hiding also drops the search focus, so the field does not come back focused at the next show.
  EXPECT_FALSE(w.model.searchFieldFocused());

  // Destroyed while shown (the workspace's loader drops it): the state hears it.
  {
    // The first model is hidden by now, so the state's flag depends on this second one alone. Its
    // destructor at the end of the block has to clear the flag, since nobody calls
    // setWindowVisible(false).
    DiagnosticsViewModel second;
    second.setAppStateObject(w.rig.state.get());
    second.setWindowVisible(true);
    second.setItemVisible(true);
    EXPECT_TRUE(w.rig.state->plainFields().diagnosticsVisible);
  }
  EXPECT_FALSE(w.rig.state->plainFields().diagnosticsVisible);
}

TEST(DiagnosticsViewModel, ActionsReachTheEngineWithTheirLimits) {
  WindowRig w;
  ScriptedSavePanel panel;
  w.rig.state->setExportSavePanel(&panel);
  w.rig.engine->answers.texts["exportDiagnosticsQueryJson"] = "[]";
  w.rig.engine->answers.texts["exportSnapshotJson"] = "{}";

  // Nothing has been shown yet, so this load comes from the call alone and not from the reload
  // task.
  w.model.reload();
  w.rig.scheduler.runDue();
  EXPECT_EQ(w.loads().size(), 1u) << "whatever section shows";

  // The tier is read when the button is pressed.
  w.rig.defaults->setString(u"settings.exportPrivacyTier", QStringLiteral("full"));
  // The panel's answers are used up in order, one for each export.
  panel.answers = {w.rig.folder.at("full.json"), w.rig.folder.at("redacted.json")};
  w.model.exportJson();
  // The tier is changed in the stored defaults between the two presses, and no new settings object
  // is handed to the model.
  w.rig.defaults->setString(u"settings.exportPrivacyTier", QStringLiteral("redacted"));
  w.model.exportJson();
  const auto exports = w.rig.engine->callsOf("exportDiagnosticsQueryJson");
  ASSERT_EQ(exports.size(), 2u);
  // Exports reach further back than the list on screen: 1000 events here and 1500 for the support
  // bundle, against 500 for a load.
  EXPECT_EQ(std::get<DiagnosticsQuery>(exports[0].arguments.at(0)).limit, 1000u);
  ASSERT_EQ(panel.requests.size(), 2u);

  w.rig.engine->clearCalls();
  panel.answers = {w.rig.folder.at("case")};
  w.model.exportSupportBundle();
  const auto bundle = w.rig.engine->callsOf("exportDiagnosticsQueryJson");
  // Stops the test before the first entry is read from an empty list.
  ASSERT_FALSE(bundle.empty());
  EXPECT_EQ(std::get<DiagnosticsQuery>(bundle[0].arguments.at(0)).limit, 1500u);
}

TEST(DiagnosticsViewModel, ClearAsksFirst) {
  WindowRig w;
  w.rig.state->setDiagnosticsEvents({engineEvent("a"), engineEvent("b")});
  w.model.requestClear();
  EXPECT_TRUE(w.model.showClearDiagnosticsConfirmation());
  w.model.cancelClear();
  EXPECT_FALSE(w.model.showClearDiagnosticsConfirmation());
  // Cancelling only closes the question: the engine hears nothing and both events stay.
  EXPECT_TRUE(w.rig.engine->callsOf("clearDiagnostics").empty());
  EXPECT_EQ(w.model.eventCount(), 2);

  w.model.requestClear();
  w.model.confirmClear();
  EXPECT_FALSE(w.model.showClearDiagnosticsConfirmation());
  EXPECT_EQ(w.rig.engine->callsOf("clearDiagnostics").size(), 1u);
  // The list and its rows are empty as soon as the call returns; the scheduler has not moved
  // since.
  EXPECT_EQ(w.model.eventCount(), 0);
  EXPECT_EQ(w.model.clusterModel().rowCount(), 0);
}

TEST(DiagnosticsViewModel, EventsBecomeRowsAndTheStreamSignal) {
  WindowRig w;
  // c and b share the default message and form one group; a has its own, so three events give two
  // rows.
  w.rig.state->setDiagnosticsEvents({engineEvent("c"), engineEvent("b"), engineEvent("a", "other")});
  EXPECT_EQ(w.model.eventCount(), 3);
  EXPECT_EQ(w.model.clusterModel().rowCount(), 2);
  // engineEvent sets no subsystem, so all three events carry the default one, and that is the only
  // choice left.
  EXPECT_EQ(w.model.subsystemChoices(), QStringList{"engine"});
  const auto signalOf = [&](const char* key) {
    for (const auto& section : w.model.sections()) {
      if (section.toMap().value("key") == key) return section.toMap();
    }
    return QVariantMap();
  };
  EXPECT_EQ(signalOf("eventStream").value("signal"), "3 loaded \u00B7 2 groups");
  // -1 means that the line has no status colour of its own.
  EXPECT_EQ(signalOf("eventStream").value("signalColour").toInt(), -1) << "the secondary text colour";
  EXPECT_EQ(signalOf("health").value("signal"), "Clean · Bounded");
  EXPECT_EQ(signalOf("health").value("signalColour").toInt(), static_cast<int>(statusColour(Status::success)));
  w.model.setLevelFilter("error");
  // The events are the same as before; the level filter alone changes the colour of the line.
  EXPECT_EQ(signalOf("eventStream").value("signalColour").toInt(), static_cast<int>(statusColour(Status::error)));
  EXPECT_TRUE(w.model.summaryText().startsWith("3 loaded event(s) condensed into 2 groups \u00B7 "));
}

}  // namespace
}  // namespace halvern_ui::diagnostics
