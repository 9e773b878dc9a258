// halvern/collector/readers/processes.h
//
// Parsers of the per-process files under /proc/<pid> that the collector reads, one
// per file, each a pure function over the file's text so tests can feed it strings:
//
//   auto stat = parse_proc_pid_stat(text);        // none when short or garbled
//   if (stat && !stat->is_kernel_thread()) ...
//
// The readers that open the files live with the collector's process table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvern_collector::readers {

// /proc/<pid>/stat, the fields the collector uses (proc(5) numbering).
struct ProcPidStat {
  std::string comm;               // (2) raw bytes, at most 15 of the command name
  char state = '?';               // (3)
  std::uint32_t ppid = 0;         // (4)
  std::int32_t pgrp = 0;          // (5)
  std::int32_t session = 0;       // (6)
  std::int32_t tpgid = -1;        // (8) foreground group of the terminal, -1 without one
  std::uint32_t flags = 0;        // (9) PF_* bits
  std::uint64_t utime = 0;        // (14) clock ticks
  std::uint64_t stime = 0;        // (15) clock ticks
  std::uint32_t num_threads = 0;  // (20)
  std::uint64_t starttime = 0;    // (22) clock ticks after boot
  std::uint64_t rss_pages = 0;    // (24)
  std::int32_t nice = 0;          // (19)
  // (41) scheduling policy (SCHED_*); none on a line that stops before it.
  std::optional<std::uint32_t> policy;

  // SCHED_FIFO or SCHED_RR: the nice value does not apply.
  [[nodiscard]] bool real_time() const { return policy && (*policy == 1 || *policy == 2); }

  // PF_KTHREAD: a kernel thread, which has no user-space program.
  [[nodiscard]] bool is_kernel_thread() const { return (flags & 0x00200000u) != 0; }
  friend bool operator==(const ProcPidStat&, const ProcPidStat&) = default;
};

// The comm field is cut at the last ')', since a name may hold spaces and
// parentheses. None when a field up to (24) is missing or not a number; fields after
// (24) are read when present.
[[nodiscard]] std::optional<ProcPidStat> parse_proc_pid_stat(std::string_view text);

// /proc/<pid>/status, the lines the collector uses; a line the kernel does not
// print leaves its member none. Sizes are in bytes (the file gives kB).
struct ProcPidStatus {
  std::optional<std::uint32_t> tgid;             // Tgid: the thread group (process) id
  std::optional<std::uint32_t> real_uid;         // Uid: first column
  std::optional<std::uint32_t> effective_uid;    // Uid: second column
  std::optional<std::uint32_t> threads;          // Threads:
  std::optional<std::uint64_t> vm_rss_bytes;     // VmRSS: resident memory, summed exactly
  std::optional<std::uint64_t> vm_lck_bytes;     // VmLck: locked memory
  std::optional<std::uint64_t> rss_anon_bytes;   // RssAnon:
  std::optional<std::uint64_t> rss_shmem_bytes;  // RssShmem:
  std::optional<std::uint64_t> vm_swap_bytes;    // VmSwap:
  std::optional<std::uint64_t> voluntary_ctxt_switches;

  // Memory only this process holds: anonymous and shared-memory pages, resident or
  // swapped out (what a physical footprint counts). None without RssAnon (zombies,
  // kernels before 4.5).
  [[nodiscard]] std::optional<std::uint64_t> footprint_bytes() const;
  friend bool operator==(const ProcPidStatus&, const ProcPidStatus&) = default;
};

[[nodiscard]] ProcPidStatus parse_proc_pid_status(std::string_view text);

// The voluntary_ctxt_switches line alone, for the per-thread status files.
[[nodiscard]] std::optional<std::uint64_t> parse_voluntary_ctxt_switches(std::string_view text);

// /proc/<pid>/io: bytes the process caused to be fetched from or sent to storage.
struct ProcPidIo {
  std::uint64_t read_bytes = 0;
  std::uint64_t write_bytes = 0;
  friend bool operator==(const ProcPidIo&, const ProcPidIo&) = default;
};

// None when either line is missing or garbled.
[[nodiscard]] std::optional<ProcPidIo> parse_proc_pid_io(std::string_view text);

// /proc/<pid>/cmdline split at NUL bytes; the trailing NUL makes no empty last
// argument, but empty arguments inside are kept. Raw bytes, not checked for UTF-8.
[[nodiscard]] std::vector<std::string> split_cmdline(std::string_view text);

// A /proc/<pid>/exe link target without the " (deleted)" the kernel appends once the
// file was removed or replaced (a package upgrade while the program runs).
[[nodiscard]] std::string_view strip_deleted_suffix(std::string_view target);

// The kernel keeps only the first 15 bytes of a command name. When comm has that
// length and is a prefix of the file name of the executable, or else of argument 0
// (whole, or cut at its first space, for programs that rewrite their title), that longer file
// name is the process's name; otherwise comm is.
[[nodiscard]] std::string full_process_name(std::string_view comm,
                                            const std::optional<std::string>& executable_path,
                                            const std::vector<std::string>& args);

}  // namespace halvern_collector::readers
