// The settings' way to the engine, the capability actions, the metrics-export test and
// the local MCP forwarding with its error hand-over.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using Argument = FakeMonitorEngine::Argument;
using halvern_model::CapabilityKind;

// A rig whose keychain is a map that counts its reads.
struct ConfigurationRig {
  // Hooks the map in as the keychain while the rig is being built, then forgets the calls made
  // during construction, so a test counts only what it causes itself.
  ConfigurationRig()
      : rig({}, nullptr, false, [this](AppStateEnvironment& environment) {
          environment.readKeychain = [this](std::string_view account) -> std::optional<std::string> {
            // Noted before the lookup, so a read that finds nothing counts too.
            keychainReads.emplace_back(account);
            const auto found = keychain.find(std::string(account));
            if (found == keychain.end()) return std::nullopt;
            return found->second;
          };
        }),
        settings(*rig.defaults) {
    rig.engine->clearCalls();
  }

  // Takes the argument from the latest call of that method. With no call the test is marked failed
  // and a placeholder comes back, so the remaining checks still run; an index past the arguments
  // throws from at().
  [[nodiscard]] Argument lastArgument(std::string_view method, std::size_t index = 0) const {
    const auto calls = rig.engine->callsOf(method);
    EXPECT_FALSE(calls.empty()) << method;
    return calls.empty() ? Argument(false) : calls.back().arguments.at(index);
  }

  // The order of these members matters: the hook given to rig uses keychain and keychainReads, and
  // settings is built on rig's defaults, so both maps come before rig and settings comes last.
  std::map<std::string, std::string> keychain;
  std::vector<std::string> keychainReads;
  StateRig<> rig;
  SettingsStore settings;
};

halvern_model::CapabilitySnapshot capabilityOf(CapabilityKind kind) {
  halvern_model::CapabilitySnapshot capability{};
  capability.kind = kind;
  return capability;
}

// Blank text means "not set": three settings reach the engine as nullopt, while the Docker path
// and the telemetry endpoint fall back to their defaults.
TEST(EngineConfiguration, IntegrationSettingsAreTrimmedNormalisedAndPushedWhole) {
  ConfigurationRig f;
  f.settings.setChromiumEndpoint(" \n ");
  f.settings.setPrivilegedHelperPath("\t");
  f.settings.setTarnelEndpoint("  ");
  f.settings.setDockerSocketPath(" \n");
  f.settings.setTelemetryEnabled(true);
  f.settings.setTelemetryEndpoint("  ");
  // Below the smallest interval: 2.4 s is pushed as 5.
  f.settings.setTelemetryExportIntervalSeconds(2.4);
  // Seeded so that the nullopt expected below proves that applying the settings clears an old
  // result.
  f.rig.state->setTelemetryVerificationStatus(std::string("Verification succeeded."));
  f.rig.state->applyIntegrationSettings(f.settings);
  const std::optional<std::string> none;
  EXPECT_EQ(f.lastArgument("configureChromiumEndpoint"), Argument(none));
  EXPECT_EQ(f.lastArgument("configurePrivilegedHelper"), Argument(none));
  EXPECT_EQ(f.lastArgument("configureTarnelEndpoint"), Argument(none));
  EXPECT_EQ(f.lastArgument("configureDockerSocketPath"), Argument(std::string("/var/run/docker.sock")));
  const std::string endpoint = SettingsStore::defaultTelemetryEndpoint.toString().toStdString();
  // An Argument equals another only if both hold the same type, so the text is wrapped in an
  // optional here, as the engine call passes it, while the Docker path above is a plain string.
  EXPECT_EQ(f.lastArgument("configureTelemetry"), Argument(std::optional<std::string>(endpoint)));
  EXPECT_EQ(f.lastArgument("configureTelemetry", 2), Argument(std::uint32_t{5}));
  EXPECT_TRUE(f.rig.state->telemetryEnabled());
  EXPECT_EQ(f.rig.state->telemetryEndpoint(), endpoint);
  EXPECT_EQ(f.rig.state->telemetryVerificationStatus(), std::nullopt);
  // Metrics export keeps the lag monitor running; the refresh is forced.
  EXPECT_TRUE(f.rig.state->plainFields().lagMonitoringActive);
  EXPECT_EQ(f.rig.engine->callsOf("latestSnapshot").size(), 1u);

  f.settings.setChromiumEndpoint(" http://127.0.0.1:9222 \n");
  f.settings.setTelemetryExportIntervalSeconds(7.6);
  f.rig.state->applyIntegrationSettings(f.settings);
  EXPECT_EQ(f.lastArgument("configureChromiumEndpoint"),
            Argument(std::optional<std::string>("http://127.0.0.1:9222")));
  // Above the minimum the interval is rounded, not cut: 7.6 becomes 8.
  EXPECT_EQ(f.lastArgument("configureTelemetry", 2), Argument(std::uint32_t{8}));
}

