/*
 * Feeds the functions of workspace_rules.h with the current state, settings and time, and turns
 * their results into QVariant maps and lists for QML. A watched signal of the state reaches
 * notify, which asks the gate, runs the subclass's inputsChanged and then emits changed, on which
 * bindings read the getters again. The rail rows, the selected tab and the last agent status are
 * stored between signals, while the other texts are built on each read. Without a state the
 * getters work from empty records, so a model can be shown before setAppStateObject is called.
 */
#include "halvern/app/workspaces/workspace_models.h"

#include <algorithm>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_app {

using halvern_ui::AppState;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

QVariantMap row(const StatusPillText& pill) {
  return {{"title", text(pill.title)}, {"value", text(pill.value)}, {"symbol", text(pill.symbol)},
          {"tone", text(toneName(pill.tone))}};
}
QVariantMap row(const MetricText& metric) {
  return {{"title", text(metric.title)}, {"value", text(metric.value)}, {"detail", text(metric.detail)},
          {"symbol", text(metric.symbol)}, {"tone", text(toneName(metric.tone))}};
}
QVariantMap row(const DetailLine& line) { return {{"title", text(line.title)}, {"value", text(line.value)}}; }

// The overload of row for T decides the map's keys, so a new text type needs its own row before it
// can be listed here.
template <class T>
QVariantList rows(const std::vector<T>& values) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(values.size()));
  for (const auto& value : values) list.push_back(row(value));
  return list;
}

// Stands in for the snapshot while no state is set. Being static, it can be returned by reference
// without a lifetime to watch.
const SystemSnapshot& emptySnapshot() {
  static const SystemSnapshot snapshot;
  return snapshot;
}

}  // namespace

// --- Rail ----------------------------------------------------------------------------

void WorkspaceRailModel::setGroups(const std::vector<SystemGroup>& groups) {
  std::vector<Row> rows;
  for (const auto& group : groups) {
    // Only a group's first module carries groupStart, and a group without modules leaves no row,
    // so its title is not shown.
    for (std::size_t i = 0; i < group.modules.size(); ++i) rows.push_back({group.title, i == 0, group.modules[i]});
  }
  // Identity is the key, the group and the group start, in order. A changed summary or tone is not
  // a different module: "3 loaded" turning into "4 loaded" goes to the in-place path below, while
  // a swapped pair of keys resets the list.
  const bool sameModules = std::ranges::equal(rows, rows_, [](const Row& a, const Row& b) {
    return a.module.key == b.module.key && a.group == b.group && a.groupStart == b.groupStart;
  });
  if (!sameModules) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    return;
  }
  // Both lists have the same length here, since equal ranges were required above. Rows that did
  // not change send no signal.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == rows_[i]) continue;
    // The new row is stored before dataChanged, because views read data() while handling the
    // signal. No roles are named, which tells them that any role may have changed.
    rows_[i] = std::move(rows[i]);
    const QModelIndex at = index(static_cast<int>(i));
    Q_EMIT dataChanged(at, at);
  }
}

int WorkspaceRailModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant WorkspaceRailModel::data(const QModelIndex& index, int role) const {
  // The negative test comes before the cast, which would turn -1 into a huge unsigned number.
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size()) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KeyRole: return text(row.module.key);
    case TitleRole: return text(row.module.title);
    case EyebrowRole: return text(row.module.eyebrow);
    case SymbolRole: return text(row.module.symbol);
    case DescriptionRole: return text(row.module.description);
    case SummaryRole: return text(row.module.summary);
    case ToneRole: return text(toneName(row.module.tone));
    case GroupRole: return text(row.group);
    case GroupStartRole: return row.groupStart;
    default: return {};
  }
}

// The names under which QML delegates read the roles. A new role needs an entry here and a case in
// data().
QHash<int, QByteArray> WorkspaceRailModel::roleNames() const {
  return {{KeyRole, "key"},
          {TitleRole, "title"},
          {EyebrowRole, "eyebrow"},
          {SymbolRole, "symbol"},
          {DescriptionRole, "description"},
          {SummaryRole, "summary"},
          {ToneRole, "tone"},
          {GroupRole, "group"},
          {GroupStartRole, "groupStart"}};
}

