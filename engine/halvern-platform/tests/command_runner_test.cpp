/*
 * Runs real shell commands and small tools through SystemCommandRunner and checks their output,
 * exit status, deadlines, environment and signal handling. Tests about leftover processes let the
 * shell write its child's pid to a file in a TempTree, then watch /proc until that child is gone.
 * Stopping all commands is state outside any one runner, so the test that uses it has to resume
 * them. The remaining tests cover the status texts and the program search.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "halvern/platform/command_runner.h"
#include "halvern/platform/command_stop.h"
#include "halvern/platform/file_reader.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_platform {
namespace {

using namespace std::chrono_literals;

// The default timeout is only a bound for scripts that should end by themselves; tests about
// deadlines pass their own.
CommandRequest shell(std::string script, std::chrono::milliseconds timeout = 10s) {
  return CommandRequest{.argv = {"/bin/sh", "-c", std::move(script)}, .timeout = timeout};
}

// Whether pid is gone or a zombie nobody reaped yet; waits a bounded while for it.
bool ends_soon(const std::string& pid) {
  FileReader proc;
  // 500 rounds of 10 ms give the process about five seconds to end.
  for (int i = 0; i < 500; ++i) {
    const auto stat = proc.read_file("/proc/" + pid + "/stat");
    if (!stat) return true;
    // The program name stands in parentheses and may itself contain one, so the last is searched
    // for. The state letter follows two characters later, as in "12 (sh) Z".
    const auto close = stat->rfind(')');
    if (close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z') {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ExitStatus, TextsFollowTheUsualForms) {
  const struct {
    ExitStatus status;
    const char* text;
    bool success;
  } cases[] = {
      {ExitStatus::exited(0), "exit status: 0", true},
      {ExitStatus::exited(2), "exit status: 2", false},
      {ExitStatus::killed(9), "signal: 9 (SIGKILL)", false},
      {ExitStatus::killed(15), "signal: 15 (SIGTERM)", false},
      {ExitStatus{std::nullopt, 11, true}, "signal: 11 (SIGSEGV) (core dumped)", false},
      {ExitStatus::killed(99), "signal: 99", false},  // no such signal name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.text(), c.text);
    EXPECT_EQ(c.status.success(), c.success) << c.text;
  }
}

TEST(SystemCommandRunner, CapturesBothStreamsAndTheExitStatus) {
  SystemCommandRunner runner;
  auto ok = runner.run(shell("printf 'to out'; printf 'to err' >&2"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->stdout_text, "to out");
  EXPECT_EQ(ok->stderr_text, "to err");
  EXPECT_TRUE(ok->status.success());

  auto failed = runner.run(shell("echo partial; exit 3"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status.text(), "exit status: 3");
  EXPECT_EQ(failed->stdout_text, "partial\n");

  // $$ is the shell's own pid, so the shell itself dies by the signal. That is still a completed
  // run with a status, not an error.
  auto signalled = runner.run(shell("kill -TERM $$"));
  ASSERT_TRUE(signalled);
  EXPECT_EQ(signalled->status.text(), "signal: 15 (SIGTERM)");
}

TEST(SystemCommandRunner, PassesArgumentsWithoutAShell) {
  SystemCommandRunner runner;
  // A shell would run parts of this text; coming back unchanged shows that it reached printf as a
  // single argument.
  const std::string hostile = "a; echo injected $(id) `id` | cat";
  auto out = runner.run({.argv = {"printf", "%s", hostile}});  // found on PATH
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->stdout_text, hostile);
}

TEST(SystemCommandRunner, MissingProgramFailsToStart) {
  SystemCommandRunner runner;
  for (const char* program : {"/nonexistent/tool", "halvern-no-such-tool"}) {
    auto out = runner.run({.argv = {program}});
    ASSERT_FALSE(out) << program;
    EXPECT_EQ(out.error().kind, CommandErrorKind::SpawnFailed);
    EXPECT_EQ(out.error().message, "No such file or directory (os error 2)");
  }
  // An empty argv names no program and is reported as a failed start too.
  EXPECT_EQ(runner.run({}).error().kind, CommandErrorKind::SpawnFailed);
}

TEST(SystemCommandRunner, KillsTheWholeGroupAtTheDeadline) {
  testing::TempTree tree;
  const std::string pid_file = tree.at("grandchild.pid");
  SystemCommandRunner runner;
  // The wait keeps the shell alive past the 300 ms, so the deadline has to end both it and the
  // background sleep. Killing only the shell would leave the sleep running.
  auto out = runner.run(shell("sleep 30 & echo $! > '" + pid_file + "'; wait", 300ms));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, CommandErrorKind::TimedOut);
  EXPECT_EQ(out.error().message, "timed out after 300 ms");
  FileReader files;
  const auto pid = files.read_value(pid_file);
  ASSERT_TRUE(pid);
  EXPECT_TRUE(ends_soon(*pid)) << "the tool's child survived the deadline";
}

// A process that is ending waits on no tool: the stop ends a run long before its
// deadline, with the tool's children, and refuses the next until tools are allowed again.
TEST(SystemCommandRunner, TheStopEndsARunInFlightAndRefusesTheNext) {
  testing::TempTree tree;
  const std::string pid_file = tree.at("child.pid");
  SystemCommandRunner runner;
  std::expected<CommandOutput, CommandError> out;
  // With a deadline of 600 s, only the stop can end this run within the test's time.
  std::thread running([&] { out = runner.run(shell("sleep 600 & echo $! > '" + pid_file + "'; wait", 600s)); });
  FileReader files;
  // The pid file shows that the tool is running, so the stop hits a run in flight and not one
  // still to start. The wait is bounded at about a minute.
  for (int i = 0; i < 6000 && !files.read_value(pid_file); ++i) std::this_thread::sleep_for(10ms);
  const auto pid = files.read_value(pid_file);
  ASSERT_TRUE(pid) << "the tool never started";
  stop_all_commands();
  // The thread writes to out, so it is joined before out is read.
  running.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, CommandErrorKind::TimedOut);
  EXPECT_EQ(out.error().message, "stopped: the process is ending");
  EXPECT_TRUE(ends_soon(*pid)) << "the tool's child survived the stop";
  EXPECT_TRUE(commands_stopped());
  EXPECT_EQ(runner.run(shell("true")).error().message, "stopped: the process is ending");

  // Without this, later runs in the same process would be refused as well.
  resume_commands();
  EXPECT_FALSE(commands_stopped());
  auto again = runner.run(shell("echo again"));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->stdout_text, "again\n");
}

TEST(SystemCommandRunner, ToolThatExitsWhileItsChildHoldsTheOutputStillReturns) {
  testing::TempTree tree;
  const std::string pid_file = tree.at("daemon.pid");
  SystemCommandRunner runner;
  // The shell exits at once, but its background sleep inherits the output pipe and keeps it open
  // for 30 s. Waiting for end of output alone would therefore take far too long. The run has to
  // succeed with what was written, and the sleep must be ended too.
  auto out = runner.run(shell("echo started; sleep 30 & echo $! > '" + pid_file + "'", 300ms));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->status.success());
  EXPECT_EQ(out->stdout_text, "started\n");
  FileReader files;
  EXPECT_TRUE(ends_soon(files.read_value(pid_file).value()));
}

TEST(SystemCommandRunner, CapsOutputWithoutBlockingTheTool) {
  SystemCommandRunner runner;
  // Three million bytes are far more than a pipe holds. If the runner stopped reading at the
  // limit, head would block; if it closed the pipe, head would fail. A successful exit shows that
  // the rest is read and dropped.
  auto out = runner.run({.argv = {"head", "-c", "3000000", "/dev/zero"}, .output_limit = 1000});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_TRUE(out->status.success());
  EXPECT_EQ(out->stdout_text.size(), 1000u);
  EXPECT_TRUE(out->stdout_truncated);
  EXPECT_FALSE(out->stderr_truncated);
}

TEST(SystemCommandRunner, CleanEnvironmentAndEmptyInput) {
  SystemCommandRunner runner;
  // The given environment replaces the parent's instead of adding to it, so HOME is unset and the
  // shell prints the fallback.
  auto out = runner.run({.argv = {"/bin/sh", "-c", "echo \"$HALVERN_X ${HOME:-no-home}\"; cat"},
                         .environment = std::vector<std::string>{"HALVERN_X=1"}});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->stdout_text, "1 no-home\n");  // cat saw end of input at once
}

TEST(SystemCommandRunner, ToolsStartWithDefaultSignalHandling) {
  // A parent that ignores SIGTERM must not hand that on to the tools it runs.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &previous);
  SystemCommandRunner runner;
  // If the ignored signal were inherited, the shell would survive its own kill and sleep past the
  // 3 s deadline, giving a timeout instead of a signal status.
  auto out = runner.run(shell("kill -TERM $$; sleep 5", 3s));
  // Restored before the assertions, because a failing ASSERT returns at once and would leave
  // SIGTERM ignored for later tests.
  sigaction(SIGTERM, &previous, nullptr);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->status.signal, SIGTERM);
}

TEST(FindProgram, SearchesTheGivenDirectories) {
  testing::TempTree tree;
  tree.write("bin/tool", "#!/bin/sh\n");
  tree.write("bin/plain", "not executable");
  // TempTree writes files without execute permission, so only this one becomes a program; "plain"
  // stays as the counterexample.
  chmod(tree.at("bin/tool").c_str(), 0755);
  const std::string path = "/nonexistent:" + tree.at("bin");
  EXPECT_EQ(find_program("tool", path), tree.at("bin/tool"));
  EXPECT_EQ(find_program("plain", path), std::nullopt);
  EXPECT_EQ(find_program("bin", tree.path()), std::nullopt);  // a directory
  // A full path is accepted as it stands, without a list of directories.
  EXPECT_EQ(find_program(tree.at("bin/tool")), tree.at("bin/tool"));
  EXPECT_TRUE(find_program("sh").has_value());
  EXPECT_EQ(find_program("halvern-no-such-tool"), std::nullopt);
}

}  // namespace
}  // namespace halvern_platform
