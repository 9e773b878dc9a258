// The ptrace sampler on real children with named threads.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "halvern/mcp/reports/process/sampling/sampling.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/platform/testing/child_group.h"
#include "process_child.h"

namespace halvern_mcp::reports::process::sampling {
namespace {

using halvern_mcp::testing::TestChild;

const SampledStackReport* thread_named(const std::vector<SampledStackReport>& stacks, std::string_view name) {
  for (const auto& s : stacks) {
    if (s.queue_label == name) return &s;
  }
  return nullptr;
}

std::string labels(const std::vector<SampledStackReport>& stacks) {
  std::string out;
  for (const auto& s : stacks) {
    out += fmt::format("{} {} {} [{}]\n", s.thread_label, s.sample_count, s.classification, fmt::join(s.top_frames, " | "));
  }
  return out;
}

TEST(SamplingLive, RanksAndLabelsTheNamedThreads) {
  TestChild child(TestChild::Ready{}, "spinner", {"pump", "sleeper", "ticker"});
  ASSERT_TRUE(child.started());
  // The main thread says it is ready just before it waits: sampled before it gets there,
  // as a loaded machine may, it shows as running.
  ASSERT_TRUE(child.wait_for_state('S'));
  struct Expected {
    std::string_view name;
    std::string_view classification;
  };
  const Expected expected[] = {Expected{"spinner", "cpu-work"}, Expected{"pump", "io"}, Expected{"sleeper", "idle"},
                               Expected{"ticker", "timer"}};
  // At most one sample per 10 ms tick; a loaded machine (and the first ticks, which load the
  // symbol tables) makes fewer. A thread needs a few samples for its class, so a sampling
  // that gave fewer is taken again, twice as long, up to about a minute in all.
  const auto sampled_enough = [&](const ProcessSampleReport& report) {
    return std::all_of(std::begin(expected), std::end(expected), [&](const Expected& e) {
      const auto* found = thread_named(report.top_stacks, e.name);
      return found != nullptr && found->sample_count >= 3;
    });
  };
  std::uint64_t seconds = 2;
  auto report = build_process_sample(child.pid(), seconds, 10);
  ASSERT_TRUE(report) << report.error();
  while (!sampled_enough(*report) && seconds < 32) {
    seconds *= 2;
    report = build_process_sample(child.pid(), seconds, 10);
    ASSERT_TRUE(report) << report.error();
  }
  const auto& stacks = report->top_stacks;
  ASSERT_EQ(stacks.size(), 5u) << labels(stacks);  // the main thread and four workers

  for (const auto& [name, classification] : expected) {
    const auto* found = thread_named(stacks, name);
    ASSERT_NE(found, nullptr) << name << "\n" << labels(stacks);
    EXPECT_TRUE(found->thread_label.starts_with("Thread_")) << found->thread_label;
    EXPECT_TRUE(found->thread_label.ends_with(fmt::format(": {}", name))) << found->thread_label;
    EXPECT_EQ(found->classification, classification) << labels(stacks);
    EXPECT_GE(found->sample_count, 3u) << labels(stacks);
    EXPECT_LE(found->sample_count, seconds * 100 + 1) << labels(stacks);
  }
  // Every thread is sampled on every tick, so counts are alike; the main thread only waits.
  const auto* main_thread = thread_named(stacks, "halvern_test_ch");
  ASSERT_NE(main_thread, nullptr) << labels(stacks);
  EXPECT_EQ(main_thread->classification, "idle") << labels(stacks);
  EXPECT_EQ(report->thread_count, 5u);
  for (std::size_t i = 1; i < stacks.size(); ++i) EXPECT_GE(stacks[i - 1].sample_count, stacks[i].sample_count);
}

// Whether a tracer holds a thread of pid right now (the leader counted only when asked).
bool a_thread_is_traced(std::uint32_t pid, bool leader_too) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    if (!leader_too && entry.path().filename() == std::to_string(pid)) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("TracerPid:")) {
        if (std::stol(line.substr(10)) != 0) return true;
        break;
      }
    }
  }
  return false;
}

// The status files of a process's threads, held open and read again with pread: far
// quicker than a lookup each time, so a watcher sees most of the short tracing stops.
class HeldThreadStatus {
 public:
  explicit HeldThreadStatus(std::uint32_t pid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
      const int fd = ::open((entry.path() / "status").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) files_.push_back(fd);
    }
  }
  ~HeldThreadStatus() {
    for (const int fd : files_) ::close(fd);
  }
  HeldThreadStatus(const HeldThreadStatus&) = delete;
  HeldThreadStatus& operator=(const HeldThreadStatus&) = delete;

  // Whether a tracer holds one of the threads right now.
  bool traced() const {
    char text[4096];
    for (const int fd : files_) {
      const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
      if (n <= 0) continue;
      text[n] = '\0';
      const char* field = std::strstr(text, "TracerPid:");
      if (field && std::strtol(field + 10, nullptr, 10) != 0) return true;
    }
    return false;
  }

 private:
  std::vector<int> files_;
};

