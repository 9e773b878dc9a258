#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <toml++/toml.h>

#include "halvern/ui/mcp/local_mcp_client_registrar.h"
#include "registrar_fixture.h"

namespace halvern_ui::testing {
namespace {

using halvern_platform::testing::ScopedVariable;

// What the writer makes of one entry: the file's bytes for the two fixture paths.
std::string claudeDesktopText(const std::string& before, const std::string& command, const std::string& socket,
                              const std::string& after = "") {
  return "{\n" + before + "  \"mcpServers\" : {\n    \"halvern\" : {\n      \"args\" : [\n        \"" +
         jsonEscapedPath(socket) + "\"\n      ],\n      \"command\" : \"" + jsonEscapedPath(command) + "\"" + after +
         "\n    }\n  }\n}";
}

TEST(ClaudeDesktopRegistration, FixturesWithGoldenBytes) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  const std::string command = fixture.commandPath();
  const std::string socket = RegistrarFixture::kSocketPath;
  const std::string path = fixture.claudeDesktopConfig();
  struct Case {
    std::optional<std::string> content;  // none: no file
    std::string expected;
  } cases[] = {
      {std::nullopt, claudeDesktopText("", command, socket)},
      {" \n", claudeDesktopText("", command, socket)},
      {R"({"theme":"dark","mcpServers":{"fs":{"command":"npx","env":{"TOKEN":"s3cr3t"}}}})",
       "{\n  \"mcpServers\" : {\n    \"fs\" : {\n      \"command\" : \"npx\",\n      \"env\" : {\n"
       "        \"TOKEN\" : \"s3cr3t\"\n      }\n    },\n    \"halvern\" : {\n      \"args\" : [\n        \"" +
           jsonEscapedPath(socket) + "\"\n      ],\n      \"command\" : \"" + jsonEscapedPath(command) +
           "\"\n    }\n  },\n  \"theme\" : \"dark\"\n}"},
      {R"({"mcpServers":"none","n":12345678901234567890})",
       "{\n  \"mcpServers\" : {\n    \"halvern\" : {\n      \"args\" : [\n        \"" + jsonEscapedPath(socket) +
           "\"\n      ],\n      \"command\" : \"" + jsonEscapedPath(command) +
           "\"\n    }\n  },\n  \"n\" : 12345678901234567890\n}"},
      // Two args and extra keys: rewritten, the extra keys kept.
      {R"({"mcpServers":{"halvern":{"command":"/old","args":["a","b"],"env":{}}}})",
       claudeDesktopText("", command, socket, ",\n      \"env\" : {}")},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(fixture.home.tree.at("config/Claude"));
    if (c.content) fixture.home.tree.write("config/Claude/claude_desktop_config.json", *c.content);
    auto written = registrar.upsertClaudeRegistration(command, socket);
    ASSERT_TRUE(written) << written.error().description;
    EXPECT_TRUE(*written);
    EXPECT_EQ(readFile(path), c.expected) << c.content.value_or("(absent)");
    EXPECT_EQ(registrar.upsertClaudeRegistration(command, socket), false);
  }
}

TEST(ClaudeDesktopRegistration, UnreadableFilesAreNeverRewritten) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  const std::string path = fixture.claudeDesktopConfig();
  for (const std::string& content : {std::string("[]"), std::string("{\"a\":\"\xC3\x28\"}"), std::string("{\"a\":")}) {
    fixture.home.tree.write("config/Claude/claude_desktop_config.json", content);
    auto written = registrar.upsertClaudeRegistration(fixture.commandPath(), RegistrarFixture::kSocketPath);
    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(path), content);
  }
  fixture.home.tree.write("config/Claude/claude_desktop_config.json", "[]");
  EXPECT_EQ(registrar.upsertClaudeRegistration(fixture.commandPath(), RegistrarFixture::kSocketPath).error(),
            RegistrationError::invalidJsonRoot(path));
}

TEST(ClaudeDesktopRegistration, ModesAndLinksSurviveTheRewrite) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  // New: 0600 in a 0700 folder.
  ASSERT_TRUE(registrar.upsertClaudeRegistration(fixture.commandPath(), RegistrarFixture::kSocketPath));
  EXPECT_EQ(modeOf(fixture.claudeDesktopConfig()), 0600u);
  EXPECT_EQ(modeOf(fixture.home.tree.at("config/Claude")), 0700u);
  // An existing file keeps its mode.
  fixture.home.tree.write("config/Claude/claude_desktop_config.json", "{}");
  ::chmod(fixture.claudeDesktopConfig().c_str(), 0640);
  ASSERT_TRUE(registrar.upsertClaudeRegistration(fixture.commandPath(), RegistrarFixture::kSocketPath));
  EXPECT_EQ(modeOf(fixture.claudeDesktopConfig()), 0640u);
  // A link (as dotfile managers make) stays a link; its target gets the new text.
  fixture.home.tree.write("dotfiles/claude.json", "{\"keep\":true}");
  ::chmod(fixture.home.tree.at("dotfiles/claude.json").c_str(), 0600);
  fixture.home.tree.remove("config/Claude/claude_desktop_config.json");
  fixture.home.tree.symlink("config/Claude/claude_desktop_config.json", "../../dotfiles/claude.json");
  ASSERT_TRUE(registrar.upsertClaudeRegistration(fixture.commandPath(), RegistrarFixture::kSocketPath));
  EXPECT_TRUE(std::filesystem::is_symlink(fixture.claudeDesktopConfig()));
  const std::string linked = readFile(fixture.home.tree.at("dotfiles/claude.json"));
  EXPECT_NE(linked.find("\"keep\" : true"), std::string::npos);
  EXPECT_NE(linked.find("\"command\" : \"" + jsonEscapedPath(fixture.commandPath()) + "\""), std::string::npos);
  EXPECT_EQ(modeOf(fixture.home.tree.at("dotfiles/claude.json")), 0600u);
  EXPECT_EQ(std::filesystem::directory_iterator(fixture.home.tree.at("dotfiles"))->path().filename(), "claude.json");
}

