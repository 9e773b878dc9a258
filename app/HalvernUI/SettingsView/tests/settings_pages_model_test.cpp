// The integrations, AI clients, privacy and updates pages below their views: the row
// and tone rules; the apply against the fake engine with a real keyring (the order of
// the engine calls, the applied snapshot, the confirmation's clearing, a key that could
// not be saved, and where the key must never show); registration and copies through
// the state with a temporary home, fixture configurations and a fake `claude`; the
// privacy tier under its legacy key; the updater's button.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "halvern/app/application_id.h"
#include "halvern/bridge/keychain/keychain_helper.h"
#include "halvern/ui/settingsview/settings_pages.h"
#include "halvern/ui/settingsview/settings_view_model.h"
#include "halvern/ui/updates/updater_controller.h"
#include "keyring_suite.h"
#include "registrar_fixture.h"
#include "settings_view_test_support.h"
#include "test_support.h"
#include "halvern/platform/command_stop.h"
#include "halvern/ui/jobs/guarded_job.h"
#include "halvern/ui/testing/wait_until.h"

namespace halvern_ui::settingsview {
namespace {

using halvern_bridge::KeychainHelper;
using halvern_ui::testing::StateRig;
using FakeArgument = halvern_bridge::testing::FakeMonitorEngine::Argument;
using State = LocalMcpClientRegistrationState;
using namespace std::chrono_literals;

// Builds a client status for the row rules. The id doubles as the display name, and a client built
// without a snippet has nothing to copy.
LocalMcpClientRegistrationStatus client(std::string id, State state, bool installed, bool automatic,
                                        std::optional<std::string> snippet = std::nullopt) {
  LocalMcpClientRegistrationStatus status;
  status.id = id;
  status.displayName = id;
  status.state = state;
  status.isInstalled = installed;
  status.supportsAutomaticRegistration = automatic;
  status.manualSnippet = std::move(snippet);
  return status;
}

// The badge follows the state alone, while the buttons look at the other fields. In these cases
// Register needs an installed client that supports automatic registration and is not registered
// yet, and Copy appears where there is a snippet.
TEST(SettingsPageRules, ClientRowsBadgesButtonsAndTones) {
  struct Case {
    LocalMcpClientRegistrationStatus status;
    ClientBadge badge;
    bool registers;
    bool copies;
  };
  const Case cases[] = {
      {client("a", State::Registered, true, true), {"Registered", Status::success}, false, false},
      {client("b", State::AvailableForAutomaticRegistration, true, true, "{}"), {"Available", Status::ready}, true, true},
      {client("c", State::ManualConfigurationRequired, true, false, "{}"), {"Manual", Status::warning}, false, true},
      // An installed client that needs manual setup but claims automatic registration.
      {client("d", State::ManualConfigurationRequired, true, true), {"Manual", Status::warning}, true, false},
      {client("e", State::Unavailable, true, true), {"Unavailable", Status::error}, true, false},
      {client("f", State::NotInstalled, false, true, "{}"), {"Not installed", Status::neutral}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status.id);
    EXPECT_EQ(clientBadge(c.status.state), c.badge);
    EXPECT_EQ(showsRegisterButton(c.status), c.registers);
    EXPECT_EQ(showsCopyButton(c.status), c.copies);
  }
  // The tone is read from the message's wording: a text with Registered in it is neutral, the
  // others get a warning. Rewording a message can therefore change its colour.
  EXPECT_EQ(registrationMessageTone(u"Registered Halvern MCP in Claude Desktop, Codex."), Status::neutral);
  EXPECT_EQ(registrationMessageTone(u"No supported local AI client needed an MCP registration update."), Status::warning);
  EXPECT_EQ(registrationMessageTone(u"Copied an Halvern MCP config snippet for Codex."), Status::warning);
  EXPECT_EQ(registrationMessageTone(u"already registered"), Status::warning) << "the capital R only";
  EXPECT_EQ(privacyStatusLabel(ExportPrivacyTier::operatorMode), QStringLiteral("Operator"));
  // The failure too is recognized by the text of the line, so the wording is part of the contract.
  EXPECT_TRUE(verificationLineFailed(u"Verification failed: connection refused"));
  EXPECT_FALSE(verificationLineFailed(u"Verification succeeded."));
}

// What a program wrote to its standard output (trailing line break dropped).
std::string commandOutput(const std::string& command) {
  // An empty result can mean that the program printed nothing, that it failed or that it could not
  // be started, as the exit status is not looked at.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  // Takes off one line break at most, so a key that ended in a break of its own would still differ
  // from the expected text.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The reputation key as secret-tool reads it from the Secret Service, not through us.
std::string keyringItem() {
  // Looks the item up by its service and account attributes. A missing item gives an empty string,
  // with secret-tool's complaint dropped.
  return commandOutput("secret-tool lookup service " + std::string(halvern_app::kApplicationId) +
                       " account binaryReputation 2>/dev/null");
}

// A file that cannot be opened also reads as empty. A caller that looks for something absent has
// to check first that there is text at all.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The settings window's model over the fake engine, with the state and the store connected and the
// window shown. As the model points to the store and the state, it is declared last and destroyed
// first.
struct ApplyRig {
  ApplyRig() {
    settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(settings.get());
    model.setShown(true);
  }
  // Applies the page once the keyring has answered; the key read from the keyring
  // reaches the engine once delivered.
  void apply() {
    model.applyIntegrationAndTelemetrySettings();
    answered();
  }
  void load() {
    model.loadStoredKeyIfEmpty();
    answered();
  }
  // Two steps are needed: the wait ends when the model has no call out, and the posted events then
  // deliver what the answer queued for the engine. Checking the engine after the first step alone
  // could come too early.
  void answered() {
    EXPECT_TRUE(halvern_ui::testing::waitUntil([&] { return !model.keyringCallInFlight(); }));
    QCoreApplication::sendPostedEvents();
  }
  // The arguments of the last setBinaryReputationConfig.
  std::pair<bool, std::string> reputationSent() const {
    const auto calls = rig.engine->callsOf("setBinaryReputationConfig");
    if (calls.empty()) return {false, "<none>"};
    return {std::get<bool>(calls.back().arguments.at(0)), std::get<std::string>(calls.back().arguments.at(1))};
  }
  StateRig<> rig;
  std::unique_ptr<SettingsStore> settings;
  SettingsViewModel model;
};

// Runs against a real keyring session from the suite, through which the tests can stop, start or
// lock the keyring.
class SettingsIntegrationsApply : public testing::KeyringSuite {
 protected:
  void SetUp() override {
    KeyringSuite::SetUp();
    // A skip or a fatal failure in the base only leaves the base's own SetUp, so it has to be
    // asked about here. Without this line the removal below would run with no usable session.
    if (IsSkipped() || HasFatalFailure()) return;
    // Removes the key an earlier test may have left, since a test here may expect an empty
    // keyring.
    ASSERT_TRUE(KeychainHelper::remove(KeychainHelper::binaryReputationAccount));
  }
};

// The key is given to the page once and then looked for everywhere it could leak to: the defaults
// file, the journal, the engine's events and standard error.
TEST_F(SettingsIntegrationsApply, PushesEverythingInOrderAndTheKeyOnlyToTheKeyringAndTheEngine) {
  const std::string key = "vt-apply-probe-5c1e2f";
  ::testing::internal::CaptureStderr();
  {
    // The rig lives in an inner block, so that anything printed while it is torn down is still
    // captured and searched.
    ApplyRig a;
    a.settings->setChromiumEndpoint(QStringLiteral("http://127.0.0.1:9222/json/list"));
    a.settings->setTelemetryExportIntervalSeconds(30);
    a.settings->setBinaryReputationEnabled(true);
    // The spaces and the line break are there to be trimmed; the engine and the keyring are both
    // expected to get the bare key.
    a.model.setVirusTotalKeyDraft(QString::fromStdString("  " + key + "\n"));
    // Drops the calls made while the rig was set up, so that the order below is that of the apply
    // alone.
    a.rig.engine->clearCalls();

    a.apply();

    // The key follows when the keyring has answered.
    std::vector<std::string> pushed;
    // The two polling calls can fall anywhere in between, and the key's call depends on when the
    // keyring answers. Neither has a fixed place, so they are left out of the order.
    for (const auto& method : a.rig.methods()) {
      if (method != "latestSnapshotIfNewer" && method != "latestRuntimeLagMetrics" &&
          method != "setBinaryReputationConfig") {
        pushed.push_back(method);
      }
    }
    EXPECT_EQ(a.rig.engine->callsOf("setBinaryReputationConfig").size(), 1u);
    const std::vector<std::string> order = {"configureChromiumEndpoint", "configureDockerSocketPath",
                                            "configurePrivilegedHelper", "configureTarnelEndpoint",
                                            "configureTelemetry", "latestSnapshot"};
    // The size comes first because the comparison below takes that many elements from the start.
    // Further calls may follow the six without failing the test.
    ASSERT_GE(pushed.size(), order.size());
    EXPECT_EQ(std::vector<std::string>(pushed.begin(), pushed.begin() + static_cast<std::ptrdiff_t>(order.size())), order);
    EXPECT_EQ(a.reputationSent(), std::make_pair(true, key)) << "trimmed, read back from the keyring";
    EXPECT_EQ(keyringItem(), key);
    EXPECT_EQ(a.model.applyConfirmation(), QStringLiteral("Integration and telemetry settings applied."));
    EXPECT_EQ(a.model.applyConfirmationTone(), Status::success);
    EXPECT_TRUE(a.model.keyringError().isEmpty());

    // The snapshot holds: the interval away and back.
    a.settings->setTelemetryExportIntervalSeconds(35);
    EXPECT_EQ(a.model.status(SettingsSection::integrations).label, QStringLiteral("Pending Apply"));
    a.settings->setTelemetryExportIntervalSeconds(30);
    EXPECT_EQ(a.model.status(SettingsSection::integrations).label, QStringLiteral("Applied"));
    // The confirmation stays for four seconds of the scheduler's time: it is still there at 3999
    // ms and gone at 4000.
    a.rig.scheduler.advance(3999ms);
    EXPECT_FALSE(a.model.applyConfirmation().isEmpty());
    a.rig.scheduler.advance(1ms);
    EXPECT_TRUE(a.model.applyConfirmation().isEmpty());

    // A reputation switch and key never make the page pending.
    a.model.setVirusTotalKeyDraft(QStringLiteral("other"));
    // The reputation switch and the draft key are not part of the applied snapshot, so changing
    // them leaves the label alone.
    a.settings->setBinaryReputationEnabled(false);
    EXPECT_EQ(a.model.status(SettingsSection::integrations).label, QStringLiteral("Applied"));

    const std::string defaultsFile = fileText(a.rig.folder.path() + "/defaults.json");
    // An unreadable file would give an empty text, in which the key is naturally not found. This
    // check keeps the search below from passing for that reason.
    EXPECT_FALSE(defaultsFile.empty());
    EXPECT_EQ(defaultsFile.find(key), std::string::npos);
    for (const auto& entry : a.rig.journal.entries) EXPECT_EQ(entry.message.find(key), std::string::npos) << entry.message;
    for (const auto& event : halvern_ui::testing::recordedEvents(*a.rig.engine)) {
      EXPECT_EQ(event.message.find(key), std::string::npos);
      for (const auto& field : event.fields) EXPECT_EQ(field.value.find(key), std::string::npos) << field.key;
    }
  }
  // Taken after the block has ended, so it covers the whole life of the rig.
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(stderrText.find(key), std::string::npos);
}

// A warning leaves the page usable while a blocking issue does not. The second half follows one
// key through saving, loading in a second window and deletion.
TEST_F(SettingsIntegrationsApply, TheValidationBlankKeysAndTheReputationSwitch) {
  ApplyRig a;
  // A path-less browser endpoint warns only; a scheme-less collector blocks.
  a.settings->setChromiumEndpoint(QStringLiteral("http://127.0.0.1:9222"));
  EXPECT_EQ(a.model.integrationIssues(SettingsValidationTarget::chromiumEndpoint).size(), 1u);
  EXPECT_EQ(a.model.integrationIssues(SettingsValidationTarget::chromiumEndpoint).front().severity,
            SettingsValidationSeverity::warning);
  EXPECT_FALSE(a.model.hasBlockingIntegrationValidationIssues());
  a.settings->setTelemetryEnabled(true);
  // The address lacks its scheme, which blocks once telemetry is enabled. Adding the scheme is the
  // one difference to the accepted address below.
  a.settings->setTelemetryEndpoint(QStringLiteral("127.0.0.1:4318/v1/metrics"));
  EXPECT_TRUE(a.model.hasBlockingIntegrationValidationIssues());
  a.settings->setTelemetryEndpoint(QStringLiteral("http://127.0.0.1:4318/v1/metrics"));
  EXPECT_FALSE(a.model.hasBlockingIntegrationValidationIssues());

  // Off: the switch goes with an empty key and the stored one stays.
  a.settings->setBinaryReputationEnabled(false);
  a.model.setVirusTotalKeyDraft(QStringLiteral("vt-kept-key"));
  a.apply();
  // With the switch off the engine gets an empty key, yet the draft is still saved. Switching on
  // again later does not need the key typed a second time.
  EXPECT_EQ(a.reputationSent(), std::make_pair(false, std::string()));
  EXPECT_EQ(keyringItem(), "vt-kept-key");
  EXPECT_EQ(a.model.virusTotalKeyDraft(), QStringLiteral("vt-kept-key"));

  // A later window loads it; spaces delete it, and the next window finds none.
  {
    // A second rig with its own state and settings but the same keyring, as a later window would
    // find it.
    ApplyRig next;
    next.load();
    EXPECT_EQ(next.model.virusTotalKeyDraft(), QStringLiteral("vt-kept-key"));
    // The draft is trimmed before it is judged, so three spaces count as an empty key, and an
    // empty key deletes the stored one.
    next.model.setVirusTotalKeyDraft(QStringLiteral("   "));
    next.settings->setBinaryReputationEnabled(true);
    next.apply();
    EXPECT_FALSE(KeychainHelper::exists(KeychainHelper::binaryReputationAccount));
    // The switch is still sent as on, with no key: the two are independent of each other.
    EXPECT_EQ(next.reputationSent(), std::make_pair(true, std::string()));
    EXPECT_EQ(next.model.applyConfirmation(), QStringLiteral("Integration and telemetry settings applied."));
  }
  ApplyRig last;
  last.load();
  EXPECT_TRUE(last.model.virusTotalKeyDraft().isEmpty());
}

// A failed save must not hold up the rest of the page. The endpoints still go out and count as
// applied; the key alone is reported, through the error, the state's last error and a confirmation
// in the warning tone.
TEST_F(SettingsIntegrationsApply, AKeyTheKeyringCouldNotSaveIsReportedAndTheEnginesKeyIsTheStoredOne) {
  ApplyRig a;
  a.settings->setBinaryReputationEnabled(true);
  a.settings->setTarnelEndpoint(QStringLiteral("/run/tarnel.sock"));
  // The changed endpoint makes the page pending first, so that the Applied further down can only
  // come from the apply.
  ASSERT_EQ(a.model.status(SettingsSection::integrations).label, QStringLiteral("Pending Apply"));
  ASSERT_TRUE(session_->stopDaemon());

  a.model.setVirusTotalKeyDraft(QStringLiteral("vt-unsaved-key"));
  a.apply();
  const QString error = QStringLiteral(
      "The VirusTotal key could not be saved in the keyring; the engine keeps the previously stored key.");
  EXPECT_EQ(a.model.keyringError(), error);
  EXPECT_EQ(a.rig.state->lastError(), std::optional<std::string>(error.toStdString()));
  EXPECT_EQ(a.model.applyConfirmation(), QStringLiteral("Integration settings applied, but the VirusTotal key was not saved."));
  EXPECT_EQ(a.model.applyConfirmationTone(), Status::warning);
  // The engine is given what can be read back from the keyring and not the draft, so a key that
  // was not stored is not used either.
  EXPECT_EQ(a.reputationSent(), std::make_pair(true, std::string())) << "the unreachable keyring holds no key";
  EXPECT_FALSE(a.rig.engine->callsOf("configureTarnelEndpoint").empty()) << "the endpoints still went";
  EXPECT_EQ(a.model.status(SettingsSection::integrations).label, QStringLiteral("Applied"));

  // With nothing to save there is nothing to lose.
  ApplyRig blank;
  // The daemon is still stopped here. An empty draft with no stored key asks for nothing to be
  // saved, so the same dead keyring gives no error.
  blank.apply();
  EXPECT_TRUE(blank.model.keyringError().isEmpty());
  EXPECT_EQ(blank.model.applyConfirmation(), QStringLiteral("Integration and telemetry settings applied."));

  // Back: the next apply saves, sends it and clears the error.
  ASSERT_TRUE(session_->startDaemon());
  // The draft still holds the key from the failed attempt, so pressing apply again is enough to
  // save it.
  a.apply();
  EXPECT_TRUE(a.model.keyringError().isEmpty());
  EXPECT_EQ(keyringItem(), "vt-unsaved-key");
  EXPECT_EQ(a.reputationSent(), std::make_pair(true, std::string("vt-unsaved-key")));
  EXPECT_EQ(a.model.applyConfirmation(), QStringLiteral("Integration and telemetry settings applied."));
  EXPECT_EQ(a.model.applyConfirmationTone(), Status::success);
}

TEST_F(SettingsIntegrationsApply, AFailedSaveLeavesTheEngineTheEarlierKey) {
  ApplyRig a;
  a.settings->setBinaryReputationEnabled(true);
  a.model.setVirusTotalKeyDraft(QStringLiteral("vt-earlier-key"));
  a.apply();
  ASSERT_EQ(a.reputationSent(), std::make_pair(true, std::string("vt-earlier-key")));
  // A locked collection refuses the new key. The save replaces in place, so the refused
  // one must not have cost the earlier key.
  ASSERT_TRUE(session_->lockDefaultCollection());
  a.model.setVirusTotalKeyDraft(QStringLiteral("vt-refused-key"));
  a.apply();
  EXPECT_FALSE(a.model.keyringError().isEmpty());
  // What the engine gets while the collection is locked is left open; it just must not be the
  // refused key.
  EXPECT_NE(a.reputationSent().second, "vt-refused-key");
  ASSERT_TRUE(session_->stopDaemon());
  // secret-tool has to read the item for the check below, which it can do again once the daemon
  // has been restarted.
  ASSERT_TRUE(session_->startDaemon());
  EXPECT_EQ(keyringItem(), "vt-earlier-key") << "the earlier key survived the refused save";
}

// A keyring whose calls take `delay` each, or, while held, wait until the test releases
// them. It keeps the keys it was given and answers reads with `stored`.
struct SlowKeyring {
  // Hands out the save and read functions the model is to call. Both hold a pointer to this
  // object, so it has to outlive every call that is still running.
  ReputationKeyring calls() {
    return {[this](const std::string& key) {
              // Waits before taking the mutex, because answerWhenLet locks it too and it cannot be
              // locked twice by one thread.
              answerWhenLet();
              const std::lock_guard lock(mutex);
              saved.push_back(key);
              return true;
            },
            [this] {
              answerWhenLet();
              const std::lock_guard lock(mutex);
              // A read returns the fixed stored key and not the last one saved, so a test can tell
              // a key that was read from one that was typed.
              return stored;
            }};
  }
  // The call is counted before it waits. A test can thus wait for startedCalls to rise and know
  // that the call has reached the keyring while its answer is still held back.
  void answerWhenLet() {
    std::unique_lock lock(mutex);
    ++started;
    changed.notify_all();
    if (delay) {
      // The mutex is let go for the sleep, so that the test can ask for the counts meanwhile. This
      // path returns without looking at held: a keyring with a delay cannot be held.
      lock.unlock();
      std::this_thread::sleep_for(*delay);
      return;
    }
    // The condition is checked before waiting and after each wake-up, so a call that starts when
    // nothing is held passes straight through.
    changed.wait(lock, [&] { return !held; });
  }
  void hold() {
    const std::lock_guard lock(mutex);
    held = true;
  }
  void release() {
    const std::lock_guard lock(mutex);
    held = false;
    // Wakes every waiting call at once; there is no way to release a single one.
    changed.notify_all();
  }
  int startedCalls() {
    const std::lock_guard lock(mutex);
    return started;
  }
  std::vector<std::string> savedKeys() {
    const std::lock_guard lock(mutex);
    return saved;
  }
  // Read by the keyring's calls but set by the tests without the lock, so it may be changed only
  // while no call is running.
  std::optional<std::chrono::milliseconds> delay;
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  int started = 0;
  std::vector<std::string> saved;
  std::optional<std::string> stored = std::string("vt-stored-key");
};

// The keyring's calls run on the peer pool; a held call is let go however the case ends,
// before the keyring goes.
struct KeyringRig : ApplyRig {
  // The delay is in place before the model gets the functions, so the first call already sees it.
  explicit KeyringRig(std::optional<std::chrono::milliseconds> delay = std::nullopt) {
    keyring.delay = delay;
    model.setKeyring(keyring.calls());
  }
  ~KeyringRig() {
    // The keyring belongs to this class and the model to its base, so the keyring is destroyed
    // first. A call still out would then use a dead object; releasing it and waiting here prevents
    // that.
    keyring.release();
    (void)halvern_ui::testing::waitUntil([&] { return !model.keyringCallInFlight(); });
  }
  // configureTelemetry serves as the sign that an apply has reached the engine at all.
  bool engineConfigured() const { return !rig.engine->callsOf("configureTelemetry").empty(); }
  SlowKeyring keyring;
};

// Pings posted to the main thread every 100 ms from a thread of their own: one answered
// after more than 1 s is a miss, which any keyring call made on the main thread would make.
struct MainThreadPings {
  using Steady = std::chrono::steady_clock;
  // The thread is the last member, so the counters it uses are ready before it starts.
  MainThreadPings()
      : pinger([this](const std::stop_token& stop) {
          while (!stop.stop_requested()) {
            // Counted before it is posted, so the number answered cannot overtake the number
            // posted.
            ++posted;
            postToMainThread([this, sent = Steady::now()] {
              const auto waited = Steady::now() - sent;
              if (waited > 100ms) ++late;
              // A ping answered after more than a second counts as both late and missed.
              if (waited > 1s) ++missed;
              ++answered;
            });
            std::this_thread::sleep_for(100ms);
          }
        }) {}
  void stop() {
    // The thread has to end first: only then is posted final and can answered catch up with it.
    // The posted functions point to this object, so all of them must have run before it goes.
    pinger.request_stop();
    pinger.join();
    EXPECT_TRUE(halvern_ui::testing::waitUntil([&] { return answered == posted; }));
    std::printf("[ pings ] %d posted, %d answered after more than 100 ms\n", posted.load(), late.load());
  }
  std::atomic<int> posted = 0;
  std::atomic<int> answered = 0;
  std::atomic<int> late = 0;
  std::atomic<int> missed = 0;
  std::jthread pinger;
};

// With two seconds for each keyring call, a call made on the main thread would hold up the pings
// for longer than the one second that counts as missed.
TEST(SettingsKeyringCalls, TheWindowAnswersWhileTheKeyringTakesTwoSecondsAndConfirmsAfterIt) {
  KeyringRig a(2s);
  a.rig.engine->clearCalls();
  MainThreadPings pings;

  // The stored key arrives in the empty draft when the read answers.
  a.model.loadStoredKeyIfEmpty();
  // The draft is still empty right after the call, which shows that the load returned without
  // waiting for the answer.
  EXPECT_TRUE(a.model.virusTotalKeyDraft().isEmpty());
  EXPECT_TRUE(halvern_ui::testing::waitUntil([&] { return a.model.virusTotalKeyDraft() == QStringLiteral("vt-stored-key"); }, 60s));

  // The engine hears the settings and the confirmation shows only once the save has answered.
  a.model.setVirusTotalKeyDraft(QStringLiteral(" vt-new-key "));
  a.model.applyIntegrationAndTelemetrySettings();
  EXPECT_TRUE(a.model.applyConfirmation().isEmpty());
  // Neither the engine nor the confirmation may run ahead of the save, as the message has to say
  // whether the key was stored.
  EXPECT_FALSE(a.engineConfigured());
  EXPECT_TRUE(halvern_ui::testing::waitUntil([&] { return !a.model.applyConfirmation().isEmpty(); }, 60s));
  EXPECT_EQ(a.keyring.savedKeys(), std::vector<std::string>{"vt-new-key"});
  EXPECT_TRUE(a.engineConfigured());
  EXPECT_EQ(a.model.applyConfirmation(), SettingsViewModel::kIntegrationsApplied.toString());
  EXPECT_TRUE(a.model.keyringError().isEmpty());
  EXPECT_EQ(a.model.status(SettingsSection::integrations).label, QStringLiteral("Applied"));

  pings.stop();
  EXPECT_EQ(pings.missed, 0) << "of " << pings.posted << " pings";
  // One read and one save. The loaded key is not written back, and the apply did not start a
  // second save.
  EXPECT_EQ(a.keyring.startedCalls(), 2);
}

// The keyring is held so that the order of typing, pressing and answering is set by the test and
// not by chance.
TEST(SettingsKeyringCalls, ALateReadLeavesATypedDraftAndApplyPressesWaitTheirTurn) {
  KeyringRig a;
  a.keyring.hold();
  a.model.loadStoredKeyIfEmpty();
  // Waits until the read has really started. Typing before that would test an ordinary filled
  // draft and not a late answer.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return a.keyring.startedCalls() == 1; }));
  a.model.setVirusTotalKeyDraft(QStringLiteral("vt-typed-key"));
  // A press while the read is out waits for it, and then saves what was typed.
  a.model.applyIntegrationAndTelemetrySettings();
  a.keyring.release();
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !a.model.applyConfirmation().isEmpty(); }));
  EXPECT_EQ(a.model.virusTotalKeyDraft(), QStringLiteral("vt-typed-key")) << "the late read changed nothing";
  // One save, although the press came while the read was out: the press was kept, and the read's
  // answer did not replace what it saves.
  EXPECT_EQ(a.keyring.savedKeys(), std::vector<std::string>{"vt-typed-key"});

