/*
 * Keeps the state behind the monitor list and turns snapshots, search, filters, sort and mode into
 * the rows shown. An input change drops the memos in derived_ and rebuilds the rows; the getters
 * refill the memos on demand. Flat mode computes its list directly, while grouped mode sends a
 * keyed job to the grouping executor and keeps the previous groups until the result lands. A
 * press, menu or confirmation holds the row order, so refreshes then change rows in place.
 * Captured rows and processes let an action refer to what was pressed even after the list has
 * changed.
 */
#include "halvern/ui/mainlistview/main_list_view_model.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <utility>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/design/design_tokens.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"
#include "text_support.h"
#include "halvern/ui/mainlistview/file_manager_reveal.h"
#include "halvern/ui/mainlistview/monitor_context_menu.h"
#include "halvern/ui/mainlistview/monitor_rows_model.h"
#include "halvern/ui/operatorpanel/operator_request.h"
#include "halvern/ui/operatorpanel/process_operator_panel_model.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui {

using halvern_bindings::ThermalState;

namespace {

using mainlist_detail::qText;

constexpr const char* kLeadersSection = "Burden leaders";
constexpr const char* kAllSection = "All processes";
// How long a grouping runs before its indicator shows.
constexpr int kGroupingIndicatorPauseMillis = 400;

// Plain comparisons take no locale and accept negative char values such as UTF-8 bytes, which
// std::isspace does not allow.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// --- Keyboard navigation -------------------------------------------------------------

NavigationResult navigate(NavigationKey key, int f, int n, bool hasSelection) {
  // Escape is decided before the empty-list check, so it clears the selection even when there are
  // no rows.
  if (key == NavigationKey::escape) return {.handled = true, .focusedIndex = f, .selectAtCursor = false, .clearSelection = true};
  if (n < 1) {
    // With no rows the return key is still swallowed, while up and down are reported as unhandled
    // so that the caller can pass them on.
    return {.handled = key == NavigationKey::selectCurrent, .focusedIndex = f, .selectAtCursor = false, .clearSelection = false};
  }
  // Default result for a list with rows: move and select. The cases below change only what
  // differs.
  NavigationResult out{.handled = true, .focusedIndex = f, .selectAtCursor = true, .clearSelection = false};
  switch (key) {
    case NavigationKey::moveDown:
      // A cursor past the end is first pulled back to the last row. With n = 5, f = 2 gives 3 and
      // f = 9 gives 4. An f of 0 or less goes to 1, or to 0 when there is a single row.
      out.focusedIndex = f < 1 ? std::min(n - 1, 1) : std::min(n - 1, std::min(f, n - 1) + 1);
      break;
    case NavigationKey::moveUp:
      // The same pull-back applies before stepping up: with n = 5, f = 9 counts as 4 and gives 3.
      // The top row stays at 0.
      out.focusedIndex = f < 1 ? 0 : std::max(0, std::min(f, n - 1) - 1);
      break;
    case NavigationKey::selectCurrent:
      // With a selection in place the key is consumed but changes nothing. Without one it selects
      // the row under the cursor, brought into 0 to n - 1.
      if (hasSelection) {
        out.selectAtCursor = false;
      } else {
        out.focusedIndex = std::min(n - 1, std::max(0, f));
      }
      break;
    case NavigationKey::escape: break;
  }
  return out;
}

// Only the upper end is limited: an index of 7 in a list of 3 becomes 2, and an empty list gives
// 0. A negative index passes through when there are rows.
int clampedFocusedIndex(int f, int n) { return n < 1 ? 0 : std::min(n - 1, f); }

// --- Burden leaders ------------------------------------------------------------------

EntityList burdenLeaderEntities(const SystemSnapshot& snapshot, std::span<const EntitySnapshot> filtered) {
  // One entity can lead more than once, so ids are collected without repeats in leader order. A
  // vector is used because a set would lose that order.
  std::vector<std::string> ids;
  for (const auto& leader : buildBurdenLeaders(snapshot)) {
    if (std::ranges::find(ids, leader.entityId) == ids.end()) ids.push_back(leader.entityId);
  }
  EntityList out;
  for (const auto& id : ids) {
    // Leaders are looked up in the filtered list, so one the filters removed gets no row. Leaders
    // A, B, A with only B left after filtering give just B.
    auto found = std::ranges::find(filtered, id, &EntitySnapshot::entity_id);
    if (found != filtered.end()) out.push_back(*found);
  }
  return out;
}

// --- List stages and keys ------------------------------------------------------------

EntityList applyAdvancedFilter(std::span<const EntitySnapshot> entities, const std::optional<std::set<std::string>>& ids) {
  // No set means no filter and keeps everything. A set that is present but empty keeps nothing.
  if (!ids) return {entities.begin(), entities.end()};
  EntityList out;
  for (const auto& entity : entities) {
    if (ids->contains(entity.entity_id)) out.push_back(entity);
  }
  return out;
}

EntityList applyOriginFilter(std::span<const EntitySnapshot> entities, ProcessOriginFilter filter,
                             const ProcessOriginClassifier& classifier) {
  if (filter == ProcessOriginFilter::all) return {entities.begin(), entities.end()};
  EntityList out;
  for (const auto& entity : entities) {
    // The origin is classified anew for each entity on each call, which is why the "all" case
    // returns before the loop.
    if (filter.matches(processOrigin(processOriginSignals(entity), classifier).kind)) out.push_back(entity);
  }
  return out;
}

// Works by narrowing the view and copies once at the end. Text made only of blanks comes out
// empty.
std::string trimmedQuery(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Names the inputs a grouping depends on, so that a stored or late result can be matched with what
// is wanted now. An input that changes the groups has to be part of this key, or a cached grouping
// would be shown for the wrong settings.
std::optional<GroupingCacheKey> groupingCacheKey(ListMode mode, const SystemSnapshot& snapshot, std::string_view searchText,
                                                 ProcessOriginFilter origin, SortKey sortKey,
                                                 const std::optional<std::set<std::string>>& filterIds) {
  // Flat mode has no grouping. Callers read the missing key as "nothing to compute".
  if (mode == ListMode::flat) return std::nullopt;
  GroupingCacheKey key;
  key.sequence = snapshot.sequence;
  // Trimmed, so adding a space at the end of the query finds the same cached grouping.
  key.query = trimmedQuery(searchText);
  key.originFilter = origin;
  key.sortKey = sortKey;
  if (filterIds) {
    // A std::set is already ascending.
    for (const auto& id : *filterIds) {
      // The ids b and a give "a,b" whatever order they were added in, so equal sets give equal
      // signatures.
      if (!key.filterSignature.empty()) key.filterSignature += ',';
      key.filterSignature += id;
    }
  }
  return key;
}

// Tells groupingInputsChanged whether a new run is due. Sequence 7 with the query "node" starts as
// "7|node|", followed by the origin and the sort key. A keyed token contains bars, so it cannot
// equal "flat".
std::string groupingTaskToken(const std::optional<GroupingCacheKey>& key) {
  if (!key) return "flat";
  return std::to_string(key->sequence) + "|" + key->query + "|" + std::string(key->originFilter.rawValue()) + "|" +
         std::string(sortKeyIdentifier(key->sortKey));
}

// No forecast gives no value, and thermalBanner hides the banner on that. A forecast in any state
// other than Serious or Critical gets the warning tone.
std::optional<int> thermalForecastTone(const SystemSnapshot& snapshot) {
  if (!snapshot.thermal_forecast) return std::nullopt;
  const auto state = snapshot.thermal_forecast->state;
  const bool severe = state == ThermalState::Serious || state == ThermalState::Critical;
  return static_cast<int>(statusColour(severe ? Status::error : Status::warning));
}

// --- Grouping executor ---------------------------------------------------------------

namespace {

// Runs grouping jobs off the caller's thread and hands each result back through the context
// object's event loop.
class BackgroundGroupingExecutor final : public GroupingExecutor {
 public:
  BackgroundGroupingExecutor() {
    // With one thread, jobs run one after another. A cancelled job still runs to its end, because
    // cancelling only makes the receiver ignore the result.
    pool_.setMaxThreadCount(1);
    pool_.setThreadPriority(QThread::LowPriority);
  }
  // Waits for queued and running jobs, so no job is still at work while the pool is being
  // destroyed.
  ~BackgroundGroupingExecutor() override { pool_.waitForDone(); }

  void run(Job job, QObject* context, Done done) override {
    // The context owns the watcher. If the context is destroyed first, the watcher and its
    // connection go too and done is not called, so done may use the context without checking for
    // it.
    auto* watcher = new QFutureWatcher<std::vector<EntityGroup>>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
      // Deletion is deferred to the event loop, so reading the result on the next line is still
      // valid.
      watcher->deleteLater();
      done(watcher->result());
    });
    // Set after connecting, so that a job that ends at once cannot finish before anyone listens.
    watcher->setFuture(QtConcurrent::run(&pool_, std::move(job)));
  }

 private:
  QThreadPool pool_;
};

}  // namespace

