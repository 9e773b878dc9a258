// halvern/ui/persistencescanner/persistence_scanner_model.h
//
// The startup-item scanner page's view model over the application state: its five
// view-state values, the face (report, loading or empty), the switcher's sections with
// their counts, the summary strip, the controls' state, the rows of the shown list
// grouped by kind with their headers, the expanded row's cards and their actions, the
// guidance, the locations, the error and the banner. Everything is derived once per change
// of the report, the snapshot, the changed set, the inspections or the view state, never
// per read. Main thread only.
//
//   PersistenceScannerViewModel scanner;        // or PersistenceScannerViewModel { appState: … }
//   scanner.setAppStateObject(&state);
//   scanner.shown();                            // a fast scan while there is no report and none runs
//   scanner.selectSection("allItems");
//   scanner.toggleExpanded(id);                 // the row's cards in expandedCards
//   scanner.cardAction("loadDetails");          // an inspection of the first linked pid
#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/persistencescanner/persistence_scanner_logic.h"

namespace halvern_ui {
class AppState;
}

namespace halvern_ui::persistence {

class DesktopActions;

// The shown list's rows, by role: kind ("item"), itemId, section (the item's kind key) and
// fields (what the row draws). A list a few moves, insertions and removals away is applied
// step by step, so the view keeps its place; another, or a fresh one, resets.
class PersistenceRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { KindRole = Qt::UserRole + 1, IdRole, SectionRole, DataRole };
  struct Row {
    QString id;
    QString section;
    QVariantMap data;
    friend bool operator==(const Row&, const Row&) = default;
  };

  using QAbstractListModel::QAbstractListModel;

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

  // fresh: a new list whatever it holds (another section), shown from its start.
  void apply(std::vector<Row> next, bool fresh = false);
  [[nodiscard]] const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
};

class PersistenceScannerViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(bool hideAppleSigned READ hideAppleSigned WRITE setHideAppleSigned NOTIFY viewStateChanged)
  Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY viewStateChanged)
  Q_PROPERTY(QString selectedSection READ selectedSection NOTIFY viewStateChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY viewStateChanged)
  // "" while no row is expanded.
  Q_PROPERTY(QString expandedItemID READ expandedItemID WRITE setExpandedItemID NOTIFY viewStateChanged)
  // "report", "loading" or "empty".
  Q_PROPERTY(QString face READ face NOTIFY contentChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY contentChanged)
  Q_PROPERTY(bool hasError READ hasError NOTIFY contentChanged)
  Q_PROPERTY(bool showBanner READ showBanner NOTIFY contentChanged)
  // [{key, title, symbol, subtitle, count, selected}] in the switcher's order.
  Q_PROPERTY(QVariantList sections READ sections NOTIFY contentChanged)
  // The selected section is one of the three item lists.
  Q_PROPERTY(bool showsItemList READ showsItemList NOTIFY contentChanged)
  Q_PROPERTY(QString listTitle READ listTitle NOTIFY contentChanged)
  Q_PROPERTY(QString listEmptyTitle READ listEmptyTitle NOTIFY contentChanged)
  Q_PROPERTY(QString listEmptyDescription READ listEmptyDescription NOTIFY contentChanged)
  Q_PROPERTY(bool listIsEmpty READ listIsEmpty NOTIFY contentChanged)
  // "12 system entries hidden" above a shown list the hide switch thinned; "" otherwise.
  Q_PROPERTY(QString listHiddenText READ listHiddenText NOTIFY contentChanged)
  // What the switcher's numbers count, and the Summary's.
  Q_PROPERTY(QString countsNote READ countsNote NOTIFY contentChanged)
  // The shown list's rows, kind group by kind group.
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  // [{title, symbol, detail}]
  Q_PROPERTY(QVariantList guidance READ guidance NOTIFY contentChanged)
  Q_PROPERTY(QStringList scannedLocations READ scannedLocations NOTIFY contentChanged)
  // [{source, reason}]
  Q_PROPERTY(QVariantList degradedSources READ degradedSources NOTIFY contentChanged)
  // The strip: [{title, value, detail, tone}], six over every item of the report.
  Q_PROPERTY(QVariantList summaryCards READ summaryCards NOTIFY contentChanged)
  // {scanButtonsEnabled, showsSpinner, scannedText, showsFilterPicker, searchFieldMaxWidth, footnote}
  Q_PROPERTY(QVariantMap controls READ controls NOTIFY contentChanged)
  // [{value, title}], one per filter in its order.
  Q_PROPERTY(QVariantList filterSegments READ filterSegments CONSTANT)
  // The number of shown rows by kind key.
  Q_PROPERTY(QVariantMap groupCounts READ groupCounts NOTIFY contentChanged)
  // The expanded row's cards: [{title, symbol, entries: [{kind, label, value, monospaced,
  // action, enabled}]}]; empty while no row is expanded.
  Q_PROPERTY(QVariantList expandedCards READ expandedCards NOTIFY expandedCardsChanged)
  // Set while the view is off screen (a hidden tab, a minimised window): the model then
  // signals nothing and catches up once when shown again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)

 public:
  explicit PersistenceScannerViewModel(QObject* parent = nullptr);
  ~PersistenceScannerViewModel() override;

  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);

  [[nodiscard]] const PersistenceViewState& viewState() const { return viewState_; }
  // As of the last change; empty without a report.
  [[nodiscard]] const PersistenceScannerContent& content() const { return content_; }

  [[nodiscard]] bool hideAppleSigned() const { return viewState_.hideAppleSigned; }
  void setHideAppleSigned(bool hide);
  [[nodiscard]] QString filter() const;
  // An unknown raw value changes nothing.
  void setFilter(const QString& raw);
  [[nodiscard]] QString selectedSection() const;
  [[nodiscard]] QString searchText() const { return QString::fromStdString(viewState_.searchText); }
  void setSearchText(const QString& text);
  [[nodiscard]] QString expandedItemID() const;
  void setExpandedItemID(const QString& id);

  [[nodiscard]] QString face() const { return face_; }
  [[nodiscard]] QString errorText() const { return errorText_; }
  [[nodiscard]] bool hasError() const { return !errorText_.isEmpty(); }
  [[nodiscard]] bool showBanner() const { return showBanner_; }
  [[nodiscard]] QVariantList sections() const { return sections_; }
  [[nodiscard]] bool showsItemList() const;
  [[nodiscard]] QString listTitle() const;
  [[nodiscard]] QString listEmptyTitle() const;
  [[nodiscard]] QString listEmptyDescription() const;
  [[nodiscard]] bool listIsEmpty() const { return rows_.rowCount() == 0; }
  [[nodiscard]] QString listHiddenText() const;
  [[nodiscard]] QString countsNote() const;
  [[nodiscard]] PersistenceRowsModel* rows() { return &rows_; }
  [[nodiscard]] QVariantList guidance() const { return guidance_; }
  [[nodiscard]] QStringList scannedLocations() const { return scannedLocations_; }
  [[nodiscard]] QVariantList degradedSources() const { return degradedSources_; }
  [[nodiscard]] QVariantList summaryCards() const { return summaryCards_; }
  [[nodiscard]] QVariantMap controls() const { return controls_; }
  [[nodiscard]] QVariantList filterSegments() const;
  [[nodiscard]] QVariantMap groupCounts() const { return groupCounts_; }
  [[nodiscard]] QVariantList expandedCards() const { return expandedCards_; }

  // The desktop the cards' reveal, open and copy go to; none (the default) is this
  // machine's, made on first use. Not owned.
  void setDesktopActions(DesktopActions* desktop) { desktop_ = desktop; }
  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

  // The appear task: a fast scan when there is neither a report nor a running scan.
  // Before a state is set it runs once one is.
  Q_INVOKABLE void shown();
  // "Scan now": a fast scan.
  Q_INVOKABLE void scanNow();
  // Selects the section (also the selected one) and collapses the expanded row; an
  // unknown raw value changes nothing.
  Q_INVOKABLE void selectSection(const QString& raw);
  // A kind group's title: the kind's label.
  Q_INVOKABLE QString groupTitle(const QString& kind) const;
  // The scan buttons: refused while a scan runs.
  Q_INVOKABLE void runScan(bool deep);
  // A row header: expands the row, collapsing any other, or collapses it.
  Q_INVOKABLE void toggleExpanded(const QString& id);
  // A button of the expanded row's cards, by its action's raw value.
  Q_INVOKABLE void cardAction(const QString& action);

 Q_SIGNALS:
  void appStateChanged();
  void viewStateChanged();
  void contentChanged();
  void expandedCardsChanged();
  void restingChanged();

 private:
  // The state's report, copied, and the content over it.
  void takeReport();
  void rebuild();
  void applyRows(bool fresh = false);
  void rebuildControls();
  void rebuildCards();
  [[nodiscard]] const PersistenceItemModel* expandedItem() const;
  DesktopActions& desktop();

  QPointer<AppState> state_;
  bool shownWithoutState_ = false;
  PersistenceViewState viewState_;
  // The report the content indexes into, kept while it is the state's.
  std::shared_ptr<const PersistenceScanReportModel> report_;
  PersistenceScannerContent content_;
  QString face_ = QStringLiteral("empty");
  QString errorText_;
  bool showBanner_ = false;
  QVariantList sections_;
  QVariantList guidance_;
  QStringList scannedLocations_;
  QVariantList degradedSources_;
  PersistenceRowsModel rows_;
  QVariantList summaryCards_;
  QVariantMap controls_;
  QVariantMap groupCounts_;
  QVariantList expandedCards_;
  DesktopActions* desktop_ = nullptr;
  std::unique_ptr<DesktopActions> ownedDesktop_;
  RefreshGate gate_;
  // A report came while resting: the catch-up takes it from the state, which keeps it.
  bool reportOwed_ = false;
};

}  // namespace halvern_ui::persistence
