/*
 * Loads the machine with child processes and measures CPU time, memory and the cost of reading
 * /proc while they run. Constructors start the children and keep their pids; the destructors
 * signal and reap them, so the load lasts as long as the object. Both population classes count the
 * entries of /proc to find how many sleepers are lacking. Most costs are differences between two
 * readings of the calling thread's CPU clock, while the figure for top comes from its stat file at
 * both ends of a window.
 */
#include "machine_load.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

extern char** environ;

namespace halvern_bench {

namespace {

// A pid never starts with 0, so a first digit of 1 to 9 passes over names such as self or "..". A
// folder that cannot be opened gives an empty list.
std::vector<std::string> numbered_entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* entry = readdir(d)) {
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') names.emplace_back(entry->d_name);
  }
  closedir(d);
  return names;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// utime + stime of a process, seconds.
double process_cpu_seconds(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* file = std::fopen(path, "r");
  if (!file) return 0;
  char line[4096];
  const bool got = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  if (!got) return 0;
  // The name in parentheses may itself hold spaces or parentheses, so the scan starts at the last
  // one: in "7 (a) b) S 1" rest + 2 points at the S.
  const char* rest = std::strrchr(line, ')');
  if (!rest) return 0;
  // Fields after comm start at (3) state; utime and stime are (14) and (15).
  unsigned long long utime = 0, stime = 0;
  // %*c takes the state, then five %*d and five %*u take fields 4 to 13. Skipped fields do not
  // count in the result, so success is 2.
  if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                  &stime) != 2) {
    return 0;
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Reading at offset 0 makes the kernel produce the text of a held /proc file anew without another
// open. A failed read adds no bytes, but its cost stays in the time.
double pread_all(const std::vector<int>& fds, std::vector<char>& buffer) {
  const double start = thread_cpu_seconds();
  std::size_t bytes = 0;
  for (const int fd : fds) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), 0);
    if (n > 0) bytes += static_cast<std::size_t>(n);
  }
  const double spent = thread_cpu_seconds() - start;
  asm volatile("" : : "r"(bytes));
  return spent;
}

}  // namespace

std::size_t count_processes() { return numbered_entries("/proc").size(); }

// This clock stands still while the thread sleeps or waits. Two readings can be subtracted only if
// the same thread took both.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::uint64_t resident_bytes(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/status";
  FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return 0;
  char line[256];
  std::uint64_t kb = 0;
  while (std::fgets(line, sizeof line, file)) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      kb = std::strtoull(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(file);
  return kb * 1024;
}

SleepingChildren::SleepingChildren(std::size_t target_processes) {
  const std::size_t now = count_processes();
  // With 300 processes listed and a target of 1100, 800 children are started. The comparison keeps
  // the unsigned subtraction from wrapping when the machine is already past the target.
  const std::size_t wanted = target_processes > now ? target_processes - now : 0;
  const char* argv[] = {"sleep", "3600", nullptr};
  for (std::size_t i = 0; i < wanted; ++i) {
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
      std::fprintf(stderr, "could not start child %zu\n", i);
      break;
    }
    pids_.push_back(pid);
  }
}

