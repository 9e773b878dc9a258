// The diagnostics window's state: two keyed tasks (the search debounce and the live
// reload) over the application state's scheduler, and the texts and rows it shows.
#include "halvern/ui/diagnostics/diagnostics_view_model.h"

#include <cstdint>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/diagnostics/diagnostics_formatters.h"
#include "halvern/ui/diagnostics/event_cluster_model.h"
#include "halvern/ui/diagnostics/health_section.h"
#include "halvern/ui/diagnostics/keyed_task.h"
#include "halvern/ui/diagnostics/service_sections.h"
#include "halvern/ui/reports/self_memory_attribution_report.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui::diagnostics {

namespace {

using namespace std::chrono_literals;

// Counted from the last edit. With edits at 0, 100 and 200 ms, the text is applied at about 500
// ms.
constexpr auto kSearchDebounce = 300ms;
// The pause between two polls of the event stream, counted from the moment the previous load call
// returns.
constexpr auto kLiveInterval = 2s;
constexpr std::uint32_t kSelfMemoryTopRegions = 8;

QString q(const std::string& text) { return QString::fromStdString(text); }
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

DiagnosticsViewModel::DiagnosticsViewModel(QObject* parent)
    : QObject(parent), clusterModel_(new EventClusterModel(this)), clockText_(defaultClockText) {
  // Gives the switcher its full list of sections before a state is set.
  rebuildSections();
}

DiagnosticsViewModel::~DiagnosticsViewModel() {
  // The tasks' steps capture this object, so they are dropped before anything else is torn down.
  debounceTask_.reset();
  reloadTask_.reset();
  // Taken off screen with the view that owns it.
  if (reportedVisible_ && state_) state_->setDiagnosticsVisible(false);
}

QObject* DiagnosticsViewModel::appStateObject() const { return state_.data(); }

// The old state is left completely before the new one is taken up: its signals are cut, it is told
// that the view is gone, and the tasks built on its scheduler are dropped. An object of another
// type casts to null and leaves the model without a state.
void DiagnosticsViewModel::setAppStateObject(QObject* object) {
  auto* typed = qobject_cast<AppState*>(object);
  if (typed == state_.data()) return;
  if (state_) {
    disconnect(state_, nullptr, this, nullptr);
    if (reportedVisible_) state_->setDiagnosticsVisible(false);
  }
  // Records what the current state has been told, not what is on screen, so it starts again at
  // false for a new state.
  reportedVisible_ = false;
  debounceTask_.reset();
  reloadTask_.reset();
  state_ = typed;
  if (state_) {
    // A task is bound to the scheduler it was built with, so both are made anew for each state.
    debounceTask_ = std::make_unique<KeyedTask>(state_->scheduler(), this);
    reloadTask_ = std::make_unique<KeyedTask>(state_->scheduler(), this);
    // The state keeps the entries: a resting model reads them when it catches up.
    connect(state_, &AppState::diagnosticsEventsChanged, this, [this] {
      if (gate_.pass()) rebuildEvents();
    });
    // The labels are computed from the state when they are read, so a signal held back during rest
    // loses no data.
    const auto labelsWhenShown = [this] {
      if (gate_.pass()) Q_EMIT labelsChanged();
    };
    connect(state_, &AppState::lastDiagnosticsQueryDateChanged, this, labelsWhenShown);
    connect(state_, &AppState::lastSessionLogAnalysisCompletedDateChanged, this, labelsWhenShown);
    connect(state_, &AppState::diagnosticsLoadErrorChanged, this, labelsWhenShown);
    connect(state_, &AppState::sessionLogAnalysisErrorChanged, this, labelsWhenShown);
    for (auto signal : {&AppState::diagnosticsOverviewChanged, &AppState::runtimeLagMetricsChanged,
                        &AppState::diagnosticsRecentWarningCountChanged, &AppState::selfMemoryAttributionChanged,
                        &AppState::timelinePayloadDiagnosticsChanged}) {
      // These signals touch only the switcher's lines, so the events are not clustered again.
      connect(state_, signal, this, [this] {
        if (gate_.pass()) rebuildSections();
      });
    }
  }
  Q_EMIT appStateChanged();
  // Not held back by the gate: the old state's events must go even while the model rests.
  rebuildEvents();
  // A view shown before it had its state takes the shown steps now.
  if (isVisible_) {
    // updateVisibility acts only on a difference. Without this reset it would find the view
    // already shown, and the new state would get neither the visibility report nor a first load.
    isVisible_ = false;
    updateVisibility();
  }
}

QObject* DiagnosticsViewModel::settingsObject() const { return settings_.data(); }

void DiagnosticsViewModel::setSettingsObject(QObject* object) {
  auto* typed = qobject_cast<SettingsStore*>(object);
  if (typed == settings_.data()) return;
  // Nothing is rebuilt, because the settings are read only when a support bundle is exported.
  settings_ = typed;
  Q_EMIT settingsChanged();
}

void DiagnosticsViewModel::setWindowVisible(bool value) {
  if (windowVisible_ == value) return;
  windowVisible_ = value;
  updateVisibility();
}

void DiagnosticsViewModel::setItemVisible(bool value) {
  if (itemVisible_ == value) return;
  itemVisible_ = value;
  updateVisibility();
}

// The view counts as shown only when the window and the item are both visible. Showing the window
// while the item is hidden changes a flag but not the result.
void DiagnosticsViewModel::updateVisibility() {
  const bool shown = windowVisible_ && itemVisible_;
  if (shown == isVisible_) {
    // One of the two flags has changed even though their combination has not, so the signal is
    // still due.
    Q_EMIT visibilityChanged();
    return;
  }
  isVisible_ = shown;
  // Must precede the calls below: applying the search text restarts the reload, and its key
  // contains this flag.
  inputs_.isVisible = shown;
  if (shown) {
    // No debounce for what was typed before the window came up.
    setDebouncedSearchText(searchText_);
    if (state_) {
      state_->setDiagnosticsVisible(true);
      reportedVisible_ = true;
      // The attribution is requested only when the state holds none, so reopening the window does
      // not load it again.
      if (!state_->selfMemoryAttribution()) state_->loadSelfMemoryAttribution(false, kSelfMemoryTopRegions);
    }
  } else {
    // Only a state that was told the view is shown is told that it is hidden, which keeps the
    // reports in pairs.
    if (state_ && reportedVisible_) state_->setDiagnosticsVisible(false);
    reportedVisible_ = false;
    setSearchFieldFocused(false);
  }
  Q_EMIT visibilityChanged();
  // Needed when hiding too. The key then starts with "false", and the restarted step returns
  // before it loads or polls.
  restartReload();
}

void DiagnosticsViewModel::setSearchText(const QString& value) {
  if (searchText_ == value) return;
  searchText_ = value;
  Q_EMIT searchTextChanged();
  // The load status reads "Updating search…" as long as the typed and the applied text differ, so
  // it changes with the first keystroke.
  Q_EMIT labelsChanged();
  restartDebounce();
}

void DiagnosticsViewModel::setDebouncedSearchText(const QString& value) {
  if (debouncedSearchText_ == value) return;
  debouncedSearchText_ = value;
  // Set before the signals and the restart, so the key and the query they lead to already contain
  // the new text.
  inputs_.debouncedSearchText = value.toStdString();
  Q_EMIT debouncedSearchTextChanged();
  Q_EMIT labelsChanged();
  restartReload();
}

void DiagnosticsViewModel::restartDebounce() {
  // Without a state there is no scheduler to wait on, so the text applies at once.
  if (!debounceTask_) {
    setDebouncedSearchText(searchText_);
    return;
  }
  // The steps hold their own copy. If the field has moved on when the pause ends, the comparison
  // below fails and the stale text is not applied.
  const QString kept = searchText_;
  debounceTask_->restart(kept.toStdString(), [this, kept](const KeyedTaskStep& step) {
    step.sleep(kSearchDebounce, [this, kept](const KeyedTaskStep&) {
      if (searchText_ == kept) setDebouncedSearchText(kept);
    });
  });
}

bool DiagnosticsViewModel::streaming() const {
  return isVisible_ && inputs_.selectedSection == DiagnosticsSection::eventStream;
}

// Called after any change of a value in the key. The signal goes out even without a task, because
// the key can be read without a state.
void DiagnosticsViewModel::restartReload() {
  Q_EMIT reloadKeyChanged();
  if (!reloadTask_) return;
  reloadTask_->restart(reloadKey().toStdString(), [this](const KeyedTaskStep& step) {
    // Checked when the step runs, since the view may have been hidden or the state destroyed by
    // then.
    if (!isVisible_ || !state_) return;
    // The switcher's health line and the health section read the recent warning count and
    // the journal's analysis: a shown window loads on any section (within the state's
    // throttle). Only the stream forces its load on each change and then polls.
    state_->loadDiagnosticsQuery(currentQuery(), streaming());
    // Returns at once unless the event stream is on screen and live, so the other sections load
    // once per key.
    pollAfter(step);
  });
}

// Each poll schedules the next one, so a chain started at 0 s polls at about 2 s, 4 s and so on.
// The conditions are tested before the pause and again after it, because the live flag, section or
// visibility may change while it waits. A failed test ends the chain, and restartReload starts a
// new one.
void DiagnosticsViewModel::pollAfter(const KeyedTaskStep& step) {
  if (!inputs_.isLive || step.cancelled() || !streaming()) return;
  step.sleep(kLiveInterval, [this](const KeyedTaskStep& next) {
    if (!inputs_.isLive || !streaming() || !state_) return;
    // Polls do not force the load, unlike the first load for a new key on the stream.
    state_->loadDiagnosticsQuery(currentQuery(), false);
    pollAfter(next);
  });
}

QString DiagnosticsViewModel::subsystemFilter() const {
  // An empty text stands for no filter, and setSubsystemFilter accepts it as such.
  return inputs_.subsystemFilter ? q(subsystemLabel(*inputs_.subsystemFilter)) : QString();
}

// Finds the subsystem by comparing its label with the given text. A text that matches no label
// clears the filter, whereas setLevelFilter ignores an unknown one.
void DiagnosticsViewModel::setSubsystemFilter(const QString& label) {
  std::optional<DiagnosticsSubsystem> chosen;
  for (std::size_t i = 0; i < kDiagnosticsSubsystemCount; ++i) {
    const auto subsystem = static_cast<DiagnosticsSubsystem>(i);
    if (q(subsystemLabel(subsystem)) == label) chosen = subsystem;
  }
  if (chosen == inputs_.subsystemFilter) return;
  inputs_.subsystemFilter = chosen;
  Q_EMIT subsystemFilterChanged();
  restartReload();
}

QString DiagnosticsViewModel::subsystemFilterTitle() const {
  return inputs_.subsystemFilter ? subsystemFilter() : QStringLiteral("All subsystems");
}

QString DiagnosticsViewModel::levelFilter() const { return q(levelFilterRawValue(inputs_.levelFilter)); }

void DiagnosticsViewModel::setLevelFilter(const QString& raw) {
  const auto filter = levelFilterFromRawValue(raw.toStdString());
  // An unknown raw value leaves the current filter in place and sends no signal.
  if (!filter || *filter == inputs_.levelFilter) return;
  inputs_.levelFilter = *filter;
  Q_EMIT levelFilterChanged();
  // The event stream's line takes the error colour under the error filter, so the switcher has to
  // follow.
  rebuildSections();
  restartReload();
}

void DiagnosticsViewModel::setIsLive(bool value) {
  if (inputs_.isLive == value) return;
  // Switching off ends the polling through the checks in pollAfter. Switching on changes the key
  // and so starts a fresh load.
  inputs_.isLive = value;
  Q_EMIT isLiveChanged();
  restartReload();
}

void DiagnosticsViewModel::setIncludePersisted(bool value) {
  if (inputs_.includePersisted == value) return;
  inputs_.includePersisted = value;
  Q_EMIT includePersistedChanged();
  restartReload();
}

QString DiagnosticsViewModel::selectedSection() const {
  return q(diagnosticsSectionInfo(inputs_.selectedSection).rawValue);
}

void DiagnosticsViewModel::setSelectedSection(const QString& raw) {
  const auto section = diagnosticsSectionFromRawValue(raw.toStdString());
  // An unknown section name is ignored, so the selection is always one of the known sections.
  if (!section || *section == inputs_.selectedSection) return;
  inputs_.selectedSection = *section;
  Q_EMIT selectedSectionChanged();
  rebuildSections();
  restartReload();
}

void DiagnosticsViewModel::setShowClearDiagnosticsConfirmation(bool value) {
  if (showClearConfirmation_ == value) return;
  showClearConfirmation_ = value;
  Q_EMIT showClearDiagnosticsConfirmationChanged();
}

void DiagnosticsViewModel::setSearchFieldFocused(bool value) {
  if (searchFieldFocused_ == value) return;
  searchFieldFocused_ = value;
  Q_EMIT searchFieldFocusedChanged();
}

QString DiagnosticsViewModel::reloadKey() const { return q(diagnostics::reloadKey(inputs_)); }

halvern_bindings::DiagnosticsQuery DiagnosticsViewModel::currentQuery() const {
  return diagnostics::currentQuery(inputs_);
}

std::uint64_t DiagnosticsViewModel::nowMillis() const {
  return halvern_platform::unix_millis(state_ ? state_->clock() : halvern_platform::system_clock());
}

QString DiagnosticsViewModel::diagnosticsLoadStatus() const {
  // Freshness would describe results for the older text, so this takes its place until the
  // debounce has passed.
  if (searchText_ != debouncedSearchText_) return QStringLiteral("Updating search\u2026");
  const std::uint64_t now = nowMillis();
  const std::optional<Date> none;
  return q(diagnosticsFreshnessLabel(state_ ? state_->lastDiagnosticsQueryDate() : none, now) + " \u00B7 " +
           sessionLogFreshnessLabel(state_ ? state_->lastSessionLogAnalysisCompletedDate() : none, now,
                                    state_ && state_->sessionLogAnalysisError()));
}

QString DiagnosticsViewModel::diagnosticsLoadError() const {
  return state_ && state_->diagnosticsLoadError() ? q(*state_->diagnosticsLoadError()) : QString();
}

QString DiagnosticsViewModel::summaryText() const {
  const std::optional<Date> none;
  // Both counts come from the last rebuildEvents and not from the state, so a resting model's
  // summary agrees with the rows it still shows.
  return q(eventStreamSummaryText(static_cast<std::size_t>(eventCount_), clusters_.size(),
                                  diagnosticsFreshnessLabel(state_ ? state_->lastDiagnosticsQueryDate() : none,
                                                            nowMillis())));
}

QVariantList DiagnosticsViewModel::levelFilters() const {
  QVariantList out;
  for (const auto filter : kDiagnosticsLevelFilters) {
    out.push_back(QVariantMap{{"value", q(levelFilterRawValue(filter))}, {"title", q(levelFilterLabel(filter))}});
  }
  return out;
}

QObject* DiagnosticsViewModel::clusterModelObject() const { return clusterModel_; }

void DiagnosticsViewModel::setClockText(ClockText clock) {
  clockText_ = std::move(clock);
  // setClusters leaves rows with a known id untouched, and their texts were made with the old
  // clock. Emptying the list first makes every row new, so all of them are formatted again.
  clusterModel_->setClusters({}, clockText_);
  clusterModel_->setClusters(clusters_, clockText_);
}

void DiagnosticsViewModel::reload() {
  // Forces the load, but with the applied search text: words still waiting for the debounce are
  // not part of it.
  if (state_) state_->loadDiagnosticsQuery(currentQuery(), true);
}

void DiagnosticsViewModel::exportJson() {
  // The state reads the privacy tier from the defaults at this moment.
  if (state_) state_->exportDiagnostics(kDiagnosticsExportLimit);
}

void DiagnosticsViewModel::exportSupportBundle() {
  // Needs both objects and does nothing if either is missing.
  if (state_ && settings_) state_->exportSupportBundle(*settings_, kSupportBundleDiagnosticsLimit);
}

void DiagnosticsViewModel::requestClear() { setShowClearDiagnosticsConfirmation(true); }

void DiagnosticsViewModel::confirmClear() {
  setShowClearDiagnosticsConfirmation(false);
  // The rows are not emptied here. They follow when the state signals that its events have
  // changed.
  if (state_) state_->clearDiagnostics();
}

void DiagnosticsViewModel::cancelClear() { setShowClearDiagnosticsConfirmation(false); }

void DiagnosticsViewModel::setResting(bool resting) {
  // The catch-up rebuilds the sections and signals the labels too.
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] { rebuildEvents(); });
}