  // Presses while a save is out run one after the other, each with the draft of its turn.
  a.keyring.hold();
  const int before = a.keyring.startedCalls();
  a.model.applyIntegrationAndTelemetrySettings();
  // The first save has taken its key by now, so the draft typed below can reach the keyring only
  // with a later one.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return a.keyring.startedCalls() == before + 1; }));
  a.model.setVirusTotalKeyDraft(QStringLiteral("vt-second-key"));
  a.model.applyIntegrationAndTelemetrySettings();
  // Two presses while one save is out leave a single further save behind, which takes the draft as
  // it is when its turn comes.
  a.model.applyIntegrationAndTelemetrySettings();
  a.keyring.release();
  // Also waits until no call is out, so that a fourth save, if one were queued, would have run and
  // would show in the list below.
  ASSERT_TRUE(halvern_ui::testing::waitUntil(
      [&] { return a.keyring.savedKeys().size() == 3 && !a.model.keyringCallInFlight(); }));
  EXPECT_EQ(a.keyring.savedKeys(), (std::vector<std::string>{"vt-typed-key", "vt-typed-key", "vt-second-key"}))
      << "the second save began after the first answered; the presses meanwhile counted once";

  // A draft left empty takes the key, and one the person has typed into is not read for.
  a.model.setVirusTotalKeyDraft(QString());
  a.load();
  EXPECT_EQ(a.model.virusTotalKeyDraft(), QStringLiteral("vt-stored-key"));
  // The draft now holds a key, so another load has no reason to ask the keyring, and the number of
  // calls stays as it is.
  const int calls = a.keyring.startedCalls();
  a.load();
  EXPECT_EQ(a.keyring.startedCalls(), calls);
}

