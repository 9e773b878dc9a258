// Helpers of the tests that start programs: the fixtures folder and fake D-Bus services.
#pragma once

#include <QProcess>
#include <QString>

#include <cstdio>
#include <filesystem>

#include "halvern/ui/testing/process_group.h"

namespace halvern_app::testing {

// Tests run in their tests/ folder; CTest names the fixtures folder too.
inline QString fixture(const char* name) {
  const QString folder = qEnvironmentVariableIsEmpty("HALVERN_FIXTURES") ? QStringLiteral("fixtures")
                                                                         : qEnvironmentVariable("HALVERN_FIXTURES");
  return QString::fromStdString(std::filesystem::absolute((folder + '/' + name).toStdString()).string());
}

using halvern_ui::testing::inGroupOfItsOwn;

// Starts a python3-dbus fake service on the bus at address; true once it printed "ready".
// Its errors stay in the process's own channel, printed if it never gets ready.
inline bool startFakeService(QProcess& process, const char* script, const QStringList& arguments) {
  inGroupOfItsOwn(process);
  process.start(QStringLiteral("/usr/bin/python3"), QStringList{fixture(script)} + arguments);
  const bool ready = process.waitForReadyRead(20000) && process.readLine().trimmed() == "ready";
  if (!ready) std::fprintf(stderr, "%s: %s\n", script, process.readAllStandardError().constData());
  return ready;
}

}  // namespace halvern_app::testing