TEST(EngineConfiguration, TheReputationKeyIsReadOnlyWhenLookupsAreOnAndGoesOnlyToTheEngine) {
  ConfigurationRig f;
  f.keychain["binaryReputation"] = "sk-SECRET-4242";
  f.settings.setBinaryReputationEnabled(false);
  f.rig.state->applyIntegrationSettings(f.settings);
  // With lookups off the keychain isn't touched at all, and the engine is given an empty key.
  EXPECT_TRUE(f.keychainReads.empty());
  EXPECT_EQ(f.lastArgument("setBinaryReputationConfig", 1), Argument(std::string()));

  f.settings.setBinaryReputationEnabled(true);
  f.rig.state->applyIntegrationSettings(f.settings);
  // The key is looked for only after the scheduler's due work has run, not straight after applying
  // the settings.
  f.rig.scheduler.runDue();
  EXPECT_EQ(f.keychainReads, std::vector<std::string>{"binaryReputation"});
  EXPECT_EQ(f.lastArgument("setBinaryReputationConfig", 0), Argument(true));
  EXPECT_EQ(f.lastArgument("setBinaryReputationConfig", 1), Argument(std::string("sk-SECRET-4242")));
  // The one call meant to carry the key is skipped. Among the other calls, get_if picks out the
  // diagnostics events, whose messages must not contain it; the journal gets the same check below.
  for (const auto& call : f.rig.engine->calls()) {
    if (call.method == "setBinaryReputationConfig") continue;
    for (const auto& argument : call.arguments) {
      if (const auto* event = std::get_if<halvern_bindings::DiagnosticsEvent>(&argument)) {
        EXPECT_EQ(event->message.find("SECRET"), std::string::npos);
      }
    }
  }
  for (const auto& entry : f.rig.journal.entries) EXPECT_EQ(entry.message.find("SECRET"), std::string::npos);

  // Lookups stay on but the key is gone: the engine must get an empty one and not keep the key
  // from before.
  f.keychain.clear();
  f.rig.state->applyIntegrationSettings(f.settings);
  f.rig.scheduler.runDue();
  EXPECT_EQ(f.lastArgument("setBinaryReputationConfig", 1), Argument(std::string()));
}

// Runs each job on a thread of its own, which join() waits for.
class ThreadJobExecutor final : public JobExecutor {
 public:
  // The thread starts at once, so the task may already be running when this returns.
  void run(std::function<void()> task) override { threads_.emplace_back(std::move(task)); }
  // Clearing the list makes a second join() harmless, which the destructor relies on. It blocks
  // until every task returns, so a held keyring has to be released first.
  void join() {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }
  // Destroying a std::thread that is still joinable ends the program, so leftover threads are
  // joined here.
  ~ThreadJobExecutor() override { join(); }

 private:
  std::vector<std::thread> threads_;
};

