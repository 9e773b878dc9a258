#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <chrono>
#include <memory>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/bridge/testing/fake_monitor_engine.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/command_stop.h"
#include "halvern/ui/mcp/local_mcp_controller.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "registrar_fixture.h"

namespace halvern_ui::testing {
namespace {

using namespace std::chrono_literals;
using halvern_bridge::testing::FakeMonitorEngine;

// A controller over the fake engine, a manual clock and a scripted probe, in a temporary
// home where no AI client is installed.
struct ControllerFixture {
  ControllerFixture() {
    registrarFixture.removeClaude();
    clock.set_realtime(std::chrono::milliseconds(1'700'000'000'000));
    auto owned = std::make_unique<FakeMonitorEngine>();
    fake = owned.get();
    bridge = std::make_unique<halvern_bridge::EngineBridge>(std::move(owned), clock);
    LocalMcpControllerEnvironment environment;
    environment.clock = &clock;
    environment.probe = [this](const std::string& path) {
      probedPaths.push_back(path);
      return LocalMcpSocketProbe{reachable, reachable ? "listener accepted a local socket connection"
                                                      : "connect failed: Connection refused (os error 111)"};
    };
    environment.sleep = [this](std::chrono::microseconds span) { sleeps.push_back(span); };
    environment.registrar = registrarFixture.environment();
    controller = std::make_unique<LocalMcpController>(*bridge, environment);
  }
  // Nothing of the test's home is left to a worker.
  ~ControllerFixture() { (void)settle(); }
  ControllerFixture(const ControllerFixture&) = delete;
  ControllerFixture& operator=(const ControllerFixture&) = delete;