// The wait for the keyring has a deadline on the scheduler, so the test reaches it without real
// waiting. The apply then goes on without the key, and a save that succeeds later corrects what
// the window says.
TEST(SettingsKeyringCalls, AKeyringThatDoesNotAnswerIsReportedUnsavedAndALateSaveIsTaken) {
  KeyringRig a;
  a.settings->setTarnelEndpoint(QStringLiteral("/run/tarnel.sock"));
  a.rig.engine->clearCalls();
  a.keyring.hold();
  a.model.setVirusTotalKeyDraft(QStringLiteral("vt-slow-key"));
  a.model.applyIntegrationAndTelemetrySettings();
  // One millisecond before the deadline the apply is still waiting and nothing has been sent.
  a.rig.scheduler.advance(AppState::kKeychainAnswerDeadline - 1ms);
  EXPECT_TRUE(a.model.applyConfirmation().isEmpty());
  EXPECT_FALSE(a.engineConfigured());
  a.rig.scheduler.advance(1ms);
  // The endpoints go on without the key, and the window says it was not saved.
  EXPECT_TRUE(a.engineConfigured());
  EXPECT_FALSE(a.rig.engine->callsOf("configureTarnelEndpoint").empty());
  EXPECT_EQ(a.model.status(SettingsSection::integrations).label, QStringLiteral("Applied"));
  EXPECT_EQ(a.model.applyConfirmation(), SettingsViewModel::kIntegrationsAppliedKeyUnsaved.toString());
  EXPECT_EQ(a.model.keyringError(), SettingsViewModel::kKeyringError.toString());
  EXPECT_EQ(a.rig.state->lastError(), std::optional<std::string>(SettingsViewModel::kKeyringError.toString().toStdString()));

  // The keyring saves after all: the engine reads the key again, and the window says so.
  a.rig.engine->clearCalls();
  a.keyring.release();
  a.answered();
  EXPECT_EQ(a.keyring.savedKeys(), std::vector<std::string>{"vt-slow-key"});
  EXPECT_TRUE(a.engineConfigured());
  EXPECT_EQ(a.model.applyConfirmation(), SettingsViewModel::kIntegrationsApplied.toString());
  // The late success takes the error back, both here and in the state, so the window does not go
  // on reporting a key that has been saved.
  EXPECT_TRUE(a.model.keyringError().isEmpty());
  EXPECT_NE(a.rig.state->lastError(), std::optional<std::string>(SettingsViewModel::kKeyringError.toString().toStdString()));
}

