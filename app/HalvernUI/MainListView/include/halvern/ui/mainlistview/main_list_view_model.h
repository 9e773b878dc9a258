// halvern/ui/mainlistview/main_list_view_model.h
//
// The Monitor tab's view state over the application state and the settings: selection,
// search, origin filter, sort key, mode, keyboard cursor, the grouping cache with its
// background grouping, the burden leaders and the rows on screen. Main thread only,
// except the grouping job, which gets copies and touches nothing of the model.
//
//   MainListViewModel model(state, &settings);      // or MainListViewModel { appState: … } in QML
//   model.setOnScreen(true);                          // groups, applies a focus request
//   model.setSortKey("cpu");
//   model.visibleEntityIDs();                         // the rows' order, leaders first
//   model.handleKey("j");                             // moves the cursor and selects
//
// Derived values are computed on first read and kept until one of their inputs changes
// (a snapshot, the advanced filter result, a view-state field, the grouping result).
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "halvern/bindings/records.h"
#include "halvern/ui/appstate/main_thread_task.h"
#include "halvern/ui/common/captured_row.h"
#include "halvern/ui/design/refresh_gate.h"
#include "halvern/ui/mainlistview/advanced_filter_model.h"
#include "halvern/ui/mainlistview/monitor_list_model.h"
#include "halvern/ui/mainlistview/monitor_metric_cards.h"
#include "halvern/ui/mainlistview/monitor_search.h"
#include "halvern/ui/mainlistview/monitor_side_panel_model.h"
#include "halvern/ui/mainlistview/process_origin.h"
#include "halvern/ui/operatorinsights/operator_insights.h"
#include "halvern/ui/reports/process_operator_request.h"

