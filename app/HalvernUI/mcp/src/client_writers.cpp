/*
 * Adds or updates the server entry in two clients' config files and, for a third, through that
 * client's own command. The three upsert methods share a contract: false means the entry was
 * already right and nothing was changed, true means it was written, and an error carries the
 * reason. The two file-based ones prepare the folder, load the file, build the complete new text
 * in memory and only then hand it to the shared writer, so an error before that point leaves the
 * config file as it was.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "halvern/platform/os_error.h"
#include "halvern/platform/private_file.h"
#include "halvern/platform/text.h"
#include "halvern/ui/format/platform_json.h"
#include "halvern/ui/mcp/local_mcp_client_registrar.h"
#include "registrar_internal.h"

namespace halvern_ui {
namespace fs = std::filesystem;
using namespace registrar_detail;

namespace {

constexpr int kMaxLinkHops = 40;
constexpr unsigned kNewFileMode = 0600;

// The file a path finally names, its symbolic links followed (a dangling one to the file
// it would create).
std::expected<fs::path, std::string> resolveLinks(fs::path path) {
  // Each pass examines one path, so 39 chained links ending in a file resolve on the fortieth
  // pass, while 40 links, or a loop, run out of passes and give the ELOOP text.
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return path;
      return std::unexpected(path.string() + ": " + halvern_platform::os_error_text(errno));
    }
    if (!S_ISLNK(st.st_mode)) return path;
    std::error_code error;
    const fs::path target = fs::read_symlink(path, error);
    if (error) return std::unexpected(path.string() + ": " + error.message());
    // A relative target counts from the folder that holds the link, not from the working
    // directory: /a/b/c.json pointing to ../d.json becomes /a/b/../d.json, still with its "..".
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return std::unexpected(path.string() + ": " + halvern_platform::os_error_text(ELOOP));
}

}  // namespace

// Replaces the whole file with the text, creating it if absent. Links are resolved first so that
// the replacement takes the name of the real file and a linked config path stays a link.
std::expected<void, std::string> writeConfigFileAtomically(const fs::path& path, std::string_view text) {
  auto target = resolveLinks(path);
  if (!target) return std::unexpected(target.error());
  // The folder by its real path: a relative link may climb out through "..".
  std::error_code error;
  const fs::path folderPath = fs::weakly_canonical(target->parent_path(), error);
  if (error) return std::unexpected(target->parent_path().string() + ": " + error.message());
  auto folder = halvern_platform::PrivateFolder::create(folderPath);
  if (!folder) return std::unexpected(folder.error());
  // A file that does not exist yet gets 0600; an existing one keeps its own permissions.
  unsigned mode = kNewFileMode;
  struct stat st {};
  if (::stat(target->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return std::unexpected(target->string() + ": " + std::string(halvern_platform::kNotRegularFileError));
    // The mask drops the file type bits and keeps the permission bits, so 0100644 becomes 0644.
    mode = st.st_mode & 07777;
  }
  auto replacement = halvern_platform::ReplacementFile::create(*folder, target->filename().string());
  if (!replacement) return std::unexpected(replacement.error());
  // The mode is set before the text is written, so the content is not held under other permissions
  // in between. The commit comes last, after both have succeeded.
  if (auto done = replacement->set_mode(mode); !done) return std::unexpected(done.error());
  if (auto done = replacement->write(text); !done) return std::unexpected(done.error());
  if (auto done = replacement->commit(); !done) return std::unexpected(done.error());
  return {};
}

// Creates the client's config folder before returning the path, so later steps can rely on it.
// configPath must hold a value for the given client, because its result is dereferenced unchecked.
RegistrationResult<fs::path> LocalMcpClientRegistrar::configPathInFolder(LocalMcpClient client) const {
  const fs::path path = *configPath(client);
  auto folder = halvern_platform::PrivateFolder::create(path.parent_path());
  if (!folder) return std::unexpected(RegistrationError::platform(folder.error()));
  return path;
}

RegistrationResult<bool> LocalMcpClientRegistrar::upsertClaudeRegistration(const std::string& commandPath,
                                                                           const std::string& socketPath) const {
  const auto located = configPathInFolder(LocalMcpClient::ClaudeDesktop);
  if (!located) return std::unexpected(located.error());
  const fs::path& path = *located;
  auto root = loadJsonObject(path);
  if (!root) return std::unexpected(root.error());
  if (claudeEntryMatches(*root, commandPath, socketPath)) return false;
  // A missing mcpServers, or one that is not an object, starts as an empty object; otherwise the
  // other servers are copied and carried over.
  nlohmann::json servers = root->contains("mcpServers") && (*root)["mcpServers"].is_object()
                               ? (*root)["mcpServers"]
                               : nlohmann::json::object();
  // Starting from the existing entry keeps its extra keys, such as an env object; only command and
  // args are overwritten.
  nlohmann::json entry = servers.contains(kServerName) && servers[kServerName].is_object() ? servers[kServerName]
                                                                                          : nlohmann::json::object();
  entry["command"] = commandPath;
  entry["args"] = nlohmann::json::array({socketPath});
  servers[kServerName] = std::move(entry);
  (*root)["mcpServers"] = std::move(servers);
  auto text = writePlatformJson(*root);
  if (!text) return std::unexpected(RegistrationError::platform(text.error()));
  if (auto written = writeConfigFileAtomically(path, *text); !written) {
    return std::unexpected(RegistrationError::platform(written.error()));
  }
  return true;
}

// Any state other than Registered leads to a remove followed by an add. The remove's result is
// discarded, so a failure there, for instance with nothing to remove, does not prevent the add.
RegistrationResult<bool> LocalMcpClientRegistrar::upsertClaudeCliRegistration(const std::string& commandPath,
                                                                              const std::string& socketPath) const {
  auto state = claudeCliRegistrationState(commandPath, socketPath);
  if (!state) return std::unexpected(state.error());
  if (*state == LocalMcpClientRegistrationState::Registered) return false;
  (void)environment_.runCommand({"claude", "mcp", "remove", "halvern"}, std::chrono::seconds(5));
  // The "--" ends option parsing, so the two paths are taken as the server's command and its
  // argument.
  auto added = environment_.runCommand({"claude", "mcp", "add", "--scope", "user", "halvern", "--", commandPath, socketPath},
                          std::chrono::seconds(10));
  if (!added) return std::unexpected(added.error());
  // runCommand succeeds whenever the process ran to an end, so a failing exit status has to be
  // checked separately.
  if (added->terminationStatus != 0) {
    return std::unexpected(RegistrationError::commandFailed("claude mcp add", added->combinedOutput()));
  }
  return true;
}

RegistrationResult<bool> LocalMcpClientRegistrar::upsertCodexRegistration(const std::string& commandPath,
                                                                          const std::string& socketPath) const {
  const auto located = configPathInFolder(LocalMcpClient::Codex);
  if (!located) return std::unexpected(located.error());
  const fs::path& path = *located;
  auto read = readUtf8File(path);
  if (!read) return std::unexpected(read.error());
  // A read that succeeds without a value counts as empty text, which leads to the append branch
  // below.
  const std::string old = read->value_or(std::string());
  const std::string lines = codexBlockLines(commandPath, socketPath);
  std::string text = old;
  if (const auto block = codexBlock(old)) {
    // This test comes before the comparison and the replacement because replacing the block would
    // discard settings a user added to it.
    if (hasNestedSubtableOrUnknownKeys(*block)) {
      return std::unexpected(RegistrationError::manualConfigurationRequired(
          "[mcp_servers.halvern] block contains subtables or unknown keys; edit " + path.string() + " by hand."));
    }
    if (halvern_platform::trim(*block) == lines) return false;
    // The block is a view into old, so the pointer difference is its offset. The offset also fits
    // text, which is still an identical copy here.
    const auto start = static_cast<std::size_t>(block->data() - old.data());
    text.replace(start, block->size(), lines);
  } else if (const auto features = old.find("\n[features]"); features != std::string::npos) {
    // The match begins at the newline before the header, so "a = 1", newline, "[features]" becomes
    // "a = 1", the new block, a blank line, then "[features]". A header at the very start of the
    // file has no newline before it and falls to the append branch.
    text.insert(features, "\n" + lines + "\n");
  } else {
    // Closes an unfinished last line first; without this the newline added next would only end
    // that line and leave no blank line before the block.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "\n" + lines + "\n";
  }
  // The edit is textual; a layout it does not foresee (a header in a comment, an indented
  // next table, a server defined with dotted keys or inline) would break or change other
  // settings, so the result must parse to the old settings plus exactly this server.
  if (!codexEditKeepsOtherSettings(old, text, commandPath, socketPath)) {
    return std::unexpected(RegistrationError::manualConfigurationRequired(
        "refusing to edit " + path.string() + ": the change would break or alter other settings; edit it by hand."));
  }
  if (auto written = writeConfigFileAtomically(path, text); !written) {
    return std::unexpected(RegistrationError::platform(written.error()));
  }
  return true;
}

bool LocalMcpClientRegistrar::hasNestedSubtableOrUnknownKeys(std::string_view block) {
  constexpr std::string_view kBlanks = " \t";
  bool found = false;
  halvern_platform::for_each_line(block, [&](std::string_view rawLine) {
    const auto line = trim(rawLine, kBlanks);
    // Returning leaves only the current line, so once something is found the remaining lines are
    // passed over here.
    if (found || line.empty() || line.starts_with("#") || line == "[mcp_servers.halvern]") return;
    if (line.starts_with("[mcp_servers.halvern.")) {
      found = true;
      return;
    }
    const auto equals = line.find('=');
    // Lines without an equals sign, such as the inner lines of an array spread over several lines,
    // are not judged.
    if (equals == std::string_view::npos) return;
    const auto key = trim(line.substr(0, equals), kBlanks);
    // The key is compared as written: env = 1 is reported, and so is command in quotes.
    if (key != "command" && key != "args") found = true;
  });
  return found;
}

}  // namespace halvern_ui
