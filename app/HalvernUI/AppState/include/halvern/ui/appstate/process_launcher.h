// halvern/ui/appstate/process_launcher.h
//
// Starts a program and leaves it to run: no wait, no exit status, and no zombie, since
// the child is reparented away from the application.
//
//   QtProcessLauncher launcher;
//   if (auto started = launcher.startDetached("/bin/sh", {"-c", "notify-send hot"}); !started) ...
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace halvern_ui {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // By argv, with the application's environment, working folder and streams.
  [[nodiscard]] virtual std::expected<void, std::string> startDetached(
      const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// QProcess::startDetached: a double fork, so no child of the application is left.
class QtProcessLauncher final : public ProcessLauncher {
 public:
  std::expected<void, std::string> startDetached(const std::string& program,
                                                 const std::vector<std::string>& arguments) override;
};

}  // namespace halvern_ui
