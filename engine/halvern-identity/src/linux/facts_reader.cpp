/*
 * Gathers two kinds of facts about a Linux machine: the applications its desktop entries describe,
 * and the cgroup path of the processes it is given as samples. Desktop entries are read from
 * directories in order of precedence, and the first readable file to use an id wins. Cgroup paths
 * come from each process's own file in /proc, or from one walk over the mounted cgroup2 tree, used
 * only if it finds this process where /proc/self/cgroup puts it. refresh drives both: it keeps
 * state per pid between calls, picks out the processes that are new, changed or due, and falls
 * back to the per-process files where the walk gives no answer. Its schedules count calls, not
 * time.
 */
#include "halvern/identity/facts_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <deque>
#include <functional>
#include <set>
#include <utility>

#include "halvern/identity/text.h"
#include "halvern/platform/unique_fd.h"
#include "halvern/platform/utf8.h"

namespace halvern_identity::platform {
namespace {

using halvern_platform::FileReader;

constexpr std::size_t kDesktopFileLimit = 64 * 1024;
// The listed directory itself is depth 0. So applications/a/b/c/x.desktop is read, with the id
// a-b-c-x, but applications/a/b/c/d is not entered.
constexpr int kMaxDirectoryDepth = 3;

// Where a program named without a path is looked up. Fixed rather than this
// process's PATH, which says nothing about the session that launches applications.
constexpr std::array<std::string_view, 7> kProgramDirectories = {
    "/usr/local/bin", "/usr/bin", "/bin", "/usr/local/sbin", "/usr/sbin", "/sbin", "/snap/bin"};

// A desktop entry string value with its escapes (\s \n \t \r \\) undone.
std::string unescape_value(std::string_view value) {
  // An Exec value passes through here before exec_arguments undoes the quoting. A literal
  // backslash in a quoted argument is therefore written as four in the file: two are left after
  // this step and one after the next.
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash that ends the value has nothing to escape and is kept as it is.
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
  // Set once an argument has had a quoted part, so that an empty one still counts: a "" b gives
  // three arguments, the second of them empty.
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
      // A moved-from string has an unspecified value, so it must be cleared before the next
      // argument is collected.
      current.clear();
      any = false;
    } else {
      current.push_back(c);
    }
  }
  // The last argument has no space after it to end it. A quote that is never closed also ends
  // here, with what was collected so far.
  if (any || !current.empty()) arguments.push_back(std::move(current));
  return arguments;
}

