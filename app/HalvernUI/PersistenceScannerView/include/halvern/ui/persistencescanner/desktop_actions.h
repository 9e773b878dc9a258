// halvern/ui/persistencescanner/desktop_actions.h
//
// The desktop's part in the scanner's cards: show a file in the file manager, open a
// declaring file to read it, and put text on the clipboard. None of them ever runs the file
// under review: a unit, an autostart entry or a script may be what planted itself, so it is
// opened by the handler of plain text, never by the one of its own type (which may start it).
//
//   LinuxDesktopActions desktop;                 // the session bus, QProcess, the clipboard
//   desktop.reveal("/etc/xdg/autostart/x.desktop");
//   desktop.openAsText("/etc/xdg/autostart/x.desktop");   // e.g. gio launch org.gnome.TextEditor.desktop <path>
#pragma once

#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace halvern_ui {
class FileManagerReveal;
class ProcessLauncher;
}  // namespace halvern_ui

namespace halvern_ui::persistence {

class DesktopActions {
 public:
  virtual ~DesktopActions() = default;
  // path: absolute; anything else is refused.
  virtual void reveal(const std::string& path) = 0;
  virtual void openAsText(const std::string& path) = 0;
  virtual void copyText(const QString& text) = 0;
};

class LinuxDesktopActions final : public DesktopActions {
 public:
  // The answer of `xdg-mime query default text/plain`, or none.
  using DefaultTextHandler = std::function<std::optional<std::string>()>;
  static constexpr int kQueryTimeoutMillis = 2000;

  // launcher: default QtProcessLauncher; handler: default the xdg-mime query; openFolder
  // as FileManagerReveal takes it.
  explicit LinuxDesktopActions(QDBusConnection bus = QDBusConnection::sessionBus(),
                               ProcessLauncher* launcher = nullptr, DefaultTextHandler handler = {},
                               std::function<bool(const QUrl&)> openFolder = {});
  ~LinuxDesktopActions() override;

  void reveal(const std::string& path) override;
  // The default handler of text/plain, started as `gio launch <its .desktop file> <path>`;
  // without one, without gio, or when starting fails, the file is revealed instead.
  void openAsText(const std::string& path) override;
  // Cleared first, then set as plain text.
  void copyText(const QString& text) override;

  // The full path of a desktop file id in $XDG_DATA_HOME/applications, then in each
  // $XDG_DATA_DIRS entry's applications (default /usr/local/share:/usr/share); none for a
  // name that is not one plain ".desktop" file name.
  [[nodiscard]] static std::optional<std::string> findDesktopFile(const std::string& desktopId);
  // xdg-mime by argv, waited for at most kQueryTimeoutMillis.
  [[nodiscard]] static std::optional<std::string> queryDefaultTextHandler();

 private:
  std::unique_ptr<FileManagerReveal> reveal_;
  std::unique_ptr<ProcessLauncher> ownedLauncher_;
  ProcessLauncher* launcher_ = nullptr;
  DefaultTextHandler handler_;
};

}  // namespace halvern_ui::persistence
