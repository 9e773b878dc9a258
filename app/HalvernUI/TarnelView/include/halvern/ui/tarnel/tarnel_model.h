// halvern/ui/tarnel/tarnel_model.h
//
// The Tarnel tab's view model over the application state. It holds the tab's own state
// (the compare times and the selected session), derives everything once per change of
// the snapshot, the persisted history, a cached report map or that state (the comparison
// only when the history, the compare times or the Tarnel entity change), and publishes
// the runtime summary, the session rows and the selected session's panel as lists
// applied row by row by id, never reset. The view makes it and it dies with the view.
// shown() is the appear task; while shown, a new snapshot validates the selection and a
// replaced history initialises the comparison. Main thread only.
//
//   TarnelModel { id: tarnel; appState: view.appState }
//   onVisibleChanged: visible ? tarnel.shown() : tarnel.hidden()
//   tarnel.selectSession(row.rowId)
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/mainlistview/monitor_rows_model.h"
#include "halvern/ui/processtreeview/process_tree_model.h"
#include "halvern/ui/tarnel/tarnel_derived.h"

namespace halvern_ui {
class AppState;
}

namespace halvern_ui::tarnel {

class TarnelModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  // Set while its view is off screen: new snapshots then wait until it shows again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)
  // The sections, or else the unavailable state.
  Q_PROPERTY(bool hasTarnel READ hasTarnel NOTIFY derivedChanged)
  // The capability's health word, or undefined without the capability or the Tarnel entity.
  Q_PROPERTY(QVariant summaryTrailing READ summaryTrailing NOTIFY derivedChanged)
  Q_PROPERTY(bool hasSessions READ hasSessions NOTIFY derivedChanged)
  // The selected session's id; empty for none.
  Q_PROPERTY(QString selectedSessionKey READ selectedSessionKey NOTIFY selectionChanged)
  // The panel of the selected session exists (its key names a listed session).
  Q_PROPERTY(bool hasSelectedSession READ hasSelectedSession NOTIFY derivedChanged)
  // {title, provider, hasProvider, statusText, statusTone, hasStatus} of the panel's header.
  Q_PROPERTY(QVariantMap panelHeader READ panelHeader NOTIFY derivedChanged)
  Q_PROPERTY(bool hasRootEntity READ hasRootEntity NOTIFY derivedChanged)
  Q_PROPERTY(halvern_ui::ProcessTreeInputs treeInputs READ treeInputs NOTIFY treeInputsChanged)
  // Capture times, or undefined.
  Q_PROPERTY(QVariant compareBeforeMillis READ compareBeforeMillis WRITE setCompareBeforeMillis NOTIFY derivedChanged)
  Q_PROPERTY(QVariant compareAfterMillis READ compareAfterMillis WRITE setCompareAfterMillis NOTIFY derivedChanged)
  // Rows {kind, rowId, rowData, selected}: cards {title, value, subtitle, samples, tone};
  // sessions {title, provider, hasProvider, statusText, statusTone, hasStatus,
  // approvalNeeded, sessionBadge, hasSessionBadge, workspace, hasWorkspace, pills,
  // detail, hasDetail, showNotice}; lines {label, value}; processes {title, pidText,
  // hasPid, ownerName, pills, cwd, hasCwd, detail, hasDetail}. Pills are [{label, tone}];
  // tones are ColourTokens.
  Q_PROPERTY(QAbstractItemModel* summaryCards READ summaryCards CONSTANT)
  Q_PROPERTY(QAbstractItemModel* sessions READ sessions CONSTANT)
  Q_PROPERTY(QAbstractItemModel* totalsCards READ totalsCards CONSTANT)
  Q_PROPERTY(QAbstractItemModel* detailLines READ detailLines CONSTANT)
  Q_PROPERTY(QAbstractItemModel* processes READ processes CONSTANT)
  // The later sections, each a map re-made with the derivation or with a change of the
  // Tarnel entity's analysis bookkeeping; sectionsChanged fires only when one of them
  // differs. Bodies: 0 nothing, 1 report, 2 error, 3 loading.
  // processTree {body, stats [{label, value}], reasons, hasReasons, roots (the tree's top, at most one)
  // and branches [{id, title, cpuText, countLine, badges, hasBadges}], errorText, updatedAt}; memory {captureEnabled,
  // body, errorText, note, regions [{regionType, bytes}], updatedAt}; compare
  // {showPickers, choices [{millis, label}], hasReport, window, linkedLine}; forensics
  // {profileEnabled, wakeupEnabled, profileUpdatedAt, profile, wakeup}, each block {body,
  // lead, hasLead, stacks [SampledStackLines maps], caveats, hasCaveats}.
  Q_PROPERTY(QVariantMap processTree READ processTree NOTIFY sectionsChanged)
  Q_PROPERTY(QVariantMap memory READ memory NOTIFY sectionsChanged)
  Q_PROPERTY(QVariantMap compare READ compare NOTIFY sectionsChanged)
  Q_PROPERTY(QVariantMap forensics READ forensics NOTIFY sectionsChanged)
  // The sections' lists, rows applied by id like the summary cards, so a delegate lives
  // across snapshots that only change its figures. memoryCards and deltaCards are cards
  // {title, value, subtitle, samples, tone} (a delta card's value is the change and its
  // subtitle the from-to line); forensicsRows {id, title, detail, tone, time, hasTime}.
  Q_PROPERTY(QAbstractItemModel* memoryCards READ memoryCards CONSTANT)
  Q_PROPERTY(QAbstractItemModel* deltaCards READ deltaCards CONSTANT)
  Q_PROPERTY(QAbstractItemModel* forensicsRows READ forensicsRows CONSTANT)
  // The leading waiting sessions, as session rows.
  Q_PROPERTY(QAbstractItemModel* approvals READ approvals CONSTANT)
  Q_PROPERTY(int approvalCount READ approvalCount NOTIFY sectionsChanged)
  // {id, title, detail, tone, footer}
  Q_PROPERTY(QAbstractItemModel* recommendations READ recommendations CONSTANT)
  // The first ten: {id, title, detail, hasDetail, time, tone}
  Q_PROPERTY(QAbstractItemModel* recentChanges READ recentChanges CONSTANT)
  Q_PROPERTY(QString capabilityDetail READ capabilityDetail NOTIFY derivedChanged)
  Q_PROPERTY(QVariantList links READ links NOTIFY linksChanged)

