#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <chrono>
#include <memory>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/bridge/testing/fake_monitor_engine.h"
#include "halvern/platform/clock.h"
#include "halvern/ui/mcp/local_mcp_controller.h"
#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/settings/user_defaults.h"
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

  [[nodiscard]] std::size_t starts() const { return fake->callsOf("startLocalMcpServer").size(); }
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
  f.controller->start(true);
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
  EXPECT_EQ(controller.registrationStatusMessage(),
            "Automatic MCP client registration is off. Manual registration remains available.");
  EXPECT_EQ(controller.clientStatuses().size(), 4u);

  controller.registerSupportedClients();
  EXPECT_EQ(controller.registrationStatusMessage(), "No supported local AI client needed an MCP registration update.");
  EXPECT_EQ(controller.lastError(), std::nullopt);

  // Automatic registration runs once per process; a failure shows without lastError.
  f.registrarFixture.home.tree.write("config/Claude/claude_desktop_config.json", "[]");
  settings.setAutoRegisterLocalMcpClientsEnabled(true);
  controller.applyClientRegistrationSettings(settings);
  const std::string failure = "Claude Desktop: Expected a JSON object at " + f.registrarFixture.claudeDesktopConfig() + ".";
  EXPECT_EQ(controller.registrationStatusMessage(), failure);
  EXPECT_EQ(controller.lastError(), std::nullopt);
  f.registrarFixture.home.tree.write("config/Claude/claude_desktop_config.json", "{}");
  controller.applyClientRegistrationSettings(settings);
  EXPECT_EQ(controller.registrationStatusMessage(), failure);
  controller.start(true);
  EXPECT_EQ(controller.registrationStatusMessage(), failure);

  // The manual pass always runs.
  controller.registerSupportedClients();
  EXPECT_EQ(controller.registrationStatusMessage(), "Registered Halvern MCP in Claude Desktop.");
  f.registrarFixture.home.tree.write("config/Claude/claude_desktop_config.json", "[]");
  controller.registerSupportedClients();
  EXPECT_EQ(controller.registrationStatusMessage(), failure);
  EXPECT_EQ(controller.lastError(), failure);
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
