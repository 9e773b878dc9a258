#include "halvern/platform/testing/child_group.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace halvern_platform::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// After SIGKILL a group is gone within moments; this only bounds a wait that should not
// happen (a process stuck in the kernel).
constexpr auto kKilledCeiling = 10s;

// --- The keeper ---------------------------------------------------------------------------
// A forked copy of the test, reparented away from it so that it is nobody's child the tests
// count. It reads group ids (positive: watch, negative: forget) from a pipe whose only
// writer is the test; at the end of the pipe it kills every group it still watches. The
// keeper runs only system calls: the test may have had other threads at the fork.

constexpr int kKeeperSlots = 1024;
pid_t keeper_groups[kKeeperSlots];

[[noreturn]] void keep(int from) {
  for (;;) {
    pid_t message = 0;
    const ssize_t n = ::read(from, &message, sizeof message);
    if (n < 0 && errno == EINTR) continue;
    if (n != static_cast<ssize_t>(sizeof message)) break;
    if (message > 0) {
      for (auto& slot : keeper_groups) {
        if (slot == 0) {
          slot = message;
          break;
        }
      }
    } else {
      for (auto& slot : keeper_groups) {
        if (slot == -message) slot = 0;
      }
    }
  }
  for (const auto group : keeper_groups) {
    if (group > 0) ::kill(-group, SIGKILL);
  }
  ::_exit(0);
}

std::mutex keeper_lock;
int keeper_pipe = -1;

