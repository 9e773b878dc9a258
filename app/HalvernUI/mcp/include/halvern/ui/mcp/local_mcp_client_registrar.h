// halvern/ui/mcp/local_mcp_client_registrar.h
//
// The local AI clients that reach Halvern's MCP server by starting the `halvern-mcp`
// bridge with the server's socket path as its only argument: whether each is installed,
// whether it is already configured for the bridge, the snippet a user pastes by hand,
// and the writers that register the bridge in the clients that allow it.
//
//   LocalMcpClientRegistrar registrar;                 // the process's environment
//   auto statuses = registrar.inspectStatuses();       // four, in client order
//   auto report = registrar.registerSupportedClients();
//
// | client         | configuration                                   | detection                               |
// |----------------|-------------------------------------------------|-----------------------------------------|
// | Claude Desktop | $XDG_CONFIG_HOME/Claude/claude_desktop_config.json | that file, else claude-desktop.desktop |
// | Claude CLI     | ~/.claude.json (shown only)                     | `claude --version` exits 0              |
// | Codex          | ~/.codex/config.toml                            | that file, else codex.desktop           |
// | ChatGPT        | none (manual only)                              | $XDG_CONFIG_HOME/ChatGPT, else chatgpt.desktop |
//
// Desktop entries are looked up in the system's applications folder, then in
// $XDG_DATA_HOME/applications.
//
// Everything runs on the caller's thread, which waits while the `claude` tool runs: the
// application calls it from a worker (LocalMcpController), never from the main thread.
// An inspection or a registration pass entered again while one runs on the same
// registrar returns nothing at once. Configuration files are rewritten atomically and through a symbolic link to its
// target, keeping the old file's mode (a new file is 0600, a new folder 0700): they hold
// other servers' keys. A file that cannot be read is never rewritten.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "halvern/platform/environment.h"

namespace halvern_ui {

enum class LocalMcpClient { ClaudeDesktop, ClaudeCli, Codex, ChatGpt };

inline constexpr LocalMcpClient kLocalMcpClients[] = {
    LocalMcpClient::ClaudeDesktop, LocalMcpClient::ClaudeCli, LocalMcpClient::Codex,
    LocalMcpClient::ChatGpt};

// "claudeDesktop", "claudeCli", "codex", "chatgpt".
[[nodiscard]] std::string_view localMcpClientIdentifier(LocalMcpClient client);
// "Claude Desktop", "Claude CLI", "Codex", "ChatGPT".
[[nodiscard]] std::string_view localMcpClientDisplayName(LocalMcpClient client);
// The client an identifier names; none for any other text.
[[nodiscard]] std::optional<LocalMcpClient> localMcpClientFromIdentifier(std::string_view identifier);

enum class LocalMcpClientRegistrationState {
  Registered,
  AvailableForAutomaticRegistration,
  ManualConfigurationRequired,
  Unavailable,
  NotInstalled,
};

// "registered", "availableForAutomaticRegistration", "manualConfigurationRequired",
// "unavailable", "notInstalled".
[[nodiscard]] std::string_view registrationStateText(LocalMcpClientRegistrationState state);

struct LocalMcpClientRegistrationStatus {
  std::string id;
  std::string displayName;
  bool isInstalled = false;
  LocalMcpClientRegistrationState state = LocalMcpClientRegistrationState::NotInstalled;
  std::string detail;
  std::optional<std::string> configPath;
  bool supportsAutomaticRegistration = false;
  std::optional<std::string> manualSnippet;
  friend bool operator==(const LocalMcpClientRegistrationStatus&,
                         const LocalMcpClientRegistrationStatus&) = default;
};

using LocalMcpClientStatusList = std::vector<LocalMcpClientRegistrationStatus>;

// One external command's outcome. A command ended by a signal has the status -1.
struct CommandResult {
  std::int32_t terminationStatus = 0;
  std::string standardOutput;
  std::string standardError;
  // Both outputs trimmed, the non-empty ones joined by a newline, standard output first.
  [[nodiscard]] std::string combinedOutput() const;
};

// A failure of the registrar; description is the text shown for it.
struct RegistrationError {
  enum class Kind { Platform, InvalidJsonRoot, CommandFailed, CommandTimedOut, ManualConfigurationRequired };
  Kind kind = Kind::Platform;
  std::string description;

