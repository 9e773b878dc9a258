// The collector's held descriptors: processes that leave or whose pid is reused,
// more processes than the descriptor budget, no descriptor left behind; and the
// readings that come from status (resident memory) and from an exec.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "halvern/collector/collector.h"
#include "halvern/platform/testing/child_group.h"
#include "support/fake_machine.h"

extern char** environ;

namespace halvern_collector {
namespace {

using testing::FakeMachine;
using testing::FakeProcess;
using testing::find_pid;

std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(CollectorDescriptors, AChildThatExitsLeavesOnTheNextTick) {
  CollectorSources sources;
  sources.host.smartctl_path = "";
  sources.host.bus_timeout = std::chrono::milliseconds(200);
  Collector collector(std::move(sources));
  halvern_platform::testing::ChildGroup sleeper({.argv = {"sleep", "600"}});
  const pid_t pid = sleeper.pid();
  RawSnapshot raw = collector.collect();  // a scan: the child's files are opened and held
  ASSERT_NE(find_pid(raw, static_cast<std::uint32_t>(pid)), nullptr);
  raw = collector.collect();
  ASSERT_NE(find_pid(raw, static_cast<std::uint32_t>(pid)), nullptr);
  sleeper.end(std::chrono::milliseconds(0));
  raw = collector.collect();
  EXPECT_FALSE(raw.discovery_scan);
  EXPECT_EQ(find_pid(raw, static_cast<std::uint32_t>(pid)), nullptr);
}

// The held stat file is replaced by another process's (a new file at the same path,
// as a reused pid has): the old process leaves at once, the new one joins at the
// next scan as new.
TEST(CollectorDescriptors, AReusedPidIsANewProcess) {
  FakeMachine m;
  m.process({.pid = 100, .comm = "old", .start_ticks = 500, .voluntary_switches = 10});
  m.process({.pid = 101});
  auto collector = m.collector();
  RawSnapshot raw = collector.collect();
  ASSERT_EQ(find_pid(raw, 100)->name, "old");
  m.remove_process(100);
  m.process({.pid = 100, .comm = "new", .start_ticks = 800, .voluntary_switches = 9000});
  raw = collector.collect();
  EXPECT_EQ(find_pid(raw, 100), nullptr);
  for (int k = 3; k <= 30; ++k) (void)collector.collect();
  raw = collector.collect();  // tick 31: a scan
  ASSERT_TRUE(raw.discovery_scan);
  const auto* reused = find_pid(raw, 100);
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(reused->name, "new");
  EXPECT_EQ(reused->start_time_millis, (testing::kBootTimeSeconds + 8) * 1000);
  EXPECT_EQ(reused->wakeups_per_second, 0);
}

TEST(CollectorDescriptors, ProcessesBeyondTheBudgetAreStillSampled) {
  FakeMachine m;
  constexpr std::uint32_t kProcesses = 8;
  std::vector<FakeProcess> processes;
  for (std::uint32_t i = 0; i < kProcesses; ++i) {
    processes.push_back({.pid = 100 + i, .threads = i % 2 ? 3u : 1u, .read_bytes = 0});
    m.process(processes.back());
  }
  CollectorSources sources = m.sources();
  sources.descriptor_budget = 3;
  const std::size_t before = open_descriptors();
  Collector collector(std::move(sources));
  for (int k = 1; k <= 7; ++k) {
    for (auto& p : processes) {
      p.cpu_ticks += 100 * (p.pid - 99);  // (pid - 99) × 50 % of a core over 2 s
      *p.read_bytes += 1000;
      p.voluntary_switches += 400;
      m.process(p);
    }
    m.tick();
    const RawSnapshot raw = collector.collect();
    ASSERT_EQ(raw.processes.size(), kProcesses) << k;
    for (const auto& p : processes) {
      const auto* s = find_pid(raw, p.pid);
      ASSERT_NE(s, nullptr) << p.pid;
      if (k == 1) continue;
      EXPECT_FLOAT_EQ(s->cpu_percent, 50.0f * static_cast<float>(p.pid - 99)) << p.pid;
      EXPECT_EQ(s->disk_read_bytes, 1000u) << p.pid;
      EXPECT_EQ(s->thread_count, p.threads) << p.pid;
      if (k >= 6) {
        EXPECT_NEAR(s->wakeups_per_second, 200, 0.01) << p.pid << " tick " << k;
      }
    }
    // The table's /proc descriptor and at most the budget besides.
    EXPECT_LE(open_descriptors(), before + 1 + 3) << k;
  }
}

TEST(CollectorDescriptors, NoneLeftBehindAfterAHundredTicksOfComingAndGoing) {
  FakeMachine m;
  m.process({.pid = 100, .threads = 4});
  auto collector = m.collector();
  (void)collector.collect();
  const std::size_t settled = open_descriptors();
  for (int k = 1; k <= 100; ++k) {
    collector.full_collection = k % 3 == 0;  // scans find the newcomers
    const std::uint32_t pid = 200 + static_cast<std::uint32_t>(k % 7);
    if (k % 2) {
      m.process({.pid = pid, .threads = static_cast<std::uint32_t>(1 + k % 3)});
    } else {
      m.remove_process(200 + static_cast<std::uint32_t>((k + 3) % 7));
    }
    m.tick();
    (void)collector.collect();
  }
  for (std::uint32_t pid = 200; pid < 207; ++pid) {
    std::error_code ignored;
    std::filesystem::remove_all(m.tree().at(fmt::format("proc/{}", pid)), ignored);
  }
  collector.full_collection = true;
  const RawSnapshot raw = collector.collect();
  ASSERT_EQ(raw.processes.size(), 1u);
  EXPECT_EQ(open_descriptors(), settled);
}

// stat's rss field is summed from per-CPU counters lazily and reads low; status's
// VmRSS is exact, so it is the resident figure, read with the counters.
TEST(CollectorMemory, ResidentMemoryIsVmRssNotTheStatField) {
  FakeMachine m;
  m.process({.pid = 100, .rss_pages = 10});
  m.tree().write("proc/100/status",
                 "Name:\tproc\nUid:\t1000\t1000\t1000\t1000\nVmRSS:\t1900 kB\nRssAnon:\t100 kB\n"
                 "Threads:\t1\nvoluntary_ctxt_switches:\t0\n");
  auto collector = m.collector();
  EXPECT_EQ(find_pid(collector.collect(), 100)->memory_bytes, 1900u * 1024);
  // A zombie prints no VmRSS: the stat field is all there is.
  m.process({.pid = 100, .rss_pages = 0, .memory_lines = false});
  for (int k = 2; k < 6; ++k) (void)collector.collect();
  EXPECT_EQ(find_pid(collector.collect(), 100)->memory_bytes, 0u);
}

// A launcher that ends in "exec prog": the name in stat changes, and the arguments and
// executable are read again on that very tick; an exec under the same name shows at
// the next scan as an executable link that changed.
TEST(CollectorIdentity, AnExecIsSeenByItsNewNameAndByItsExecutable) {
  FakeMachine m;
  FakeProcess p{.pid = 100,
                .comm = "launcher",
                .args = {"/bin/sh", "/usr/bin/launcher"},
                .exe = "/usr/bin/dash"};
  m.process(p);
  auto collector = m.collector();
  RawSnapshot raw = collector.collect();
  ASSERT_EQ(find_pid(raw, 100)->name, "launcher");
  p.comm = "editor";
  p.args = {"/opt/editor/editor", "--wait"};
  p.exe = "/opt/editor/editor";
  m.process(p);
  raw = collector.collect();
  ASSERT_FALSE(raw.discovery_scan);
  const auto* s = find_pid(raw, 100);
  EXPECT_EQ(s->name, "editor");
  EXPECT_EQ(s->args, (std::vector<std::string>{"/opt/editor/editor", "--wait"}));
  EXPECT_EQ(s->executable_path, "/opt/editor/editor");

  p.args = {"editor", "--second"};
  p.exe = "/opt/editor/editor-2";
  m.process(p);
  for (int k = 3; k <= 30; ++k) {
    raw = collector.collect();
    EXPECT_EQ(find_pid(raw, 100)->executable_path, "/opt/editor/editor") << k;
  }
  raw = collector.collect();  // tick 31: a scan
  ASSERT_TRUE(raw.discovery_scan);
  EXPECT_EQ(find_pid(raw, 100)->executable_path, "/opt/editor/editor-2");
  EXPECT_EQ(find_pid(raw, 100)->args, (std::vector<std::string>{"editor", "--second"}));
}

}  // namespace
}  // namespace halvern_collector
