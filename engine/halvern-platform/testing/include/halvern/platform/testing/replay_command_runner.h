// halvern/platform/testing/replay_command_runner.h
//
// A CommandRunner for tests: it answers each request with a recorded result chosen
// by a rule, and keeps every request it saw.
//
//   halvern_platform::testing::ReplayCommandRunner runner;
//   runner.reply_when_last_arg("/dev/nvme0n1", exited(0, read_fixture("nvme.json")));
//   runner.reply_to({"/usr/bin/false"}, exited(1, ""));
//
// A request no rule matches fails to start, like a missing program.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "halvern/platform/command_runner.h"

namespace halvern_platform::testing {

using CommandResult = std::expected<CommandOutput, CommandError>;

// A finished run with an exit code and its output.
[[nodiscard]] CommandResult exited(int code, std::string stdout_text, std::string stderr_text = "");
// A run ended by a signal.
[[nodiscard]] CommandResult killed(int signal, std::string stdout_text = "");
// A run that could not start or ran out of time.
[[nodiscard]] CommandResult failed(CommandErrorKind kind, std::string message);

class ReplayCommandRunner final : public CommandRunner {
 public:
  using Rule = std::function<bool(const CommandRequest&)>;

  // Rules are tried in the order added; the first that matches answers.
  void reply_when(Rule rule, CommandResult result);
  void reply_to(std::vector<std::string> argv, CommandResult result);
  void reply_when_last_arg(std::string arg, CommandResult result);

  [[nodiscard]] CommandResult run(const CommandRequest& request) override;

  [[nodiscard]] std::vector<CommandRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<Rule, CommandResult>> rules_;
  std::vector<CommandRequest> requests_;
};

}  // namespace halvern_platform::testing