// Starts the keeper on first use; a message of 0 only does that.
void tell_keeper(pid_t message) {
  std::lock_guard lock(keeper_lock);
  if (keeper_pipe < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t middle = ::fork();
    if (middle < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (middle == 0) {
      ::setsid();  // out of the test's group and terminal: a Ctrl-C there reaches the test only
      if (::fork() != 0) ::_exit(0);
      ::prctl(PR_SET_NAME, "child-keeper");
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::dup2(fds[0], 3);
      ::close_range(4, ~0U, 0);
      sigset_t all;
      sigfillset(&all);
      ::sigprocmask(SIG_SETMASK, &all, nullptr);  // ends only at the end of the pipe
      keep(3);
    }
    ::close(fds[0]);
    ::close(null);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    keeper_pipe = fds[1];
  }
  if (message == 0) return;
  // One pid is far below PIPE_BUF: written whole or not at all.
  while (::write(keeper_pipe, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

}  // namespace

// --- Groups -------------------------------------------------------------------------------

bool group_alive(pid_t group) {
  if (::kill(-group, 0) != 0 && errno == ESRCH) return false;
  DIR* proc = ::opendir("/proc");
  if (!proc) return true;
  bool found = false;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    if (!std::getline(file, stat)) continue;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    long pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3) continue;
    if (pgrp == group && state != 'Z' && state != 'X') {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

namespace {

std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string directories = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    const auto colon = std::min(directories.find(':', start), directories.size());
    std::string candidate = directories.substr(start, colon - start);
    candidate = (candidate.empty() ? "." : candidate) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return name;
}

}  // namespace

void prepare_group_leader() noexcept {
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void watch_group(pid_t group) {
  if (group > 0) tell_keeper(group);
}

void forget_group(pid_t group) {
  if (group > 0) tell_keeper(-group);
}

void end_group(pid_t group, std::chrono::milliseconds grace) {
  if (group <= 0) return;
  ::kill(-group, SIGTERM);
  auto deadline = Clock::now() + grace;
  bool killed = false;
  while (group_alive(group)) {
    if (Clock::now() > deadline) {
      if (killed) break;
      ::kill(-group, SIGKILL);
      killed = true;
      deadline = Clock::now() + kKilledCeiling;
    }
    std::this_thread::sleep_for(20ms);
  }
  forget_group(group);
}

ChildGroup::ChildGroup(const ChildSpawn& spawn) {
  if (spawn.argv.empty()) throw std::runtime_error("ChildGroup: no program");
  // Everything the child needs is made here: between fork and exec it only makes calls.
  const std::string program =
      spawn.program.empty() ? find_program(spawn.argv.front()) : spawn.program;
  std::vector<char*> argv;
  for (const auto& argument : spawn.argv) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (spawn.environment) {
    for (const auto& entry : *spawn.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  char* const* environment = spawn.environment ? envp.data() : environ;
  const std::string log = spawn.log.empty() ? "/dev/null" : spawn.log;
  auto passed = spawn.passed;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  // The keeper must exist before the child: it is forked from this process.
  tell_keeper(0);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw std::runtime_error("fork " + spawn.argv.front() + ": " + std::strerror(error));
  }
  if (pid == 0) {
    prepare_group_leader();
    if (::getppid() != parent) ::_exit(127);  // the test died before the death signal was set
    // Above the descriptors the child is given, which could take its number.
    const int reporter = ::fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    const auto fail = [&](int step) {
      const int error[2] = {step, errno};
      [[maybe_unused]] const auto written =
          ::write(reporter < 0 ? report[1] : reporter, error, sizeof error);
      ::_exit(127);
    };
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int logged = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (null < 0 || logged < 0) fail(1);
    // Above the standard three, so that dup2 into them cannot close a source.
    const auto lift = [&](int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD, 10); };
    const int input = lift(spawn.input >= 0 ? spawn.input : null);
    const int output = lift(spawn.output >= 0 ? spawn.output : logged);
    const int error = lift(spawn.error >= 0 ? spawn.error : logged);
    if (input < 0 || output < 0 || error < 0) fail(2);
    for (auto& [source, number] : passed) {
      source = lift(source);
      if (source < 0) fail(2);
    }
    if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(error, 2) < 0) fail(2);
    ::close(input);
    ::close(output);
    ::close(error);
    for (const auto& [source, number] : passed) {
      if (::dup2(source, number) < 0) fail(2);
    }
    for (const auto& [source, number] : passed) {
      if (source != number) ::close(source);
    }
    if (!spawn.directory.empty() && ::chdir(spawn.directory.c_str()) != 0) fail(3);
    ::execve(program.c_str(), argv.data(), environment);
    fail(4);
  }
  // Both sides set the group, whichever runs first; then the keeper knows of it before the
  // program can start anything.
  ::setpgid(pid, pid);
  pid_ = pid;
  watch_group(pid);
  ::close(report[1]);
  int failure[2] = {0, 0};
  ssize_t n;
  while ((n = ::read(report[0], failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n > 0) {
    end(0ms);
    static constexpr const char* kSteps[] = {"", "open /dev/null or the log",
                                             "set its standard streams", "enter its directory",
                                             "execute it"};
    const int step = failure[0] >= 1 && failure[0] <= 4 ? failure[0] : 4;
    throw std::runtime_error("cannot " + std::string(kSteps[step]) + " for " + spawn.argv.front() +
                             ": " + std::strerror(failure[1]));
  }
}

ChildGroup::~ChildGroup() {
  end();
}

bool ChildGroup::reap(bool block) {
  if (!status_) {
    int status = 0;
    pid_t got;
    while ((got = ::waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == pid_)
      status_ = status;
    else if (got < 0)
      status_ = 0;  // not ours to reap any more: nothing to wait for
  }
  // Once the leader is reaped, its id stays taken only while a member of the group lives;
  // an empty group is not signalled again, since its id may since name another's group.
  if (status_ && !empty_ && !group_alive(pid_)) {
    empty_ = true;
    forget_group(pid_);
  }
  return status_.has_value();
}

std::optional<int> ChildGroup::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!reap(false)) {
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
  return status_;
}

int ChildGroup::end(std::chrono::milliseconds grace) {
  if (ended_ || pid_ <= 0) return status_.value_or(0);
  ended_ = true;
  reap(false);
  if (empty_) return *status_;
  // The leader may have ended and left members behind: they still hold its id as their
  // group, so the id is not reused while any is left.
  ::kill(-pid_, SIGTERM);
  auto deadline = Clock::now() + grace;
  bool killed = false;
  for (;;) {
    if (reap(false) && empty_) break;
    if (Clock::now() > deadline) {
      if (killed) break;
      ::kill(-pid_, SIGKILL);
      killed = true;
      deadline = Clock::now() + kKilledCeiling;
    }
    std::this_thread::sleep_for(20ms);
  }
  if (!status_) reap(true);
  if (!empty_) forget_group(pid_);
  return *status_;
}

}  // namespace halvern_platform::testing
