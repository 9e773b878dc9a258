// halvern/collector/readers/cpu.h
//
// Per-core CPU tick counters (from /proc/stat) and the kind of each logical CPU
// (performance or efficiency core, from the hybrid PMU lists or cpu_capacity).
//
//   auto ticks = per_core_ticks(sources);     // one entry per online CPU
//   auto kinds = core_kinds(sources);         // indexed by CPU number; may be empty
//   CoreKind k = core_kind_of(kinds, ticks[0].cpu);
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "halvern/collector/readers/host_sources.h"
#include "halvern/model/host_readings.h"

namespace halvern_collector::readers {

using halvern_model::CoreKind;

// Cumulative ticks of one CPU, in clock ticks (USER_HZ). Linux splits time finer
// than the four counters: irq, softirq and steal count as system time, iowait as idle
// time; guest time is already part of user and nice.
struct CoreTicks {
  std::uint32_t cpu = 0;  // the kernel's CPU number ("cpu3" is 3)
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  std::uint64_t idle = 0;
  std::uint64_t nice = 0;
  friend bool operator==(const CoreTicks&, const CoreTicks&) = default;
};

// The cpuN lines of /proc/stat text, in file order (offline CPUs have no line). Empty
// when there are none or any of them is garbled, so no core is ever half read.
[[nodiscard]] std::vector<CoreTicks> parse_per_core_ticks(std::string_view proc_stat);

// per_core_ticks of <root>/proc/stat; empty when the file cannot be read.
[[nodiscard]] std::vector<CoreTicks> per_core_ticks(const HostSources& sources);

// A kernel CPU list ("0-3,8,10-11"), ascending as written; none when garbled.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> parse_cpu_list(std::string_view text);

// Kinds from the Intel hybrid lists (/sys/devices/cpu_core/cpus, cpu_atom/cpus):
// cpu_core CPUs are Performance, cpu_atom CPUs Efficiency, others Unknown.
[[nodiscard]] std::vector<CoreKind> core_kinds_from_hybrid_lists(
    const std::vector<std::uint32_t>& core_cpus, const std::vector<std::uint32_t>& atom_cpus);

// Kinds from per-CPU cpu_capacity values (index = CPU number; none where missing).
// CPUs with the lowest capacity are Efficiency and the rest Performance; when every
// known capacity is the same, nothing tells the cores apart and the result is empty.
[[nodiscard]] std::vector<CoreKind> core_kinds_from_capacities(
    const std::vector<std::optional<std::uint32_t>>& capacities);

// The kind of every logical CPU, indexed by CPU number: hybrid lists first, then
// cpu_capacity. Empty when the machine says nothing (every core Unknown).
[[nodiscard]] std::vector<CoreKind> core_kinds(const HostSources& sources);

// kinds[cpu], or Unknown past its end.
[[nodiscard]] CoreKind core_kind_of(const std::vector<CoreKind>& kinds, std::uint32_t cpu);

}  // namespace halvern_collector::readers
