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
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "halvern/app/application_id.h"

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

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
  const sigset_t set = terminationSet();
  // In case the caller did not block them yet (threads made earlier may still take them).
  pthread_sigmask(SIG_BLOCK, &set, &previousMask_);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    signalfd_siginfo info{};
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      stopRequested_ = true;
      Q_EMIT received(static_cast<int>(info.ssi_signo));
      QCoreApplication::quit();
    }
  });
}

int TerminationSignals::exec() {
  // Posted after start-up's last nested loop, so the main loop is the one that runs it.
  QTimer::singleShot(0, this, [this] {
    if (stopRequested_) QCoreApplication::quit();
  });
  return QCoreApplication::exec();
}

TerminationSignals::~TerminationSignals() {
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
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) {
    // Without a lock file there is no telling; run as the only one.
    primary_ = true;
  } else {
    int rc;
    do {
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
  if (server_ != nullptr) server_->close();
  if (lockFd_ >= 0) ::close(lockFd_);
}

bool SingleInstance::askPrimaryToShow() const {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(2000)) return false;
  socket.write(kShowRequest.toByteArray());
  if (!socket.waitForBytesWritten(2000)) return false;
  // The first instance hangs up once it has read the request.
  socket.waitForDisconnected(2000);
  return true;
}

}  // namespace halvern_app
