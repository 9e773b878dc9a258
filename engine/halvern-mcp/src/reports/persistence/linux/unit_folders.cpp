// Systemd unit folders as startup sources. Each scanned folder belongs to a scope (the
// system manager's or the user managers'), whose folders in precedence order decide
// what is enabled (links in *.wants and *.requires folders), what is masked (a link to
// /dev/null under the unit's name in the same or a higher folder) and which drop-ins
// apply (<unit>.d/*.conf, a name in a higher folder replacing the same name below).
#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "halvern/mcp/reports/process/inspection.h"
#include "reports/persistence/scan_parts.h"

namespace halvern_mcp::reports::persistence::detail {
namespace {

using process::inspection::unit_exec_words;
using process::inspection::unit_file_value;

// Where systemd looks for a bare ExecStart name.
constexpr std::string_view kSystemdSearchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin";

bool same_folder(const halvern_platform::FileReader& files, std::string_view a, std::string_view b) {
  const auto first = files.metadata(a);
  const auto second = files.metadata(b);
  return first && second && first->device == second->device && first->inode == second->inode;
}

// The /lib folder beside its /usr/lib twin, when it is a folder of its own (no merged /usr).
bool separate_lib_folder(const halvern_platform::FileReader& files, std::string_view lib, std::string_view usr_lib) {
  return files.is_directory(lib) && !same_folder(files, lib, usr_lib);
}

// The unit a template instance comes from: "getty@tty1.service" -> "getty@.service".
std::optional<std::string> template_of(std::string_view unit) {
  const std::size_t at = unit.find('@');
  const std::size_t dot = unit.rfind('.');
  if (at == std::string_view::npos || dot == std::string_view::npos || dot < at || dot == at + 1) return std::nullopt;
  return std::string(unit.substr(0, at + 1)) + std::string(unit.substr(dot));
}

std::string stem_of(std::string_view unit) { return std::string(unit.substr(0, unit.rfind('.'))); }

class Scope {
 public:
  Scope(const halvern_platform::FileReader& files, std::vector<std::string> folders)
      : files_(files), folders_(std::move(folders)) {
    for (const auto& folder : folders_) {
      auto listing = files_.list_directory(folder);
      listings_.push_back(listing ? std::move(*listing) : std::vector<std::string>{});
    }
    index_links_and_drop_ins();
    resolve_enabled();
  }

  [[nodiscard]] std::size_t position(std::string_view folder) const {
    return static_cast<std::size_t>(std::find(folders_.begin(), folders_.end(), folder) - folders_.begin());
  }
  [[nodiscard]] const std::vector<std::string>& listing(std::size_t position) const { return listings_[position]; }

  // A link to /dev/null under name in the folder at position or a higher one.
  [[nodiscard]] bool masked(std::string_view name, std::size_t position) const {
    for (std::size_t i = 0; i <= position && i < folders_.size(); ++i) {
      if (!std::binary_search(listings_[i].begin(), listings_[i].end(), name)) continue;
      const auto target = files_.read_link(folders_[i] + "/" + std::string(name));
      if (target && *target == "/dev/null") return true;
    }
    return false;
  }

  [[nodiscard]] bool enabled(const std::string& name) const { return enabled_.contains(name); }

  // The unit file's text with its drop-ins after it, in drop-in name order.
  [[nodiscard]] std::string unit_text(const std::string& path, const std::string& name) const {
    std::string text = read_regular_file(files_, path).value_or("");
    for (const auto& conf_path : drop_in_paths(name)) {
      text += '\n';
      text += read_regular_file(files_, conf_path).value_or("");
    }
    return text;
  }

  // The drop-ins that apply to the unit, in name order.
  [[nodiscard]] std::vector<std::string> drop_in_paths(const std::string& name) const {
    std::vector<std::string> paths;
    if (const auto found = drop_ins_.find(name); found != drop_ins_.end()) {
      for (const auto& [conf, conf_path] : found->second) paths.push_back(conf_path);
    }
    return paths;
  }

 private:
  void index_links_and_drop_ins() {
    for (std::size_t i = 0; i < folders_.size(); ++i) {
      for (const auto& entry : listings_[i]) {
        const std::string sub = folders_[i] + "/" + entry;
        if (entry.ends_with(".wants") || entry.ends_with(".requires")) {
          for (auto& link : files_.list_directory(sub).value_or(std::vector<std::string>{})) {
            wanted_.insert(std::move(link));
          }
        } else if (entry.ends_with(".d") && entry.size() > 2) {
          auto& confs = drop_ins_[entry.substr(0, entry.size() - 2)];
          for (const auto& conf : files_.list_directory(sub).value_or(std::vector<std::string>{})) {
            if (conf.ends_with(".conf")) confs.emplace(conf, sub + "/" + conf);  // the higher folder came first
          }
        }
      }
    }
  }

  // The first file of the scope named name (or its template).
  [[nodiscard]] std::optional<std::string> find_unit_file(const std::string& name) const {
    std::vector<std::string> names{name};
    if (auto base = template_of(name)) names.push_back(std::move(*base));
    for (const auto& candidate : names) {
      for (std::size_t i = 0; i < folders_.size(); ++i) {
        if (std::binary_search(listings_[i].begin(), listings_[i].end(), candidate)) {
          return folders_[i] + "/" + candidate;
        }
      }
    }
    return std::nullopt;
  }

