// The collector on the real machine: child processes it must find with the right
// identity and CPU share and lose once they exit, and loopback traffic it must see.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "halvern/collector/collector.h"
#include "halvern/platform/clock.h"
#include "halvern/platform/testing/child_group.h"

extern char** environ;

namespace halvern_collector {
namespace {

using namespace std::chrono_literals;

CollectorSources real_sources() {
  CollectorSources sources;
  sources.host.smartctl_path = "";  // keep the disk probe to sysfs
  sources.host.bus_timeout = 200ms;
  return sources;
}

const RawProcessSample* find_pid(const RawSnapshot& raw, pid_t pid) {
  for (const auto& p : raw.processes) {
    if (p.pid == static_cast<std::uint32_t>(pid)) return &p;
  }
  return nullptr;
}

// A child in a group of its own, ended with what it started.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) : group_({.argv = std::move(argv)}) {}
  void stop() { group_.end(std::chrono::milliseconds(0)); }
  [[nodiscard]] pid_t pid() const { return group_.pid(); }

 private:
  halvern_platform::testing::ChildGroup group_;
};

// Time the scheduler ran pid on a CPU, in seconds: a source independent of the
// stat file the collector reads. None where schedstat is not built in.
std::optional<double> run_seconds(pid_t pid) {
  FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
  if (!file) return std::nullopt;
  unsigned long long ns = 0;
  const int read = std::fscanf(file, "%llu", &ns);
  std::fclose(file);
  if (read != 1) return std::nullopt;
  return static_cast<double>(ns) / 1e9;
}

std::uint64_t wall_millis() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

TEST(CollectorOnThisMachine, FindsChildrenWithTheirIdentityAndLosesThemWhenTheyExit) {
  Collector collector(real_sources());
  const std::uint64_t before = wall_millis();
  // Argument 3 becomes $0 of the script: bytes that are not UTF-8 must arrive repaired.
  Child idle({"sh", "-c", "while :; do sleep 1; done", "idle\xFF"});
  Child busy({"sh", "-c", "while :; do :; done", "busy\xC3("});
  const std::uint64_t after = wall_millis();
  ASSERT_GT(idle.pid(), 0);
  ASSERT_GT(busy.pid(), 0);

  const auto window_start = std::chrono::steady_clock::now();
  const auto busy_before = run_seconds(busy.pid());
  RawSnapshot raw = collector.collect();  // nothing known yet: a discovery scan
  ASSERT_TRUE(raw.discovery_scan);
  std::this_thread::sleep_for(1s);
  raw = collector.collect();
  const auto busy_after = run_seconds(busy.pid());
  const double window =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - window_start).count();
  ASSERT_FALSE(raw.discovery_scan);

  char shell[PATH_MAX];
  ASSERT_NE(realpath("/bin/sh", shell), nullptr);
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  const struct {
    const Child& child;
    const char* script;
    const char* zero;
  } cases[] = {
      {idle, "while :; do sleep 1; done", "idle\xEF\xBF\xBD"},
      {busy, "while :; do :; done", "busy\xEF\xBF\xBD("},
  };
  for (const auto& c : cases) {
    const RawProcessSample* s = find_pid(raw, c.child.pid());
    ASSERT_NE(s, nullptr) << c.zero;
    EXPECT_EQ(s->name, "sh");
    EXPECT_EQ(s->args, (std::vector<std::string>{"sh", "-c", c.script, c.zero}));
    EXPECT_EQ(s->executable_path, std::string(shell));
    EXPECT_EQ(s->user, std::string(me->pw_name));
    EXPECT_EQ(s->parent_pid, static_cast<std::uint32_t>(getpid()));
    // Ticks after a boot time that is itself cut to whole seconds: up to a second
    // early.
    EXPECT_GE(s->start_time_millis + 3000, before);
    EXPECT_LE(s->start_time_millis, after + 1000);
    EXPECT_GE(s->thread_count, 1u);
    EXPECT_GT(s->memory_bytes, 0u);
  }
  // The spinning shell's share agrees with what the scheduler says it ran, however
  // loaded the machine is (the collector's window lies inside the test's, so the
  // bounds are loose); the idle one runs next to nothing.
  const float busy_share = find_pid(raw, busy.pid())->cpu_percent;
  if (busy_before && busy_after) {
    const double expected = (*busy_after - *busy_before) / window * 100;
    EXPECT_GT(expected, 0);
    EXPECT_GE(busy_share, expected * 0.5) << expected;
    EXPECT_LE(busy_share, expected * 1.5 + 10) << expected;
  }
  EXPECT_GT(busy_share, 0.0f);
  EXPECT_LT(find_pid(raw, idle.pid())->cpu_percent, 20.0f);

