// The process table the collector samples: user-space processes of /proc (no
// threads, no kernel threads), refreshed either by a full scan or for known pids.
// Private to the component.
//
// The files read on every tick (stat, io) and on every counter tick (status, and the
// status of each thread) are opened once, when the process is found, and re-read
// with pread; a descriptor of a process that has exited reads as an error, which is
// how the table learns that it left. Descriptors are held within a budget well under
// the descriptor limit; files beyond it are opened for each read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "halvern/platform/clock.h"
#include "halvern/platform/file_reader.h"
#include "halvern/platform/unique_fd.h"
#include "samples.h"

namespace halvern_collector::detail {

// The per-process counters read on counter ticks.
struct ProcessCounters {
  // Footprint and voluntary context switches (summed over threads) together: both
  // come from the status files, and one without the other is not a reading.
  std::optional<std::uint64_t> footprint_bytes;
  std::optional<std::uint64_t> context_switches;
  std::optional<std::uint32_t> thread_count;
};

// The three figures of /proc/<pid>/schedstat: time run and time waited (ns) and
// timeslices run. They move whenever the thread runs.
struct RunFigures {
  std::uint64_t run_ns = 0;
  std::uint64_t wait_ns = 0;
  std::uint64_t slices = 0;
  friend bool operator==(const RunFigures&, const RunFigures&) = default;
};

// One thread's status file, held open when the budget allows.
struct ThreadStatus {
  std::uint32_t tid = 0;
  halvern_platform::UniqueFd fd;
};

// One process as the table knows it. Texts are raw bytes from the kernel.
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent_pid;  // none for pid 1 and other roots (ppid 0)
  std::string comm;                         // as stat last showed it; a change means an exec
  std::string name;                         // comm, or the full name it was cut from
  std::vector<std::string> args;
  std::optional<std::string> executable_path;  // none when unknown or empty
  std::optional<std::uint32_t> uid;            // real user id
  std::uint64_t start_ticks = 0;               // the kernel's start time, clock ticks
  std::uint64_t start_millis = 0;              // since the epoch, at the tick's resolution
  float cpu_percent = 0;                       // of one core, since the previous refresh
  std::uint64_t memory_bytes = 0;              // resident (VmRSS)
  std::uint64_t disk_read_total = 0;           // cumulative; stays 0 when io is unreadable
  std::uint64_t disk_write_total = 0;
  // What the next CPU figure is measured from.
  std::uint64_t cpu_ticks = 0;
  std::int64_t sampled_at_ns = 0;

  // Held descriptors; closed ones are opened for each read.
  halvern_platform::UniqueFd stat_fd;
  halvern_platform::UniqueFd io_fd;
  halvern_platform::UniqueFd status_fd;
  halvern_platform::UniqueFd schedstat_fd;
  std::vector<ThreadStatus> threads;  // by tid; only for processes with several threads
  // io was refused (another user's process): not asked again until the next scan.
  bool io_refused = false;
  // The counters of the refresh numbered counters_refresh.
  ProcessCounters counters;
  std::uint64_t counters_refresh = 0;

  // What the last stat read showed beyond the fields above, and the leader's run
  // figures read just before it (none when they were not read then).
  std::uint32_t stat_threads = 0;
  char stat_state = '?';
  std::uint64_t stat_rss_pages = 0;
  std::optional<RunFigures> ran_before_stat;

  // What the collector carries for this process from tick to tick.
  std::optional<ProcessCounterSample> carried_counters;
  std::optional<ProcessIdentitySample> identity;  // dropped when the process execs
  bool cwd_cached = false;
  std::optional<std::string> cwd;
};

class ProcessTable {
 public:
  // Reads <root>/proc; the boot time for start times is read once, here, so that a
  // later step of the wall clock does not shift every start time. Raises the soft
  // descriptor limit to the hard one; budget: descriptors held at most (none: half
  // the raised limit).
  //
  // idle_check: between scans, a single-threaded process whose run figures have not
  // moved since its last stat read has not run, so its stat and io say what they
  // said then; they are not read again (see refresh_known).
  ProcessTable(const halvern_platform::FileReader& files, const halvern_platform::Clock& clock,
               std::optional<std::size_t> budget = std::nullopt, bool idle_check = true);
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Every process now in /proc: CPU, disk, memory and counters; name, arguments,
  // executable and user read for processes new to the table or where still unknown,
  // and again when the executable link changed. Processes that are gone leave the
  // table; a pid whose start time changed is a new process.
  void refresh_all();

