// The process table over /proc/<pid> (proc(5)). Each process is read through one
// descriptor of its /proc/<pid> directory: if the pid is reused while its files are
// read, the reads fail (ESRCH) instead of mixing two processes.
//   stat     per process: parent, flags, CPU times, start time, resident pages
//   status   per process (voluntary_ctxt_switches: per thread): user, memory, threads
//   io       per process, ptrace-gated: storage bytes
//   cmdline  per process: arguments;  exe: link to the executable, ptrace-gated
//   task/<tid>/status  per thread: voluntary context switches
#include "linux/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "halvern/collector/readers/environment.h"
#include "halvern/collector/readers/processes.h"
#include "halvern/platform/unique_fd.h"
#include "text.h"

namespace halvern_collector::detail {

using readers::parse_proc_pid_io;
using readers::parse_proc_pid_stat;
using readers::parse_proc_pid_status;

namespace {

constexpr std::size_t kSmallFileLimit = 64 * 1024;
// Arguments beyond this are cut; ARG_MAX allows several MiB.
constexpr std::size_t kCmdlineLimit = 256 * 1024;

using halvern_platform::UniqueFd;

int open_retrying(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = openat(dir, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads at most limit bytes of name (relative to dir) into out; false on failure.
// A file longer than limit is cut, which only cmdline can be.
bool read_at(int dir, const char* name, std::string& out, std::size_t limit) {
  UniqueFd fd(open_retrying(dir, name, O_RDONLY));
  if (!fd.ok()) return false;
  out.resize(std::min<std::size_t>(limit, 4096));
  std::size_t size = 0;
  for (;;) {
    if (size == out.size()) {
      if (size >= limit) break;
      out.resize(std::min(limit, size * 2));
    }
    const ssize_t n = read(fd.get(), out.data() + size, out.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  out.resize(size);
  return true;
}

std::optional<std::string> read_link_at(int dir, const char* name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = readlinkat(dir, name, target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    if (target.size() >= (1u << 16)) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

std::optional<std::uint32_t> pid_of(std::string_view name) {
  if (name.empty() || name.front() < '1' || name.front() > '9') return std::nullopt;
  return parse_number<std::uint32_t>(name);
}

// The numeric entries of a directory, ascending.
std::vector<std::uint32_t> list_pids(int dir_fd, const char* path) {
  std::vector<std::uint32_t> pids;
  const int fd = open_retrying(dir_fd, path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return pids;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return pids;
  }
  while (const dirent* entry = readdir(dir)) {
    if (const auto pid = pid_of(entry->d_name)) pids.push_back(*pid);
  }
  closedir(dir);
  std::sort(pids.begin(), pids.end());
  return pids;
}

std::uint64_t sysconf_or(int name, std::uint64_t fallback) {
  const long value = sysconf(name);
  return value > 0 ? static_cast<std::uint64_t>(value) : fallback;
}

}  // namespace

ProcessTable::ProcessTable(const halvern_platform::FileReader& files,
                           const halvern_platform::Clock& clock)
    : clock_(clock),
      clock_ticks_per_second_(sysconf_or(_SC_CLK_TCK, 100)),
      page_size_(sysconf_or(_SC_PAGESIZE, 4096)) {
  const std::string proc = files.root() == "/" ? "/proc" : files.root() + "/proc";
  proc_fd_ = open(proc.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (const auto stat = files.read_file("/proc/stat")) {
    boot_time_seconds_ = readers::parse_boot_time_seconds(*stat).value_or(0);
  }
}

ProcessTable::~ProcessTable() {
  if (proc_fd_ >= 0) close(proc_fd_);
}

ProcessTable::Sampled ProcessTable::sample(std::uint32_t pid, ProcessEntry& entry, bool is_new,
                                           bool identity, bool memory, std::int64_t now_ns) {
  const std::string name = std::to_string(pid);
  UniqueFd dir(open_retrying(proc_fd_, name.c_str(), O_PATH | O_DIRECTORY));
  if (!dir.ok()) return Sampled::Gone;
  if (!read_at(dir.get(), "stat", buffer_, kSmallFileLimit)) return Sampled::Gone;
  const auto stat = parse_proc_pid_stat(buffer_);
  if (!stat) return Sampled::Gone;
  if (!is_new && stat->starttime != entry.start_ticks) return Sampled::Reused;
  if (is_new && stat->is_kernel_thread()) return Sampled::Gone;

  const std::uint64_t cpu_ticks = saturating_add(stat->utime, stat->stime);
  if (is_new) {
    entry = ProcessEntry{};
    entry.pid = pid;
    entry.start_ticks = stat->starttime;
    entry.start_seconds =
        saturating_add(boot_time_seconds_, stat->starttime / clock_ticks_per_second_);
    entry.cpu_percent = 0;
  } else {
    const std::int64_t elapsed_ns = now_ns - entry.sampled_at_ns;
    const std::uint64_t used = cpu_ticks > entry.cpu_ticks ? cpu_ticks - entry.cpu_ticks : 0;
    entry.cpu_percent = elapsed_ns > 0
                            ? static_cast<float>(static_cast<double>(used) * 1e11 /
                                                 static_cast<double>(clock_ticks_per_second_) /
                                                 static_cast<double>(elapsed_ns))
                            : 0.0f;
  }
  entry.cpu_ticks = cpu_ticks;
  entry.sampled_at_ns = now_ns;
  entry.parent_pid = stat->ppid == 0 ? std::nullopt : std::optional<std::uint32_t>(stat->ppid);
  if (memory || is_new) entry.memory_bytes = saturating_mul(stat->rss_pages, page_size_);

  // An unreadable io file keeps the last totals, so a passing failure does not turn
  // into a burst of traffic on the next read.
  if (read_at(dir.get(), "io", buffer_, kSmallFileLimit)) {
    if (const auto io = parse_proc_pid_io(buffer_)) {
      entry.disk_read_total = io->read_bytes;
      entry.disk_write_total = io->write_bytes;
    }
  }

  if (identity) {
    if (entry.args.empty() && read_at(dir.get(), "cmdline", buffer_, kCmdlineLimit)) {
      entry.args = readers::split_cmdline(buffer_);
    }
    if (!entry.executable_path) {
      if (auto target = read_link_at(dir.get(), "exe")) {
        const std::string_view path = readers::strip_deleted_suffix(*target);
        if (!path.empty()) entry.executable_path = std::string(path);
      }
    }
    if (!entry.uid && read_at(dir.get(), "status", buffer_, kSmallFileLimit)) {
      entry.uid = parse_proc_pid_status(buffer_).real_uid;
    }
    entry.name = readers::full_process_name(stat->comm, entry.executable_path, entry.args);
  } else if (entry.name.empty()) {
    entry.name = stat->comm;
  }
  return Sampled::Ok;
}

void ProcessTable::refresh_all() {
  const std::int64_t now_ns = clock_.monotonic().count();
  std::vector<ProcessEntry> next;
  if (proc_fd_ < 0) {
    entries_.clear();
    return;
  }
  const std::vector<std::uint32_t> pids = list_pids(proc_fd_, ".");
  next.reserve(pids.size());
  auto old = entries_.begin();
  for (const std::uint32_t pid : pids) {
    while (old != entries_.end() && old->pid < pid) ++old;
    const bool known = old != entries_.end() && old->pid == pid;
    ProcessEntry entry = known ? std::move(*old) : ProcessEntry{};
    Sampled result = sample(pid, entry, !known, true, true, now_ns);
    if (result == Sampled::Reused) result = sample(pid, entry, true, true, true, now_ns);
    if (result == Sampled::Ok) next.push_back(std::move(entry));
  }
  entries_ = std::move(next);
}

std::vector<std::uint32_t> ProcessTable::refresh_pids(std::span<const std::uint32_t> pids,
                                                      bool memory) {
  const std::int64_t now_ns = clock_.monotonic().count();
  std::vector<std::uint32_t> kept;
  kept.reserve(pids.size());
  for (const std::uint32_t pid : pids) {
    const auto at =
        std::lower_bound(entries_.begin(), entries_.end(), pid,
                         [](const ProcessEntry& e, std::uint32_t p) { return e.pid < p; });
    if (at == entries_.end() || at->pid != pid) continue;
    if (sample(pid, *at, false, false, memory, now_ns) == Sampled::Ok) {
      kept.push_back(pid);
    } else {
      at->pid = 0;  // marked; removed below in one pass
    }
  }
  std::erase_if(entries_, [](const ProcessEntry& e) { return e.pid == 0; });
  return kept;
}

ProcessCounters ProcessTable::read_counters(std::uint32_t pid) {
  ProcessCounters counters;
  const std::string name = std::to_string(pid);
  UniqueFd dir(open_retrying(proc_fd_, name.c_str(), O_PATH | O_DIRECTORY));
  if (!dir.ok() || !read_at(dir.get(), "status", buffer_, kSmallFileLimit)) return counters;
  const readers::ProcPidStatus status = parse_proc_pid_status(buffer_);
  counters.thread_count = status.threads;
  const auto footprint = status.footprint_bytes();
  if (!footprint || !status.voluntary_ctxt_switches) return counters;

  std::uint64_t switches = 0;
  if (status.threads.value_or(1) <= 1) {
    switches = *status.voluntary_ctxt_switches;
  } else {
    // Each thread counts its own switches; the leader's status shows only its own.
    UniqueFd tasks(open_retrying(dir.get(), "task", O_PATH | O_DIRECTORY));
    if (!tasks.ok()) return counters;
    for (const std::uint32_t tid : list_pids(tasks.get(), ".")) {
      const std::string file = std::to_string(tid) + "/status";
      if (!read_at(tasks.get(), file.c_str(), buffer_, kSmallFileLimit)) continue;
      switches =
          saturating_add(switches, readers::parse_voluntary_ctxt_switches(buffer_).value_or(0));
    }
  }
  counters.footprint_bytes = footprint;
  counters.context_switches = switches;
  return counters;
}

}  // namespace halvern_collector::detail