class EntityOfChildren : public ::testing::Test {
 protected:
  void add_entity(std::vector<std::uint32_t> pids) {
    halvern_model::EntitySnapshot e;
    e.entity_id = "app:children";
    e.display_name = "Children";
    for (const auto pid : pids) {
      halvern_model::ComponentSnapshot c;
      c.kind = halvern_model::ComponentKind::Process;
      c.process_id = pid;
      e.components.push_back(std::move(c));
    }
    source.snapshot.entities.push_back(std::move(e));
  }
  halvern_mcp::testing::FakeDataSource source;
};

TEST_F(EntityOfChildren, SamplesBothInOneDuration) {
  TestChild first(TestChild::Ready{}, "spinner");
  TestChild second(TestChild::Ready{}, "ticker");
  ASSERT_TRUE(first.started() && second.started());
  add_entity({first.pid(), second.pid()});

  // Which child a tracer held, in the order seen, a run of sightings of one child counted
  // once. Sampled one after the other, the children would show as one change at most.
  const HeldThreadStatus held[] = {HeldThreadStatus(first.pid()), HeldThreadStatus(second.pid())};
  const std::uint32_t pids[] = {first.pid(), second.pid()};
  std::vector<std::uint32_t> traced;
  const auto profile = [&](std::uint64_t seconds) {
    traced.clear();
    std::atomic<bool> over{false};
    std::thread watcher([&] {
      // Polled without pause: a thread is stopped only while it is unwound.
      while (!over.load()) {
        for (std::size_t i = 0; i < 2; ++i) {
          if ((traced.empty() || traced.back() != pids[i]) && held[i].traced()) traced.push_back(pids[i]);
        }
      }
    });
    auto report = build_entity_profile(source, "app:children", seconds, 10);
    over.store(true);
    watcher.join();
    return report;
  };
  // A loaded machine leaves the watcher little time to look (and the first tick, which loads
  // the symbol tables, holds each child long): a sampling that showed no turn is taken again,
  // twice as long, up to half a minute in all.
  std::uint64_t seconds = 2;
  auto report = profile(seconds);
  ASSERT_TRUE(report) << report.error();
  while (traced.size() < 3 && seconds < 16) {
    seconds *= 2;
    report = profile(seconds);
    ASSERT_TRUE(report) << report.error();
  }
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->thread_count, 4u) << labels(report->top_stacks);
  ASSERT_NE(thread_named(report->top_stacks, "spinner"), nullptr) << labels(report->top_stacks);
  ASSERT_NE(thread_named(report->top_stacks, "ticker"), nullptr) << labels(report->top_stacks);
  EXPECT_GE(traced.size(), 3u) << "the children were not sampled in one session";

  const auto wakeups = build_wakeup_attribution(source, "app:children", 1, 2);
  ASSERT_TRUE(wakeups) << wakeups.error();
  ASSERT_TRUE(wakeups->dominant_cause.has_value());
  EXPECT_TRUE(wakeups->dominant_cause->ends_with(" on spinner.") || wakeups->dominant_cause->ends_with(" on ticker."))
      << *wakeups->dominant_cause;
}

TEST_F(EntityOfChildren, AProcessThatEndsMeanwhileFailsTheProfile) {
  TestChild first(TestChild::Ready{}, "spinner");
  TestChild second(TestChild::Ready{}, "sleeper");
  ASSERT_TRUE(first.started() && second.started());
  add_entity({first.pid(), second.pid()});
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    second.signal(SIGKILL);
  });
  const auto report = build_entity_profile(source, "app:children", 3, 10);
  ender.join();
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), fmt::format("sample {}: No such process (os error 3)", second.pid()));
}

// A thread killed while it is stopped for its unwinding ends traced by the sampler, which
// must wait for it: else its process never empties, and the next attach to the leader (and
// the parent's wait) waits for ever. The profile fails as for any process gone, and the
// child is reaped. The kill lands at another point of a tick each round.
TEST_F(EntityOfChildren, AProcessKilledWhileAThreadIsStoppedFailsAndIsReaped) {
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(fmt::format("round {}", round));
    TestChild child(TestChild::Ready{}, "sleeper", {"ticker", "pump", "spinner"});
    ASSERT_TRUE(child.started());
    const std::uint32_t pid = child.pid();
    std::atomic<bool> over{false};
    std::thread ender([&] {
      // Polled without pause: a thread is stopped only while it is unwound.
      const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!over.load() && !a_thread_is_traced(pid, false) && std::chrono::steady_clock::now() < ceiling) {
      }
      child.signal(SIGKILL);
    });
    const auto report = build_process_sample(pid, 30, 10);
    over.store(true);
    ender.join();
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), fmt::format("sample {}: No such process (os error 3)", pid));
    EXPECT_TRUE(child.reap());
  }
}