QString WorkspaceRailModel::neighbour(const QString& key, int delta) const {
  const std::string wanted = key.toStdString();
  const auto found = std::ranges::find_if(rows_, [&](const Row& row) { return row.module.key == wanted; });
  if (found == rows_.end()) return {};
  // Signed arithmetic lets a step before the first row show up as a negative position. With
  // overview, history, timeline and storage, "history" and 1 give position 2, "timeline";
  // "storage" and 1 give 4, which is past the end and returns "".
  const auto at = static_cast<std::ptrdiff_t>(found - rows_.begin()) + delta;
  if (at < 0 || at >= static_cast<std::ptrdiff_t>(rows_.size())) return {};
  return text(rows_[static_cast<std::size_t>(at)].module.key);
}

// --- Base ----------------------------------------------------------------------------

WorkspaceModelBase::WorkspaceModelBase(std::span<const std::string_view> tabNames, std::vector<StateSignal> watched,
                                       QObject* parent)
    : QObject(parent), tabNames_(tabNames), watched_(std::move(watched)) {}

QString WorkspaceModelBase::selectedTab() const { return text(tabNames_[tabIndex_]); }

void WorkspaceModelBase::setSelectedTab(const QString& name) {
  const std::string wanted = name.toStdString();
  for (std::size_t i = 0; i < tabNames_.size(); ++i) {
    // The match is exact and case-sensitive; a name that is not in the list leaves the selection
    // as it was.
    if (tabNames_[i] == wanted) selectTabIndex(i);
  }
}

void WorkspaceModelBase::selectTabIndex(std::size_t index) {
  // Selecting the current tab again emits nothing, and an index past the end is refused, which is
  // also what holds stepTab at the last tab.
  if (index == tabIndex_ || index >= tabNames_.size()) return;
  tabIndex_ = index;
  Q_EMIT selectedTabChanged();
}

halvern_ui::AppState* WorkspaceModelBase::state() const { return state_.data(); }

halvern_ui::SettingsStore* WorkspaceModelBase::settingsStore() const { return settings_.data(); }

QObject* WorkspaceModelBase::appStateObject() const { return state_.data(); }

void WorkspaceModelBase::setAppStateObject(QObject* object) {
  // An object of another type casts to null and so clears the state, just as passing null does.
  auto* typed = qobject_cast<halvern_ui::AppState*>(object);
  if (typed == state_.data()) return;
  // Without this the previous state would go on triggering notify on this model.
  if (state_) disconnect(state_, nullptr, this, nullptr);
  state_ = typed;
  if (state_) {
    for (auto signal : watched_) connect(state_, signal, this, &WorkspaceModelBase::notify);
  }
  Q_EMIT appStateChanged();
  notify();
}

QObject* WorkspaceModelBase::settingsObject() const { return settings_.data(); }

void WorkspaceModelBase::setSettingsObject(QObject* object) {
  auto* typed = qobject_cast<halvern_ui::SettingsStore*>(object);
  // Setting the same store twice must not connect the signal a second time.
  if (typed == settings_.data()) return;
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = typed;
  if (settings_) {
    // Goes straight to changed, past the gate and inputsChanged: the rail does not depend on the
    // settings, so it needs no update.
    connect(settings_, &halvern_ui::SettingsStore::operatorSafeModeEnabledChanged, this, &WorkspaceModelBase::changed);
  }
  Q_EMIT settingsChanged();
  Q_EMIT changed();
}

void WorkspaceModelBase::setClock(const halvern_platform::Clock& clock) {
  clock_ = &clock;
  // The rail holds no relative times, so only the values computed on read have to be fetched
  // again.
  Q_EMIT changed();
}

std::uint64_t WorkspaceModelBase::nowMillis() const {
  return halvern_platform::unix_millis(clock_ != nullptr ? *clock_ : halvern_platform::system_clock());
}

