/*
 * Finds out which local AI clients are present and whether each already launches the Halvern
 * bridge, then turns that into status rows, paste-in snippets and a registration report. Both
 * passes, inspectStatuses and registerSupportedClients, look up the bridge's path and the socket
 * path once and hand the two strings down; a client counts as registered when its own
 * configuration holds exactly those strings. status goes from isInstalled through checkState to
 * one reader per client: parsed JSON for Claude Desktop, raw text for Codex, the `claude` tool's
 * output for Claude CLI. Failures travel as RegistrationError values and end as text in a row's
 * detail or the report's failures. The passes share busy_, so registration has to release it
 * before it inspects again.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "halvern/model/json_format.h"
#include "halvern/platform/os_error.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"
#include "halvern/ui/format/platform_json.h"
#include "halvern/ui/mcp/local_mcp_client_registrar.h"
#include "registrar_internal.h"

namespace halvern_ui {
namespace fs = std::filesystem;

namespace {

// Restores the flag on every way out of a pass.
class BusyGuard {
 public:
  // Does not nest: the destructor writes false rather than the earlier value, so a pass tests the
  // flag first and builds a guard only when it is clear.
  explicit BusyGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyGuard() { flag_ = false; }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  bool& flag_;
};

// stat follows symbolic links, so a link to the bridge counts. The regular-file test is needed
// because a folder usually has its execute bit set and would pass access alone.
bool isExecutableRegularFile(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The error_code overload keeps a lookup failure from throwing; a path that cannot be examined, or
// a link whose target is gone, counts as absent.
bool pathExists(const std::string& path) {
  std::error_code error;
  return fs::exists(path, error);
}

}  // namespace

namespace registrar_detail {

// Returns a view into text, so the text must outlive it. With blanks as the set, "  ab " gives
// first = 2 and last = 3, hence a length of 2; text made only of those characters gives an empty
// view.
std::string_view trim(std::string_view text, std::string_view characters) {
  const auto first = text.find_first_not_of(characters);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

// Three outcomes that callers must keep apart: an error (the file may hold something we could not
// see), an empty optional (no file), and the text, which may itself be empty. Reporting an
// unreadable file as missing would make it look free to be written anew.
RegistrationResult<std::optional<std::string>> readUtf8File(const fs::path& path) {
  std::error_code error;
  if (!fs::exists(path, error)) {
    // A lookup that fails for another reason, such as a folder that may not be searched, says
    // nothing about whether the file exists, so it is an error and not "no file".
    if (error && error != std::errc::no_such_file_or_directory) {
      return std::unexpected(RegistrationError::platform(error.message()));
    }
    return std::optional<std::string>();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::unexpected(RegistrationError::platform(
        "The file " + path.string() + " could not be opened: " + halvern_platform::os_error_text(errno) + "."));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::unexpected(RegistrationError::platform("The file " + path.string() + " could not be read."));
  }
  if (!halvern_platform::is_valid_utf8(bytes)) {
    return std::unexpected(
        RegistrationError::platform("The file " + path.string() + " is not valid UTF-8 text."));
  }
  return std::optional<std::string>(std::move(bytes));
}

// Finds the block by text, not by parsing TOML. It runs from the header up to the next line that
// begins with "[", leaving out the newline before it, or to the end of the text. In
// "[mcp_servers.halvern]\ncommand = 1\n[other]" the view ends after "1". The view points into
// text, and a subtable's own header also ends the block.
std::optional<std::string_view> codexBlock(std::string_view text) {
  const auto start = text.find("[mcp_servers.halvern]");
  if (start == std::string_view::npos) return std::nullopt;
  const auto end = text.find("\n[", start + 1);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// codexBlockMatches looks for these same two lines, spacing included. Change the layout in one
// place only and a block made here stops being recognized as registered. There is no trailing
// newline.
std::string codexBlockLines(const std::string& commandPath, const std::string& socketPath) {
  return "[mcp_servers.halvern]\ncommand = " + LocalMcpClientRegistrar::tomlBasicString(commandPath) +
         "\nargs = [" + LocalMcpClientRegistrar::tomlBasicString(socketPath) + "]";
}

}  // namespace registrar_detail

using namespace registrar_detail;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a client is added; the return after it only serves values outside the enum.
std::string_view localMcpClientIdentifier(LocalMcpClient client) {
  switch (client) {
    case LocalMcpClient::ClaudeDesktop: return "claudeDesktop";
    case LocalMcpClient::ClaudeCli: return "claudeCli";
    case LocalMcpClient::Codex: return "codex";
    case LocalMcpClient::ChatGpt: return "chatgpt";
  }
  return {};
}

std::string_view localMcpClientDisplayName(LocalMcpClient client) {
  switch (client) {
    case LocalMcpClient::ClaudeDesktop: return "Claude Desktop";
    case LocalMcpClient::ClaudeCli: return "Claude CLI";
    case LocalMcpClient::Codex: return "Codex";
    case LocalMcpClient::ChatGpt: return "ChatGPT";
  }
  return {};
}

// Searches through localMcpClientIdentifier, so the two directions cannot drift apart. A client
// left out of kLocalMcpClients is not found here. The match is case-sensitive: "chatgpt" is found,
// "ChatGPT" is not.
std::optional<LocalMcpClient> localMcpClientFromIdentifier(std::string_view identifier) {
  for (const auto client : kLocalMcpClients) {
    if (localMcpClientIdentifier(client) == identifier) return client;
  }
  return std::nullopt;
}

std::string_view registrationStateText(LocalMcpClientRegistrationState state) {
  switch (state) {
    case LocalMcpClientRegistrationState::Registered: return "registered";
    case LocalMcpClientRegistrationState::AvailableForAutomaticRegistration:
      return "availableForAutomaticRegistration";
    case LocalMcpClientRegistrationState::ManualConfigurationRequired: return "manualConfigurationRequired";
    case LocalMcpClientRegistrationState::Unavailable: return "unavailable";
    case LocalMcpClientRegistrationState::NotInstalled: return "notInstalled";
  }
  return {};
}

// For example "ok\n" and " warn " give "ok\nwarn"; with an empty standard output the result is
// "warn" alone, without a leading newline.
std::string CommandResult::combinedOutput() const {
  std::string out;
  for (const std::string_view part : {halvern_platform::trim(standardOutput), halvern_platform::trim(standardError)}) {
    if (part.empty()) continue;
    if (!out.empty()) out += '\n';
    out += part;
  }
  return out;
}

RegistrationError RegistrationError::platform(std::string description) {
  return {Kind::Platform, std::move(description)};
}
RegistrationError RegistrationError::invalidJsonRoot(const std::string& path) {
  return {Kind::InvalidJsonRoot, "Expected a JSON object at " + path + "."};
}
// The description is shown behind a lead-in, so it has to read on from one: status puts "Claude
// CLI registration could not be checked: " before it, and the registration report puts "Claude
// CLI: ".
RegistrationError RegistrationError::commandFailed(const std::string& command, const std::string& output) {
  return {Kind::CommandFailed, command + " failed. " + output};
}
RegistrationError RegistrationError::commandTimedOut(const std::string& command) {
  return {Kind::CommandTimedOut, command + " timed out."};
}
RegistrationError RegistrationError::manualConfigurationRequired(std::string message) {
  return {Kind::ManualConfigurationRequired, std::move(message)};
}

// Fills in only the members left empty, so a caller can replace one and keep the real others. From
// here on both functions can be called without a check.
LocalMcpClientRegistrar::LocalMcpClientRegistrar(LocalMcpRegistrarEnvironment environment)
    : environment_(std::move(environment)) {
  if (!environment_.environment) environment_.environment = halvern_platform::process_environment();
  if (!environment_.runCommand) environment_.runCommand = &LocalMcpClientRegistrar::runCommand;
  if (environment_.programFolder.empty()) {
    std::error_code error;
    // On Linux this link names the running program's file. If it cannot be read the folder stays
    // empty, bundledProxyCommandPath finds no bridge, and installed clients are shown as
    // Unavailable.
    const auto self = fs::read_symlink("/proc/self/exe", error);
    if (!error) environment_.programFolder = self.parent_path();
  }
  if (environment_.systemApplicationsFolder.empty()) {
    environment_.systemApplicationsFolder = "/usr/share/applications";
  }
}

std::optional<std::string> LocalMcpClientRegistrar::variable(std::string_view name) const {
  return environment_.environment(name);
}

std::string LocalMcpClientRegistrar::homeFolder() const {
  const auto home = halvern_platform::home_folder(environment_.environment);
  return home ? home->string() : std::string();
}

std::string LocalMcpClientRegistrar::configHome() const {
  // Only an absolute value counts, as the XDG rules say.
  if (auto value = variable("XDG_CONFIG_HOME"); value && !value->empty() && value->front() == '/') return *value;
  return homeFolder() + "/.config";
}

// Follows configHome's rule: XDG_DATA_HOME=share is relative and therefore ignored, which gives
// ~/.local/share.
std::string LocalMcpClientRegistrar::dataHome() const {
  if (auto value = variable("XDG_DATA_HOME"); value && !value->empty() && value->front() == '/') return *value;
  return homeFolder() + "/.local/share";
}

// An empty variable counts as unset. The result is compared as text with what the clients have
// stored, so a changed variable makes a client registered with the former path read as available
// for registration again.
std::string LocalMcpClientRegistrar::defaultSocketPath() const {
  if (auto value = variable("HALVERN_MCP_SOCKET_PATH"); value && !value->empty()) return *value;
  return homeFolder() + "/.halvern/mcp.sock";
}

std::optional<std::string> LocalMcpClientRegistrar::bundledProxyCommandPath() const {
  if (environment_.programFolder.empty()) return std::nullopt;
  for (const fs::path& candidate : {environment_.programFolder / "halvern-mcp",
                                   environment_.programFolder / "../libexec/halvern/halvern-mcp"}) {
    // The first match wins, so a bridge beside the program is preferred. Normalizing turns
    // "/opt/h/bin/../libexec/halvern/halvern-mcp" into "/opt/h/libexec/halvern/halvern-mcp". The
    // same spelling is needed on every run because the state checks compare this path character by
    // character; symbolic links in it are not resolved.
    if (isExecutableRegularFile(candidate)) return candidate.lexically_normal().string();
  }
  return std::nullopt;
}

std::optional<std::string> LocalMcpClientRegistrar::configPath(LocalMcpClient client) const {
  switch (client) {
    case LocalMcpClient::ClaudeDesktop: return configHome() + "/Claude/claude_desktop_config.json";
    case LocalMcpClient::ClaudeCli: return homeFolder() + "/.claude.json";
    case LocalMcpClient::Codex: return homeFolder() + "/.codex/config.toml";
    case LocalMcpClient::ChatGpt: return std::nullopt;
  }
  return std::nullopt;
}

// The path whose mere existence proves the client is installed. Claude CLI has none because
// isInstalled asks the tool itself.
std::optional<std::string> LocalMcpClientRegistrar::supportMarkerPath(LocalMcpClient client) const {
  switch (client) {
    case LocalMcpClient::ClaudeDesktop:
    case LocalMcpClient::Codex: return configPath(client);
    case LocalMcpClient::ClaudeCli: return std::nullopt;
    case LocalMcpClient::ChatGpt: return configHome() + "/ChatGPT";
  }
  return std::nullopt;
}

std::optional<std::string_view> LocalMcpClientRegistrar::desktopEntry(LocalMcpClient client) const {
  switch (client) {
    case LocalMcpClient::ClaudeDesktop: return "claude-desktop.desktop";
    case LocalMcpClient::Codex: return "codex.desktop";
    case LocalMcpClient::ChatGpt: return "chatgpt.desktop";
    case LocalMcpClient::ClaudeCli: return std::nullopt;
  }
  return std::nullopt;
}

// Claude CLI is judged by running it: a command that cannot be run, times out or exits with
// another status than 0 means not installed. For the others one sign is enough, the marker first
// and then a desktop entry in the system's or the user's folder.
bool LocalMcpClientRegistrar::isInstalled(LocalMcpClient client) const {
  if (client == LocalMcpClient::ClaudeCli) {
    // This wait of up to 3 s comes before the 5 s one in claudeCliRegistrationState, so the
    // timeouts for a single Claude CLI row add up to 8 s on the caller's thread.
    auto result = environment_.runCommand({"claude", "--version"}, std::chrono::seconds(3));
    return result && result->terminationStatus == 0;
  }
  if (auto marker = supportMarkerPath(client); marker && pathExists(*marker)) return true;
  const auto entry = desktopEntry(client);
  if (!entry) return false;
  return pathExists((environment_.systemApplicationsFolder / *entry).string()) ||
         pathExists(dataHome() + "/applications/" + std::string(*entry));
}

std::string LocalMcpClientRegistrar::tomlBasicString(std::string_view text) {
  // A TOML basic string takes JSON's escapes, and DEL must be escaped too.
  std::string json;
  // The surrounding quotes are part of what is appended, which is why callers join the result to
  // "command = " without adding their own.
  halvern_model::append_json_string(json, text);
  std::string out;
  out.reserve(json.size());
  for (const char c : json) {
    if (c == '\x7F') {
      out += "\\u007F";
    } else {
      out += c;
    }
  }
  return out;
}

std::string LocalMcpClientRegistrar::shellWord(std::string_view text) {
  // Empty text is not plain: unquoted it would vanish from the command line and shift the
  // arguments, so it becomes ''.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("/._+,:@%=-").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(text);
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
      // written, and a new quote is opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

// The text to paste by hand, in the form each client reads: a shell command, a TOML block, or a
// JSON object. Each form needs its own escaping, so the paths must arrive here raw.
std::string LocalMcpClientRegistrar::configSnippet(LocalMcpClient client, const std::string& commandPath,
                                                   const std::string& socketPath) {
  switch (client) {
    case LocalMcpClient::ClaudeCli:
      // The "--" ends the options of `claude mcp add`, so what follows is taken as the command to
      // register and its argument.
      return "claude mcp add --scope user halvern -- " + shellWord(commandPath) + " " + shellWord(socketPath);
    case LocalMcpClient::Codex: return codexBlockLines(commandPath, socketPath);
    case LocalMcpClient::ClaudeDesktop:
    case LocalMcpClient::ChatGpt: {
      // The argument list is built with an explicit array because a braced list with a single
      // string could also be read as that string, and claudeEntryMatches accepts nothing but an
      // array.
      const nlohmann::json root = {
          {"mcpServers", {{kServerName, {{"command", commandPath}, {"args", nlohmann::json::array({socketPath})}}}}}};
      auto text = writePlatformJson(root);
      return text ? std::move(*text) : std::string();
    }
  }
  return {};
}

// The result is an object whenever there is one, so callers can look up keys without testing the
// root. Missing and blank files give an empty object, in which claudeEntryMatches finds no entry,
// so the client reads as available and not as broken.
RegistrationResult<nlohmann::json> LocalMcpClientRegistrar::loadJsonObject(const fs::path& path) {
  auto text = readUtf8File(path);
  if (!text) return std::unexpected(text.error());
  if (!*text || halvern_platform::trim(**text).empty()) return nlohmann::json::object();
  auto parsed = readPlatformJson(**text);
  if (!parsed) {
    return std::unexpected(RegistrationError::platform("The data in " + path.string() +
                                                       " is not valid JSON: " + parsed.error()));
  }
  if (!parsed->is_object()) return std::unexpected(RegistrationError::invalidJsonRoot(path.string()));
  return std::move(*parsed);
}

namespace registrar_detail {

// Each level is tested for being an object before it is searched, so a configuration of another
// shape is "no match" and not an exception. Other keys in the entry, such as an environment, do
// not prevent a match.
bool claudeEntryMatches(const nlohmann::json& root, const std::string& commandPath,
                        const std::string& socketPath) {
  const auto servers = root.find("mcpServers");
  if (servers == root.end() || !servers->is_object()) return false;
  const auto entry = servers->find(LocalMcpClientRegistrar::kServerName);
  if (entry == servers->end() || !entry->is_object()) return false;
  const auto command = entry->find("command");
  const auto args = entry->find("args");
  // is_string has to come before get_ref, which throws on another type. The arguments must be
  // exactly the one socket path: ["/a.sock"] matches "/a.sock", while ["/a.sock", "-v"] does not.
  return command != entry->end() && command->is_string() && command->get_ref<const std::string&>() == commandPath &&
         args != entry->end() && *args == nlohmann::json::array({socketPath});
}

// Compares text, not TOML values: the paths are escaped the way codexBlockLines writes them. The
// closing bracket is part of the search, so a list with a further argument does not match. An
// equivalent block with other spacing, such as command="/x", reads as not registered.
bool codexBlockMatches(std::string_view text, const std::string& commandPath, const std::string& socketPath) {
  const auto block = codexBlock(text);
  if (!block) return false;
  const std::string command = "command = " + LocalMcpClientRegistrar::tomlBasicString(commandPath);
  const std::string args = "args = [" + LocalMcpClientRegistrar::tomlBasicString(socketPath) + "]";
  return block->find(command) != std::string_view::npos && block->find(args) != std::string_view::npos;
}

}  // namespace registrar_detail

RegistrationResult<LocalMcpClientRegistrationState> LocalMcpClientRegistrar::claudeRegistrationState(
    const std::string& commandPath, const std::string& socketPath) const {
  // configPath has a value for this client whatever the environment holds, so it is dereferenced
  // without a test.
  auto root = loadJsonObject(*configPath(LocalMcpClient::ClaudeDesktop));
  if (!root) return std::unexpected(root.error());
  return claudeEntryMatches(*root, commandPath, socketPath)
             ? LocalMcpClientRegistrationState::Registered
             : LocalMcpClientRegistrationState::AvailableForAutomaticRegistration;
}

// Reads the lines that `claude mcp get` prints. The command must equal the whole rest of its line,
// while the socket path only has to be one of the words after "Args:". Both must be seen; output
// with neither line means not registered.
bool LocalMcpClientRegistrar::isClaudeCliRegistered(std::string_view standardOutput, const std::string& commandPath,
                                                    const std::string& socketPath) {
  bool commandMatches = false;
  bool argsMatch = false;
  constexpr std::string_view kBlanks = " \t";
  halvern_platform::for_each_line(standardOutput, [&](std::string_view rawLine) {
    const auto line = trim(rawLine, kBlanks);
    if (line.starts_with("Command:")) {
      commandMatches = trim(line.substr(8), kBlanks) == commandPath;
    } else if (line.starts_with("Args:")) {
      // Starts afresh on each such line, so when several appear the last one decides, as it does
      // for the command.
      argsMatch = false;
      std::istringstream words{std::string(trim(line.substr(5), kBlanks))};
      for (std::string word; words >> word;) {
        if (word == socketPath) argsMatch = true;
      }
    }
  });
  return commandMatches && argsMatch;
}

bool LocalMcpClientRegistrar::isClaudeCliNotRegisteredAnswer(std::string_view output) {
  std::string lowered(output);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The lowering above lets the leads and kServerName, all written in lower case, match an answer
  // in any case. Its unsigned char parameter matters, since tolower is undefined for the negative
  // values that non-ASCII bytes can have.
  const std::string_view text = lowered;
  const auto nameCharacter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
  // Without quotes the name ends where no name can go on: "halvern." ends a sentence,
  // "halvern.old" and "halvern-2" are other servers.
  const auto nameEnds = [&](std::string_view rest) {
    // Traced after the name: "" and ". Try again" end it, the second because a space follows the
    // dot; ".old" and "-2" go on with it, so the answer is about another server.
    if (rest.empty() || (!nameCharacter(rest.front()) && rest.front() != '.')) return true;
    return rest.front() == '.' && (rest.size() == 1 || !nameCharacter(rest[1]));
  };
  // Older tools answer "found with name: halvern", newer ones "named "halvern"".
  for (const std::string_view lead : {"no mcp server found with name: ", "no mcp server named "}) {
    // Goes on past a mention of another server, so an earlier sentence about "halvern-2" does not
    // hide a later one about halvern.
    for (auto at = text.find(lead); at != std::string_view::npos; at = text.find(lead, at + 1)) {
      std::string_view rest = text.substr(at + lead.size());
      const bool quoted = rest.starts_with('"') || rest.starts_with('\'');
      const char quote = quoted ? rest.front() : '\0';
      if (quoted) rest.remove_prefix(1);
      if (!rest.starts_with(kServerName)) continue;
      rest.remove_prefix(kServerName.size());
      // A quoted name must be closed by the same quote right after it: for "halvern-2" in quotes
      // the rest begins with "-", so it is passed over.
      if (quoted ? rest.starts_with(quote) : nameEnds(rest)) return true;
    }
  }
  return false;
}

RegistrationResult<LocalMcpClientRegistrationState> LocalMcpClientRegistrar::claudeCliRegistrationState(
    const std::string& commandPath, const std::string& socketPath) const {
  auto result = environment_.runCommand({"claude", "mcp", "get", "halvern"}, std::chrono::seconds(5));
  if (!result) return std::unexpected(result.error());
  // The tool also fails when it merely does not know the server, and that is the normal state
  // before registration. Only that answer becomes "available"; another failure stays an error, so
  // a broken tool is not mistaken for an unregistered one. Both outputs are searched, as the
  // answer may be on either.
  if (result->terminationStatus != 0) {
    const std::string output = result->combinedOutput();
    if (isClaudeCliNotRegisteredAnswer(output)) return LocalMcpClientRegistrationState::AvailableForAutomaticRegistration;
    return std::unexpected(RegistrationError::commandFailed("claude mcp get halvern", output));
  }
  return isClaudeCliRegistered(result->standardOutput, commandPath, socketPath)
             ? LocalMcpClientRegistrationState::Registered
             : LocalMcpClientRegistrationState::AvailableForAutomaticRegistration;
}

RegistrationResult<LocalMcpClientRegistrationState> LocalMcpClientRegistrar::codexRegistrationState(
    const std::string& commandPath, const std::string& socketPath) const {
  auto text = readUtf8File(*configPath(LocalMcpClient::Codex));
  if (!text) return std::unexpected(text.error());
  // No file is no obstacle to registering; only a file that exists and cannot be read is an error.
  if (!*text) return LocalMcpClientRegistrationState::AvailableForAutomaticRegistration;
  return codexBlockMatches(**text, commandPath, socketPath)
             ? LocalMcpClientRegistrationState::Registered
             : LocalMcpClientRegistrationState::AvailableForAutomaticRegistration;
}

// The one place that picks a reader for a client. Reading never changes a configuration, so status
// can call it at will.
RegistrationResult<LocalMcpClientRegistrationState> LocalMcpClientRegistrar::checkState(
    LocalMcpClient client, const std::string& commandPath, const std::string& socketPath) const {
  switch (client) {
    case LocalMcpClient::ClaudeDesktop: return claudeRegistrationState(commandPath, socketPath);
    case LocalMcpClient::ClaudeCli: return claudeCliRegistrationState(commandPath, socketPath);
    case LocalMcpClient::Codex: return codexRegistrationState(commandPath, socketPath);
    case LocalMcpClient::ChatGpt: break;
  }
  return LocalMcpClientRegistrationState::ManualConfigurationRequired;
}

namespace {

// The detail sentences of an installed client with the bridge present.
struct DetailTexts {
  std::string_view unreadable;  // followed by the error's description
  std::string_view registered;
  std::string_view available;
};

// ChatGPT gets empty texts, which are not shown because status returns before it asks for them.
DetailTexts detailTexts(LocalMcpClient client) {
  switch (client) {
    case LocalMcpClient::ClaudeDesktop:
      return {"Claude Desktop config could not be read: ",
              "Claude Desktop is configured to launch Halvern's bundled MCP proxy.",
              "Claude Desktop has a stable user-owned MCP config file and can be registered automatically."};
    case LocalMcpClient::ClaudeCli:
      return {"Claude CLI registration could not be checked: ",
              "Claude CLI is configured to launch Halvern via `claude mcp`.",
              "Claude CLI has its own MCP registry and can be registered automatically."};
    case LocalMcpClient::Codex:
      return {"Codex config could not be read: ",
              "Codex is configured to launch Halvern's bundled MCP proxy via ~/.codex/config.toml.",
              "Codex has a stable user-owned MCP config surface and can be registered automatically."};
    case LocalMcpClient::ChatGpt: break;
  }
  return {};
}

}  // namespace

// The tests run in a fixed order, each relying on the one before: installed, bridge present, then
// the client's configuration. The order also saves work, as no configuration is read for a client
// that is absent or could not be given a bridge.
LocalMcpClientRegistrationStatus LocalMcpClientRegistrar::status(LocalMcpClient client,
                                                                 const std::optional<std::string>& commandPath,
                                                                 const std::string& socketPath) const {
  LocalMcpClientRegistrationStatus out;
  out.id = std::string(localMcpClientIdentifier(client));
  const std::string name(localMcpClientDisplayName(client));
  out.displayName = name;
  out.isInstalled = isInstalled(client);
  out.configPath = configPath(client);
  out.supportsAutomaticRegistration = client != LocalMcpClient::ChatGpt;
  if (!out.isInstalled) {
    out.state = LocalMcpClientRegistrationState::NotInstalled;
    out.detail = name + " is not installed locally.";
    return out;
  }
  if (!commandPath) {
    out.state = LocalMcpClientRegistrationState::Unavailable;
    out.detail = "Halvern MCP registration requires the `halvern-mcp` helper installed with the application.";
    return out;
  }
  // Set before the state is checked, so the user can still configure the client by hand when its
  // configuration turns out to be unreadable.
  out.manualSnippet = configSnippet(client, *commandPath, socketPath);
  if (client == LocalMcpClient::ChatGpt) {
    out.state = LocalMcpClientRegistrationState::ManualConfigurationRequired;
    out.detail = name +
                 " is installed, but Halvern does not know a stable writable MCP config surface for it yet. "
                 "Use the generic MCP snippet when that client exposes MCP settings.";
    // There is no configuration file to name, so the row shows the client's folder under the
    // configuration home instead.
    out.configPath = supportMarkerPath(client);
    return out;
  }
  const auto state = checkState(client, *commandPath, socketPath);
  // A failed check holds no state, so state is tested before it is dereferenced. The failure then
  // becomes Unavailable, with the reason in the detail.
  const bool registered = state && *state == LocalMcpClientRegistrationState::Registered;
  if (state) out.state = *state;
  else out.state = LocalMcpClientRegistrationState::Unavailable;
  const DetailTexts texts = detailTexts(client);
  // Two texts suffice for a successful check, because for the three clients that get here
  // checkState answers either Registered or AvailableForAutomaticRegistration.
  out.detail = !state ? std::string(texts.unreadable) + state.error().description
                      : std::string(registered ? texts.registered : texts.available);
  return out;
}

std::optional<LocalMcpClientStatusList> LocalMcpClientRegistrar::inspectStatuses() const {
  // No value means "a pass is running", which callers must not take for an empty list of clients.
  if (busy_) return std::nullopt;
  BusyGuard guard(busy_);
  const auto commandPath = bundledProxyCommandPath();
  const auto socketPath = defaultSocketPath();
  LocalMcpClientStatusList statuses;
  for (const auto client : kLocalMcpClients) statuses.push_back(status(client, commandPath, socketPath));
  return statuses;
}

// Clients are handled independently: one failure is noted and the next client still gets its turn.
// A client that is not installed is skipped without a message, whereas a missing bridge gives one
// failure for each installed client.
std::optional<LocalMcpClientRegistrationReport> LocalMcpClientRegistrar::registerSupportedClients() const {
  if (busy_) return std::nullopt;
  LocalMcpClientRegistrationReport report;
  {
    BusyGuard guard(busy_);
    const auto commandPath = bundledProxyCommandPath();
    const auto socketPath = defaultSocketPath();
    for (const auto client : {LocalMcpClient::ClaudeDesktop, LocalMcpClient::ClaudeCli, LocalMcpClient::Codex}) {
      if (!isInstalled(client)) continue;
      const std::string name(localMcpClientDisplayName(client));
      if (!commandPath) {
        report.failures.push_back(name + ": Halvern MCP helper is not installed with the application.");
        continue;
      }
      // An error goes to the failures and true to the registered names. False leaves no trace in
      // either list, since the registration was already in place.
      const auto written = client == LocalMcpClient::ClaudeDesktop ? upsertClaudeRegistration(*commandPath, socketPath)
                           : client == LocalMcpClient::ClaudeCli   ? upsertClaudeCliRegistration(*commandPath, socketPath)
                                                                   : upsertCodexRegistration(*commandPath, socketPath);
      if (!written) {
        report.failures.push_back(name + ": " + written.error().description);
      } else if (*written) {
        report.registeredClients.push_back(name);
      }
    }
  }
  // Has to stay outside the guard's block: with busy_ still set, inspectStatuses would return
  // nothing and the report would carry no statuses. Running it after the writes makes the rows
  // show their effect, at the price of calling the `claude` tool again.
  auto statuses = inspectStatuses();
  if (statuses) report.statuses = std::move(*statuses);
  return report;
}

}  // namespace halvern_ui