// Every Codex outcome, each parsed by toml++.
TEST(CodexRegistration, PlacementRefusalsAndEscaping) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  const std::string command = fixture.commandPath();
  const std::string socket = RegistrarFixture::kSocketPath;
  const std::string block = LocalMcpClientRegistrar::configSnippet(LocalMcpClient::Codex, command, socket);
  const std::string refusedText = "refusing to edit " + fixture.codexConfig() +
                                  ": the change would break or alter other settings; edit it by hand.";
  const std::string unknownKeys = "[mcp_servers.halvern] block contains subtables or unknown keys; edit " +
                                  fixture.codexConfig() + " by hand.";
  struct Case {
    const char* name;
    std::optional<std::string> content;
    std::optional<std::string> expected;  // none: refused with `refusal`, file untouched
    std::string refusal;
  } cases[] = {
      {"absent", std::nullopt, "\n" + block + "\n", ""},
      {"empty", "", "\n" + block + "\n", ""},
      {"no final newline", "model = \"o3\"", "model = \"o3\"\n\n" + block + "\n", ""},
      {"features first", "[features]\nx = true\n", "[features]\nx = true\n\n" + block + "\n", ""},
      {"features later", "model = \"o3\"\n\n[features]\nx = true\n",
       "model = \"o3\"\n\n" + block + "\n\n[features]\nx = true\n", ""},
      {"old block", "[mcp_servers.halvern]\ncommand = \"/old\"\nargs = [\"/old.sock\"]\n\n[profiles.a]\nm = 1\n",
       block + "\n[profiles.a]\nm = 1\n", ""},
      {"comment in block", block + "\n# mine\n", block, ""},
      {"env key", "[mcp_servers.halvern]\ncommand = \"/old\"\nenv = { A = \"1\" }\n", std::nullopt, unknownKeys},
      {"indented subtable", "[mcp_servers.halvern]\ncommand = \"/old\"\n  [mcp_servers.halvern.env]\n  A = \"1\"\n",
       std::nullopt, unknownKeys},
      // The block ends before the subtable's header, so only the parse sees it.
      {"subtable", "[mcp_servers.halvern]\ncommand = \"/old\"\n[mcp_servers.halvern.env]\nA = \"1\"\n", std::nullopt,
       refusedText},
      {"indented next header",
       "[mcp_servers.halvern]\ncommand = \"/old\"\n  [mcp_servers.other]\n  command = \"/usr/bin/other\"\n",
       std::nullopt, refusedText},
      {"header in a comment", "# [mcp_servers.halvern] (old)\n[profiles.a]\nm = 1\n", std::nullopt, refusedText},
      {"dotted halvern", "mcp_servers.halvern.command = \"/old\"\n", std::nullopt, refusedText},
      {"inline halvern", "[mcp_servers]\nhalvern = { command = \"/old\" }\n", std::nullopt, refusedText},
      {"not toml", "model = \n", std::nullopt, refusedText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(fixture.home.tree.at(".codex"));
    if (c.content) fixture.home.tree.write(".codex/config.toml", *c.content);
    const unsigned mode = c.content ? modeOf(fixture.codexConfig()) : 0600u;
    auto written = registrar.upsertCodexRegistration(command, socket);
    if (!c.expected) {
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), RegistrationError::manualConfigurationRequired(c.refusal));
      EXPECT_EQ(readFile(fixture.codexConfig()), *c.content);
      continue;
    }
    ASSERT_TRUE(written) << written.error().description;
    EXPECT_TRUE(*written);
    const std::string text = readFile(fixture.codexConfig());
    EXPECT_EQ(text, *c.expected);
    const auto parsed = toml::parse(text);
    EXPECT_EQ(parsed["mcp_servers"]["halvern"]["command"].value<std::string>(), command);
    EXPECT_EQ(modeOf(fixture.codexConfig()), mode);
    // A second pass writes nothing.
    EXPECT_EQ(registrar.upsertCodexRegistration(command, socket), false);
    EXPECT_EQ(registrar.codexRegistrationState(command, socket), LocalMcpClientRegistrationState::Registered);
  }
}