  // The processes the table holds: CPU and disk, memory and counters when detail is
  // set. A process that has gone or whose pid was reused leaves the table at once.
  // With the idle check, a process that has not run keeps its CPU ticks, parent and
  // disk totals without a read of stat and io, unless its parent exited this tick
  // (which hands it to a new parent without it running).
  void refresh_known(bool detail);

  // Processes whose stat and io the last refresh did not read (idle check).
  [[nodiscard]] std::size_t idle_last_refresh() const { return idle_last_refresh_; }

  // Entries in ascending pid order.
  [[nodiscard]] std::vector<ProcessEntry>& entries() { return entries_; }
  [[nodiscard]] const std::vector<ProcessEntry>& entries() const { return entries_; }

  // The counters of entry: those of this refresh when it read them, else read now.
  [[nodiscard]] const ProcessCounters& counters(ProcessEntry& entry);

  [[nodiscard]] std::size_t held_descriptors() const { return held_; }
  [[nodiscard]] std::size_t budget() const { return budget_; }

 private:
  enum class Sampled { Ok, Gone, Reused, Idle };
  enum class File { Stat, Io, Status };

  // idle_ok: the entry may come back Idle, untouched, when the idle check finds it
  // did not run (finish it with keep_idle).
  [[nodiscard]] Sampled sample(ProcessEntry& entry, bool is_new, bool identity, bool detail,
                               std::int64_t now_ns, bool idle_ok = false);
  // The leader's run figures through the held descriptor; none when unreadable.
  [[nodiscard]] std::optional<RunFigures> read_run_figures(const ProcessEntry& entry);
  // An idle entry's refresh: no CPU used, the rest as its last stat read left it.
  void keep_idle(ProcessEntry& entry, bool detail, std::int64_t now_ns);
  // Whether the parent of entry is in the table and did not exit this refresh.
  [[nodiscard]] bool parent_stays(const ProcessEntry& entry) const;
  // Opens the held descriptors of a process just found, within the budget.
  void hold_files(ProcessEntry& entry);
  // Reads one file of entry into buffer_: through its held descriptor, else by path.
  [[nodiscard]] bool read_file(ProcessEntry& entry, File file);
  [[nodiscard]] bool pread_held(const halvern_platform::UniqueFd& fd);
  [[nodiscard]] bool read_path(const char* path, std::size_t limit);
  void read_identity(ProcessEntry& entry, bool exec, bool scan);
  // Status: memory (when rss_pages is given, the fallback without VmRSS), user where
  // unknown, and the counters of this refresh.
  void read_status(ProcessEntry& entry, std::optional<std::uint64_t> rss_pages);
  [[nodiscard]] std::optional<std::uint64_t> thread_switches(ProcessEntry& entry,
                                                             std::uint32_t threads);
  [[nodiscard]] bool relist_threads(ProcessEntry& entry);
  [[nodiscard]] bool read_thread(const ProcessEntry& entry, const ThreadStatus& thread);
  [[nodiscard]] std::string_view view() const { return {buffer_.data(), length_}; }
  [[nodiscard]] halvern_platform::UniqueFd open_held(int dir, const char* name);
  void drop(halvern_platform::UniqueFd& fd);
  void drop_all(ProcessEntry& entry);
  void recount();
  [[nodiscard]] const char* path_of(std::uint32_t pid, const char* file);

  const halvern_platform::Clock& clock_;
  int proc_fd_ = -1;
  // A fixture tree rather than procfs: a removed file stays readable through a held
  // descriptor, so its link count tells whether the process left.
  bool fixture_ = false;
  std::uint64_t boot_time_seconds_ = 0;
  std::uint64_t clock_ticks_per_second_ = 100;
  std::uint64_t page_size_ = 4096;
  std::size_t budget_ = 0;
  std::size_t held_ = 0;
  std::uint64_t refresh_ = 0;  // number of the current refresh
  bool idle_check_ = true;
  std::size_t idle_last_refresh_ = 0;
  std::vector<std::size_t> idle_;        // reused by refresh_known: entries found idle
  std::vector<std::uint32_t> left_;      // reused by refresh_known: pids gone, ascending
  std::vector<ProcessEntry> entries_;
  std::vector<ProcessEntry> next_;       // reused by refresh_all
  std::vector<std::uint32_t> listed_;    // reused by the directory listings
  std::vector<char> dirents_;            // reused getdents buffer
  std::vector<std::uint32_t> pids_;      // reused by refresh_all
  std::string buffer_;                   // reused for every file read
  std::size_t length_ = 0;               // bytes of buffer_ the last read filled
  char path_[64] = {};                   // "<pid>/task/<tid>/status" and shorter
};

}  // namespace halvern_collector::detail