GroupingExecutor& backgroundGroupingExecutor() {
  // One executor for all models that are not given their own, created on first use. Their jobs
  // share its single thread.
  static BackgroundGroupingExecutor executor;
  return executor;
}

// The part of grouping that runs on the worker thread. It works only on its arguments, and the
// shared list is const, so it needs no lock.
std::vector<EntityGroup> groupEntities(std::shared_ptr<const EntityList> entities, const std::string& query,
                                       SortKey sortKey, std::uint64_t sequence) {
  // A local cache keeps the worker away from searchCache_, which filteredEntities fills on the
  // model's side.
  EntitySearchCache cache;
  auto kept = filterEntities(*entities, query, {.classifier = nullptr, .cache = &cache, .sequence = sequence});
  auto groups = buildEntityGroups(kept);
  sortGroups(groups, sortKey);
  return groups;
}

// --- The view model ------------------------------------------------------------------

// Everything derived, computed on first read after an input changed.
struct MainListViewModel::Derived {
  // Two levels: the outer optional says whether the lookup was made, the inner one whether it
  // found an entity. A selected id that is missing from the snapshot is therefore looked up only
  // once.
  std::optional<OptionalEntity> selectedEntity;
  std::optional<EntityList> filtered;
  std::optional<EntityList> leaders;
  std::optional<std::set<std::string>> leaderIds;
  std::optional<EntityList> allProcesses;
  // The only memo here that reads the groups, so it is the only one invalidateGroups has to drop.
  std::optional<std::vector<std::string>> visibleIds;
};

MainListViewModel::MainListViewModel(QObject* parent)
    : QObject(parent), executor_(&backgroundGroupingExecutor()), rows_(std::make_unique<MonitorRowsModel>()),
      derived_(std::make_unique<Derived>()) {
  groupingPause_.setSingleShot(true);
  groupingPause_.setInterval(kGroupingIndicatorPauseMillis);
  connect(&groupingPause_, &QTimer::timeout, this, [this] {
    // A timeout can be delivered after the grouping has ended, so the state is checked again
    // before the indicator is raised.
    if (!isGrouping_ || isGroupingLong_) return;
    isGroupingLong_ = true;
    Q_EMIT isGroupingLongChanged();
  });
}

// Settings go in before attach, which hands them to the side panel it builds. The state is set
// directly, so appStateChanged is not emitted during construction.
MainListViewModel::MainListViewModel(AppState& state, SettingsStore* settings, GroupingExecutor* executor, QObject* parent)
    : MainListViewModel(parent) {
  if (executor != nullptr) executor_ = executor;
  setSettingsObject(settings);
  state_ = &state;
  attach();
}

MainListViewModel::~MainListViewModel() {
  // The flag makes a result that is still on its way get dropped instead of applied.
  cancelGroupingTask();
  detach();
}

QObject* MainListViewModel::appStateObject() const { return state_.data(); }

void MainListViewModel::setAppStateObject(QObject* state) {
  // An object of another type casts to null and acts like no state at all: attach then removes the
  // side panel and the advanced filter.
  auto* typed = qobject_cast<AppState*>(state);
  if (typed == state_.data()) return;
  // The old connections must go before attach adds new ones. Several of them run from this object
  // to itself and would otherwise fire twice after a change of state.
  detach();
  state_ = typed;
  attach();
  Q_EMIT appStateChanged();
}

QObject* MainListViewModel::settingsObject() const { return settings_.data(); }

void MainListViewModel::setSettingsObject(QObject* settings) {
  auto* typed = qobject_cast<SettingsStore*>(settings);
  if (typed == settings_.data()) return;
  // Removes whatever the old store had connected to this model, so its later changes no longer
  // reach the view.
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = typed;
  if (sidePanel_) sidePanel_->setSettings(settings_.data());
  if (settings_) {
    // The card placement affects both the layout and the cards, hence two connections for one
    // signal.
    connect(settings_, &SettingsStore::monitorMetricCardPlacementChanged, this, &MainListViewModel::contentLayoutChanged);
    connect(settings_, &SettingsStore::monitorMetricCardPlacementChanged, this, &MainListViewModel::metricCardsChanged);
    connect(settings_, &SettingsStore::monitorMetricCardFocusChanged, this, &MainListViewModel::metricCardsChanged);
  }
  Q_EMIT settingsChanged();
  Q_EMIT contentLayoutChanged();
  Q_EMIT metricCardsChanged();
}

