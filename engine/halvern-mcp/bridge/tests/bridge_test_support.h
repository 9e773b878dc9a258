// Pipes, deadlines and the real halvern-mcp executable as a child process, for the
// bridge's tests.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "halvern/platform/testing/beside_binary.h"
#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/pipe.h"
#include "halvern/platform/unique_fd.h"

namespace halvern_bridge_test {

using halvern_platform::UniqueFd;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: only a hang reaches it.
inline constexpr auto kPatience = 60s;

using halvern_platform::testing::Pipe;

// Writes everything; false once the reader is gone.
inline bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Reads until size bytes came, the writer closed or the deadline passed.
inline std::string read_some(int fd, std::size_t size, std::chrono::milliseconds patience = kPatience) {
  std::string out;
  const auto deadline = Clock::now() + patience;
  char buffer[65536];
  while (out.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    const int rc = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) break;
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, size - out.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

inline std::string read_to_end(int fd, std::chrono::milliseconds patience = kPatience) {
  return read_some(fd, std::string::npos, patience);
}

// The exit status of a child, or none when it had to be killed after the patience.
inline std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds patience = kPatience) {
  const auto deadline = Clock::now() + patience;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + WTERMSIG(status);
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(5ms);
  }
}

// argv for execv: the bridge's path, then the arguments.
class Argv {
 public:
  explicit Argv(const std::vector<std::string>& arguments) : texts_{halvern_platform::testing::beside_this_binary(HALVERN_MCP_BRIDGE_PATH)} {
    texts_.insert(texts_.end(), arguments.begin(), arguments.end());
    for (auto& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// halvern-mcp as a child in a group of its own, its three standard streams on pipes.
class BridgeProcess {
 public:
  explicit BridgeProcess(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{halvern_platform::testing::beside_this_binary(HALVERN_MCP_BRIDGE_PATH)};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    group_.emplace(halvern_platform::testing::ChildSpawn{
        .argv = std::move(argv), .input = input_.read.get(), .output = output_.write.get(), .error = errors_.write.get()});
    pid_ = group_->pid();
    input_.read.reset();
    output_.write.reset();
    errors_.write.reset();
  }
  ~BridgeProcess() { group_->end(0ms); }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] int input() const { return input_.write.get(); }
  [[nodiscard]] int output() const { return output_.read.get(); }
  void close_input() { input_.write.reset(); }
  void close_output() { output_.read.reset(); }

  // The exit status; the bridge is killed after the patience and none comes back.
  std::optional<int> wait(std::chrono::milliseconds patience = kPatience) {
    const auto status = group_->wait_for(patience);
    if (!status) {
      group_->end(0ms);
      return std::nullopt;
    }
    if (WIFEXITED(*status)) return WEXITSTATUS(*status);
    return 128 + WTERMSIG(*status);
  }
  // Everything written to standard error; read after the exit.
  std::string errors() { return read_to_end(errors_.read.get(), 5s); }

 private:
  Pipe input_;
  Pipe output_;
  Pipe errors_;
  std::optional<halvern_platform::testing::ChildGroup> group_;
  pid_t pid_ = -1;
};

// A closed reader makes our own writes fail instead of killing the test.
inline void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace halvern_bridge_test
