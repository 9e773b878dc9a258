#include "halvern/ui/appstate/app_state.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <functional>
#include <limits>

#include "halvern/bindings/interface_equality.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using Call = FakeMonitorEngine::Call;
using Argument = FakeMonitorEngine::Argument;

// ---- Stored state and change signals ---------------------------------------------

TEST(AppStateStored, AFreshStateHoldsTheInitialValues) {
  StateRig rig;
  const AppState& state = *rig.state;
  EXPECT_EQ(state.snapshot().sequence, 5u);
  EXPECT_EQ(state.plainFields().lastObservedSequence, 5u);
  EXPECT_EQ(state.notificationAuthorizationStatus(), "unknown");
  EXPECT_FALSE(state.telemetryEnabled());
  EXPECT_EQ(state.telemetryEndpoint(), "http://127.0.0.1:4318/v1/metrics");
  EXPECT_EQ(state.lastOperatorStateRefreshDate(), kDistantPast);
  EXPECT_FALSE(state.lastError());
  EXPECT_TRUE(state.automationRules().empty());
  EXPECT_EQ(state.historyUiDiagnostics().snapshotCount, 0);
  EXPECT_FALSE(state.historyUiDiagnostics().updatedAt);
  EXPECT_FALSE(state.timelinePayloadDiagnostics().safeModeEnabled);
  EXPECT_EQ(state.runtimeLagMetrics(), RuntimeLagMetrics{});
  EXPECT_EQ(state.diagnosticsOverview(), DiagnosticsOverview{});
  const AppStatePlainFields& plain = state.plainFields();
  EXPECT_EQ(plain.historyWindowSeconds, 3600);
  EXPECT_EQ(plain.frictionNotificationThreshold, 60);
  EXPECT_TRUE(plain.notifyThermal && plain.notifyRegression && plain.notifyRestartLoop &&
              plain.notifyAgentBudget);
  EXPECT_FALSE(plain.notifyNetwork);
  EXPECT_TRUE(plain.appIsActive);
  EXPECT_EQ(plain.baseRefreshIntervalNanos, 1'000'000'000u);
  EXPECT_FALSE(plain.refreshTask);
  EXPECT_GT(secondsBetween(plain.lastFrontmostProbeDate, Date(std::chrono::milliseconds(kNowMillis))),
            100.0 * 365 * 86400);
  // Construction reads the snapshot and nothing else.
  EXPECT_EQ(rig.methods(), std::vector<std::string>{"latestSnapshot"});
}

TEST(AppStateStored, AFailedFirstSnapshotGivesTheAllZeroSnapshot) {
  FailingSnapshots failing;
  StateRig rig({}, &failing);
  EXPECT_TRUE(halvern_bindings::interfaceEqual(rig.state->snapshot(), AppState::zeroSnapshot()));
  EXPECT_EQ(rig.state->snapshot().sequence, 0u);
  EXPECT_EQ(rig.state->snapshot().host.thermal_state, halvern_model::ThermalState::Nominal);
  EXPECT_FALSE(rig.state->snapshot().host.frontmost_app_name);
  EXPECT_FALSE(rig.state->lastError());
  EXPECT_TRUE(rig.engine->calls().empty());
}

struct SignalCase {
  const char* name;
  void (AppState::*signal)();
  std::function<void(AppState&)> change;
  int signals;
};

TEST(AppStateStored, EqualValuesSignalNothingAndModelsAlwaysSignal) {
  const auto nfd = [] {
    SystemSnapshot s = snapshotOf(5, kNowMillis - 250);
    s.entities[0].display_name = "Cafe\xCC\x81 0";  // "e" + U+0301
    return s;
  };
  const auto withNaN = [] {
    SystemSnapshot s = snapshotOf(5, kNowMillis - 250);
    s.host.cpu_percent = std::numeric_limits<float>::quiet_NaN();
    return s;
  };
  const std::vector<SignalCase> cases = {
      {"the same snapshot again", &AppState::snapshotChanged,
       [](AppState& s) { s.setSnapshot(SystemSnapshot(s.snapshot())); }, 0},
      {"a snapshot differing only in sequence", &AppState::snapshotChanged,
       [](AppState& s) { s.setSnapshot(snapshotOf(6, kNowMillis - 250)); }, 1},
      {"a name rewritten in NFD", &AppState::snapshotChanged,
       [&](AppState& s) { s.setSnapshot(nfd()); }, 0},
      {"a NaN never equals itself", &AppState::snapshotChanged,
       [&](AppState& s) {
         s.setSnapshot(withNaN());
         s.setSnapshot(withNaN());
       },
       2},
      {"frontmost fields written in place", &AppState::snapshotChanged,
       [](AppState& s) { s.applyLocalFrontmostState(std::nullopt, std::nullopt); }, 1},
      {"lastError none to text, same text, none", &AppState::lastErrorChanged,
       [](AppState& s) {
         s.setLastError("failed");
         s.setLastError("failed");
         s.setLastError(std::nullopt);
       },
       2},
      {"equal lag metrics", &AppState::runtimeLagMetricsChanged,
       [](AppState& s) { s.setRuntimeLagMetrics(RuntimeLagMetrics{}); }, 0},
      {"two absent store summaries", &AppState::historyStoreSummaryChanged,
       [](AppState& s) { s.setHistoryStoreSummary(std::nullopt); }, 0},
      {"a store summary appears, then the same again", &AppState::historyStoreSummaryChanged,
       [](AppState& s) {
         halvern_bindings::HistoryRangeSummary summary;
         summary.snapshot_count = 3;
         s.setHistoryStoreSummary(summary);
         s.setHistoryStoreSummary(summary);
       },
       1},
      {"an equal diagnostics event list", &AppState::diagnosticsEventsChanged,
       [](AppState& s) {
         halvern_bindings::DiagnosticsEvent event;
         event.id = "ui-1";
         event.message = "r\xC3\xA9sum\xC3\xA9";
         s.setDiagnosticsEvents({event});
         event.message = "re\xCC\x81sume\xCC\x81";
         s.setDiagnosticsEvents({event});
       },
       1},
      {"the same scan report twice", &AppState::persistenceScanReportChanged,
       [](AppState& s) {
         s.setPersistenceScanReport(PersistenceScanReportModel{});
         s.setPersistenceScanReport(PersistenceScanReportModel{});
       },
       2},
      {"the same rule list", &AppState::automationRulesChanged,
       [](AppState& s) { s.setAutomationRules(s.automationRules()); }, 1},
      {"the empty history cost summary", &AppState::historyUiDiagnosticsChanged,
       [](AppState& s) { s.setHistoryUiDiagnostics(HistoryUiDiagnosticsSummary::empty()); }, 1},
      {"an empty finished list", &AppState::recentlyFinishedChanged,
       [](AppState& s) { s.setRecentlyFinished({}); }, 1},
      {"the same flag", &AppState::historyIsLoadingChanged,
       [](AppState& s) { s.setHistoryIsLoading(false); }, 0},
      {"the same filter set", &AppState::advancedFilterEntityIdsChanged,
       [](AppState& s) {
         s.setAdvancedFilterEntityIds(TextSet{"a"});
         s.setAdvancedFilterEntityIds(TextSet{"a"});
         s.setAdvancedFilterEntityIds(std::nullopt);
       },
       2},
  };
  for (const auto& c : cases) {
    StateRig rig;
    QSignalSpy spy(rig.state.get(), c.signal);
    c.change(*rig.state);
    EXPECT_EQ(spy.count(), c.signals) << c.name;
  }
}

TEST(AppStateStored, PlainFieldsAndTheFocusIdSignalAsTheyShould) {
  StateRig rig;
  AppState& state = *rig.state;
  QSignalSpy focus(&state, &AppState::monitorFocusEntityIDChanged);
  QSignalSpy snapshot(&state, &AppState::snapshotChanged);
  state.setAppIsActive(false);
  state.setDiagnosticsVisible(true);
  EXPECT_EQ(snapshot.count(), 0);
  EXPECT_FALSE(state.consumeMonitorFocusEntityID());
  EXPECT_EQ(focus.count(), 0);
  state.focusEntityInMonitor("entity-1");
  state.focusEntityInMonitor("entity-1");
  EXPECT_EQ(focus.count(), 1);
  EXPECT_EQ(state.consumeMonitorFocusEntityID(), "entity-1");
  EXPECT_FALSE(state.consumeMonitorFocusEntityID());
  EXPECT_EQ(focus.count(), 2);
}

TEST(AppStateStored, SessionLogFingerprintJoinsTheNineCounts) {
  SessionLogSummary summary{.windowMinutes = 6, .notificationLogEntries = 12,
                            .cursorUiEntries = 2, .invalidDisplayIdentifierCount = 4};
  EXPECT_EQ(summary.fingerprint(), "6:12:0:0:0:2:0:0:4");
  EXPECT_EQ(SessionLogSummary::invalidDisplayIdentifierWarningThreshold, 3);
}

// ---- Ticks --------------------------------------------------------------------------

TEST(AppStateTick, UnforcedWithNothingNewerOnlyPolls) {
  StateRig rig;
  rig.state->setTelemetryEnabled(true);
  rig.state->updateLagMonitoringState();
  rig.state->setLastError("kept");
  rig.engine->clearCalls();
  QSignalSpy snapshot(rig.state.get(), &AppState::snapshotChanged);
  rig.state->refresh(false);
  rig.scheduler.runDue();
  EXPECT_EQ(rig.methods(), std::vector<std::string>{"latestSnapshotIfNewer"});
  EXPECT_EQ(rig.engine->calls()[0].arguments[0], Argument(std::uint64_t{5}));
  EXPECT_EQ(rig.state->lastError(), "kept");
  EXPECT_EQ(snapshot.count(), 0);
}

TEST(AppStateTick, ForcedWithNothingNewerRereadsAndRedrawsNothing) {
  StateRig rig;
  rig.state->setLastError("stale");
  rig.engine->clearCalls();
  QSignalSpy snapshot(rig.state.get(), &AppState::snapshotChanged);
  rig.state->refresh(true);
  EXPECT_EQ(rig.methods(), (std::vector<std::string>{"latestSnapshotIfNewer", "latestSnapshot",
                                                     "latestRuntimeLagMetrics",
                                                     "diagnosticsOverview", "historyRangeSummary"}));
  EXPECT_EQ(snapshot.count(), 0);
  EXPECT_FALSE(rig.state->lastError());
  // The store summary covers everything up to now.
  const Call& summary = rig.engine->calls().back();
  EXPECT_EQ(summary.arguments[0], Argument(std::uint64_t{0}));
  EXPECT_EQ(summary.arguments[1], Argument(kNowMillis));
}

TEST(AppStateTick, ABridgeFailureSetsTheErrorAndEndsTheTick) {
  FailingSnapshots failing;
  StateRig rig({}, &failing);
  rig.state->refresh(true);
  EXPECT_EQ(rig.state->lastError(), "engine unreachable");
  EXPECT_TRUE(rig.engine->calls().empty());
}

TEST(AppStateTick, ANewSnapshotRunsTheStepsInOrderAndSendsTwoLagRecords) {
  StateRig rig;
  rig.state->setTelemetryEnabled(true);
  rig.state->updateLagMonitoringState();
  rig.state->setLastError("cleared by the tick");
  rig.engine->answers.runtimeLagMetrics.engine_tick_millis = 4.5f;
  // Captured later than now: the store summary reaches the capture time.
  rig.engine->publish(snapshotOf(9, kNowMillis + 5000));
  rig.engine->clearCalls();
  QSignalSpy snapshot(rig.state.get(), &AppState::snapshotChanged);
  QSignalSpy lag(rig.state.get(), &AppState::runtimeLagMetricsChanged);
  rig.state->refresh(false);
  EXPECT_EQ(rig.methods(),
            (std::vector<std::string>{"latestSnapshotIfNewer", "latestRuntimeLagMetrics",
                                      "diagnosticsOverview", "historyRangeSummary",
                                      "updateUiLagMetrics"}));
  EXPECT_EQ(rig.engine->calls()[3].arguments[1], Argument(kNowMillis + 5000));
  EXPECT_EQ(snapshot.count(), 1);
  EXPECT_EQ(lag.count(), 1);
  EXPECT_EQ(rig.state->plainFields().lastObservedSequence, 9u);
  EXPECT_FALSE(rig.state->lastError());
  const auto first = std::get<halvern_bindings::UiLagMetrics>(rig.engine->calls().back().arguments[0]);
  EXPECT_EQ(first.updated_at_millis, kNowMillis);
  EXPECT_EQ(first.snapshot_to_ui_millis, 0.0f);  // a snapshot from the future
  EXPECT_EQ(first.snapshot_to_render_millis, 0.0f);
  EXPECT_EQ(first.render_commit_millis, 0.0f);

  // The follow-up comes at the next turn, not within the tick.
  rig.clock.advance(std::chrono::milliseconds(7));
  rig.scheduler.runDue();
  const auto calls = rig.engine->callsOf("updateUiLagMetrics");
  ASSERT_EQ(calls.size(), 2u);
  const auto second = std::get<halvern_bindings::UiLagMetrics>(calls[1].arguments[0]);
  EXPECT_EQ(second.updated_at_millis, kNowMillis + 7);
  EXPECT_EQ(second.snapshot_to_render_millis, 0.0f);
  EXPECT_FLOAT_EQ(second.render_commit_millis, 7.0f);
}

TEST(AppStateTick, LagFiguresFollowTheCaptureTime) {
  StateRig rig;
  rig.state->setDiagnosticsVisible(true);
  rig.state->updateLagMonitoringState();
  rig.engine->publish(snapshotOf(6, kNowMillis - 40));
  rig.engine->clearCalls();
  rig.state->refresh(false);
  rig.clock.advance(std::chrono::milliseconds(10));
  rig.scheduler.runDue();
  const auto calls = rig.engine->callsOf("updateUiLagMetrics");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::get<halvern_bindings::UiLagMetrics>(calls[0].arguments[0]).snapshot_to_ui_millis, 40.0f);
  const auto second = std::get<halvern_bindings::UiLagMetrics>(calls[1].arguments[0]);
  EXPECT_EQ(second.snapshot_to_ui_millis, 40.0f);
  EXPECT_EQ(second.snapshot_to_render_millis, 50.0f);
}

