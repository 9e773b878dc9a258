// The collector over a fixture /proc tree with a clock the test moves: cadences,
// first-tick zeros, rates over the measured interval, names, pid reuse, the
// collector's own process and working directories.
#include <gtest/gtest.h>

#include <unistd.h>

#include "halvern/collector/collector.h"
#include "support/fake_machine.h"

namespace halvern_collector {
namespace {

using namespace std::chrono_literals;
using testing::FakeMachine;
using testing::FakeProcess;
using testing::find_pid;

TEST(CollectorCadence, FlagsAndProbesFollowTheTickCounters) {
  FakeMachine m;
  FakeProcess p{.pid = 100, .comm = "sleep", .args = {"sleep", "1000"}};
  m.process(p);
  m.tree().write("proc/sys/kernel/random/boot_id", "boot-a\n");
  m.interfaces().identity_list = {{"lo", {}, 1}};
  auto collector = m.collector();

  struct Seen {
    bool discovery, rusage, memory, late_process, disk_model_b, boot_b;
    std::uint64_t memory_bytes;
    int identity_reads;
  };
  std::vector<Seen> seen(1);  // index = tick number, from 1
  for (int k = 1; k <= 62; ++k) {
    if (k == 2) {
      p.rss_pages = 20;  // memory moves; the table sees it on the next detail tick
      m.process(p);
      m.tree().write("proc/sys/kernel/random/boot_id", "boot-b\n");
    }
    if (k == 3) {
      m.process({.pid = 200, .comm = "late"});  // starts between scans
      m.tree().write("sys/block/sda/size", "8\n");
      m.tree().write("sys/block/sda/device/model", "Disk A\n");
    }
    if (k == 4) m.tree().write("sys/block/sda/device/model", "Disk B\n");
    m.tick();
    const RawSnapshot raw = collector.collect();
    const auto* sleeper = find_pid(raw, 100);
    ASSERT_NE(sleeper, nullptr) << k;
    seen.push_back({raw.discovery_scan, raw.sampled_rusage, raw.process_refresh_refreshed_memory,
                    find_pid(raw, 200) != nullptr,
                    !raw.host.disks.empty() && raw.host.disks[0].model == "Disk B",
                    raw.host.boot_session && raw.host.boot_session->boot_id == "boot-b",
                    sleeper->memory_bytes, m.interfaces().identity_reads});
  }

  const struct {
    int tick;
    bool discovery, rusage;
    std::uint64_t memory_pages;
    bool late_process, disk_model_b, boot_b;
    int identity_reads;  // the interface list is rebuilt with the environment
  } rows[] = {
      {1, true, true, 10, false, false, false, 1},
      {2, false, false, 10, false, false, false, 1},
      {3, false, false, 10, false, false, false, 1},  // empty disk list: probed again, found
      {5, false, false, 10, false, false, false, 1},
      {6, false, true, 20, false, false, true, 2},  // counters, memory and environment
      {7, false, false, 20, false, false, true, 2},
      {11, false, true, 20, false, false, true, 3},
      {30, false, false, 20, false, false, true, 6},
      {31, true, true, 20, true, false, true, 7},  // discovery finds the late process
      {36, false, true, 20, true, false, true, 8},
      {60, false, false, 20, true, false, true, 12},
      {61, true, true, 20, true, true, true, 13},  // the disk probe's 60-tick round
  };
  for (const auto& r : rows) {
    const Seen& s = seen[r.tick];
    EXPECT_EQ(s.discovery, r.discovery) << "tick " << r.tick;
    EXPECT_EQ(s.rusage, r.rusage) << "tick " << r.tick;
    EXPECT_EQ(s.memory, r.rusage) << "tick " << r.tick;
    EXPECT_EQ(s.memory_bytes, r.memory_pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)))
        << "tick " << r.tick;
    EXPECT_EQ(s.late_process, r.late_process) << "tick " << r.tick;
    EXPECT_EQ(s.disk_model_b, r.disk_model_b) << "tick " << r.tick;
    EXPECT_EQ(s.boot_b, r.boot_b) << "tick " << r.tick;
    EXPECT_EQ(s.identity_reads, r.identity_reads) << "tick " << r.tick;
  }
}