void WorkspaceModelBase::setResting(bool resting) {
  // The gate gets two callbacks: one announces the property, the other runs the refresh that
  // waited while the workspace was resting.
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] { notify(); });
}

void WorkspaceModelBase::notify() {
  if (!gate_.pass()) return;
  // Runs before changed because it updates stored values, the rail or the selected tab, which
  // listeners may read together with the computed ones.
  inputsChanged();
  Q_EMIT changed();
}

// --- Activity ------------------------------------------------------------------------

ActivityWorkspaceModel::ActivityWorkspaceModel(QObject* parent)
    : WorkspaceModelBase(kActivityTabNames,
                         {&AppState::snapshotChanged, &AppState::historySnapshotsChanged,
                          &AppState::historyLoadErrorChanged, &AppState::historyRangeSummaryChanged,
                          &AppState::historyStoreSummaryChanged, &AppState::historyMaintenanceReportChanged,
                          &AppState::historyIsLoadingChanged, &AppState::historyLoadStatusChanged,
                          &AppState::historyLastLoadDurationMillisChanged},
                         parent),
      rail_(new WorkspaceRailModel(this)) {
  // Fills the rail before any state is set, so its four rows exist from the start and later
  // updates can change them in place.
  ActivityWorkspaceModel::inputsChanged();
}

void ActivityWorkspaceModel::inputsChanged() {
  rail_->setGroups({{"Activity", activityModules(counts(), historyInputs())}});
}

HistoryInputs ActivityWorkspaceModel::historyInputs() const {
  HistoryInputs inputs;
  // Without a state the defaults remain: no summaries, no error, not loading and zero snapshots.
  if (const auto* s = state()) {
    inputs.storeSummary = s->historyStoreSummary();
    inputs.rangeSummary = s->historyRangeSummary();
    inputs.maintenance = s->historyMaintenanceReport();
    inputs.loadError = s->historyLoadError();
    inputs.isLoading = s->historyIsLoading();
    inputs.loadedSnapshots = s->historySnapshots().size();
    inputs.loadStatus = s->historyLoadStatus();
    inputs.lastLoadDurationMillis = s->historyLastLoadDurationMillis();
  }
  return inputs;
}

TimelineCounts ActivityWorkspaceModel::counts() const {
  return timelineCounts((state() != nullptr ? state()->snapshot() : emptySnapshot()).timeline);
}

QVariantList ActivityWorkspaceModel::statusPills() const { return rows(activityStatusPills(counts(), historyInputs())); }

QVariantList ActivityWorkspaceModel::overviewTiles() const {
  // Without a settings store safe mode counts as off.
  const bool safeMode = settingsStore() != nullptr && settingsStore()->operatorSafeModeEnabled();
  return rows(activityOverviewTiles(counts(), historyInputs(), safeMode, nowMillis()));
}

QVariantList ActivityWorkspaceModel::recentEventRows() const {
  QVariantList list;
  if (state() == nullptr) return list;
  // Read once, so that all rows measure their age from the same instant.
  const std::uint64_t now = nowMillis();
  for (const auto& event : recentEvents(state()->snapshot().timeline)) {
    list.push_back(QVariantMap{{"id", text(event.id)},
                               {"title", text(event.title)},
                               {"detail", text(event.detail)},
                               {"category", text(halvern_bindings::caseName(event.category))},
                               {"severity", text(halvern_bindings::caseName(event.severity))},
                               {"time", text(relativeActivityTime(event.timestamp_millis, now))}});
  }
  return list;
}

QString ActivityWorkspaceModel::historyLoadError() const {
  // No error and no state both read as an empty string.
  return state() != nullptr ? text(state()->historyLoadError().value_or(std::string())) : QString();
}

// The temporary inputs live until the end of the expression, so the reference that summary()
// returns into them is still valid here.
bool ActivityWorkspaceModel::hasHistorySummary() const { return historyInputs().summary().has_value(); }

