// The process table over /proc/<pid> (proc(5)).
//   stat     per process, every tick: parent, flags, CPU times, start time, comm
//   io       per process, every tick, readable by the owner only: storage bytes
//   status   per process, counter ticks and scans: user, resident memory, footprint,
//            threads, voluntary context switches (of the leader thread only)
//   task/<tid>/status  per thread, counter ticks: voluntary context switches
//   schedstat per single-threaded process between scans: whether it ran since stat
//            was last read (the idle check)
//   cmdline, exe       per process, when found and after an exec: arguments, executable
// stat, io and the status files are held open and re-read with pread: reading an
// open /proc file costs a fraction of a path lookup and open. A descriptor of a
// process that has exited fails with ESRCH, also after its pid was reused, so a held
// descriptor never mixes two processes.
#include "linux/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "halvern/collector/process_signal.h"
#include "halvern/collector/readers/environment.h"
#include "halvern/collector/readers/processes.h"
#include "text.h"

namespace halvern_collector::detail {

using halvern_platform::UniqueFd;
using readers::parse_proc_pid_io;
using readers::parse_proc_pid_stat;
using readers::parse_proc_pid_status;

namespace {

constexpr std::size_t kSmallFileLimit = 64 * 1024;
// Arguments beyond this are cut; ARG_MAX allows several MiB.
constexpr std::size_t kCmdlineLimit = 256 * 1024;
// Descriptors the rest of the engine may open beside the held ones.
constexpr std::size_t kDescriptorReserve = 256;

int open_retrying(int dir, const char* name, int flags) {
  int fd;
  do {
    fd = openat(dir, name, flags | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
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

std::uint64_t sysconf_or(int name, std::uint64_t fallback) {
  const long value = sysconf(name);
  return value > 0 ? static_cast<std::uint64_t>(value) : fallback;
}

// Raises the soft descriptor limit to the hard one and returns the budget of held
// descriptors: half the limit, less a reserve for everything else the engine opens.
std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  const std::size_t soft = limit.rlim_cur == RLIM_INFINITY
                               ? std::size_t{1} << 20
                               : static_cast<std::size_t>(limit.rlim_cur);
  return soft / 2 > kDescriptorReserve ? soft / 2 - kDescriptorReserve : 0;
}

// The numeric entries of an open directory, ascending, into out; false when it cannot
// be read.
bool list_numbered(int dir_fd, std::vector<char>& buffer, std::vector<std::uint32_t>& out) {
  out.clear();
  if (lseek(dir_fd, 0, SEEK_SET) < 0) return false;
  if (buffer.size() < 32 * 1024) buffer.resize(32 * 1024);
  for (;;) {
    const ssize_t n = getdents64(dir_fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
      if (const auto pid = pid_of(entry->d_name)) out.push_back(*pid);
      at += entry->d_reclen;
    }
  }
  std::sort(out.begin(), out.end());
  return true;
}

char* put_number(char* at, char* end, std::uint32_t n) {
  return std::to_chars(at, end, n).ptr;
}

char* put_text(char* at, char* end, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(end - at));
  return std::copy_n(text.data(), n, at);
}

// "<run ns> <wait ns> <timeslices>\n"; none when a figure is missing.
std::optional<RunFigures> parse_run_figures(std::string_view text) {
  RunFigures out;
  std::uint64_t* const fields[] = {&out.run_ns, &out.wait_ns, &out.slices};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::uint64_t* field : fields) {
    while (at < end && *at == ' ') ++at;
    const auto [next, error] = std::from_chars(at, end, *field);
    if (error != std::errc() || next == at) return std::nullopt;
    at = next;
  }
  return out;
}

bool exited_state(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

}  // namespace

ProcessTable::ProcessTable(const halvern_platform::FileReader& files,
                           const halvern_platform::Clock& clock, std::optional<std::size_t> budget,
                           bool idle_check)
    : clock_(clock),
      clock_ticks_per_second_(sysconf_or(_SC_CLK_TCK, 100)),
      page_size_(sysconf_or(_SC_PAGESIZE, 4096)) {
  const std::size_t raised = raise_descriptor_limit();
  budget_ = budget.value_or(raised);
  const std::string proc = files.root() == "/" ? "/proc" : files.root() + "/proc";
  proc_fd_ = open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_fd_ >= 0) {
    struct statfs fs {};
    fixture_ = fstatfs(proc_fd_, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC;
  }
  if (const auto stat = files.read_file("/proc/stat")) {
    boot_time_seconds_ = readers::parse_boot_time_seconds(*stat).value_or(0);
  }
  buffer_.resize(4096);
  idle_check_ = idle_check;
}

ProcessTable::~ProcessTable() {
  if (proc_fd_ >= 0) close(proc_fd_);
}

const char* ProcessTable::path_of(std::uint32_t pid, const char* file) {
  char* end = path_ + sizeof path_ - 1;
  char* at = put_number(path_, end, pid);
  at = put_text(at, end, "/");
  at = put_text(at, end, file);
  *at = '\0';
  return path_;
}

UniqueFd ProcessTable::open_held(int dir, const char* name) {
  if (held_ >= budget_) {
    errno = 0;  // no refusal: the file is opened for each read instead
    return UniqueFd();
  }
  UniqueFd fd(open_retrying(dir, name, O_RDONLY));
  if (fd.ok()) ++held_;
  return fd;
}

void ProcessTable::drop(UniqueFd& fd) {
  if (!fd.ok()) return;
  fd.reset();
  if (held_ > 0) --held_;
}

void ProcessTable::drop_all(ProcessEntry& entry) {
  drop(entry.stat_fd);
  drop(entry.io_fd);
  drop(entry.status_fd);
  drop(entry.schedstat_fd);
  for (ThreadStatus& thread : entry.threads) drop(thread.fd);
  entry.threads.clear();
}

void ProcessTable::recount() {
  std::size_t held = 0;
  for (const ProcessEntry& entry : entries_) {
    held += entry.stat_fd.ok() + entry.io_fd.ok() + entry.status_fd.ok() + entry.schedstat_fd.ok();
    for (const ThreadStatus& thread : entry.threads) held += thread.fd.ok();
  }
  held_ = held;
}

void ProcessTable::hold_files(ProcessEntry& entry) {
  // In order of use: stat every tick, io every tick, status every fifth; schedstat
  // spares the first two for processes that did not run.
  if (!entry.stat_fd.ok()) entry.stat_fd = open_held(proc_fd_, path_of(entry.pid, "stat"));
  if (!entry.io_fd.ok() && !entry.io_refused) {
    entry.io_fd = open_held(proc_fd_, path_of(entry.pid, "io"));
    if (!entry.io_fd.ok() && (errno == EACCES || errno == EPERM)) entry.io_refused = true;
  }
  if (!entry.status_fd.ok()) entry.status_fd = open_held(proc_fd_, path_of(entry.pid, "status"));
  if (idle_check_ && !entry.schedstat_fd.ok()) {
    entry.schedstat_fd = open_held(proc_fd_, path_of(entry.pid, "schedstat"));
  }
}

std::optional<RunFigures> ProcessTable::read_run_figures(const ProcessEntry& entry) {
  if (!pread_held(entry.schedstat_fd)) return std::nullopt;
  return parse_run_figures(view());
}

bool ProcessTable::pread_held(const UniqueFd& fd) {
  if (fixture_) {
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || st.st_nlink == 0) {
      errno = ESRCH;
      return false;
    }
  }
  for (;;) {
    const ssize_t n = pread(fd.get(), buffer_.data(), buffer_.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (static_cast<std::size_t>(n) < buffer_.size() || buffer_.size() >= kSmallFileLimit) {
      length_ = static_cast<std::size_t>(n);
      return true;
    }
    buffer_.resize(buffer_.size() * 2);  // the file may be longer: read it whole
  }
}

bool ProcessTable::read_path(const char* path, std::size_t limit) {
  const UniqueFd fd(open_retrying(proc_fd_, path, O_RDONLY));
  if (!fd.ok()) return false;
  std::size_t size = 0;
  for (;;) {
    if (size == buffer_.size()) {
      if (size >= limit) break;
      buffer_.resize(std::min(limit, size * 2));
    }
    const ssize_t n = read(fd.get(), buffer_.data() + size, buffer_.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  length_ = size;
  return true;
}

bool ProcessTable::read_file(ProcessEntry& entry, File file) {
  const UniqueFd& held = file == File::Stat ? entry.stat_fd
                         : file == File::Io ? entry.io_fd
                                            : entry.status_fd;
  if (held.ok()) return pread_held(held);
  const char* name = file == File::Stat ? "stat" : file == File::Io ? "io" : "status";
  return read_path(path_of(entry.pid, name), kSmallFileLimit);
}

void ProcessTable::read_identity(ProcessEntry& entry, bool exec, bool scan) {
  bool reread = exec;
  if (scan && !reread) {
    // An exec that kept the name (a wrapper ending in "exec prog" of the same name)
    // shows as an executable link that no longer matches.
    if (auto target = read_link_at(proc_fd_, path_of(entry.pid, "exe"))) {
      const std::string_view path = readers::strip_deleted_suffix(*target);
      if (!path.empty() && entry.executable_path && *entry.executable_path != path) reread = true;
    }
  }
  if (reread) {
    entry.args.clear();
    entry.executable_path.reset();
    entry.identity.reset();
  }
  if (entry.args.empty() && read_path(path_of(entry.pid, "cmdline"), kCmdlineLimit)) {
    entry.args = readers::split_cmdline(view());
  }
  if (!entry.executable_path) {
    if (auto target = read_link_at(proc_fd_, path_of(entry.pid, "exe"))) {
      const std::string_view path = readers::strip_deleted_suffix(*target);
      if (!path.empty()) entry.executable_path = std::string(path);
    }
  }
  entry.name = readers::full_process_name(entry.comm, entry.executable_path, entry.args);
}

bool ProcessTable::relist_threads(ProcessEntry& entry) {
  const UniqueFd tasks(open_retrying(proc_fd_, path_of(entry.pid, "task"), O_RDONLY | O_DIRECTORY));
  if (!tasks.ok() || !list_numbered(tasks.get(), dirents_, listed_)) {
    for (ThreadStatus& thread : entry.threads) drop(thread.fd);
    entry.threads.clear();
    return false;
  }
  std::vector<ThreadStatus> next;
  next.reserve(listed_.size());
  auto old = entry.threads.begin();
  char name[32];
  for (const std::uint32_t tid : listed_) {
    while (old != entry.threads.end() && old->tid < tid) drop((old++)->fd);
    if (old != entry.threads.end() && old->tid == tid) {
      next.push_back(std::move(*old++));
      continue;
    }
    char* at = put_number(name, name + sizeof name - 8, tid);
    at = put_text(at, name + sizeof name - 1, "/status");
    *at = '\0';
    next.push_back({tid, open_held(tasks.get(), name)});
  }
  while (old != entry.threads.end()) drop((old++)->fd);
  entry.threads = std::move(next);
  return true;
}

bool ProcessTable::read_thread(const ProcessEntry& entry, const ThreadStatus& thread) {
  if (thread.fd.ok()) return pread_held(thread.fd);
  char* end = path_ + sizeof path_ - 1;
  char* at = put_number(path_, end, entry.pid);
  at = put_text(at, end, "/task/");
  at = put_number(at, end, thread.tid);
  at = put_text(at, end, "/status");
  *at = '\0';
  return read_path(path_, kSmallFileLimit);
}

std::optional<std::uint64_t> ProcessTable::thread_switches(ProcessEntry& entry,
                                                           std::uint32_t threads) {
  // Each thread counts its own switches; the leader's status shows only its own. The
  // thread set is listed again only when it changed: a different count, or a held
  // thread that has exited.
  if (entry.threads.size() == threads) {
    std::uint64_t sum = 0;
    bool all = true;
    for (const ThreadStatus& thread : entry.threads) {
      if (!read_thread(entry, thread)) {
        all = false;
        break;
      }
      sum = saturating_add(sum, readers::parse_voluntary_ctxt_switches(view()).value_or(0));
    }
    if (all) return sum;
  }
  if (!relist_threads(entry)) return std::nullopt;
  std::uint64_t sum = 0;
  for (const ThreadStatus& thread : entry.threads) {
    if (!read_thread(entry, thread)) continue;
    sum = saturating_add(sum, readers::parse_voluntary_ctxt_switches(view()).value_or(0));
  }
  return sum;
}

void ProcessTable::read_status(ProcessEntry& entry, std::optional<std::uint64_t> rss_pages) {
  ProcessCounters counters;
  entry.counters_refresh = refresh_;
  if (!read_file(entry, File::Status)) {
    if (rss_pages) entry.memory_bytes = saturating_mul(*rss_pages, page_size_);
    entry.counters = counters;
    return;
  }
  const readers::ProcPidStatus status = parse_proc_pid_status(view());
  if (!entry.uid) entry.uid = status.real_uid;
  // VmRSS sums the per-CPU counters that stat's rss field leaves unsummed.
  if (rss_pages) {
    entry.memory_bytes = status.vm_rss_bytes.value_or(saturating_mul(*rss_pages, page_size_));
  }
  counters.thread_count = status.threads;
  const auto footprint = status.footprint_bytes();
  if (footprint && status.voluntary_ctxt_switches) {
    std::optional<std::uint64_t> switches;
    if (status.threads.value_or(1) <= 1) {
      switches = *status.voluntary_ctxt_switches;
      for (ThreadStatus& thread : entry.threads) drop(thread.fd);
      entry.threads.clear();
    } else {
      switches = thread_switches(entry, *status.threads);
    }
    if (switches) {
      counters.footprint_bytes = footprint;
      counters.context_switches = switches;
    }
  }
  entry.counters = counters;
}

const ProcessCounters& ProcessTable::counters(ProcessEntry& entry) {
  if (entry.counters_refresh != refresh_) read_status(entry, std::nullopt);
  return entry.counters;
}

ProcessTable::Sampled ProcessTable::sample(ProcessEntry& entry, bool is_new, bool identity,
                                           bool detail, std::int64_t now_ns, bool idle_ok) {
  // The run figures are read before stat: when they have not moved by the next look,
  // nothing ran after this stat read. Only through a held descriptor, which fails once
  // the process is gone, so a reused pid cannot pass for the old process; and only
  // for one thread, since they are the leader's own.
  std::optional<RunFigures> ran;
  if (idle_check_ && entry.schedstat_fd.ok() && (is_new || entry.stat_threads <= 1)) {
    ran = read_run_figures(entry);
    // A run time of 0 is a kernel that keeps no figures, not a process that never ran.
    if (idle_ok && ran && ran->run_ns > 0 && entry.stat_threads == 1 && entry.ran_before_stat &&
        *ran == *entry.ran_before_stat) {
      return Sampled::Idle;
    }
  }
  if (!read_file(entry, File::Stat)) return Sampled::Gone;
  const auto stat = parse_proc_pid_stat(view());
  if (!stat) return Sampled::Gone;
  if (!is_new && stat->starttime != entry.start_ticks) return Sampled::Reused;
  if (is_new && stat->is_kernel_thread()) return Sampled::Gone;
  entry.stat_threads = stat->num_threads;
  entry.stat_state = stat->state;
  entry.stat_rss_pages = stat->rss_pages;
  entry.ran_before_stat = ran;

  const std::uint64_t cpu_ticks = saturating_add(stat->utime, stat->stime);
  if (is_new) {
    entry.start_ticks = stat->starttime;
    entry.start_millis =
        process_start_millis(boot_time_seconds_, stat->starttime, clock_ticks_per_second_);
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

  // A refused io file is asked again on the next scan only. An unreadable one keeps
  // the last totals, so a passing failure does not turn into a burst of traffic.
  if (identity && entry.io_refused) {
    entry.io_refused = false;
    if (!entry.io_fd.ok()) {
      entry.io_fd = open_held(proc_fd_, path_of(entry.pid, "io"));
      if (!entry.io_fd.ok() && (errno == EACCES || errno == EPERM)) entry.io_refused = true;
    }
  }
  if (!entry.io_refused) {
    if (read_file(entry, File::Io)) {
      if (const auto io = parse_proc_pid_io(view())) {
        entry.disk_read_total = io->read_bytes;
        entry.disk_write_total = io->write_bytes;
      }
    } else if (errno == EACCES || errno == EPERM) {
      entry.io_refused = true;
      drop(entry.io_fd);
    }
  }

  // A new name in stat means the process ran exec: who it is is read again.
  const bool exec = !is_new && stat->comm != entry.comm;
  if (is_new || exec) entry.comm = stat->comm;
  if (identity || exec) {
    read_identity(entry, exec, identity && !is_new);
  } else if (entry.name.empty()) {
    entry.name = entry.comm;
  }

  if (detail || is_new) read_status(entry, stat->rss_pages);
  return Sampled::Ok;
}

void ProcessTable::refresh_all() {
  ++refresh_;
  idle_last_refresh_ = 0;
  const std::int64_t now_ns = clock_.monotonic().count();
  if (proc_fd_ < 0 || !list_numbered(proc_fd_, dirents_, listed_)) {
    for (ProcessEntry& entry : entries_) drop_all(entry);
    entries_.clear();
    return;
  }
  next_.clear();
  next_.reserve(listed_.size());
  auto old = entries_.begin();
  // listed_ is reused by the thread listings below: walk a copy of the pids.
  pids_.assign(listed_.begin(), listed_.end());
  for (const std::uint32_t pid : pids_) {
    while (old != entries_.end() && old->pid < pid) drop_all(*old++);
    if (old != entries_.end() && old->pid == pid) {
      ProcessEntry& known = *old++;
      hold_files(known);  // those the budget had no room for when it was found
      if (sample(known, false, true, true, now_ns) == Sampled::Ok) {
        next_.push_back(std::move(known));
        continue;
      }
      // Gone, or reused: a held descriptor of the old process fails either way, and
      // the listing says something lives at this pid now.
      drop_all(known);
    }
    ProcessEntry entry;
    entry.pid = pid;
    hold_files(entry);
    if (sample(entry, true, true, true, now_ns) == Sampled::Ok) {
      next_.push_back(std::move(entry));
    } else {
      drop_all(entry);
    }
  }
  while (old != entries_.end()) drop_all(*old++);
  entries_.swap(next_);
  next_.clear();
  recount();
}

void ProcessTable::keep_idle(ProcessEntry& entry, bool detail, std::int64_t now_ns) {
  // What a stat read would give for a process that has not run: the same CPU ticks
  // (so no CPU since the last sample), parent, name and start time.
  entry.cpu_percent = 0;
  entry.sampled_at_ns = now_ns;
  if (entry.name.empty()) entry.name = entry.comm;
  if (detail) read_status(entry, entry.stat_rss_pages);
}

bool ProcessTable::parent_stays(const ProcessEntry& entry) const {
  if (!entry.parent_pid) return false;
  const std::uint32_t parent = *entry.parent_pid;
  if (std::binary_search(left_.begin(), left_.end(), parent)) return false;
  const auto found = std::lower_bound(
      entries_.begin(), entries_.end(), parent,
      [](const ProcessEntry& e, std::uint32_t pid) { return e.pid < pid; });
  return found != entries_.end() && found->pid == parent && !exited_state(found->stat_state);
}

void ProcessTable::refresh_known(bool detail) {
  ++refresh_;
  const std::int64_t now_ns = clock_.monotonic().count();
  idle_.clear();
  left_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    ProcessEntry& entry = entries_[i];
    const Sampled sampled = sample(entry, false, false, detail, now_ns, idle_check_);
    if (sampled == Sampled::Idle) {
      idle_.push_back(i);
    } else if (sampled != Sampled::Ok) {
      left_.push_back(entry.pid);  // ascending, as the entries are
    }
  }
  // A parent that exited handed its children to another without them running: those
  // are read in full. The parents' states are this refresh's by now.
  std::size_t kept_idle = 0;
  for (const std::size_t i : idle_) {
    ProcessEntry& entry = entries_[i];
    if (parent_stays(entry)) {
      keep_idle(entry, detail, now_ns);
      ++kept_idle;
    } else if (sample(entry, false, false, detail, now_ns) != Sampled::Ok) {
      left_.insert(std::lower_bound(left_.begin(), left_.end(), entry.pid), entry.pid);
    }
  }
  idle_last_refresh_ = kept_idle;
  if (left_.empty()) return;
  for (ProcessEntry& entry : entries_) {
    if (std::binary_search(left_.begin(), left_.end(), entry.pid)) {
      drop_all(entry);
      entry.pid = 0;  // marked; removed below in one pass
    }
  }
  std::erase_if(entries_, [](const ProcessEntry& e) { return e.pid == 0; });
}

}  // namespace halvern_collector::detail
