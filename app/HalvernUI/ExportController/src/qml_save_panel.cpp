// The save panel over QtQuick.Dialogs' FileDialog.
#include <algorithm>
#include <system_error>
#include <utility>

#include <QDir>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWindow>

#include "halvern/ui/exportcontroller/save_panel.h"

namespace halvern_ui {
namespace {

// Shows a QML file dialog for one request at a time and reports the chosen path, or none, to the
// request's completion. choose creates the dialog and connects its signals by name to a
// SavePanelAnswer; an accepted path that already exists goes through askToReplace first. Outcomes
// of an open dialog end in finish, which clears the panel's state, releases the QML objects and
// only then calls the completion. done_ marks an open request: choose and the destructor check it
// to cancel what is still pending.
constexpr char kDialogSource[] = R"(import QtQuick
import QtQuick.Dialogs
FileDialog {
  fileMode: FileDialog.SaveFile
  // The non-native dialog keeps its "Open" button in save mode unless told otherwise.
  acceptLabel: "Save"
}
)";

// The non-native dialog replaces an existing file without asking; this asks.
constexpr char kReplaceSource[] = R"(import QtQuick
import QtQuick.Dialogs
MessageDialog {
  title: "Replace file?"
  buttons: MessageDialog.Yes | MessageDialog.No
  signal answered(bool replace)
  onButtonClicked: (button, role) => answered(button === MessageDialog.Yes)
  onRejected: answered(false)
}
)";

// Opens dialog and returns the popups the opening put on window. Qt's non-native dialogs
// show a popup made on their window and leave it there when they go: without this, each
// request would leave one more dialog's items (and their textures) on the window.
std::vector<QPointer<QObject>> openOn(QObject* dialog, QWindow* window) {
  const auto popups = [window] {
    std::vector<QObject*> found;
    if (window == nullptr) return found;
    for (QObject* child : window->children()) {
      if (child->inherits("QQuickPopup")) found.push_back(child);
    }
    return found;
  };
  // Taken before opening, so that popups already on the window for other reasons are not counted
  // as this dialog's and deleted with it.
  const std::vector<QObject*> before = popups();
  QMetaObject::invokeMethod(dialog, "open");
  std::vector<QPointer<QObject>> made;
  for (QObject* popup : popups()) {
    if (std::find(before.begin(), before.end(), popup) == before.end()) made.emplace_back(popup);
  }
  return made;
}

// The dialog first: it may still reach its popups while it goes.
void release(QObject* dialog, std::vector<QPointer<QObject>>& popups) {
  // Disconnecting first keeps a dialog on its way out from answering again. Deletion is deferred
  // because release can run inside a handler of that dialog's own signal.
  dialog->disconnect();
  dialog->deleteLater();
  // The list is emptied before the loop, ready for the next request; a popup that has already gone
  // shows up as a null QPointer.
  for (const QPointer<QObject>& popup : std::exchange(popups, {})) {
    if (popup != nullptr) popup->deleteLater();
  }
}

}  // namespace

// Receives the dialog's answer: the dialog is a QML object, its signals are connected by
// name.
class SavePanelAnswer final : public QObject {
  Q_OBJECT
 public:
  // The dialog is passed as parent, so the answer object lives exactly as long as the dialog it
  // listens to.
  explicit SavePanelAnswer(std::function<void(bool)> answered, QObject* parent)
      : QObject(parent), answered_(std::move(answered)) {}

 public Q_SLOTS:
  void accepted() { answered_(true); }
  void rejected() { answered_(false); }
  void answered(bool yes) { answered_(yes); }

 private:
  std::function<void(bool)> answered_;
};

QmlSavePanel::QmlSavePanel(QQmlEngine& engine, QWindow* window) : engine_(engine), window_(window) {}

QmlSavePanel::~QmlSavePanel() {
  // A pending request is answered with none, and finish disconnects the dialogs, whose handlers
  // hold this panel's pointer.
  if (done_) finish(std::nullopt);
}

QObject* QmlSavePanel::createDialog(const char* source, const char* name) {
  QQmlComponent component(&engine_);
  component.setData(QByteArray(source), QUrl(QStringLiteral("qrc:/halvern/%1.qml").arg(QLatin1String(name))));
  // The object outlives the local component and belongs to this class, which hands it to release
  // in the end.
  QObject* dialog = component.create();
  if (dialog == nullptr) {
    qWarning("the %s is unavailable: %s", name, qPrintable(component.errorString()));
    return nullptr;
  }
  if (window_ != nullptr) dialog->setProperty("parentWindow", QVariant::fromValue(window_));
  return dialog;
}

