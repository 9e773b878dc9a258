/*
 * Answers commands from a table of prepared results instead of starting processes. A test fills
 * the table through the reply methods, then run() records each request and returns the result of
 * the first rule that accepts it. One mutex guards both the rules and the recorded requests, so a
 * test may read requests() while other threads run commands.
 */
#include "halvern/platform/testing/replay_command_runner.h"

namespace halvern_platform::testing {

CommandResult exited(int code, std::string stdout_text, std::string stderr_text) {
  CommandOutput out;
  out.status = ExitStatus::exited(code);
  out.stdout_text = std::move(stdout_text);
  out.stderr_text = std::move(stderr_text);
  return out;
}

CommandResult killed(int signal, std::string stdout_text) {
  CommandOutput out;
  out.status = ExitStatus::killed(signal);
  out.stdout_text = std::move(stdout_text);
  return out;
}

CommandResult failed(CommandErrorKind kind, std::string message) {
  return std::unexpected(CommandError{kind, std::move(message)});
}

void ReplayCommandRunner::reply_when(Rule rule, CommandResult result) {
  std::lock_guard lock(mutex_);
  rules_.emplace_back(std::move(rule), std::move(result));
}

void ReplayCommandRunner::reply_to(std::vector<std::string> argv, CommandResult result) {
  reply_when([argv = std::move(argv)](const CommandRequest& r) { return r.argv == argv; },
             std::move(result));
}

void ReplayCommandRunner::reply_when_last_arg(std::string arg, CommandResult result) {
  reply_when([arg = std::move(arg)](
                 const CommandRequest& r) { return !r.argv.empty() && r.argv.back() == arg; },
             std::move(result));
}

CommandResult ReplayCommandRunner::run(const CommandRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  for (const auto& [rule, result] : rules_) {
    // Rules are tried in the order they were added, so a narrow rule has to come before a broader
    // one that matches the same request. The result is copied and the rule stays, so a repeated
    // command gets the same answer.
    if (rule(request)) return result;
  }
  return failed(CommandErrorKind::SpawnFailed, "No such file or directory (os error 2)");
}

std::vector<CommandRequest> ReplayCommandRunner::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace halvern_platform::testing