QVariantList ActivityWorkspaceModel::historyStatusLineRows() const {
  // No summary becomes an empty list; hasHistorySummary tells QML that case apart.
  return rows(historyStatusLines(historyInputs(), nowMillis()).value_or(std::vector<DetailLine>{}));
}

QVariantList ActivityWorkspaceModel::storageCardRows() const { return rows(storageCards(historyInputs())); }

QVariantList ActivityWorkspaceModel::maintenanceLineRows() const { return rows(maintenanceLines(historyInputs())); }

// --- System --------------------------------------------------------------------------

SystemWorkspaceModel::SystemWorkspaceModel(QObject* parent)
    : WorkspaceModelBase(kSystemTabNames, {&AppState::snapshotChanged, &AppState::diagnosticsOverviewChanged}, parent),
      rail_(new WorkspaceRailModel(this)) {
  SystemWorkspaceModel::inputsChanged();
}

void SystemWorkspaceModel::inputsChanged() {
  rail_->setGroups(state() == nullptr ? systemGroups({}, {})
                                      : systemGroups(state()->snapshot().host, state()->diagnosticsOverview()));
}

QVariantList SystemWorkspaceModel::statusPills() const {
  if (state() == nullptr) return rows(systemStatusPills({}, {}));
  return rows(systemStatusPills(state()->snapshot().host, state()->diagnosticsOverview()));
}

// --- Agents --------------------------------------------------------------------------

AgentsWorkspaceModel::AgentsWorkspaceModel(QObject* parent)
    : WorkspaceModelBase(kAgentsTabNames, {&AppState::snapshotChanged}, parent) {}

void AgentsWorkspaceModel::stepTab(int delta) {
  // Only the sign of delta counts: -3 also moves one tab. The test against zero keeps the unsigned
  // index from wrapping.
  if (delta < 0 && tabIndex() > 0) selectTabIndex(tabIndex() - 1);
  if (delta > 0) selectTabIndex(tabIndex() + 1);
}

TarnelStatus AgentsWorkspaceModel::status() const {
  return tarnelStatus(state() != nullptr ? state()->snapshot() : emptySnapshot());
}

QString AgentsWorkspaceModel::statusName() const {
  // Indexed by the enum's value, so the order must stay that of TarnelStatus.
  constexpr std::array<std::string_view, 4> kNames{"enriched", "running", "configured", "unavailable"};
  return text(kNames[static_cast<std::size_t>(status())]);
}

QVariantMap AgentsWorkspaceModel::presentation() const {
  const auto shown = tarnelPresentation(state() != nullptr ? state()->snapshot() : emptySnapshot());
  return {{"symbol", text(shown.symbol)}, {"tint", text(toneName(shown.tint))}, {"headline", text(shown.headline)},
          {"body", text(shown.body)}};
}

QVariantList AgentsWorkspaceModel::promptMetrics() const {
  return rows(agentsPromptMetrics(state() != nullptr ? state()->snapshot() : emptySnapshot()));
}

QVariantList AgentsWorkspaceModel::tabs() {
  // The keys must equal kAgentsTabNames, in the same order, as setSelectedTab matches by name and
  // stepTab moves by index.
  return {QVariantMap{{"key", "tarnel"}, {"title", "Tarnel"}, {"symbol", "terminal"}},
          QVariantMap{{"key", "aiAgents"}, {"title", "AI Agents"}, {"symbol", "cpu"}}};
}

void AgentsWorkspaceModel::shown() {
  // An empty optional equals no status, so the comparison in inputsChanged cannot skip the next
  // run.
  lastStatus_.reset();
  inputsChanged();
}

void AgentsWorkspaceModel::inputsChanged() {
  if (state() == nullptr) return;
  const TarnelStatus current = status();
  // Snapshots with an unchanged status leave the user's tab alone. Going from running to enriched,
  // however, selects the Tarnel tab even if the user had moved to AI Agents.
  if (lastStatus_ == current) return;
  lastStatus_ = current;
  selectTabIndex(static_cast<std::size_t>(agentsTabAfterStatus(current, tab())));
}

}  // namespace halvern_app