  [[nodiscard]] std::size_t starts() const { return fake->callsOf("startLocalMcpServer").size(); }
  // The inspections and passes asked for so far have run on their worker and been applied.
  [[nodiscard]] bool settle() const {
    return QTest::qWaitFor([&] { return !controller->registrarBusy(); }, 30'000);
  }
  [[nodiscard]] LocalMcpDate now() const { return LocalMcpDate(clock.realtime()); }

  RegistrarFixture registrarFixture;
  halvern_platform::ManualClock clock;
  FakeMonitorEngine* fake = nullptr;
  std::unique_ptr<halvern_bridge::EngineBridge> bridge;
  std::unique_ptr<LocalMcpController> controller;
  bool reachable = true;
  std::vector<std::string> probedPaths;
  std::vector<std::chrono::microseconds> sleeps;
};

TEST(LocalMcpController, StartsOnTheRegisteredPathAndChecksAtABoundedRate) {
  ControllerFixture f;
  auto& controller = *f.controller;
  EXPECT_EQ(controller.socketPath(), RegistrarFixture::kSocketPath);
  controller.start(false);
  ASSERT_TRUE(f.settle());
  ASSERT_EQ(f.starts(), 1u);
  EXPECT_EQ(f.fake->callsOf("startLocalMcpServer")[0].arguments.at(0),
            FakeMonitorEngine::Argument(std::optional<std::string>(RegistrarFixture::kSocketPath)));
  EXPECT_TRUE(controller.serverHealthy());
  EXPECT_EQ(controller.restartCount(), 0);
  EXPECT_EQ(controller.lastStartSucceededDate(), f.now());
  EXPECT_EQ(controller.lastStartError(), std::nullopt);
  EXPECT_EQ(controller.clientStatuses().size(), 4u);
  EXPECT_EQ(f.probedPaths, (std::vector<std::string>{RegistrarFixture::kSocketPath, RegistrarFixture::kSocketPath}));

  // Healthy: nothing within 30 s, not even the check date.
  const auto checked = controller.lastHealthCheckDate();
  f.clock.advance(29s);
  controller.ensureServer(false);
  EXPECT_EQ(controller.lastHealthCheckDate(), checked);
  EXPECT_EQ(f.probedPaths.size(), 2u);

  // The socket stops answering: the first due check only marks it, the second (5 s
  // later) restarts it.
  f.reachable = false;
  f.clock.advance(1s);
  controller.ensureServer(false);
  EXPECT_FALSE(controller.serverHealthy());
  EXPECT_EQ(controller.consecutiveProbeFailures(), 1);
  EXPECT_EQ(f.starts(), 1u);
  f.clock.advance(4s);
  controller.ensureServer(false);
  EXPECT_EQ(controller.consecutiveProbeFailures(), 1);
  f.clock.advance(1s);
  controller.ensureServer(false);
  EXPECT_EQ(f.starts(), 2u);
  EXPECT_EQ(controller.restartCount(), 1);
  EXPECT_EQ(controller.consecutiveProbeFailures(), 2);
  EXPECT_EQ(controller.lastStartError(),
            "listener did not become reachable after startup (connect failed: Connection refused (os error 111))");
  EXPECT_EQ(controller.lastError(), controller.lastStartError());
  EXPECT_EQ(f.sleeps, (std::vector<std::chrono::microseconds>{50'000us, 50'000us}));
}

TEST(LocalMcpController, AForcedStartOfAHealthyServerCountsARestart) {
  ControllerFixture f;
  f.controller->start(false);
  ASSERT_TRUE(f.settle());
  f.controller->start(true);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.starts(), 2u);
  EXPECT_EQ(f.controller->restartCount(), 1);
  EXPECT_TRUE(f.controller->automaticRegistrationAttempted());
}

TEST(LocalMcpController, AStartErrorIsHandedOverAndRetriedAtTheNextDueCheck) {
  ControllerFixture f;
  f.fake->answers.texts["startLocalMcpServer"] = "address in use";
  f.controller->ensureServer(true);
  EXPECT_FALSE(f.controller->serverStarted());
  EXPECT_EQ(f.controller->lastStartError(), "address in use");
  EXPECT_EQ(f.controller->lastError(), "address in use");
  EXPECT_TRUE(f.controller->clientStatuses().empty());
  f.controller->setLastError(std::nullopt);
  f.clock.advance(4s);
  f.controller->ensureServer(false);
  EXPECT_EQ(f.starts(), 1u);
  f.fake->answers.texts.erase("startLocalMcpServer");
  f.clock.advance(1s);
  f.controller->ensureServer(false);
  EXPECT_EQ(f.starts(), 2u);
  EXPECT_TRUE(f.controller->serverHealthy());
  EXPECT_EQ(f.controller->lastStartError(), std::nullopt);
  EXPECT_EQ(f.controller->restartCount(), 0);
  EXPECT_EQ(f.controller->lastError(), std::nullopt);
}

TEST(LocalMcpController, StopReportsTheStopWithoutProbingAndTheLoopStartsAgain) {
  ControllerFixture f;
  f.controller->start(false);
  ASSERT_TRUE(f.settle());
  const auto probes = f.probedPaths.size();
  QSignalSpy healthy(f.controller.get(), &LocalMcpController::serverHealthyChanged);
  f.controller->stop();
  EXPECT_EQ(f.fake->callsOf("stopLocalMcpServer").size(), 1u);
  f.clock.advance(1s);
  f.controller->refreshHealthSnapshot();
  EXPECT_EQ(f.probedPaths.size(), probes);
  EXPECT_EQ(f.controller->lastProbeDetail(), "listener stopped");
  EXPECT_FALSE(f.controller->serverHealthy());
  EXPECT_EQ(healthy.count(), 1);
  // A reachable socket after the cache expires still is not healthy: nothing started.
  f.clock.advance(2s);
  f.controller->refreshHealthSnapshot();
  EXPECT_FALSE(f.controller->serverHealthy());
  EXPECT_EQ(f.controller->lastProbeDetail(), "listener accepted a local socket connection");
  f.clock.advance(5s);
  f.controller->ensureServer(false);
  EXPECT_EQ(f.starts(), 2u);
  EXPECT_TRUE(f.controller->serverHealthy());
  EXPECT_EQ(f.controller->restartCount(), 1);
}

TEST(LocalMcpController, RegistrationMessages) {
  ControllerFixture f;
  auto& controller = *f.controller;
  UserDefaults defaults(f.registrarFixture.home.tree.at("defaults"));
  SettingsStore settings(defaults);
  settings.setAutoRegisterLocalMcpClientsEnabled(false);
  controller.applyClientRegistrationSettings(settings);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(controller.registrationStatusMessage(),
            "Automatic MCP client registration is off. Manual registration remains available.");
  EXPECT_EQ(controller.clientStatuses().size(), 4u);

  controller.registerSupportedClients();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(controller.registrationStatusMessage(), "No supported local AI client needed an MCP registration update.");
  EXPECT_EQ(controller.lastError(), std::nullopt);

  // Automatic registration runs once per process; a failure shows without lastError.
  f.registrarFixture.home.tree.write("config/Claude/claude_desktop_config.json", "[]");
  settings.setAutoRegisterLocalMcpClientsEnabled(true);
  controller.applyClientRegistrationSettings(settings);
  ASSERT_TRUE(f.settle());
  const std::string failure = "Claude Desktop: Expected a JSON object at " + f.registrarFixture.claudeDesktopConfig() + ".";
  EXPECT_EQ(controller.registrationStatusMessage(), failure);
  EXPECT_EQ(controller.lastError(), std::nullopt);
  f.registrarFixture.home.tree.write("config/Claude/claude_desktop_config.json", "{}");
  controller.applyClientRegistrationSettings(settings);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(controller.registrationStatusMessage(), failure);
  controller.start(true);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(controller.registrationStatusMessage(), failure);

  // The manual pass always runs.
  controller.registerSupportedClients();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(controller.registrationStatusMessage(), "Registered Halvern MCP in Claude Desktop.");
  f.registrarFixture.home.tree.write("config/Claude/claude_desktop_config.json", "[]");
  controller.registerSupportedClients();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(controller.registrationStatusMessage(), failure);
  EXPECT_EQ(controller.lastError(), failure);
}

// Resumes the tools the test stopped, for the tests after it.
struct ResumeCommandsAtEnd {
  ResumeCommandsAtEnd() = default;
  ResumeCommandsAtEnd(const ResumeCommandsAtEnd&) = delete;
  ResumeCommandsAtEnd& operator=(const ResumeCommandsAtEnd&) = delete;
  ~ResumeCommandsAtEnd() { halvern_platform::resume_commands(); }
};

TEST(LocalMcpController, ClientToolsRunOffTheMainThreadAndTheStopEndsThemAndStartsNoMore) {
  ResumeCommandsAtEnd resume;
  ControllerFixture f;
  f.registrarFixture.installClaude();
  const std::string release = f.registrarFixture.home.tree.at("release-claude");
  halvern_platform::testing::ScopedVariable hold{"FAKE_CLAUDE_HOLD", release};
  QSignalSpy statuses(f.controller.get(), &LocalMcpController::clientStatusesChanged);
  f.controller->start(true);
  // The main thread goes on while the first `claude --version` waits.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(f.registrarFixture.home.tree.at("claude-calls")); }, 30'000));
  EXPECT_TRUE(f.controller->registrarBusy());
  EXPECT_EQ(statuses.count(), 0);
  bool answered = false;
  QTimer::singleShot(0, [&] { answered = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30'000));
  EXPECT_EQ(f.registrarFixture.claudeCalls(), std::vector<std::string>{"--version"});

  // Asked while the inspection runs: waits its turn, then never starts.
  f.controller->registerSupportedClients();
  halvern_platform::stop_all_commands();
  ASSERT_TRUE(f.settle()) << "the stop ends the waiting tool";
  EXPECT_EQ(f.registrarFixture.claudeCalls(), std::vector<std::string>{"--version"});
  EXPECT_EQ(f.controller->registrationStatusMessage(), std::nullopt);
  f.controller->refreshClientStatuses();
  EXPECT_FALSE(f.controller->registrarBusy()) << "nothing starts once stopping";
}

TEST(LocalMcpController, ClientPassesRunInTheOrderAskedAndAnInspectionWaitsOnlyOnce) {
  ControllerFixture f;
  f.registrarFixture.installClaude();
  const std::string release = f.registrarFixture.home.tree.at("release-claude");
  halvern_platform::testing::ScopedVariable hold{"FAKE_CLAUDE_HOLD", release};
  QSignalSpy statuses(f.controller.get(), &LocalMcpController::clientStatusesChanged);
  std::vector<OptionalLocalMcpText> lines;
  QObject::connect(f.controller.get(), &LocalMcpController::registrationStatusMessageChanged,
                   [&] { lines.push_back(f.controller->registrationStatusMessage()); });
  f.controller->refreshClientStatuses();
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(f.registrarFixture.home.tree.at("claude-calls")); }, 30'000));
  f.controller->registerSupportedClients();
  f.controller->refreshClientStatuses();
  f.controller->refreshClientStatuses();
  f.registrarFixture.home.tree.write("release-claude", "");
  ASSERT_TRUE(f.settle());
  // The pass's line, then none: the refresh asked after it had the last word.
  EXPECT_EQ(lines, (std::vector<OptionalLocalMcpText>{"Registered Halvern MCP in Claude CLI.", std::nullopt}));
  // The first inspection, the pass, and one inspection for the two asked after it (each
  // announced, changed or not).
  EXPECT_EQ(statuses.count(), 3);
  const auto calls = f.registrarFixture.claudeCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "mcp|get|halvern");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "mcp|add|--scope|user|halvern|--|" + f.registrarFixture.commandPath() +
                                                      "|" + RegistrarFixture::kSocketPath),
            1);
}

