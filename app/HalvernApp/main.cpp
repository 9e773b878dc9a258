// Halvern, the desktop application: one instance per user, its window, its tray icon.
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

#include <chrono>

#include "halvern/app/application_id.h"
#include "halvern/app/halvern_application.h"
#include "halvern/app/process_guard.h"
#include "halvern/platform/command_stop.h"
#include "halvern/ui/appstate/app_diagnostics.h"

int main(int argc, char** argv) {
  // Before the engine makes its threads, so that only the signalfd sees the three.
  halvern_app::blockTerminationSignals();
  // Before Qt: its D-Bus users (tray, global menu, accessibility) would otherwise wait on
  // a bus that does not answer, or have libdbus launch one.
  const std::string sessionBusProblem = halvern_app::guardSessionBus(std::chrono::seconds(3));
  QApplication application(argc, argv);
  // The program's own Qt messages into the journal, where its session-log analysis reads
  // them; tests keep their own handlers.
  halvern_ui::forwardQtMessagesToJournal();
  if (!sessionBusProblem.empty()) qWarning("Halvern runs without the session bus: %s", sessionBusProblem.c_str());
  QApplication::setApplicationName(QStringLiteral("Halvern"));
  QApplication::setDesktopFileName(QString::fromLatin1(halvern_app::kApplicationId.data(),
                                                       static_cast<qsizetype>(halvern_app::kApplicationId.size())));
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

  halvern_app::SingleInstance instance(halvern_app::SingleInstance::defaultFolder());
  if (!instance.isPrimary()) {
    // The first one shows its window; this start has done what was asked.
    (void)instance.askPrimaryToShow();
    return 0;
  }
  // From the stop request on, no tool the program runs (an AI client's command, lsof,
  // smartctl, dpkg-query) is waited for: each is ended, and the threads waiting on them
  // go on to their end. Whatever still runs 5 s later ends with the process. Both calls
  // are safe on any thread: a signal runs this on the signal watcher's.
  const auto stopTools = [] {
    halvern_platform::stop_all_commands();
    halvern_app::armShutdownWatchdog(std::chrono::seconds(5));
  };
  halvern_app::TerminationSignals terminationSignals(stopTools);
  QObject::connect(&terminationSignals, &halvern_app::TerminationSignals::received, stopTools);
  QObject::connect(&application, &QCoreApplication::aboutToQuit, stopTools);

  // A stop asked for before start-up (or while the objects below are made) leaves nothing
  // to start.
  if (terminationSignals.takePending()) return 0;

  halvern_app::HalvernApplication app;
  QObject::connect(&app, &halvern_app::HalvernApplication::quitRequested, stopTools);
  QObject::connect(&instance, &halvern_app::SingleInstance::showRequested, &app,
                   &halvern_app::HalvernApplication::openMainWindow);
  if (terminationSignals.takePending()) return 0;
  app.openMainWindow();
  terminationSignals.exec();
  return 0;
}
