// halvern/ui/exportcontroller/save_panel.h
//
// Where the user picks the file an export goes to. The panel is asynchronous: the export
// builds its document first, shows the panel and writes once the panel answers with a
// path; a cancel answers with none and nothing is written.
//
//   QmlSavePanel panel(*qmlEngine(view), view->window());
//   panel.choose({.defaultName = "halvern-snapshot.json", .nameFilters = {"JSON (*.json)"}},
//                [text](std::optional<std::filesystem::path> path) {
//                  if (path) (void)writeExportFile(*path, text);
//                });
//
// The QML panel is a QtQuick.Dialogs FileDialog in save mode on the view's window.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

class QQmlEngine;
class QWindow;

namespace halvern_ui {

struct SavePanelRequest {
  std::string defaultName;
  // "JSON (*.json)": offered in this order; empty: any file.
  std::vector<std::string> nameFilters;
};

using SavePanelCompletion = std::function<void(std::optional<std::filesystem::path>)>;

class SavePanel {
 public:
  virtual ~SavePanel() = default;
  // Calls done exactly once, later, with the chosen path or none (cancelled). A second
  // request while one is open cancels the first.
  virtual void choose(const SavePanelRequest& request, SavePanelCompletion done) = 0;
};

// A FileDialog (fileMode: FileDialog.SaveFile) made in engine, shown on window (none:
// the dialog's own window). engine and window must outlive the panel.
class QmlSavePanel final : public SavePanel {
 public:
  QmlSavePanel(QQmlEngine& engine, QWindow* window);
  ~QmlSavePanel() override;
  QmlSavePanel(const QmlSavePanel&) = delete;
  QmlSavePanel& operator=(const QmlSavePanel&) = delete;

  void choose(const SavePanelRequest& request, SavePanelCompletion done) override;

  // The dialog of the open request, or null (for tests and views that style it).
  [[nodiscard]] QObject* dialog() const { return dialog_; }
  // The question whether to replace the chosen file that exists, while it is asked.
  [[nodiscard]] QObject* replaceQuestion() const { return question_; }

 private:
  // Creates a Quick Dialogs object from source; null (with a warning) when it cannot.
  QObject* createDialog(const char* source, const char* name);
  void askToReplace(const std::filesystem::path& path);
  void finish(std::optional<std::filesystem::path> path);

  QQmlEngine& engine_;
  QWindow* window_;
  QObject* dialog_ = nullptr;
  QObject* question_ = nullptr;
  // The popups the dialog and the question showed on window, which go with them.
  std::vector<QPointer<QObject>> dialogPopups_;
  std::vector<QPointer<QObject>> questionPopups_;
  SavePanelCompletion done_;
};

}  // namespace halvern_ui