SleepingChildren::~SleepingChildren() {
  // Every child is signalled before the first wait, so they end side by side instead of one after
  // another.
  for (const pid_t pid : pids_) kill(pid, SIGKILL);
  for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

namespace {

// A moment of work, as a thread that wakes to handle an event does.
void work_briefly() {
  volatile std::uint64_t sink = 0;
  for (int i = 0; i < 20000; ++i) sink = sink + static_cast<std::uint64_t>(i);
}

[[noreturn]] void run_waking(std::chrono::milliseconds period) {
  for (;;) {
    std::this_thread::sleep_for(period);
    work_briefly();
  }
}

// Forks a child that runs body; it dies with this process.
pid_t fork_child(const std::function<void()>& body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The kernel sends this signal when the thread that forked ends, even if no destructor runs. A
  // DesktopMix must therefore be built on a thread that outlives it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  body();
  _exit(0);
}

}  // namespace

DesktopMix::DesktopMix(std::size_t target_processes, std::size_t threaded, std::size_t waking) {
  for (std::size_t i = 0; i < threaded; ++i) {
    const std::size_t count = 30 + (i * 7) % 31;  // 30 to 60
    threads_ += count;
    pids_.push_back(fork_child([count, i] {
      std::vector<std::thread> threads;
      // Counting from 1 leaves the last place to the child's main thread. That thread never
      // returns from run_waking, so the vector and its joinable threads are never destroyed.
      for (std::size_t t = 1; t < count; ++t) {
        const auto period = std::chrono::milliseconds(300 + ((i * 131 + t * 97) % 2700));
        threads.emplace_back([period] { run_waking(period); });
      }
      run_waking(std::chrono::milliseconds(1000));
    }));
  }
  for (std::size_t i = 0; i < waking; ++i) {
    threads_ += 1;
    const auto period = std::chrono::milliseconds(500 + (i * 173) % 2500);
    pids_.push_back(fork_child([period] { run_waking(period); }));
  }
  // Counted after the forks, so the children above are part of the total and sleepers fill up the
  // rest.
  const std::size_t now = count_processes();
  const std::size_t sleepers = target_processes > now ? target_processes - now : 0;
  const char* argv[] = {"sleep", "3600", nullptr};
  for (std::size_t i = 0; i < sleepers; ++i) {
    pid_t pid = -1;
    if (posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      break;
    }
    threads_ += 1;
    pids_.push_back(pid);
  }
}

DesktopMix::~DesktopMix() {
  for (const pid_t pid : pids_) kill(pid, SIGKILL);
  for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

TopBeside::TopBeside() {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"top", "-b", "-d", "2", nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "top", &actions, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    pid_ = pid;
  } else {
    std::fprintf(stderr, "top could not be started (Debian: apt-get install procps)\n");
  }
  posix_spawn_file_actions_destroy(&actions);
}

TopBeside::~TopBeside() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void TopBeside::begin_window() {
  cpu_at_begin_ = process_cpu_seconds(pid_);
  wall_at_begin_ = wall_seconds();
}

double TopBeside::end_window() {
  window_seconds_ = wall_seconds() - wall_at_begin_;
  // The 2.0 must match the "-d 2" given to top. A 10 s window has 5 refreshes, so 0.15 s of CPU
  // makes 0.03 s per refresh. CPU time moves in whole clock ticks, so a short window gives a
  // coarse figure.
  const double refreshes = window_seconds_ / 2.0;
  if (pid_ <= 0 || refreshes <= 0) return 0;
  return (process_cpu_seconds(pid_) - cpu_at_begin_) / refreshes;
}

Floors measure_floors(int passes) {
  Floors floors;
  std::vector<char> buffer(1 << 16);
  // Opened once, outside the timed passes. Up to three descriptors per process and two per thread
  // stay open together, which the limit on open files must allow; a file that cannot be opened is
  // left out.
  std::vector<int> stat_fds, io_fds, status_fds, thread_status_fds, thread_schedstat_fds;
  for (const std::string& pid : numbered_entries("/proc")) {
    const std::string base = "/proc/" + pid;
    if (const int fd = open((base + "/stat").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      stat_fds.push_back(fd);
    }
    if (const int fd = open((base + "/io").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      io_fds.push_back(fd);
    }
    if (const int fd = open((base + "/status").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
      status_fds.push_back(fd);
    }
    for (const std::string& tid : numbered_entries(base + "/task")) {
      const std::string task = base + "/task/" + tid;
      if (const int fd = open((task + "/status").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        thread_status_fds.push_back(fd);
      }
      if (const int fd = open((task + "/schedstat").c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        thread_schedstat_fds.push_back(fd);
      }
    }
  }
  floors.pids = stat_fds.size();
  floors.threads = thread_status_fds.size();
  for (int pass = 0; pass < passes; ++pass) {
    double start = thread_cpu_seconds();
    const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // closedir also closes the descriptor behind the stream, so it gets a duplicate and proc stays
    // open for openat.
    DIR* dir = fdopendir(dup(proc));
    std::vector<std::string> pids;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') pids.emplace_back(entry->d_name);
    }
    closedir(dir);
    floors.list_proc += thread_cpu_seconds() - start;
    std::size_t bytes = 0;
    for (const std::string& pid : pids) {
      const std::string path = pid + "/stat";
      const int fd = openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n > 0) bytes += static_cast<std::size_t>(n);
      close(fd);
    }
    close(proc);
    asm volatile("" : : "r"(bytes));
    // start still dates from before the listing, so this figure includes list_proc.
    floors.open_read_stat += thread_cpu_seconds() - start;
    floors.pread_held_stat += pread_all(stat_fds, buffer);
    floors.pread_held_io += pread_all(io_fds, buffer);
    floors.pread_held_status += pread_all(status_fds, buffer);
    floors.pread_thread_status += pread_all(thread_status_fds, buffer);
    floors.pread_thread_schedstat += pread_all(thread_schedstat_fds, buffer);
  }
  for (auto* list : {&stat_fds, &io_fds, &status_fds, &thread_status_fds, &thread_schedstat_fds}) {
    for (const int fd : *list) close(fd);
  }
  const auto n = static_cast<double>(passes > 0 ? passes : 1);
  floors.list_proc /= n;
  floors.open_read_stat /= n;
  floors.pread_held_stat /= n;
  floors.pread_held_io /= n;
  floors.pread_held_status /= n;
  floors.pread_thread_status /= n;
  floors.pread_thread_schedstat /= n;
  return floors;
}

}  // namespace halvern_bench
