// The application's own diagnostics events, their journal mirror, the diagnostics loads
// and the session-log findings; the main thread's answers while slow peers are waited on.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QGuiApplication>
#include <QString>
#include <QDBusConnection>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <stop_token>
#include <thread>

#include "fake_notification_server.h"
#include "halvern/platform/testing/private_bus.h"
#include "halvern/ui/appstate/app_diagnostics.h"
#include "halvern/ui/appstate/notifier.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using Level = DiagnosticsLevel;
using Subsystem = DiagnosticsSubsystem;
using Query = halvern_bindings::DiagnosticsQuery;

DiagnosticsEvent engineEvent(std::string type, Level level, std::uint64_t millis = kNowMillis) {
  DiagnosticsEvent event;
  // The id is built from the type before the type is moved into the event; the other way round it
  // would read a moved-from string.
  event.id = "diag-" + type;
  event.timestamp_millis = millis;
  event.level = level;
  event.event_type = std::move(type);
  event.message = "m";
  return event;
}

std::vector<Query> queriesAsked(const FakeMonitorEngine& engine) {
  std::vector<Query> out;
  for (const auto& call : engine.callsOf("queryDiagnostics")) out.push_back(std::get<Query>(call.arguments.at(0)));
  return out;
}

std::vector<std::string> recordedTypes(const FakeMonitorEngine& engine) {
  std::vector<std::string> out;
  for (const auto& event : recordedEvents(engine)) out.push_back(event.event_type);
  return out;
}

// ---- Recording and the journal mirror ------------------------------------------------

