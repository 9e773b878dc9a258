/*
 * Shows a file in the desktop's file manager over D-Bus, and opens its parent folder when that
 * can't be done. The outcome reaches the callback either before reveal() returns (relative path,
 * no bus) or later from the event loop, so callers must cope with both.
 */
#include "halvern/ui/mainlistview/file_manager_reveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace halvern_ui {

FileManagerReveal::FileManagerReveal(QDBusConnection bus, FolderOpener openFolder, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), openFolder_(std::move(openFolder)) {
  if (!openFolder_) openFolder_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void FileManagerReveal::reveal(const std::string& path, std::function<void(RevealOutcome)> done) {
  if (!done) done = [](RevealOutcome) {};
  const QString file = QString::fromStdString(path);
  if (!QDir::isAbsolutePath(file)) {
    done(RevealOutcome::failed);
    return;
  }
  // The parent folder, as a directory URL, is all the fallback ever opens.
  const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
  // Holds copies of the opener, folder and callback, so it can run after reveal() has returned.
  auto fallback = [opener = openFolder_, folder, done] {
    done(opener(folder) ? RevealOutcome::folderOpened : RevealOutcome::failed);
  };
  if (!bus_.isConnected()) {
    fallback();
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kTimeoutMillis), this);
  // With this as context and parent, destroying the object before the reply drops the call, and
  // done is then not run.
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, fallback, done] {
    watcher->deleteLater();
    // A timeout or an absent file manager service arrives here as an error too.
    if (watcher->isError()) {
      fallback();
    } else {
      done(RevealOutcome::shown);
    }
  });
}

}  // namespace halvern_ui