  static RegistrationError platform(std::string description);
  // "Expected a JSON object at <path>."
  static RegistrationError invalidJsonRoot(const std::string& path);
  // "<command> failed. <output>"
  static RegistrationError commandFailed(const std::string& command, const std::string& output);
  // "<command> timed out."
  static RegistrationError commandTimedOut(const std::string& command);
  static RegistrationError manualConfigurationRequired(std::string message);
  friend bool operator==(const RegistrationError&, const RegistrationError&) = default;
};

template <class T>
using RegistrationResult = std::expected<T, RegistrationError>;

// One registration pass: the statuses after all writes, the display names of the clients
// whose configuration changed and one message per failed client, both in the order Claude
// Desktop, Claude CLI, Codex.
struct LocalMcpClientRegistrationReport {
  LocalMcpClientStatusList statuses;
  std::vector<std::string> registeredClients;
  std::vector<std::string> failures;
};

// Runs one external command with a timeout.
using LocalMcpCommandRunner = std::function<RegistrationResult<CommandResult>(
    const std::vector<std::string>& arguments, std::chrono::milliseconds timeout)>;

// The variables the `claude` tool reads to keep a run to the command itself: no
// telemetry (nor its files in the home folder), no update check, no other non-essential
// traffic. Codex's tool documents no such switch.
struct QuietSwitch {
  std::string_view name;
  std::string_view value;
};
inline constexpr QuietSwitch kClaudeQuietSwitches[] = {
    {"DISABLE_TELEMETRY", "1"}, {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}, {"DISABLE_AUTOUPDATER", "1"}};

// Where the registrar looks; an empty member takes the process's own.
struct LocalMcpRegistrarEnvironment {
  halvern_platform::EnvironmentLookup environment;
  // Runs the `claude` tool (default: LocalMcpClientRegistrar::runCommand).
  LocalMcpCommandRunner runCommand;
  // The folder of the running program, where `halvern-mcp` is looked for (default: the
  // folder of /proc/self/exe).
  std::filesystem::path programFolder;
  // Default "/usr/share/applications".
  std::filesystem::path systemApplicationsFolder;
};

class LocalMcpClientRegistrar {
 public:
  static constexpr std::string_view kServerName = "halvern";

  explicit LocalMcpClientRegistrar(LocalMcpRegistrarEnvironment environment = {});

  // HALVERN_MCP_SOCKET_PATH when set and not empty, else "$HOME/.halvern/mcp.sock" (the
  // engine's own choice without a home is the temporary folder's).
  [[nodiscard]] std::string defaultSocketPath() const;
  // `halvern-mcp` beside the program, else "../libexec/halvern/halvern-mcp" from there;
  // only an executable regular file counts.
  [[nodiscard]] std::optional<std::string> bundledProxyCommandPath() const;
  [[nodiscard]] std::string homeFolder() const;
  // Absolute paths; ChatGPT has no configuration file.
  [[nodiscard]] std::optional<std::string> configPath(LocalMcpClient client) const;
  [[nodiscard]] std::optional<std::string> supportMarkerPath(LocalMcpClient client) const;

  [[nodiscard]] static std::string configSnippet(LocalMcpClient client, const std::string& commandPath,
                                                 const std::string& socketPath);

  // The four statuses in client order; none when entered again while one runs.
  [[nodiscard]] std::optional<LocalMcpClientStatusList> inspectStatuses() const;
  [[nodiscard]] LocalMcpClientRegistrationStatus status(LocalMcpClient client,
                                                        const std::optional<std::string>& commandPath,
                                                        const std::string& socketPath) const;
  [[nodiscard]] bool isInstalled(LocalMcpClient client) const;

