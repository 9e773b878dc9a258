/*
 * Feeds the Timeline page from the app state: it filters the snapshot's timeline in a job and
 * publishes a limited window of the result as rows. Snapshots and filter edits both compare the
 * current cache token with that of the last started pass, and start a new pass only if they differ
 * while the page is shown. The pass ends in applyRun, which stores the events and may reset the
 * window. Changes to what is on view go through pageEdited, which rebuilds the rows before it
 * signals. While the page rests, snapshot updates are held back until the catch-up.
 */
#include "halvern/ui/timelineview/timeline_view_model.h"

#include <QVariantMap>

#include <algorithm>

#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui {
namespace {

// The recently finished list covers this many minutes, refreshed once per slot.
constexpr std::uint64_t kRecentlyFinishedMinutes = 5;
// Slots come from whole-number division of the capture time: 59,999 ms lies in slot 1 and 60,000
// ms in slot 2, so a refresh can follow the previous one by less than 30 seconds.
constexpr std::uint64_t kRecentlyFinishedSlotMillis = 30'000;

QString qtext(const std::string& text) { return QString::fromStdString(text); }
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Stands in for the timeline while no state is set. The list is static so that the returned
// reference stays valid.
const TimelineEventList& noEvents() {
  static const TimelineEventList empty;
  return empty;
}

QString severityName(TimelineSeverity severity) {
  switch (severity) {
    case TimelineSeverity::Info: return QStringLiteral("info");
    case TimelineSeverity::Warning: return QStringLiteral("warning");
    case TimelineSeverity::Critical: return QStringLiteral("critical");
  }
  return QStringLiteral("info");
}

}  // namespace

// The job must exist from the start, because recomputeFilteredEvents uses job_ without a null
// check.
TimelineViewModel::TimelineViewModel(QObject* parent) : QObject(parent) { setExecutor(backgroundJobExecutor()); }

TimelineViewModel::~TimelineViewModel() = default;

QObject* TimelineViewModel::appStateObject() const { return state_.data(); }

// An object that is not an AppState casts to null and so detaches the current one. The old
// connections are dropped first, so the former state can no longer drive this page, and a pass
// still running over its events is cancelled. The closing snapshotChanged call lets a shown page
// filter the new timeline.
void TimelineViewModel::setAppStateObject(QObject* object) {
  auto* state = qobject_cast<AppState*>(object);
  if (state == state_) return;
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  if (job_) job_->cancel();
  state_ = state;
  if (state_) {
    connections_.push_back(connect(state_, &AppState::snapshotChanged, this, &TimelineViewModel::snapshotChanged));
    connections_.push_back(connect(state_, &AppState::recentlyFinishedChanged, this, [this] {
      if (gate_.pass()) Q_EMIT recentlyFinishedChanged();
    }));
  }
  Q_EMIT appStateChanged();
  Q_EMIT recentlyFinishedChanged();
  snapshotChanged();
}

QObject* TimelineViewModel::settingsObject() const { return settings_.data(); }

void TimelineViewModel::setSettingsObject(QObject* object) {
  auto* settings = qobject_cast<SettingsStore*>(object);
  if (settings == settings_) return;
  // Drops every connection from the old store to this object, so its safe mode changes no longer
  // reset the window.
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = settings;
  if (settings_) {
    connect(settings_, &SettingsStore::operatorSafeModeEnabledChanged, this, &TimelineViewModel::safeModeChanged);
  }
  Q_EMIT settingsChanged();
  // The store given at creation chooses the first window.
  visibleEventLimit_ = timelineInitialLimit(safeMode());
  expanded_ = false;
  pageEdited();
}

void TimelineViewModel::setExecutor(JobExecutor& executor) {
  job_ = std::make_unique<GuardedJob<TimelineEventList>>(executor, [this] { return filterCacheToken(); });
}

QVariantList TimelineViewModel::severityOptions() {
  QVariantList options;
  for (const auto filter : timelineSeverityFilters()) {
    options.push_back(QVariantMap{{"value", qtext(timelineSeverityRawValue(filter))},
                                  {"title", qtext(timelineSeverityLabel(filter))}});
  }
  return options;
}

void TimelineViewModel::setSeverityFilter(TimelineSeverityFilter filter) {
  if (filter == severity_) return;
  severity_ = filter;
  filtersEdited();
}

QString TimelineViewModel::severityFilterText() const { return qtext(timelineSeverityRawValue(severity_)); }

// A text that is no known raw value is ignored and the current filter stays.
void TimelineViewModel::setSeverityFilterText(const QString& raw) {
  if (const auto filter = timelineSeverityFromRawValue(raw.toStdString())) setSeverityFilter(*filter);
}

void TimelineViewModel::setCategoryFilter(std::optional<TimelineCategory> category) {
  if (category == category_) return;
  category_ = category;
  filtersEdited();
}

QString TimelineViewModel::categoryFilterText() const {
  return category_ ? qtext(timelineCategoryLabel(*category_)) : QString();
}

