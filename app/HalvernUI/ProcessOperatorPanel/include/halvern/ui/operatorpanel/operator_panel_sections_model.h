// halvern/ui/operatorpanel/operator_panel_sections_model.h
//
// The operator panel's read-only sections as its view reads them: the entity's network
// connections and reputation, and for the selected pid its inspection, open files and
// sockets (filtered by the panel's filters), the last resource-holder lookup and its
// sample. It starts only the holder lookups; a reputation link opens through the
// injected opener, and only when it is the reputation service's own page. Each section
// signals only when what it reads changes: the connections and the reputation when the
// entity's own change, the pid's reports on a new selection or a new report of their
// kind (the open files also on a change of their filters), the holders on a new lookup.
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

#include "halvern/bindings/records.h"
#include "halvern/ui/design/design_tokens.h"

class QUrl;

namespace halvern_ui {

class AppState;
class ProcessOperatorPanelModel;

using UrlOpener = std::function<void(const QUrl&)>;

class OperatorPanelSectionsModel : public QObject {
  Q_OBJECT
  // {shown, detail, rows: [{protocol, endpoint, state}], more}
  Q_PROPERTY(QVariantMap networkConnections READ networkConnections NOTIFY networkConnectionsChanged)
  // {shown, verdict, cells: [{title, value}], status: {symbol, tone, text} | {}, link}
  Q_PROPERTY(QVariantMap reputation READ reputation NOTIFY reputationChanged)
  // {shown, pid, detail, cells, commandLine, bundle, signature, capabilities, startup,
  //  environment, libraries, safetyNotes}; the blocks are {} when left out.
  Q_PROPERTY(QVariantMap inspection READ inspection NOTIFY inspectionChanged)
  // {shown, pid, header, rows: [{id, fd, type, name, isSocket, help}]}
  Q_PROPERTY(QVariantMap openResources READ openResources NOTIFY openResourcesChanged)
  // {shape: "nothing" | "loading" | "error" | "report", error, summary,
  //  rows: [{id, command, pid, user, name}]}
  Q_PROPERTY(QVariantMap holders READ holders NOTIFY holdersChanged)
  // Why the last lookup asked for did not start, and where in the port text; empty when it
  // did. While it shows it follows the text, and goes once the text forms a lookup.
  Q_PROPERTY(QString holderQueryError READ holderQueryError NOTIFY holderQueryErrorChanged)
  // {shown, pid, header, summary, stacks: [SampledStack fields]}
  Q_PROPERTY(QVariantMap sample READ sample NOTIFY sampleChanged)
  // The ColourTokens of the "orange" tone (the safety notes) and of the socket rows' type.
  Q_PROPERTY(int orangeToken READ orangeToken CONSTANT)
  Q_PROPERTY(int socketToken READ socketToken CONSTANT)

 public:
  // state and panel must outlive the model. The opener starts as the desktop's handler.
  OperatorPanelSectionsModel(AppState& state, ProcessOperatorPanelModel& panel, QObject* parent = nullptr);

  void setUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }

  [[nodiscard]] static int orangeToken() { return static_cast<int>(ColourToken::orange); }
  [[nodiscard]] static int socketToken() { return static_cast<int>(ColourToken::blue); }

  [[nodiscard]] QVariantMap networkConnections() const;
  [[nodiscard]] QVariantMap reputation() const;
  [[nodiscard]] QVariantMap inspection() const;
  [[nodiscard]] QVariantMap openResources() const;
  [[nodiscard]] QVariantMap holders() const;
  [[nodiscard]] QString holderQueryError() const { return holderQueryError_; }
  [[nodiscard]] QVariantMap sample() const;

  // Looks up the panel's holder query; an empty one does nothing, an invalid one says why.
  Q_INVOKABLE void runHolderLookup();
  // Fills the lookup from an open-resource row and starts it when it forms a query.
  Q_INVOKABLE void pivotToHolders(const QString& name, const QString& resourceType, bool isSocket);
  // Opens the reputation link; any other URL is refused.
  Q_INVOKABLE bool openReputationLink(const QString& url);

 Q_SIGNALS:
  void networkConnectionsChanged();
  void reputationChanged();
  void inspectionChanged();
  void openResourcesChanged();
  void holdersChanged();
  void holderQueryErrorChanged();
  void sampleChanged();

 private:
  // The panel's entity came again: signals the sections whose own figures of it differ.
  void takeEntity();
  void setHolderQueryError(const QString& error);

  AppState& state_;
  ProcessOperatorPanelModel& panel_;
  UrlOpener opener_;
  QString holderQueryError_;
  // What the sections last showed of the entity.
  decltype(halvern_bindings::EntitySnapshot::network_connections) connections_;
  decltype(halvern_bindings::EntitySnapshot::binary_reputation) reputation_;
};

}  // namespace halvern_ui
