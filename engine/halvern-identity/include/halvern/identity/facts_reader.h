// halvern/identity/facts_reader.h
//
// Reads the PlatformFacts that identity resolution classifies by: each process's
// cgroup from /proc/<pid>/cgroup and the installed applications from the XDG
// application directories' .desktop files. All reads go through a FileReader, so
// tests point the reader at a fixture tree.
//
//   PlatformFactsReader reader;                       // the real machine
//   const PlatformFacts& facts = reader.refresh(raw.processes);
//   IdentityMap map = resolve(raw.processes, facts);
//
// A process's cgroup is read when it is first seen and again every
// kCgroupRereadInterval refreshes (a desktop moves a launched program into its scope
// just after the start); desktop entries are re-read every kDesktopRereadInterval
// refreshes. Unreadable files leave a process without a cgroup and a directory
// without entries; nothing fails.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/collector/raw.h"
#include "halvern/identity/platform_facts.h"
#include "halvern/platform/file_reader.h"

namespace halvern_identity::platform {

// The cgroup path of a process, or none when its file cannot be read.
[[nodiscard]] std::optional<std::string> read_process_cgroup(
    const halvern_platform::FileReader& files, std::uint32_t pid);

// The [Desktop Entry] group of a .desktop file's text, with the Exec program as written
// (exec_path holds it when it is absolute, unresolved). None for an entry that is not
// an application or is hidden (a user's way of deleting a system entry).
[[nodiscard]] std::optional<DesktopEntry> parse_desktop_entry(std::string_view desktop_id,
                                                              std::string_view text);

// The environment the application directories derive from.
struct XdgEnvironment {
  std::optional<std::string> home;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> xdg_data_dirs;
  // HOME, XDG_DATA_HOME and XDG_DATA_DIRS of this process.
  [[nodiscard]] static XdgEnvironment from_process();
};

// Application directories in precedence order: the user's, the user's and the
// system's Flatpak exports, each XDG data directory's, then snapd's.
[[nodiscard]] std::vector<std::string> application_directories(const XdgEnvironment& env);

// Every application entry of the directories (subdirectories give ids joined by "-",
// as freedesktop.org desktop entry ids are formed). For one id the first directory wins.
// Exec programs are resolved to absolute paths with symbolic links followed. At most
// kMaxDesktopEntries entries are read.
inline constexpr std::size_t kMaxDesktopEntries = 4096;
[[nodiscard]] std::vector<DesktopEntry> read_desktop_entries(
    const halvern_platform::FileReader& files, std::span<const std::string> directories);

class PlatformFactsReader {
 public:
  static constexpr unsigned kCgroupRereadInterval = 30;
  static constexpr unsigned kDesktopRereadInterval = 150;

  // The real machine, with the application directories of this process's environment.
  PlatformFactsReader();
  PlatformFactsReader(halvern_platform::FileReader files,
                      std::vector<std::string> application_directories);

  // Facts for this tick's samples: a cgroup for every sample whose file could be read;
  // pids no longer sampled are forgotten.
  const PlatformFacts& refresh(std::span<const halvern_collector::RawProcessSample> samples);

  [[nodiscard]] const PlatformFacts& facts() const { return facts_; }

 private:
  struct CachedCgroup {
    std::uint64_t start_time_millis = 0;
    unsigned read_at = 0;
    std::optional<std::string> path;
  };

  halvern_platform::FileReader files_;
  std::vector<std::string> application_directories_;
  std::map<std::uint32_t, CachedCgroup> cgroups_;
  unsigned refreshes_ = 0;
  PlatformFacts facts_;
};

}  // namespace halvern_identity::platform
