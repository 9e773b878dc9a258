// /proc/<pid>/stat: one line of space-separated fields (proc(5), "/proc/pid/stat").
// Read for the whole process (the thread group); per-thread copies live under
// task/<tid>/stat and are not read.
#include <array>

#include "halvern/collector/readers/processes.h"
#include "text.h"

namespace halvern_collector::readers {

using detail::parse_number;

std::optional<ProcPidStat> parse_proc_pid_stat(std::string_view text) {
  // (1) pid, then (2) "(comm)": comm may hold ')' itself, so cut at the last one.
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcPidStat stat;
  stat.comm = std::string(text.substr(open + 1, close - open - 1));

  // Fields (3) onwards; (24) rss is the last one required, (41) policy the last read.
  constexpr std::size_t kFirst = 3, kRequired = 24, kLast = 41;
  std::array<std::string_view, kLast + 1> field{};
  std::string_view rest = text.substr(close + 1);
  std::size_t n = kFirst;
  while (n <= kLast) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
    if (rest.empty()) {
      if (n <= kRequired) return std::nullopt;
      break;
    }
    const std::size_t end = rest.find_first_of(" \n");
    field[n++] = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  if (field[3].size() != 1) return std::nullopt;
  stat.state = field[3][0];                                    // (3) state
  const auto ppid = parse_number<std::uint32_t>(field[4]);     // (4) ppid
  const auto pgrp = parse_number<std::int32_t>(field[5]);      // (5) pgrp
  const auto session = parse_number<std::int32_t>(field[6]);   // (6) session
  const auto tpgid = parse_number<std::int32_t>(field[8]);     // (8) tpgid
  const auto nice = parse_number<std::int32_t>(field[19]);     // (19) nice
  const auto flags = parse_number<std::uint32_t>(field[9]);    // (9) flags
  const auto utime = parse_number<std::uint64_t>(field[14]);   // (14) utime
  const auto stime = parse_number<std::uint64_t>(field[15]);   // (15) stime
  const auto threads = parse_number<std::int64_t>(field[20]);  // (20) num_threads
  const auto start = parse_number<std::uint64_t>(field[22]);   // (22) starttime
  const auto rss = parse_number<std::int64_t>(field[24]);      // (24) rss, may be negative
  if (!ppid || !flags || !utime || !stime || !threads || !start || !rss || !pgrp || !session ||
      !tpgid || !nice) {
    return std::nullopt;
  }
  stat.ppid = *ppid;
  stat.pgrp = *pgrp;
  stat.session = *session;
  stat.tpgid = *tpgid;
  stat.nice = *nice;
  if (!field[41].empty()) stat.policy = parse_number<std::uint32_t>(field[41]);
  stat.flags = *flags;
  stat.utime = *utime;
  stat.stime = *stime;
  stat.num_threads = *threads < 0 ? 0 : static_cast<std::uint32_t>(*threads);
  stat.starttime = *start;
  stat.rss_pages = *rss < 0 ? 0 : static_cast<std::uint64_t>(*rss);
  return stat;
}

}  // namespace halvern_collector::readers