// Tick numbers are 64-bit: past tick 256, where an 8-bit counter used to wrap, the
// 30-tick scans and the 5-tick counter reads keep their spacing.
TEST(CollectorCadence, ScansAndCounterTicksKeepTheirSpacingAcrossTick256) {
  FakeMachine m;
  m.process({.pid = 100});
  auto collector = m.collector();
  std::vector<int> scans, counter_ticks;
  for (int k = 1; k <= 300; ++k) {
    const RawSnapshot raw = collector.collect();
    if (raw.discovery_scan) scans.push_back(k);
    if (k > 240 && raw.sampled_rusage) counter_ticks.push_back(k);
  }
  EXPECT_EQ(scans, (std::vector<int>{1, 31, 61, 91, 121, 151, 181, 211, 241, 271}));
  EXPECT_EQ(counter_ticks, (std::vector<int>{241, 246, 251, 256, 261, 266, 271, 276, 281, 286,
                                             291, 296}));
}

TEST(CollectorCadence, FullCollectionScansAndProbesEveryTick) {
  FakeMachine m;
  m.process({.pid = 100});
  m.tree().write("sys/block/sda/size", "8\n");
  m.tree().write("sys/block/sda/device/model", "Disk A\n");
  auto collector = m.collector();
  collector.full_collection = true;
  for (int k = 1; k <= 7; ++k) {
    if (k == 3) {
      m.process({.pid = 300});
      m.tree().write("sys/block/sda/device/model", "Disk B\n");
    }
    m.tick();
    const RawSnapshot raw = collector.collect();
    EXPECT_TRUE(raw.discovery_scan && raw.sampled_rusage && raw.process_refresh_refreshed_memory);
    EXPECT_EQ(find_pid(raw, 300) != nullptr, k >= 3) << k;
    EXPECT_EQ(raw.host.disks.at(0).model, k >= 3 ? "Disk B" : "Disk A") << k;
  }
  EXPECT_EQ(m.interfaces().identity_reads, 7);
}

TEST(CollectorRates, FirstTickIsZeroThenFiguresAppear) {
  FakeMachine m;
  FakeProcess p{.pid = 100, .voluntary_switches = 50, .read_bytes = 4096, .write_bytes = 512};
  m.process(p);
  m.interfaces().counter_list = {{"eth0", 1000, 2000}};
  m.interfaces().identity_list = {{"eth0", {0x52, 0x54, 0, 1, 2, 3}, 2}};
  auto collector = m.collector();

  // Traffic and work between construction and the first collect.
  p.cpu_ticks = 100;
  p.voluntary_switches = 90;
  p.read_bytes = 8192;
  m.process(p);
  m.interfaces().counter_list = {{"eth0", 5000, 6000}};
  m.write_cpu(100, 100);
  m.tick();
  RawSnapshot raw = collector.collect();
  const auto* s = find_pid(raw, 100);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->wakeups_per_second, 0);
  EXPECT_EQ(s->disk_read_bytes, 0u);
  EXPECT_EQ(s->disk_write_bytes, 0u);
  EXPECT_EQ(raw.host.network_receive_bps, 0u);
  EXPECT_EQ(raw.host.network_send_bps, 0u);
  ASSERT_EQ(raw.host.network_interfaces.size(), 1u);
  EXPECT_EQ(raw.host.network_interfaces[0],
            (halvern_model::NetworkInterfaceSnapshot{"eth0", "52:54:00:01:02:03", 0, 0, true}));
  ASSERT_EQ(raw.host.per_core_cpu.size(), 1u);
  EXPECT_EQ(raw.host.per_core_cpu[0].percent, 0);
  EXPECT_EQ(raw.sample_interval_millis, 0);
  // CPU shares are measured from the construction's refresh, not held at 0.
  EXPECT_FLOAT_EQ(s->cpu_percent, 50);
  EXPECT_FLOAT_EQ(raw.host.cpu_percent, 50);

  p.cpu_ticks = 150;
  p.read_bytes = 8192 + 4000;
  m.process(p);
  m.interfaces().counter_list = {{"eth0", 9000, 6100}};
  m.write_cpu(175, 125);
  m.tick();
  raw = collector.collect();
  s = find_pid(raw, 100);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->disk_read_bytes, 4000u);
  EXPECT_EQ(raw.host.disk_read_bps, 2000u);
  EXPECT_EQ(raw.host.network_receive_bps, 2000u);
  EXPECT_EQ(raw.host.network_send_bps, 50u);
  EXPECT_EQ(raw.host.network_interfaces[0].receive_bps, 2000u);
  EXPECT_FLOAT_EQ(s->cpu_percent, 25);
  EXPECT_FLOAT_EQ(raw.host.per_core_cpu[0].percent, 75);
  EXPECT_FLOAT_EQ(raw.sample_interval_millis, 2000);
}

