// Between scans a single-threaded process whose schedstat has not moved is not read
// again: its readings must be exactly what reading stat and io would give. Each case
// runs two collectors over one fixture machine, one with the idle check and one
// without, through the same ticks, and compares every process sample.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include <fmt/format.h>

#include "halvern/collector/collector.h"
#include "halvern/platform/testing/child_group.h"
#include "support/fake_machine.h"

extern char** environ;

namespace halvern_collector {
namespace {

using testing::FakeMachine;
using testing::FakeProcess;
using testing::find_pid;

// What changes on the machine before the given tick (ticks count from 1; tick 1 is
// the first scan, ticks 2 to 30 are refreshes of the known processes, 5, 10, ...
// counter ticks).
using Step = std::function<void(FakeMachine&, std::map<std::uint32_t, FakeProcess>&, int tick)>;

struct IdleCase {
  const char* name;
  std::vector<FakeProcess> processes;
  Step step;
  int ticks = 12;
};

void expect_same_samples(const RawSnapshot& with, const RawSnapshot& without, int tick) {
  ASSERT_EQ(with.processes.size(), without.processes.size()) << "tick " << tick;
  for (const RawProcessSample& expected : without.processes) {
    const RawProcessSample* got = find_pid(with, expected.pid);
    ASSERT_NE(got, nullptr) << "pid " << expected.pid << " tick " << tick;
    const auto where = [&] { return fmt::format("pid {} tick {}", expected.pid, tick); };
    EXPECT_EQ(got->name, expected.name) << where();
    EXPECT_EQ(got->parent_pid, expected.parent_pid) << where();
    EXPECT_EQ(got->start_time_millis, expected.start_time_millis) << where();
    EXPECT_EQ(got->cpu_percent, expected.cpu_percent) << where();
    EXPECT_EQ(got->memory_bytes, expected.memory_bytes) << where();
    EXPECT_EQ(got->memory_physical_footprint_bytes, expected.memory_physical_footprint_bytes)
        << where();
    EXPECT_EQ(got->disk_read_bytes, expected.disk_read_bytes) << where();
    EXPECT_EQ(got->wakeups_per_second, expected.wakeups_per_second) << where();
    EXPECT_EQ(got->thread_count, expected.thread_count) << where();
    EXPECT_TRUE(*got == expected) << where() << ": another field differs";
  }
}

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

FakeProcess sleeper(std::uint32_t pid, std::uint32_t ppid = 1) {
  return {.pid = pid, .comm = "sleeper", .ppid = ppid, .cpu_ticks = 40, .read_bytes = 500,
          .run_ns = 1'000'000, .slices = 7};
}

// The root every fixture has, as /proc always does: orphans are handed to it.
FakeProcess init_process() { return {.pid = 1, .comm = "init", .ppid = 0, .run_ns = 1'000}; }

const IdleCase kCases[] = {
    {"SleepersStayAsTheyWere", {sleeper(100), sleeper(101, 100)}, {}},
    {"AProcessThatRunsIsReadAgain",
     {sleeper(100)},
     [](FakeMachine&, auto& p, int tick) {
       if (tick % 3 != 0) return;
       p[100].cpu_ticks += 50;
       *p[100].read_bytes += 4096;
       *p[100].run_ns += 500'000'000;
       ++p[100].slices;
     }},
    {"AThreadOtherThanTheLeaderRuns",
     {{.pid = 100, .comm = "threads", .cpu_ticks = 10, .threads = 3, .run_ns = 5'000}},
     [](FakeMachine&, auto& p, int) {
       p[100].cpu_ticks += 20;  // the leader's own figures stay
       p[100].voluntary_switches += 30;
     }},
    {"AStoppedProcess",
     {sleeper(100)},
     [](FakeMachine&, auto& p, int tick) {
       if (tick == 4) {
         p[100].state = 'T';
         *p[100].run_ns += 10'000;  // it ran to stop
       }
     }},
    {"AZombieWithoutMemoryLines",
     {sleeper(100), {.pid = 101, .comm = "zombie", .ppid = 100, .cpu_ticks = 3, .rss_pages = 0,
                     .memory_lines = false, .state = 'Z', .run_ns = 90}},
     {}},
    {"ResidentMemoryDropsWhileItSleeps",
     {sleeper(100)},
     [](FakeMachine&, auto& p, int tick) {
       if (tick == 7) {
         p[100].rss_pages = 3;
         p[100].rss_anon_kb = 12;
       }
     }},
    {"AParentExitsAndTheChildHasANewOne",
     {sleeper(100), sleeper(101, 100), sleeper(102, 101)},
     [](FakeMachine& m, auto& p, int tick) {
       if (tick == 3) {
         p[100].state = 'Z';
         *p[100].run_ns += 1'000;
         p[101].ppid = 1;  // handed to init without running
       }
       if (tick == 6) {
         m.remove_process(100);  // reaped
         p.erase(100);
         p[101].state = 'Z';
         *p[101].run_ns += 1'000;
         p[102].ppid = 1;
       }
       if (tick == 8) {
         m.remove_process(101);
         p.erase(101);
       }
     }},
    {"AReusedPidWithTheSameRunFigures",
     {sleeper(100)},
     [](FakeMachine& m, auto& p, int tick) {
       if (tick != 4) return;
       m.remove_process(100);
       p[100].start_ticks = 900;
       p[100].comm = "newcomer";
     }},
    {"AnExecKeepsNoStaleName",
     {sleeper(100)},
     [](FakeMachine&, auto& p, int tick) {
       if (tick != 5) return;
       p[100].comm = "after-exec";
       *p[100].run_ns += 2'000;
     }},
    {"AKernelWithoutRunFigures",
     {{.pid = 100, .comm = "quiet", .run_ns = 0}, {.pid = 101, .comm = "moving", .run_ns = 0}},
     [](FakeMachine&, auto& p, int) { p[101].cpu_ticks += 7; }},
};

class CollectorIdle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(CollectorIdle, ReadingsEqualThoseOfFullReads) {
  const IdleCase& c = GetParam();
  FakeMachine m;
  std::map<std::uint32_t, FakeProcess> processes;
  processes[1] = init_process();
  m.process(processes[1]);
  for (const FakeProcess& p : c.processes) {
    processes[p.pid] = p;
    m.process(p);
  }
  CollectorSources with_sources = m.sources();
  CollectorSources without_sources = m.sources();
  without_sources.idle_check = false;
  Collector with(std::move(with_sources));
  Collector without(std::move(without_sources));
  for (int tick = 1; tick <= c.ticks; ++tick) {
    if (c.step) c.step(m, processes, tick);
    for (const auto& [pid, p] : processes) m.process(p);
    m.tick();
    const RawSnapshot a = with.collect();
    const RawSnapshot b = without.collect();
    expect_same_samples(a, b, tick);
    EXPECT_EQ(b.process_refresh_idle_count, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectorIdle, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The check really skips: a stat that changed behind unmoved run figures is not read
// (no kernel does this; it shows which readings come from where).
TEST(CollectorIdleCheck, UnmovedRunFiguresSpareTheStatRead) {
  FakeMachine m;
  m.process(init_process());
  FakeProcess p = sleeper(100);
  FakeProcess threads{.pid = 101, .threads = 2, .run_ns = 5};
  m.process(p);
  m.process(threads);
  Collector collector(m.sources());
  (void)collector.collect();  // the scan
  m.tick();
  RawSnapshot raw = collector.collect();
  EXPECT_EQ(raw.process_refresh_idle_count, 1u);  // the sleeper; init has no parent to
                                                  // stay, threads are always read
  p.cpu_ticks += 100;
  threads.cpu_ticks += 100;
  m.process(p);
  m.process(threads);
  m.tick();
  raw = collector.collect();
  EXPECT_EQ(find_pid(raw, 100)->cpu_percent, 0.0f);
  EXPECT_GT(find_pid(raw, 101)->cpu_percent, 0.0f);
  // A scan reads everything again.
  for (int k = 4; k <= 30; ++k) {
    m.tick();
    (void)collector.collect();
  }
  m.tick();
  raw = collector.collect();
  ASSERT_TRUE(raw.discovery_scan);
  EXPECT_EQ(raw.process_refresh_idle_count, 0u);
}

// On this machine: a sleeping child is found idle and reads the same with and
// without the check.
TEST(CollectorIdleReal, ASleepingChildReadsTheSame) {
  CollectorSources sources;
  sources.host.smartctl_path = "";
  sources.host.bus_timeout = std::chrono::milliseconds(200);
  CollectorSources plain = sources;
  plain.idle_check = false;
  Collector with(std::move(sources));
  Collector without(std::move(plain));
  const halvern_platform::testing::ChildGroup sleeper({.argv = {"sleep", "600"}});
  const pid_t pid = sleeper.pid();
  with.full_collection = without.full_collection = true;
  (void)with.collect();
  (void)without.collect();
  with.full_collection = without.full_collection = false;
  usleep(100'000);
  std::uint32_t idle = 0;
  for (int k = 0; k < 3; ++k) {
    const RawSnapshot a = with.collect();
    const RawSnapshot b = without.collect();
    idle = std::max(idle, a.process_refresh_idle_count);
    const RawProcessSample* x = find_pid(a, static_cast<std::uint32_t>(pid));
    const RawProcessSample* y = find_pid(b, static_cast<std::uint32_t>(pid));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->cpu_percent, 0.0f);
    EXPECT_EQ(x->parent_pid, y->parent_pid);
    EXPECT_EQ(x->disk_read_bytes, y->disk_read_bytes);
    EXPECT_EQ(x->name, y->name);
    EXPECT_EQ(x->start_time_millis, y->start_time_millis);
    usleep(50'000);
  }
  EXPECT_GT(idle, 0u);
}

}  // namespace
}  // namespace halvern_collector