// A reset removes the key through the keyring off the main thread: the window answers
// while the removal takes two seconds, and the reset's confirmation follows the answer. A
// keyring that does not answer in time leaves the reset saying the key is still stored.
TEST(SettingsKeyringCalls, AResetRemovesTheKeyOffTheMainThreadAndFinishesOnItsAnswer) {
  // Two seconds for the first reset, which makes a removal on the main thread show in the pings.
  // The delay is taken away for the second one.
  KeyringRig a(2s);
  // The store's last service removes the key. Here it goes through the slow keyring, so the
  // removal counts as a started call and takes the set time.
  a.settings = std::make_unique<SettingsStore>(
      *a.rig.defaults, SettingsStoreServices{std::make_unique<testing::MemoryLoginItems>(), a.rig.folder.at("app/bin"),
                                             [&a] {
                                               a.keyring.answerWhenLet();
                                               return true;
                                             }});
  // The assignment above has destroyed the store the model was given before, so the model must get
  // the new one before it is used again.
  a.model.setSettingsObject(a.settings.get());
  a.model.setReputationKeyCheck([] { return false; });
  // Any value other than the default of 2 would do; it makes the reset visible while the key's
  // removal is still running.
  a.settings->setRefreshIntervalSeconds(9);
  MainThreadPings pings;
  a.model.resetToDefaults();
  EXPECT_EQ(a.settings->refreshIntervalSeconds(), 2) << "the settings go at once";
  EXPECT_TRUE(a.model.resetInFlight());
  EXPECT_TRUE(a.model.applyConfirmation().isEmpty());
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return !a.model.resetInFlight(); }, 60s));
  EXPECT_EQ(a.model.applyConfirmation(), SettingsViewModel::kDefaultsConfirmation.toString());
  pings.stop();
  EXPECT_EQ(pings.missed, 0) << "of " << pings.posted << " pings";
  EXPECT_EQ(a.keyring.startedCalls(), 1);

  // The delay has to go before the hold, since answerWhenLet does not look at held while a delay
  // is set.
  a.keyring.delay.reset();
  a.keyring.hold();
  a.model.resetLocalHalvernData();
  // The removal must have reached the keyring before the time is moved on, so that it is the held
  // call that runs into the deadline.
  ASSERT_TRUE(halvern_ui::testing::waitUntil([&] { return a.keyring.startedCalls() == 2; }));
  a.rig.scheduler.advance(AppState::kKeychainAnswerDeadline - 1ms);
  EXPECT_TRUE(a.model.resetInFlight());
  a.rig.scheduler.advance(1ms);
  // The reset ends at the deadline although the removal is still held. It is recorded as
  // incomplete, and the rig lets the call go when the test ends.
  EXPECT_FALSE(a.model.resetInFlight());
  EXPECT_FALSE(a.model.lastResetOutcome().complete());
  EXPECT_TRUE(a.model.applyConfirmation().contains(QStringLiteral("the reputation key is still in the keyring")))
      << a.model.applyConfirmation().toStdString();
}