// Counters are read every fifth tick and byte counters every tick; each rate must
// come out per second of real time whether the engine ticks every 2, 5 or 8 s.
TEST(CollectorRates, DividedByTheMeasuredIntervalNotTheNominalTick) {
  for (const auto interval : {2000ms, 5000ms, 8000ms}) {
    SCOPED_TRACE(interval.count());
    FakeMachine m;
    // 100 switches per second, spread over three threads' status files.
    FakeProcess p{.pid = 100, .threads = 3, .voluntary_switches = 0, .read_bytes = 0};
    m.process(p);
    m.interfaces().counter_list = {{"lo", 0, 0}};
    m.interfaces().identity_list = {{"lo", {}, 1}};
    auto collector = m.collector();
    const double seconds = static_cast<double>(interval.count()) / 1000;
    std::uint64_t elapsed_ms = 0;
    for (int k = 1; k <= 11; ++k) {
      m.tick(interval);
      elapsed_ms += static_cast<std::uint64_t>(interval.count());
      // Byte counters grow at 1 MB/s, switches at 100/s (two threads share them).
      p.voluntary_switches = elapsed_ms / 10 / 2 * 2;
      p.read_bytes = elapsed_ms * 1000;
      m.process(p);
      m.interfaces().counter_list = {{"lo", elapsed_ms * 1000, elapsed_ms * 500}};
      const RawSnapshot raw = collector.collect();
      const auto* s = find_pid(raw, 100);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->thread_count, 3u);
      if (k == 1) continue;  // first tick: nothing to measure from
      EXPECT_EQ(s->disk_read_bytes, static_cast<std::uint64_t>(seconds * 1'000'000)) << k;
      EXPECT_EQ(raw.host.disk_read_bps, 1'000'000u) << k;
      EXPECT_EQ(raw.host.network_receive_bps, 1'000'000u) << k;
      EXPECT_EQ(raw.host.network_send_bps, 500'000u) << k;
      EXPECT_EQ(raw.host.network_interfaces.at(0).receive_bps, 1'000'000u) << k;
      // Wakeups: 0 until the first counter tick after the first (tick 6), then
      // carried until the next reading.
      if (k < 6) {
        EXPECT_EQ(s->wakeups_per_second, 0) << k;
      } else {
        EXPECT_NEAR(s->wakeups_per_second, 100, 0.01) << k;
        EXPECT_NEAR(raw.host.wakeups_per_second, 100, 0.01) << k;
      }
    }
  }
}

