// A machine for collector tests: a /proc and /sys fixture tree, a clock the test
// moves, scripted interfaces and users.
//
//   FakeMachine m;
//   m.process({.pid = 42, .comm = "sleep", .args = {"sleep", "30"}});
//   auto collector = m.collector();
//   m.tick();                                // advance the clock by one nominal tick
//   RawSnapshot raw = collector.collect();
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "halvern/collector/collector.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_collector::testing {

constexpr std::uint64_t kBootTimeSeconds = 1'700'000'000;
constexpr std::uint64_t kTicksPerSecond = 100;  // USER_HZ on every Linux ABI

class FakeInterfaces final : public readers::InterfaceSource {
 public:
  std::vector<readers::InterfaceCounters> counters() override { return counter_list; }
  std::vector<readers::InterfaceIdentity> identities() override {
    ++identity_reads;
    return identity_list;
  }
  std::vector<readers::InterfaceCounters> counter_list;
  std::vector<readers::InterfaceIdentity> identity_list;
  int identity_reads = 0;
};

class FakeUsers final : public readers::UserSource {
 public:
  readers::UserTable load() override {
    ++loads;
    return table;
  }
  readers::UserTable table;
  int loads = 0;
};

struct FakeProcess {
  std::uint32_t pid = 0;
  std::string comm = "proc";
  std::vector<std::string> args = {};
  std::optional<std::string> exe = std::nullopt;  // none: no link (unreadable)
  std::optional<std::string> cwd = std::nullopt;  // none: no link (unreadable)
  std::uint32_t ppid = 1;
  std::uint32_t uid = 1000;
  std::uint64_t start_ticks = 500;  // 5 s after boot
  std::uint64_t cpu_ticks = 0;      // utime; stime stays 0
  std::uint64_t rss_pages = 10;
  std::uint32_t threads = 1;
  std::uint64_t rss_anon_kb = 100;
  std::uint64_t voluntary_switches = 0;
  std::optional<std::uint64_t> read_bytes = 0;  // none: no io file (unreadable)
  std::uint64_t write_bytes = 0;
  bool kernel_thread = false;
  bool memory_lines = true;  // false: status without RssAnon, as a zombie's
  char state = 'S';
  // schedstat's run time (ns) and timeslices; none: no schedstat file.
  std::optional<std::uint64_t> run_ns = std::nullopt;
  std::uint64_t slices = 0;
};

// The kernel's page in kB: VmRSS in status is the resident pages times this.
inline std::uint64_t page_kb() { return static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) / 1024; }

