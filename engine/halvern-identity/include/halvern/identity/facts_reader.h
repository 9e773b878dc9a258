// halvern/identity/facts_reader.h
//
// Reads the PlatformFacts that identity resolution classifies by: each process's
// cgroup (from the unified hierarchy's cgroup.procs files or /proc/<pid>/cgroup) and
// the installed applications from the XDG application directories' .desktop files. All reads go through a FileReader, so
// tests point the reader at a fixture tree.
//
//   PlatformFactsReader reader;                       // the real machine
//   const PlatformFacts& facts = reader.refresh(raw.processes);
//   IdentityMap map = resolve(raw.processes, facts);
//
// A process is known by its pid and start time; what was read for it is kept until it
// exits, its pid is reused or it runs exec (a new name, arguments or executable), so a
// tick where nothing changed reads nothing and allocates nothing. Cgroups are learnt
// again at every refresh that meets a process it does not know, and at the latest
// kCgroupRereadInterval refreshes after they were learnt (a desktop moves a launched
// program into its scope just after the start). Learning them again walks the unified
// hierarchy once (its cgroup.procs files) instead of reading every /proc/<pid>/cgroup;
// a process the walk does not place exactly once, or a machine where the walk cannot
// be trusted, is read from its own file. Desktop entries are re-read every
// kDesktopRereadInterval refreshes. Unreadable files leave a process without a cgroup
// and a directory without entries; nothing fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// Where the unified (v2) cgroup hierarchy is mounted, and what this process is in it,
// as /proc/self/mountinfo and /proc/self/cgroup tell. None when there is no cgroup2
// mount, when its root is not this process's cgroup namespace root (the paths below it
// would not be those /proc/<pid>/cgroup gives) or when /proc/self/cgroup has no
// unified line (a machine of v1 hierarchies only).
struct UnifiedHierarchy {
  std::string mount_point;    // "/sys/fs/cgroup", "/sys/fs/cgroup/unified" on a hybrid layout
  std::string own_cgroup;     // this process's cgroup path, "/user.slice/..."
  std::uint32_t own_pid = 0;  // what /proc/self names
};
[[nodiscard]] std::optional<UnifiedHierarchy> find_unified_hierarchy(
    const halvern_platform::FileReader& files);

// Every process the hierarchy's cgroup.procs files list, with the cgroup it was listed
// in. A process listed more than once (threads in several cgroups of a threaded
// subtree, a move during the walk) or not at all (a zombie) has no path here; nor has
// one listed in a cgroup whose name /proc/<pid>/cgroup cannot show whole (a line feed
// in it). A cgroup that vanishes or cannot be read during the walk lists nothing.
class CgroupWalk {
 public:
  // The cgroup path of a process listed exactly once: what the "0::" line of its
  // /proc/<pid>/cgroup gives, valid UTF-8 as read_process_cgroup gives it.
  [[nodiscard]] std::optional<std::string_view> path_of(std::uint32_t pid) const;
  [[nodiscard]] std::size_t times_listed(std::uint32_t pid) const;
  // Every pid listed, ascending, once each.
  [[nodiscard]] std::vector<std::uint32_t> pids() const;
  [[nodiscard]] std::size_t cgroups() const { return cgroups_.size(); }

 private:
  friend std::optional<CgroupWalk> walk_unified_hierarchy(const halvern_platform::FileReader&,
                                                          const UnifiedHierarchy&);
  struct Cgroup {
    std::string path;
    bool shown_whole = true;
  };
  std::vector<Cgroup> cgroups_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> listed_;  // (pid, cgroup), by pid
};

// The walk of the hierarchy below its mount point. None when it cannot be trusted: the
// mount cannot be opened, the tree is deeper or larger than the limits, or this process
// is not found exactly once at its own cgroup.
inline constexpr std::size_t kMaxCgroupWalkDirectories = 1 << 16;
inline constexpr std::size_t kMaxCgroupWalkDepth = 64;
[[nodiscard]] std::optional<CgroupWalk> walk_unified_hierarchy(
    const halvern_platform::FileReader& files, const UnifiedHierarchy& hierarchy);

class PlatformFactsReader {
 public:
  static constexpr unsigned kCgroupRereadInterval = 30;
  static constexpr unsigned kDesktopRereadInterval = 150;

  // How cgroups are learnt again: by the hierarchy's walk where it can be trusted, or
  // always from every process's own file.
  enum class CgroupSource { Walk, ProcFiles };

  // What the last refresh read.
  struct RefreshReads {
    bool walked = false;           // every known process's cgroup was learnt by the walk
    std::size_t from_walk = 0;     // processes the walk placed
    std::size_t proc_files = 0;    // /proc/<pid>/cgroup files read
    bool desktop_entries = false;  // the application directories were read
  };

  // The real machine, with the application directories of this process's environment.
  PlatformFactsReader();
  PlatformFactsReader(halvern_platform::FileReader files,
                      std::vector<std::string> application_directories,
                      CgroupSource cgroup_source = CgroupSource::Walk);

  // Facts for this tick's samples: a cgroup for every sample whose file could be read;
  // pids no longer sampled are forgotten. When two samples share a pid the first counts.
  const PlatformFacts& refresh(std::span<const halvern_collector::RawProcessSample> samples);

  [[nodiscard]] const PlatformFacts& facts() const { return facts_; }
  [[nodiscard]] const RefreshReads& last_reads() const { return last_reads_; }
  // Processes remembered (those of the last refresh's samples).
  [[nodiscard]] std::size_t known_processes() const { return known_.size(); }

 private:
  struct Known {
    std::uint64_t start_time_millis = 0;
    std::uint64_t program = 0;  // fingerprint of name, arguments and executable
    unsigned learnt_at = 0;     // refresh whose reads the cgroup is from
    unsigned seen_at = 0;       // last refresh (plus one) whose samples held it
    bool fresh = false;         // nothing read for it yet
    bool exec = false;          // ran exec since it was read
  };

  void read_proc_file(std::uint32_t pid);
  void set_cgroup(std::uint32_t pid, std::optional<std::string_view> path);
  bool relearn_by_walk();

  halvern_platform::FileReader files_;
  std::vector<std::string> application_directories_;
  CgroupSource cgroup_source_;
  std::unordered_map<std::uint32_t, Known> known_;
  unsigned refreshes_ = 0;
  // No walk is tried before this refresh: the last try found none to trust.
  unsigned walk_retry_at_ = 0;
  RefreshReads last_reads_;
  PlatformFacts facts_;
};

}  // namespace halvern_identity::platform
