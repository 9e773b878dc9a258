// halvern/platform/command_runner.h
//
// Runs a tool by argv (never through a shell) with a deadline, and captures its
// standard output, standard error and exit status. Code that runs tools takes a
// `CommandRunner&`; production passes a SystemCommandRunner, tests a fake that
// replays recorded output (halvern/platform/testing/replay_command_runner.h).
//
//   halvern_platform::SystemCommandRunner runner;
//   auto out = runner.run({.argv = {"/usr/sbin/smartctl", "--json", "--", "/dev/sda"},
//                          .timeout = std::chrono::seconds(5)});
//   if (!out) log(out.error().message);                   // could not run, or timed out
//   else if (!out->status.success()) log(out->status.text());  // "exit status: 2"
//
// A run past its deadline is killed with its whole process group and fails with
// CommandErrorKind::TimedOut; the caller never waits longer than the deadline plus a
// short grace period for the kill to land.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvern_platform {

struct CommandRequest {
  // argv[0] is an absolute path, or a name looked up on the caller's PATH.
  std::vector<std::string> argv;
  std::chrono::milliseconds timeout{5000};
  // Bytes kept of each of standard output and standard error; the rest is read and
  // dropped so the tool never blocks on a full pipe.
  std::size_t output_limit = 1 << 20;
  // "NAME=value" entries for the tool; none: it inherits this process's environment.
  std::optional<std::vector<std::string>> environment = std::nullopt;
};

// How a finished run ended: exactly one of code and signal is set.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
  bool core_dumped = false;

  [[nodiscard]] static ExitStatus from_wait_status(int wait_status);
  [[nodiscard]] static ExitStatus exited(int code) { return {code, std::nullopt, false}; }
  [[nodiscard]] static ExitStatus killed(int signal) { return {std::nullopt, signal, false}; }

  // Exited with status 0.
  [[nodiscard]] bool success() const { return code && *code == 0; }
  // "exit status: 2", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
  [[nodiscard]] std::string text() const;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

struct CommandOutput {
  ExitStatus status;
  std::string stdout_text;  // raw bytes: not checked for UTF-8
  std::string stderr_text;
  bool stdout_truncated = false;
  bool stderr_truncated = false;
};

enum class CommandErrorKind {
  SpawnFailed,  // the tool could not be started (missing, not executable, no resources)
  TimedOut,     // the deadline passed; the tool was killed
  Io,           // reading its output or waiting for it failed
};

struct CommandError {
  CommandErrorKind kind = CommandErrorKind::SpawnFailed;
  // "No such file or directory (os error 2)", "timed out after 5000 ms".
  std::string message;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs the request to its end or its deadline. A tool that exits non-zero is a
  // successful run with that status; only a run that could not start, could not be
  // watched or outlived its deadline is an error.
  [[nodiscard]] virtual std::expected<CommandOutput, CommandError> run(
      const CommandRequest& request) = 0;
};

// Runs real processes: stdin from /dev/null, no inherited descriptors beyond 0 to 2,
// default signal dispositions, a process group of its own so a kill reaches the
// tool's children too.
class SystemCommandRunner final : public CommandRunner {
 public:
  [[nodiscard]] std::expected<CommandOutput, CommandError> run(
      const CommandRequest& request) override;
};

// The first executable regular file named name in the directories of search_path
// (colon-separated); a name containing "/" is returned as it is when executable.
// The default search path adds the sbin directories, where administration tools
// live but which an unprivileged user's PATH often lacks.
[[nodiscard]] std::optional<std::string> find_program(
    std::string_view name,
    std::string_view search_path = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");

}  // namespace halvern_platform
