// The scanner's desktop actions on Linux: FileManager1 for the reveal, the text/plain
// handler through gio for the open, QClipboard for the copy. Paths travel as single argv
// elements or file URIs only.
#include "halvern/ui/persistencescanner/desktop_actions.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include "halvern/ui/appstate/process_launcher.h"
#include "halvern/ui/mainlistview/file_manager_reveal.h"
#include "halvern/ui/persistencescanner/persistence_scanner_cards.h"

namespace halvern_ui::persistence {

// The object borrows the launcher it is given, so the caller has to keep that launcher alive for
// as long as this object is used. With a null launcher it creates a QtProcessLauncher, keeps it in
// ownedLauncher_ and points launcher_ at it, so the other methods read launcher_ alone. An empty
// handler is replaced by the xdg-mime query.
LinuxDesktopActions::LinuxDesktopActions(QDBusConnection bus, ProcessLauncher* launcher, DefaultTextHandler handler,
                                         std::function<bool(const QUrl&)> openFolder)
    : reveal_(std::make_unique<FileManagerReveal>(std::move(bus), std::move(openFolder))),
      launcher_(launcher),
      handler_(std::move(handler)) {
  if (launcher_ == nullptr) {
    ownedLauncher_ = std::make_unique<QtProcessLauncher>();
    launcher_ = ownedLauncher_.get();
  }
  if (!handler_) handler_ = &LinuxDesktopActions::queryDefaultTextHandler;
}

LinuxDesktopActions::~LinuxDesktopActions() = default;

void LinuxDesktopActions::reveal(const std::string& path) {
  if (!isRevealablePath(path)) return;
  reveal_->reveal(path);
}

// Launches the text/plain handler on the file. When there is no handler, no desktop file, no gio
// or no successful start, the file is revealed in the file manager instead. The default handler
// lookup runs a process and waits for it, so this call can block its thread for that long.
void LinuxDesktopActions::openAsText(const std::string& path) {
  if (!isRevealablePath(path)) return;
  const auto handler = handler_();
  const auto desktopFile = handler ? findDesktopFile(*handler) : std::nullopt;
  const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
  if (desktopFile && !gio.isEmpty()) {
    // gio reads the handler's own Exec line and hands it the path as a file argument.
    if (launcher_->startDetached(gio.toStdString(), {"launch", *desktopFile, path})) return;
  }
  reveal(path);
}

void LinuxDesktopActions::copyText(const QString& text) {
  if (auto* clipboard = QGuiApplication::clipboard()) {
    clipboard->clear();
    clipboard->setText(text);
  }
}

// Turns a desktop id into the full path of its file, as gio launch takes a path. The id must be a
// bare file name: "editor.desktop" passes, while "../editor.desktop" and "-x.desktop" do not match
// and give nullopt.
std::optional<std::string> LinuxDesktopActions::findDesktopFile(const std::string& desktopId) {
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.+-]*\\.desktop$"));
  const QString id = QString::fromStdString(desktopId);
  if (!plainName.match(id).hasMatch()) return std::nullopt;
  QStringList roots;
  const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  // An unset or relative XDG_DATA_HOME falls back to ~/.local/share. The user's directory goes
  // first because the first match wins, so a user's own entry overrides a system one.
  roots << (QDir::isAbsolutePath(dataHome) ? dataHome : QDir::homePath() + QStringLiteral("/.local/share"));
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    if (QDir::isAbsolutePath(dir)) roots << dir;
  }
  for (const QString& root : roots) {
    const QFileInfo file(root + QStringLiteral("/applications/") + id);
    if (file.isFile()) return file.absoluteFilePath().toStdString();
  }
  return std::nullopt;
}

std::optional<std::string> LinuxDesktopActions::queryDefaultTextHandler() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (program.isEmpty()) return std::nullopt;
  QProcess query;
  query.setProcessChannelMode(QProcess::SeparateChannels);
  query.start(program, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
  // False covers a process that never started as well as a timeout. The kill is followed by a
  // short wait so that the child is reaped before the QProcess is destroyed.
  if (!query.waitForFinished(kQueryTimeoutMillis)) {
    query.kill();
    query.waitForFinished(500);
    return std::nullopt;
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return std::nullopt;
  const QString answer = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
  // One name on one line, nothing else.
  if (answer.isEmpty() || answer.contains(QLatin1Char('\n'))) return std::nullopt;
  return answer.toStdString();
}

}  // namespace halvern_ui::persistence
