#include "halvern/identity/facts_reader.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <set>
#include <utility>

#include "halvern/identity/text.h"

namespace halvern_identity::platform {
namespace {

using halvern_platform::FileReader;

constexpr std::size_t kDesktopFileLimit = 64 * 1024;
constexpr int kMaxDirectoryDepth = 3;
constexpr int kMaxLinkHops = 16;

// Where a program named without a path is looked up. Fixed rather than this
// process's PATH, which says nothing about the session that launches applications.
constexpr std::array<std::string_view, 7> kProgramDirectories = {
    "/usr/local/bin", "/usr/bin", "/bin", "/usr/local/sbin", "/usr/sbin", "/sbin", "/snap/bin"};

// "a/./b/../c" gives "/a/c": FileReader refuses ".." components, so link targets
// are normalised before they are read.
std::string normalize_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string resolve_links(const FileReader& files, std::string path) {
  path = normalize_path(path);
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const auto target = files.read_link(path);
    if (!target || target->empty()) break;
    if (target->front() == '/') {
      path = normalize_path(*target);
    } else {
      path = normalize_path(path.substr(0, path.rfind('/') + 1) + *target);
    }
  }
  return path;
}

// A desktop entry string value with its escapes (\s \n \t \r \\) undone.
std::string unescape_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 's':
        out.push_back(' ');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:  // not a string escape: left for the Exec quoting rules
        out.push_back('\\');
        out.push_back(next);
        break;
    }
  }
  return out;
}

// The Exec key's arguments: separated by spaces, an argument in double quotes may
// hold spaces and escape ", `, $ and \ with a backslash.
std::vector<std::string> exec_arguments(std::string_view exec) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false;
  bool any = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size()) {
        current.push_back(exec[++i]);
      } else if (c == '"') {
        quoted = false;
      } else {
        current.push_back(c);
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ' ' || c == '\t') {
      if (any || !current.empty()) arguments.push_back(std::move(current));
      current.clear();
      any = false;
    } else {
      current.push_back(c);
    }
  }
  if (any || !current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

// The program an Exec line starts: the first argument, or for "env VAR=value ...
// program" the program env runs.
std::string exec_program(std::string_view exec) {
  const std::vector<std::string> arguments = exec_arguments(exec);
  if (arguments.empty()) return {};
  if (last_path_component(arguments[0]) != "env") return arguments[0];
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-u" || argument == "--unset" || argument == "-C" || argument == "--chdir") {
      ++i;  // the option's value
      continue;
    }
    if (argument.starts_with('-') || argument.find('=') != std::string::npos) continue;
    return argument;
  }
  return {};
}

void read_directory(const FileReader& files, const std::string& directory,
                    const std::string& id_prefix, int depth, std::set<std::string>& seen,
                    std::vector<DesktopEntry>& entries) {
  const auto names = files.list_directory(directory);
  if (!names) return;
  for (const std::string& name : *names) {
    if (entries.size() >= kMaxDesktopEntries) return;
    const std::string path = directory + "/" + name;
    if (name.ends_with(".desktop")) {
      const std::string id = id_prefix + name.substr(0, name.size() - 8);
      if (seen.contains(id)) continue;
      const auto text = files.read_file(path, kDesktopFileLimit);
      if (!text) continue;
      // A hidden entry still takes its id, so a user's deletion hides the system's.
      seen.insert(id);
      auto entry = parse_desktop_entry(id, *text);
      if (!entry) continue;
      if (!entry->exec_name.empty()) {
        const std::string program = entry->exec_path.value_or(entry->exec_name);
        if (program.starts_with('/')) {
          entry->exec_path = valid_text(resolve_links(files, program));
        } else if (program.find('/') == std::string::npos) {
          for (std::string_view bin : kProgramDirectories) {
            const std::string candidate = fmt::format("{}/{}", bin, program);
            if (files.exists(candidate)) {
              entry->exec_path = valid_text(resolve_links(files, candidate));
              break;
            }
          }
        }
      }
      entries.push_back(std::move(*entry));
    } else if (depth < kMaxDirectoryDepth && files.is_directory(path)) {
      read_directory(files, path, id_prefix + name + "-", depth + 1, seen, entries);
    }
  }
}

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> read_process_cgroup(const FileReader& files, std::uint32_t pid) {
  const auto text = files.read_file(fmt::format("/proc/{}/cgroup", pid));
  if (!text) return std::nullopt;
  auto path = cgroup_path_from_proc_file(*text);
  if (!path) return std::nullopt;
  return valid_text(*path);
}