class FakeMachine {
 public:
  FakeMachine() {
    clock_->set_realtime(std::chrono::seconds(kBootTimeSeconds + 1000));
    clock_->set_monotonic(std::chrono::seconds(1000));
    write_cpu(0);
    tree_.write("proc/meminfo",
                "MemTotal: 1000 kB\nMemAvailable: 250 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
  }

  [[nodiscard]] const halvern_platform::testing::TempTree& tree() const { return tree_; }
  [[nodiscard]] halvern_platform::ManualClock& clock() { return *clock_; }
  [[nodiscard]] FakeInterfaces& interfaces() { return *interfaces_; }
  [[nodiscard]] FakeUsers& users() { return *users_; }

  // /proc/stat with one CPU whose busy ticks are given (idle grows with the clock).
  void write_cpu(std::uint64_t busy_ticks, std::uint64_t idle_ticks = 0) {
    tree_.write("proc/stat", fmt::format("cpu  {0} 0 0 {1} 0 0 0 0 0 0\ncpu0 {0} 0 0 {1} 0 0 0 0 "
                                         "0 0\nbtime {2}\n",
                                         busy_ticks, idle_ticks, kBootTimeSeconds));
  }

  // Writes (or rewrites) every file of one process.
  void process(const FakeProcess& p) {
    const std::string dir = fmt::format("proc/{}/", p.pid);
    tree_.write(
        dir + "stat",
        fmt::format("{} ({}) {} {} {} {} 0 -1 {} 0 0 0 0 {} 0 0 0 20 0 {} 0 {} 1000 {} "
                    "18446744073709551615 0 0 0\n",
                    p.pid, p.comm, p.state, p.ppid, p.pid, p.pid,
                    p.kernel_thread ? 0x00200040 : 0x00400000,
                    p.cpu_ticks, p.threads, p.start_ticks, p.rss_pages));
    const std::string status = fmt::format(
        "Name:\t{}\nUid:\t{}\t{}\t{}\t{}\n{}Threads:\t{}\nvoluntary_ctxt_switches:\t{}\n", p.comm,
        p.uid, p.uid, p.uid, p.uid,
        p.memory_lines
            ? fmt::format("VmRSS:\t{} kB\nRssAnon:\t{} kB\nRssShmem:\t0 kB\nVmSwap:\t0 kB\n",
                          p.rss_pages * page_kb(), p.rss_anon_kb)
            : std::string(),
        p.threads, p.threads > 1 ? 0 : p.voluntary_switches);
    tree_.write(dir + "status", status);
    if (p.threads > 1) {
      // Every thread but the leader carries the switches, so a sum is needed.
      for (std::uint32_t t = 0; t < p.threads; ++t) {
        tree_.write(fmt::format("{}task/{}/status", dir, p.pid + t),
                    fmt::format("Name:\t{}\nvoluntary_ctxt_switches:\t{}\n", p.comm,
                                t == 0 ? 0 : p.voluntary_switches / (p.threads - 1)));
      }
    }
    std::string cmdline;
    for (const auto& arg : p.args) cmdline += arg + '\0';
    tree_.write(dir + "cmdline", cmdline);
    if (p.read_bytes) {
      tree_.write(dir + "io", fmt::format("rchar: 1\nwchar: 1\nread_bytes: {}\nwrite_bytes: {}\n",
                                          *p.read_bytes, p.write_bytes));
    }
    if (p.run_ns) tree_.write(dir + "schedstat", fmt::format("{} 0 {}\n", *p.run_ns, p.slices));
    relink(dir + "exe", p.exe);
    relink(dir + "cwd", p.cwd);
  }

  void remove_process(std::uint32_t pid) {
    std::filesystem::remove_all(tree_.at(fmt::format("proc/{}", pid)));
  }

  // Moves the clocks by one tick of the given length.
  void tick(std::chrono::milliseconds interval = std::chrono::seconds(2)) {
    clock_->advance(interval);
  }

  [[nodiscard]] CollectorSources sources(std::uint32_t self_pid = 999'999) const {
    CollectorSources s;
    s.host.files = halvern_platform::FileReader(tree_.path());
    s.host.clock = clock_.get();
    s.host.system_bus_address = "unix:path=" + tree_.at("no-bus");  // no bus at all
    s.host.bus_timeout = std::chrono::milliseconds(100);
    s.host.smartctl_path = "";  // not installed
    s.interfaces = interfaces_;
    s.users = users_;
    s.self_pid = self_pid;
    return s;
  }

  [[nodiscard]] Collector collector(std::uint32_t self_pid = 999'999) const {
    return Collector(sources(self_pid));
  }

 private:
  void relink(const std::string& path, const std::optional<std::string>& target) {
    std::error_code ignored;
    std::filesystem::remove(tree_.at(path), ignored);
    if (target) tree_.symlink(path, *target);
  }

  halvern_platform::testing::TempTree tree_;
  std::shared_ptr<halvern_platform::ManualClock> clock_ =
      std::make_shared<halvern_platform::ManualClock>();
  std::shared_ptr<FakeInterfaces> interfaces_ = std::make_shared<FakeInterfaces>();
  std::shared_ptr<FakeUsers> users_ = std::make_shared<FakeUsers>();
};

// The sample of pid, or null.
inline const RawProcessSample* find_pid(const RawSnapshot& raw, std::uint32_t pid) {
  for (const auto& p : raw.processes) {
    if (p.pid == pid) return &p;
  }
  return nullptr;
}

}  // namespace halvern_collector::testing
