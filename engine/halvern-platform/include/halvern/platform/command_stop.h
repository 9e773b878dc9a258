// halvern/platform/command_stop.h
//
// The process is ending: every SystemCommandRunner run in flight ends now (its tool's
// group killed) and every later one fails at once, as a run past its deadline does
// (CommandErrorKind::TimedOut, "stopped: the process is ending"), so that no thread that
// waits on a tool holds up the exit. Safe from any thread.
//
//   halvern_platform::stop_all_commands();      // on the stop request
//   if (halvern_platform::commands_stopped()) ...
#pragma once

namespace halvern_platform {

void stop_all_commands();
[[nodiscard]] bool commands_stopped();
// Tools run again after a stop (a process that goes on, such as a test program).
void resume_commands();

}  // namespace halvern_platform