TEST(SamplingLive, RefusesItsOwnProcessAndGoneOnes) {
  const auto own = static_cast<std::uint32_t>(::getpid());
  const std::uint32_t pids[] = {own};
  const auto sampled = system_stack_sampler().sample(pids, 1);
  ASSERT_FALSE(sampled);
  EXPECT_EQ(sampled.error(), fmt::format("sample {}: Halvern cannot sample its own process", own));

  TestChild gone(TestChild::Ready{}, "sleep");
  ASSERT_TRUE(gone.started());
  const std::uint32_t gone_pid = gone.pid();
  gone.signal(SIGKILL);
  gone.reap();
  const std::uint32_t missing[] = {gone_pid};
  EXPECT_EQ(system_stack_sampler().sample(missing, 1).error(), fmt::format("sample {}: No such process (os error 3)", gone_pid));
}

// Runs fn in a forked copy of this process as uid/gid 65533 and returns what it wrote.
std::string as_other_user(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    halvern_platform::testing::prepare_group_leader();
    ::close(fds[0]);
    std::string out = "could not drop privileges";
    if (::setresgid(65533, 65533, 65533) == 0 && ::setresuid(65533, 65533, 65533) == 0) out = fn();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::setpgid(pid, pid);
  halvern_platform::testing::watch_group(pid);
  ::close(fds[1]);
  std::string out;
  char buffer[512];
  ssize_t got = 0;
  while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  halvern_platform::testing::end_group(pid, std::chrono::milliseconds(0));
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

TEST(SamplingLive, AnotherUsersProcessIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child under another uid";
  TestChild nobody(TestChild::Ready{}, "spinner", {"as-nobody"});
  ASSERT_TRUE(nobody.started());
  const std::uint32_t pid = nobody.pid();
  const std::string error = as_other_user([pid] {
    const auto report = build_process_sample(pid, 1, 1);
    return report ? std::string("sampled") : report.error();
  });
  EXPECT_EQ(error, fmt::format("sample {}: Permission denied (os error 13)", pid));
  EXPECT_NE(nobody.current_state(), 'T');
  EXPECT_NE(nobody.current_state(), 't');
}

// Sampling with DEBUGINFOD_URLS naming a local listener must not reach it. libdw reads the
// variable when it loads, so the sampling runs in a fresh copy of this test binary.
TEST(SamplingLive, NeverAsksADebuginfodServer) {
  if (std::getenv("HALVERN_SAMPLING_DEBUGINFOD_INNER") != nullptr) {
    TestChild child(TestChild::Ready{}, "spinner", {"sleeper"});
    ASSERT_TRUE(child.started());
    const auto report = build_process_sample(child.pid(), 1, 5);
    ASSERT_TRUE(report) << report.error();
    return;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=SamplingLive.NeverAsksADebuginfodServer";
  std::string urls = fmt::format("DEBUGINFOD_URLS=http://127.0.0.1:{}", ntohs(address.sin_port));
  std::string inner_flag = "HALVERN_SAMPLING_DEBUGINFOD_INNER=1";
  std::string timeout = "DEBUGINFOD_TIMEOUT=2";
  // The client needs a cache folder before it would connect anywhere.
  const auto cache = std::filesystem::temp_directory_path() / fmt::format("halvern-debuginfod-{}", ::getpid());
  std::filesystem::create_directories(cache);
  std::string cache_path = "DEBUGINFOD_CACHE_PATH=" + cache.string();
  std::string home = "HOME=" + cache.string();
  const std::string log = cache.string() + ".log";
  halvern_platform::testing::ChildGroup inner({.argv = {self, filter},
                                               .log = log,
                                               .environment = std::vector<std::string>{urls, inner_flag, timeout, cache_path, home}});
  int connections = 0;
  std::optional<int> ended;
  for (int waited = 0; waited < 600 && !ended; ++waited) {
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0) {
      const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        ++connections;
        ::close(accepted);
      }
    }
    ended = inner.wait_for(std::chrono::milliseconds(0));
  }
  const int status = ended ? *ended : inner.end(std::chrono::milliseconds(0));
  ::close(listener);
  std::filesystem::remove_all(cache);
  std::ifstream said(log);
  const std::string output((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
  std::filesystem::remove(log);
  EXPECT_EQ(connections, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << output;
}

}  // namespace
}  // namespace halvern_mcp::reports::process::sampling
