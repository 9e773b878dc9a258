// The AI clients' own command-line tools, installed by scripts/setup as
// tests/clients/package-lock.json pins them, in a temporary home: Halvern's registration
// as each tool shows it, the tool's own removal as Halvern then sees it, and the tool's
// other settings kept. The tools stay on this machine: the quiet switches are set for
// every run, and nothing here needs an account or the network.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvern/platform/command_runner.h"
#include "halvern/ui/mcp/local_mcp_client_registrar.h"
#include "registrar_fixture.h"

extern char** environ;

namespace halvern_ui::testing {
namespace {

namespace fs = std::filesystem;
using State = LocalMcpClientRegistrationState;
using halvern_platform::CommandOutput;
using halvern_platform::testing::ScopedVariable;

// Relative to the tests' working folder, the component's tests/ folder.
const fs::path kToolsFolder = "clients/node_modules/.bin";

// One run of a tool by the test itself: a process group of its own, killed at its
// deadline, both outputs on pipes, reaped before this returns. The quiet switches come
// first, as the application sets them.
CommandOutput runTool(std::vector<std::string> argv) {
  std::vector<std::string> environment;
  for (const auto& [name, value] : kClaudeQuietSwitches) environment.push_back(std::string(name) + "=" + std::string(value));
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  halvern_platform::SystemCommandRunner runner;
  auto out = runner.run({.argv = std::move(argv), .timeout = std::chrono::seconds(60), .environment = environment});
  if (!out) {
    ADD_FAILURE() << out.error().message;
    CommandOutput failed;
    failed.status = halvern_platform::ExitStatus::exited(-1);
    return failed;
  }
  return std::move(*out);
}

// The registrar's fixture with one real tool alone on PATH in place of the fake `claude`,
// so that only its client is found installed.
class RealTool {
 public:
  explicit RealTool(std::string name)
      : name_(std::move(name)), installed_(fs::absolute(kToolsFolder / name_).lexically_normal()) {
    fixture.removeClaude();
    fixture.home.tree.make_directory("tools");
    std::error_code error;
    fs::create_symlink(installed_, fixture.home.tree.at("tools/" + name_), error);
    searchPath_.emplace("PATH", fixture.home.tree.at("tools") + ":/usr/bin:/bin");
  }

  // Why the tool cannot run here, for the skip; none when it can.
  [[nodiscard]] std::optional<std::string> unavailable() const {
    if (!fs::exists(installed_)) {
      return "`" + name_ + "` is not installed in " + installed_.parent_path().string() +
             " (scripts/setup runs npm ci in tests/clients)";
    }
    const auto version = run({"--version"});
    if (!version.status.success()) {
      return "`" + name_ + " --version` does not run here (" + version.status.text() + "): " + version.stdout_text +
             version.stderr_text;
    }
    return std::nullopt;
  }
  [[nodiscard]] CommandOutput run(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), installed_.string());
    return runTool(std::move(arguments));
  }
  [[nodiscard]] LocalMcpClientRegistrationStatus status(LocalMcpClient client) const {
    return fixture.registrar().status(client, fixture.commandPath(), RegistrarFixture::kSocketPath);
  }

  RegistrarFixture fixture;

 private:
  std::string name_;
  fs::path installed_;
  std::optional<ScopedVariable> searchPath_;
};

