#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "halvern/ui/mcp/local_mcp_client_registrar.h"
#include "registrar_fixture.h"

namespace halvern_ui::testing {
namespace {

using State = LocalMcpClientRegistrationState;
using halvern_platform::testing::ScopedVariable;

const LocalMcpClientRegistrationStatus& statusOf(const LocalMcpClientStatusList& list, LocalMcpClient client) {
  return list.at(static_cast<std::size_t>(client));
}

TEST(LocalMcpPaths, SocketPathAndTheBridgeBesideTheProgram) {
  RegistrarFixture fixture;
  EXPECT_EQ(fixture.registrar().defaultSocketPath(), RegistrarFixture::kSocketPath);
  {
    ScopedVariable empty{"HALVERN_MCP_SOCKET_PATH", std::string()};
    EXPECT_EQ(fixture.registrar().defaultSocketPath(), fixture.home.tree.path() + "/.halvern/mcp.sock");
  }
  EXPECT_EQ(fixture.registrar().bundledProxyCommandPath(), fixture.commandPath());

  // Else ../libexec/halvern from the program's folder; only an executable regular file.
  fixture.home.tree.remove("bin/halvern-mcp");
  EXPECT_EQ(fixture.registrar().bundledProxyCommandPath(), std::nullopt);
  fixture.home.tree.write("libexec/halvern/halvern-mcp", "#!/bin/sh\n");
  EXPECT_EQ(fixture.registrar().bundledProxyCommandPath(), std::nullopt);
  ::chmod(fixture.home.tree.at("libexec/halvern/halvern-mcp").c_str(), 0755);
  EXPECT_EQ(fixture.registrar().bundledProxyCommandPath(), fixture.home.tree.at("libexec/halvern/halvern-mcp"));
  fixture.home.tree.make_directory("bin/halvern-mcp");
  EXPECT_EQ(fixture.registrar().bundledProxyCommandPath(), fixture.home.tree.at("libexec/halvern/halvern-mcp"));
}

TEST(LocalMcpDetection, MarkersDesktopEntriesAndTheClaudeTool) {
  RegistrarFixture fixture;
  fixture.removeClaude();
  const auto registrar = fixture.registrar();
  for (const auto client : kLocalMcpClients) EXPECT_FALSE(registrar.isInstalled(client));

  fixture.home.tree.write("config/Claude/claude_desktop_config.json", "{}");
  EXPECT_TRUE(registrar.isInstalled(LocalMcpClient::ClaudeDesktop));
  fixture.home.tree.write("system-applications/codex.desktop", "[Desktop Entry]\n");
  EXPECT_TRUE(registrar.isInstalled(LocalMcpClient::Codex));
  fixture.home.tree.write("data/applications/chatgpt.desktop", "[Desktop Entry]\n");
  EXPECT_TRUE(registrar.isInstalled(LocalMcpClient::ChatGpt));
  fixture.home.tree.remove("data/applications/chatgpt.desktop");
  fixture.home.tree.make_directory("config/ChatGPT");
  EXPECT_TRUE(registrar.isInstalled(LocalMcpClient::ChatGpt));
}

TEST(LocalMcpDetection, TheClaudeToolCountsOnlyWhenItsVersionExitsZero) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  EXPECT_TRUE(registrar.isInstalled(LocalMcpClient::ClaudeCli));
  {
    ScopedVariable failing{"FAKE_CLAUDE_VERSION_STATUS", std::string("3")};
    EXPECT_FALSE(registrar.isInstalled(LocalMcpClient::ClaudeCli));
  }
  fixture.removeClaude();
  EXPECT_FALSE(registrar.isInstalled(LocalMcpClient::ClaudeCli));
  EXPECT_EQ(fixture.claudeCalls(), (std::vector<std::string>{"--version", "--version"}));
}

TEST(LocalMcpStatuses, EveryRowOfTheStatusTable) {
  RegistrarFixture fixture;
  fixture.removeClaude();
  const auto registrar = fixture.registrar();
  auto statuses = registrar.inspectStatuses();
  ASSERT_TRUE(statuses);
  ASSERT_EQ(statuses->size(), 4u);
  for (const auto client : kLocalMcpClients) {
    const auto& status = statusOf(*statuses, client);
    EXPECT_EQ(status.id, localMcpClientIdentifier(client));
    EXPECT_EQ(status.state, State::NotInstalled);
    EXPECT_EQ(status.detail, std::string(localMcpClientDisplayName(client)) + " is not installed locally.");
    EXPECT_EQ(status.supportsAutomaticRegistration, client != LocalMcpClient::ChatGpt);
    EXPECT_EQ(status.manualSnippet, std::nullopt);
  }
  EXPECT_EQ(statusOf(*statuses, LocalMcpClient::ClaudeCli).configPath, fixture.home.tree.path() + "/.claude.json");
  EXPECT_EQ(statusOf(*statuses, LocalMcpClient::ChatGpt).configPath, std::nullopt);

  fixture.home.tree.write("config/Claude/claude_desktop_config.json", "[]");
  fixture.home.tree.write(".codex/config.toml", "model = \"o3\"\n");
  fixture.home.tree.make_directory("config/ChatGPT");
  statuses = registrar.inspectStatuses();
  const auto& desktop = statusOf(*statuses, LocalMcpClient::ClaudeDesktop);
  EXPECT_EQ(desktop.state, State::Unavailable);
  EXPECT_EQ(desktop.detail, "Claude Desktop config could not be read: Expected a JSON object at " +
                                fixture.claudeDesktopConfig() + ".");
  EXPECT_TRUE(desktop.manualSnippet);
  const auto& codex = statusOf(*statuses, LocalMcpClient::Codex);
  EXPECT_EQ(codex.state, State::AvailableForAutomaticRegistration);
  EXPECT_EQ(codex.detail, "Codex has a stable user-owned MCP config surface and can be registered automatically.");
  const auto& chatgpt = statusOf(*statuses, LocalMcpClient::ChatGpt);
  EXPECT_EQ(chatgpt.state, State::ManualConfigurationRequired);
  EXPECT_EQ(chatgpt.configPath, fixture.home.tree.at("config/ChatGPT"));
  EXPECT_FALSE(chatgpt.supportsAutomaticRegistration);
  EXPECT_EQ(chatgpt.manualSnippet,
            LocalMcpClientRegistrar::configSnippet(LocalMcpClient::ChatGpt, fixture.commandPath(),
                                                   RegistrarFixture::kSocketPath));

  // Without the bridge every installed client is unavailable, with no snippet.
  ::chmod(fixture.commandPath().c_str(), 0644);
  statuses = registrar.inspectStatuses();
  for (const auto client : {LocalMcpClient::ClaudeDesktop, LocalMcpClient::Codex, LocalMcpClient::ChatGpt}) {
    const auto& status = statusOf(*statuses, client);
    EXPECT_EQ(status.state, State::Unavailable);
    EXPECT_EQ(status.detail,
              "Halvern MCP registration requires the `halvern-mcp` helper installed with the application.");
    EXPECT_EQ(status.manualSnippet, std::nullopt);
  }
}

TEST(LocalMcpStatuses, TheClaudeToolsRegistry) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  auto cli = [&] { return statusOf(*registrar.inspectStatuses(), LocalMcpClient::ClaudeCli); };
  EXPECT_EQ(cli().state, State::AvailableForAutomaticRegistration);
  EXPECT_EQ(cli().detail, "Claude CLI has its own MCP registry and can be registered automatically.");
  ASSERT_TRUE(registrar.upsertClaudeCliRegistration(fixture.commandPath(), RegistrarFixture::kSocketPath));
  EXPECT_EQ(cli().state, State::Registered);
  EXPECT_EQ(cli().detail, "Claude CLI is configured to launch Halvern via `claude mcp`.");
  ScopedVariable failing{"FAKE_CLAUDE_GET_MODE", std::string("fail")};
  EXPECT_EQ(cli().state, State::Unavailable);
  EXPECT_EQ(cli().detail, "Claude CLI registration could not be checked: claude mcp get halvern failed. partial\n"
                          "registry locked");
}