std::optional<DesktopEntry> parse_desktop_entry(std::string_view desktop_id,
                                                std::string_view text) {
  bool in_entry = false;
  std::optional<std::string> type;
  std::string name;
  std::string exec;
  bool hidden = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "Type") {
      type = std::string(value);
    } else if (key == "Name") {
      name = unescape_value(value);
    } else if (key == "Exec") {
      exec = unescape_value(value);
    } else if (key == "Hidden") {
      hidden = value == "true";
    }
  }
  if (type != "Application" || hidden) return std::nullopt;
  DesktopEntry entry;
  entry.desktop_id = valid_text(desktop_id);
  entry.name = valid_text(name);
  const std::string program = exec_program(exec);
  entry.exec_name = valid_text(last_path_component(program));
  if (program.starts_with('/')) entry.exec_path = valid_text(program);
  return entry;
}

XdgEnvironment XdgEnvironment::from_process() {
  return {environment_value("HOME"), environment_value("XDG_DATA_HOME"),
          environment_value("XDG_DATA_DIRS")};
}

std::vector<std::string> application_directories(const XdgEnvironment& env) {
  std::vector<std::string> directories;
  const auto add = [&](std::string directory) {
    if (!directory.starts_with('/')) return;  // the XDG base directories must be absolute
    directory = normalize_path(directory);
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
      directories.push_back(std::move(directory));
    }
  };
  std::optional<std::string> data_home;
  if (env.xdg_data_home && env.xdg_data_home->starts_with('/')) {
    data_home = env.xdg_data_home;
  } else if (env.home && env.home->starts_with('/')) {
    data_home = *env.home + "/.local/share";
  }
  if (data_home) {
    add(*data_home + "/applications");
    add(*data_home + "/flatpak/exports/share/applications");
  }
  add("/var/lib/flatpak/exports/share/applications");
  std::string data_dirs = env.xdg_data_dirs.value_or("");
  if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
  std::size_t at = 0;
  while (at <= data_dirs.size()) {
    const std::size_t colon = std::min(data_dirs.find(':', at), data_dirs.size());
    const std::string directory = data_dirs.substr(at, colon - at);
    at = colon + 1;
    if (!directory.empty()) add(directory + "/applications");
  }
  add("/var/lib/snapd/desktop/applications");
  return directories;
}

std::vector<DesktopEntry> read_desktop_entries(const FileReader& files,
                                               std::span<const std::string> directories) {
  std::vector<DesktopEntry> entries;
  std::set<std::string> seen;
  for (const std::string& directory : directories) {
    read_directory(files, directory, "", 0, seen, entries);
  }
  return entries;
}

PlatformFactsReader::PlatformFactsReader()
    : PlatformFactsReader(FileReader(), application_directories(XdgEnvironment::from_process())) {}

PlatformFactsReader::PlatformFactsReader(FileReader files,
                                         std::vector<std::string> application_directories)
    : files_(std::move(files)), application_directories_(std::move(application_directories)) {}

const PlatformFacts& PlatformFactsReader::refresh(
    std::span<const halvern_collector::RawProcessSample> samples) {
  if (refreshes_ % kDesktopRereadInterval == 0) {
    facts_.desktop_entries = read_desktop_entries(files_, application_directories_);
  }
  std::map<std::uint32_t, CachedCgroup> next;
  for (const auto& sample : samples) {
    if (next.contains(sample.pid)) continue;
    auto cached = cgroups_.find(sample.pid);
    if (cached != cgroups_.end() && cached->second.start_time_millis == sample.start_time_millis &&
        refreshes_ - cached->second.read_at < kCgroupRereadInterval) {
      next.emplace(sample.pid, std::move(cached->second));
      continue;
    }
    next.emplace(sample.pid, CachedCgroup{sample.start_time_millis, refreshes_,
                                          read_process_cgroup(files_, sample.pid)});
  }
  cgroups_ = std::move(next);
  facts_.cgroups.clear();
  for (const auto& [pid, cached] : cgroups_) {
    if (cached.path) facts_.cgroups.emplace(pid, *cached.path);
  }
  ++refreshes_;
  return facts_;
}

}  // namespace halvern_identity::platform
