#include "halvern/app/workspaces/workspace_models.h"

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_app {

using halvern_ui::AppState;

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

QVariantMap row(const StatusPillText& pill) {
  return {{"title", text(pill.title)}, {"value", text(pill.value)}, {"symbol", text(pill.symbol)},
          {"tone", text(toneName(pill.tone))}};
}
QVariantMap row(const ModuleText& module) {
  return {{"key", text(module.key)},         {"title", text(module.title)},
          {"eyebrow", text(module.eyebrow)}, {"symbol", text(module.symbol)},
          {"description", text(module.description)}, {"summary", text(module.summary)},
          {"tone", text(toneName(module.tone))}};
}
QVariantMap row(const MetricText& metric) {
  return {{"title", text(metric.title)}, {"value", text(metric.value)}, {"detail", text(metric.detail)},
          {"symbol", text(metric.symbol)}, {"tone", text(toneName(metric.tone))}};
}
QVariantMap row(const DetailLine& line) { return {{"title", text(line.title)}, {"value", text(line.value)}}; }

template <class T>
QVariantList rows(const std::vector<T>& values) {
  QVariantList list;
  list.reserve(static_cast<qsizetype>(values.size()));
  for (const auto& value : values) list.push_back(row(value));
  return list;
}

const SystemSnapshot& emptySnapshot() {
  static const SystemSnapshot snapshot;
  return snapshot;
}

}  // namespace

// --- Base ----------------------------------------------------------------------------

WorkspaceModelBase::WorkspaceModelBase(std::span<const std::string_view> tabNames, std::vector<StateSignal> watched,
                                       QObject* parent)
    : QObject(parent), tabNames_(tabNames), watched_(std::move(watched)) {}

QString WorkspaceModelBase::selectedTab() const { return text(tabNames_[tabIndex_]); }

void WorkspaceModelBase::setSelectedTab(const QString& name) {
  const std::string wanted = name.toStdString();
  for (std::size_t i = 0; i < tabNames_.size(); ++i) {
    if (tabNames_[i] == wanted) selectTabIndex(i);
  }
}

void WorkspaceModelBase::selectTabIndex(std::size_t index) {
  if (index == tabIndex_ || index >= tabNames_.size()) return;
  tabIndex_ = index;
  Q_EMIT selectedTabChanged();
}

halvern_ui::AppState* WorkspaceModelBase::state() const { return state_.data(); }

halvern_ui::SettingsStore* WorkspaceModelBase::settingsStore() const { return settings_.data(); }

QObject* WorkspaceModelBase::appStateObject() const { return state_.data(); }

void WorkspaceModelBase::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<halvern_ui::AppState*>(object);
  if (typed == state_.data()) return;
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
  if (typed == settings_.data()) return;
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = typed;
  if (settings_) {
    connect(settings_, &halvern_ui::SettingsStore::operatorSafeModeEnabledChanged, this, &WorkspaceModelBase::changed);
  }
  Q_EMIT settingsChanged();
  Q_EMIT changed();
}

void WorkspaceModelBase::setClock(const halvern_platform::Clock& clock) {
  clock_ = &clock;
  Q_EMIT changed();
}

std::uint64_t WorkspaceModelBase::nowMillis() const {
  return halvern_platform::unix_millis(clock_ != nullptr ? *clock_ : halvern_platform::system_clock());
}

void WorkspaceModelBase::notify() {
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
                         parent) {}

HistoryInputs ActivityWorkspaceModel::historyInputs() const {
  HistoryInputs inputs;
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

QVariantList ActivityWorkspaceModel::modules() const { return rows(activityModules(counts(), historyInputs())); }

QVariantList ActivityWorkspaceModel::overviewTiles() const {
  const bool safeMode = settingsStore() != nullptr && settingsStore()->operatorSafeModeEnabled();
  return rows(activityOverviewTiles(counts(), historyInputs(), safeMode, nowMillis()));
}

QVariantList ActivityWorkspaceModel::recentEventRows() const {
  QVariantList list;
  if (state() == nullptr) return list;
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
  return state() != nullptr ? text(state()->historyLoadError().value_or(std::string())) : QString();
}

bool ActivityWorkspaceModel::hasHistorySummary() const { return historyInputs().summary().has_value(); }

QVariantList ActivityWorkspaceModel::historyStatusLineRows() const {
  return rows(historyStatusLines(historyInputs(), nowMillis()).value_or(std::vector<DetailLine>{}));
}

QVariantList ActivityWorkspaceModel::storageCardRows() const { return rows(storageCards(historyInputs())); }

QVariantList ActivityWorkspaceModel::maintenanceLineRows() const { return rows(maintenanceLines(historyInputs())); }

// --- System --------------------------------------------------------------------------

SystemWorkspaceModel::SystemWorkspaceModel(QObject* parent)
    : WorkspaceModelBase(kSystemTabNames, {&AppState::snapshotChanged, &AppState::diagnosticsOverviewChanged}, parent) {}

QVariantList SystemWorkspaceModel::statusPills() const {
  if (state() == nullptr) return rows(systemStatusPills({}, {}));
  return rows(systemStatusPills(state()->snapshot().host, state()->diagnosticsOverview()));
}

QVariantList SystemWorkspaceModel::groups() const {
  const auto groups = state() == nullptr ? systemGroups({}, {})
                                         : systemGroups(state()->snapshot().host, state()->diagnosticsOverview());
  QVariantList list;
  for (const auto& group : groups) list.push_back(QVariantMap{{"title", text(group.title)}, {"modules", rows(group.modules)}});
  return list;
}

// --- Agents --------------------------------------------------------------------------

AgentsWorkspaceModel::AgentsWorkspaceModel(QObject* parent)
    : WorkspaceModelBase(kAgentsTabNames, {&AppState::snapshotChanged}, parent) {}

void AgentsWorkspaceModel::stepTab(int delta) {
  if (delta < 0 && tabIndex() > 0) selectTabIndex(tabIndex() - 1);
  if (delta > 0) selectTabIndex(tabIndex() + 1);
}

TarnelStatus AgentsWorkspaceModel::status() const {
  return tarnelStatus(state() != nullptr ? state()->snapshot() : emptySnapshot());
}

QString AgentsWorkspaceModel::statusName() const {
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
  return {QVariantMap{{"key", "tarnel"}, {"title", "Tarnel"}, {"symbol", "terminal"}},
          QVariantMap{{"key", "aiAgents"}, {"title", "AI Agents"}, {"symbol", "cpu"}}};
}

void AgentsWorkspaceModel::shown() {
  lastStatus_.reset();
  inputsChanged();
}

void AgentsWorkspaceModel::inputsChanged() {
  if (state() == nullptr) return;
  const TarnelStatus current = status();
  if (lastStatus_ == current) return;
  lastStatus_ = current;
  selectTabIndex(static_cast<std::size_t>(agentsTabAfterStatus(current, tab())));
}

}  // namespace halvern_app
