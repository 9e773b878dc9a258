// halvern/app/process_guard.h
//
// What keeps the program one well-behaved process: SIGTERM, SIGINT and SIGHUP become a
// quit() of the main loop (a logout sends SIGTERM, and the MCP socket must go), and one
// instance per user: the first holds an flock on "<application id>.lock" in the runtime
// folder and listens on a local socket beside it; a later start asks it to show its
// window and exits.
//
//   blockTerminationSignals();            // first thing in main, before any thread
//   QApplication app(argc, argv);
//   TerminationSignals signals;           // quits app on any of the three
//   SingleInstance instance(folder);
//   if (!instance.isPrimary()) return instance.askPrimaryToShow() ? 0 : 1;
//   ...                                   // start-up
//   return signals.exec();                // the main loop; a stop asked for earlier ends it
#pragma once

#include <QObject>
#include <QString>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QLocalServer;
class QSocketNotifier;

namespace halvern_app {

// Blocks the three signals in the calling thread, and so in every thread made after.
void blockTerminationSignals();

// The refusing address the session bus is pointed at when there is none to use.
inline constexpr const char* kNoSessionBusAddress = "unix:path=/dev/null/no-session-bus";

// Before QApplication and before any thread: makes sure nothing in the process (Qt's own
// D-Bus users, libdbus, the engine) can wait on the session bus. With no address set it
// takes $XDG_RUNTIME_DIR/bus when that exists; then the bus must answer a Hello within
// timeout. Without an address, or when the bus does not answer, DBUS_SESSION_BUS_ADDRESS
// becomes kNoSessionBusAddress, which fails at once: libdbus never launches a bus of its
// own and a hung one blocks nobody. Returns why the bus is not used, or "" when it is.
std::string guardSessionBus(std::chrono::milliseconds timeout);

// The last resort of a stop: once armed, the process ends with status 0 after grace,
// whatever is still running then, saying so on standard error. The stop itself is every
// worker's own; this only bounds it. Later calls do nothing.
void armShutdownWatchdog(std::chrono::milliseconds grace);

class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Blocks the three in the calling thread and reads them through a signalfd; each one
  // quits the application. The end restores the thread's signal mask.
  //
  // onArrival runs on a thread of its own the moment one arrives, also while the main
  // thread is held in a long call (an engine call waiting on a tool) and cannot read it:
  // there it ends the program's tools and arms the watchdog. It must be safe on any thread.
  explicit TerminationSignals(std::function<void()> onArrival = {}, QObject* parent = nullptr);
  ~TerminationSignals() override;
  [[nodiscard]] bool active() const { return fd_ >= 0; }
  // Whether one of the three has arrived.
  [[nodiscard]] bool stopRequested() const { return stopRequested_.load(); }
  // The name of the thread that watches for them.
  static constexpr const char* kWatcherName = "halvern-signals";
  // Reads any that is waiting, without the event loop (start-up, between its long steps):
  // whether a stop has been asked for by now.
  [[nodiscard]] bool takePending();
  // Runs the main loop, which a signal read earlier (during start-up, in a nested loop
  // where quit() has no main loop to end) ends as soon as it runs.
  int exec();

 Q_SIGNALS:
  void received(int signalNumber);

 private:
  // Reads what waits on the signalfd; true when it held any.
  bool readPending();

  // The watcher's loop: reads what arrives for the process and tells the main thread.
  void watch();
  void arrived(int signalNumber);

  int fd_ = -1;
  int wakeFd_ = -1;  // ends the watcher
  std::atomic<bool> stopRequested_ = false;
  std::function<void()> onArrival_;
  QSocketNotifier* notifier_ = nullptr;
  std::thread watcher_;
  sigset_t previousMask_{};
};

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  // folder: where the lock and the socket live (the runtime folder).
  explicit SingleInstance(const std::filesystem::path& folder, QObject* parent = nullptr);
  ~SingleInstance() override;

  [[nodiscard]] bool isPrimary() const { return primary_; }
  // The second instance's request; true once the first has read it.
  [[nodiscard]] bool askPrimaryToShow() const;
  [[nodiscard]] QString socketPath() const { return socketPath_; }

  // The runtime folder: $XDG_RUNTIME_DIR, else Qt's fallback for it.
  [[nodiscard]] static std::filesystem::path defaultFolder();

 Q_SIGNALS:
  // A later start asked for the window.
  void showRequested();

 private:
  int lockFd_ = -1;
  bool primary_ = false;
  QString socketPath_;
  QLocalServer* server_ = nullptr;
};

}  // namespace halvern_app
