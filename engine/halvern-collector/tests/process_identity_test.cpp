// Start times at the kernel's tick, and a pid reused within the same second: neither a
// check by start time nor a held pidfd lets a signal reach the later process.
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "halvern/collector/process_signal.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/next_pid.h"
#include "halvern/platform/unique_fd.h"

extern char** environ;

namespace halvern_collector {
namespace {

TEST(ProcessStartMillis, KeepsEveryTickAcrossSecondBoundaries) {
  constexpr std::uint64_t kBoot = 1'700'000'000;
  constexpr std::uint64_t kBootMillis = kBoot * 1000;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const struct {
    std::uint64_t boot;
    std::uint64_t ticks;
    std::uint64_t rate;
    std::uint64_t millis;
  } cases[] = {
      {kBoot, 0, 100, kBootMillis},
      {kBoot, 1, 100, kBootMillis + 10},
      {kBoot, 99, 100, kBootMillis + 990},
      {kBoot, 100, 100, kBootMillis + 1000},
      {kBoot, 101, 100, kBootMillis + 1010},
      {kBoot, 5001, 100, kBootMillis + 50'010},
      {kBoot, 5099, 100, kBootMillis + 50'990},
      {kBoot, 5100, 100, kBootMillis + 51'000},
      {kBoot, 8'640'000'123, 100, kBootMillis + 86'400'001'230},
      // A rate of 0 reads as 100; one that does not divide 1000 rounds each tick down.
      {kBoot, 250, 0, kBootMillis + 2500},
      {kBoot, 1, 1024, kBootMillis},
      {kBoot, 1023, 1024, kBootMillis + 999},
      {kBoot, 1025, 1024, kBootMillis + 1000},
      {kMax, 150, 100, kMax},
      {kMax / 1000, 99, 100, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_start_millis(c.boot, c.ticks, c.rate), c.millis)
        << c.boot << " + " << c.ticks << " ticks at " << c.rate;
  }
}

TEST(ProcessStartMillis, IdentityCheckTellsTicksOfTheSameSecondApart) {
  // Field 22, starttime, is 5000 ticks: boot 1000 s + 50 s.
  const std::string stat = "42 (sleep) S 1 42 42 0 -1 4194304 0 0 0 0 0 0 0 0 20 0 1 0 5000 1000 10 0 0";
  const std::string status = "Name:\tsleep\nUid:\t1000\t1000\t1000\t1000\n";
  EXPECT_EQ(check_process_identity(stat, status, 1'050'000, 1000, 1000, 100), std::nullopt);
  const auto later = check_process_identity(stat, status, 1'050'010, 1000, 1000, 100);
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(later->failure, SignalFailure::Reused);
}

// A `sleep` child of this test in a group of its own, killed and reaped at the end
// unless already reaped.
class Sleeper {
 public:
  Sleeper() {
    try {
      group_.emplace(halvern_platform::testing::ChildSpawn{.argv = {"sleep", "30"}});
      pid_ = group_->pid();
    } catch (const std::exception&) {
      pid_ = -1;
    }
  }
  Sleeper(const Sleeper&) = delete;
  Sleeper& operator=(const Sleeper&) = delete;
  [[nodiscard]] pid_t pid() const { return pid_; }
  void end() {
    if (group_) group_->end(std::chrono::milliseconds(0));
  }
  // Still running: not reaped, and not stopped or killed by a signal.
  [[nodiscard]] bool untouched() const {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG | WUNTRACED) == 0;
  }

 private:
  std::optional<halvern_platform::testing::ChildGroup> group_;
  pid_t pid_ = -1;
};

TEST(ProcessIdentityOnThisMachine, PidReusedWithinASecondIsNeverSignalled) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to choose the next pid";
  using halvern_platform::testing::set_next_pid;
  for (int attempt = 0; attempt < 10; ++attempt) {
    halvern_platform::testing::wait_for_early_boot_second(std::chrono::milliseconds(300));
    Sleeper first;
    ASSERT_GT(first.pid(), 0);
    const pid_t pid = first.pid();
    const auto first_identity = read_process_identity(static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(first_identity.has_value());
    const halvern_platform::UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0u)));
    ASSERT_TRUE(pidfd.ok());
    // At least one tick later, within the same second.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    first.end();

    std::optional<Sleeper> second;
    for (int tries = 0; tries < 20 && !(second && second->pid() == pid); ++tries) {
      second.reset();
      if (!set_next_pid(pid)) GTEST_SKIP() << "/proc/sys/kernel/ns_last_pid is not writable";
      second.emplace();
    }
    if (!second || second->pid() != pid) continue;
    const auto second_identity = read_process_identity(static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(second_identity.has_value());
    const std::uint64_t was = first_identity->start_time_millis;
    const std::uint64_t now = second_identity->start_time_millis;
    if (was / 1000 != now / 1000) continue;  // crossed into the next second: try again
    ASSERT_NE(was, now);
    EXPECT_EQ(second_identity->executable_path, first_identity->executable_path);

    const auto by_number = signal_sampled_process(static_cast<std::uint32_t>(pid), was, SIGKILL);
    ASSERT_FALSE(by_number.has_value());
    EXPECT_EQ(by_number.error().failure, SignalFailure::Reused);
    // Even with the later process's own start time, the pidfd of the first one cannot
    // reach it.
    const auto by_pidfd = signal_pinned_process(pidfd.get(), static_cast<std::uint32_t>(pid), now, SIGKILL);
    ASSERT_FALSE(by_pidfd.has_value());
    EXPECT_EQ(by_pidfd.error().failure, SignalFailure::Gone);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(second->untouched());
    // The later process is reachable through a pidfd of its own.
    EXPECT_TRUE(signal_sampled_process(static_cast<std::uint32_t>(pid), now, SIGKILL).has_value());
    return;
  }
  FAIL() << "no pid was reused within one second in ten attempts";
}

}  // namespace
}  // namespace halvern_collector
