// Process facts from /proc, in place of ps: the same rows procps prints, without a tool
// run per question.
#include <pwd.h>
#include <unistd.h>

#include <fmt/format.h>

#include "halvern/collector/readers/processes.h"
#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/platform/text.h"
#include "halvern/platform/utf8.h"

namespace halvern_mcp::reports::process {
namespace {

namespace readers = halvern_collector::readers;

// One text answers for a thread id, a vanished process and a stat that does not parse, so a caller
// of process_ps_summary cannot tell these cases apart.
constexpr std::string_view kNoRows = "ps returned no process rows";
// A command line is at most ARG_MAX; the kernel caps what it shows lower still.
constexpr std::size_t kCmdlineLimit = 4u << 20;

std::string proc_path(std::uint32_t pid, std::string_view file) { return fmt::format("/proc/{}/{}", pid, file); }

// The process's own status, or none for a thread id, a gone pid or an out-of-range one.
std::optional<readers::ProcPidStatus> process_status(const halvern_platform::FileReader& files,
                                                     std::uint32_t pid) {
  // Zero has its own test here, so it never reaches the file system, whatever pid_in_range says of
  // it.
  if (pid == 0 || !pid_in_range(pid)) return std::nullopt;
  const auto text = files.read_file(proc_path(pid, "status"));
  if (!text) return std::nullopt;
  auto status = readers::parse_proc_pid_status(*text);
  // The kernel opens /proc/<tid>/status for a thread as well, and Tgid then names the owning
  // process. Thread 1203 of process 1200 reads Tgid 1200, which differs from 1203, so it is
  // refused.
  if (status.tgid != pid) return std::nullopt;
  return status;
}

// Falls back to the number when the lookup fails, the entry is missing or the buffer is too small:
// uid 1000 without an entry gives "1000".
std::string user_name(std::uint32_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    return halvern_platform::repair_utf8(found->pw_name);
  }
  return std::to_string(uid);
}

std::optional<double> uptime_seconds(const halvern_platform::FileReader& files) {
  const auto text = files.read_file("/proc/uptime");
  if (!text) return std::nullopt;
  const std::string_view value = halvern_platform::trim(*text);
  // The first of the two numbers is the uptime: "350.47 234.90" gives 350.47. The copy supplies
  // the terminating NUL that strtod needs.
  const std::string first(value.substr(0, value.find(' ')));
  char* end = nullptr;
  const double seconds = std::strtod(first.c_str(), &end);
  if (end == first.c_str()) return std::nullopt;
  return seconds;
}

std::uint64_t ticks_per_second() {
  const long ticks = sysconf(_SC_CLK_TCK);
  // sysconf reports failure as -1, which must not become a huge unsigned divisor.
  return ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
}

}  // namespace

bool process_exists(const halvern_platform::FileReader& files, std::uint32_t pid) {
  return process_status(files, pid).has_value();
}

std::expected<ProcessPsSummary, std::string> process_ps_summary(const halvern_platform::FileReader& files,
                                                                std::uint32_t pid) {
  if (!pid_in_range(pid)) return std::unexpected(*pid_refusal(pid));
  const auto status = process_status(files, pid);
  if (!status) return std::unexpected(std::string(kNoRows));
  // status and stat are separate reads, so the process can exit between them; that ends in the
  // same refusal as a pid that was never there.
  const auto stat_text = files.read_file(proc_path(pid, "stat"));
  if (!stat_text) return std::unexpected(std::string(kNoRows));
  const auto stat = readers::parse_proc_pid_stat(*stat_text);
  if (!stat) return std::unexpected(std::string(kNoRows));

  ProcessPsSummary summary;
  summary.parent_pid = stat->ppid;
  if (status->effective_uid) summary.user = user_name(*status->effective_uid);
  // A missing VmLck counts as nothing locked. Without a controlling terminal tpgid is -1, which
  // matches no process group, so such a process is not marked as foreground.
  summary.status = ps_stat_letters({.state = stat->state,
                                    .nice = stat->nice,
                                    .memory_locked = status->vm_lck_bytes.value_or(0) > 0,
                                    .session_leader = stat->session == static_cast<std::int32_t>(pid),
                                    .multi_threaded = stat->num_threads > 1,
                                    .foreground = stat->tpgid == stat->pgrp});
  // An unreadable uptime is no error: cpu_percent is just not set. CPU time and start time are in
  // clock ticks while uptime is in seconds, hence the tick rate: 300 ticks at 100 per second are 3
  // seconds.
  if (const auto uptime = uptime_seconds(files)) {
    summary.cpu_percent =
        ps_lifetime_cpu_percent(stat->utime + stat->stime, stat->starttime, *uptime, ticks_per_second());
  }
  // ps prints 0 for a process without memory (a zombie, a kernel thread).
  summary.resident_bytes = status->vm_rss_bytes.value_or(0);

  std::string command;
  if (const auto cmdline = files.read_file(proc_path(pid, "cmdline"), kCmdlineLimit)) {
    for (const auto& arg : readers::split_cmdline(*cmdline)) {
      if (!command.empty()) command += ' ';
      command += arg;
    }
  }
  // An unreadable or empty cmdline, as kernel threads and zombies have, leaves the short name in
  // brackets.
  summary.command = command.empty() ? fmt::format("[{}]", stat->comm) : command;
  halvern_platform::repair_utf8_in_place(*summary.command);
  return summary;
}

std::optional<int> process_nice(const halvern_platform::FileReader& files, std::uint32_t pid) {
  // Needed although only stat is used below: /proc/<tid>/stat opens for threads too, and this
  // check keeps them out.
  if (!process_status(files, pid)) return std::nullopt;
  const auto text = files.read_file(proc_path(pid, "stat"));
  if (!text) return std::nullopt;
  const auto stat = readers::parse_proc_pid_stat(*text);
  // Real-time scheduling ignores the nice value, so reporting one would mislead.
  if (!stat || stat->real_time()) return std::nullopt;
  return stat->nice;
}

}  // namespace halvern_mcp::reports::process
