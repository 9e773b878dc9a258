// Helpers of the tests that start programs: the fixtures folder and a child's signals.
#pragma once

#include <QProcess>
#include <QString>

#include <csignal>
#include <filesystem>

namespace halvern_app::testing {

// Tests run in their tests/ folder; CTest names the fixtures folder too.
inline QString fixture(const char* name) {
  const QString folder = qEnvironmentVariableIsEmpty("HALVERN_FIXTURES") ? QStringLiteral("fixtures")
                                                                         : qEnvironmentVariable("HALVERN_FIXTURES");
  return QString::fromStdString(std::filesystem::absolute((folder + '/' + name).toStdString()).string());
}

// The test binary blocks the termination signals (as the program does); its children get
// them back.
inline void unblockInChild(QProcess& process) {
  process.setChildProcessModifier([] {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
  });
}

// Starts a python3-dbus fake service on the bus at address; true once it printed "ready".
inline bool startFakeService(QProcess& process, const char* script, const QStringList& arguments) {
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  unblockInChild(process);
  process.start(QStringLiteral("/usr/bin/python3"), QStringList{fixture(script)} + arguments);
  return process.waitForReadyRead(20000) && process.readLine().trimmed() == "ready";
}

}  // namespace halvern_app::testing