QObject* MainListViewModel::sidePanelObject() const { return sidePanel_.get(); }
QObject* MainListViewModel::advancedFilterObject() const { return advancedFilter_.get(); }

// Pushes selection, processes, sort key and pending request to the panel together. Runs on
// selectedEntityChanged and processOperatorRequestChanged, so state the panel needs must be stored
// before either signal is emitted.
void MainListViewModel::feedSidePanel() {
  if (!sidePanel_) return;
  sidePanel_->setInputs(selectedEntity(), sidePanelProcessEntities(), sortKey_, selectedIsFirstInSort(),
                        processOperatorRequest_);
}

// Builds what depends on the app state and connects it. Expects detach to have run for the
// previous state, and also handles a null state by leaving the model empty.
void MainListViewModel::attach() {
  // The panel that goes takes its confirmation with it.
  if (hold_.holds(RowOrderHold::confirmation)) releaseRows(RowOrderHold::confirmation);
  if (!state_) {
    sidePanel_.reset();
    advancedFilter_.reset();
    invalidate();
    return;
  }
  // The quick stop's submission lives in the panel: it outlasts selection changes.
  sidePanel_ = std::make_unique<MonitorSidePanelModel>(*state_, settings_.data());
  // A panel made while the view rests has to start at rest, because setResting only forwards later
  // calls.
  sidePanel_->setResting(gate_.resting());
  advancedFilter_ = std::make_unique<AdvancedFilterModel>(*state_);
  connections_.push_back(connect(sidePanel_.get(), &MonitorSidePanelModel::closeRequested, this,
                                 &MainListViewModel::clearSelection));
  connections_.push_back(connect(this, &MainListViewModel::selectedEntityChanged, this, &MainListViewModel::feedSidePanel));
  // While the detail pane's confirmation shows, the rows keep their place: the selected
  // row, whose process it names, stays under the pointer.
  auto* operatorPanel = &sidePanel_->entityDetail().operatorPanel();
  // The lambda holds a plain pointer to the panel. The panel is also the sender, so the connection
  // ends when it is destroyed and the pointer is not used after that.
  connections_.push_back(connect(operatorPanel, &ProcessOperatorPanelModel::confirmationOpenChanged, this,
                                 [this, operatorPanel] {
                                   if (operatorPanel->confirmationOpen()) {
                                     // Kept at opening, because the process has to be named when
                                     // the confirmation closes, by which time its row may be gone.
                                     confirmationTarget_ = operatorPanel->pendingTarget();
                                     holdRows(RowOrderHold::confirmation);
                                     return;
                                   }
                                   // A confirmation that went with its process (its row gone
                                   // from the list) says what became of it.
                                   const auto target = std::exchange(confirmationTarget_, std::nullopt);
                                   if (target && !stillRunning(*target, snapshot().entities)) {
                                     setActionOutcome(QString::fromStdString(noLongerRunningText(*target)));
                                   }
                                   if (hold_.holds(RowOrderHold::confirmation)) releaseRows(RowOrderHold::confirmation);
                                 }));
  connections_.push_back(
      connect(this, &MainListViewModel::processOperatorRequestChanged, this, &MainListViewModel::feedSidePanel));
  connections_.push_back(connect(state_, &AppState::snapshotChanged, this, &MainListViewModel::snapshotArrived));
  connections_.push_back(connect(state_, &AppState::historySnapshotsChanged, this, [this] {
    if (gate_.pass()) Q_EMIT metricCardsChanged();
  }));
  connections_.push_back(connect(state_, &AppState::advancedFilterEntityIdsChanged, this, [this] {
    // The grouping key changes but not the token: the next snapshot regroups.
    invalidate();
  }));
  connections_.push_back(connect(state_, &AppState::monitorFocusEntityIDChanged, this, [this] {
    // A request that arrives off screen is left in the app state. setOnScreen picks it up when the
    // view comes back.
    if (onScreen_ && state_ && state_->monitorFocusEntityID()) applyPendingMonitorFocusIfNeeded();
  }));
  invalidate();
  feedSidePanel();
  // A view made over a state that already holds a snapshot reads these before the state came.
  Q_EMIT thermalBannerChanged();
  Q_EMIT metricCardsChanged();
  if (onScreen_) {
    groupingInputsChanged();
    applyPendingMonitorFocusIfNeeded();
  }
}

void MainListViewModel::snapshotArrived() {
  // While the gate refuses, the snapshot does no work here. setResting makes up for it later.
  if (!gate_.pass()) return;
  invalidate();
  Q_EMIT thermalBannerChanged();
  Q_EMIT metricCardsChanged();
  // Comes after invalidate, so in grouped mode the rows are first rebuilt from the groups at hand
  // and then again when the new grouping lands.
  groupingInputsChanged();
}

// The gate decides which of the two callbacks runs. The second one replays snapshotArrived once,
// which brings rows, banner and cards to the current snapshot.
void MainListViewModel::setResting(bool resting) {
  gate_.setResting(
      resting,
      [this, resting] {
        if (sidePanel_) sidePanel_->setResting(resting);
        Q_EMIT restingChanged();
      },
      [this] {
        if (state_) snapshotArrived();
      });
}

void MainListViewModel::detach() {
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
}

void MainListViewModel::setOnScreen(bool on) {
  if (on == onScreen_) return;
  onScreen_ = on;
  if (on) {
    // Changes made off screen were not grouped, and leaving the screen cancelled any run. An
    // emptied token matches no real one, so the next call groups again even if no input changed.
    lastTaskToken_.clear();
    groupingInputsChanged();
    applyPendingMonitorFocusIfNeeded();
  } else {
    // Nobody sees the result while off screen, so the run is given up. Coming back starts a fresh
    // one.
    cancelGroupingTask();
    groupingTask_.reset();
    setSearchFieldFocused(false);
  }
  Q_EMIT onScreenChanged();
}

// View state.

QString MainListViewModel::selectedEntityIDText() const {
  return selectedEntityID_ ? QString::fromStdString(*selectedEntityID_) : QString();
}

