// /proc/stat: the whole machine's counters (proc(5), "/proc/stat"). Read here: the
// per-CPU "cpuN" lines and "btime". Shared by the whole machine, not per process.
#include <string_view>
#include <vector>

#include "halvern/collector/readers/cpu.h"
#include "halvern/collector/readers/environment.h"
#include "text.h"

namespace halvern_collector::readers {

using detail::parse_number;
using detail::saturating_add;

namespace {

// Splits a line at runs of spaces.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    fields.push_back(line.substr(i, end - i));
    i = end;
  }
  return fields;
}

}  // namespace

std::vector<CoreTicks> parse_per_core_ticks(std::string_view proc_stat) {
  std::vector<CoreTicks> cores;
  bool garbled = false;
  detail::for_each_line(proc_stat, [&](std::string_view line) {
    // "cpu" alone is the machine total; "cpuN" lines are the CPUs.
    if (garbled || !line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') {
      return;
    }
    const auto fields = fields_of(line);
    const auto cpu = parse_number<std::uint32_t>(fields[0].substr(3));
    // (1) user (2) nice (3) system (4) idle are always there; (5) iowait (6) irq
    // (7) softirq (8) steal came later; (9) guest (10) guest_nice are inside user, nice.
    if (!cpu || fields.size() < 5) {
      garbled = true;
      return;
    }
    std::uint64_t value[9] = {};
    for (std::size_t k = 1; k < fields.size() && k <= 8; ++k) {
      const auto v = parse_number<std::uint64_t>(fields[k]);
      if (!v) {
        garbled = true;
        return;
      }
      value[k] = *v;
    }
    CoreTicks ticks;
    ticks.cpu = *cpu;
    ticks.user = value[1];
    ticks.nice = value[2];
    ticks.system =
        saturating_add(saturating_add(value[3], value[6]), saturating_add(value[7], value[8]));
    ticks.idle = saturating_add(value[4], value[5]);
    cores.push_back(ticks);
  });
  if (garbled) return {};
  return cores;
}

std::vector<CoreTicks> per_core_ticks(const HostSources& sources) {
  const auto text = sources.files.read_file("/proc/stat");
  if (!text) return {};
  return parse_per_core_ticks(*text);
}

std::optional<std::uint64_t> parse_boot_time_seconds(std::string_view proc_stat) {
  std::optional<std::uint64_t> boot_time;
  detail::for_each_line(proc_stat, [&](std::string_view line) {
    if (!boot_time && line.starts_with("btime ")) {
      boot_time = parse_number<std::uint64_t>(line.substr(6));
    }
  });
  return boot_time;
}

}  // namespace halvern_collector::readers
