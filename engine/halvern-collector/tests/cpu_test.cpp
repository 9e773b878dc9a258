/*
 * Checks the CPU readers: per-core tick counters parsed from /proc/stat text, the kernel's CPU
 * list syntax, and the sorting of cores into performance and efficiency kinds. Parser cases pass
 * literal text straight in, while the fixture cases for core kinds write a small sysfs tree into a
 * temporary directory and read it through a FileReader rooted there. Two cases use default
 * HostSources and read the running machine, so they assert only relations that hold across
 * differing hardware.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "halvern/collector/readers/cpu.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_collector::readers {
namespace {

using halvern_platform::FileReader;
using halvern_platform::testing::TempTree;
using K = CoreKind;

// Only the file root is replaced; every other HostSources member keeps its default.
HostSources sources_at(const TempTree& tree) {
  return HostSources{.files = FileReader(tree.path())};
}

TEST(PerCoreTicks, MapsTheKernelsColumnsOntoFourCounters) {
  // user nice system idle iowait irq softirq steal guest guest_nice
  const auto ticks = parse_per_core_ticks(
      "cpu  900 90 500 9000 70 10 20 5 0 0\n"
      "cpu0 100 10 50 1000 7 1 2 3 40 4\n"
      "cpu2 200 20 60 2000 8 0 0 0 0 0\n"  // cpu1 offline: no line
      "intr 12345 0 0\n"
      "ctxt 999\n"
      "btime 1700000000\n");
  ASSERT_EQ(ticks.size(), 2u);
  // system takes irq, softirq and steal; idle takes iowait; guest stays inside user.
  EXPECT_EQ(ticks[0], (CoreTicks{.cpu = 0, .user = 100, .system = 56, .idle = 1007, .nice = 10}));
  // Index 1 holds CPU 2: a position in this result is not a CPU number, so callers must go by the
  // cpu field.
  EXPECT_EQ(ticks[1], (CoreTicks{.cpu = 2, .user = 200, .system = 60, .idle = 2008, .nice = 20}));
}

TEST(PerCoreTicks, GarbledOrMissingLinesGiveNothing) {
  const struct {
    const char* why;
    const char* text;
    // Where cpu1 has the bad column the count is 0 although the cpu0 line is sound: one malformed
    // per-CPU line discards the whole result, not just its own core.
    std::size_t cores;
  } cases[] = {
      {"no per-CPU lines", "cpu  1 2 3 4\nbtime 5\n", 0},
      {"2.4-era line with four columns", "cpu0 1 2 3 4\n", 1},
      {"a column that is not a number", "cpu0 1 2 3 4 5\ncpu1 1 x 3 4 5\n", 0},
      {"a count that overflows u64", "cpu0 1 2 3 99999999999999999999\n", 0},
      {"too few columns", "cpu0 1 2 3\n", 0},
      {"no trailing newline", "cpu0 1 2 3 4 5 6 7 8", 1},
      {"empty file", "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_per_core_ticks(c.text).size(), c.cores) << c.why;
}

TEST(PerCoreTicks, SaturatesInsteadOfWrapping) {
  // The 1 is in the softirq column, which is added to system; a plain 64-bit sum would wrap to 0.
  const auto ticks = parse_per_core_ticks("cpu0 0 0 18446744073709551615 0 0 0 1 0\n");
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_EQ(ticks[0].system, UINT64_MAX);
}

TEST(PerCoreTicks, ReadsTheRealMachine) {
  const auto ticks = per_core_ticks(HostSources{});
  ASSERT_FALSE(ticks.empty());
  // Offline CPUs have no line in the text, so the count to match is that of online processors, not
  // configured ones.
  EXPECT_EQ(ticks.size(), static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  std::uint64_t total = 0;
  for (const auto& t : ticks) total += t.user + t.system + t.idle + t.nice;
  EXPECT_GT(total, 0u);
  const auto later = per_core_ticks(HostSources{});
  ASSERT_EQ(later.size(), ticks.size());
  EXPECT_GE(later[0].idle + later[0].user + later[0].system,
            ticks[0].idle + ticks[0].user + ticks[0].system);
}

TEST(CpuList, ParsesRangesAndRejectsGarbage) {
  EXPECT_EQ(parse_cpu_list("0-3,8,10-11\n"), (std::vector<std::uint32_t>{0, 1, 2, 3, 8, 10, 11}));
  // Empty text is a valid list of no CPUs, distinct from the nullopt that malformed text gives.
  EXPECT_EQ(parse_cpu_list(""), std::vector<std::uint32_t>{});
  for (const char* bad : {"3-1", "a", "1-", "0-99999999", "1,,2"}) {
    EXPECT_EQ(parse_cpu_list(bad), std::nullopt) << bad;
  }
}

TEST(CoreKinds, IntelHybridListsNameEachCore) {
  // Alder Lake: P-cores with hyper-threads first, E-cores after them. A count-based
  // rule ("the first N are efficiency cores") would get this backwards.
  TempTree tree;
  tree.write("sys/devices/cpu_core/cpus", "0-3\n");
  tree.write("sys/devices/cpu_atom/cpus", "4-5\n");
  tree.write("sys/devices/system/cpu/cpu0/cpu_capacity", "1024\n");  // ignored: lists win
  const auto kinds = core_kinds(sources_at(tree));
  EXPECT_EQ(kinds, (std::vector<K>{K::Performance, K::Performance, K::Performance, K::Performance,
                                   K::Efficiency, K::Efficiency}));
  EXPECT_EQ(core_kind_of(kinds, 5), K::Efficiency);
  // The six kinds are indexed by CPU number, 0 to 5; asking for one past the end yields Unknown.
  EXPECT_EQ(core_kind_of(kinds, 6), K::Unknown);
}

TEST(CoreKinds, ArmCapacitiesSplitLittleFromBig) {
  TempTree tree;
  // A three-tier phone SoC: the smallest tier is Efficiency, both larger ones Performance.
  const char* capacities[] = {"160", "160", "160", "160", "498", "498", "1024", ""};
  for (int cpu = 0; cpu < 8; ++cpu) {
    const std::string dir = "sys/devices/system/cpu/cpu" + std::to_string(cpu);
    if (*capacities[cpu]) {
      tree.write(dir + "/cpu_capacity", std::string(capacities[cpu]) + "\n");
    } else {
      tree.make_directory(dir);  // cpu7 has no capacity file
    }
  }
  // Shares the cpu prefix with the core directories but has no number after it; the eight entries
  // expected below show it adds no core.
  tree.make_directory("sys/devices/system/cpu/cpufreq");
  EXPECT_EQ(core_kinds(sources_at(tree)),
            (std::vector<K>{K::Efficiency, K::Efficiency, K::Efficiency, K::Efficiency,
                            K::Performance, K::Performance, K::Performance, K::Unknown}));
}

TEST(CoreKinds, NothingToTellCoresApartGivesUnknown) {
  TempTree equal;  // x86 and symmetric Arm machines all report 1024
  for (int cpu = 0; cpu < 4; ++cpu) {
    equal.write("sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpu_capacity", "1024\n");
  }
  // Equal capacities give an empty vector, not four Unknown entries.
  EXPECT_TRUE(core_kinds(sources_at(equal)).empty());
  TempTree none;
  EXPECT_TRUE(core_kinds(sources_at(none)).empty());
}

TEST(CoreKinds, RealMachineAnswersWithKnownKinds) {
  // May be empty, since a machine with uniform cores has no kinds to report.
  const auto kinds = core_kinds(HostSources{});
  EXPECT_LE(kinds.size(), 8192u);
  for (const auto kind : kinds) {
    EXPECT_TRUE(kind == K::Unknown || kind == K::Performance || kind == K::Efficiency);
  }
}

}  // namespace
}  // namespace halvern_collector::readers
