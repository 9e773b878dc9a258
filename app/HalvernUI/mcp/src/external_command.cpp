/*
 * Runs an external command to its end, a timeout or the program's shutdown, and returns its exit
 * status and both output streams. Waiting happens in short slices because the stop flag is polled,
 * not signalled. A process that outlasts its wait is ended before the method returns, and its
 * output is then not reported.
 */
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>

#include "halvern/platform/command_stop.h"
#include "halvern/ui/mcp/local_mcp_client_registrar.h"

namespace halvern_ui {
namespace {

// The longest single wait, and so roughly the delay before a stop request is noticed.
constexpr auto kSlice = std::chrono::milliseconds(50);
constexpr auto kTerminateGrace = std::chrono::milliseconds(250);
constexpr int kStartMillis = 5000;
constexpr int kKillMillis = 1000;

std::string joined(const std::vector<std::string>& arguments) {
  std::string out;
  for (const auto& argument : arguments) {
    if (!out.empty()) out += ' ';
    out += argument;
  }
  return out;
}

// Waits in slices until the process ends, the deadline passes or the program begins to
// end. Callers run this off the main thread, so nothing waits for an event loop here.
void waitInSlices(QProcess& process, const QDeadlineTimer& deadline) {
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired() && !halvern_platform::commands_stopped()) {
    // The last slice shrinks to the time left: with 30 ms remaining it waits 30, not 50.
    process.waitForFinished(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, kSlice.count())));
  }
}

}  // namespace

RegistrationResult<CommandResult> LocalMcpClientRegistrar::runCommand(const std::vector<std::string>& arguments,
                                                                      std::chrono::milliseconds timeout) {
  QProcess process;
  QStringList list;
  for (const auto& argument : arguments) list << QString::fromStdString(argument);
  process.setProcessChannelMode(QProcess::SeparateChannels);
  if (!arguments.empty() && arguments.front() == "claude") {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : kClaudeQuietSwitches) {
      environment.insert(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                         QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
    process.setProcessEnvironment(environment);
  }
  // A program that is ending starts no client command and waits for none it started.
  if (halvern_platform::commands_stopped()) return std::unexpected(RegistrationError::platform("the program is ending"));
  // env looks the program up in PATH. Since env itself starts, an unknown program shows up as exit
  // status 127, not as a start failure.
  process.start(QStringLiteral("/usr/bin/env"), list);
  if (!process.waitForStarted(kStartMillis)) {
    const std::string error = process.errorString().toStdString();
    process.kill();
    process.waitForFinished(kKillMillis);
    return std::unexpected(RegistrationError::platform(error));
  }
  waitInSlices(process, QDeadlineTimer(timeout));
  if (process.state() != QProcess::NotRunning) {
    // Read once, before the grace period, so a stop that arrives during it still reports the
    // timeout that had already happened.
    const bool ending = halvern_platform::commands_stopped();
    if (!ending) {
      process.terminate();
      // Gives the process up to 250 ms to exit by itself; on shutdown this step is skipped and the
      // kill follows at once.
      waitInSlices(process, QDeadlineTimer(kTerminateGrace));
    }
    if (process.state() != QProcess::NotRunning) process.kill();
    process.waitForFinished(kKillMillis);
    if (ending) return std::unexpected(RegistrationError::platform("the program is ending"));
    return std::unexpected(RegistrationError::commandTimedOut(joined(arguments)));
  }
  CommandResult result;
  // An exit code of 2 is passed on as 2, while a process ended by a crash gives -1, so callers
  // testing for nonzero see both as failures.
  result.terminationStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // Invalid sequences become U+FFFD.
  result.standardOutput = QString::fromUtf8(process.readAllStandardOutput()).toStdString();
  result.standardError = QString::fromUtf8(process.readAllStandardError()).toStdString();
  return result;
}

}  // namespace halvern_ui
