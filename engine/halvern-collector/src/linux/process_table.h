// The process table the collector samples: user-space processes of /proc (no
// threads, no kernel threads), refreshed either by a full scan or for known pids.
// Private to the component.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "halvern/platform/clock.h"
#include "halvern/platform/file_reader.h"

namespace halvern_collector::detail {

// One process as the table knows it. Texts are raw bytes from the kernel.
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> parent_pid;  // none for pid 1 and other roots (ppid 0)
  std::string name;                         // comm, or the full name it was cut from
  std::vector<std::string> args;
  std::optional<std::string> executable_path;  // none when unknown or empty
  std::optional<std::uint32_t> uid;            // real user id
  std::uint64_t start_ticks = 0;               // the kernel's start time, clock ticks
  std::uint64_t start_seconds = 0;             // since the epoch
  float cpu_percent = 0;                       // of one core, since the previous refresh
  std::uint64_t memory_bytes = 0;              // resident
  std::uint64_t disk_read_total = 0;           // cumulative; stays 0 when io is unreadable
  std::uint64_t disk_write_total = 0;
  // What the next CPU figure is measured from.
  std::uint64_t cpu_ticks = 0;
  std::int64_t sampled_at_ns = 0;
};

// The per-process counters read less often than the table.
struct ProcessCounters {
  // Footprint and voluntary context switches (summed over threads) together: both
  // come from the status files, and one without the other is not a reading.
  std::optional<std::uint64_t> footprint_bytes;
  std::optional<std::uint64_t> context_switches;
  std::optional<std::uint32_t> thread_count;
};

class ProcessTable {
 public:
  // Reads <root>/proc; the boot time for start times is read once, here, so that a
  // later step of the wall clock does not shift every start time.
  ProcessTable(const halvern_platform::FileReader& files, const halvern_platform::Clock& clock);
  ~ProcessTable();
  ProcessTable(const ProcessTable&) = delete;
  ProcessTable& operator=(const ProcessTable&) = delete;

  // Every process now in /proc: CPU, disk and memory; name, arguments, executable
  // and user read for processes new to the table or where still unknown. Processes
  // that are gone leave the table; a pid whose start time changed is a new process.
  void refresh_all();

  // Only the given pids (which the table holds): CPU and disk, memory when asked.
  // A pid whose /proc entry has gone or whose start time changed (reused by a new
  // process) leaves the table at once. Returns the pids still in the table.
  std::vector<std::uint32_t> refresh_pids(std::span<const std::uint32_t> pids, bool memory);

  // Entries in ascending pid order.
  [[nodiscard]] const std::vector<ProcessEntry>& entries() const { return entries_; }

  // The status files of pid; none in a member that could not be read.
  [[nodiscard]] ProcessCounters read_counters(std::uint32_t pid);

 private:
  enum class Sampled { Ok, Gone, Reused };
  // Reads pid's files into entry. A new entry (is_new) gets its start time; a known
  // one is Reused when its start time no longer matches. With identity, name,
  // arguments, executable and user are read where still unknown.
  Sampled sample(std::uint32_t pid, ProcessEntry& entry, bool is_new, bool identity, bool memory,
                 std::int64_t now_ns);

  const halvern_platform::Clock& clock_;
  int proc_fd_ = -1;
  std::uint64_t boot_time_seconds_ = 0;
  std::uint64_t clock_ticks_per_second_ = 100;
  std::uint64_t page_size_ = 4096;
  std::vector<ProcessEntry> entries_;
  std::string buffer_;  // reused for every file read
};

}  // namespace halvern_collector::detail