// With commands stopped, neither the load nor the apply begins a keyring call, and the apply does
// not send the endpoints on their own.
TEST(SettingsKeyringCalls, NothingStartsOnceTheProgramIsEnding) {
  KeyringRig a;
  a.rig.engine->clearCalls();
  halvern_platform::stop_all_commands();
  struct Resume {
    // The stop holds for the whole process. Lifting it in a destructor makes sure that the later
    // tests can run commands again, however this one ends.
    ~Resume() { halvern_platform::resume_commands(); }
  } resume;
  a.model.loadStoredKeyIfEmpty();
  a.model.setVirusTotalKeyDraft(QStringLiteral("vt-at-exit"));
  a.model.applyIntegrationAndTelemetrySettings();
  EXPECT_FALSE(a.model.keyringCallInFlight());
  EXPECT_EQ(a.keyring.startedCalls(), 0);
  EXPECT_FALSE(a.engineConfigured());
}

// Checking the metrics sends the page's current values to the engine, but it is not an apply: no
// confirmation appears and the page stays pending.
TEST(SettingsMetricsCheck, FocusGoesThenTheStateVerifies) {
  ApplyRig a;
  a.settings->setTarnelEndpoint(QStringLiteral("/run/tarnel.sock"));
  a.model.setFocusedField(QStringLiteral("telemetryEndpoint"));
  // The fake engine answers the check with an error text, which the state puts behind its own
  // words in the line below.
  a.rig.engine->answers.texts["verifyTelemetryExport"] = "connection refused";
  a.model.sendTestMetrics();
  EXPECT_TRUE(a.model.focusedField().isEmpty());
  // The check is scheduled and not run inside the call, so the line first says that it is under
  // way and does not count as failed.
  EXPECT_EQ(a.model.telemetryVerificationLine(), QStringLiteral("Verifying..."));
  EXPECT_FALSE(a.model.telemetryVerificationFailed());
  a.rig.scheduler.runDue();
  EXPECT_EQ(a.model.telemetryVerificationLine(), QStringLiteral("Verification failed: connection refused"));
  EXPECT_TRUE(a.model.telemetryVerificationFailed());
  EXPECT_FALSE(a.model.applyConfirmationText().has_value()) << "a check shows no confirmation";
  // The engine has the new endpoint now, yet the label compares with the last apply, and there has
  // been none.
  EXPECT_EQ(a.model.status(SettingsSection::integrations).label, QStringLiteral("Pending Apply"))
      << "and records no applied snapshot";
  EXPECT_FALSE(a.rig.engine->callsOf("configureTarnelEndpoint").empty()) << "though the values went to the engine";
}

