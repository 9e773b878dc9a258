/*
 * Lists the shared libraries mapped into a Linux process, marks those named by a preload list, and
 * sorts systemd unit paths into startup kinds. read_loaded_libraries gathers preload names from
 * the process environment and /etc/ld.so.preload first, then checks each library found in
 * /proc/<pid>/maps against them. Only a failed read of maps is an error; an unreadable preload
 * source just adds no names. startup_entry_kind stands apart and works on path text alone, without
 * touching the file system.
 */
#include "halvern/mcp/reports/loaded_libraries.h"

#include <algorithm>
#include <set>

#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"

namespace halvern_mcp {
namespace {

// Large processes (browsers, language servers) map thousands of regions.
constexpr std::size_t kMapsLimit = 32u << 20;
constexpr std::size_t kEnvironLimit = 4u << 20;

// The path column of one maps line: everything after the fifth field, or empty for an
// anonymous mapping. The kernel pads the columns with spaces.
std::string_view maps_path(std::string_view line) {
  // Each pass cuts one field and the spaces after it. From "7f00-7f10 r-xp 00000000 08:01 42
  // /opt/my lib/a.so" five passes leave "/opt/my lib/a.so", with the space inside the path intact.
  for (int field = 0; field < 5; ++field) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {};
    line.remove_prefix(space);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  }
  return line;
}

// Entries in environ are separated by NUL bytes. The first LD_PRELOAD entry is used and the scan
// ends there.
std::vector<std::string> environment_preload(const halvern_platform::FileReader& files,
                                             std::uint32_t pid) {
  const auto environ = files.read_file("/proc/" + std::to_string(pid) + "/environ", kEnvironLimit);
  if (!environ) return {};
  std::string_view rest = *environ;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    // 11 is the length of "LD_PRELOAD=" and must change with it.
    if (entry.starts_with("LD_PRELOAD=")) return preload_entries(entry.substr(11));
    // The last entry may lack a NUL, so it is examined before this exit. Without the exit, npos +
    // 1 would wrap to 0 and the loop would never advance.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

bool preloaded(const std::vector<std::string>& entries, std::string_view path,
               std::string_view name) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    // A bare name is looked up on the library path, so it names any file of that name.
    return entry == path || (entry.find('/') == std::string::npos && entry == name);
  });
}

// The slash test stops "/etc/systemd/user" from covering "/etc/systemd/user-old/a.service". The
// size test needs at least one character after the slash and keeps the index in range. The
// directory must be given without a trailing slash.
bool under(std::string_view path, std::string_view directory) {
  return path.size() > directory.size() + 1 && path.starts_with(directory) &&
         path[directory.size()] == '/';
}

}  // namespace

// Looks at the file name only and wants ".so" at its end or before a dot: "libm.so" and
// "libc.so.6" pass, "app.sock" does not. The search goes on after a miss, so "a.sold.so" passes on
// its second ".so".
bool is_shared_object_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::size_t at = name.find(".so"); at != std::string_view::npos;
       at = name.find(".so", at + 1)) {
    if (at == 0) continue;
    const std::size_t after = at + 3;
    if (after == name.size() || name[after] == '.') return true;
  }
  return false;
}

std::vector<std::string> preload_entries(std::string_view list) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  // Runs one step past the end so that the last entry is stored too; the end test comes first, so
  // list[i] is never read there. Empty pieces are dropped: "a.so::b.so" gives two entries.
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i == list.size() || halvern_platform::is_space(list[i]) || list[i] == ':') {
      if (i > start) entries.emplace_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  return entries;
}

std::expected<std::vector<ProcessDylib>, std::string> read_loaded_libraries(
    const halvern_platform::FileReader& files, std::uint32_t pid) {
  const auto maps = files.read_file("/proc/" + std::to_string(pid) + "/maps", kMapsLimit);
  if (!maps) return std::unexpected(maps.error().message);

  std::vector<std::string> preload = environment_preload(files, pid);
  if (const auto system_list = files.read_file("/etc/ld.so.preload")) {
    for (auto& entry : preload_entries(*system_list)) preload.push_back(std::move(entry));
  }

  std::vector<ProcessDylib> libraries;
  // A library is usually mapped in several regions, each with its own line; this set reduces them
  // to one result, in order of first appearance.
  std::set<std::string, std::less<>> seen;
  halvern_platform::for_each_line(*maps, [&](std::string_view line) {
    std::string_view path = maps_path(line);
    if (path.empty() || path.front() != '/') return;  // anonymous, [heap], [vdso]...
    // The suffix is 10 characters long and must go before the name test, since in "libx.so
    // (deleted)" the ".so" is followed by a space and would be rejected.
    if (path.ends_with(" (deleted)")) path.remove_suffix(10);
    if (!is_shared_object_path(path) || seen.contains(path)) return;
    seen.emplace(path);
    std::string text = halvern_platform::repair_utf8(path);
    const std::size_t slash = text.rfind('/');
    // Worked out before text is moved into the result. The slash is always found because the path
    // starts with one.
    const bool injected =
        preloaded(preload, text, std::string_view(text).substr(slash + 1));
    libraries.push_back(process_dylib(std::move(text), injected));
  });
  return libraries;
}

// Returns a view of a string literal, valid for the whole run, or an empty view when no directory
// matches. The user's own directory is tried first, so it wins over the fixed lists.
std::string_view startup_entry_kind(std::string_view unit_path, std::string_view user_config_home) {
  static constexpr std::string_view kSystemUnits[] = {
      "/etc/systemd/system", "/run/systemd/system", "/usr/lib/systemd/system",
      "/lib/systemd/system", "/usr/local/lib/systemd/system"};
  static constexpr std::string_view kMachineUserUnits[] = {"/etc/systemd/user",
                                                           "/usr/lib/systemd/user"};
  if (!user_config_home.empty()) {
    std::string user_units(user_config_home);
    // Makes "/home/u/.config" and "/home/u/.config/" give the same directory; a doubled slash
    // would never match a unit path.
    if (user_units.back() != '/') user_units += '/';
    user_units += "systemd/user";
    if (under(unit_path, user_units)) return "user-launch-agent";
  }
  for (const auto directory : kMachineUserUnits) {
    if (under(unit_path, directory)) return "launch-agent";
  }
  for (const auto directory : kSystemUnits) {
    if (under(unit_path, directory)) return "launch-daemon";
  }
  return {};
}

}  // namespace halvern_mcp