// The message line shows the outcome of the latest request: a refresh takes away the line
// of a registration whose rows it has just rewritten, not that of a copy made while it ran.
TEST(LocalMcpController, ARefreshReplacesTheLineOfTheRequestsAskedBeforeIt) {
  ControllerFixture f;
  f.registrarFixture.installClaude();
  const auto cli = [&] {
    for (const auto& status : f.controller->clientStatuses()) {
      if (status.id == "claudeCli") return status.state;
    }
    return LocalMcpClientRegistrationState::NotInstalled;
  };
  f.controller->registerSupportedClients();
  ASSERT_TRUE(f.settle());
  ASSERT_EQ(f.controller->registrationStatusMessage(), "Registered Halvern MCP in Claude CLI.");
  ASSERT_EQ(cli(), LocalMcpClientRegistrationState::Registered);

  // The helper is gone: the refreshed row reads unavailable, and the line no longer says registered.
  ::chmod(f.registrarFixture.commandPath().c_str(), 0600);
  f.controller->refreshClientStatuses();
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(cli(), LocalMcpClientRegistrationState::Unavailable);
  EXPECT_EQ(f.controller->registrationStatusMessage(), std::nullopt);

  // A copy while a refresh still waits on `claude`: its line stays when the refresh lands.
  ::chmod(f.registrarFixture.commandPath().c_str(), 0755);
  const std::string release = f.registrarFixture.home.tree.at("release-claude");
  {
    halvern_platform::testing::ScopedVariable hold{"FAKE_CLAUDE_HOLD", release};
    const std::size_t before = f.registrarFixture.claudeCalls().size();
    f.controller->refreshClientStatuses();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.registrarFixture.claudeCalls().size() > before; }, 30'000));
  }
  f.controller->copyConfigSnippet("claudeCli");
  EXPECT_EQ(f.controller->registrationStatusMessage(), "Copied an Halvern MCP config snippet for Claude CLI.");
  f.registrarFixture.home.tree.write("release-claude", "");
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(cli(), LocalMcpClientRegistrationState::Registered);
  EXPECT_EQ(f.controller->registrationStatusMessage(), "Copied an Halvern MCP config snippet for Claude CLI.");

  // A refresh that only inspects again when the automatic registration is turned off
  // leaves that setting's line.
  UserDefaults defaults(f.registrarFixture.home.tree.at("defaults"));
  SettingsStore settings(defaults);
  settings.setAutoRegisterLocalMcpClientsEnabled(false);
  f.controller->applyClientRegistrationSettings(settings);
  ASSERT_TRUE(f.settle());
  EXPECT_EQ(f.controller->registrationStatusMessage(),
            "Automatic MCP client registration is off. Manual registration remains available.");
}