  // The service a wanted timer, socket or path unit starts: its Unit= key, else the
  // service of the same name (a template for sockets that accept).
  [[nodiscard]] std::string triggered_service(const std::string& trigger) const {
    const std::string suffix = trigger.substr(trigger.rfind('.'));
    const std::string section = suffix == ".timer" ? "Timer" : suffix == ".socket" ? "Socket" : "Path";
    std::optional<std::string> text;
    if (const auto path = find_unit_file(trigger)) text = read_regular_file(files_, *path).value_or("");
    if (text) {
      if (auto unit = unit_file_value(*text, section, "Unit")) return std::move(*unit);
      if (suffix == ".socket") {
        const auto accept = unit_file_value(*text, "Socket", "Accept");
        if (accept && (*accept == "yes" || *accept == "true" || *accept == "1" || *accept == "on")) {
          return stem_of(trigger) + "@.service";
        }
      }
    }
    return stem_of(trigger) + ".service";
  }

  void add_enabled(std::string service) {
    if (auto base = template_of(service)) enabled_.insert(std::move(*base));
    enabled_.insert(std::move(service));
  }

  void resolve_enabled() {
    for (const auto& name : wanted_) {
      if (name.ends_with(".service")) {
        add_enabled(name);
      } else if (name.ends_with(".timer") || name.ends_with(".socket") || name.ends_with(".path")) {
        add_enabled(triggered_service(name));
      }
    }
  }

  const halvern_platform::FileReader& files_;
  std::vector<std::string> folders_;
  std::vector<std::vector<std::string>> listings_;
  std::set<std::string> wanted_;
  std::set<std::string> enabled_;
  std::map<std::string, std::map<std::string, std::string>> drop_ins_;
};

struct ScannedFolder {
  std::string path;
  std::string_view kind;
  Scope* scope;
};

void scan_folder(ScanContext& context, const ScannedFolder& folder, const std::optional<std::string>& home) {
  const auto& files = context.host.files;
  context.scanned_locations.push_back(folder.path);
  const std::size_t position = folder.scope->position(folder.path);
  const bool user_scope = folder.kind != "launch-daemon" && folder.kind != "system-launch-daemon";
  for (const auto& name : folder.scope->listing(position)) {
    if (context.items.size() >= kItemLimit) return;
    if (!name.ends_with(".service")) continue;
    PersistenceItem item;
    item.kind = std::string(folder.kind);
    item.path = folder.path + "/" + name;
    item.label = name;
    const bool masked = folder.scope->masked(name, position);
    // A mask link here is /dev/null, whose times and text say nothing about the unit.
    const bool mask_link = masked && [&] {
      const auto target = files.read_link(item.path);
      return target && *target == "/dev/null";
    }();
    PathMetadata source;
    ItemOrigin origin;
    // The files that make the entry what it is, with or without a program: a unit that
    // runs nothing of its own (a mask, an exit target's service) is still its package's.
    origin.files.push_back(item.path);
    if (!mask_link) {
      for (auto& conf_path : folder.scope->drop_in_paths(name)) origin.files.push_back(std::move(conf_path));
      const auto meta = files.metadata(item.path);
      if (meta && meta->is_directory) continue;
      source = metadata_values(meta);
      auto words = unit_exec_words(folder.scope->unit_text(item.path, name));
      // %h is the user's home only for a user manager.
      if (user_scope && home) {
        for (auto& word : words) {
          if (word.starts_with("%h/")) word = *home + word.substr(2);
        }
      }
      if (!words.empty() && !words.front().empty()) {
        if (words.front().find('/') == std::string::npos) {
          if (auto found = find_on_path(files, words.front(), kSystemdSearchPath)) words.front() = std::move(*found);
        }
        item.program = words.front();
        origin.target = command_target(files, words, kSystemdSearchPath);
      }
    }
    item.run_at_load = folder.scope->enabled(name);
    item.disabled = masked;
    finish_item(item, source, origin.target, files, context.now_millis);
    context.add(std::move(item), std::move(origin));
  }
}

}  // namespace

void scan_unit_folders(ScanContext& context) {
  const auto& files = context.host.files;
  const auto config_home = context.host.user_config_home();
  const auto home = context.host.home();

  // Without an absolute home there is no user folder to scan.
  std::optional<std::string> user_folder;
  if (config_home) user_folder = (*config_home == "/" ? std::string() : *config_home) + "/systemd/user";

  std::vector<std::string> user_folders;
  if (user_folder) user_folders.push_back(*user_folder);
  for (const char* folder : {"/etc/systemd/user", "/run/systemd/user", "/usr/local/lib/systemd/user",
                             "/usr/lib/systemd/user"}) {
    user_folders.emplace_back(folder);
  }

  std::vector<std::string> system_folders{"/etc/systemd/system", "/run/systemd/system",
                                          "/usr/local/lib/systemd/system", "/usr/lib/systemd/system"};
  const bool separate_system_lib = separate_lib_folder(files, "/lib/systemd/system", "/usr/lib/systemd/system");
  if (separate_system_lib) system_folders.emplace_back("/lib/systemd/system");

  Scope user(files, std::move(user_folders));
  Scope system(files, std::move(system_folders));

  std::vector<ScannedFolder> scanned{{"/etc/systemd/user", "launch-agent", &user},
                                     {"/etc/systemd/system", "launch-daemon", &system}};
  if (user_folder) scanned.push_back({*user_folder, "user-launch-agent", &user});
  scanned.push_back({"/usr/lib/systemd/user", "system-launch-agent", &user});
  scanned.push_back({"/usr/lib/systemd/system", "system-launch-daemon", &system});
  if (separate_system_lib) scanned.push_back({"/lib/systemd/system", "system-launch-daemon", &system});

  for (const auto& folder : scanned) scan_folder(context, folder, home);
}

}  // namespace halvern_mcp::reports::persistence::detail