  ASSERT_TRUE(raw.self_process);
  EXPECT_EQ(raw.self_process->pid, static_cast<std::uint32_t>(getpid()));
  EXPECT_GT(raw.self_process->memory_physical_footprint_bytes, 0u);
  EXPECT_EQ(find_pid(raw, getpid()), nullptr);

  // Gone on the very next tick, not only at the next discovery scan.
  const pid_t idle_pid = idle.pid(), busy_pid = busy.pid();
  idle.stop();
  busy.stop();
  raw = collector.collect();
  EXPECT_FALSE(raw.discovery_scan);
  EXPECT_EQ(find_pid(raw, idle_pid), nullptr);
  EXPECT_EQ(find_pid(raw, busy_pid), nullptr);
}

TEST(CollectorOnThisMachine, HostFiguresAreSane) {
  Collector collector(real_sources());
  (void)collector.collect();
  const RawSnapshot raw = collector.collect();
  const RawHostSample& host = raw.host;
  EXPECT_GT(host.memory_total_bytes, 0u);
  EXPECT_LE(host.memory_used_bytes, host.memory_total_bytes);
  EXPECT_EQ(host.per_core_cpu.size(), static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_ONLN)));
  EXPECT_GE(host.cpu_percent, 0.0f);
  EXPECT_LE(host.cpu_percent, 100.0f);
  EXPECT_GT(raw.processes.size(), 0u);
  bool found_init = false;
  for (const auto& p : raw.processes) {
    EXPECT_NE(p.pid, 0u);
    if (p.pid == 1) {
      found_init = true;
      EXPECT_EQ(p.parent_pid, std::nullopt);
    }
  }
  EXPECT_TRUE(found_init);
  EXPECT_GT(raw.process_refresh_pid_count, 0u);
}

// Loopback bytes over a measured 2 s (the clock is the test's): the interface's rate
// and the host's must cover what was sent.
TEST(CollectorOnThisMachine, LoopbackTrafficShowsInTheInterfaceRate) {
  halvern_platform::ManualClock clock;
  CollectorSources sources = real_sources();
  sources.host.clock = &clock;
  Collector collector(std::move(sources));
  (void)collector.collect();

  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  constexpr std::size_t kBytes = 8 << 20;
  std::thread reader([peer] {
    std::vector<char> buffer(1 << 16);
    std::size_t total = 0;
    while (total < kBytes) {
      const ssize_t n = read(peer, buffer.data(), buffer.size());
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
  });
  const std::vector<char> chunk(1 << 16, 'x');
  for (std::size_t sent = 0; sent < kBytes;) {
    const ssize_t n = write(client, chunk.data(), chunk.size());
    ASSERT_GT(n, 0);
    sent += static_cast<std::size_t>(n);
  }
  reader.join();
  close(client);
  close(peer);
  close(server);

  clock.advance(2s);
  const RawSnapshot raw = collector.collect();
  const halvern_model::NetworkInterfaceSnapshot* lo = nullptr;
  for (const auto& i : raw.host.network_interfaces) {
    if (i.name == "lo") lo = &i;
  }
  ASSERT_NE(lo, nullptr);
  EXPECT_TRUE(lo->is_up);
  EXPECT_EQ(lo->mac_address, "");
  // Payload plus headers, halved for 2 s; other loopback users may add a little.
  EXPECT_GE(lo->receive_bps, kBytes / 2);
  EXPECT_GE(lo->send_bps, kBytes / 2);
  EXPECT_LT(lo->receive_bps, kBytes * 2);
  EXPECT_GE(raw.host.network_receive_bps, lo->receive_bps);
}

}  // namespace
}  // namespace halvern_collector
