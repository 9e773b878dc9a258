// halvern/ui/mcp/testing/quiet_local_mcp.h
//
// A local MCP controller environment for code that only passes through the controller (a
// state's refresh ticks, say): the socket always answers, the pauses between probes take
// no time, and the registrar looks in a home where no AI client is installed and finds no
// `claude` tool (nothing is run, whatever is on PATH). Start the
// server once (ensureServer(true)) and the ticks' checks stay a time comparison for 30 s.
//
//   environment.localMcp = halvern_ui::testing::quietLocalMcp(folder.at("home"));
//
// The controller's client inspections and passes run on a worker; settleLocalMcp turns
// the event loop until those asked for so far have been applied.
//
//   ASSERT_TRUE(halvern_ui::testing::settleLocalMcp(state.localMcpController()));
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/ui/mcp/local_mcp_controller.h"

namespace halvern_ui::testing {

// Whether the controller's work was done within the ceiling (which only guards against a
// hang: a loaded machine may take many seconds).
inline bool settleLocalMcp(const LocalMcpController& controller,
                           std::chrono::milliseconds ceiling = std::chrono::seconds(30)) {
  QElapsedTimer timer;
  timer.start();
  while (controller.registrarBusy()) {
    if (timer.elapsed() > ceiling.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

inline LocalMcpControllerEnvironment quietLocalMcp(const std::string& home) {
  LocalMcpControllerEnvironment environment;
  environment.probe = [](const std::string&) {
    return LocalMcpSocketProbe{true, "listener accepted a local socket connection"};
  };
  environment.sleep = [](std::chrono::microseconds) {};
  environment.registrar.environment = [home](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home;
    return std::nullopt;
  };
  environment.registrar.runCommand = [](const std::vector<std::string>&, std::chrono::milliseconds) {
    return RegistrationResult<CommandResult>(CommandResult{127, "", "env: 'claude': No such file or directory"});
  };
  environment.registrar.programFolder = home + "/bin";
  environment.registrar.systemApplicationsFolder = home + "/applications";
  return environment;
}

}  // namespace halvern_ui::testing