// The state over the fake engine with the registrar in a temporary home holding fixture
// configurations and a fake `claude`.
struct ClientsRig {
  // The fixture is declared before the rig because the function passed to the rig uses it while
  // the state is being set up. The home it provides must also outlast the state.
  ClientsRig()
      : rig({}, nullptr, false, [this](AppStateEnvironment& environment) {
          environment.localMcp.registrar = fixture.environment();
        }) {
    settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(settings.get());
  }
  // The client passes asked for so far have run and been applied.
  [[nodiscard]] bool settle() const { return halvern_ui::testing::settleLocalMcp(rig.state->localMcpController()); }
  // An unknown id gives an empty map, whose values read as empty or false. A test that expects
  // false should therefore check first that the row is there.
  QVariantMap row(const QString& id) const {
    for (const auto& row : model.clientRows()) {
      if (row.toMap().value("id").toString() == id) return row.toMap();
    }
    return {};
  }
  halvern_ui::testing::RegistrarFixture fixture;
  StateRig<> rig;
  std::unique_ptr<SettingsStore> settings;
  SettingsViewModel model;
};

TEST(SettingsAiClients, RegisterFromAnyRowRegistersAllAndCopiesGoToTheClipboard) {
  ClientsRig c;
  // A configuration without an entry of ours makes the client available for registration; the
  // files of two clients are prepared, so the message has more than one name to list.
  c.fixture.home.tree.write("config/Claude/claude_desktop_config.json", "{}");
  c.fixture.home.tree.write(".codex/config.toml", "");
  c.model.refreshClientStatuses();
  ASSERT_TRUE(c.settle());
  ASSERT_FALSE(c.model.clientRows().isEmpty());
  const QVariantMap desktop = c.row(QStringLiteral("claudeDesktop"));
  ASSERT_FALSE(desktop.isEmpty());
  EXPECT_EQ(desktop.value("badge").toString(), QStringLiteral("Available"));
  EXPECT_TRUE(desktop.value("showsRegister").toBool());
  EXPECT_EQ(desktop.value("configPath").toString().toStdString(), c.fixture.claudeDesktopConfig());

  c.model.setFocusedField(QStringLiteral("tarnelEndpoint"));
  c.model.registerSupportedClients();  // a row's "Register" calls the same
  EXPECT_TRUE(c.model.focusedField().isEmpty());
  ASSERT_TRUE(c.settle());
  EXPECT_EQ(c.row(QStringLiteral("claudeDesktop")).value("badge").toString(), QStringLiteral("Registered"));
  EXPECT_FALSE(c.row(QStringLiteral("claudeDesktop")).value("showsRegister").toBool());
  // The message names the clients that were changed, and because it has Registered in it, its tone
  // is neutral.
  EXPECT_TRUE(c.model.registrationMessage().startsWith(QStringLiteral("Registered Halvern MCP in ")))
      << c.model.registrationMessage().toStdString();
  EXPECT_TRUE(c.model.registrationMessage().contains(QStringLiteral(", "))) << "two or more clients";
  EXPECT_EQ(c.model.registrationMessageToneValue(), Status::neutral);
  EXPECT_FALSE(c.fixture.claudeCalls().empty()) << "the CLI client was registered through `claude`";

  // The second press finds the clients already registered and changes nothing. It says so with a
  // warning tone, as the sentence lacks the capitalized word.
  c.model.registerSupportedClients();
  ASSERT_TRUE(c.settle());
  EXPECT_EQ(c.model.registrationMessage(),
            QStringLiteral("No supported local AI client needed an MCP registration update."));
  EXPECT_EQ(c.model.registrationMessageToneValue(), Status::warning);

  // Puts a known text on the clipboard, so that a copy that did nothing would be seen.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  c.model.setFocusedField(QStringLiteral("tarnelEndpoint"));
  c.model.copyClientSnippet(QStringLiteral("claudeCli"));
  EXPECT_TRUE(c.model.focusedField().isEmpty());
  // For the command line client the snippet is a command to run and not a piece of a configuration
  // file.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("claude mcp add --scope user halvern -- ")));
  EXPECT_TRUE(c.model.registrationMessage().startsWith(QStringLiteral("Copied an Halvern MCP config snippet for ")));
  EXPECT_EQ(c.model.registrationMessageToneValue(), Status::warning);
}