// Empty text clears the category, mirroring what categoryFilterText returns for none. An unknown
// label changes nothing.
void TimelineViewModel::setCategoryFilterText(const QString& label) {
  if (label.isEmpty()) {
    setCategoryFilter(std::nullopt);
    return;
  }
  if (const auto category = timelineCategoryFromLabel(label.toStdString())) setCategoryFilter(*category);
}

QString TimelineViewModel::categoryButtonText() const {
  return category_ ? qtext(timelineCategoryLabel(*category_)) : QStringLiteral("All categories");
}

// Built from the whole timeline and not from the filtered events, so picking one category does not
// remove the others from the choice.
QStringList TimelineViewModel::categoryOptions() const {
  QStringList out;
  for (const auto category : sortedTimelineCategories(state_ ? state_->snapshot().timeline : noEvents())) {
    out.push_back(qtext(timelineCategoryLabel(category)));
  }
  return out;
}

void TimelineViewModel::setSearchText(const QString& text) {
  if (text == searchText_) return;
  searchText_ = text;
  filtersEdited();
}

QString TimelineViewModel::filterCacheToken() const {
  return timelineFilterCacheToken(state_ ? state_->snapshot().timeline : noEvents(), severity_, category_, searchText_);
}

int TimelineViewModel::visibleEventCount() const {
  return timelineVisibleCount(static_cast<int>(filtered_.size()), visibleEventLimit_);
}

// Without a settings store safe mode counts as on, so the page starts with the smaller window and
// collapsed rows.
bool TimelineViewModel::safeMode() const { return !settings_ || settings_->operatorSafeModeEnabled(); }

// Events from the previous pass stay on view while a new one runs; preparing appears only when
// there is nothing to show meanwhile.
TimelineFace TimelineViewModel::face() const {
  if (!filtered_.empty()) return TimelineFace::events;
  return isFiltering_ ? TimelineFace::preparing : TimelineFace::empty;
}

QString TimelineViewModel::faceText() const {
  switch (face()) {
    case TimelineFace::preparing: return QStringLiteral("preparing");
    case TimelineFace::empty: return QStringLiteral("empty");
    case TimelineFace::events: return QStringLiteral("events");
  }
  return QStringLiteral("empty");
}

bool TimelineViewModel::rowsShown() const { return face() == TimelineFace::events && (!safeMode() || expanded_); }

bool TimelineViewModel::rowsCollapsed() const { return face() == TimelineFace::events && !rowsShown(); }

bool TimelineViewModel::canLoadOlder() const {
  return rowsShown() && visibleEventLimit_ < static_cast<int>(filtered_.size());
}

QString TimelineViewModel::eventCountText() const {
  return QString::asprintf("%lld events", static_cast<long long>(filtered_.size()));
}

QString TimelineViewModel::visibleCountText() const {
  return QString::asprintf("%lld of %lld visible", static_cast<long long>(visibleEventCount()),
                           static_cast<long long>(filtered_.size()));
}

QVariantList TimelineViewModel::recentlyFinishedRows() const {
  QVariantList out;
  if (!state_) return out;
  for (const auto& process : state_->recentlyFinished()) {
    out.push_back(QVariantMap{
        {"pid", static_cast<qint64>(process.pid)},
        {"name", qtext(process.name)},
        {"line", qtext(process.entityName) + QString::asprintf(" \u00B7 PID %u", process.pid)},
        {"figures", qtext(MonitorByteFormatters::binary().format(process.lastMemoryBytes)) + QStringLiteral(" \u00B7 ") +
                        qtext(formatFixed(process.lastCpuPercent, 1)) + u'%'}});
  }
  return out;
}

void TimelineViewModel::appear() {
  shown_ = true;
  if (state_) {
    // Noting the slot before the refresh keeps the next snapshot in the same slot from asking for
    // the list again.
    finishedSlot_ = state_->snapshot().captured_at_millis / kRecentlyFinishedSlotMillis;
    state_->refreshRecentlyFinished(kRecentlyFinishedMinutes);
  }
  // Runs even if the token is unchanged, since disappear may have cancelled the pass that token
  // belongs to.
  recomputeFilteredEvents();
}

void TimelineViewModel::disappear() {
  shown_ = false;
  finishedSlot_.reset();
  if (job_) job_->cancel();
}

void TimelineViewModel::loadOlder() {
  const int next = timelineLoadOlderLimit(static_cast<int>(filtered_.size()), visibleEventLimit_, safeMode());
  // Also keeps the window from shrinking: with 50 events and a limit of 200, next is 50 and the
  // limit stays at 200.
  if (next <= visibleEventLimit_) return;
  visibleEventLimit_ = next;
  pageEdited();
}

void TimelineViewModel::expandRows() {
  if (expanded_) return;
  expanded_ = true;
  pageEdited();
}

