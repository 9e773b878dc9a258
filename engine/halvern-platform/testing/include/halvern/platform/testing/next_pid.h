// halvern/platform/testing/next_pid.h
//
// For tests that need a pid reused at once: the kernel hands out the pid after the one
// written to /proc/sys/kernel/ns_last_pid, which only root (CAP_SYS_ADMIN or
// CAP_CHECKPOINT_RESTORE in the pid namespace) may write. Another process may still take
// the pid first, so callers check the pid they got and try again.
//
//   if (!set_next_pid(old_pid)) GTEST_SKIP() << "needs root";
//   start_child();                     // usually gets old_pid
//   wait_for_early_boot_second(300ms); // a second's worth of work can follow
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace halvern_platform::testing {

// The next process created in this pid namespace gets pid, unless another takes it
// first. False when ns_last_pid cannot be written (not root, no such file).
inline bool set_next_pid(pid_t pid) {
  if (pid < 2) return false;
  const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = std::to_string(pid - 1);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// Sleeps until the boot clock, which process start times count from, is at most
// `within` into a whole second, so that what follows lands in that second as long as
// it takes less than the rest of it.
inline void wait_for_early_boot_second(std::chrono::milliseconds within) {
  for (;;) {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const auto into = std::chrono::nanoseconds(now.tv_nsec);
    if (into <= within) return;
    std::this_thread::sleep_for(std::chrono::seconds(1) - into);
  }
}

}  // namespace halvern_platform::testing
