// XDG autostart entries: the .desktop files of the user's autostart folder, then of
// each configuration folder's, a name seen earlier hiding later files of the same name.
// Entries are read as files; nothing is asked of a session manager.
#include <set>
#include <vector>

#include "halvern/mcp/reports/process/inspection.h"
#include "reports/persistence/scan_parts.h"

namespace halvern_mcp::reports::persistence {
namespace {

using process::inspection::desktop_entry_value;
using process::inspection::desktop_exec_words;

constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

std::string desktop_search_path(const PersistenceHost& host) {
  if (host.environment) {
    if (auto value = host.environment("PATH"); value && !value->empty()) return std::move(*value);
  }
  return std::string(kDefaultPath);
}

// A bare name as found on the search path; kept bare when it is not there.
std::string desktop_resolved(const PersistenceHost& host, std::string name) {
  if (name.find('/') != std::string::npos) return name;
  if (auto found = detail::find_on_path(host.files, name, desktop_search_path(host))) return std::move(*found);
  return name;
}

std::vector<std::string> desktop_command(const PersistenceHost& host, std::string_view text) {
  const auto exec = desktop_entry_value(text, "Exec");
  if (!exec) return {};
  auto words = desktop_exec_words(*exec);
  if (words.empty() || words.front().empty()) return {};
  words.front() = desktop_resolved(host, std::move(words.front()));
  // Launchers that split Exec themselves expand a leading "~/" in its arguments.
  if (const auto home = host.home()) {
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (words[i].starts_with("~/")) words[i] = (*home == "/" ? std::string() : *home) + words[i].substr(1);
    }
  }
  return words;
}

std::optional<std::string> desktop_program(const PersistenceHost& host, std::string_view text) {
  std::optional<std::string> program = desktop_entry_value(text, "TryExec");
  if (program && program->empty()) program.reset();
  if (program) return desktop_resolved(host, std::move(*program));
  auto words = desktop_command(host, text);
  if (words.empty()) return std::nullopt;
  return std::move(words.front());
}

bool desktop_disabled(std::string_view text) {
  return desktop_entry_value(text, "Hidden") == "true" ||
         desktop_entry_value(text, "X-GNOME-Autostart-enabled") == "false";
}

}  // namespace

std::optional<std::string> login_item_executable(const PersistenceHost& host, std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  const auto text = detail::read_regular_file(host.files, path);
  if (!text) return std::nullopt;
  return desktop_program(host, *text);
}

namespace detail {

void scan_autostart_entries(ScanContext& context) {
  const auto& host = context.host;
  std::vector<std::string> folders;
  if (const auto config_home = host.user_config_home()) {
    folders.push_back((*config_home == "/" ? std::string() : *config_home) + "/autostart");
  }
  std::string config_dirs = "/etc/xdg";
  if (host.environment) {
    if (auto value = host.environment("XDG_CONFIG_DIRS"); value && !value->empty()) config_dirs = std::move(*value);
  }
  std::size_t at = 0;
  while (at <= config_dirs.size()) {
    std::size_t colon = config_dirs.find(':', at);
    if (colon == std::string::npos) colon = config_dirs.size();
    std::string folder = config_dirs.substr(at, colon - at);
    at = colon + 1;
    if (!folder.starts_with('/')) continue;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folders.push_back((folder == "/" ? std::string() : folder) + "/autostart");
  }

  std::set<std::string> seen;
  for (const auto& folder : folders) {
    const auto entries = host.files.list_directory(folder);
    if (!entries) continue;
    for (const auto& name : *entries) {
      if (!name.ends_with(".desktop") || !seen.insert(name).second) continue;
      PersistenceItem item;
      item.kind = "login-item";
      item.path = folder + "/" + name;
      item.label = file_name(item.path);
      const auto meta = host.files.metadata(item.path);
      if (meta && meta->is_directory) continue;
      const std::string text = read_regular_file(host.files, item.path).value_or("");
      item.program = desktop_program(host, text);
      ItemOrigin origin;
      origin.files.push_back(item.path);
      if (item.program) {
        // What Exec runs, as long as it starts the program the entry names; a TryExec
        // that names another file leaves that file as the one judged.
        auto command = desktop_command(host, text);
        if (command.empty() || command.front() != *item.program) command = {*item.program};
        origin.target = command_target(host.files, command, desktop_search_path(host));
      }
      item.run_at_load = true;
      // Switched-off entries are kept for the inventory but do not start.
      item.disabled = desktop_disabled(text);
      finish_item(item, metadata_values(meta), origin.target, host.files, context.now_millis);
      context.add(std::move(item), std::move(origin));
    }
  }
}

}  // namespace detail
}  // namespace halvern_mcp::reports::persistence