TEST(LocalMcpStatuses, ClaudeCliOutputLines) {
  const std::string command = "/opt/halvern/bin/halvern-mcp";
  const std::string socket = "/home/a/.halvern/mcp.sock";
  struct Case {
    std::string output;
    bool registered;
  } cases[] = {
      {"halvern:\n  Command: /opt/halvern/bin/halvern-mcp\n  Args: /home/a/.halvern/mcp.sock\n", true},
      {"\tCommand:\t/opt/halvern/bin/halvern-mcp \n Args: --verbose /home/a/.halvern/mcp.sock other\n", true},
      {"Command: /opt/halvern/bin/halvern-mcp\n", false},
      {"Args: /home/a/.halvern/mcp.sock\n", false},
      {"Command: /opt/halvern/bin/halvern-mcp\nArgs: /home/a/.halvern/mcp.sock\nCommand: /usr/bin/other\n", false},
      {"Command: /opt/halvern/bin/halvern-mcp\nArgs: /home/a/.halvern/mcp.sock.old\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalMcpClientRegistrar::isClaudeCliRegistered(c.output, command, socket), c.registered) << c.output;
  }
  // A socket path with a space is split into words and never matches.
  EXPECT_FALSE(LocalMcpClientRegistrar::isClaudeCliRegistered("Command: /x\nArgs: /tmp/a b.sock\n", "/x", "/tmp/a b.sock"));
}

TEST(LocalMcpStatuses, ClaudeCliNotRegisteredAnswers) {
  struct Case {
    std::string_view output;
    bool notRegistered;
  } cases[] = {
      {"No MCP server found with name: halvern", true},
      {"No MCP server named \"halvern\". Run `claude mcp add` to add one.", true},
      {"no mcp server NAMED \"HALVERN\"", true},
      {"No MCP server named halvern", true},
      {"No MCP server named halvern.", true},
      {"No MCP server named 'halvern' found.", true},
      {"partial\nNo MCP server found with name: halvern\n", true},
      {"No MCP server named \"halvern-2\"", false},
      {"No MCP server named halvern2", false},
      {"No MCP server named halvern.old", false},
      {"No MCP server named \"halvern", false},
      {"No MCP server named \"other\"", false},
      {"No MCP servers configured", false},
      {"registry locked", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalMcpClientRegistrar::isClaudeCliNotRegisteredAnswer(c.output), c.notRegistered) << c.output;
  }
}

TEST(LocalMcpStatuses, ClaudeDesktopEntryShapes) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  const std::string command = jsonEscapedPath(fixture.commandPath());
  const std::string socket = jsonEscapedPath(RegistrarFixture::kSocketPath);
  struct Case {
    std::string content;
    State state;
  } cases[] = {
      {"  \n\t", State::AvailableForAutomaticRegistration},
      {R"({"mcpServers":{"halvern":{"command":")" + command + R"(","args":[")" + socket + R"("],"env":{}}}})",
       State::Registered},
      {R"({"mcpServers":{"halvern":{"command":")" + command + R"(","args":[")" + socket + R"(","-v"]}}})",
       State::AvailableForAutomaticRegistration},
      {R"({"mcpServers":[]})", State::AvailableForAutomaticRegistration},
  };
  for (const auto& c : cases) {
    fixture.home.tree.write("config/Claude/claude_desktop_config.json", c.content);
    auto state = registrar.claudeRegistrationState(fixture.commandPath(), RegistrarFixture::kSocketPath);
    ASSERT_TRUE(state) << c.content;
    EXPECT_EQ(*state, c.state) << c.content;
  }
}