void MainListViewModel::setSelectedEntityID(const std::optional<std::string>& id) {
  if (id == selectedEntityID_) return;
  selectedEntityID_ = id;
  // Choosing a row gives the keys back to the list.
  if (id) setSearchFieldFocused(false);
  // The selection feeds no other memo, so the filtered lists and visible ids stay valid and moving
  // through the rows stays cheap.
  derived_->selectedEntity.reset();
  Q_EMIT selectedEntityIDChanged();
  Q_EMIT selectedEntityChanged();
  // Only the selected flags change: the rows' texts stay as they are.
  rows_->setSelected(id ? std::optional<QString>(QString::fromStdString(*id)) : std::nullopt);
}

// Tracks two texts: searchText_ is what the field shows, appliedSearchText_ the last one that
// parsed. The list follows the second, so a half-typed query leaves the rows alone.
void MainListViewModel::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  Q_EMIT searchTextChanged();
  const auto error = searchQueryError(searchText_.toStdString());
  // Compares the message, so typing on within the same error does not emit again.
  if (const QString message = error ? qText(error->message) : QString(); message != searchError_) {
    searchError_ = message;
    Q_EMIT searchErrorChanged();
  }
  // Going from a valid query to a broken one and back to the first rebuilds nothing, since that
  // first text is still the applied one.
  if (error || text == appliedSearchText_) return;
  appliedSearchText_ = text;
  personChangedTheList(false);
}

void MainListViewModel::setOriginFilter(ProcessOriginFilter filter) {
  if (filter == originFilter_) return;
  originFilter_ = filter;
  Q_EMIT originFilterChanged();
  personChangedTheList(false);
}

QString MainListViewModel::originFilterText() const { return qText(originFilter_.rawValue()); }

void MainListViewModel::setOriginFilterText(const QString& raw) {
  // Text that matches no filter leaves the current filter in place.
  for (auto filter : ProcessOriginFilter::allCases()) {
    if (qText(filter.rawValue()) == raw) setOriginFilter(filter);
  }
}

QString MainListViewModel::originMenuLabel() const { return QString::fromStdString(originFilter_.menuLabel()); }

void MainListViewModel::setSortKey(SortKey key) {
  if (key == sortKey_) return;
  sortKey_ = key;
  Q_EMIT sortKeyChanged();
  personChangedTheList(true);
  // The new order may still be grouping: its result animates too.
  animationPending_ = isGrouping_;
}

QString MainListViewModel::sortKeyText() const { return qText(sortKeyIdentifier(sortKey_)); }

void MainListViewModel::setSortKeyText(const QString& identifier) {
  if (auto key = sortKeyFromIdentifier(identifier.toStdString())) setSortKey(*key);
}

QString MainListViewModel::sortTitle() const { return qText(sortKeyTitle(sortKey_)); }

void MainListViewModel::setFocusedIndex(int index) {
  if (index == focusedIndex_) return;
  focusedIndex_ = index;
  Q_EMIT focusedIndexChanged();
}

void MainListViewModel::setListMode(ListMode mode) {
  if (mode == listMode_) return;
  listMode_ = mode;
  Q_EMIT listModeChanged();
  personChangedTheList(true);
  animationPending_ = isGrouping_;
  // Flat rows carry entity ids and grouped rows group ids, so a selection from one mode may have
  // no row in the other.
  visibleSelectionReset();
}

QString MainListViewModel::listModeText() const { return qText(listModeIdentifier(listMode_)); }

void MainListViewModel::setListModeText(const QString& identifier) {
  if (auto mode = listModeFromIdentifier(identifier.toStdString())) setListMode(*mode);
}

void MainListViewModel::setSearchFieldFocused(bool focused) {
  if (focused == searchFieldFocused_) return;
  searchFieldFocused_ = focused;
  Q_EMIT searchFieldFocusedChanged();
}

// Drives two flags: isGrouping_ follows the job at once, isGroupingLong_ only after the pause. A
// job of 150 ms never raises the second; one of 900 ms raises it at 400 and drops it at the end.
void MainListViewModel::setIsGrouping(bool grouping) {
  if (grouping == isGrouping_) return;
  isGrouping_ = grouping;
  Q_EMIT isGroupingChanged();
  if (grouping) {
    groupingPause_.start();
  } else {
    groupingPause_.stop();
    if (std::exchange(isGroupingLong_, false)) Q_EMIT isGroupingLongChanged();
  }
}

// Derived values.

const SystemSnapshot& MainListViewModel::snapshot() const {
  // A static empty snapshot lets callers keep a reference and skip null checks when no state is
  // attached.
  static const SystemSnapshot kEmpty{};
  return state_ ? state_->snapshot() : kEmpty;
}

// The copy is remembered until the selection or the snapshot changes. Returns an empty inner
// optional when nothing is selected or the process has left the snapshot.
const OptionalEntity& MainListViewModel::selectedEntity() const {
  auto& memo = derived_->selectedEntity;
  if (!memo) {
    memo.emplace();
    if (selectedEntityID_) {
      const auto& entities = snapshot().entities;
      auto found = std::ranges::find(entities, *selectedEntityID_, &EntitySnapshot::entity_id);
      if (found != entities.end()) *memo = *found;
    }
  }
  return *memo;
}

std::optional<GroupingCacheKey> MainListViewModel::currentGroupingCacheKey() const {
  static const std::optional<std::set<std::string>> kNone;
  // Uses the applied text, not the typed one, so a broken query does not change the key.
  return groupingCacheKey(listMode_, snapshot(), appliedSearchText_.toStdString(), originFilter_, sortKey_,
                          state_ ? state_->advancedFilterEntityIds() : kNone);
}

const std::vector<EntityGroup>& MainListViewModel::displayedGroupedEntities() const {
  static const std::vector<EntityGroup> kNone;
  return displayedGroupedEntities_ ? *displayedGroupedEntities_ : kNone;
}

// Prefers the grouping made for the current inputs and otherwise returns the last one displayed.
// During a run the list therefore keeps its old groups instead of going blank.
const std::vector<EntityGroup>& MainListViewModel::groupedEntities() const {
  static const std::vector<EntityGroup> kNone;
  const auto key = currentGroupingCacheKey();
  if (!key) return kNone;
  if (auto found = groupedEntitiesCache_.find(*key); found != groupedEntitiesCache_.end()) return *found->second;
  return displayedGroupedEntities();
}

// The pointer leads into the grouping that is shown or cached. Use it at once; a new result may
// free that grouping.
const EntityGroup* MainListViewModel::selectedEntityGroup() const {
  if (!selectedEntityID_ || listMode_ == ListMode::flat) return nullptr;
  const auto& groups = groupedEntities();
  auto found = std::ranges::find_if(groups, [&](const EntityGroup& g) { return g.id() == *selectedEntityID_; });
  return found == groups.end() ? nullptr : &*found;
}

