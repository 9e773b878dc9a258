// The local MCP server of the real engine in a home of its own: started on the path the
// AI clients are registered with, reached through the built halvern-mcp as Claude Desktop
// would start it, and stopped.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../test_support.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/platform/testing/beside_binary.h"
#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/format/platform_json.h"
#include "halvern/ui/settings/user_defaults.h"

#include "halvern/ui/testing/process_group.h"

namespace halvern_ui::testing {
namespace {

// Streams the whole file through its buffer; a missing or empty file gives an empty string.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(LocalMcpRealEngine, RegisteredClaudeDesktopEntryReachesTheServer) {
  const std::string bridgePath = halvern_platform::testing::beside_this_binary(HALVERN_MCP_BRIDGE_PATH);
  halvern_platform::testing::TemporaryHome temporaryHome;
  const auto& home = temporaryHome.tree;
  // With no socket path in the environment, the server has to settle on .halvern/mcp.sock under
  // the home, which is checked after the start.
  halvern_platform::testing::ScopedVariable noSocketVariable("HALVERN_MCP_SOCKET_PATH", std::nullopt);
  // A short PATH keeps tools installed in other folders of the machine from being found by name
  // and changing the outcome.
  halvern_platform::testing::ScopedVariable noClaudeTool("PATH", std::string("/usr/bin:/bin"));
  // A setting that exists before registration: "theme" must still be "dark" afterwards, so the
  // registrar has to merge its entry into the file and not replace it.
  home.write("config/Claude/claude_desktop_config.json", "{\"theme\":\"dark\"}");

  halvern_bridge::EngineBridge bridge;
  UserDefaults defaults(home.at("defaults"), [](const std::string&) {});
  FakePermissions permissions;
  AppStateEnvironment environment = realEngineEnvironment(defaults);
  // The registrar is pointed at the folder of the built bridge, and at an applications folder
  // inside the home, before the environment is moved into the state.
  environment.localMcp.registrar.programFolder = std::filesystem::path(bridgePath).parent_path();
  environment.localMcp.registrar.systemApplicationsFolder = home.at("applications");
  AppState state(bridge, permissions, std::move(environment));

  // The socket path and health are checked straight after this call, without polling. Registration
  // may still be running then, so it is settled before its message and the config file are read.
  state.startLocalMcpServer(true);
  EXPECT_EQ(state.localMcpSocketPathDisplay(), home.path() + "/.halvern/mcp.sock");
  EXPECT_TRUE(state.localMcpServerHealthy()) << state.localMcpLastProbeDetail().value_or("");
  EXPECT_EQ(state.localMcpLastStartError(), std::nullopt);
  EXPECT_EQ(state.lastError(), std::nullopt);
  ASSERT_TRUE(settleLocalMcp(state.localMcpController()));
  EXPECT_EQ(state.localMcpRegistrationStatusMessage(), "Registered Halvern MCP in Claude Desktop.");

  auto config = readPlatformJson(readAll(home.at("config/Claude/claude_desktop_config.json")));
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["theme"], "dark");
  const auto& entry = (*config)["mcpServers"]["halvern"];
  // Command and arguments come from the written config, not from bridgePath, so a wrong
  // registration fails here even when the binary itself works.
  QStringList arguments;
  for (const auto& argument : entry["args"]) arguments << QString::fromStdString(argument.get<std::string>());
  QProcess client;
  inGroupOfItsOwn(client);
  client.start(QString::fromStdString(entry["command"].get<std::string>()), arguments);
  ASSERT_TRUE(client.waitForStarted(5000));
  // The closing newline ends the request. It stands in an ordinary literal because a raw string
  // would send a backslash and an n.
  client.write(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26",)"
               R"("capabilities":{},"clientInfo":{"name":"registration-test","version":"1"}}})"
               "\n");
  QByteArray answer;
  QElapsedTimer timer;
  timer.start();
  // A reply can arrive in pieces, so output is gathered in waits of up to 200 ms until a full line
  // is there or 15 seconds have passed.
  while (!answer.contains('\n') && timer.elapsed() < 15'000) {
    client.waitForReadyRead(200);
    answer += client.readAllStandardOutput();
  }
  // End of input is the only cue to quit that the client gets before the wait for its exit.
  client.closeWriteChannel();
  ASSERT_TRUE(answer.contains('\n')) << client.readAllStandardError().toStdString();
  // Only the first line is parsed, so output after the newline can't spoil the JSON. The assertion
  // above guarantees that indexOf finds one.
  auto reply = readPlatformJson(answer.left(answer.indexOf('\n')).toStdString());
  ASSERT_TRUE(reply) << answer.toStdString();
  EXPECT_EQ((*reply)["id"], 1);
  EXPECT_TRUE((*reply)["result"].contains("protocolVersion")) << answer.toStdString();
  client.waitForFinished(5000);

  state.stopLocalMcpServer();
  EXPECT_FALSE(state.localMcpServerHealthy());
  EXPECT_EQ(state.localMcpLastProbeDetail(), "listener stopped");
  // Probes the socket path directly, so the stop is confirmed apart from the health the state
  // reports about itself.
  EXPECT_FALSE(probeLocalMcpSocket(state.localMcpSocketPathDisplay()).reachable);
}

}  // namespace
}  // namespace halvern_ui::testing