TEST(LocalMcpStatuses, LoadingJsonObjects) {
  halvern_platform::testing::TempTree tree;
  EXPECT_EQ(LocalMcpClientRegistrar::loadJsonObject(tree.at("absent.json")), nlohmann::json::object());
  tree.write("blank.json", " \n ");
  EXPECT_EQ(LocalMcpClientRegistrar::loadJsonObject(tree.at("blank.json")), nlohmann::json::object());
  tree.write("list.json", "[1]");
  EXPECT_EQ(LocalMcpClientRegistrar::loadJsonObject(tree.at("list.json")).error(),
            RegistrationError::invalidJsonRoot(tree.at("list.json")));
  tree.write("latin1.json", "{\"name\":\"caf\xE9\"}");
  auto latin1 = LocalMcpClientRegistrar::loadJsonObject(tree.at("latin1.json"));
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().description, "The file " + tree.at("latin1.json") + " is not valid UTF-8 text.");
  tree.write("broken.json", "{\"a\":");
  EXPECT_FALSE(LocalMcpClientRegistrar::loadJsonObject(tree.at("broken.json")));
  tree.write("big.json", R"({"n":18446744073709551615,"m":-9223372036854775808})");
  auto big = LocalMcpClientRegistrar::loadJsonObject(tree.at("big.json"));
  ASSERT_TRUE(big);
  EXPECT_EQ((*big)["n"].get<std::uint64_t>(), 18446744073709551615u);
}

TEST(LocalMcpStatuses, CodexBlockEndsAtTheNextTable) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  const std::string lines = LocalMcpClientRegistrar::configSnippet(LocalMcpClient::Codex, fixture.commandPath(),
                                                                   RegistrarFixture::kSocketPath);
  fixture.home.tree.write(".codex/config.toml", lines + "\n");
  EXPECT_EQ(registrar.codexRegistrationState(fixture.commandPath(), RegistrarFixture::kSocketPath), State::Registered);
  // The args line after the next table belongs to that table.
  const std::string header = lines.substr(0, lines.find("\nargs"));
  fixture.home.tree.write(".codex/config.toml",
                          header + "\n[mcp_servers.other]\nargs = [\"" + RegistrarFixture::kSocketPath + "\"]\n");
  EXPECT_EQ(registrar.codexRegistrationState(fixture.commandPath(), RegistrarFixture::kSocketPath),
            State::AvailableForAutomaticRegistration);
}