TEST(ClientRegistrationReal, ClaudeCliShowsTheEntryAndItsRemoval) {
  RealTool claude("claude");
  if (auto why = claude.unavailable()) GTEST_SKIP() << *why;
  const auto& home = claude.fixture.home.tree;
  const std::string settings = "{\n  \"theme\": \"dark\",\n  \"permissions\": {\"allow\": [\"Bash(ls:*)\"]}\n}\n";
  home.write(".claude/settings.json", settings);
  home.write(".claude.json", R"({"mcpServers":{"other":{"type":"stdio","command":"/usr/bin/true","args":[],"env":{}}}})");
  const std::string command = claude.fixture.commandPath();
  const std::string socket = RegistrarFixture::kSocketPath;

  // Today's answer for a server that is not there is recognised.
  EXPECT_EQ(claude.status(LocalMcpClient::ClaudeCli).state, State::AvailableForAutomaticRegistration)
      << claude.status(LocalMcpClient::ClaudeCli).detail;
  const auto report = claude.fixture.registrar().registerSupportedClients();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->failures, std::vector<std::string>{});
  EXPECT_EQ(report->registeredClients, std::vector<std::string>{"Claude CLI"});
  EXPECT_EQ(claude.status(LocalMcpClient::ClaudeCli).state, State::Registered);

  const auto list = claude.run({"mcp", "list"});
  EXPECT_TRUE(list.status.success()) << list.stderr_text;
  EXPECT_NE(list.stdout_text.find("halvern: " + command + " " + socket), std::string::npos) << list.stdout_text;
  EXPECT_NE(list.stdout_text.find("other: /usr/bin/true"), std::string::npos) << list.stdout_text;
  const auto entry = claude.run({"mcp", "get", "halvern"});
  EXPECT_TRUE(entry.status.success()) << entry.stderr_text;
  EXPECT_NE(entry.stdout_text.find("Command: " + command + "\n"), std::string::npos) << entry.stdout_text;
  EXPECT_NE(entry.stdout_text.find("Args: " + socket + "\n"), std::string::npos) << entry.stdout_text;
  // Run quietly, the tool leaves no telemetry behind.
  EXPECT_FALSE(fs::exists(home.at(".claude/telemetry")));

  const auto removed = claude.run({"mcp", "remove", "halvern", "--scope", "user"});
  EXPECT_TRUE(removed.status.success()) << removed.stdout_text << removed.stderr_text;
  const auto after = claude.run({"mcp", "list"});
  EXPECT_EQ(after.stdout_text.find("halvern:"), std::string::npos) << after.stdout_text;
  EXPECT_NE(after.stdout_text.find("other: /usr/bin/true"), std::string::npos) << after.stdout_text;
  EXPECT_EQ(claude.status(LocalMcpClient::ClaudeCli).state, State::AvailableForAutomaticRegistration)
      << claude.status(LocalMcpClient::ClaudeCli).detail;

  EXPECT_EQ(readFile(home.at(".claude/settings.json")), settings);
  EXPECT_FALSE(fs::exists(home.at(".claude/telemetry")));
}

TEST(ClientRegistrationReal, CodexShowsTheEntryAndItsRemoval) {
  RealTool codex("codex");
  if (auto why = codex.unavailable()) GTEST_SKIP() << *why;
  const auto& home = codex.fixture.home.tree;
  const std::string before =
      "model = \"o3\"\n# a note of the user's\napproval_policy = \"never\"\n\n[mcp_servers.other]\n"
      "command = \"/usr/bin/true\"\n\n[features]\nweb_search_request = true\n\n[history]\npersistence = \"none\"\n";
  home.write(".codex/config.toml", before);
  const std::string command = codex.fixture.commandPath();
  const std::string socket = RegistrarFixture::kSocketPath;

  const auto report = codex.fixture.registrar().registerSupportedClients();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->failures, std::vector<std::string>{});
  EXPECT_EQ(report->registeredClients, std::vector<std::string>{"Codex"});
  // Only the block came in: every other byte is the user's.
  std::string text = readFile(home.at(".codex/config.toml"));
  const std::string block = LocalMcpClientRegistrar::configSnippet(LocalMcpClient::Codex, command, socket);
  const auto at = text.find("\n" + block + "\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.erase(at, block.size() + 2), before);

  const auto entry = codex.run({"mcp", "get", "halvern", "--json"});
  ASSERT_TRUE(entry.status.success()) << entry.stderr_text;
  const auto shown = nlohmann::json::parse(entry.stdout_text, nullptr, false);
  ASSERT_FALSE(shown.is_discarded()) << entry.stdout_text;
  EXPECT_EQ(shown["transport"]["type"], "stdio") << entry.stdout_text;
  EXPECT_EQ(shown["transport"]["command"], command) << entry.stdout_text;
  EXPECT_EQ(shown["transport"]["args"], nlohmann::json::array({socket})) << entry.stdout_text;
  const auto names = [&codex] {
    std::vector<std::string> out;
    const auto list = codex.run({"mcp", "list", "--json"});
    EXPECT_TRUE(list.status.success()) << list.stderr_text;
    const auto servers = nlohmann::json::parse(list.stdout_text, nullptr, false);
    EXPECT_TRUE(servers.is_array()) << list.stdout_text;
    if (servers.is_array()) {
      for (const auto& server : servers) out.push_back(server.value("name", std::string()));
    }
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"halvern", "other"}));

  const auto removed = codex.run({"mcp", "remove", "halvern"});
  EXPECT_TRUE(removed.status.success()) << removed.stdout_text << removed.stderr_text;
  EXPECT_EQ(names(), std::vector<std::string>{"other"});
  EXPECT_EQ(codex.status(LocalMcpClient::Codex).state, State::AvailableForAutomaticRegistration)
      << codex.status(LocalMcpClient::Codex).detail;
}

}  // namespace
}  // namespace halvern_ui::testing