// The flat list: advanced filter, origin filter, text search, then sort. Also the base for the
// burden leaders in both modes.
const EntityList& MainListViewModel::filteredEntities() const {
  auto& memo = derived_->filtered;
  if (!memo) {
    // The stages that keep everything are skipped rather than copied.
    const auto& snap = snapshot();
    // A view over the snapshot, moved to narrowed once a stage has really removed something.
    // Narrowed must outlive it, so both are declared at the same level.
    std::span<const EntitySnapshot> current = snap.entities;
    EntityList narrowed;
    if (state_ && state_->advancedFilterEntityIds()) {
      narrowed = applyAdvancedFilter(current, state_->advancedFilterEntityIds());
      current = narrowed;
    }
    if (originFilter_ != ProcessOriginFilter::all) {
      // Built aside first, because current may still look into narrowed, which the next line
      // overwrites.
      auto next = applyOriginFilter(current, originFilter_);
      narrowed = std::move(next);
      current = narrowed;
    }
    auto stage = filterEntities(current, trimmedQuery(appliedSearchText_.toStdString()),
                                {.classifier = nullptr, .cache = &searchCache_, .sequence = snap.sequence});
    const SortKey key = sortKey_;
    // Stable, so entities the sort key sees as equal keep the order the search gave them and do
    // not swap places within the list.
    std::ranges::stable_sort(stage, [key](const EntitySnapshot& a, const EntitySnapshot& b) { return compareEntities(a, b, key); });
    memo = std::move(stage);
  }
  return *memo;
}

// Shown above the other rows in both modes. Reads filteredEntities, so both memos have to be
// dropped together, as invalidate does.
const EntityList& MainListViewModel::burdenLeaderEntityList() const {
  auto& memo = derived_->leaders;
  if (!memo) memo = burdenLeaderEntities(snapshot(), filteredEntities());
  return *memo;
}

const std::set<std::string>& MainListViewModel::burdenLeaderEntityIDs() const {
  auto& memo = derived_->leaderIds;
  if (!memo) {
    memo.emplace();
    for (const auto& entity : burdenLeaderEntityList()) memo->insert(entity.entity_id);
  }
  return *memo;
}

const EntityList& MainListViewModel::allProcessEntities() const {
  auto& memo = derived_->allProcesses;
  if (!memo) {
    memo.emplace();
    const auto& leaders = burdenLeaderEntityIDs();
    for (const auto& entity : filteredEntities()) {
      // Leaders already have a row in their own section. Leaving them out here keeps an entity
      // from being listed twice.
      if (!leaders.contains(entity.entity_id)) memo->push_back(entity);
    }
  }
  return *memo;
}

// The grouped counterpart of allProcessEntities. A group is left out when its id is that of a
// leader. The pointers refer to groupedEntities() and last only as long as that grouping.
std::vector<const EntityGroup*> MainListViewModel::allProcessGroups() const {
  std::vector<const EntityGroup*> out;
  const auto& leaders = burdenLeaderEntityIDs();
  for (const auto& group : groupedEntities()) {
    if (!leaders.contains(group.id())) out.push_back(&group);
  }
  return out;
}

// The ids in on-screen order, which gives focusedIndex_ its meaning. Must match the order in
// rebuildRows. With leader B and the filtered list A, B, C it holds B, A, C, so index 0 is B.
const std::vector<std::string>& MainListViewModel::visibleEntityIDs() const {
  auto& memo = derived_->visibleIds;
  if (!memo) {
    memo.emplace();
    for (const auto& entity : burdenLeaderEntityList()) memo->push_back(entity.entity_id);
    if (listMode_ == ListMode::flat) {
      for (const auto& entity : allProcessEntities()) memo->push_back(entity.entity_id);
    } else {
      const auto& leaders = burdenLeaderEntityIDs();
      for (const auto& group : groupedEntities()) {
        if (!leaders.contains(group.id())) memo->push_back(group.id());
      }
    }
  }
  return *memo;
}

std::optional<std::string> MainListViewModel::entityIdAt(int index) const {
  const auto& ids = visibleEntityIDs();
  // The cursor may point past a list that has just shrunk, so an index out of range yields no id.
  if (index < 0 || index >= static_cast<int>(ids.size())) return std::nullopt;
  return ids[static_cast<std::size_t>(index)];
}

bool MainListViewModel::selectedIsFirstInSort() const {
  if (!selectedEntityID_) return false;
  // The order of the sort key itself: the burden leaders' section above it has its own.
  if (listMode_ == ListMode::flat) {
    const auto& entities = filteredEntities();
    return !entities.empty() && entities.front().entity_id == *selectedEntityID_;
  }
  const auto& groups = groupedEntities();
  return !groups.empty() && groups.front().id() == *selectedEntityID_;
}

EntityList MainListViewModel::sidePanelProcessEntities() const {
  const auto& entity = selectedEntity();
  if (!entity) return {};
  // Members are given only when the group's root is the selected entity itself. In other cases,
  // flat mode included, the panel gets that one entity.
  if (const auto* group = selectedEntityGroup(); group != nullptr && group->root.entity_id == entity->entity_id) {
    return group->members;
  }
  return {*entity};
}

QAbstractItemModel* MainListViewModel::rowsModel() const { return rows_.get(); }

// When hidden, the map still carries a valid tone and an empty text, so a binding does not meet
// missing values.
QVariantMap MainListViewModel::thermalBanner() const {
  const auto tone = thermalForecastTone(snapshot());
  const auto& forecast = snapshot().thermal_forecast;
  return {{"visible", tone.has_value()},
          {"tone", tone.value_or(static_cast<int>(statusColour(Status::warning)))},
          {"text", forecast ? QString::fromStdString(thermalBannerText(*forecast)) : QString()}};
}

QString MainListViewModel::contentLayout() const {
  return settings_ ? rawValue(settings_->monitorMetricCardPlacement()) : QStringLiteral("top");
}

QVariantList MainListViewModel::sortMenu() const {
  QVariantList out;
  for (auto key : allSortKeys()) {
    out.push_back(QVariantMap{{"identifier", qText(sortKeyIdentifier(key))}, {"title", qText(sortKeyTitle(key))}, {"checked", key == sortKey_}});
  }
  return out;
}

QVariantList MainListViewModel::originMenu() const {
  // Matched by position with ProcessOriginFilter::allCases(), so order and length must agree. A
  // new case there needs its title at the same place here.
  static constexpr std::string_view kTitles[] = {"All origins", "Apps", "CLI", "Helpers", "System", "Services", "Unknown"};
  QVariantList out;
  const auto filters = ProcessOriginFilter::allCases();
  for (std::size_t i = 0; i < filters.size(); ++i) {
    out.push_back(QVariantMap{{"identifier", qText(filters[i].rawValue())}, {"title", qText(kTitles[i])}, {"checked", filters[i] == originFilter_}});
  }
  return out;
}

