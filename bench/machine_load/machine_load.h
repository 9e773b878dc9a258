// machine_load.h
//
// A loaded machine for benchmarks of the process sampling, with the figures such a
// benchmark is judged against, all measured in the same run:
//
//   halvern_bench::SleepingChildren children(1100);  // until /proc lists ~1100 processes
//   halvern_bench::TopBeside top;                    // top -b -d 2, output to /dev/null
//   top.begin_window();
//   ... the measured work ...
//   const double top_per_refresh = top.end_window(); // CPU seconds per refresh
//   const auto floors = halvern_bench::measure_floors(5);
//
// CPU times are of the calling thread (CLOCK_THREAD_CPUTIME_ID) for the work measured
// here, and utime + stime from /proc/<pid>/stat for top.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace halvern_bench {

// Processes /proc lists now.
[[nodiscard]] std::size_t count_processes();

// CPU time of the calling thread, seconds.
[[nodiscard]] double thread_cpu_seconds();

// VmRSS of a process in bytes; 0 when it cannot be read.
[[nodiscard]] std::uint64_t resident_bytes(pid_t pid);

// Sleeping children ("sleep 3600") until the machine runs about target processes;
// killed and reaped on destruction.
class SleepingChildren {
 public:
  explicit SleepingChildren(std::size_t target_processes);
  ~SleepingChildren();
  SleepingChildren(const SleepingChildren&) = delete;
  SleepingChildren& operator=(const SleepingChildren&) = delete;
  [[nodiscard]] std::size_t spawned() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// A desktop's mix of processes, all children of this process until destruction:
// threaded ones (browser, editor, shell-like) whose 30 to 60 threads each wake now and
// then for a moment of work, single-threaded ones that wake every second or so, and
// sleepers up to about target processes. Start it before any thread of this process.
class DesktopMix {
 public:
  explicit DesktopMix(std::size_t target_processes, std::size_t threaded = 12,
                      std::size_t waking = 60);
  ~DesktopMix();
  DesktopMix(const DesktopMix&) = delete;
  DesktopMix& operator=(const DesktopMix&) = delete;
  [[nodiscard]] std::size_t spawned() const { return pids_.size(); }
  [[nodiscard]] std::size_t threads() const { return threads_; }

 private:
  std::vector<pid_t> pids_;
  std::size_t threads_ = 0;
};

// top -b -d 2 running beside the benchmark, started by argv with its output to
// /dev/null; stopped on destruction.
class TopBeside {
 public:
  TopBeside();
  ~TopBeside();
  TopBeside(const TopBeside&) = delete;
  TopBeside& operator=(const TopBeside&) = delete;

  [[nodiscard]] bool running() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // Starts the measured window (top's start-up before it is not counted).
  void begin_window();
  // Ends it: top's CPU seconds per refresh over the window (one refresh per 2 s).
  [[nodiscard]] double end_window();
  [[nodiscard]] double window_seconds() const { return window_seconds_; }

 private:
  pid_t pid_ = -1;
  double cpu_at_begin_ = 0;
  double wall_at_begin_ = 0;
  double window_seconds_ = 0;
};

// The bare cost of reading the process table, CPU seconds per pass over every pid,
// the average of a number of passes.
struct Floors {
  std::size_t pids = 0;
  std::size_t threads = 0;             // of every process
  double list_proc = 0;                // listing /proc
  double open_read_stat = 0;           // listing, then open, read and close every stat
  double pread_held_stat = 0;          // pread of held stat descriptors
  double pread_held_io = 0;            // pread of held io descriptors (those readable)
  double pread_held_status = 0;        // pread of held status descriptors
  double pread_thread_status = 0;      // pread of held task/<tid>/status of every thread
  double pread_thread_schedstat = 0;   // pread of held task/<tid>/schedstat of every thread
};

[[nodiscard]] Floors measure_floors(int passes);

}  // namespace halvern_bench
