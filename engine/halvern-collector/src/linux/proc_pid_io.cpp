// /proc/<pid>/io: I/O counters of the whole process (proc(5), "/proc/pid/io").
// Readable only with ptrace-read rights over the process (same user, or
// CAP_SYS_PTRACE). read_bytes and write_bytes count storage traffic the process
// caused; rchar and wchar, which also count pipes and sockets, are not used.
#include "halvern/collector/readers/processes.h"
#include "text.h"

namespace halvern_collector::readers {

std::optional<ProcPidIo> parse_proc_pid_io(std::string_view text) {
  std::optional<std::uint64_t> read, write;
  detail::for_each_line(text, [&](std::string_view line) {
    if (line.starts_with("read_bytes:")) {
      read = detail::parse_number<std::uint64_t>(line.substr(11));
    } else if (line.starts_with("write_bytes:")) {
      write = detail::parse_number<std::uint64_t>(line.substr(12));
    }
  });
  if (!read || !write) return std::nullopt;
  return ProcPidIo{*read, *write};
}

}  // namespace halvern_collector::readers