TEST(LocalMcpSnippets, TheThreeForms) {
  const std::string command = "/opt/halvern/bin/halvern-mcp";
  const std::string socket = "/home/a/.halvern/mcp.sock";
  EXPECT_EQ(LocalMcpClientRegistrar::configSnippet(LocalMcpClient::ClaudeCli, command, socket),
            "claude mcp add --scope user halvern -- /opt/halvern/bin/halvern-mcp /home/a/.halvern/mcp.sock");
  EXPECT_EQ(LocalMcpClientRegistrar::configSnippet(LocalMcpClient::Codex, command, socket),
            "[mcp_servers.halvern]\ncommand = \"/opt/halvern/bin/halvern-mcp\"\nargs = [\"/home/a/.halvern/mcp.sock\"]");
  const std::string json =
      "{\n"
      "  \"mcpServers\" : {\n"
      "    \"halvern\" : {\n"
      "      \"args\" : [\n"
      "        \"\\/home\\/a\\/.halvern\\/mcp.sock\"\n"
      "      ],\n"
      "      \"command\" : \"\\/opt\\/halvern\\/bin\\/halvern-mcp\"\n"
      "    }\n"
      "  }\n"
      "}";
  EXPECT_EQ(LocalMcpClientRegistrar::configSnippet(LocalMcpClient::ClaudeDesktop, command, socket), json);
  EXPECT_EQ(LocalMcpClientRegistrar::configSnippet(LocalMcpClient::ChatGpt, command, socket), json);
}

TEST(LocalMcpSnippets, PathsThatAShellOrTomlWouldMisreadAreQuoted) {
  struct Case {
    std::string text;
    std::string shell;
    std::string toml;
  } cases[] = {
      {"/a/b-c_d.e+f,g:h@i%j=k", "/a/b-c_d.e+f,g:h@i%j=k", "\"/a/b-c_d.e+f,g:h@i%j=k\""},
      {"/tmp/a b", "'/tmp/a b'", "\"/tmp/a b\""},
      {"/tmp/$(touch x)", "'/tmp/$(touch x)'", "\"/tmp/$(touch x)\""},
      {"/tmp/it's", "'/tmp/it'\\''s'", "\"/tmp/it's\""},
      {"/tmp/q\"b\\s", "'/tmp/q\"b\\s'", "\"/tmp/q\\\"b\\\\s\""},
      {"/tmp/t\tn\n\x7f", "'/tmp/t\tn\n\x7f'", "\"/tmp/t\\tn\\n\\u007F\""},
      {"", "''", "\"\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocalMcpClientRegistrar::shellWord(c.text), c.shell) << c.text;
    EXPECT_EQ(LocalMcpClientRegistrar::tomlBasicString(c.text), c.toml) << c.text;
  }
}

TEST(LocalMcpCommands, StatusesOutputsAndTimeouts) {
  auto ok = LocalMcpClientRegistrar::runCommand({"sh", "-c", "echo ' out '; echo err >&2; exit 3"},
                                                std::chrono::seconds(5));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->terminationStatus, 3);
  EXPECT_EQ(ok->standardOutput, " out \n");
  EXPECT_EQ(ok->combinedOutput(), "out\nerr");
  auto invalid = LocalMcpClientRegistrar::runCommand({"printf", "\\377x"}, std::chrono::seconds(5));
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->standardOutput, "\xEF\xBF\xBDx");
  auto missing = LocalMcpClientRegistrar::runCommand({"halvern-no-such-program"}, std::chrono::seconds(5));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->terminationStatus, 127);

  const auto started = std::chrono::steady_clock::now();
  auto slow = LocalMcpClientRegistrar::runCommand({"sleep", "30"}, std::chrono::milliseconds(100));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error(), RegistrationError::commandTimedOut("sleep 30"));
  EXPECT_EQ(slow.error().description, "sleep 30 timed out.");
  // SIGTERM ignored: SIGKILL follows.
  auto stubborn = LocalMcpClientRegistrar::runCommand({"sh", "-c", "trap '' TERM; exec sleep 30"},
                                                      std::chrono::milliseconds(100));
  ASSERT_FALSE(stubborn);
  EXPECT_EQ(stubborn.error().kind, RegistrationError::Kind::CommandTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(LocalMcpCommands, OnlyTheClaudeToolRunsWithItsQuietSwitches) {
  RegistrarFixture fixture;
  ScopedVariable noTelemetrySwitch{"DISABLE_TELEMETRY", std::nullopt};
  const auto registrar = fixture.registrar();
  ASSERT_TRUE(registrar.registerSupportedClients());
  const auto calls = fixture.claudeCalls();
  const auto switches = fixture.claudeSwitches();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(switches, std::vector<std::string>(
                          calls.size(), "DISABLE_TELEMETRY=1|CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1|DISABLE_AUTOUPDATER=1"));
  auto other = LocalMcpClientRegistrar::runCommand({"sh", "-c", "printf '%s' \"$DISABLE_TELEMETRY\""}, std::chrono::seconds(5));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->standardOutput, "");
}

}  // namespace
}  // namespace halvern_ui::testing