// The program an Exec line starts: the first argument, or for "env VAR=value ...
// program" the program env runs.
std::string exec_program(std::string_view exec) {
  const std::vector<std::string> arguments = exec_arguments(exec);
  if (arguments.empty()) return {};
  if (last_path_component(arguments[0]) != "env") return arguments[0];
  // For "env -u LANG A=1 /usr/bin/app --x", -u skips LANG with it, A=1 is passed over as an
  // assignment, and /usr/bin/app is returned. If nothing but options and assignments follow env,
  // the result is empty.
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

// Adds the entries of one directory and, by recursion, of those below it. seen and entries are
// shared by the whole read across directories, so ids taken earlier and the limit on entries hold
// for later ones too. A directory that cannot be listed adds nothing.
void read_directory(const FileReader& files, const std::string& directory,
                    const std::string& id_prefix, int depth, std::set<std::string>& seen,
                    std::vector<DesktopEntry>& entries) {
  const auto names = files.list_directory(directory);
  if (!names) return;
  for (const std::string& name : *names) {
    if (entries.size() >= kMaxDesktopEntries) return;
    const std::string path = directory + "/" + name;
    if (name.ends_with(".desktop")) {
      // The 8 characters cut off are ".desktop". Subdirectory names come in through the prefix, so
      // kde/editor.desktop has the id kde-editor.
      const std::string id = id_prefix + name.substr(0, name.size() - 8);
      if (seen.contains(id)) continue;
      const auto text = files.read_file(path, kDesktopFileLimit);
      // Leaving before the insert keeps the id free: a file that cannot be read does not hide one
      // with the same id in a later directory.
      if (!text) continue;
      // A hidden entry still takes its id, so a user's deletion hides the system's.
      seen.insert(id);
      auto entry = parse_desktop_entry(id, *text);
      if (!entry) continue;
      if (!entry->exec_name.empty()) {
        const std::string program = entry->exec_path.value_or(entry->exec_name);
        if (program.starts_with('/')) {
          entry->exec_path = valid_text(files.resolve_links(program));
        } else if (program.find('/') == std::string::npos) {
          // The first directory that holds the program decides. If none does, the entry is still
          // added, with its exec_name but no exec_path.
          for (std::string_view bin : kProgramDirectories) {
            const std::string candidate = fmt::format("{}/{}", bin, program);
            if (files.exists(candidate)) {
              entry->exec_path = valid_text(files.resolve_links(candidate));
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

// One field of a mountinfo line with the kernel's octal escapes (\040 for a space,
// \011, \012, \134) undone.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The first digit may be at most 3 because three octal digits must fit one byte: \377 is 3*64
    // + 7*8 + 7 = 255. For \040 the sum is 0*64 + 4*8 + 0 = 32, a space. Anything else after a
    // backslash is copied unchanged.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// Splits at spaces and drops empty fields, so a run of spaces counts as one separator. The fields
// are views into line and must not outlive its text.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t space = std::min(line.find(' ', at), line.size());
    if (space > at) fields.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  return fields;
}

// Calls visit for each line without its newline. Empty lines between others are visited, a last
// line without a newline is too, and a newline at the very end adds no extra empty line.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    visit(text.substr(at, end - at));
    at = end + 1;
  }
}

// Accepts only a whole string of decimal digits that fits 32 bits. from_chars takes no sign or
// leading space for an unsigned type and reports overflow, and the check on end turns down "12a".
std::optional<std::uint32_t> parse_pid(std::string_view text) {
  std::uint32_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return pid;
}

// Only the unified line: a path from the name=systemd hierarchy is not one the
// unified hierarchy's directories could give.
std::optional<std::string> unified_line_path(std::string_view text) {
  std::optional<std::string> path;
  // The first line that starts with "0::" wins, and the 3 characters of that prefix are dropped:
  // "0::/user.slice" gives "/user.slice".
  for_each_line(text, [&](std::string_view line) {
    if (!path && line.starts_with("0::")) path = std::string(line.substr(3));
  });
  return path;
}

// Walks one hierarchy below an open directory, keeping at most one directory open per
// level so a wide tree does not run out of descriptors.
class HierarchyWalker {
 public:
  // Lists the processes of the cgroup open at fd, then goes down into each child directory. cgroup
  // is this directory's index in cgroups, and listed gets pairs of pid and such an index. Returns
  // false only when a depth or count limit is hit, which ends the walk at all levels; a directory
  // that vanishes or cannot be opened is passed over and the walk goes on.
  bool walk(int fd, std::uint32_t cgroup, std::size_t depth,
            std::vector<std::pair<std::uint32_t, std::uint32_t>>& listed,
            std::vector<std::pair<std::string, bool>>& cgroups) {
    read_procs(fd, cgroup, listed);
    // One buffer per level, its entries read while the levels below use theirs.
    if (buffers_.size() <= depth) buffers_.resize(depth + 1);
    std::vector<char>& buffer = buffers_[depth];
    buffer.resize(kDirectoryBuffer);
    for (;;) {
      const ssize_t got = getdents64(fd, buffer.data(), buffer.size());
      if (got <= 0) return true;  // the end, or a cgroup removed meanwhile: nothing more below
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
        // Records differ in length, so the step comes from the record itself. It is taken before
        // the continues below, which would otherwise loop on the same record.
        at += entry->d_reclen;
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        bool directory = entry->d_type == DT_DIR;
        // A filesystem may leave the type unknown; then the entry has to be examined itself,
        // without following a symbolic link.
        if (entry->d_type == DT_UNKNOWN) {
          struct stat st {};
          directory =
              fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!directory) continue;
        if (depth + 1 > kMaxCgroupWalkDepth || cgroups.size() >= kMaxCgroupWalkDirectories) {
          return false;
        }
        const int child =
            openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;  // removed or unreadable: it lists nothing
        const halvern_platform::UniqueFd child_fd(child);
        // This reference points into cgroups and goes stale when emplace_back below makes the
        // vector grow, so path and whole must both be worked out before it.
        const std::string& parent = cgroups[cgroup].first;
        std::string path = parent == "/" ? "/" : parent + "/";
        path.append(name);
        // A newline in a name would cut the path short in a file read line by line, as
        // unified_line_path does. The flag passes down to all cgroups below, whose paths contain
        // the same name.
        const bool whole = cgroups[cgroup].second && name.find('\n') == std::string_view::npos;
        cgroups.emplace_back(std::move(path), whole);
        if (!walk(child_fd.get(), static_cast<std::uint32_t>(cgroups.size() - 1), depth + 1, listed,
                  cgroups)) {
          return false;
        }
      }
    }
  }

 private:
  // A cgroup.procs that cannot be opened or read to its end lists nothing: its
  // processes fall back to their own files.
  void read_procs(int fd, std::uint32_t cgroup,
                  std::vector<std::pair<std::uint32_t, std::uint32_t>>& listed) {
    const int procs = openat(fd, "cgroup.procs", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (procs < 0) return;
    const halvern_platform::UniqueFd procs_fd(procs);
    // The text is gathered in full before it is parsed: a pid may be split between two reads, and
    // a failed read must leave nothing listed. The buffer can be shared by all levels because it
    // is used up before walk goes down.
    text_.clear();
    char chunk[8192];
    for (;;) {
      const ssize_t got = read(procs, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return;
      if (got == 0) break;
      text_.append(chunk, static_cast<std::size_t>(got));
    }
    for_each_line(text_, [&](std::string_view line) {
      if (const auto pid = parse_pid(line)) listed.emplace_back(*pid, cgroup);
    });
  }

  static constexpr std::size_t kDirectoryBuffer = 8192;
  std::deque<std::vector<char>> buffers_;  // a deque: deeper levels do not move this one
  std::string text_;
};

// Keeps an unset variable (no value) apart from one that is set but empty, and copies the text,
// since the environment's own storage may change later.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// Gives no value if the file cannot be read, as when the process has exited, or if no cgroup path
// is found in it.
std::optional<std::string> read_process_cgroup(const FileReader& files, std::uint32_t pid) {
  const auto text = files.read_file(fmt::format("/proc/{}/cgroup", pid));
  if (!text) return std::nullopt;
  auto path = cgroup_path_from_proc_file(*text);
  if (!path) return std::nullopt;
  return valid_text(*path);
}

// Returns an entry only for a file whose type is Application and which is not hidden. Keys are
// compared exactly, so a translated Name[de] is ignored, and if a key is repeated the last one
// counts.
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
      // Any other group header switches reading off again. Groups such as "[Desktop Action
      // new-window]" carry a Name and Exec of their own, which would otherwise replace those of
      // the application.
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
  // A file without a Type is turned down here as well, because an empty optional differs from any
  // value.
  if (type != "Application" || hidden) return std::nullopt;
  DesktopEntry entry;
  entry.desktop_id = valid_text(desktop_id);
  entry.name = valid_text(name);
  const std::string program = exec_program(exec);
  // The name is kept for every program, the path only for an absolute one. Exec="/opt/My App/run"
  // %U gives the name run and the path /opt/My App/run; a plain "run" leaves the path for
  // read_directory to look up.
  entry.exec_name = valid_text(last_path_component(program));
  if (program.starts_with('/')) entry.exec_path = valid_text(program);
  return entry;
}

XdgEnvironment XdgEnvironment::from_process() {
  return {environment_value("HOME"), environment_value("XDG_DATA_HOME"),
          environment_value("XDG_DATA_DIRS")};
}

// The order of the result is the precedence: read_desktop_entries lets the first directory with an
// id win, so the user's directories have to come before the system's.
std::vector<std::string> application_directories(const XdgEnvironment& env) {
  std::vector<std::string> directories;
  const auto add = [&](std::string directory) {
    if (!directory.starts_with('/')) return;  // the XDG base directories must be absolute
    directory = halvern_platform::normalize_path(directory);
    // A repeated directory keeps its first and therefore highest place.
    if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
      directories.push_back(std::move(directory));
    }
  };
  std::optional<std::string> data_home;
  // A relative XDG_DATA_HOME is treated as unset and HOME is tried instead. With neither usable,
  // only the system directories are listed.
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
  // An empty XDG_DATA_DIRS gets the same default as an unset one.
  if (data_dirs.empty()) data_dirs = "/usr/local/share:/usr/share";
  std::size_t at = 0;
  while (at <= data_dirs.size()) {
    const std::size_t colon = std::min(data_dirs.find(':', at), data_dirs.size());
    const std::string directory = data_dirs.substr(at, colon - at);
    at = colon + 1;
    // Empty parts, as between two colons, must be skipped here: with the suffix added they would
    // become "/applications", which add would accept as absolute.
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

// Finds where the cgroup2 tree is mounted, along with this process's own pid and cgroup, which
// walk_unified_hierarchy needs to check its result. Any part that is missing or cannot be parsed
// means no hierarchy.
std::optional<UnifiedHierarchy> find_unified_hierarchy(const FileReader& files) {
  UnifiedHierarchy hierarchy;
  // The link gives the pid as this /proc numbers it, which is the numbering its other entries use.
  const auto self = files.read_link("/proc/self");
  if (!self) return std::nullopt;
  const auto own_pid = parse_pid(*self);
  if (!own_pid) return std::nullopt;
  hierarchy.own_pid = *own_pid;

  const auto own = files.read_file("/proc/self/cgroup");
  if (!own) return std::nullopt;
  auto own_path = unified_line_path(*own);
  if (!own_path) return std::nullopt;
  hierarchy.own_cgroup = valid_text(*own_path);

  const auto mountinfo = files.read_file("/proc/self/mountinfo");
  if (!mountinfo) return std::nullopt;
  bool found = false;
  for_each_line(*mountinfo, [&](std::string_view line) {
    if (found) return;
    // "id parent major:minor root mount-point options [optional...] - type source super"
    const std::vector<std::string_view> fields = split_fields(line);
    // The number of optional fields varies, so the type is found from the "-" and not by position.
    // In "35 24 0:30 / /sys/fs/cgroup rw shared:9 - cgroup2 cgroup2 rw" it is the field after the
    // dash, while root and mount point are always fields 3 and 4, counted from 0.
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || separator == fields.end() || separator + 1 == fields.end()) return;
    if (*(separator + 1) != "cgroup2") return;
    // A root other than "/" mounts a cgroup below this namespace's root (or outside
    // it): its directories' paths are not the ones /proc/<pid>/cgroup shows.
    if (unescape_mount_field(fields[3]) != "/") return;
    hierarchy.mount_point = unescape_mount_field(fields[4]);
    found = true;
  });
  if (!found) return std::nullopt;
  return hierarchy;
}

// Needs listed_ sorted by pid, as walk_unified_hierarchy leaves it. The search compares pids only,
// so the 0 in the key has no effect. The view returned is valid only as long as this walk.
std::optional<std::string_view> CgroupWalk::path_of(std::uint32_t pid) const {
  const auto [first, last] = std::equal_range(
      listed_.begin(), listed_.end(), std::pair<std::uint32_t, std::uint32_t>{pid, 0},
      [](const auto& a, const auto& b) { return a.first < b.first; });
  // No listing means the pid was not seen. More than one can come from a process that moved during
  // the walk, and nothing tells which is current, so the caller has to ask the process's own file.
  if (last - first != 1) return std::nullopt;
  const Cgroup& cgroup = cgroups_[first->second];
  if (!cgroup.shown_whole) return std::nullopt;
  return cgroup.path;
}

std::size_t CgroupWalk::times_listed(std::uint32_t pid) const {
  const auto [first, last] = std::equal_range(
      listed_.begin(), listed_.end(), std::pair<std::uint32_t, std::uint32_t>{pid, 0},
      [](const auto& a, const auto& b) { return a.first < b.first; });
  return static_cast<std::size_t>(last - first);
}

// The list is sorted, so repeats of a pid stand side by side and comparing with the last one added
// is enough.
std::vector<std::uint32_t> CgroupWalk::pids() const {
  std::vector<std::uint32_t> pids;
  for (const auto& [pid, cgroup] : listed_) {
    if (pids.empty() || pids.back() != pid) pids.push_back(pid);
  }
  return pids;
}

// Gives either a complete walk that passed the check on this process or nothing. A walk stopped by
// a limit is dropped whole, since it says nothing about the cgroups it did not reach.
std::optional<CgroupWalk> walk_unified_hierarchy(const FileReader& files,
                                                 const UnifiedHierarchy& hierarchy) {
  auto root = files.open_read(hierarchy.mount_point, O_DIRECTORY);
  if (!root) return std::nullopt;
  // The root must be entry 0, the index passed to the first call of walk.
  std::vector<std::pair<std::string, bool>> cgroups = {{"/", true}};
  CgroupWalk walk;
  HierarchyWalker walker;
  if (!walker.walk(root->get(), 0, 0, walk.listed_, cgroups)) return std::nullopt;
  std::sort(walk.listed_.begin(), walk.listed_.end());
  walk.cgroups_.reserve(cgroups.size());
  for (auto& [path, whole] : cgroups) {
    // own_cgroup went through valid_text, so a walked path that is not valid UTF-8 must as well,
    // or the comparison below could not match.
    if (!halvern_platform::is_valid_utf8(path)) path = valid_text(path);
    walk.cgroups_.push_back({std::move(path), whole});
  }
  // This process must be where its own file says: otherwise the mount, the pid
  // namespace or the cgroup namespace is not the one /proc describes.
  if (walk.path_of(hierarchy.own_pid) != std::string_view(hierarchy.own_cgroup)) {
    // path_of gives no value when this process was listed nowhere or more than once, and that too
    // compares unequal and ends here.
    return std::nullopt;
  }
  return walk;
}

// The environment is read once, at construction; later changes to HOME or the XDG variables do not
// alter the directories searched.
PlatformFactsReader::PlatformFactsReader()
    : PlatformFactsReader(FileReader(), application_directories(XdgEnvironment::from_process())) {}

PlatformFactsReader::PlatformFactsReader(FileReader files,
                                         std::vector<std::string> application_directories,
                                         CgroupSource cgroup_source)
    : files_(std::move(files)),
      application_directories_(std::move(application_directories)),
      cgroup_source_(cgroup_source) {}

namespace {

// What an exec changes. A fingerprint rather than a copy: a collision only delays
// the new program's cgroup to the next time cgroups are learnt again, as for any
// process that moves.
std::uint64_t program_fingerprint(const halvern_collector::RawProcessSample& sample) {
  const std::hash<std::string_view> hash;
  std::uint64_t value = hash(sample.name);
  const auto mix = [&](std::uint64_t next) {
    value ^= next + 0x9E3779B97F4A7C15ull + (value << 6) + (value >> 2);
  };
  // Adding 1 sets a path that hashes to 0 apart from a missing path, which is mixed in as 0.
  mix(sample.executable_path ? hash(*sample.executable_path) + 1 : 0);
  mix(sample.args.size());
  for (const std::string& arg : sample.args) mix(hash(arg));
  return value;
}

}  // namespace

// A pid without a known cgroup has no element in the map, so a failed read also removes the path
// learnt before.
void PlatformFactsReader::set_cgroup(std::uint32_t pid, std::optional<std::string_view> path) {
  if (!path) {
    facts_.cgroups.erase(pid);
    return;
  }
  const auto [at, inserted] = facts_.cgroups.try_emplace(pid, *path);
  if (!inserted && at->second != *path) at->second.assign(*path);
}

// The read is counted whether or not it gave a path.
void PlatformFactsReader::read_proc_file(std::uint32_t pid) {
  const std::optional<std::string> path = read_process_cgroup(files_, pid);
  set_cgroup(pid, path ? std::optional<std::string_view>(*path) : std::nullopt);
  ++last_reads_.proc_files;
}

// Learns the cgroup of every process in known_, not only of those that are due, so their next
// periodic reads all fall on the same refresh. It relies on refresh having already dropped the
// processes that are gone. Returns false, with no cgroup changed, if there is no usable walk.
bool PlatformFactsReader::relearn_by_walk() {
  std::optional<CgroupWalk> walk;
  if (const auto hierarchy = find_unified_hierarchy(files_)) {
    walk = walk_unified_hierarchy(files_, *hierarchy);
  }
  if (!walk) {
    // A machine without a hierarchy to trust keeps reading each process's file; it
    // is looked for again when cgroups are next due.
    walk_retry_at_ = refreshes_ + kCgroupRereadInterval;
    return false;
  }
  for (auto& [pid, known] : known_) {
    if (const auto path = walk->path_of(pid)) {
      set_cgroup(pid, *path);
      ++last_reads_.from_walk;
    } else {
      // Processes the walk missed, listed twice or could not name in full are read one at a time.
      read_proc_file(pid);
    }
    known.learnt_at = refreshes_;
    known.fresh = false;
    known.exec = false;
  }
  last_reads_.walked = true;
  return true;
}

// Takes the full set of current processes: a pid absent from samples is forgotten along with its
// cgroup. The reference returned is to the reader's own facts, which the next call changes.
const PlatformFacts& PlatformFactsReader::refresh(
    std::span<const halvern_collector::RawProcessSample> samples) {
  last_reads_ = {};
  // The counter starts the cycle at 0, so a refresh numbered 0 reads the desktop entries at once.
  if (refreshes_ % kDesktopRereadInterval == 0) {
    facts_.desktop_entries = read_desktop_entries(files_, application_directories_);
    last_reads_.desktop_entries = true;
  }
  const unsigned now = refreshes_;
  // Marks the entries seen in this call. Comparing with it finds both repeated pids and processes
  // that are gone, without a separate set.
  const unsigned mark = now + 1;
  const auto due = [&](const Known& known) {
    return now - known.learnt_at >= kCgroupRereadInterval;
  };
  bool relearn = false;
  bool any_read = false;
  std::size_t seen = 0;
  for (const auto& sample : samples) {
    const auto [at, inserted] = known_.try_emplace(sample.pid);
    Known& known = at->second;
    if (!inserted && known.seen_at == mark) continue;  // a second sample of the pid
    ++seen;
    const std::uint64_t program = program_fingerprint(sample);
    if (inserted || known.start_time_millis != sample.start_time_millis) {
      // A new process, or a new one under a reused pid: nothing of the old one holds.
      known = Known{sample.start_time_millis, program, now, mark, true, false};
      // The entry was given the current learnt_at although nothing has been read yet; fresh is
      // what makes the loop below read it. any_read must be set too, or a reused pid would keep
      // the old process's cgroup.
      relearn = any_read = true;
      continue;
    }
    known.seen_at = mark;
    if (known.program != program) {
      known.program = program;
      // An exec alone asks for a read but not for a walk: only that process's own file is needed.
      known.exec = any_read = true;
    }
    if (due(known)) relearn = any_read = true;
  }
  // Each distinct pid in samples is in known_ by now, so equal counts mean none has gone. With 5
  // known, one gone and one new, known_ holds 6 while seen is 5, and the sweep runs.
  if (seen != known_.size()) {
    for (auto at = known_.begin(); at != known_.end();) {
      if (at->second.seen_at == mark) {
        ++at;
        continue;
      }
      facts_.cgroups.erase(at->first);
      at = known_.erase(at);
    }
  }
  if (any_read) {
    // relearn_by_walk comes last so that it runs only if the other conditions hold. After a failed
    // walk, walk_retry_at_ holds off the next try for kCgroupRereadInterval refreshes.
    const bool walked = cgroup_source_ == CgroupSource::Walk && relearn && now >= walk_retry_at_ &&
                        relearn_by_walk();
    if (!walked) {
      for (auto& [pid, known] : known_) {
        // A failed read also counts as learnt, so that process is tried again when next due or
        // after an exec, not on each refresh.
        const bool learn = known.fresh || due(known);
        if (!learn && !known.exec) continue;
        read_proc_file(pid);
        // A re-read after an exec keeps the schedule: it is not the periodic one.
        if (learn) known.learnt_at = now;
        known.fresh = false;
        known.exec = false;
      }
    }
  }
  // Must come last: relearn_by_walk stores refreshes_ as the time of learning, and it has to equal
  // now.
  ++refreshes_;
  return facts_;
}

}  // namespace halvern_identity::platform