namespace halvern_ui {

class AppState;
class FileManagerReveal;
class MonitorRowsModel;
class SettingsStore;

using halvern_bindings::EntitySnapshot;
using halvern_bindings::SystemSnapshot;
using EntityList = std::vector<EntitySnapshot>;
using OptionalEntity = std::optional<EntitySnapshot>;
using OptionalOperatorRequest = std::optional<ProcessOperatorRequest>;

// --- Keyboard navigation -------------------------------------------------------------

enum class NavigationKey { moveDown, moveUp, selectCurrent, escape };
struct NavigationResult {
  bool handled = false;
  int focusedIndex = 0;
  bool selectAtCursor = false;   // the id at focusedIndex becomes the selection
  bool clearSelection = false;
  friend bool operator==(const NavigationResult&, const NavigationResult&) = default;
};
// f: the cursor, n: the number of visible rows.
[[nodiscard]] NavigationResult navigate(NavigationKey key, int f, int n, bool hasSelection);
// The cursor after the row count changed to n.
[[nodiscard]] int clampedFocusedIndex(int f, int n);

// --- Burden leaders ------------------------------------------------------------------

// The entities of buildBurdenLeaders' rows (operator_insights.h) among filtered, each
// once at its first place.
[[nodiscard]] EntityList burdenLeaderEntities(const SystemSnapshot& snapshot, std::span<const EntitySnapshot> filtered);

// --- List stages and keys ------------------------------------------------------------

[[nodiscard]] EntityList applyAdvancedFilter(std::span<const EntitySnapshot> entities,
                                             const std::optional<std::set<std::string>>& ids);
[[nodiscard]] EntityList applyOriginFilter(std::span<const EntitySnapshot> entities, ProcessOriginFilter filter,
                                           const ProcessOriginClassifier& classifier = standardProcessOriginClassifier());
[[nodiscard]] std::string trimmedQuery(std::string_view text);
[[nodiscard]] std::optional<GroupingCacheKey> groupingCacheKey(ListMode mode, const SystemSnapshot& snapshot,
                                                               std::string_view searchText, ProcessOriginFilter origin,
                                                               SortKey sortKey,
                                                               const std::optional<std::set<std::string>>& filterIds);
// "flat", or "sequence|query|origin|sort"; the filter signature is not part of it.
[[nodiscard]] std::string groupingTaskToken(const std::optional<GroupingCacheKey>& key);

// The thermal banner's tone: none without a forecast; error for serious and critical,
// else warning.
[[nodiscard]] std::optional<int> thermalForecastTone(const SystemSnapshot& snapshot);

// --- Grouping executor ---------------------------------------------------------------

// Runs the grouping job off the main thread and hands its result back on it.
class GroupingExecutor {
 public:
  using Job = std::function<std::vector<EntityGroup>()>;
  using Done = std::function<void(std::vector<EntityGroup>)>;
  virtual ~GroupingExecutor() = default;
  // done runs on context's thread, unless context is gone by then.
  virtual void run(Job job, QObject* context, Done done) = 0;
};
// QtConcurrent on a pool of one low-priority thread, shared by the process.
[[nodiscard]] GroupingExecutor& backgroundGroupingExecutor();

// The job of a grouping: search, group, sort.
[[nodiscard]] std::vector<EntityGroup> groupEntities(std::shared_ptr<const EntityList> entities, const std::string& query,
                                                     SortKey sortKey, std::uint64_t sequence);

// --- The view model ------------------------------------------------------------------

class MainListViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* appState READ appStateObject WRITE setAppStateObject NOTIFY appStateChanged)
  Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettingsObject NOTIFY settingsChanged)
  Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
  // Set while the view is off screen (another tab, a minimised window): the snapshots that
  // come meanwhile change nothing it shows, nor the detail pane's, until it shows again.
  Q_PROPERTY(bool resting READ resting WRITE setResting NOTIFY restingChanged)
  Q_PROPERTY(QString selectedEntityID READ selectedEntityIDText NOTIFY selectedEntityIDChanged)
  Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectedEntityIDChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
  // Why the search text cannot be read, and where; empty for a query that reads. The rows
  // stay those of the last query that did.
  Q_PROPERTY(QString searchError READ searchError NOTIFY searchErrorChanged)
  Q_PROPERTY(QString originFilter READ originFilterText WRITE setOriginFilterText NOTIFY originFilterChanged)
  Q_PROPERTY(QString originMenuLabel READ originMenuLabel NOTIFY originFilterChanged)
  Q_PROPERTY(QString sortKey READ sortKeyText WRITE setSortKeyText NOTIFY sortKeyChanged)
  Q_PROPERTY(QString sortTitle READ sortTitle NOTIFY sortKeyChanged)
  Q_PROPERTY(int focusedIndex READ focusedIndex WRITE setFocusedIndex NOTIFY focusedIndexChanged)
  Q_PROPERTY(QString listMode READ listModeText WRITE setListModeText NOTIFY listModeChanged)
  Q_PROPERTY(bool isGrouping READ isGrouping NOTIFY isGroupingChanged)
  // A grouping still running after a pause (each refresh's own is over well before it):
  // what the indicator shows. The pause is timed here, as a QML Timer would start the
  // window's animation clock, and with it a frame, on every refresh.
  Q_PROPERTY(bool isGroupingLong READ isGroupingLong NOTIFY isGroupingLongChanged)
  Q_PROPERTY(bool searchFieldFocused READ searchFieldFocused WRITE setSearchFieldFocused NOTIFY searchFieldFocusedChanged)
  Q_PROPERTY(OptionalOperatorRequest processOperatorRequest READ processOperatorRequest NOTIFY processOperatorRequestChanged)
  Q_PROPERTY(OptionalEntity selectedEntity READ selectedEntity NOTIFY selectedEntityChanged)
  // The current snapshot holds the selected entity: the side panel shows.
  Q_PROPERTY(bool hasSelectedEntity READ hasSelectedEntity NOTIFY selectedEntityChanged)
  Q_PROPERTY(EntityList sidePanelProcessEntities READ sidePanelProcessEntities NOTIFY selectedEntityChanged)
  Q_PROPERTY(bool listEmpty READ listEmpty NOTIFY rowsChanged)
  Q_PROPERTY(int visibleCount READ visibleCount NOTIFY rowsChanged)
  // No row under "All processes" (its header still shows).
  Q_PROPERTY(bool allProcessesEmpty READ allProcessesEmpty NOTIFY rowsChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ rowsModel CONSTANT)
  Q_PROPERTY(QVariantMap thermalBanner READ thermalBanner NOTIFY thermalBannerChanged)
  Q_PROPERTY(QString contentLayout READ contentLayout NOTIFY contentLayoutChanged)
  Q_PROPERTY(QVariantList sortMenu READ sortMenu NOTIFY sortKeyChanged)
  Q_PROPERTY(QVariantList originMenu READ originMenu NOTIFY originFilterChanged)
  // The side panel and the advanced filter, made with the state and kept while it stays.
  Q_PROPERTY(QObject* sidePanel READ sidePanelObject NOTIFY appStateChanged)
  Q_PROPERTY(QObject* advancedFilter READ advancedFilterObject NOTIFY appStateChanged)
  // The overview's cards and their arrangement, and the header's counts.
  Q_PROPERTY(QVariantList metricCards READ metricCards NOTIFY metricCardsChanged)
  Q_PROPERTY(QVariantMap metricCardsLayout READ metricCardsLayoutMap NOTIFY metricCardsChanged)
  Q_PROPERTY(QString headerRowsText READ headerRowsText NOTIFY rowsChanged)
  Q_PROPERTY(QString headerProcessText READ headerProcessText NOTIFY rowsChanged)
  // What became of the last row action that could not be sent ("… is no longer running.
  // Nothing was sent."); empty otherwise.
  Q_PROPERTY(QString actionOutcome READ actionOutcome NOTIFY actionOutcomeChanged)
  // The rows keep their place: a row is pressed, its menu is open or the detail pane shows
  // a confirmation.
  Q_PROPERTY(bool rowsHeld READ rowsHeld NOTIFY rowsHeldChanged)

 public:
  // For QML: the state and settings come through the properties.
  explicit MainListViewModel(QObject* parent = nullptr);
  // executor: where the grouping runs (default: the background pool). settings may be null
  // (metric cards on top).
  MainListViewModel(AppState& state, SettingsStore* settings, GroupingExecutor* executor = nullptr,
                    QObject* parent = nullptr);
  ~MainListViewModel() override;

  // Inputs.
  [[nodiscard]] QObject* appStateObject() const;
  void setAppStateObject(QObject* state);
  [[nodiscard]] QObject* settingsObject() const;
  void setSettingsObject(QObject* settings);
  void setGroupingExecutor(GroupingExecutor& executor) { executor_ = &executor; }
  void setFileManagerReveal(FileManagerReveal* reveal) { reveal_ = reveal; }
  // Whether the view is on screen: coming on starts the grouping and applies a pending
  // focus request; going off cancels the grouping and drops the search field's focus.
  [[nodiscard]] bool onScreen() const { return onScreen_; }
  void setOnScreen(bool on);
  [[nodiscard]] bool resting() const { return gate_.resting(); }
  void setResting(bool resting);

  // View state.
  [[nodiscard]] const std::optional<std::string>& selectedEntityID() const { return selectedEntityID_; }
  [[nodiscard]] QString selectedEntityIDText() const;
  [[nodiscard]] bool hasSelection() const { return selectedEntityID_.has_value(); }
  void setSelectedEntityID(const std::optional<std::string>& id);
  [[nodiscard]] QString searchText() const { return searchText_; }
  void setSearchText(const QString& text);
  [[nodiscard]] QString searchError() const { return searchError_; }
  [[nodiscard]] ProcessOriginFilter originFilter() const { return originFilter_; }
  void setOriginFilter(ProcessOriginFilter filter);
  [[nodiscard]] QString originFilterText() const;
  void setOriginFilterText(const QString& raw);
  [[nodiscard]] QString originMenuLabel() const;
  [[nodiscard]] SortKey sortKeyValue() const { return sortKey_; }
  void setSortKey(SortKey key);
  [[nodiscard]] QString sortKeyText() const;
  void setSortKeyText(const QString& identifier);
  [[nodiscard]] QString sortTitle() const;
  [[nodiscard]] int focusedIndex() const { return focusedIndex_; }
  void setFocusedIndex(int index);
  [[nodiscard]] ListMode listMode() const { return listMode_; }
  // Runs the visible-selection reset after a change.
  void setListMode(ListMode mode);
  [[nodiscard]] QString listModeText() const;
  void setListModeText(const QString& identifier);
  [[nodiscard]] bool isGrouping() const { return isGrouping_; }
  [[nodiscard]] bool isGroupingLong() const { return isGroupingLong_; }
  [[nodiscard]] bool searchFieldFocused() const { return searchFieldFocused_; }
  void setSearchFieldFocused(bool focused);
  [[nodiscard]] const OptionalOperatorRequest& processOperatorRequest() const { return processOperatorRequest_; }
  // Results are shared between the cache and what is displayed.
  using GroupList = std::shared_ptr<const std::vector<EntityGroup>>;
  [[nodiscard]] const std::unordered_map<GroupingCacheKey, GroupList, GroupingCacheKeyHash>& groupedEntitiesCache() const {
    return groupedEntitiesCache_;
  }
  [[nodiscard]] const std::vector<EntityGroup>& displayedGroupedEntities() const;

  // Derived values.
  [[nodiscard]] const SystemSnapshot& snapshot() const;
  [[nodiscard]] const OptionalEntity& selectedEntity() const;
  [[nodiscard]] bool hasSelectedEntity() const { return selectedEntity().has_value(); }
  [[nodiscard]] std::optional<GroupingCacheKey> currentGroupingCacheKey() const;
  [[nodiscard]] std::string currentGroupingTaskToken() const { return groupingTaskToken(currentGroupingCacheKey()); }
  [[nodiscard]] const std::vector<EntityGroup>& groupedEntities() const;
  [[nodiscard]] const EntityGroup* selectedEntityGroup() const;
  [[nodiscard]] const EntityList& filteredEntities() const;
  // The selected entity or group is the first of the filtered list (or groups) in the sort order.
  [[nodiscard]] bool selectedIsFirstInSort() const;
  [[nodiscard]] const EntityList& burdenLeaderEntityList() const;
  [[nodiscard]] const std::set<std::string>& burdenLeaderEntityIDs() const;
  [[nodiscard]] const EntityList& allProcessEntities() const;
  // Pointers into groupedEntities(), valid until the groups change.
  [[nodiscard]] std::vector<const EntityGroup*> allProcessGroups() const;
  [[nodiscard]] const std::vector<std::string>& visibleEntityIDs() const;
  [[nodiscard]] std::optional<std::string> entityIdAt(int index) const;
  // The selected group's members when its root is the shown entity, else the entity alone.
  [[nodiscard]] EntityList sidePanelProcessEntities() const;
  [[nodiscard]] bool listEmpty() const { return filteredEntities().empty(); }
  [[nodiscard]] int visibleCount() const { return static_cast<int>(visibleEntityIDs().size()); }
  [[nodiscard]] bool allProcessesEmpty() const {
    return visibleEntityIDs().size() == burdenLeaderEntityList().size();
  }
  [[nodiscard]] QAbstractItemModel* rowsModel() const;
  [[nodiscard]] MonitorSidePanelModel* sidePanel() const { return sidePanel_.get(); }
  [[nodiscard]] QObject* sidePanelObject() const;
  [[nodiscard]] AdvancedFilterModel* advancedFilter() const { return advancedFilter_.get(); }
  [[nodiscard]] QObject* advancedFilterObject() const;
  [[nodiscard]] MonitorRowsModel& rows() const { return *rows_; }
  // {visible, tone, text}
  [[nodiscard]] QVariantMap thermalBanner() const;
  // "top", "bottom", "left", "right"
  [[nodiscard]] QString contentLayout() const;
  // [{identifier, title, checked}]
  [[nodiscard]] QVariantList sortMenu() const;
  // [{identifier, title, checked}]
  [[nodiscard]] QVariantList originMenu() const;

  // Operations.
  void refreshGroupingCache();
  void applyPendingMonitorFocusIfNeeded();
  // "j", "k", "down", "up", "return", "escape"; true when handled.
  Q_INVOKABLE bool handleKey(const QString& key);
  Q_INVOKABLE void selectEntity(const QString& entityID);
  Q_INVOKABLE void clearSelection();
  // The origin menu's choice: sets the filter, then the visible-selection reset.
  Q_INVOKABLE void chooseOriginFilter(const QString& raw);
  void requestProcessOperation(const std::string& entityID, std::uint32_t pid, ProcessOperatorQuickOperation operation);
  // The request carries the process as the row showed it, so the panel can refuse a pid
  // that has since been taken by another process.
  void requestProcessOperation(const CapturedProcess& process, ProcessOperatorQuickOperation operation);
  // The row's menu (entity rows: isGroup false) as [{kind, text, destructive, action, children}].
  Q_INVOKABLE QVariantList contextMenu(const QString& entityID, bool isGroup) const;
  Q_INVOKABLE void triggerMenuAction(const QString& entityID, bool isGroup, const QString& action);
  // A pointer or key press on a row: its entity, members and process are captured as they
  // are now, and the rows keep their place until releaseRow (and a menu's close).
  Q_INVOKABLE void pressRow(const QString& entityID, bool isGroup);
  Q_INVOKABLE void releaseRow();
  // The menu of the pressed row (or of this row as it is now, without a press), headed by
  // {kind: "title", text: "python3 (PID 412)"}; the rows stay in place until menuClosed.
  // Its actions reach triggerMenuAction and act on the captured identity only.
  Q_INVOKABLE QVariantList openMenu(const QString& entityID, bool isGroup);
  Q_INVOKABLE void menuClosed();
  [[nodiscard]] QString actionOutcome() const { return actionOutcome_; }
  [[nodiscard]] bool rowsHeld() const { return hold_.held(); }
  // The row the selected id stands on in the rows model, or -1.
  Q_INVOKABLE int selectedRowIndex() const;
  void visibleSelectionReset();

  // The overview and the header (monitor_overview.cpp).
  [[nodiscard]] std::vector<MonitorMetricCardDescriptor> metricCardDescriptors() const;
  [[nodiscard]] std::vector<MonitorMetricCardDescriptor> visibleMetricCards() const;
  // [{id, title, value, subtitle, samples, style, appearance, sampleFormat, pinned, pinSymbol, pinHelp, pinLabel}]
  [[nodiscard]] QVariantList metricCards() const;
  // {arrangement, cardMinHeight, pinsAllowed, spacing, minimumColumnWidth, maximumColumnWidth}
  [[nodiscard]] QVariantMap metricCardsLayoutMap() const;
  [[nodiscard]] std::int64_t visibleProcessCount() const;
  [[nodiscard]] QString headerRowsText() const;
  [[nodiscard]] QString headerProcessText() const;
  // The pin of a card ("cpu", …): stores the card, or all when it was pinned.
  Q_INVOKABLE void toggleMetricPin(const QString& cardID);
  Q_INVOKABLE QString formatMetricSample(int sampleFormat, double sample) const;
  // {count, width} of the grid's columns in a width.
  Q_INVOKABLE QVariantMap metricGridColumns(double width) const;

 Q_SIGNALS:
  void appStateChanged();
  void settingsChanged();
  void onScreenChanged();
  void restingChanged();
  void selectedEntityIDChanged();
  void searchTextChanged();
  void searchErrorChanged();
  void originFilterChanged();
  void sortKeyChanged();
  void focusedIndexChanged();
  void listModeChanged();
  void isGroupingChanged();
  void isGroupingLongChanged();
  void searchFieldFocusedChanged();
  void processOperatorRequestChanged();
  void selectedEntityChanged();
  void rowsChanged();
  void thermalBannerChanged();
  void contentLayoutChanged();
  void metricCardsChanged();
  // The view scrolls this row of the rows model into view.
  void scrollToRowRequested(int row);
  // A copy reached the clipboard.
  void copied(const QString& text);
  void actionOutcomeChanged();
  void rowsHeldChanged();

 private:
  struct Derived;
  void attach();
  void snapshotArrived();
  void detach();
  void personChangedTheList(bool animated);
  void invalidate(bool animated = false);
  // Only the groups changed: the flat list and the leaders stand.
  void invalidateGroups(bool animated = false);
  void setIsGrouping(bool grouping);
  void cancelGroupingTask();
  void groupingInputsChanged();
  void applyGroupingResult(const GroupingCacheKey& key, std::vector<EntityGroup> groups);
  void rebuildRows(bool animated);
  void feedSidePanel();
  void clampCursorToRows();
  [[nodiscard]] EntityList menuMembers(const std::string& entityID, bool isGroup) const;
  // A row as it is now: its entity, members and primary process.
  struct RowTarget {
    std::string entityID;
    bool isGroup = false;
    EntitySnapshot entity;
    EntityList members;
    std::optional<CapturedProcess> process;
  };
  [[nodiscard]] std::optional<RowTarget> captureRow(const std::string& entityID, bool isGroup) const;
  void holdRows(RowOrderHold::Reason reason);
  void releaseRows(RowOrderHold::Reason reason);
  void setActionOutcome(const QString& text);
  [[nodiscard]] const EntitySnapshot* entityNamed(const std::string& entityID, bool isGroup) const;

  QPointer<AppState> state_;
  QPointer<SettingsStore> settings_;
  std::vector<QMetaObject::Connection> connections_;
  GroupingExecutor* executor_;
  FileManagerReveal* reveal_ = nullptr;
  std::unique_ptr<FileManagerReveal> ownedReveal_;
  std::unique_ptr<MonitorRowsModel> rows_;
  std::unique_ptr<MonitorSidePanelModel> sidePanel_;
  std::unique_ptr<AdvancedFilterModel> advancedFilter_;
  bool onScreen_ = false;
  RefreshGate gate_;

  std::optional<std::string> selectedEntityID_;
  QString searchText_;
  QString appliedSearchText_;  // the last search text that could be read: what filters
  QString searchError_;
  ProcessOriginFilter originFilter_ = ProcessOriginFilter::all;
  SortKey sortKey_ = SortKey::friction;
  int focusedIndex_ = 0;
  ListMode listMode_ = ListMode::grouped;
  std::unordered_map<GroupingCacheKey, GroupList, GroupingCacheKeyHash> groupedEntitiesCache_;
  GroupList displayedGroupedEntities_;
  // The search texts of the current snapshot, for the flat list's filter.
  mutable EntitySearchCache searchCache_;
  std::optional<CancelToken> groupingTask_;
  bool isGrouping_ = false;
  bool isGroupingLong_ = false;
  QTimer groupingPause_;
  OptionalOperatorRequest processOperatorRequest_;
  bool searchFieldFocused_ = false;
  std::string lastTaskToken_;
  bool animationPending_ = false;
  // The row last pressed and the row whose menu is open (or was last).
  std::optional<RowTarget> pressed_;
  std::optional<RowTarget> menuTarget_;
  // The process of the detail pane's confirmation while it shows.
  std::optional<CapturedProcess> confirmationTarget_;
  RowOrderHold hold_;
  bool heldAnimated_ = false;
  // The person changed what the list shows and its rows have not taken it yet.
  bool personChangePending_ = false;
  QString actionOutcome_;

  std::unique_ptr<Derived> derived_;
};

}  // namespace halvern_ui