TEST(AppStateTick, WithoutLagMonitoringNoRecordIsSent) {
  StateRig rig;
  rig.engine->publish(snapshotOf(6, kNowMillis));
  rig.state->refresh(false);
  rig.scheduler.runDue();
  EXPECT_TRUE(rig.engine->callsOf("updateUiLagMetrics").empty());
}

TEST(AppStateTick, UnforcedOperatorStateWaitsThirtySeconds) {
  StateRig rig;
  rig.engine->publish(snapshotOf(6, kNowMillis));
  rig.state->refresh(false);
  rig.clock.advance(29s);
  rig.engine->publish(snapshotOf(7, kNowMillis));
  rig.state->refresh(false);
  EXPECT_EQ(rig.engine->callsOf("diagnosticsOverview").size(), 1u);
  rig.clock.advance(1s);
  rig.engine->publish(snapshotOf(8, kNowMillis));
  rig.state->refresh(false);
  EXPECT_EQ(rig.engine->callsOf("diagnosticsOverview").size(), 2u);
}

TEST(AppStateTick, ARefreshAskedForDuringATickRunsAfterIt) {
  StateRig<HookedEngine> rig;
  rig.engine->publish(snapshotOf(6, kNowMillis));
  rig.engine->duringLagRead = [&] {
    rig.state->refresh(false);
    rig.state->refresh(true);  // forced wins
    rig.state->refresh(false);
  };
  rig.engine->clearCalls();
  rig.state->refresh(false);
  EXPECT_EQ(rig.methods(),
            (std::vector<std::string>{"latestSnapshotIfNewer", "latestRuntimeLagMetrics",
                                      "diagnosticsOverview", "historyRangeSummary",
                                      "latestSnapshotIfNewer", "latestSnapshot",
                                      "latestRuntimeLagMetrics", "diagnosticsOverview",
                                      "historyRangeSummary"}));
}