// Grouping.

void MainListViewModel::cancelGroupingTask() {
  // Only raises the flag. The callers that end a run for good also reset groupingTask_.
  if (groupingTask_) groupingTask_->cancel();
}

// Starts a grouping only when the token differs, so repeated signals for the same inputs cost one
// comparison.
void MainListViewModel::groupingInputsChanged() {
  if (!onScreen_) return;
  auto token = currentGroupingTaskToken();
  if (token == lastTaskToken_) return;
  lastTaskToken_ = std::move(token);
  // A new run replaces the one in flight, whose result is then dropped.
  cancelGroupingTask();
  refreshGroupingCache();
}

void MainListViewModel::refreshGroupingCache() {
  const auto key = currentGroupingCacheKey();
  if (!key) {
    cancelGroupingTask();
    groupingTask_.reset();
    setIsGrouping(false);
    return;
  }
  // Returning to a sort or filter already grouped for this snapshot needs no job.
  if (auto found = groupedEntitiesCache_.find(*key); found != groupedEntitiesCache_.end()) {
    displayedGroupedEntities_ = found->second;
    setIsGrouping(false);
    invalidateGroups();
    return;
  }
  cancelGroupingTask();
  // The job's own copy of the entities that pass the two list stages.
  const auto& all = snapshot().entities;
  EntityList kept;
  if (state_ && state_->advancedFilterEntityIds()) {
    kept = applyAdvancedFilter(all, state_->advancedFilterEntityIds());
  } else {
    kept.assign(all.begin(), all.end());
  }
  if (key->originFilter != ProcessOriginFilter::all) kept = applyOriginFilter(kept, key->originFilter);
  setIsGrouping(true);
  CancelToken token;
  // Token and flag are set before run, so an executor that calls back at once still finds them in
  // place and can clear them.
  groupingTask_ = token;
  auto entities = std::make_shared<const EntityList>(std::move(kept));
  executor_->run(
      [entities, query = key->query, sortKey = key->sortKey, sequence = key->sequence] {
        return groupEntities(entities, query, sortKey, sequence);
      },
      this,
      [this, token, key = *key](std::vector<EntityGroup> groups) {
        // Two checks are needed. The flag drops runs that were replaced or given up; the key check
        // below drops results whose inputs changed without a cancel, as with the advanced filter's
        // ids.
        if (token.cancelled()) return;
        const auto now = currentGroupingCacheKey();
        if (!now || !(*now == key)) return;
        applyGroupingResult(key, std::move(groups));
      });
}

void MainListViewModel::applyGroupingResult(const GroupingCacheKey& key, std::vector<EntityGroup> groups) {
  // The cache keeps one snapshot's groupings. Switching sort keys within sequence 12 can reuse
  // them; the first result for 13 removes all of 12.
  std::erase_if(groupedEntitiesCache_, [&](const auto& entry) { return entry.first.sequence != key.sequence; });
  auto shared = std::make_shared<const std::vector<EntityGroup>>(std::move(groups));
  groupedEntitiesCache_[key] = shared;
  displayedGroupedEntities_ = std::move(shared);
  // The run is marked as over before the rows are rebuilt, so listeners see the new rows with the
  // indicator already down.
  groupingTask_.reset();
  setIsGrouping(false);
  invalidateGroups(std::exchange(animationPending_, false));
  // Cleared only after the rebuild above, which needs the flag to get past a hold.
  personChangePending_ = false;
  // Looked up after the rebuild, when the visible ids already come from the new groups.
  if (selectedEntityID_ && std::ranges::find(visibleEntityIDs(), *selectedEntityID_) == visibleEntityIDs().end()) {
    setSelectedEntityID(std::nullopt);
  }
}

// Focus requests, keys, selection.

void MainListViewModel::applyPendingMonitorFocusIfNeeded() {
  if (!state_) return;
  // Taking the request also removes it, so it is acted on once even if the process cannot be
  // found.
  const auto requested = state_->consumeMonitorFocusEntityID();
  if (!requested) return;
  // The search goes first, since it could hide the requested row.
  setSearchText(QString());
  setFocusedIndex(0);
  setSearchFieldFocused(false);
  if (listMode_ == ListMode::grouped) {
    for (const auto& group : groupedEntities()) {
      for (const auto& member : group.members) {
        // A process inside a group has no row of its own in this mode, so the group's row is
        // selected in its place.
        if (member.entity_id != *requested) continue;
        setSelectedEntityID(group.id());
        Q_EMIT scrollToRowRequested(selectedRowIndex());
        return;
      }
    }
  }
  const auto& entities = snapshot().entities;
  if (std::ranges::find(entities, *requested, &EntitySnapshot::entity_id) == entities.end()) return;
  setOriginFilter(ProcessOriginFilter::all);
  setListMode(ListMode::flat);
  // Set last: changing the mode drops a selection that has no visible row.
  setSelectedEntityID(*requested);
  Q_EMIT scrollToRowRequested(selectedRowIndex());
}

// Returns whether the key was used, so the view can pass others on. Letters and arrows map to the
// same moves.
bool MainListViewModel::handleKey(const QString& key) {
  NavigationKey which;
  if (key == QLatin1String("j") || key == QLatin1String("down")) {
    which = NavigationKey::moveDown;
  } else if (key == QLatin1String("k") || key == QLatin1String("up")) {
    which = NavigationKey::moveUp;
  } else if (key == QLatin1String("return")) {
    which = NavigationKey::selectCurrent;
  } else if (key == QLatin1String("escape")) {
    which = NavigationKey::escape;
  } else {
    return false;
  }
  // The cursor moves on from the selected row wherever the last re-ranking put it, not
  // from the index it had.
  if (selectedEntityID_) {
    const auto& ids = visibleEntityIDs();
    // If the selected row moved from index 2 to 5, a press of "down" goes to 6, not 3.
    if (const auto at = std::ranges::find(ids, *selectedEntityID_); at != ids.end()) {
      setFocusedIndex(static_cast<int>(at - ids.begin()));
    }
  }
  const auto result = navigate(which, focusedIndex_, visibleCount(), hasSelection());
  if (!result.handled) return false;
  if (result.clearSelection) {
    setSelectedEntityID(std::nullopt);
    return true;
  }
  setFocusedIndex(result.focusedIndex);
  if (result.selectAtCursor) {
    if (auto id = entityIdAt(result.focusedIndex)) {
      setSelectedEntityID(*id);
      Q_EMIT scrollToRowRequested(selectedRowIndex());
    }
  }
  return true;
}