void TimelineViewModel::recomputeFilteredEvents() {
  job_->cancel();
  isFiltering_ = true;
  // Started once and left running, so each pass measures its time as the difference of two
  // readings.
  if (!clock_.isValid()) clock_.start();
  const std::int64_t started = clock_.nsecsElapsed();
  const QString token = filterCacheToken();
  // Remembered at the start and not at the end of the pass, so that further snapshots with the
  // same token do not restart a pass that is still under way.
  keyedToken_ = token;
  // The job works on its own copy of the events, which later snapshots cannot change. Sharing it
  // by pointer means that copying the lambda does not copy the list.
  auto events = std::make_shared<const TimelineEventList>(state_ ? state_->snapshot().timeline : noEvents());
  // Trimming happens here while the token keeps the blanks. Typing a blank after "chrome"
  // therefore starts a new pass, but with equal inputs, so applyRun leaves the window as it is.
  RunInputs inputs{severity_, category_, searchText_.trimmed().toLower()};
  const std::size_t total = events->size();
  job_->start(
      token,
      [events, inputs] { return buildFilteredTimelineEvents(*events, inputs.severity, inputs.category, inputs.query); },
      [this, inputs, total, started](TimelineEventList result) { applyRun(std::move(result), inputs, total, started); });
  pageEdited();
}

// Takes in a finished pass. The inputs are those the pass was started with, not the current
// members, so the comparison with lastApplied_ describes the events actually received.
void TimelineViewModel::applyRun(TimelineEventList result, RunInputs inputs, std::size_t total,
                                 std::int64_t startedNanos) {
  filtered_ = std::move(result);
  // Only a change of the filters undoes what the user widened or opened; new events
  // arriving on a busy machine do not.
  if (lastApplied_ != inputs) {
    visibleEventLimit_ = timelineInitialLimit(safeMode());
    expanded_ = false;
  }
  lastApplied_ = std::move(inputs);
  isFiltering_ = false;
  const double millis = static_cast<double>(clock_.nsecsElapsed() - startedNanos) / 1e6;
  // A result that comes in while resting is kept and shown with the catch-up.
  if (gate_.pass()) pageEdited();
  // Recorded while resting too, and after any reset of the limit, so the visible count is the one
  // that belongs to this result.
  if (state_) {
    state_->recordTimelinePayloadDiagnostics(millis, static_cast<qint64>(total), static_cast<qint64>(filtered_.size()),
                                             static_cast<qint64>(visibleEventCount()), safeMode());
  }
}

void TimelineViewModel::setResting(bool resting) {
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] {
    Q_EMIT recentlyFinishedChanged();
    followSnapshot();
  });
}

void TimelineViewModel::snapshotChanged() {
  if (gate_.pass()) followSnapshot();
}

// Asks for the recently finished list when the snapshot enters a new slot, then checks whether the
// events need another pass. An empty finishedSlot_ differs from every slot, so the first snapshot
// after it was reset asks at once.
void TimelineViewModel::followSnapshot() {
  if (shown_ && state_) {
    const std::uint64_t slot = state_->snapshot().captured_at_millis / kRecentlyFinishedSlotMillis;
    if (finishedSlot_ != slot) {
      finishedSlot_ = slot;
      state_->refreshRecentlyFinished(kRecentlyFinishedMinutes);
    }
  }
  if (shown_ && filterCacheToken() != keyedToken_) {
    recomputeFilteredEvents();
    // The recompute has already ended in pageEdited, so going on would build the rows twice.
    return;
  }
  // The ages of the rows move on with the clock.
  pageEdited();
}

// The first window and the collapsing of rows both depend on the mode, so a switch discards what
// the user widened or expanded.
void TimelineViewModel::safeModeChanged() {
  visibleEventLimit_ = timelineInitialLimit(safeMode());
  expanded_ = false;
  pageEdited();
}

// Edits on a hidden page are announced but start no pass; appear runs one with the filters as they
// then stand.
void TimelineViewModel::filtersEdited() {
  Q_EMIT filtersChanged();
  if (shown_ && filterCacheToken() != keyedToken_) {
    recomputeFilteredEvents();
    return;
  }
  pageEdited();
}

void TimelineViewModel::pageEdited() {
  // The rows come first, so that whoever handles pageChanged finds them matching the counts.
  refreshRows();
  Q_EMIT pageChanged();
}

// Collapsed rows, or no events, leave next empty and so clear the model. Otherwise it takes the
// first visibleEventCount entries, which are the newest because the pass returns newest first;
// that count never exceeds the size of filtered_.
void TimelineViewModel::refreshRows() {
  using Row = HistoryBlocksModel::Block;
  std::vector<Row> next;
  if (rowsShown()) {
    // Ages are measured on the state's clock. Without a state now is 0, which makes ages zero or
    // negative, and they read "just now".
    const std::uint64_t now = state_ ? halvern_platform::unix_millis(state_->clock()) : 0;
    const auto count = static_cast<std::size_t>(visibleEventCount());
    next.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const TimelineEvent& event = filtered_[i];
      next.push_back({QStringLiteral("event"), qtext(event.id),
                      {{"title", qtext(event.title)},
                       {"detail", qtext(event.detail)},
                       {"entityId", event.entity_id ? qtext(*event.entity_id) : QString()},
                       {"hasEntity", event.entity_id.has_value()},
                       {"category", qtext(timelineCategoryLabel(event.category))},
                       {"severity", severityName(event.severity)},
                       {"time", qtext(formatEventTimestamp(event.timestamp_millis, now))}}});
    }
  }
  rows_.apply(std::move(next));
}

}  // namespace halvern_ui