// ---- The loop -------------------------------------------------------------------------

TEST(AppStateLoop, IntervalsAreAtLeastOneSecondAndAtMostADay) {
  struct IntervalCase {
    double seconds;
    std::uint64_t nanos;
  };
  const IntervalCase cases[] = {
      {0.25, 1'000'000'000},
      {std::numeric_limits<double>::quiet_NaN(), 1'000'000'000},
      {-5, 1'000'000'000},
      {2.5, 2'500'000'000},
      {std::numeric_limits<double>::infinity(), 86'400'000'000'000},
      {1e300, 86'400'000'000'000},
  };
  for (const auto& c : cases) {
    StateRig rig;
    rig.state->start(c.seconds);
    EXPECT_EQ(rig.state->plainFields().baseRefreshIntervalNanos, c.nanos) << c.seconds;
    ASSERT_FALSE(rig.scheduler.requested.empty());
    EXPECT_EQ(rig.scheduler.requested.back(), std::chrono::milliseconds(c.nanos / 1'000'000))
        << c.seconds;
  }
}

TEST(AppStateLoop, TicksEverySecondAndFiveTimesSlowerWhileInactive) {
  StateRig rig;
  rig.state->start(0.25);
  rig.engine->clearCalls();
  rig.scheduler.advance(999ms);
  EXPECT_TRUE(rig.engine->callsOf("latestSnapshotIfNewer").empty());
  rig.scheduler.advance(1ms);
  EXPECT_EQ(rig.engine->callsOf("latestSnapshotIfNewer").size(), 1u);
  rig.scheduler.advance(1s);
  EXPECT_EQ(rig.engine->callsOf("latestSnapshotIfNewer").size(), 2u);

  // Resigning changes nothing else; the next wait, armed after the next tick, is 5 s.
  rig.engine->clearCalls();
  rig.state->handleApplicationResignedActive();
  EXPECT_TRUE(rig.engine->calls().empty());
  rig.scheduler.advance(1s);
  EXPECT_EQ(rig.scheduler.requested.back(), 5000ms);
  rig.scheduler.advance(4999ms);
  EXPECT_EQ(rig.engine->callsOf("latestSnapshotIfNewer").size(), 1u);
  rig.scheduler.advance(1ms);
  EXPECT_EQ(rig.engine->callsOf("latestSnapshotIfNewer").size(), 2u);
}

TEST(AppStateLoop, StartPushesPermissionsPublishesAndRefreshesForced) {
  StateRig rig;
  rig.permissions.frontmost = halvern_bridge::FrontmostAppObservation{42, "Editor", "editor", "/usr/bin/editor", {}};
  rig.engine->clearCalls();
  rig.state->start();
  EXPECT_EQ(rig.permissions.statusKinds,
            (std::vector<halvern_model::CapabilityKind>{halvern_model::CapabilityKind::Accessibility,
                                                        halvern_model::CapabilityKind::FullDiskAccess,
                                                        halvern_model::CapabilityKind::AppleAutomation}));
  EXPECT_EQ(rig.methods(),
            (std::vector<std::string>{"setCapabilityState", "setCapabilityState",
                                      "setCapabilityState", "updateFrontmostAppState",
                                      "latestSnapshotIfNewer", "latestSnapshot",
                                      "latestRuntimeLagMetrics", "diagnosticsOverview",
                                      "historyRangeSummary"}));
  // The re-read snapshot carries the application's own observation.
  EXPECT_EQ(rig.state->snapshot().host.frontmost_app_name, "Editor");
}

TEST(AppStateLoop, StartTwiceLeavesOneLoopAndOneSetOfObservers) {
  StateRig rig;
  rig.state->start();
  rig.state->start();
  EXPECT_EQ(rig.observers.alive, 1);
  rig.engine->clearCalls();
  rig.scheduler.advance(1s);
  EXPECT_EQ(rig.engine->callsOf("latestSnapshotIfNewer").size(), 1u);
}

TEST(AppStateLoop, StopEndsTheLoopObserversAndLagMonitoring) {
  StateRig rig;
  rig.state->setTelemetryEnabled(true);
  rig.state->start();
  EXPECT_TRUE(rig.state->plainFields().lagMonitoringActive);
  EXPECT_TRUE(rig.state->lagMonitor().inputMonitoringActive());
  auto fire = rig.observers.latest;
  rig.state->stop();
  EXPECT_FALSE(rig.state->plainFields().lagMonitoringActive);
  EXPECT_FALSE(rig.state->lagMonitor().inputMonitoringActive());
  EXPECT_EQ(rig.observers.alive, 0);
  EXPECT_FALSE(rig.state->plainFields().refreshTask);
  rig.engine->clearCalls();
  fire();  // a notification that was already on its way
  rig.scheduler.advance(10s);
  EXPECT_TRUE(rig.engine->calls().empty());
}

TEST(AppStateLoop, ALoopTickDuringATickIsDeferred) {
  StateRig<HookedEngine> rig;
  rig.state->start();
  rig.engine->publish(snapshotOf(6, kNowMillis));
  // The loop's timer comes due inside a refresh (a nested event loop).
  rig.engine->duringLagRead = [&] { rig.scheduler.advance(1s); };
  rig.engine->clearCalls();
  rig.state->refresh(true);
  EXPECT_EQ(rig.engine->callsOf("latestSnapshotIfNewer").size(), 2u);
  const auto methods = rig.methods();
  EXPECT_EQ(std::count(methods.begin(), methods.begin() + 4, "latestSnapshotIfNewer"), 1);
}

TEST(AppStateLoop, LagMonitoringFollowsTheDiagnosticsWindowAndExport) {
  StateRig rig;
  AppState& state = *rig.state;
  state.setDiagnosticsVisible(true);
  state.updateLagMonitoringState();
  EXPECT_TRUE(state.plainFields().lagMonitoringActive);
  state.setDiagnosticsVisible(false);
  state.updateLagMonitoringState();
  EXPECT_FALSE(state.plainFields().lagMonitoringActive);
  EXPECT_FALSE(state.lagMonitor().inputMonitoringActive());
  state.setTelemetryEnabled(true);
  state.updateLagMonitoringState();
  EXPECT_TRUE(state.lagMonitor().inputMonitoringActive());
}

}  // namespace
}  // namespace halvern_ui::testing
