// CPU kinds from sysfs. Intel hybrid parts register one PMU per core type, each
// listing its CPUs: /sys/devices/cpu_core/cpus (P-cores) and /sys/devices/cpu_atom/cpus
// (E-cores), see Documentation/ABI/testing/sysfs-bus-event_source-devices. Arm
// big.LITTLE systems give each CPU a relative cpu_capacity
// (/sys/devices/system/cpu/cpuN/cpu_capacity, Documentation/ABI/testing/sysfs-devices-system-cpu).
// Per CPU, shared by the whole machine.
#include <algorithm>
#include <string>

#include "halvern/collector/readers/cpu.h"
#include "text.h"

namespace halvern_collector::readers {

using detail::parse_number;

namespace {

// More CPUs than any kernel supports (NR_CPUS is at most 8192): a garbled list.
constexpr std::uint32_t kMaxCpus = 1 << 16;

}  // namespace

// Accepts comma-separated numbers and inclusive ranges: "0-3,8" gives 0, 1, 2, 3, 8. One bad part
// rejects the whole list with nullopt, while blank text gives an empty list, which counts as a
// valid answer.
std::optional<std::vector<std::uint32_t>> parse_cpu_list(std::string_view text) {
  text = detail::trim(text);
  std::vector<std::uint32_t> cpus;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    const std::size_t dash = part.find('-');
    const auto first = parse_number<std::uint32_t>(part.substr(0, dash));
    const auto last =
        dash == std::string_view::npos ? first : parse_number<std::uint32_t>(part.substr(dash + 1));
    // Bounding the end of the range before the loop keeps ++cpu from wrapping and limits one range
    // to 65536 entries. The size check after the loop bounds the sum over many ranges.
    if (!first || !last || *last < *first || *last >= kMaxCpus) return std::nullopt;
    for (std::uint32_t cpu = *first; cpu <= *last; ++cpu) cpus.push_back(cpu);
    if (cpus.size() > kMaxCpus) return std::nullopt;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return cpus;
}

// The result is indexed by CPU number and reaches only to the highest CPU listed, with gaps left
// Unknown. Core CPUs {0, 1} and atom CPUs {4} give Performance, Performance, Unknown, Unknown,
// Efficiency. A CPU in both lists ends as Efficiency, because the atom list is marked last.
std::vector<CoreKind> core_kinds_from_hybrid_lists(const std::vector<std::uint32_t>& core_cpus,
                                                   const std::vector<std::uint32_t>& atom_cpus) {
  std::vector<CoreKind> kinds;
  auto mark = [&](const std::vector<std::uint32_t>& cpus, CoreKind kind) {
    for (const std::uint32_t cpu : cpus) {
      if (cpu >= kinds.size()) kinds.resize(cpu + 1, CoreKind::Unknown);
      kinds[cpu] = kind;
    }
  };
  mark(core_cpus, CoreKind::Performance);
  mark(atom_cpus, CoreKind::Efficiency);
  return kinds;
}

// Only the lowest capacity counts as Efficiency and anything above it as Performance, so 400, 700,
// 1024 gives one efficiency and two performance CPUs. If all known capacities are equal, or none
// is known, the result is empty and core_kind_of answers Unknown for every CPU.
std::vector<CoreKind> core_kinds_from_capacities(
    const std::vector<std::optional<std::uint32_t>>& capacities) {
  std::optional<std::uint32_t> lowest, highest;
  for (const auto& capacity : capacities) {
    if (!capacity) continue;
    lowest = std::min(lowest.value_or(*capacity), *capacity);
    highest = std::max(highest.value_or(*capacity), *capacity);
  }
  if (!lowest || *lowest == *highest) return {};
  std::vector<CoreKind> kinds(capacities.size(), CoreKind::Unknown);
  for (std::size_t cpu = 0; cpu < capacities.size(); ++cpu) {
    if (!capacities[cpu]) continue;
    kinds[cpu] = *capacities[cpu] == *lowest ? CoreKind::Efficiency : CoreKind::Performance;
  }
  return kinds;
}

// The hybrid lists decide as soon as one of them can be read and parsed; the capacities are
// consulted only when neither can.
std::vector<CoreKind> core_kinds(const HostSources& sources) {
  const auto& files = sources.files;
  auto list_of = [&](const char* path) -> std::optional<std::vector<std::uint32_t>> {
    const auto text = files.read_value(path);
    if (!text) return std::nullopt;
    return parse_cpu_list(*text);
  };
  const auto core = list_of("/sys/devices/cpu_core/cpus");
  const auto atom = list_of("/sys/devices/cpu_atom/cpus");
  if (core || atom) {
    return core_kinds_from_hybrid_lists(core.value_or(std::vector<std::uint32_t>{}),
                                        atom.value_or(std::vector<std::uint32_t>{}));
  }

  const auto entries = files.list_directory("/sys/devices/system/cpu");
  if (!entries) return {};
  std::vector<std::optional<std::uint32_t>> capacities;
  for (const auto& entry : *entries) {
    if (!entry.starts_with("cpu")) continue;
    const auto cpu = parse_number<std::uint32_t>(std::string_view(entry).substr(3));
    if (!cpu || *cpu >= kMaxCpus) continue;  // cpufreq, cpuidle, ...
    // Grows to fit the CPU number, so the order of the directory entries does not matter and CPUs
    // without a readable capacity stay unset.
    if (*cpu >= capacities.size()) capacities.resize(*cpu + 1);
    const auto text = files.read_value("/sys/devices/system/cpu/" + entry + "/cpu_capacity");
    if (!text) continue;
    const auto capacity = parse_number<std::uint32_t>(*text);
    if (capacity) capacities[*cpu] = capacity;
  }
  return core_kinds_from_capacities(capacities);
}

CoreKind core_kind_of(const std::vector<CoreKind>& kinds, std::uint32_t cpu) {
  return cpu < kinds.size() ? kinds[cpu] : CoreKind::Unknown;
}

}  // namespace halvern_collector::readers