void MainListViewModel::selectEntity(const QString& entityID) {
  // Needed here as well, because choosing the row that is already selected returns early from
  // setSelectedEntityID and would leave the search field focused.
  setSearchFieldFocused(false);
  setSelectedEntityID(entityID.toStdString());
}

void MainListViewModel::clearSelection() { setSelectedEntityID(std::nullopt); }

void MainListViewModel::chooseOriginFilter(const QString& raw) {
  setOriginFilterText(raw);
  visibleSelectionReset();
}

// Puts the cursor on the first row and drops a selection that is no longer listed. While a
// grouping runs this looks at the old groups, so applyGroupingResult checks again.
void MainListViewModel::visibleSelectionReset() {
  setFocusedIndex(0);
  if (selectedEntityID_ && std::ranges::find(visibleEntityIDs(), *selectedEntityID_) == visibleEntityIDs().end()) {
    setSelectedEntityID(std::nullopt);
  }
}

// Stores the request before selecting the row, because the selection change feeds the side panel
// and has to find the new request there.
void MainListViewModel::requestProcessOperation(const std::string& entityID, std::uint32_t pid,
                                                ProcessOperatorQuickOperation operation) {
  processOperatorRequest_ = makeOperatorRequest(pid, operation, halvern_platform::system_clock());
  Q_EMIT processOperatorRequestChanged();
  setSearchFieldFocused(false);
  setSelectedEntityID(entityID);
}

void MainListViewModel::requestProcessOperation(const CapturedProcess& process, ProcessOperatorQuickOperation operation) {
  auto request = makeOperatorRequest(process.pid, operation, halvern_platform::system_clock());
  // Carries the process as it was captured, so the panel has more than a pid to go by.
  request.target = process;
  processOperatorRequest_ = std::move(request);
  Q_EMIT processOperatorRequestChanged();
  setSearchFieldFocused(false);
  setSelectedEntityID(process.entityID);
}

// For a group this is its root entity. The pointer leads into the snapshot or grouping, so callers
// copy what they want to keep.
const EntitySnapshot* MainListViewModel::entityNamed(const std::string& entityID, bool isGroup) const {
  if (isGroup) {
    for (const auto& group : groupedEntities()) {
      if (group.id() == entityID) return &group.root;
    }
    return nullptr;
  }
  const auto& entities = snapshot().entities;
  auto found = std::ranges::find(entities, entityID, &EntitySnapshot::entity_id);
  return found == entities.end() ? nullptr : &*found;
}

EntityList MainListViewModel::menuMembers(const std::string& entityID, bool isGroup) const {
  if (isGroup) {
    for (const auto& group : groupedEntities()) {
      if (group.id() == entityID) return group.members;
    }
    return {};
  }
  if (const auto* entity = entityNamed(entityID, false)) return {*entity};
  return {};
}

namespace {
// Turns menu items into maps the view can read. Calls itself for submenus, so nesting may go to
// any depth.
QVariantList menuItemsToVariant(const std::vector<MonitorMenuItem>& items) {
  QVariantList out;
  for (const auto& item : items) {
    const char* kind = item.kind == MonitorMenuItem::Kind::separator ? "separator"
                       : item.kind == MonitorMenuItem::Kind::submenu ? "submenu"
                                                                      : "action";
    out.push_back(QVariantMap{{"kind", QString::fromLatin1(kind)},
                              {"text", QString::fromStdString(item.text)},
                              {"destructive", item.role == MonitorMenuItem::Role::destructive},
                              {"action", QString::fromStdString(item.action)},
                              {"children", menuItemsToVariant(item.children)}});
  }
  return out;
}
}  // namespace

QVariantList MainListViewModel::contextMenu(const QString& entityID, bool isGroup) const {
  const auto id = entityID.toStdString();
  const auto* entity = entityNamed(id, isGroup);
  if (entity == nullptr) return {};
  return menuItemsToVariant(monitorContextMenu(*entity, menuMembers(id, isGroup)));
}

void MainListViewModel::triggerMenuAction(const QString& entityID, bool isGroup, const QString& action) {
  const auto id = entityID.toStdString();
  // The menu's own row as it was captured; a call without a menu takes the row as it is.
  std::optional<RowTarget> target;
  // menuTarget_ is kept after the menu closes, so an action that arrives after menuClosed still
  // finds the captured row. Id and kind must both match, since a group and its root can share an
  // id.
  if (menuTarget_ && menuTarget_->entityID == id && menuTarget_->isGroup == isGroup) {
    target = menuTarget_;
  } else {
    target = captureRow(id, isGroup);
  }
  if (!target) return;
  const EntitySnapshot& entity = target->entity;
  const auto& members = target->members;
  const auto name = action.toStdString();
  if (name == "openDetail") {
    selectEntity(entityID);
  } else if (auto operation = menuActionOperation(name)) {
    if (!target->process) return;
    // The process may have ended while the menu was open. The person is then told so, and no
    // request is made for a pid that may no longer be its own.
    if (!stillRunning(*target->process, snapshot().entities)) {
      setActionOutcome(QString::fromStdString(noLongerRunningText(*target->process)));
      return;
    }
    setActionOutcome(QString());
    requestProcessOperation(*target->process, *operation);
  } else if (name == "copyProcessIDs" || name == "copyName") {
    const QString text = QString::fromStdString(name == "copyName" ? entity.display_name : processIDsText(members));
    if (auto* clipboard = QGuiApplication::clipboard()) {
      clipboard->clear();
      clipboard->setText(text);
    }
    Q_EMIT copied(text);
  } else if (name == "showInFileManager" && offersFileManagerReveal(entity.executable_path)) {
    // Created on first use, unless a reveal object has already been set.
    if (reveal_ == nullptr) {
      ownedReveal_ = std::make_unique<FileManagerReveal>();
      reveal_ = ownedReveal_.get();
    }
    reveal_->reveal(*entity.executable_path);
  }
}

// Copies the row, its members and its main process, so the result stays valid when snapshot and
// groups are replaced. Without a primary pid the process stays empty, and triggerMenuAction then
// starts no operation.
std::optional<MainListViewModel::RowTarget> MainListViewModel::captureRow(const std::string& entityID,
                                                                         bool isGroup) const {
  const auto* entity = entityNamed(entityID, isGroup);
  if (entity == nullptr) return std::nullopt;
  RowTarget target{entityID, isGroup, *entity, menuMembers(entityID, isGroup), std::nullopt};
  if (const auto pid = primaryProcessID(target.members)) {
    target.process = captureProcess(entityID, entity->display_name, target.members, *pid);
  }
  return target;
}