void DiagnosticsViewModel::refreshLabels() {
  // The labels contain ages, and no signal of the state marks the passing of time.
  Q_EMIT labelsChanged();
  // The health line's recent error ages out.
  rebuildSections();
}

// Reads everything from the state afresh, so one call makes up for any number of missed changes.
// The clusters and the event count must be set before rebuildSections, which builds the event
// stream's line from them.
void DiagnosticsViewModel::rebuildEvents() {
  static const std::vector<DiagnosticsEvent> kNone;
  const auto& events = state_ ? state_->diagnosticsEvents() : kNone;
  clusters_ = clusterEvents(events);
  clusterModel_->setClusters(clusters_, clockText_);
  eventCount_ = static_cast<int>(events.size());
  subsystemChoices_.clear();
  for (const auto subsystem : allSubsystems(events)) subsystemChoices_.push_back(q(subsystemLabel(subsystem)));
  rebuildSections();
  Q_EMIT eventsChanged();
  Q_EMIT labelsChanged();
}

void DiagnosticsViewModel::rebuildSections() {
  QVariantList out;
  for (const auto section : kDiagnosticsSections) {
    const auto& info = diagnosticsSectionInfo(section);
    QString signal;
    int colour = -1;  // the secondary text colour
    // The other sections' lines come with their bodies.
    if (section == DiagnosticsSection::eventStream) {
      signal = q(eventStreamSignal(static_cast<std::size_t>(eventCount_), clusters_.size()));
      // Only the error filter colours the line. Under all or warn it keeps -1.
      if (inputs_.levelFilter == DiagnosticsLevelFilter::error) colour = static_cast<int>(statusColour(Status::error));
    } else if (section == DiagnosticsSection::health && state_) {
      // The line depends on the current time as well as on the state, so it can change without a
      // signal. Without a state this branch is skipped and the health line stays empty.
      HealthInputs in;
      in.nowMillis = nowMillis();
      in.overview = state_->diagnosticsOverview();
      in.recentWarningCount = state_->diagnosticsRecentWarningCount();
      in.lag = state_->runtimeLagMetrics();
      const auto line = healthSignal(in);
      signal = q(line.text);
      if (line.colour) colour = static_cast<int>(statusColour(*line.colour));
    }
    if (section == DiagnosticsSection::mcp) {
      const RuntimeLagMetrics metrics = state_ ? state_->runtimeLagMetrics() : RuntimeLagMetrics{};
      signal = q(mcpSwitcherSignal(metrics));
      colour = static_cast<int>(statusColour(mcpLifecycleColor(metrics)));
    }
    if (section == DiagnosticsSection::memory) {
      // The case without a state goes through the same function with no report, so the wording
      // stays in one place.
      signal = q(state_ ? selfMemorySwitcherSignal(state_->selfMemoryAttribution(), state_->runtimeLagMetrics())
                        : selfMemorySwitcherSignal(std::nullopt, RuntimeLagMetrics{}));
      colour = static_cast<int>(toneColour(Tone::memory));
    }
    if (section == DiagnosticsSection::uiPayloads) {
      const auto timeline = state_ ? state_->timelinePayloadDiagnostics() : TimelinePayloadDiagnosticsSummary::empty();
      signal = q(uiPayloadSwitcherSignal(timeline));
      colour = static_cast<int>(statusColour(uiPayloadSwitcherStatus(timeline)));
    }
    out.push_back(QVariantMap{{"key", q(info.rawValue)},
                              {"title", q(info.title)},
                              {"symbol", q(info.symbol)},
                              {"subtitle", q(info.subtitle)},
                              {"signal", signal},
                              {"signalColour", colour}});
  }
  // The switcher rebuilds its cards on a change: only a different line counts.
  if (out == sections_) return;
  sections_ = out;
  Q_EMIT sectionsChanged();
}

}  // namespace halvern_ui::diagnostics