TEST(LocalMcpController, SnippetsGoToTheClipboard) {
  ControllerFixture f;
  auto& controller = *f.controller;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("before");
  controller.copyConfigSnippet("chatgpt");
  EXPECT_EQ(clipboard->text().toStdString(),
            LocalMcpClientRegistrar::configSnippet(LocalMcpClient::ChatGpt, f.registrarFixture.commandPath(),
                                                   RegistrarFixture::kSocketPath));
  EXPECT_EQ(controller.registrationStatusMessage(), "Copied an Halvern MCP config snippet.");
  controller.start(false);
  ASSERT_TRUE(f.settle());
  controller.copyConfigSnippet("claudeCli");
  EXPECT_EQ(controller.registrationStatusMessage(), "Copied an Halvern MCP config snippet for Claude CLI.");
  EXPECT_EQ(clipboard->text().toStdString().rfind("claude mcp add --scope user halvern -- ", 0), 0u);

  clipboard->setText("kept");
  controller.copyConfigSnippet("cursor");
  EXPECT_EQ(controller.lastError(), "No MCP config snippet is available for that client.");
  controller.setLastError(std::nullopt);
  ::chmod(f.registrarFixture.commandPath().c_str(), 0600);
  controller.copyConfigSnippet("codex");
  EXPECT_EQ(controller.lastError(), "No MCP config snippet is available for that client.");
  EXPECT_EQ(clipboard->text(), "kept");
}

}  // namespace
}  // namespace halvern_ui::testing