TEST(CodexRegistration, QuotesAndBackslashesInPathsStayValidToml) {
  RegistrarFixture fixture;
  fixture.removeClaude();
  ScopedVariable socket{"HALVERN_MCP_SOCKET_PATH", std::string("/tmp/we\"ird\\dir/mcp.sock")};
  fixture.home.tree.write(".codex/config.toml", "model = \"o3\"\n");
  const auto registrar = fixture.registrar();
  auto report = registrar.registerSupportedClients();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->registeredClients, std::vector<std::string>{"Codex"});
  const auto parsed = toml::parse(readFile(fixture.codexConfig()));
  EXPECT_EQ(parsed["mcp_servers"]["halvern"]["args"][0].value<std::string>(), "/tmp/we\"ird\\dir/mcp.sock");
  EXPECT_EQ(parsed["model"].value<std::string>(), "o3");
  EXPECT_EQ(registrar.upsertCodexRegistration(fixture.commandPath(), "/tmp/we\"ird\\dir/mcp.sock"), false);
}

TEST(CodexRegistration, InvalidUtf8IsAReadFailure) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  fixture.home.tree.write(".codex/config.toml", "model = \"caf\xE9\"\n");
  auto written = registrar.upsertCodexRegistration(fixture.commandPath(), RegistrarFixture::kSocketPath);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().description, "The file " + fixture.codexConfig() + " is not valid UTF-8 text.");
  EXPECT_EQ(readFile(fixture.codexConfig()), "model = \"caf\xE9\"\n");
  const auto statuses = registrar.inspectStatuses();
  EXPECT_EQ(statuses->at(2).detail, "Codex config could not be read: " + written.error().description);
}

TEST(CodexRegistration, UnknownKeysAndSubtables) {
  struct Case {
    std::string block;
    bool refused;
  } cases[] = {
      {"[mcp_servers.halvern]\ncommand = \"/a\"\nargs = [\"/b\"]", false},
      {"[mcp_servers.halvern]\n# note = 1\n\n  command=\"/a\"", false},
      {"[mcp_servers.halvern]\nenv = {}", true},
      {"[mcp_servers.halvern]\n  [mcp_servers.halvern.env]", true},
      {"[mcp_servers.halvern]\n\"quoted\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalMcpClientRegistrar::hasNestedSubtableOrUnknownKeys(c.block), c.refused) << c.block;
}

TEST(ClientRegistration, PassesOverTheInstalledClients) {
  RegistrarFixture fixture;
  const auto registrar = fixture.registrar();
  {
    // No client installed: nothing registered, nothing failed.
    fixture.removeClaude();
    auto report = registrar.registerSupportedClients();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->registeredClients.empty());
    EXPECT_TRUE(report->failures.empty());
    for (const auto& status : report->statuses) EXPECT_EQ(status.state, LocalMcpClientRegistrationState::NotInstalled);
  }
  fixture.installClaude();
  fixture.home.tree.write("system-applications/claude-desktop.desktop", "[Desktop Entry]\n");
  fixture.home.tree.write(".codex/config.toml", "");
  auto first = registrar.registerSupportedClients();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->registeredClients, (std::vector<std::string>{"Claude Desktop", "Claude CLI", "Codex"}));
  EXPECT_TRUE(first->failures.empty());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(first->statuses[i].state, LocalMcpClientRegistrationState::Registered);
  const std::string add = "mcp|add|--scope|user|halvern|--|" + fixture.commandPath() + "|" + RegistrarFixture::kSocketPath;
  const auto calls = fixture.claudeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "mcp|remove|halvern"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), add), 1);

  auto second = registrar.registerSupportedClients();
  EXPECT_TRUE(second->registeredClients.empty());
  EXPECT_TRUE(second->failures.empty());

  // Failures go on to the next client; the bridge missing fails each one.
  ScopedVariable failing{"FAKE_CLAUDE_GET_MODE", std::string("fail")};
  fixture.home.tree.write("config/Claude/claude_desktop_config.json", "[]");
  auto third = registrar.registerSupportedClients();
  EXPECT_EQ(third->failures,
            (std::vector<std::string>{
                "Claude Desktop: Expected a JSON object at " + fixture.claudeDesktopConfig() + ".",
                "Claude CLI: claude mcp get halvern failed. partial\nregistry locked"}));
  ::chmod(fixture.commandPath().c_str(), 0600);
  auto fourth = registrar.registerSupportedClients();
  EXPECT_EQ(fourth->failures,
            (std::vector<std::string>{"Claude Desktop: Halvern MCP helper is not installed with the application.",
                                      "Claude CLI: Halvern MCP helper is not installed with the application.",
                                      "Codex: Halvern MCP helper is not installed with the application."}));
}

TEST(ClientRegistration, AFailedAddReportsTheToolsOutput) {
  RegistrarFixture fixture;
  ScopedVariable failing{"FAKE_CLAUDE_ADD_STATUS", std::string("1")};
  auto written = fixture.registrar().upsertClaudeCliRegistration(fixture.commandPath(), RegistrarFixture::kSocketPath);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().description, "claude mcp add failed. scope not writable");
}

}  // namespace
}  // namespace halvern_ui::testing
