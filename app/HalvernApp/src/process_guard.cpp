/*
 * Turns termination signals into a quit of the main loop, bounds waits on the session bus and on
 * shutdown, and keeps one instance per user through a lock. Blocked signals are read from one
 * signalfd by both a watcher thread and the main thread; whichever reads a signal first consumes
 * it, and both set stopRequested_. Order matters: signals are blocked before threads exist, and
 * the lock is taken before the socket is touched.
 */
#include "halvern/app/process_guard.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "halvern/app/application_id.h"
#include "halvern/platform/dbus.h"

namespace halvern_app {

namespace {

constexpr QByteArrayView kShowRequest = "show\n";

sigset_t terminationSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

void blockTerminationSignals() {
  const sigset_t set = terminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string guardSessionBus(std::chrono::milliseconds timeout) {
  const char* set = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  std::string address = set != nullptr ? set : "";
  if (address.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    const std::string bus = runtime != nullptr && *runtime != '\0' ? std::string(runtime) + "/bus" : "";
    // Only a socket counts; a plain file of that name leaves the address empty, which leads to the
    // refusing address below.
    if (!bus.empty() && ::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) address = halvern_platform::dbus::unix_path_address(bus);
  }
  std::string reason;
  if (address.empty()) {
    reason = "no session bus: DBUS_SESSION_BUS_ADDRESS is not set and $XDG_RUNTIME_DIR/bus does not exist";
  } else if (address != kNoSessionBusAddress) {
    auto connection = halvern_platform::dbus::Connection::at_address(address, timeout);
    if (!connection) {
      reason = connection.error().timed_out
                   ? "the session bus did not answer within " + std::to_string(timeout.count()) + " ms"
                   : "the session bus is not reachable: " + connection.error().message;
    }
  } else {
    // The refusing address was already set, as a child process inheriting this environment finds
    // it, so there is nothing to probe.
    reason = "no session bus";
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", reason.empty() ? address.c_str() : kNoSessionBusAddress, 1);
  return reason;
}

void armShutdownWatchdog(std::chrono::milliseconds grace) {
  static std::once_flag armed;
  std::call_once(armed, [grace] {
    // Detached, so a stop that finishes earlier leaves main without waiting out the sleep. _exit
    // runs no destructors or exit handlers, which could themselves wait on a busy thread.
    std::thread([grace] {
      std::this_thread::sleep_for(grace);
      constexpr std::string_view message = "Halvern: still ending after the grace; ending now\n";
      (void)!::write(STDERR_FILENO, message.data(), message.size());
      // Committed history and the settings, written whole by rename, outlive this.
      ::_exit(0);
    }).detach();
  });
}

TerminationSignals::TerminationSignals(std::function<void()> onArrival, QObject* parent)
    : QObject(parent), onArrival_(std::move(onArrival)) {
  const sigset_t set = terminationSet();
  // In case the caller did not block them yet (threads made earlier may still take them).
  pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
  // Non-blocking, so the read loops end once the queue is drained, and a reader that finds its
  // signal already taken by the other returns instead of hanging.
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    if (readPending()) QCoreApplication::quit();
  });
  // The main thread reads the signals only between its events; a signal sent while it is
  // held in a long call must still end the tools at once and start the grace. The thread
  // inherits the blocked mask, so it reads them through the signalfd as well.
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ >= 0) {
    // Started only once both descriptors are set, since watch() reads them without a lock.
    watcher_ = std::thread([this] { watch(); });
    pthread_setname_np(watcher_.native_handle(), kWatcherName);
  }
}

void TerminationSignals::watch() {
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake-up is tested before the signals, so destruction ends the thread even when a signal
    // waits too.
    if ((fds[1].revents & POLLIN) != 0) return;
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      // Set before the callback and the queued call, so takePending() sees the stop even while the
      // event loop has yet to run arrived().
      stopRequested_ = true;
      if (onArrival_) onArrival_();
      const int signalNumber = static_cast<int>(info.ssi_signo);
      // Queued onto this object's thread, because received() and the quit belong to the main
      // thread, not the watcher.
      QMetaObject::invokeMethod(this, [this, signalNumber] { arrived(signalNumber); }, Qt::QueuedConnection);
    }
  }
}

void TerminationSignals::arrived(int signalNumber) {
  Q_EMIT received(signalNumber);
  QCoreApplication::quit();
}

bool TerminationSignals::readPending() {
  bool read = false;
  signalfd_siginfo info{};
  // Each read takes one signal: a waiting SIGTERM and SIGINT give two received() emissions.
  while (fd_ >= 0 && ::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    stopRequested_ = true;
    read = true;
    Q_EMIT received(static_cast<int>(info.ssi_signo));
  }
  return read;
}

bool TerminationSignals::takePending() {
  (void)readPending();
  // The flag is returned, not the result of the read, because the watcher may have consumed the
  // signal first.
  return stopRequested_;
}

int TerminationSignals::exec() {
  // Posted after start-up's last nested loop, so the main loop is the one that runs it.
  QTimer::singleShot(0, this, [this] {
    if (stopRequested_) QCoreApplication::quit();
  });
  return QCoreApplication::exec();
}

TerminationSignals::~TerminationSignals() {
  // The watcher is joined before any descriptor closes; otherwise it could poll a closed number,
  // or one reused for something else.
  if (watcher_.joinable()) {
    const std::uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    watcher_.join();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
  // Deleted before its descriptor closes, so the event loop does not watch a dead one.
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

std::filesystem::path SingleInstance::defaultFolder() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return std::filesystem::path(runtime.toStdString());
}

SingleInstance::SingleInstance(const std::filesystem::path& folder, QObject* parent) : QObject(parent) {
  const std::string id(kApplicationId);
  const auto lockPath = folder / (id + ".lock");
  socketPath_ = QString::fromStdString((folder / (id + ".socket")).string());
  // O_CLOEXEC matters for the lock: flock belongs to the open file description, so a program
  // started from here that inherited it would keep the lock after this process ended.
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    // Without a lock file there is no telling; run as the only one.
    primary_ = true;
  } else {
    int rc;
    do {
      // LOCK_NB makes a second start fail at once instead of waiting. The kernel drops the lock
      // when its holder ends, even by a crash, so a leftover file blocks nobody.
      rc = ::flock(lockFd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    primary_ = rc == 0;
  }
  if (!primary_) return;
  // Holding the lock, any socket there is a dead instance's.
  QLocalServer::removeServer(socketPath_);
  server_ = new QLocalServer(this);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(socketPath_)) return;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    // One newConnection may stand for several waiting clients, hence the loop.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        const QByteArray request = socket->readAll();
        if (request.startsWith(kShowRequest.toByteArray().trimmed())) Q_EMIT showRequested();
        socket->disconnectFromServer();
      });
    }
  });
}

SingleInstance::~SingleInstance() {
  // Closed while the lock is still held: close() removes the socket file, and after the release
  // that could be the file of a new first instance.
  if (server_ != nullptr) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::askPrimaryToShow() const {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  // The waits block because this start runs no event loop; the three together take at most about 6
  // s.
  if (!socket.waitForConnected(2000)) return false;
  socket.write(kShowRequest.toByteArray());
  if (!socket.waitForBytesWritten(2000)) return false;
  // The first instance hangs up once it has read the request.
  socket.waitForDisconnected(2000);
  return true;
}

}  // namespace halvern_app
