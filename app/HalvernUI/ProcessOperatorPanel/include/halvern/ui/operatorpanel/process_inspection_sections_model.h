// halvern/ui/operatorpanel/process_inspection_sections_model.h
//
// The operator panel's read-only sections as its view reads them: the entity's network
// connections and reputation, and for the selected pid its inspection, open files and
// sockets (filtered by the panel's filters), the last resource-holder lookup and its
// sample. It starts only the holder lookups; a reputation link opens through the
// injected opener, and only when it is the reputation service's own page.
//
//   auto& sections = panel.sections();
//   sections.setUrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });
//   sections.runHolderLookup();        // the panel's holder query and mode
//
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QUrl;

namespace halvern_ui {

class AppState;
class ProcessOperatorPanelModel;

using UrlOpener = std::function<void(const QUrl&)>;

class ProcessInspectionSectionsModel : public QObject {
  Q_OBJECT
  // {shown, detail, rows: [{protocol, endpoint, state}], more}
  Q_PROPERTY(QVariantMap networkConnections READ networkConnections NOTIFY changed)
  // {shown, verdict, cells: [{title, value}], status: {symbol, tone, text} | {}, link}
  Q_PROPERTY(QVariantMap reputation READ reputation NOTIFY changed)
  // {shown, pid, detail, cells, commandLine, bundle, signature, capabilities, startup,
  //  environment, libraries, safetyNotes}; the blocks are {} when left out.
  Q_PROPERTY(QVariantMap inspection READ inspection NOTIFY changed)
  // {shown, pid, header, rows: [{id, fd, type, name, isSocket, help}]}
  Q_PROPERTY(QVariantMap openResources READ openResources NOTIFY changed)
  // {shape: "nothing" | "loading" | "error" | "report", error, summary,
  //  rows: [{id, command, pid, user, name}]}
  Q_PROPERTY(QVariantMap holders READ holders NOTIFY changed)
  // {shown, pid, header, summary, stacks: [SampledStack fields]}
  Q_PROPERTY(QVariantMap sample READ sample NOTIFY changed)

 public:
  // state and panel must outlive the model. The opener starts as the desktop's handler.
  ProcessInspectionSectionsModel(AppState& state, ProcessOperatorPanelModel& panel, QObject* parent = nullptr);

  void setUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }

  [[nodiscard]] QVariantMap networkConnections() const;
  [[nodiscard]] QVariantMap reputation() const;
  [[nodiscard]] QVariantMap inspection() const;
  [[nodiscard]] QVariantMap openResources() const;
  [[nodiscard]] QVariantMap holders() const;
  [[nodiscard]] QVariantMap sample() const;

  // Looks up the panel's holder query; an empty or invalid one does nothing.
  Q_INVOKABLE void runHolderLookup();
  // Fills the lookup from an open-resource row and starts it when it forms a query.
  Q_INVOKABLE void pivotToHolders(const QString& name, const QString& resourceType, bool isSocket);
  // Opens the reputation link; any other URL is refused.
  Q_INVOKABLE bool openReputationLink(const QString& url);

 Q_SIGNALS:
  void changed();

 private:
  AppState& state_;
  ProcessOperatorPanelModel& panel_;
  UrlOpener opener_;
};

}  // namespace halvern_ui