  // Runs "/usr/bin/env" with the arguments, both outputs on pipes of their own. An AI
  // client's tool (`claude`) runs with the switches that turn off its telemetry, its
  // automatic updates and its other non-essential traffic (kClaudeQuietSwitches). Past
  // the timeout the command gets SIGTERM, then SIGKILL 0.25 s later, and the result is
  // commandTimedOut.
  [[nodiscard]] static RegistrationResult<CommandResult> runCommand(
      const std::vector<std::string>& arguments, std::chrono::milliseconds timeout);

  // A missing file or one of white space only is the empty object; text that is not
  // UTF-8 is a read failure; a root other than an object is invalidJsonRoot.
  [[nodiscard]] static RegistrationResult<nlohmann::json> loadJsonObject(const std::filesystem::path& path);

  [[nodiscard]] RegistrationResult<LocalMcpClientRegistrationState> claudeRegistrationState(
      const std::string& commandPath, const std::string& socketPath) const;
  [[nodiscard]] RegistrationResult<LocalMcpClientRegistrationState> claudeCliRegistrationState(
      const std::string& commandPath, const std::string& socketPath) const;
  [[nodiscard]] static bool isClaudeCliRegistered(std::string_view standardOutput,
                                                  const std::string& commandPath,
                                                  const std::string& socketPath);
  // Whether the output of a failed `claude mcp get halvern` says no such server exists,
  // in the words of old or new tools: "No MCP server found with name: halvern" or
  // "No MCP server named "halvern"", in any case, the name quoted or not.
  [[nodiscard]] static bool isClaudeCliNotRegisteredAnswer(std::string_view output);
  [[nodiscard]] RegistrationResult<LocalMcpClientRegistrationState> codexRegistrationState(
      const std::string& commandPath, const std::string& socketPath) const;

  // Writes the registration of every installed client that allows it; none when entered
  // again while one runs.
  [[nodiscard]] std::optional<LocalMcpClientRegistrationReport> registerSupportedClients() const;
  // Each returns true when it changed the client's configuration, false when the
  // registration was in place.
  [[nodiscard]] RegistrationResult<bool> upsertClaudeRegistration(const std::string& commandPath,
                                                                  const std::string& socketPath) const;
  [[nodiscard]] RegistrationResult<bool> upsertClaudeCliRegistration(const std::string& commandPath,
                                                                     const std::string& socketPath) const;
  [[nodiscard]] RegistrationResult<bool> upsertCodexRegistration(const std::string& commandPath,
                                                                 const std::string& socketPath) const;
  // Whether a [mcp_servers.halvern] block holds a subtable or a key other than command
  // and args.
  [[nodiscard]] static bool hasNestedSubtableOrUnknownKeys(std::string_view block);

  // A TOML basic string: quotes, backslashes and control characters escaped.
  [[nodiscard]] static std::string tomlBasicString(std::string_view text);
  // A word a POSIX shell reads back as text: kept as it is when made of
  // A-Za-z0-9/._+,:@%=- only, else single-quoted.
  [[nodiscard]] static std::string shellWord(std::string_view text);

 private:
  [[nodiscard]] std::optional<std::string> variable(std::string_view name) const;
  [[nodiscard]] std::string configHome() const;
  [[nodiscard]] std::string dataHome() const;
  [[nodiscard]] std::optional<std::string_view> desktopEntry(LocalMcpClient client) const;
  // The client's configuration path, its missing folders made (0700).
  [[nodiscard]] RegistrationResult<std::filesystem::path> configPathInFolder(LocalMcpClient client) const;
  [[nodiscard]] RegistrationResult<LocalMcpClientRegistrationState> checkState(
      LocalMcpClient client, const std::string& commandPath, const std::string& socketPath) const;

  LocalMcpRegistrarEnvironment environment_;
  mutable bool busy_ = false;
};

// Writes text as the file at path atomically: a symbolic link is followed to its target,
// the old mode is kept (0600 for a new file), missing folders are made 0700, and the data
// and the rename reach the disk before it returns.
[[nodiscard]] std::expected<void, std::string> writeConfigFileAtomically(const std::filesystem::path& path,
                                                                         std::string_view text);

}  // namespace halvern_ui