 public:
  explicit TarnelModel(QObject* parent = nullptr);
  ~TarnelModel() override;

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);

  [[nodiscard]] const TarnelDerived& derived() const { return derived_; }
  [[nodiscard]] const TarnelViewState& viewState() const { return view_; }
  [[nodiscard]] bool isShown() const { return shown_; }

  [[nodiscard]] bool hasTarnel() const { return derived_.tarnelEntity.has_value(); }
  [[nodiscard]] QVariant summaryTrailing() const { return summaryTrailing_; }
  [[nodiscard]] bool hasSessions() const { return !derived_.sessionSummaries.empty(); }
  [[nodiscard]] QString selectedSessionKey() const;
  [[nodiscard]] bool hasSelectedSession() const { return derived_.selectedSession() != nullptr; }
  [[nodiscard]] QVariantMap panelHeader() const { return panelHeader_; }
  [[nodiscard]] bool hasRootEntity() const { return hasRootEntity_; }
  [[nodiscard]] const ProcessTreeInputs& treeInputs() const { return treeInputs_; }
  [[nodiscard]] QVariant compareBeforeMillis() const;
  [[nodiscard]] QVariant compareAfterMillis() const;
  void setCompareBeforeMillis(const QVariant& millis);
  void setCompareAfterMillis(const QVariant& millis);
  [[nodiscard]] MonitorRowsModel* summaryCards() { return &summaryCards_; }
  [[nodiscard]] MonitorRowsModel* sessions() { return &sessions_; }
  [[nodiscard]] MonitorRowsModel* totalsCards() { return &totalsCards_; }
  [[nodiscard]] MonitorRowsModel* detailLines() { return &detailLines_; }
  [[nodiscard]] MonitorRowsModel* processes() { return &processes_; }

  // The appear task: a forced history load while none is loaded or loading, the forced
  // static analysis of the Tarnel entity when there is one, the comparison's and the
  // selection's checks; then the reactions run until hidden(). Before a state is set it
  // runs once one is. While shown, a snapshot whose Tarnel entity has no tree report,
  // no tree error and no tree request running asks for the analysis too.
  Q_INVOKABLE void shown();
  Q_INVOKABLE void hidden();
  // Pressing a row: selects the session (again, when it already is).
  Q_INVOKABLE void selectSession(const QString& id);

  [[nodiscard]] QVariantMap processTree() const { return processTree_; }
  [[nodiscard]] QVariantMap memory() const { return memory_; }
  [[nodiscard]] QVariantMap compare() const { return compare_; }
  [[nodiscard]] QVariantMap forensics() const { return forensics_; }
  [[nodiscard]] MonitorRowsModel* approvals() { return &approvals_; }
  [[nodiscard]] int approvalCount() const { return approvalCount_; }
  [[nodiscard]] MonitorRowsModel* memoryCards() { return &memoryCards_; }
  [[nodiscard]] MonitorRowsModel* deltaCards() { return &deltaCards_; }
  [[nodiscard]] MonitorRowsModel* forensicsRows() { return &forensicsRows_; }
  [[nodiscard]] MonitorRowsModel* recommendations() { return &recommendations_; }
  [[nodiscard]] MonitorRowsModel* recentChanges() { return &recentChanges_; }
  [[nodiscard]] QString capabilityDetail() const;
  [[nodiscard]] QVariantList links() const { return links_; }

  // The buttons: each asks the application state for the Tarnel entity's analysis; a
  // press while the same analysis still runs does nothing.
  Q_INVOKABLE void refreshTree();
  Q_INVOKABLE void captureMemory();
  Q_INVOKABLE void runProfile();
  Q_INVOKABLE void sampleWakeups();

  // Opens one of the links by its index: its address is a build constant.
  using UrlOpener = std::function<bool(const QUrl&)>;
  void setUrlOpener(UrlOpener opener);
  // The addresses the links are made of: the build's constants unless set here.
  void setLinkAddresses(std::string productUrl, std::string sourceUrl);
  Q_INVOKABLE void openLink(int index);

  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

 Q_SIGNALS:
  void appStateChanged();
  void restingChanged();
  void derivedChanged();
  void selectionChanged();
  void treeInputsChanged();
  void sectionsChanged();
  void linksChanged();

 private:
  void snapshotArrived();
  void requestMissingTree();
  void historyReplaced();
  void rederive();
  void derive();
  void publish();
  void publishTree();
  void publishSections();
  void analysisStateChanged(const QString& key);

  QPointer<AppState> state_;
  TarnelViewState view_;
  TarnelDerived derived_;
  bool shown_ = false;
  bool shownWithoutState_ = false;
  std::uint64_t lastSequence_ = 0;
  std::optional<std::string> publishedKey_;
  // The Sessions card's samples, counted again only when the history is replaced.
  std::optional<std::vector<double>> sessionsSamples_;
  // What derived_'s comparison was made from besides the history: it is kept across
  // snapshots and made again for a replaced history, other compare times or another
  // Tarnel entity.
  struct ComparisonKey {
    std::optional<std::string> entityId;
    std::optional<std::uint64_t> beforeMillis;
    std::optional<std::uint64_t> afterMillis;
    friend bool operator==(const ComparisonKey&, const ComparisonKey&) = default;
  };
  std::optional<ComparisonKey> comparedWith_;
  QVariant summaryTrailing_;
  QVariantMap panelHeader_;
  bool hasRootEntity_ = false;
  ProcessTreeInputs treeInputs_;
  // What the tree was built from: the snapshot and the session.
  std::uint64_t treeSequence_ = 0;
  std::string treeSession_;
  bool treeBuilt_ = false;
  MonitorRowsModel summaryCards_;
  MonitorRowsModel sessions_;
  MonitorRowsModel totalsCards_;
  MonitorRowsModel detailLines_;
  MonitorRowsModel processes_;
  QVariantMap processTree_;
  QVariantMap memory_;
  QVariantMap compare_;
  QVariantMap forensics_;
  MonitorRowsModel memoryCards_;
  MonitorRowsModel deltaCards_;
  MonitorRowsModel forensicsRows_;
  MonitorRowsModel approvals_;
  int approvalCount_ = 0;
  MonitorRowsModel recommendations_;
  MonitorRowsModel recentChanges_;
  UrlOpener urlOpener_;
  std::vector<std::string> linkUrls_;
  QVariantList links_;
  RefreshGate gate_;
};

}  // namespace halvern_ui::tarnel