TEST(AppDiagnosticsRecord, AnEventReachesTheEngineAndTheJournalOnce) {
  StateRig rig;
  // Fields are a list, not a map: the repeated key k keeps both values, in the order given, in the
  // event and in the journal text.
  const auto event = rig.state->recordAppDiagnosticsEvent(
      Level::Info, "probe-ran", "Probe ran.", std::string("entity-1"),
      {{"k", "v"}, {"k", "w"}, {"n", "1"}});
  EXPECT_TRUE(QRegularExpression(QStringLiteral(
                  "^ui-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                  .match(QString::fromStdString(event.id))
                  .hasMatch())
      << event.id;
  EXPECT_EQ(event.timestamp_millis, kNowMillis);
  EXPECT_EQ(event.subsystem, Subsystem::Ui);
  EXPECT_FALSE(event.sequence || event.adapter || event.capability);
  // The returned event equals the one the engine received, including the generated id, so a caller
  // can use it as the record.
  ASSERT_EQ(recordedEvents(*rig.engine), std::vector<DiagnosticsEvent>{event});
  ASSERT_EQ(rig.journal.entries.size(), 1u);
  const JournalEntry& entry = rig.journal.entries[0];
  EXPECT_EQ(entry.message, "probe-ran Probe ran. k=v k=w n=1");
  EXPECT_EQ(entry.priority, 6);
  EXPECT_EQ(entry.subsystem, "org.halvern.Halvern");
  EXPECT_EQ(entry.category, "diag.ui");
}

TEST(AppDiagnosticsRecord, LevelSubsystemAndSensitivityShapeTheEntry) {
  struct Case {
    Level level;
    Subsystem subsystem;
    bool sensitive;
    int priority;
    const char* category;
    const char* message;
  };
  // Five levels share three journal priorities: Trace and Debug give 7, Info gives 6, Warn and
  // Error both give 3. A sensitive event has its whole field part replaced, keys included.
  const Case cases[] = {
      {Level::Trace, Subsystem::Ui, false, 7, "diag.ui", "t m a=b"},
      {Level::Debug, Subsystem::Ui, false, 7, "diag.ui", "t m a=b"},
      {Level::Info, Subsystem::Persistence, false, 6, "diag.persistence", "t m a=b"},
      {Level::Warn, Subsystem::AdapterVsCode, false, 3, "diag.adapter-vscode", "t m a=b"},
      {Level::Error, Subsystem::AdapterChromium, true, 3, "diag.adapter-chromium", "t m <private>"},
  };
  for (const Case& c : cases) {
    // A new rig for each row is needed. Rows that differ only in level or subsystem look the same
    // to the mirror within one millisecond, so a shared rig would write just the first of them.
    StateRig rig;
    rig.state->recordAppDiagnosticsEvent(c.level, "t", "m", std::nullopt, {{"a", "b"}}, c.sensitive,
                                         c.subsystem);
    ASSERT_EQ(rig.journal.entries.size(), 1u);
    EXPECT_EQ(rig.journal.entries[0].priority, c.priority) << c.category;
    EXPECT_EQ(rig.journal.entries[0].category, c.category);
    EXPECT_EQ(rig.journal.entries[0].message, c.message);
    // The engine keeps the fields; only the journal hides them.
    EXPECT_EQ(recordedEvents(*rig.engine).at(0).fields.at(0).value, "b");
  }
}

TEST(AppDiagnosticsRecord, WithoutAnIdentifierTheFallbackSubsystemNamesTheEntries) {
  StateRig rig({}, nullptr, false, [](AppStateEnvironment& environment) {
    environment.withoutBundleIdentifier = true;
  });
  rig.state->recordAppDiagnosticsEvent(Level::Info, "t", "m");
  ASSERT_EQ(rig.journal.entries.size(), 1u);
  EXPECT_EQ(rig.journal.entries[0].subsystem, "org.halvern.Halvern.fallback");
  // The space before the fields is written even when there are none.
  EXPECT_EQ(rig.journal.entries[0].message, "t m ");
}

TEST(AppDiagnosticsMirror, EqualContentInOneMillisecondIsWrittenOnce) {
  StateRig rig;
  rig.state->recordAppDiagnosticsEvent(Level::Info, "t", "m", std::string("e"), {{"a", "b"}});
  // Differs only in level and subsystem: the same event for the journal.
  rig.state->recordAppDiagnosticsEvent(Level::Error, "t", "m", std::string("e"), {{"a", "b"}}, false,
                                       Subsystem::Persistence);
  // The mirror drops repeats for the journal alone; the engine receives both events.
  EXPECT_EQ(recordedEvents(*rig.engine).size(), 2u);
  EXPECT_EQ(rig.journal.entries.size(), 1u);
  // A millisecond later, or another field, is another event.
  rig.clock.advance(std::chrono::milliseconds(1));
  rig.state->recordAppDiagnosticsEvent(Level::Info, "t", "m", std::string("e"), {{"a", "b"}});
  rig.state->recordAppDiagnosticsEvent(Level::Info, "t", "m", std::string("e"), {{"a", "c"}});
  EXPECT_EQ(rig.journal.entries.size(), 3u);
}

TEST(AppDiagnosticsMirror, AListIsWrittenLastFirstAndTheSetIsPruned) {
  StateRig rig;
  // The list is walked from its end: second, third, then the other second, which is already known
  // and skipped, then first. Three entries come from four events.
  rig.state->mirrorDiagnosticsToUnifiedLog(
      {engineEvent("first", Level::Info), engineEvent("second", Level::Info),
       engineEvent("third", Level::Info), engineEvent("second", Level::Info)});
  ASSERT_EQ(rig.journal.entries.size(), 3u);
  EXPECT_EQ(rig.journal.entries[0].message, "second m ");
  EXPECT_EQ(rig.journal.entries[1].message, "third m ");
  EXPECT_EQ(rig.journal.entries[2].message, "first m ");

  StateRig many;
  DiagnosticsEvent last;
  // The events arrive one per call, each with its own type, so all 4001 are written. The last one
  // takes the set past its limit, and it is cut down to the signatures of that call's list, here a
  // single one.
  for (int i = 0; i < 4001; ++i) {
    last = engineEvent("e" + std::to_string(i), Level::Info);
    many.state->mirrorDiagnosticsToUnifiedLog({last});
  }
  EXPECT_EQ(many.journal.entries.size(), 4001u);
  EXPECT_EQ(many.state->plainFields().mirroredDiagnosticsSignatures,
            TextSet{diagnosticsMirrorSignature(last)});
  // Pruned away: an earlier event is written again.
  many.state->mirrorDiagnosticsToUnifiedLog({engineEvent("e0", Level::Info)});
  EXPECT_EQ(many.journal.entries.size(), 4002u);
}

TEST(AppDiagnosticsMirror, TheSignatureJoinsSevenTextsByTheUnitSeparator) {
  DiagnosticsEvent event = engineEvent("t", Level::Info, 42);
  // The adapter is left unset to show that an absent text still keeps its place, as two separators
  // in a row.
  event.entity_id = "e";
  event.capability = "c";
  event.fields = {{"a", "1"}, {"b", "2"}};
  // The parts are time, type, message, entity, adapter, capability and fields. The literal is
  // split before e, c and a because those letters are hex digits and would otherwise be read as
  // part of the \x1F escape.
  EXPECT_EQ(diagnosticsMirrorSignature(event), "42\x1Ft\x1Fm\x1F" "e\x1F\x1F" "c\x1F" "a=1|b=2");
}

// ---- Loads ---------------------------------------------------------------------------

TEST(AppDiagnosticsLoad, TheThrottleAndTheCaps) {
  StateRig<> rig([](FakeMonitorEngine& engine) {
    // The levels rotate as Warn, Error, Info. Of 700 events, 234 are warnings (0, 3, up to 699)
    // and 233 are errors (1, 4, up to 697).
    for (int i = 0; i < 700; ++i) {
      engine.answers.diagnostics.push_back(
          engineEvent("e" + std::to_string(i), i % 3 == 0 ? Level::Warn : (i % 3 == 1 ? Level::Error : Level::Info)));
    }
  });
  AppState& state = *rig.state;
  rig.engine->clearCalls();
  state.loadDiagnosticsQuery(Query{.limit = 10'000, .search = std::string("x")}, false);
  // The scheduler must run its due work before the results of a load can be checked.
  rig.scheduler.runDue();
  EXPECT_EQ(rig.methods(), (std::vector<std::string>{"queryDiagnostics", "diagnosticsOverview",
                                                     "latestRuntimeLagMetrics", "queryDiagnostics"}));
  const auto queries = queriesAsked(*rig.engine);
  // The requested limit of 10'000 is cut to 500, while the search text passes through unchanged.
  EXPECT_EQ(queries[0], (Query{.limit = 500, .search = std::string("x")}));
  // The second query is independent of the page: it asks for warnings and worse from the last ten
  // minutes (600'000 ms) and leaves out persisted events.
  EXPECT_EQ(queries[1], (Query{.limit = 500,
                               .minimum_level = Level::Warn,
                               .since_millis = kNowMillis - 600'000,
                               .include_persisted = false}));
  ASSERT_EQ(state.diagnosticsEvents().size(), 500u);
  EXPECT_EQ(state.diagnosticsEvents().front().event_type, "e0");
  EXPECT_EQ(state.diagnosticsEvents().back().event_type, "e499");
  // These counts come from the second query. The 500 events of the page hold just 167 warnings and
  // 167 errors.
  EXPECT_EQ(state.diagnosticsRecentWarningCount(), 234);
  EXPECT_EQ(state.diagnosticsRecentErrorCount(), 233);
  EXPECT_TRUE(state.lastDiagnosticsQueryDate());
  // The first unforced load always reads the session log.
  EXPECT_EQ(rig.sessionLog.minutesAsked, std::vector<int>{6});

  // One second later: nothing at all.
  rig.engine->clearCalls();
  // The skipped load does not restart the throttle: one more second makes two since the load that
  // ran, and the next one goes through.
  rig.clock.advance(1s);
  state.loadDiagnostics(false, 100);
  rig.scheduler.runDue();
  EXPECT_TRUE(rig.engine->calls().empty());
  // Two seconds after the first: a load, without the session log (45 s).
  rig.clock.advance(1s);
  state.loadDiagnostics(false, 100);
  rig.scheduler.runDue();
  // The engine's call list was last cleared before the skipped load, so this first query also
  // confirms that the skipped load asked nothing.
  EXPECT_EQ(queriesAsked(*rig.engine).at(0), Query{.limit = 100});
  EXPECT_EQ(rig.sessionLog.minutesAsked.size(), 1u);
  // Forced: at once, with the session log.
  state.loadDiagnostics(true, 100);
  rig.scheduler.runDue();
  EXPECT_EQ(rig.sessionLog.minutesAsked.size(), 2u);
}

TEST(AppDiagnosticsLoad, ANewLoadDropsTheRunningOne) {
  StateRig rig;
  // One window warning is enough for a finding, so the recorded types show how many loads got as
  // far as the session log.
  rig.sessionLog.script = {SessionLogSummary{.windowMinutes = 6, .nonActiveWindowWarnings = 1}};
  QSignalSpy applied(rig.state.get(), &AppState::lastDiagnosticsQueryDateChanged);
  // The scheduler does not run between the two calls, so the second load replaces the first before
  // any result is applied. Being replaced is not an error, and no load error is left behind.
  rig.state->loadDiagnostics(true, 50);
  rig.state->loadDiagnostics(true, 50);
  rig.scheduler.runDue();
  // Both ran their engine calls; only the second applied anything and read the session log.
  EXPECT_EQ(rig.sessionLog.minutesAsked.size(), 1u);
  EXPECT_EQ(applied.count(), 1);
  EXPECT_EQ(recordedTypes(*rig.engine), std::vector<std::string>{"session-log-window-noise"});
  EXPECT_FALSE(rig.state->diagnosticsLoadError());
  ASSERT_TRUE(rig.state->sessionLogSummary());
  EXPECT_TRUE(rig.state->lastSessionLogAnalysisCompletedDate());
}

// A journal that takes 2 s to read.
class SlowSessionLogAnalyzer final : public SessionLogAnalyzer {
 public:
  std::expected<SessionLogSummary, std::string> analyzeCurrentProcess(int lastMinutes) override {
    // Counted before the sleep, so a test can see that a read has begun while it is still running.
    ++reads;
    std::this_thread::sleep_for(2s);
    // The single window warning makes a finished read leave a finding in the engine.
    return SessionLogSummary{.windowMinutes = lastMinutes, .nonActiveWindowWarnings = 1};
  }
  // Atomic because the read runs on another thread while the test polls the count.
  std::atomic<int> reads = 0;
};

// A notification server on a private bus that takes 2 s per call, on a thread of its own.
struct SlowNotificationBus {
  SlowNotificationBus() {
    auto started = halvern_platform::testing::PrivateBus::start();
    if (!started) {
      error = started.error();
      return;
    }
    bus = std::move(*started);
    const QString address = QString::fromStdString(bus->address());
    server.delay = 2s;
    // Qt delivers calls to an object in the thread it belongs to. Moving the server makes its 2 s
    // delay block its own thread and not the test's main thread.
    server.moveToThread(&serverThread);
    serverThread.start();
    // The connection names are fixed, unlike those of a numbered rig, so two of these must not
    // exist in one process at the same time.
    QDBusConnection serving = QDBusConnection::connectToBus(address, QStringLiteral("slow-notification-server"));
    serving.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots);
    serving.registerService(QStringLiteral("org.freedesktop.Notifications"));
    client = QDBusConnection::connectToBus(address, QStringLiteral("slow-notification-client"));
  }
  // The connections close first, so no further calls come in, and then the thread is stopped. The
  // wait is required because a QThread must not be destroyed while it runs. If the bus did not
  // start, the thread was not started either, and quit and wait return at once.
  ~SlowNotificationBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("slow-notification-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("slow-notification-server"));
    serverThread.quit();
    serverThread.wait();
  }
  SlowNotificationBus(const SlowNotificationBus&) = delete;
  SlowNotificationBus& operator=(const SlowNotificationBus&) = delete;

  std::string error;
  std::unique_ptr<halvern_platform::testing::PrivateBus> bus;
  FakeNotificationServer server{{QStringLiteral("body")}};
  QThread serverThread;
  QDBusConnection client{QString()};
};

// Everything the state waits on that lives in another process or peer, each taking 2 s a
// call: the journal, an AI client's tool, the keyring and the notification server. A ping
// is posted to the main thread every 100 ms. Those answered after more than 100 ms are
// counted and shown; one answered after more than 1 s is a miss, which no load makes of
// the state's own work but any one of those calls made on the main thread would.
TEST(AppDiagnosticsLoad, SlowPeersLeaveTheMainThreadAnswering) {
  // The slow peers and the counters are declared before the rig, since the state holds pointers
  // and references to them and must be destroyed first.
  SlowSessionLogAnalyzer slowJournal;
  SlowNotificationBus notifications;
  ASSERT_TRUE(notifications.bus) << notifications.error;
  DBusNotifier notifier(notifications.client, "org.halvern.Halvern");
  std::atomic<int> toolCalls = 0;
  std::atomic<int> keyringReads = 0;
  StateRig rig({}, nullptr, false, [&](AppStateEnvironment& environment) {
    environment.sessionLogAnalyzer = &slowJournal;
    // With a null executor, here and for the keychain, the slow reads take place off the main
    // thread; the pings check exactly that.
    environment.sessionLogExecutor = nullptr;
    environment.notifier = &notifier;
    environment.localMcp.registrar.runCommand = [&](const std::vector<std::string>&, std::chrono::milliseconds) {
      ++toolCalls;
      std::this_thread::sleep_for(2s);
      // Exit code 127 is what env returns for a command it cannot find, so the client's tool
      // appears as not installed.
      return RegistrationResult<CommandResult>(CommandResult{127, "", "env: 'claude': No such file or directory"});
    };
    environment.readKeychain = [&](std::string_view) -> std::optional<std::string> {
      ++keyringReads;
      std::this_thread::sleep_for(2s);
      return std::string("sk-held");
    };
    environment.keychainExecutor = nullptr;
  });
  // The state inspects the clients on its own at startup. That pass has to end before the counter
  // is reset, or its tool runs would be counted with those of the calls below.
  ASSERT_TRUE(waitFor([&] { return !rig.state->localMcpController().registrarBusy(); }));
  toolCalls = 0;

  using Steady = std::chrono::steady_clock;
  std::atomic<int> posted = 0;
  std::atomic<int> answered = 0;
  std::atomic<int> late = 0;
  std::atomic<int> missed = 0;
  std::atomic<std::int64_t> slowestMicros = 0;
  // Pings come from a separate thread, so they keep being posted even when the main thread is
  // stuck, and the delay then shows in the next answer.
  std::jthread pinger([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      // Counted before the ping is posted, so the answers cannot run ahead of the posts.
      ++posted;
      postToMainThread([&, sent = Steady::now()] {
        const auto waited = Steady::now() - sent;
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(waited).count();
        // Comparing and then storing is not one atomic step. It holds because the pings run on the
        // main thread and nothing else writes this value.
        if (micros > slowestMicros) slowestMicros = micros;
        if (waited > 100ms) ++late;
        if (waited > 1s) ++missed;
        ++answered;
      });
      std::this_thread::sleep_for(100ms);
    }
  });
  SettingsStore settings(*rig.defaults);
  settings.setBinaryReputationEnabled(true);
  settings.setNotificationsEnabled(true);
  // Kept so that the wait below can recognise the notifier's answer by a change of status,
  // whatever the status was before.
  const std::string authorizationBefore = rig.state->notificationAuthorizationStatus();

  rig.state->loadDiagnostics(true, 50);
  rig.scheduler.runDue();
  // The date is set at once, although the journal read started by the same load still has 2 s to
  // go: the load does not wait for the session log.
  EXPECT_TRUE(rig.state->lastDiagnosticsQueryDate()) << "the diagnostics load without the journal";
  rig.state->startLocalMcpServer(true);
  rig.state->registerSupportedLocalMcpClients();
  rig.state->applyIntegrationSettings(settings);
  rig.state->applyNotificationSettings(settings);
  // This load comes while the first journal read is still running and must not start another,
  // hence the single read expected at the end.
  rig.state->loadDiagnostics(true, 50);
  rig.scheduler.runDue();

  EXPECT_TRUE(waitFor([&] { return rig.state->sessionLogSummary().has_value(); }, 60'000));
  EXPECT_TRUE(waitFor([&] { return !rig.state->localMcpController().registrarBusy(); }, 60'000));
  EXPECT_TRUE(waitFor([&] { return !rig.engine->callsOf("setBinaryReputationConfig").empty(); }, 60'000));
  EXPECT_TRUE(waitFor([&] { return rig.state->notificationAuthorizationStatus() != authorizationBefore; }, 60'000));
  // The pinger is stopped and joined first, so the number of posted pings is final when it is
  // compared.
  pinger.request_stop();
  pinger.join();
  // The pings hold references to the local counters, so each of them must have run before this
  // test's scope ends.
  EXPECT_TRUE(waitFor([&] { return answered == posted; }));
  std::printf("[ pings ] %d posted, %d answered after more than 100 ms, the slowest after %.1f ms\n", posted.load(),
              late.load(), static_cast<double>(slowestMicros.load()) / 1000.0);
  // The limit lies between ordinary load delays and the 2 s of a slow call: one such call on the
  // main thread would hold up a ping for well over a second.
  EXPECT_EQ(missed, 0) << "of " << posted << " pings";
  EXPECT_EQ(slowJournal.reads, 1) << "no read starts while one runs";
  const auto types = recordedTypes(*rig.engine);
  EXPECT_NE(std::find(types.begin(), types.end(), "session-log-window-noise"), types.end());
  EXPECT_GE(toolCalls, 2) << "the inspection and the registration pass ran the tool";
  EXPECT_EQ(keyringReads, 1);
  // The configuration sent to the engine carries the text that the keyring returned, which shows
  // that the slow read's result was used.
  EXPECT_EQ(rig.engine->callsOf("setBinaryReputationConfig").back().arguments.at(1),
            FakeMonitorEngine::Argument(std::string("sk-held")));
}

TEST(AppDiagnosticsLoad, AReadThatEndsAfterTheWindowClosedIsDropped) {
  SlowSessionLogAnalyzer slow;
  StateRig rig({}, nullptr, false, [&](AppStateEnvironment& environment) {
    environment.sessionLogAnalyzer = &slow;
    environment.sessionLogExecutor = nullptr;
  });
  rig.state->setDiagnosticsVisible(true);
  rig.state->loadDiagnostics(true, 50);
  rig.scheduler.runDue();
  // The window may be closed only after the read has begun; otherwise the test would not reach the
  // case of a result that arrives late.
  ASSERT_TRUE(waitFor([&] { return slow.reads == 1; }));
  rig.state->setDiagnosticsVisible(false);
  // The reads run one after another: once the next has begun, the first one's result has
  // been posted.
  rig.state->loadDiagnostics(true, 50);
  rig.scheduler.runDue();
  ASSERT_TRUE(waitFor([&] { return slow.reads == 2; }));
  // Delivers the first result if it is still queued. Without this, an empty summary could also
  // mean that the result had not arrived yet.
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(rig.state->sessionLogSummary()) << "the first result was dropped";
  // The second result is kept although the window is still closed. What counts is that the first
  // read was under way when the window closed, not whether the window is open at the end.
  EXPECT_TRUE(waitFor([&] { return rig.state->sessionLogSummary().has_value(); }));
}

TEST(AppDiagnosticsLoad, AnUnreadableJournalIsRecordedOncePerErrorAndShownUnavailable) {
  StateRig rig;
  // Each pass uses up one entry. Passes 1 to 3 fail alike and record one warning, pass 4 brings a
  // new text, pass 5 succeeds, and pass 6 repeats the text of pass 4 but is recorded again because
  // of the success between them.
  rig.sessionLog.script = {std::unexpected(std::string("no journal")), std::unexpected(std::string("no journal")),
                           std::unexpected(std::string("no journal")), std::unexpected(std::string("open failed")),
                           SessionLogSummary{.windowMinutes = 6}, std::unexpected(std::string("open failed"))};
  const auto pass = [&] {
    rig.state->loadDiagnostics(true, 50);
    rig.scheduler.runDue();
  };
  for (int i = 0; i < 3; ++i) pass();
  ASSERT_EQ(recordedTypes(*rig.engine), std::vector<std::string>{"session-log-analysis-failed"})
      << "the same error on every pass is one warning";
  const auto event = recordedEvents(*rig.engine).at(0);
  EXPECT_EQ(event.level, Level::Warn);
  EXPECT_EQ(event.message, "Failed to inspect the journal for the current app session.");
  EXPECT_EQ(event.fields, (std::vector<DiagnosticsField>{{"error", "no journal"}}));
  // The diagnostics loaded: only the journal is unavailable.
  EXPECT_FALSE(rig.state->diagnosticsLoadError());
  EXPECT_EQ(rig.state->sessionLogAnalysisError(), "no journal");
  EXPECT_TRUE(rig.state->lastDiagnosticsQueryDate());

  // Another error text is recorded; a success clears the memory, so a failure after it is new.
  pass();
  pass();
  // The successful pass also clears the error shown to the user, not just the memory of it.
  EXPECT_FALSE(rig.state->sessionLogAnalysisError());
  pass();
  std::vector<std::string> errors;
  // Reading the first field relies on each recorded event being a failure. The successful summary
  // has all counts at zero and adds no finding.
  for (const auto& recorded : recordedEvents(*rig.engine)) errors.push_back(recorded.fields.at(0).value);
  EXPECT_EQ(errors, (std::vector<std::string>{"no journal", "open failed", "open failed"}));
  EXPECT_EQ(rig.state->sessionLogAnalysisError(), "open failed");
}

struct Finding {
  std::string type;
  Level level;
  std::string message;
  std::vector<DiagnosticsField> fields;
  // The default comparison covers the fields as a list, so their order is part of what the tests
  // expect.
  friend bool operator==(const Finding&, const Finding&) = default;
};

// Each call builds a new rig and runs one forced load, so nothing remembered from an earlier
// summary can hold back a finding. Findings describe the whole session and must not name an
// entity.
std::vector<Finding> findingsOf(const SessionLogSummary& summary) {
  StateRig rig;
  rig.sessionLog.script = {summary};
  rig.state->loadDiagnostics(true, 10);
  rig.scheduler.runDue();
  std::vector<Finding> out;
  for (const auto& event : recordedEvents(*rig.engine)) {
    EXPECT_FALSE(event.entity_id);
    out.push_back({event.event_type, event.level, event.message, event.fields});
  }
  return out;
}

TEST(AppDiagnosticsFindings, EachRowFiresFromItsThreshold) {
  const std::string metalWithCursor =
      "The journal recorded a GPU driver load failure while input-method services were active.";
  struct Case {
    const char* name;
    SessionLogSummary summary;
    // Order matters here: findings are recorded in the order of the state's table, not by level,
    // so the Info rows for permissions and input methods come before the GPU one.
    std::vector<Finding> expected;
  };
  // The counts sit on both sides of each limit: 59 and 60 notification entries, 2 and 3 invalid
  // identifiers, 119 and 120 input-method entries, 4 and 5 permission refusals. A single GPU
  // failure or window warning is enough. The GPU finding is an Error by itself and falls to Warn
  // once the input-method entries reach 120. The expected log subsystem uses the platform plugin
  // of the running test, so the table holds under any of them.
  const std::vector<Case> cases = {
      {"quiet", {.windowMinutes = 6, .notificationLogEntries = 59, .invalidDisplayIdentifierCount = 2}, {}},
      {"churn",
       {.windowMinutes = 6, .notificationLogEntries = 60},
       {{"session-log-notification-churn", Level::Warn,
         "Session logs show repeated notification scheduling chatter.",
         {{"window_minutes", "6"}, {"notification_log_entries", "60"}}}}},
      // The notifier's failed check is recorded by the state itself, and no journal entry
      // stands for a cancelled view bridge: neither count records a finding.
      {"notification failures and view bridge",
       {.windowMinutes = 6, .notificationAuthorizationFailures = 1, .viewBridgeCancellationCount = 1},
       {}},
      {"tcc and cursor below",
       {.windowMinutes = 6, .cursorUiEntries = 119, .tccAccessRequests = 4},
       {}},
      {"metal without cursor",
       {.windowMinutes = 6, .metalLoadFailures = 2},
       {{"session-log-metal-error", Level::Error,
         "The journal recorded a GPU driver load failure in this session.", {{"count", "2"}}}}},
      {"metal with cursor, in table order",
       {.windowMinutes = 6, .metalLoadFailures = 1, .cursorUiEntries = 120, .tccAccessRequests = 5},
       {{"session-log-tcc-churn", Level::Info,
         "The journal recorded repeated permission refusals in this session.", {{"count", "5"}}},
        {"session-log-cursor-noise", Level::Info,
         "The journal recorded heavy input-method noise in this session.", {{"count", "120"}}},
        {"session-log-metal-error", Level::Warn, metalWithCursor, {{"count", "1"}}}}},
      {"display and window",
       {.windowMinutes = 6, .nonActiveWindowWarnings = 1, .invalidDisplayIdentifierCount = 3},
       {{"session-log-invalid-display-identifier", Level::Warn,
         "The journal recorded repeated window-system invalid identifier errors.",
         {{"count", "3"}, {"window_minutes", "6"}, {"log_subsystem", "qt.qpa." + QGuiApplication::platformName().toStdString()}}},
        {"session-log-window-noise", Level::Info,
         "The journal recorded non-active window ordering noise in this session.", {{"count", "1"}}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(findingsOf(c.summary), c.expected) << c.name;
}

TEST(AppDiagnosticsFindings, AnUnchangedSummaryRecordsItsFindingsOnce) {
  StateRig rig;
  const SessionLogSummary noisy{.windowMinutes = 6, .nonActiveWindowWarnings = 2};
  SessionLogSummary wider = noisy;
  // Only the window length changes, from 6 to 7 minutes. That is enough to make a different
  // fingerprint, so the third pass records the same kind of finding again while the second records
  // nothing.
  wider.windowMinutes = 7;
  rig.sessionLog.script = {noisy, noisy, wider};
  for (int i = 0; i < 3; ++i) {
    rig.state->loadDiagnostics(true, 10);
    rig.scheduler.runDue();
  }
  EXPECT_EQ(recordedTypes(*rig.engine),
            (std::vector<std::string>{"session-log-window-noise", "session-log-window-noise"}));
  EXPECT_EQ(rig.state->plainFields().lastSessionLogFingerprint, wider.fingerprint());
}

TEST(AppDiagnosticsClear, ClearsThePageOrShowsTheEngineError) {
  StateRig<> rig([](FakeMonitorEngine& engine) {
    engine.answers.diagnostics = {engineEvent("a", Level::Warn)};
  });
  AppState& state = *rig.state;
  state.loadDiagnostics(true, 10);
  rig.scheduler.runDue();
  ASSERT_EQ(state.diagnosticsEvents().size(), 1u);
  // Any text returned by the engine is taken as an error: it is shown as it is, and the loaded
  // page stays. The empty text set further down means success.
  rig.engine->answers.texts["clearDiagnostics"] = "store locked";
  state.clearDiagnostics();
  EXPECT_EQ(state.lastError(), "store locked");
  EXPECT_EQ(state.diagnosticsEvents().size(), 1u);

  rig.engine->answers.texts["clearDiagnostics"] = "";
  rig.engine->answers.overview.current_size = 0;
  rig.engine->clearCalls();
  state.clearDiagnostics();
  EXPECT_TRUE(state.diagnosticsEvents().empty());
  EXPECT_EQ(state.diagnosticsRecentWarningCount(), 0);
  // After a successful clear the overview is read again, but the events are not queried: the page
  // and its counts are emptied by the state itself.
  EXPECT_EQ(rig.methods(), (std::vector<std::string>{"clearDiagnostics", "diagnosticsOverview"}));
  EXPECT_FALSE(state.diagnosticsLoadError());
  // The mirror's memory stays.
  EXPECT_FALSE(state.plainFields().lastSessionLogFingerprint->empty());
}

}  // namespace
}  // namespace halvern_ui::testing
