// halvern/ui/mainlistview/file_manager_reveal.h
//
// "Show in File Manager": asks the desktop's file manager to show one file selected,
// through org.freedesktop.FileManager1.ShowItems on the session bus (2 s to answer).
// Without that service the file's folder is opened instead; the file itself is never
// opened, since it is an executable that another program may have named.
//
//   FileManagerReveal reveal;                                  // the session bus
//   reveal.reveal("/opt/tool/bin/tool", [](RevealOutcome o) { ... });
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>

#include <functional>
#include <string>

namespace halvern_ui {

enum class RevealOutcome { shown, folderOpened, failed };

class FileManagerReveal : public QObject {
  Q_OBJECT

 public:
  using FolderOpener = std::function<bool(const QUrl&)>;
  static constexpr int kTimeoutMillis = 2000;

  // openFolder: opens a folder URL (default: QDesktopServices::openUrl).
  explicit FileManagerReveal(QDBusConnection bus = QDBusConnection::sessionBus(), FolderOpener openFolder = {},
                             QObject* parent = nullptr);

  // path: absolute; anything else fails at once. done runs on this object's thread once
  // the service answered, timed out or is missing.
  void reveal(const std::string& path, std::function<void(RevealOutcome)> done = {});

 private:
  QDBusConnection bus_;
  FolderOpener openFolder_;
};

}  // namespace halvern_ui