void QmlSavePanel::choose(const SavePanelRequest& request, SavePanelCompletion done) {
  // The earlier request's completion runs here, before the new dialog exists.
  if (done_) finish(std::nullopt);
  QObject* dialog = createDialog(kDialogSource, "SavePanel");
  if (dialog == nullptr) {
    // Nothing has been stored yet, so the completion is called directly and runs before choose
    // returns.
    done(std::nullopt);
    return;
  }
  dialog_ = dialog;
  done_ = std::move(done);
  QStringList filters;
  for (const auto& filter : request.nameFilters) filters << QString::fromStdString(filter);
  if (!filters.isEmpty()) dialog->setProperty("nameFilters", filters);
  // The user's documents rather than the program's working folder.
  QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // A documents folder that is unknown or does not exist gives way to the home folder.
  if (start.isEmpty() || !QDir(start).exists()) start = QDir::homePath();
  const QUrl folder = QUrl::fromLocalFile(start);
  dialog->setProperty("currentFolder", folder);
  if (!request.defaultName.empty()) {
    const QString file = QDir(folder.toLocalFile()).filePath(QString::fromStdString(request.defaultName));
    dialog->setProperty("selectedFile", QUrl::fromLocalFile(file));
  }
  QPointer<QObject> watched(dialog);
  auto* answer = new SavePanelAnswer(
      [this, watched](bool accepted) {
        // Drops an answer from a dialog that is no longer the one of the open request.
        if (watched != dialog_) return;
        std::optional<std::filesystem::path> path;
        if (accepted) {
          const QUrl chosen = watched->property("selectedFile").toUrl();
          // The non-native dialog gives a typed name as a bare absolute path.
          const QString local = chosen.isLocalFile()    ? chosen.toLocalFile()
                                : chosen.scheme().isEmpty() ? chosen.path()
                                                            : QString();
          // A URL with another scheme leaves local empty and a relative path fails this test; both
          // end as a cancel.
          if (local.startsWith(u'/')) path = std::filesystem::path(local.toStdString());
        }
        std::error_code error;
        // symlink_status does not follow links, so a link whose target is missing also counts as
        // existing and leads to the question. The error code overload reports failure without
        // throwing.
        if (path && std::filesystem::exists(std::filesystem::symlink_status(*path, error))) {
          askToReplace(*path);
          return;
        }
        finish(std::move(path));
      },
      dialog);
  // Connected before openOn, so an answer given while the dialog opens is not lost.
  QObject::connect(dialog, SIGNAL(accepted()), answer, SLOT(accepted()));
  QObject::connect(dialog, SIGNAL(rejected()), answer, SLOT(rejected()));
  dialogPopups_ = openOn(dialog, window_);
}

void QmlSavePanel::askToReplace(const std::filesystem::path& path) {
  QObject* question = createDialog(kReplaceSource, "ReplaceQuestion");
  if (question == nullptr) {
    // If the question cannot be asked the request ends as cancelled, and the existing file stays.
    finish(std::nullopt);
    return;
  }
  question_ = question;
  question->setProperty("text", QStringLiteral("\u201C%1\u201D already exists. Do you want to replace it?")
                                    .arg(QString::fromStdString(path.filename().string())));
  QPointer<QObject> watched(question);
  auto* answer = new SavePanelAnswer(
      [this, watched, path](bool replace) {
        // A single No can arrive twice, once from the button and once from the rejection. The
        // first answer clears question_, so a second is ignored.
        if (watched != question_) return;
        question_ = nullptr;
        release(watched, questionPopups_);
        if (replace) {
          // path is held by the handler, which stays alive here because release only schedules the
          // question's deletion.
          finish(path);
        } else if (dialog_ != nullptr) {
          // Back to the file dialog, for another name.
          QMetaObject::invokeMethod(dialog_, "open");
        }
      },
      question);
  QObject::connect(question, SIGNAL(answered(bool)), answer, SLOT(answered(bool)));
  questionPopups_ = openOn(question, window_);
}

void QmlSavePanel::finish(std::optional<std::filesystem::path> path) {
  if (QObject* question = std::exchange(question_, nullptr)) release(question, questionPopups_);
  // All state is moved out of the members before the completion runs, and nothing touches the
  // panel after it. The completion may therefore call choose again or destroy the panel.
  QObject* dialog = std::exchange(dialog_, nullptr);
  SavePanelCompletion done = std::exchange(done_, nullptr);
  if (dialog != nullptr) release(dialog, dialogPopups_);
  if (done) done(std::move(path));
}

}  // namespace halvern_ui

#include "qml_save_panel.moc"
