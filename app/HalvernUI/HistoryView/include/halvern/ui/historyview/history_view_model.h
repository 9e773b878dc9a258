// halvern/ui/historyview/history_view_model.h
//
// The History page's view model over the application state and the settings store: the
// selected range and the page's flags, the face the content takes (loading, unavailable or
// the blocks), the five graph descriptors, the recurring entities, the load-more row, the
// store coverage and the list of blocks the page's ListView draws. The derivation of the
// loaded snapshots runs on a GuardedJob keyed by the snapshots' token, so content always
// belongs to the snapshots loaded when it was derived. Main thread only.
//
//   HistoryViewModel model;                 // HistoryViewModel { appState: …; settings: … }
//   model.setAppStateObject(&state);
//   model.appear();                         // the window, then visible: a forced load
//   model.setRange(604800);                 // "7d"
//   model.disappear();                      // loads stop, a derivation in flight is dropped
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/historyview/history_derived.h"
#include "halvern/ui/historyview/history_view_texts.h"
#include "halvern/ui/jobs/guarded_job.h"

namespace halvern_ui {

class AppState;
class SettingsStore;

// The page's rows, applied by kind and id: rows that stay keep their delegates.
class HistoryBlocksModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { KindRole = Qt::UserRole + 1, IdRole, DataRole };
  struct Block {
    QString kind;
    QString id;
    QVariantMap data;
    friend bool operator==(const Block&, const Block&) = default;
  };

  using QAbstractListModel::QAbstractListModel;
  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  void apply(std::vector<Block> next);
  [[nodiscard]] const std::vector<Block>& blocks() const { return blocks_; }

 private:
  std::vector<Block> blocks_;
};

class HistoryViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY settingsChanged)
  // [{value: seconds, title: "1h"}] in picker order.
  Q_PROPERTY(QVariantList rangeOptions READ rangeOptions CONSTANT)
  Q_PROPERTY(double rangeSeconds READ rangeSeconds NOTIFY rangeChanged)
  Q_PROPERTY(bool showClearHistoryConfirmation READ showClearHistoryConfirmation WRITE setShowClearHistoryConfirmation NOTIFY flagsChanged)
  Q_PROPERTY(bool showAllEntities READ showAllEntities WRITE setShowAllEntities NOTIFY flagsChanged)
  Q_PROPERTY(bool showEntityDetailsInSafeMode READ showEntityDetailsInSafeMode WRITE setShowEntityDetailsInSafeMode NOTIFY flagsChanged)
  Q_PROPERTY(bool showChangeDetailsInSafeMode READ showChangeDetailsInSafeMode WRITE setShowChangeDetailsInSafeMode NOTIFY flagsChanged)
  Q_PROPERTY(bool historyDerivedIsLoading READ historyDerivedIsLoading NOTIFY pageChanged)
  Q_PROPERTY(QString historyDerivationToken READ historyDerivationToken NOTIFY pageChanged)
  // "loading", "unavailable" or "blocks".
  Q_PROPERTY(QString contentFace READ contentFace NOTIFY pageChanged)
  // Reload and Clear: off while either load runs.
  Q_PROPERTY(bool buttonsEnabled READ buttonsEnabled NOTIFY pageChanged)
  Q_PROPERTY(QString loadingDescription READ loadingDescription NOTIFY pageChanged)
  Q_PROPERTY(QString loadingSummaryLine READ loadingSummaryLine NOTIFY pageChanged)
  Q_PROPERTY(QString unavailableDescription READ unavailableDescription NOTIFY pageChanged)
  // [{title, subtitle, samples, tone (ColourToken), format (HistoryValueFormat)}], five.
  // Signalled only when a graph's texts or samples change, so the cards are not rebuilt
  // (and drawn in again) for every change of a loading flag.
  Q_PROPERTY(QVariantList graphs READ graphs NOTIFY graphsChanged)
  // Epoch milliseconds, shared by the five graphs.
  Q_PROPERTY(QList<qreal> graphTimestamps READ graphTimestamps NOTIFY graphsChanged)
  Q_PROPERTY(bool safeMode READ safeMode NOTIFY pageChanged)
  Q_PROPERTY(int recurringEntityCount READ recurringEntityCount NOTIFY pageChanged)
  Q_PROPERTY(QString recurringCaption READ recurringCaption NOTIFY pageChanged)
  Q_PROPERTY(QString showAllText READ showAllText NOTIFY pageChanged)
  // "progress", "button" or "none".
  Q_PROPERTY(QString loadMoreFace READ loadMoreFace NOTIFY pageChanged)
  // [{label, value}], nine.
  Q_PROPERTY(QVariantList coverageRows READ coverageRows NOTIFY pageChanged)
  // Empty without a status.
  Q_PROPERTY(QString loadStatusText READ loadStatusText NOTIFY pageChanged)
  Q_PROPERTY(QAbstractItemModel* blocks READ blocks CONSTANT)
  // Set while the view is off screen (a hidden tab, a minimised window): the model then
  // signals nothing and catches up once when shown again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)
  // The change notes and the comparison, signalled only when what they show changes.
  // [{id, name, time, summary}], newest first.
  Q_PROPERTY(QVariantList changeNotes READ changeNotes NOTIFY comparisonChanged)
  Q_PROPERTY(QString changeNotesCaption READ changeNotesCaption NOTIFY comparisonChanged)
  // "loading", "diff" or "message".
  Q_PROPERTY(QString comparisonFace READ comparisonFace NOTIFY comparisonChanged)
  Q_PROPERTY(QString comparisonMessage READ comparisonMessage NOTIFY comparisonChanged)
  Q_PROPERTY(QString comparisonSpanLabel READ comparisonSpanLabel NOTIFY comparisonChanged)
  // The pickers: [label] oldest first, keyed by index (two choices may share a time), and
  // the index each shows (-1: none).
  Q_PROPERTY(QStringList compareOptions READ compareOptions NOTIFY comparisonChanged)
  Q_PROPERTY(int compareBeforeIndex READ compareBeforeIndex NOTIFY comparisonChanged)
  Q_PROPERTY(int compareAfterIndex READ compareAfterIndex NOTIFY comparisonChanged)
  Q_PROPERTY(QString diffHostSummary READ diffHostSummary NOTIFY comparisonChanged)
  Q_PROPERTY(QString diffEntitySummary READ diffEntitySummary NOTIFY comparisonChanged)
  // [{title, tone (ColourToken), samples, deltaLabel, rangeLabel}]
  Q_PROPERTY(QVariantList deltaCards READ deltaCards NOTIFY comparisonChanged)
  // "<before> → <after>"
  Q_PROPERTY(QString diffTimesLabel READ diffTimesLabel NOTIFY comparisonChanged)
  // [{entityId, displayName, summary, recentChange}], at most six.
  Q_PROPERTY(QVariantList entityDeltas READ entityDeltas NOTIFY comparisonChanged)

 public:
  explicit HistoryViewModel(QObject* parent = nullptr);
  ~HistoryViewModel() override;

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QObject* settingsObject() const;
  void setSettingsObject(QObject* settings);
  // Where derivations run (default: backgroundJobExecutor()); a run in flight is dropped.
  void setExecutor(JobExecutor& executor);
  // The comparison choices' time texts (default: LocalDateTexts).
  void setTimeLabel(HistoryTimeLabel label) { timeLabel_ = std::move(label); }

  [[nodiscard]] static QVariantList rangeOptions();
  [[nodiscard]] HistoryRangePreset range() const { return range_; }
  [[nodiscard]] double rangeSeconds() const { return historyRangeRawValue(range_); }
  [[nodiscard]] bool showClearHistoryConfirmation() const { return showClearHistoryConfirmation_; }
  void setShowClearHistoryConfirmation(bool value);
  [[nodiscard]] bool showAllEntities() const { return showAllEntities_; }
  void setShowAllEntities(bool value);
  [[nodiscard]] bool showEntityDetailsInSafeMode() const { return showEntityDetailsInSafeMode_; }
  void setShowEntityDetailsInSafeMode(bool value);
  [[nodiscard]] bool showChangeDetailsInSafeMode() const { return showChangeDetailsInSafeMode_; }
  void setShowChangeDetailsInSafeMode(bool value);
  [[nodiscard]] bool historyDerivedIsLoading() const { return derivedIsLoading_; }
  [[nodiscard]] bool derivationRunning() const;
  [[nodiscard]] const HistoryDerivedContent& derivedContent() const { return derived_; }
  [[nodiscard]] QString historyDerivationToken() const;

  [[nodiscard]] HistoryContentFace face() const;
  [[nodiscard]] QString contentFace() const;
  [[nodiscard]] bool buttonsEnabled() const;
  [[nodiscard]] QString loadingDescription() const;
  [[nodiscard]] QString loadingSummaryLine() const;
  [[nodiscard]] QString unavailableDescription() const;
  [[nodiscard]] std::vector<HistoryGraphDescriptor> graphDescriptors() const;
  [[nodiscard]] QVariantList graphs() const { return graphs_; }
  [[nodiscard]] QList<qreal> graphTimestamps() const { return graphTimestamps_; }
  [[nodiscard]] bool safeMode() const;
  [[nodiscard]] int recurringEntityCount() const { return static_cast<int>(derived_.historicalEntities.size()); }
  [[nodiscard]] QString recurringCaption() const;
  [[nodiscard]] QString showAllText() const;
  // The entities the list shows now: none while safe mode keeps them closed.
  [[nodiscard]] std::size_t shownEntityCount() const;
  [[nodiscard]] HistoryLoadMoreFace loadMoreRow() const;
  [[nodiscard]] QString loadMoreFace() const;
  [[nodiscard]] std::vector<HistoryCoverageRow> coverage() const;
  [[nodiscard]] QVariantList coverageRows() const;
  [[nodiscard]] QString loadStatusText() const;
  [[nodiscard]] HistoryBlocksModel* blocks() { return &blocks_; }

  [[nodiscard]] QVariantList changeNotes() const { return comparison_.value(QStringLiteral("changeNotes")).toList(); }
  [[nodiscard]] QString changeNotesCaption() const { return comparisonText("changeNotesCaption"); }
  [[nodiscard]] QString comparisonFace() const { return comparisonText("face"); }
  [[nodiscard]] QString comparisonMessage() const { return comparisonText("message"); }
  [[nodiscard]] QString comparisonSpanLabel() const { return comparisonText("spanLabel"); }
  [[nodiscard]] QStringList compareOptions() const { return comparison_.value(QStringLiteral("options")).toStringList(); }
  [[nodiscard]] int compareBeforeIndex() const { return comparison_.value(QStringLiteral("beforeIndex"), -1).toInt(); }
  [[nodiscard]] int compareAfterIndex() const { return comparison_.value(QStringLiteral("afterIndex"), -1).toInt(); }
  [[nodiscard]] QString diffHostSummary() const { return comparisonText("hostSummary"); }
  [[nodiscard]] QString diffEntitySummary() const { return comparisonText("entitySummary"); }
  [[nodiscard]] QVariantList deltaCards() const { return comparison_.value(QStringLiteral("cards")).toList(); }
  [[nodiscard]] QString diffTimesLabel() const { return comparisonText("times"); }
  [[nodiscard]] QVariantList entityDeltas() const { return comparison_.value(QStringLiteral("entities")).toList(); }

  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

  // The view's lifecycle and its actions.
  Q_INVOKABLE void appear();
  Q_INVOKABLE void disappear();
  Q_INVOKABLE void setRange(double seconds);
  Q_INVOKABLE void reload();
  Q_INVOKABLE void loadMore();
  Q_INVOKABLE void showAll() { setShowAllEntities(true); }
  Q_INVOKABLE void confirmClear();
  Q_INVOKABLE QString formatGraphValue(int format, double value) const;
  // The picked choice's time into the application state, then a diff of 12 entities.
  Q_INVOKABLE void setCompareBefore(int index);
  Q_INVOKABLE void setCompareAfter(int index);
  Q_INVOKABLE void focusInMonitor(const QString& entityId);

  // Starts a derivation of the loaded snapshots (none when there are none).
  void recomputeDerivedContent();

 Q_SIGNALS:
  void appStateChanged();
  void settingsChanged();
  void rangeChanged();
  void flagsChanged();
  void pageChanged();
  void graphsChanged();
  void comparisonChanged();
  void restingChanged();

 private:
  // A change of what only the blocks and the page's texts read (the loading flags, the
  // status, the page's flags, safe mode).
  void observedChanged();
  // A change of the derived content, the range, the snapshots or the state: the graphs and
  // the comparison too.
  void contentInputsChanged();
  void snapshotsChanged();
  // What new snapshots change: a new derivation when they need one, else the page.
  void followSnapshots();
  void rebuildBlocks();
  void refreshGraphs();
  void refreshComparison();
  [[nodiscard]] QString comparisonText(const char* key) const { return comparison_.value(QLatin1String(key)).toString(); }
  void applyDerived(HistoryDerivedContent content, std::size_t snapshotCount, std::int64_t startedNanos);

  QPointer<AppState> state_;
  QPointer<SettingsStore> settings_;
  std::vector<QMetaObject::Connection> connections_;
  std::unique_ptr<GuardedJob<HistoryDerivedContent>> job_;
  HistoryTimeLabel timeLabel_;
  QElapsedTimer clock_;
  bool shown_ = false;
  QString keyedToken_;

  HistoryRangePreset range_ = HistoryRangePreset::lastHour;
  bool showClearHistoryConfirmation_ = false;
  bool showAllEntities_ = false;
  bool showEntityDetailsInSafeMode_ = false;
  bool showChangeDetailsInSafeMode_ = false;
  HistoryDerivedContent derived_;
  bool derivedIsLoading_ = false;
  HistoryBlocksModel blocks_;
  RefreshGate gate_;
  QVariantList graphs_;
  QList<qreal> graphTimestamps_;
  QVariantMap comparison_;
};

}  // namespace halvern_ui
