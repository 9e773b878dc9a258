// halvern/identity/testing/cgroup_tree.h
//
// A fixture machine for the facts reader: the /proc/<pid>/cgroup files of a set of
// processes and the unified hierarchy's cgroup.procs files that list them, kept in
// agreement as the kernel keeps them, with this process's /proc/self (pid kOwnPid),
// its mountinfo and its own cgroup. Tests break the agreement on purpose to reach the
// walk's fallbacks.
//
//   CgroupTree machine;                                   // cgroup2 at /sys/fs/cgroup
//   machine.place(700, "/user.slice/user-1000.slice/session-2.scope");
//   PlatformFactsReader reader(machine.files(), {});
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "halvern/platform/file_reader.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_identity::testing {

class CgroupTree {
 public:
  static constexpr std::uint32_t kOwnPid = 4242;
  static constexpr std::string_view kOwnCgroup =
      "/user.slice/user-1000.slice/user@1000.service/app.slice/halvern.service";

  enum class Layout {
    Unified,  // cgroup2 only; /proc/<pid>/cgroup has the "0::" line alone
    Hybrid,   // v1 controllers and name=systemd beside cgroup2 (mounted at .../unified)
    V1Only,   // no cgroup2: /proc/<pid>/cgroup has v1 lines, name=systemd among them
  };
  struct Options {
    Layout layout = Layout::Unified;
    std::string mount_point = "";  // empty: where the layout mounts cgroup2
    std::string mount_root = "/";  // the mountinfo root field of the cgroup2 mount
  };

  CgroupTree() : CgroupTree(Options{}) {}
  explicit CgroupTree(Options options) : options_(std::move(options)) {
    if (options_.mount_point.empty()) {
      options_.mount_point =
          options_.layout == Layout::Hybrid ? "/sys/fs/cgroup/unified" : "/sys/fs/cgroup";
    }
    tree_.symlink("proc/self", std::to_string(kOwnPid));
    std::string mountinfo = "22 28 0:21 / /proc rw,nosuid - proc proc rw\n";
    if (options_.layout == Layout::V1Only || options_.layout == Layout::Hybrid) {
      mountinfo += "31 28 0:25 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,name=systemd\n";
    }
    if (options_.layout != Layout::V1Only) {
      mountinfo += fmt::format("41 31 0:38 {} {} rw,nosuid,nodev shared:9 - cgroup2 cgroup2 rw\n",
                               escaped(options_.mount_root), escaped(options_.mount_point));
    }
    tree_.write(fmt::format("proc/{}/mountinfo", kOwnPid), mountinfo);
    place(kOwnPid, std::string(kOwnCgroup));
  }

  [[nodiscard]] const halvern_platform::testing::TempTree& tree() const { return tree_; }
  [[nodiscard]] halvern_platform::FileReader files() const {
    return halvern_platform::FileReader(tree_.path());
  }
  [[nodiscard]] const std::string& mount_point() const { return options_.mount_point; }

  // The process runs in cgroup: its /proc/<pid>/cgroup says so and only that cgroup's
  // cgroup.procs lists it.
  void place(std::uint32_t pid, const std::string& cgroup) {
    unlist(pid);
    tree_.write(fmt::format("proc/{}/cgroup", pid), proc_file(cgroup));
    also_list(pid, cgroup);
  }

  // The process is gone: no /proc/<pid>/cgroup, listed nowhere.
  void remove(std::uint32_t pid) {
    unlist(pid);
    tree_.remove(fmt::format("proc/{}/cgroup", pid));
  }

  // cgroup.procs of cgroup lists pid too; its /proc file stays as it is.
  void also_list(std::uint32_t pid, const std::string& cgroup) {
    listed_[cgroup].insert(pid);
    write_listing(cgroup);
  }

  // No cgroup.procs lists pid (a zombie); its /proc file stays as it is.
  void unlist(std::uint32_t pid) {
    for (auto& [cgroup, pids] : listed_) {
      if (pids.erase(pid) > 0) write_listing(cgroup);
    }
  }

  // cgroup.procs of cgroup cannot be read (a link the reader does not follow).
  void make_unreadable(const std::string& cgroup) {
    if (!unreadable_.insert(cgroup).second) return;
    const std::string procs = procs_path(cgroup);
    if (listed_.contains(cgroup)) tree_.remove(procs);
    tree_.symlink(procs, "cgroup.procs.real");
    write_listing(cgroup);
  }

  // The text of /proc/<pid>/cgroup for a process in cgroup.
  [[nodiscard]] std::string proc_file(const std::string& cgroup) const {
    switch (options_.layout) {
      case Layout::Unified:
        return fmt::format("0::{}\n", cgroup);
      case Layout::Hybrid:
        return fmt::format("12:pids:{}\n4:memory:/\n1:name=systemd:{}\n0::{}\n", cgroup, cgroup,
                           cgroup);
      case Layout::V1Only:
        return fmt::format("12:pids:{}\n4:memory:/\n1:name=systemd:{}\n", cgroup, cgroup);
    }
    return {};
  }

 private:
  [[nodiscard]] std::string procs_path(const std::string& cgroup) const {
    const std::string directory =
        cgroup == "/" ? options_.mount_point : options_.mount_point + cgroup;
    return directory + "/cgroup.procs";
  }

  // Every directory of the hierarchy has a cgroup.procs, the parents of a cgroup too.
  void write_listing(const std::string& cgroup) {
    if (options_.layout == Layout::V1Only) return;
    for (std::size_t slash = cgroup.find('/', 1); slash != std::string::npos;
         slash = cgroup.find('/', slash + 1)) {
      const std::string parent = cgroup.substr(0, slash);
      if (listed_.emplace(parent, std::set<std::uint32_t>{}).second) {
        tree_.write(procs_path(parent), "");
      }
    }
    if (listed_.emplace("/", std::set<std::uint32_t>{}).second) tree_.write(procs_path("/"), "");
    std::string text;
    for (std::uint32_t pid : listed_[cgroup]) text += fmt::format("{}\n", pid);
    tree_.write(unreadable_.contains(cgroup) ? procs_path(cgroup) + ".real" : procs_path(cgroup),
                text);
  }

  static std::string escaped(std::string_view field) {
    std::string out;
    for (char c : field) {
      if (c == ' ') {
        out += "\\040";
      } else {
        out += c;
      }
    }
    return out;
  }

  Options options_;
  halvern_platform::testing::TempTree tree_;
  std::map<std::string, std::set<std::uint32_t>> listed_;
  std::set<std::string> unreadable_;  // cgroup.procs is a link to cgroup.procs.real
};

}  // namespace halvern_identity::testing