// The automatic registration runs once in the life of the state. Switching it off and on again
// changes the label but must not register a second time.
TEST(SettingsAiClients, TheSwitchOffShowsItsMessageAndOnAgainRegistersNothingMore) {
  ClientsRig c;
  c.fixture.home.tree.write("config/Claude/claude_desktop_config.json", "{}");
  // The shell answers every change of the setting as here.
  QObject::connect(c.settings.get(), &SettingsStore::autoRegisterLocalMcpClientsEnabledChanged, c.rig.state.get(),
                   [&c] { c.rig.state->applyLocalMcpClientRegistrationSettings(*c.settings); });
  c.settings->setAutoRegisterLocalMcpClientsEnabled(true);
  ASSERT_TRUE(c.settle());
  EXPECT_EQ(c.model.status(SettingsSection::aiClients).label, QStringLiteral("Auto"));
  const auto adds = [&c] {
    std::size_t n = 0;
    // Searching backwards from position 0 can match only at the start, so this counts the calls
    // that begin with the add command and passes over the others.
    for (const auto& call : c.fixture.claudeCalls()) n += call.rfind("mcp|add", 0) == 0 ? 1 : 0;
    return n;
  };
  ASSERT_EQ(adds(), 1u) << "the automatic pass registered the CLI";
  c.settings->setAutoRegisterLocalMcpClientsEnabled(false);
  ASSERT_TRUE(c.settle());
  EXPECT_EQ(c.model.registrationMessage(),
            QStringLiteral("Automatic MCP client registration is off. Manual registration remains available."));
  EXPECT_EQ(c.model.status(SettingsSection::aiClients).label, QStringLiteral("Manual"));
  // Puts the configuration back to its unregistered form. Another automatic pass would have
  // something to write, which the unchanged file at the end rules out.
  c.fixture.home.tree.write("config/Claude/claude_desktop_config.json", "{}");
  c.settings->setAutoRegisterLocalMcpClientsEnabled(true);
  ASSERT_TRUE(c.settle());
  EXPECT_EQ(adds(), 1u) << "the automatic pass ran once this run";
  EXPECT_EQ(fileText(c.fixture.claudeDesktopConfig()), "{}");
}

