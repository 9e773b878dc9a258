// A private X server for tests: `Xvfb -displayfd N -nolisten tcp`, which picks a free
// display and writes its number to descriptor N once it accepts clients. No window
// manager runs; a test plays that part by setting the root window's properties itself.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <expected>
#include <memory>
#include <string>

#include "halvern/platform/testing/child_group.h"
#include "halvern/platform/testing/pipe.h"

namespace halvern_bridge::testing {

class XvfbServer {
 public:
  // Starts a server on the first free display.
  [[nodiscard]] static std::expected<std::unique_ptr<XvfbServer>, std::string> start() {
    halvern_platform::testing::Pipe ready;
    std::unique_ptr<XvfbServer> server;
    try {
      server.reset(new XvfbServer(std::make_unique<halvern_platform::testing::ChildGroup>(
          halvern_platform::testing::ChildSpawn{
              .argv = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "320x240x24"},
              .passed = {{ready.write.get(), 3}}})));
    } catch (const std::exception& error) {
      return std::unexpected(std::string("cannot start Xvfb: ") + error.what());
    }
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
  void stop() { server_.reset(); }

 private:
  explicit XvfbServer(std::unique_ptr<halvern_platform::testing::ChildGroup> server)
      : server_(std::move(server)) {}
  std::unique_ptr<halvern_platform::testing::ChildGroup> server_;
  std::string display_;
};

}  // namespace halvern_bridge::testing
