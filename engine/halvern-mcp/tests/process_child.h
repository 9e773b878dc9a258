// Children the process tests start, and signal: only pids started here are ever
// signalled or waited for. Each runs in a process group of its own (a ChildGroup), which
// ends with the test on every path; children are still this process's direct children,
// so the tests can trace and wait for them.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "halvern/platform/testing/beside_binary.h"
#include "halvern/platform/testing/child_group.h"

namespace halvern_mcp::testing {

class TestChild {
 public:
  // Starts argv with the given environment ("K=V"); an empty one inherits ours.
  explicit TestChild(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    spawn(argv, env, -1);
  }
  // Starts the test child program in mode and waits (up to a minute: a sanitized child on a
  // loaded machine takes seconds) for its ready line; started() is false when it never came.
  static std::vector<std::string> mode_argv(std::string mode, std::vector<std::string> args = {}) {
    std::vector<std::string> argv{halvern_platform::testing::beside_this_binary(HALVERN_TEST_CHILD_PATH), std::move(mode)};
    for (auto& a : args) argv.push_back(std::move(a));
    return argv;
  }
  struct Ready {};
  TestChild(Ready, std::string mode, std::vector<std::string> args = {}, std::vector<std::string> env = {}) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    auto argv = mode_argv(std::move(mode), std::move(args));
    spawn(argv, env, fds[1]);
    ::close(fds[1]);
    std::string seen;
    while (pid_ > 0 && seen.find("ready\n") == std::string::npos) {
      pollfd wait{fds[0], POLLIN, 0};
      if (::poll(&wait, 1, 60'000) <= 0) break;
      char buffer[64];
      const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
      if (got <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    if (pid_ > 0 && seen.find("ready\n") == std::string::npos) {
      group_->end(std::chrono::milliseconds(0));
      group_.reset();
      pid_ = -1;
    }
  }
  // The child's whole group is killed and its leader reaped.
  ~TestChild() {
    if (group_) group_->end(std::chrono::milliseconds(0));
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  [[nodiscard]] bool started() const { return pid_ > 0; }
  void signal(int sig) const {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
  }
  // Waits until the child is in state (per /proc/<pid>/stat) or gives up after ~10 s.
  bool wait_for_state(char state) const {
    for (int i = 0; i < 1000; ++i) {
      if (current_state() == state) return true;
      ::usleep(10'000);
    }
    return false;
  }
  [[nodiscard]] char current_state() const { return state_of(static_cast<std::uint32_t>(pid_)); }
  // The state letter of any pid per /proc/<pid>/stat; '?' when it cannot be read.
  [[nodiscard]] static char state_of(std::uint32_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!file) return '?';
    char buffer[512] = {};
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    const std::string text(buffer, got);
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
  }
  // Waits for the child's end, generously; whether it was reaped. A child that cannot end
  // (a thread of it held by a tracer) fails the test instead of holding it.
  bool reap() {
    if (group_ && !reaped_) reaped_ = group_->wait_for(std::chrono::seconds(60)).has_value();
    return reaped_;
  }

 private:
  // Starts argv with env ("K=V"; empty inherits ours) in a group of its own, its standard
  // output on output (-1: /dev/null) and its errors nowhere; pid_ is -1 when it failed.
  void spawn(std::vector<std::string>& argv, std::vector<std::string>& env, int output) {
    try {
      halvern_platform::testing::ChildSpawn what{.argv = argv, .output = output};
      if (!env.empty()) what.environment = env;
      group_.emplace(what);
      pid_ = group_->pid();
    } catch (const std::exception&) {
      pid_ = -1;
    }
  }

  std::optional<halvern_platform::testing::ChildGroup> group_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Ends a child's whole process group (the action modes put themselves in one of their
// own) even when a test fails half-way.
class GroupGuard {
 public:
  explicit GroupGuard(std::uint32_t pid) : pid_(static_cast<pid_t>(pid)) {}
  ~GroupGuard() {
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
  }
  GroupGuard(const GroupGuard&) = delete;
  GroupGuard& operator=(const GroupGuard&) = delete;

 private:
  pid_t pid_;
};

}  // namespace halvern_mcp::testing