// Several reasons can hold the rows at once. The signal is sent only when the first one begins,
// not for those added later.
void MainListViewModel::holdRows(RowOrderHold::Reason reason) {
  const bool was = hold_.held();
  hold_.hold(reason);
  if (!was) Q_EMIT rowsHeldChanged();
}

void MainListViewModel::releaseRows(RowOrderHold::Reason reason) {
  const bool was = hold_.held();
  const bool apply = hold_.release(reason);
  // Emitted before the waiting order lands, so the view knows the rows may move again.
  if (was && !hold_.held()) Q_EMIT rowsHeldChanged();
  // Release reports whether an order was waiting. Rows are rebuilt from current data, not from the
  // one that waited, and animated if any of the postponed rebuilds asked for it.
  if (apply) rebuildRows(std::exchange(heldAnimated_, false));
}

// The row is captured on press, so a refresh between press and menu cannot change what the menu
// refers to.
void MainListViewModel::pressRow(const QString& entityID, bool isGroup) {
  pressed_ = captureRow(entityID.toStdString(), isGroup);
  holdRows(RowOrderHold::press);
}

void MainListViewModel::releaseRow() {
  // Checked first, so a second release without a press does nothing.
  if (hold_.holds(RowOrderHold::press)) releaseRows(RowOrderHold::press);
}

QVariantList MainListViewModel::openMenu(const QString& entityID, bool isGroup) {
  const auto id = entityID.toStdString();
  if (pressed_ && pressed_->entityID == id && pressed_->isGroup == isGroup) {
    // The pressed capture is used up here, so a later menu cannot pick up an old one.
    menuTarget_ = std::exchange(pressed_, std::nullopt);
  } else {
    menuTarget_ = captureRow(id, isGroup);
  }
  // A row that has gone gets an empty menu and no hold, so there is no menuClosed to wait for.
  if (!menuTarget_) return {};
  setActionOutcome(QString());
  QVariantList items = menuItemsToVariant(monitorContextMenu(menuTarget_->entity, menuTarget_->members));
  const std::string title =
      menuTarget_->process ? capturedProcessLabel(*menuTarget_->process) : menuTarget_->entity.display_name;
  // The first item names the captured process, so the person sees what the actions apply to.
  items.prepend(QVariantMap{{"kind", QStringLiteral("title")},
                            {"text", QString::fromStdString(title)},
                            {"destructive", false},
                            {"action", QString()},
                            {"children", QVariantList()}});
  holdRows(RowOrderHold::menu);
  return items;
}

void MainListViewModel::menuClosed() {
  if (hold_.holds(RowOrderHold::menu)) releaseRows(RowOrderHold::menu);
}

void MainListViewModel::setActionOutcome(const QString& text) {
  if (text == actionOutcome_) return;
  actionOutcome_ = text;
  Q_EMIT actionOutcomeChanged();
}

int MainListViewModel::selectedRowIndex() const {
  if (!selectedEntityID_) return -1;
  const QString id = QString::fromStdString(*selectedEntityID_);
  // Entities are tried first because burden leaders are entity rows in grouped mode too. The
  // result is -1 when neither kind has the id.
  const int asEntity = rows_->indexOf(QStringLiteral("entity"), id);
  return asEntity >= 0 ? asEntity : rows_->indexOf(QStringLiteral("group"), id);
}

// Rows.

// What the person changed themselves (search, filter, sort, mode) lands at once, even while
// rows are held: the hold keeps refreshes from moving rows under the pointer, not the
// person's own choice, and a confirmation left open would otherwise keep showing rows the
// filter no longer lists. Grouped, it lands with the grouping it started.
void MainListViewModel::personChangedTheList(bool animated) {
  personChangePending_ = true;
  invalidate(animated);
  groupingInputsChanged();
  // While a grouping runs the flag stays up, and applyGroupingResult clears it once the new rows
  // are in.
  if (!isGrouping_) personChangePending_ = false;
}

void MainListViewModel::invalidate(bool animated) {
  *derived_ = Derived{};
  // Sent after the memos were dropped, so a listener that reads back gets fresh values.
  Q_EMIT selectedEntityChanged();
  rebuildRows(animated);
}

void MainListViewModel::invalidateGroups(bool animated) {
  // The other memos depend on snapshot, filters and sort, not on groups, so they stay valid.
  derived_->visibleIds.reset();
  // The side panel's process entities follow the selected group.
  Q_EMIT selectedEntityChanged();
  rebuildRows(animated);
}

// Builds the complete row list from the derived values, then either applies it or, under a hold,
// only refreshes the rows already shown.
void MainListViewModel::rebuildRows(bool animated) {
  const auto now = snapshot().captured_at_millis;
  const auto& leaders = burdenLeaderEntityList();
  std::vector<MonitorRow> next;
  next.reserve(visibleEntityIDs().size());
  const auto isSelected = [this](const std::string& id) { return selectedEntityID_ && *selectedEntityID_ == id; };
  for (const auto& entity : leaders) {
    next.push_back({QStringLiteral("entity"), QString::fromStdString(entity.entity_id), QString::fromLatin1(kLeadersSection),
                    entityRowData(entity, now), isSelected(entity.entity_id)});
  }
  if (listMode_ == ListMode::flat) {
    for (const auto& entity : allProcessEntities()) {
      next.push_back({QStringLiteral("entity"), QString::fromStdString(entity.entity_id), QString::fromLatin1(kAllSection),
                      entityRowData(entity, now), isSelected(entity.entity_id)});
    }
  } else {
    for (const EntityGroup* group : allProcessGroups()) {
      next.push_back({QStringLiteral("group"), QString::fromStdString(group->id()), QString::fromLatin1(kAllSection),
                      groupRowData(*group), isSelected(group->id())});
    }
  }
  // While a person acts on a row the rows stay where they are; the new order waits.
  if (!personChangePending_ && !hold_.admit()) {
    heldAnimated_ = heldAnimated_ || animated;
    // Texts and figures stay current during a hold. The cursor is left alone too, since the rows
    // have not moved.
    rows_->refreshInPlace(next);
    Q_EMIT rowsChanged();
    return;
  }
  rows_->apply(std::move(next), animated);
  // The new list may be shorter, so the cursor is pulled back to the last row if needed.
  clampCursorToRows();
  Q_EMIT rowsChanged();
}

void MainListViewModel::clampCursorToRows() { setFocusedIndex(clampedFocusedIndex(focusedIndex_, visibleCount())); }

}  // namespace halvern_ui
