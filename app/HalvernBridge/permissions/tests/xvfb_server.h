// A private X server for tests: `Xvfb -displayfd N -nolisten tcp`, which picks a free
// display and writes its number to descriptor N once it accepts clients. No window
// manager runs; a test plays that part by setting the root window's properties itself.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <expected>
#include <memory>
#include <string>

#include "halvern/platform/testing/pipe.h"

extern char** environ;

namespace halvern_bridge::testing {

class XvfbServer {
 public:
  // Starts a server on the first free display.
  [[nodiscard]] static std::expected<std::unique_ptr<XvfbServer>, std::string> start() {
    halvern_platform::testing::Pipe ready;
    // A number other than the pipe's own, so the dup clears close-on-exec.
    const int readyFd = ready.write.get() == 3 ? 4 : 3;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready.write.get(), readyFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string fd = std::to_string(readyFd);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
                          nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv),
                                     environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::unexpected("cannot start Xvfb: " + std::string(strerror(spawned)));
    std::unique_ptr<XvfbServer> server(new XvfbServer(pid));
    ready.write.reset();

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.empty() || number.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd poll_fd{ready.read.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&poll_fd, 1, static_cast<int>(left.count())) <= 0) {
        return std::unexpected("Xvfb gave no display in time");
      }
      char buffer[32];
      const ssize_t got = ::read(ready.read.get(), buffer, sizeof buffer);
      if (got <= 0) return std::unexpected("Xvfb ended before it was ready");
      number.append(buffer, static_cast<std::size_t>(got));
    }
    number.pop_back();
    server->display_ = ":" + number;
    return server;
  }

  ~XvfbServer() { stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  [[nodiscard]] const std::string& display() const { return display_; }

  // Ends the server and waits for it.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  explicit XvfbServer(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  std::string display_;
};

}  // namespace halvern_bridge::testing
