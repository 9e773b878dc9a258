#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTimer>

#include <algorithm>

#include "halvern/platform/command_stop.h"
#include "halvern/ui/mcp/local_mcp_client_registrar.h"

namespace halvern_ui {
namespace {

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

// Turns the thread's event loop in slices until the process ends, the deadline passes or
// the program begins to end, so the interface keeps handling events while a command runs.
void turnEventLoopUntil(QProcess& process, const QDeadlineTimer& deadline) {
  if (QCoreApplication::instance() == nullptr) {
    // No event loop to turn (a tool without an application object): wait in slices.
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired() && !halvern_platform::commands_stopped()) {
      process.waitForFinished(static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 0, kSlice.count())));
    }
    return;
  }
  // Once the program is ending the loops return at once; the stop ends the wait instead.
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired() && !halvern_platform::commands_stopped()) {
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    QObject::connect(&slice, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    slice.start(std::min<std::chrono::milliseconds>(
        kSlice, std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0))));
    if (process.state() == QProcess::NotRunning) break;
    loop.exec(QEventLoop::AllEvents);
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
  process.start(QStringLiteral("/usr/bin/env"), list);
  if (!process.waitForStarted(kStartMillis)) {
    const std::string error = process.errorString().toStdString();
    process.kill();
    process.waitForFinished(kKillMillis);
    return std::unexpected(RegistrationError::platform(error));
  }
  turnEventLoopUntil(process, QDeadlineTimer(timeout));
  if (process.state() != QProcess::NotRunning) {
    const bool ending = halvern_platform::commands_stopped();
    if (!ending) {
      process.terminate();
      turnEventLoopUntil(process, QDeadlineTimer(kTerminateGrace));
    }
    if (process.state() != QProcess::NotRunning) process.kill();
    process.waitForFinished(kKillMillis);
    if (ending) return std::unexpected(RegistrationError::platform("the program is ending"));
    return std::unexpected(RegistrationError::commandTimedOut(joined(arguments)));
  }
  CommandResult result;
  result.terminationStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  // Invalid sequences become U+FFFD.
  result.standardOutput = QString::fromUtf8(process.readAllStandardOutput()).toStdString();
  result.standardError = QString::fromUtf8(process.readAllStandardError()).toStdString();
  return result;
}

}  // namespace halvern_ui