TEST(CollectorRates, AFailedFirstReadingIsNoBaseline) {
  FakeMachine m;
  FakeProcess p{.pid = 100, .voluntary_switches = 90'000, .memory_lines = false};
  m.process(p);
  auto collector = m.collector();
  m.tick();
  RawSnapshot raw = collector.collect();  // counters unreadable: footprint and rate 0
  EXPECT_EQ(find_pid(raw, 100)->memory_physical_footprint_bytes, 0u);
  for (int k = 2; k <= 11; ++k) {
    p.memory_lines = true;
    p.voluntary_switches += 200;  // 100 per second
    m.process(p);
    m.tick();
    raw = collector.collect();
    const auto* s = find_pid(raw, 100);
    ASSERT_NE(s, nullptr);
    if (k == 6) {
      // The first good reading: its lifetime total is not a burst of this tick.
      EXPECT_EQ(s->memory_physical_footprint_bytes, 100u * 1024);
      EXPECT_EQ(s->wakeups_per_second, 0);
    }
    if (k == 11) {
      EXPECT_NEAR(s->wakeups_per_second, 100, 0.01);
    }
  }
}

TEST(CollectorIdentity, NamesArgumentsExecutableAndUser) {
  FakeMachine m;
  m.users().table = {{1000, "ann"}};
  m.process({.pid = 100,
             .comm = "ollama_llama_se",
             .args = {"/usr/lib/ollama/ollama_llama_server", "--model", "caf\xE9"},
             .exe = "/usr/lib/ollama/ollama_llama_server (deleted)",
             .ppid = 1,
             .uid = 1000,
             .start_ticks = 12345});
  m.process(
      {.pid = 101, .comm = "stranger", .args = {}, .exe = std::nullopt, .ppid = 0, .uid = 2000});
  m.process({.pid = 102, .comm = "kworker/0:1", .kernel_thread = true});
  auto collector = m.collector();
  const RawSnapshot raw = collector.collect();

  const auto* ollama = find_pid(raw, 100);
  ASSERT_NE(ollama, nullptr);
  EXPECT_EQ(ollama->name, "ollama_llama_server");
  EXPECT_EQ(ollama->args, (std::vector<std::string>{"/usr/lib/ollama/ollama_llama_server",
                                                    "--model", "caf\xEF\xBF\xBD"}));
  EXPECT_EQ(ollama->executable_path, "/usr/lib/ollama/ollama_llama_server");
  EXPECT_EQ(ollama->user, "ann");
  EXPECT_EQ(ollama->parent_pid, 1u);
  // 12345 ticks: every tick kept, not cut to the second.
  EXPECT_EQ(ollama->start_time_millis, testing::kBootTimeSeconds * 1000 + 123'450);
  EXPECT_EQ(ollama->memory_physical_footprint_bytes, 100u * 1024);

  const auto* stranger = find_pid(raw, 101);
  ASSERT_NE(stranger, nullptr);
  EXPECT_EQ(stranger->executable_path, std::nullopt);  // exe link unreadable
  EXPECT_EQ(stranger->user, std::nullopt);             // no such user
  EXPECT_EQ(stranger->parent_pid, std::nullopt);
  EXPECT_EQ(find_pid(raw, 102), nullptr);  // kernel threads are not processes here

  // One lookup miss refreshed the table; the second miss in the same tick did not.
  EXPECT_EQ(m.users().loads, 1);
  for (int k = 2; k <= 31; ++k) (void)collector.collect();
  // The scan at tick 31 rebuilt identities and missed uid 2000 once more.
  EXPECT_EQ(m.users().loads, 2);
}

TEST(CollectorLifecycle, GoneAndReusedPidsLeaveAtOnceAndReturnAsNew) {
  FakeMachine m;
  m.process({.pid = 100, .comm = "old", .start_ticks = 500, .voluntary_switches = 0});
  m.process({.pid = 101, .comm = "exits"});
  m.process({.pid = 102, .comm = "stays"});
  auto collector = m.collector();
  RawSnapshot raw = collector.collect();
  EXPECT_EQ(raw.process_refresh_pid_count, 3u);

  // Between scans: 101 exits, and 100 is reused by a process started later.
  m.remove_process(101);
  m.process({.pid = 100, .comm = "new", .start_ticks = 900, .voluntary_switches = 5000});
  m.tick();
  raw = collector.collect();
  EXPECT_FALSE(raw.discovery_scan);
  EXPECT_EQ(find_pid(raw, 101), nullptr);
  EXPECT_EQ(find_pid(raw, 100), nullptr);
  ASSERT_NE(find_pid(raw, 102), nullptr);
  EXPECT_EQ(raw.process_refresh_pid_count, 1u);

  for (int k = 3; k <= 30; ++k) (void)collector.collect();
  m.tick();
  raw = collector.collect();  // tick 31: discovery
  ASSERT_TRUE(raw.discovery_scan);
  const auto* reused = find_pid(raw, 100);
  ASSERT_NE(reused, nullptr);
  EXPECT_EQ(reused->name, "new");
  EXPECT_EQ(reused->start_time_millis, (testing::kBootTimeSeconds + 9) * 1000);
  EXPECT_EQ(reused->wakeups_per_second, 0);  // new: nothing to measure from
  EXPECT_EQ(raw.process_refresh_pid_count, 2u);
}

TEST(CollectorLifecycle, EverythingGoneMakesTheNextTickAScan) {
  FakeMachine m;
  m.process({.pid = 100});
  auto collector = m.collector();
  (void)collector.collect();
  m.remove_process(100);
  EXPECT_TRUE(collector.collect().processes.empty());
  m.process({.pid = 101});
  const RawSnapshot raw = collector.collect();  // no known pid left
  EXPECT_TRUE(raw.discovery_scan);
  EXPECT_NE(find_pid(raw, 101), nullptr);
}

TEST(CollectorSelf, OwnProcessIsApartAndNotCountedInHostTotals) {
  FakeMachine m;
  FakeProcess self{.pid = 100, .comm = "halvern", .voluntary_switches = 0, .read_bytes = 0};
  FakeProcess other{.pid = 200, .comm = "other", .voluntary_switches = 0, .read_bytes = 0};
  m.process(self);
  m.process(other);
  auto collector = m.collector(100);
  for (int k = 1; k <= 6; ++k) {
    self.voluntary_switches = static_cast<std::uint64_t>(k) * 1000;
    self.read_bytes = static_cast<std::uint64_t>(k) * 1'000'000;
    other.voluntary_switches = static_cast<std::uint64_t>(k) * 20;
    other.read_bytes = static_cast<std::uint64_t>(k) * 2000;
    m.process(self);
    m.process(other);
    m.tick();
    const RawSnapshot raw = collector.collect();
    ASSERT_TRUE(raw.self_process) << k;
    EXPECT_EQ(raw.self_process->name, "halvern");
    EXPECT_EQ(find_pid(raw, 100), nullptr);
    ASSERT_EQ(raw.processes.size(), 1u);
    if (k == 6) {
      EXPECT_NEAR(raw.self_process->wakeups_per_second, 500, 0.01);
      EXPECT_NEAR(raw.host.wakeups_per_second, 10, 0.01);
      EXPECT_EQ(raw.self_process->disk_read_bytes, 1'000'000u);
      EXPECT_EQ(raw.host.disk_read_bps, 1000u);
    }
  }
}

TEST(CollectorCwd, ProbedOnceEvenForProcessesFirstSeenOnAnOddTick) {
  FakeMachine m;
  m.process({.pid = 100, .cwd = "/home/ann/project"});
  m.process({.pid = 101, .cwd = std::nullopt});  // another user's: unreadable
  auto collector = m.collector();

  RawSnapshot raw = collector.collect();  // tick 1: odd, no probe
  EXPECT_EQ(find_pid(raw, 100)->cwd, std::nullopt);
  raw = collector.collect();  // tick 2: first probe
  EXPECT_EQ(find_pid(raw, 100)->cwd, "/home/ann/project");
  EXPECT_EQ(find_pid(raw, 101)->cwd, std::nullopt);

  // Cached from here on: a later change of directory is not followed.
  m.process({.pid = 100, .cwd = "/tmp"});
  raw = collector.collect();
  EXPECT_EQ(find_pid(raw, 100)->cwd, "/home/ann/project");
  raw = collector.collect();
  EXPECT_EQ(find_pid(raw, 100)->cwd, "/home/ann/project");

  // The pid is reused just before a scan, while the cache still holds the old
  // process's entry: the new process never shows the old one's directory.
  for (int k = 5; k <= 30; ++k) (void)collector.collect();
  m.process({.pid = 100, .cwd = "/srv/new", .start_ticks = 7000});
  raw = collector.collect();  // tick 31: discovery, odd
  ASSERT_TRUE(raw.discovery_scan);
  ASSERT_NE(find_pid(raw, 100), nullptr);
  EXPECT_EQ(find_pid(raw, 100)->start_time_millis, (testing::kBootTimeSeconds + 70) * 1000);
  EXPECT_EQ(find_pid(raw, 100)->cwd, std::nullopt);
  raw = collector.collect();
  EXPECT_EQ(find_pid(raw, 100)->cwd, "/srv/new");
}

TEST(CollectorHost, MemoryInterfacesAndEnvironmentFields) {
  FakeMachine m;
  m.tree().write("proc/meminfo",
                 "MemTotal: 1000 kB\nMemAvailable: 250 kB\nSwapTotal: 100 kB\nSwapFree: 40 kB\n"
                 "Zswap: 8 kB\n");
  m.tree().write("proc/sys/kernel/random/boot_id", "0b1d\n");
  m.interfaces().counter_list = {{"wlan0", 0, 0}, {"eth0", 0, 0}};
  m.interfaces().identity_list = {{"wlan0", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}, 0},
                                  {"eth0", {1, 2, 3, 4, 5, 6}, 1},
                                  {"tun0", {}, 1}};
  auto collector = m.collector();
  const RawSnapshot raw = collector.collect();
  EXPECT_EQ(raw.host.memory_total_bytes, 1000u * 1024);
  EXPECT_EQ(raw.host.memory_used_bytes, 750u * 1024);
  EXPECT_EQ(raw.host.swap_used_bytes, 60u * 1024);
  EXPECT_EQ(raw.host.compressed_memory_bytes, 8u * 1024);
  std::vector<std::string> names;
  for (const auto& i : raw.host.network_interfaces) names.push_back(i.name);
  EXPECT_EQ(names, (std::vector<std::string>{"eth0", "tun0", "wlan0"}));
  EXPECT_EQ(raw.host.network_interfaces[2].mac_address, "aa:bb:cc:dd:ee:ff");
  EXPECT_FALSE(raw.host.network_interfaces[2].is_up);  // no IP address
  ASSERT_TRUE(raw.host.boot_session);
  EXPECT_EQ(raw.host.boot_session->boot_id, "0b1d");
  EXPECT_EQ(raw.host.boot_session->boot_time_millis, testing::kBootTimeSeconds * 1000);
  EXPECT_FALSE(raw.host.on_battery);
  EXPECT_EQ(raw.host.battery_charge_percent, std::nullopt);
  EXPECT_EQ(raw.host.thermal_state, halvern_model::ThermalState::Nominal);
  EXPECT_TRUE(raw.host.bluetooth_devices.empty());  // no bus
}

TEST(IndexProcesses, AscendingByPidAndTheLaterDuplicateWins) {
  std::vector<RawProcessSample> samples(4);
  samples[0].pid = 30;
  samples[1].pid = 10;
  samples[1].name = "first";
  samples[2].pid = 20;
  samples[3].pid = 10;
  samples[3].name = "second";
  const auto index = index_processes(samples);
  std::vector<std::uint32_t> pids;
  for (const auto& [pid, sample] : index) pids.push_back(pid);
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{10, 20, 30}));
  EXPECT_EQ(index.at(10).get().name, "second");
  EXPECT_EQ(&index.at(20).get(), &samples[2]);
  EXPECT_TRUE(index_processes({}).empty());
}

}  // namespace
}  // namespace halvern_collector