// The tier has three values, but the older key is a boolean: full is stored there as true, and the
// operator tier, like a plain redacted export, as false.
TEST(SettingsPrivacyAndUpdates, TheTierWritesTheLegacyKeyAndTheUpdaterButtonCallsOnce) {
  StateRig<> rig;
  auto settings = testing::memoryStore(*rig.defaults, rig.folder.at("app/bin"));
  SettingsViewModel model;
  model.setSettingsObject(settings.get());
  // Without a stored value the page starts on the tier that reveals least.
  EXPECT_EQ(model.status(SettingsSection::privacy).label, QStringLiteral("Redacted"));
  const QVariantList tiers = model.privacyTiers();
  ASSERT_EQ(tiers.size(), 3);
  EXPECT_EQ(tiers[0].toMap().value("title").toString(), QStringLiteral("Redacted"));
  EXPECT_EQ(tiers[2].toMap().value("title").toString(), QStringLiteral("Full"));

  settings->setExportPrivacyTier(ExportPrivacyTier::full);
  EXPECT_EQ(model.status(SettingsSection::privacy).label, QStringLiteral("Full"));
  EXPECT_EQ(rig.defaults->boolValue(u"settings.includeSensitiveExports"), std::optional<bool>(true));
  settings->setExportPrivacyTier(ExportPrivacyTier::operatorMode);
  EXPECT_EQ(model.status(SettingsSection::privacy).label, QStringLiteral("Operator"));
  EXPECT_EQ(rig.defaults->boolValue(u"settings.includeSensitiveExports"), std::optional<bool>(false));

  // Built without a configuration, the controller has nothing to check against, and the page shows
  // it as disabled in a neutral tone and not as an error.
  UpdaterController debian;
  model.setUpdaterObject(&debian);
  EXPECT_FALSE(debian.isConfigured());
  EXPECT_EQ(model.status(SettingsSection::updates), (SettingsStatus{QStringLiteral("Disabled"), Status::neutral}));

  // Counts into the test's own variable through a reference, because the controller owns the
  // updater and the test has no pointer to it. The counter is declared before the controller and
  // so outlives it.
  struct CountingUpdater final : Updater {
    explicit CountingUpdater(int& checks) : checks(checks) {}
    void checkForUpdates() override { ++checks; }
    int& checks;
  };
  int checks = 0;
  // A feed together with a key makes the controller configured. The function at the end builds the
  // updater it will use, so no real update check takes place.
  UpdaterController release(R"({"HalvernUpdateFeedURL": "https://updates.example/feed.json",
                                "HalvernUpdatePublicKey": "MCowBQYDK2VwAyEA"})",
                            [&checks] { return std::make_unique<CountingUpdater>(checks); });
  model.setUpdaterObject(&release);
  EXPECT_EQ(model.status(SettingsSection::updates), (SettingsStatus{QStringLiteral("Ready"), Status::success}));
  // The controller passes the request on exactly once; neither building it nor showing its status
  // has started a check before.
  release.checkForUpdates();
  EXPECT_EQ(checks, 1);
}

}  // namespace
}  // namespace halvern_ui::settingsview