// A keyring that answers only when the test lets it.
struct HeldKeyring {
  // Reports its arrival before it waits, so a test can tell that a read is really in flight. The
  // predicate copes with spurious wake-ups and with a release that came first.
  std::optional<std::string> read() {
    std::unique_lock lock(mutex);
    ++reads;
    changed.notify_all();
    changed.wait(lock, [&] { return released; });
    return key;
  }
  // The gate stays open afterwards: later reads return at once until a test sets released back to
  // false.
  void release() {
    const std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  // Guards released and reads, which the test and the reading thread share. The test looks at
  // reads without it only after join().
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  int reads = 0;
  std::optional<std::string> key = std::string("sk-SECRET-4242");
};

// Runs two rounds on one state: first a read that misses its deadline and answers late, then one
// that is cancelled by turning the lookups off while it waits.
TEST(EngineConfiguration, AKeyringThatDoesNotAnswerHoldsUpNothingAndIsRecordedAsUnavailable) {
  HeldKeyring keyring;
  ThreadJobExecutor threads;
  // Locals are destroyed in reverse order, so this opens the keyring before the executor's
  // destructor joins. Without it, a failed ASSERT that leaves the test early would wait forever on
  // a thread stuck in read().
  struct Releaser {
    HeldKeyring& keyring;
    ~Releaser() { keyring.release(); }
  } releaser{keyring};
  StateRig rig({}, nullptr, false, [&](AppStateEnvironment& environment) {
    environment.readKeychain = [&](std::string_view) { return keyring.read(); };
    environment.keychainExecutor = &threads;
  });
  SettingsStore settings(*rig.defaults);
  settings.setBinaryReputationEnabled(true);
  rig.engine->clearCalls();
  rig.state->applyIntegrationSettings(settings);
  // Everything else reached the engine while the read waits.
  EXPECT_FALSE(rig.engine->callsOf("configureTelemetry").empty());
  EXPECT_TRUE(rig.engine->callsOf("setBinaryReputationConfig").empty());
  // Filters the engine's recorded events afresh on each call, so its size is the running total for
  // the whole test.
  const auto unanswered = [&] {
    std::vector<halvern_bindings::DiagnosticsEvent> out;
    for (const auto& event : recordedEvents(*rig.engine)) {
      if (event.event_type == "keychain-unanswered") out.push_back(event);
    }
    return out;
  };
  // Stops one millisecond short and then takes that last step, which pins the deadline exactly.
  rig.scheduler.advance(AppState::kKeychainAnswerDeadline - 1ms);
  EXPECT_TRUE(unanswered().empty());
  rig.scheduler.advance(1ms);
  ASSERT_EQ(unanswered().size(), 1u);
  EXPECT_EQ(unanswered().at(0).level, DiagnosticsLevel::Warn);
  EXPECT_EQ(unanswered().at(0).message,
            "The keyring did not answer; binary reputation lookups are unavailable until it does.");
  // A late answer still reaches the engine.
  keyring.release();
  threads.join();
  // join() makes sure the job has finished, and this then delivers what it posted to the test's
  // thread, where no event loop is running. Swapping the two could miss the answer.
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(rig.engine->callsOf("setBinaryReputationConfig").size(), 1u);
  const auto call = rig.engine->callsOf("setBinaryReputationConfig").back();
  EXPECT_EQ(call.arguments.at(0), Argument(true));
  EXPECT_EQ(call.arguments.at(1), Argument(std::string("sk-SECRET-4242")));
  EXPECT_EQ(keyring.reads, 1);

  // Turned off while a read is in flight: its answer no longer turns the lookups on.
  {
    // Closes the gate again for the second round; it was left open by the release above.
    const std::lock_guard lock(keyring.mutex);
    keyring.released = false;
  }
  rig.state->applyIntegrationSettings(settings);
  {
    std::unique_lock lock(keyring.mutex);
    // Turning the setting off before the second read has begun would test something else, so wait
    // for it, for 30 s at most. The lock is confined to this block because release() takes the
    // same mutex.
    ASSERT_TRUE(keyring.changed.wait_for(lock, 30s, [&] { return keyring.reads == 2; }));
  }
  settings.setBinaryReputationEnabled(false);
  rig.state->applyIntegrationSettings(settings);
  keyring.release();
  // Lets the whole deadline pass for the cancelled read; the total must stay at the one event of
  // the first round.
  rig.scheduler.advance(AppState::kKeychainAnswerDeadline);
  EXPECT_EQ(unanswered().size(), 1u) << "a read cancelled is no unanswered one";
  // Counted before the posted result is delivered, so a call made on its account would show up as
  // one more.
  const auto before = rig.engine->callsOf("setBinaryReputationConfig").size();
  // The cancelled read's result arrives and is dropped; the last word stays "off".
  threads.join();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(rig.engine->callsOf("setBinaryReputationConfig").back().arguments.at(0), Argument(false));
  EXPECT_EQ(rig.engine->callsOf("setBinaryReputationConfig").size(), before);
}

// Both intervals lie under their floors: 0.2 s would be 200 ms and is raised to 500, and 1 s would
// be 1000 ms and is raised to 5000.
TEST(EngineConfiguration, RuntimeCollectionInWholeMillisecondsAboveTheFloors) {
  ConfigurationRig f;
  f.settings.setCollectionProfile(CollectionProfile::full);
  f.settings.setAdaptiveCadenceEnabled(true);
  f.settings.setEngineActiveIntervalSeconds(0.2);
  f.settings.setGpuSampleIntervalSeconds(1);
  f.rig.state->applyRuntimeCollectionSettings(f.settings);
  const auto input =
      std::get<halvern_ffi::RuntimeCollectionSettingsInput>(f.lastArgument("configureRuntimeCollection"));
  EXPECT_TRUE(input.full_collection);
  EXPECT_TRUE(input.adaptive_cadence);
  EXPECT_EQ(input.active_tick_millis, 500u);
  EXPECT_EQ(input.gpu_sample_interval_millis, 5000u);
  EXPECT_EQ(f.rig.engine->callsOf("latestSnapshot").size(), 1u);
}

// A Docker capability only pushes the integration settings again. Full disk access goes the other
// way: it asks for the permission status, reports it to the engine and leaves the integrations
// alone.
TEST(EngineConfiguration, CapabilityActionsPromptForPermissionsAndReapplyIntegrations) {
  ConfigurationRig f;
  f.rig.state->performCapabilityAction(capabilityOf(CapabilityKind::DockerSocket), f.settings);
  EXPECT_TRUE(f.rig.permissions.statusKinds.empty());
  EXPECT_EQ(f.rig.engine->callsOf("configureDockerSocketPath").size(), 1u);
  EXPECT_TRUE(f.rig.engine->callsOf("setCapabilityState").empty());

  f.rig.engine->clearCalls();
  f.rig.state->performCapabilityAction(capabilityOf(CapabilityKind::FullDiskAccess), f.settings);
  EXPECT_EQ(f.rig.permissions.statusKinds, std::vector<CapabilityKind>{CapabilityKind::FullDiskAccess});
  EXPECT_EQ(f.lastArgument("setCapabilityState"), Argument(CapabilityKind::FullDiskAccess));
  EXPECT_EQ(f.lastArgument("setCapabilityState", 2), Argument(std::optional<std::string>("granted for the test")));
  EXPECT_TRUE(f.rig.engine->callsOf("configureDockerSocketPath").empty());
  // The permission path also forces one refresh.
  EXPECT_EQ(f.rig.engine->callsOf("latestSnapshot").size(), 1u);
}

TEST(EngineConfiguration, TheMetricsExportTestReportsAtALaterTurn) {
  ConfigurationRig f;
  // Left over on purpose, so that its absence after the successful run shows that the refresh
  // cleared it.
  f.rig.state->setLastError(std::string("earlier"));
  f.rig.state->verifyTelemetryExport(f.settings);
  EXPECT_EQ(f.rig.state->telemetryVerificationStatus(), "Verifying...");
  // Only the status changes right away; the engine is asked when the scheduler next runs.
  EXPECT_TRUE(f.rig.engine->callsOf("verifyTelemetryExport").empty());
  f.rig.scheduler.runDue();
  EXPECT_EQ(f.rig.engine->callsOf("verifyTelemetryExport").size(), 1u);
  EXPECT_EQ(f.rig.state->telemetryVerificationStatus(), "Verification succeeded.");
  EXPECT_EQ(f.rig.state->lastError(), std::nullopt);  // the forced refresh cleared it
  // A second turn is needed before looking at the diagnostics queries that follow the test.
  f.rig.scheduler.runDue();
  // The page comes first, then the health counts.
  const auto queries = f.rig.engine->callsOf("queryDiagnostics");
  ASSERT_FALSE(queries.empty());
  const auto query = std::get<halvern_ffi::DiagnosticsQuery>(queries.front().arguments.at(0));
  EXPECT_EQ(query.limit, 500u);
  EXPECT_FALSE(query.include_persisted);
  EXPECT_EQ(query.minimum_level, std::nullopt);
  EXPECT_EQ(query.search, std::nullopt);

  // Text scripted for this call acts as the engine's error. It appears with a prefix in the status
  // and unchanged in lastError.
  f.rig.engine->answers.texts["verifyTelemetryExport"] = "collector refused the export";
  f.rig.state->verifyTelemetryExport(f.settings);
  f.rig.scheduler.runDue();
  EXPECT_EQ(f.rig.state->telemetryVerificationStatus(), "Verification failed: collector refused the export");
  EXPECT_EQ(f.rig.state->lastError(), "collector refused the export");

  // A state gone before the test runs drops it.
  f.rig.state->verifyTelemetryExport(f.settings);
  f.rig.engine->clearCalls();
  // The job is still queued when the state goes. Running it must neither reach the engine nor
  // touch the destroyed state.
  f.rig.state.reset();
  f.rig.scheduler.runDue();
  EXPECT_TRUE(f.rig.engine->callsOf("verifyTelemetryExport").empty());
}

// The error must still be there when stopAgentSession returns. An ordinary refresh that finds a
// newer snapshot then clears it.
TEST(EngineConfiguration, AStoppedAgentSessionsErrorOutlastsTheForcedRefresh) {
  ConfigurationRig f;
  f.rig.engine->answers.texts["stopAgentSession"] = "no such session";
  f.rig.state->stopAgentSession("session-7", true);
  EXPECT_EQ(f.lastArgument("stopAgentSession"), Argument(std::string("session-7")));
  EXPECT_EQ(f.lastArgument("stopAgentSession", 1), Argument(true));
  EXPECT_EQ(f.rig.state->lastError(), "no such session");
  f.rig.engine->publish(snapshotOf(6, kNowMillis));
  f.rig.state->refresh(false);
  EXPECT_EQ(f.rig.state->lastError(), std::nullopt);
}

TEST(LocalMcpForwarding, PropertiesReadThroughAndErrorsAreHandedOver) {
  ConfigurationRig f;
  auto& state = *f.rig.state;
  EXPECT_TRUE(state.localMcpServerHealthy());
  EXPECT_EQ(state.localMcpSocketPathDisplay(), f.rig.folder.at("home") + "/.halvern/mcp.sock");
  // The client statuses are gathered in the background, so they are counted only once the
  // controller has settled. This also keeps that first load out of the spies below.
  ASSERT_TRUE(settleLocalMcp(state.localMcpController()));
  EXPECT_EQ(state.localMcpClientStatuses().size(), 4u);

  QSignalSpy healthy(&state, &AppState::localMcpServerHealthyChanged);
  QSignalSpy detail(&state, &AppState::localMcpLastProbeDetailChanged);
  state.stopLocalMcpServer();
  EXPECT_EQ(f.rig.engine->callsOf("stopLocalMcpServer").size(), 1u);
  EXPECT_FALSE(state.localMcpServerHealthy());
  EXPECT_EQ(state.localMcpLastProbeDetail(), "listener stopped");
  EXPECT_EQ(healthy.count(), 1);
  EXPECT_EQ(detail.count(), 1);

  // The tick's check restarts it after 5 s; the engine's error reaches lastError.
  f.rig.engine->answers.texts["startLocalMcpServer"] = "address in use";
  // Moves the clock to the restart delay; the unforced refresh then makes the check that tries to
  // start the server.
  f.rig.clock.advance(5s);
  state.refresh(false);
  EXPECT_EQ(state.lastError(), "address in use");
  // The error is moved, not copied: once the state has it, the controller's own is empty. The
  // start error is kept separately and stays readable.
  EXPECT_EQ(state.localMcpController().lastError(), std::nullopt);
  EXPECT_EQ(state.localMcpLastStartError(), "address in use");
  EXPECT_EQ(f.lastArgument("startLocalMcpServer"), Argument(std::optional<std::string>(state.localMcpSocketPathDisplay())));

  // Cleared so that the next error can only come from the snippet request.
  state.setLastError(std::nullopt);
  state.copyLocalMcpConfigSnippet("nobody");
  EXPECT_EQ(state.lastError(), "No MCP config snippet is available for that client.");
  EXPECT_EQ(state.localMcpController().lastError(), std::nullopt);

  // Without the scripted error the start succeeds, and the server counts as healthy again.
  f.rig.engine->answers.texts.erase("startLocalMcpServer");
  state.startLocalMcpServer(false);
  EXPECT_TRUE(state.localMcpServerHealthy());
  EXPECT_EQ(state.localMcpRestartCount(), 1);
}

TEST(LocalMcpForwarding, ARefreshOfTheStatusesAlwaysSignals) {
  ConfigurationRig f;
  ASSERT_TRUE(settleLocalMcp(f.rig.state->localMcpController()));
  // Attached after the first load has settled, so the count covers just the two refreshes below.
  // Each must signal even if the statuses came out the same.
  QSignalSpy later(f.rig.state.get(), &AppState::localMcpClientStatusesChanged);
  f.rig.state->refreshLocalMcpClientStatuses();
  ASSERT_TRUE(settleLocalMcp(f.rig.state->localMcpController()));
  f.rig.state->refreshLocalMcpClientStatuses();
  ASSERT_TRUE(settleLocalMcp(f.rig.state->localMcpController()));
  EXPECT_EQ(later.count(), 2);
  f.settings.setAutoRegisterLocalMcpClientsEnabled(false);
  QSignalSpy message(f.rig.state.get(), &AppState::localMcpRegistrationStatusMessageChanged);
  f.rig.state->applyLocalMcpClientRegistrationSettings(f.settings);
  EXPECT_EQ(message.count(), 1);
  EXPECT_EQ(f.rig.state->localMcpRegistrationStatusMessage(),
            "Automatic MCP client registration is off. Manual registration remains available.");
  // Works although automatic registration is off, and its outcome replaces the message about that
  // setting.
  f.rig.state->registerSupportedLocalMcpClients();
  ASSERT_TRUE(settleLocalMcp(f.rig.state->localMcpController()));
  EXPECT_EQ(f.rig.state->localMcpRegistrationStatusMessage(),
            "No supported local AI client needed an MCP registration update.");
  EXPECT_EQ(f.rig.state->lastError(), std::nullopt);
}

}  // namespace
}  // namespace halvern_ui::testing
