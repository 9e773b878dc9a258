/*
 * Connects the app state and settings to the history page: it runs the derivation as a job, caches
 * graph and comparison data for the UI, and turns the page into a list of keyed blocks. State
 * signals pass a gate before they refresh anything, and a snapshot change starts a new derivation
 * when the page is shown and the derivation token differs from the last one used. Finished content
 * replaces the derived data, then graphs, comparison and blocks are refreshed in that order. The
 * block model is updated by row edits instead of a reset, so unchanged rows stay in place. User
 * actions go back to the state, or change local flags and the range.
 */
#include "halvern/ui/historyview/history_view_model.h"

#include <algorithm>
#include <unordered_map>

#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/historyview/history_comparison.h"
#include "halvern/ui/settings/settings_store.h"

namespace halvern_ui {
namespace {

// Two overloads because the text helpers return both owned strings and views; a view need not end
// in a null byte, so its length is passed along.
QString qtext(const std::string& text) { return QString::fromStdString(text); }
QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QList<qreal> doubles(const std::vector<double>& values) {
  QList<qreal> out;
  out.reserve(static_cast<qsizetype>(values.size()));
  for (const double value : values) out.push_back(value);
  return out;
}

QString faceName(HistoryContentFace face) {
  switch (face) {
    case HistoryContentFace::loading: return QStringLiteral("loading");
    case HistoryContentFace::unavailable: return QStringLiteral("unavailable");
    case HistoryContentFace::blocks: return QStringLiteral("blocks");
  }
  // Reached just for a value outside the enumerators. With no default case the compiler can still
  // warn when a new face is not handled above.
  return QStringLiteral("blocks");
}

}  // namespace

// ---- HistoryBlocksModel

int HistoryBlocksModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(blocks_.size());
}

// A stale or out-of-range index and an unknown role both give an invalid QVariant.
QVariant HistoryBlocksModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const Block& block = blocks_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case KindRole: return block.kind;
    case IdRole: return block.id;
    case DataRole: return block.data;
    default: return {};
  }
}

// These names are how QML delegates reach the roles, so renaming one breaks its bindings without a
// compile error here.
QHash<int, QByteArray> HistoryBlocksModel::roleNames() const {
  return {{KindRole, "kind"}, {IdRole, "blockId"}, {DataRole, "blockData"}};
}

// Edits the present rows into the wanted list, matching by kind and id. From [A, B, C] to [A, C,
// D]: A stays, B is removed to bring C up to row 1, and D is inserted at row 2. A pure swap works
// too, but as a removal and an insertion: [A, B] to [B, A] drops A and inserts it again after B.
void HistoryBlocksModel::apply(std::vector<Block> next) {
  const auto sameKey = [](const Block& a, const Block& b) { return a.kind == b.kind && a.id == b.id; };
  std::size_t row = 0;
  // At the top of each round, rows 0 to row - 1 already equal the wanted ones, so the search can
  // begin at row.
  for (auto& wanted : next) {
    // Rows before the wanted one's old place are gone; a row not there yet comes in.
    std::size_t found = row;
    while (found < blocks_.size() && !sameKey(blocks_[found], wanted)) ++found;
    if (found < blocks_.size()) {
      if (found > row) {
        // Qt takes an inclusive last row, hence the - 1. The erase must sit between the begin and
        // end calls, because views read the model on both sides of the change.
        beginRemoveRows({}, static_cast<int>(row), static_cast<int>(found) - 1);
        blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(row), blocks_.begin() + static_cast<std::ptrdiff_t>(found));
        endRemoveRows();
      }
      // The data is compared first so that a row with unchanged content sends no signal and its
      // delegate is not updated.
      if (blocks_[row].data != wanted.data) {
        blocks_[row].data = std::move(wanted.data);
        const QModelIndex changed = index(static_cast<int>(row));
        Q_EMIT dataChanged(changed, changed, {DataRole});
      }
    } else {
      beginInsertRows({}, static_cast<int>(row), static_cast<int>(row));
      blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(row), std::move(wanted));
      endInsertRows();
    }
    ++row;
  }
  // Whatever lies past the last wanted row has no counterpart in the new list and goes in one
  // removal.
  if (row < blocks_.size()) {
    beginRemoveRows({}, static_cast<int>(row), static_cast<int>(blocks_.size()) - 1);
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(row), blocks_.end());
    endRemoveRows();
  }
}

// ---- HistoryViewModel

HistoryViewModel::HistoryViewModel(QObject* parent) : QObject(parent) {
  // The job must exist before anything calls recomputeDerivedContent, which uses job_ without a
  // null test. The two refreshes then give the page its first graphs and blocks before any state
  // is attached.
  setExecutor(backgroundJobExecutor());
  refreshGraphs();
  rebuildBlocks();
}

HistoryViewModel::~HistoryViewModel() = default;

QObject* HistoryViewModel::appStateObject() const { return state_.data(); }

// Swaps the observed state. An object of another type casts to null and so detaches the present
// one.
void HistoryViewModel::setAppStateObject(QObject* object) {
  auto* state = qobject_cast<AppState*>(object);
  if (state == state_) return;
  // The old state's connections go first, or its signals would keep refreshing a page that now
  // reads from another state. The running job is cancelled because it works on the old state's
  // snapshots.
  for (const auto& connection : connections_) disconnect(connection);
  connections_.clear();
  if (job_) job_->cancel();
  state_ = state;
  if (state_) {
    // The braced list compiles only while its signals share one signature, since the loop variable
    // has a single type. These signals affect the blocks and page properties, so the cheaper
    // refresh is enough for them.
    for (auto signal : {&AppState::historyIsLoadingChanged, &AppState::historyIsLoadingMoreChanged,
                        &AppState::historyHasMoreChanged, &AppState::historyLoadStatusChanged,
                        &AppState::historyLoadErrorChanged, &AppState::historyRangeSummaryChanged,
                        &AppState::historyLastLoadDurationMillisChanged}) {
      connections_.push_back(connect(state_, signal, this, [this] {
        if (gate_.pass()) observedChanged();
      }));
    }
    // The snapshot signal has its own slot because new snapshots may call for a new derivation,
    // not just a redraw.
    connections_.push_back(
        connect(state_, &AppState::historySnapshotsChanged, this, &HistoryViewModel::snapshotsChanged));
    // These signals touch the comparison data alone, so the graphs and blocks are left as they
    // are.
    for (auto signal : {&AppState::historySnapshotDiffIsLoadingChanged, &AppState::historySnapshotDiffChanged,
                        &AppState::historySnapshotDiffErrorChanged, &AppState::historyCompareBeforeMillisChanged,
                        &AppState::historyCompareAfterMillisChanged}) {
      connections_.push_back(connect(state_, signal, this, [this] {
        if (gate_.pass()) refreshComparison();
      }));
    }
  }
  Q_EMIT appStateChanged();
  contentInputsChanged();
}

QObject* HistoryViewModel::settingsObject() const { return settings_.data(); }

void HistoryViewModel::setSettingsObject(QObject* object) {
  auto* settings = qobject_cast<SettingsStore*>(object);
  if (settings == settings_) return;
  // Passing null for signal and slot drops every connection from the old settings to this object,
  // so no list of connections is needed here.
  if (settings_) disconnect(settings_, nullptr, this, nullptr);
  settings_ = settings;
  if (settings_) {
    connect(settings_, &SettingsStore::operatorSafeModeEnabledChanged, this, &HistoryViewModel::observedChanged);
  }
  Q_EMIT settingsChanged();
  observedChanged();
}

// Replaces the job, and the old one is destroyed with its pointer. The lambda lets the new job
// read the token of the snapshots as they are at that moment, next to the token passed to it at
// start.
void HistoryViewModel::setExecutor(JobExecutor& executor) {
  job_ = std::make_unique<GuardedJob<HistoryDerivedContent>>(executor, [this] { return historyDerivationToken(); });
}

// The value is the range in seconds and is what setRange expects back, for example 3600 with the
// title "1h".
QVariantList HistoryViewModel::rangeOptions() {
  QVariantList options;
  for (const HistoryRangePreset preset : historyRangePresets()) {
    options.push_back(QVariantMap{{"value", historyRangeRawValue(preset)}, {"title", qtext(historyRangeShortLabel(preset))}});
  }
  return options;
}

void HistoryViewModel::setShowClearHistoryConfirmation(bool value) {
  if (showClearHistoryConfirmation_ == value) return;
  showClearHistoryConfirmation_ = value;
  Q_EMIT flagsChanged();
}

void HistoryViewModel::setShowAllEntities(bool value) {
  if (showAllEntities_ == value) return;
  showAllEntities_ = value;
  Q_EMIT flagsChanged();
  // The flag changes how many entity blocks there are, so the block list is rebuilt as well.
  observedChanged();
}

void HistoryViewModel::setShowEntityDetailsInSafeMode(bool value) {
  if (showEntityDetailsInSafeMode_ == value) return;
  showEntityDetailsInSafeMode_ = value;
  Q_EMIT flagsChanged();
  observedChanged();
}

// Unlike the two setters above, this one rebuilds no blocks, because rebuildBlocks does not read
// the flag.
void HistoryViewModel::setShowChangeDetailsInSafeMode(bool value) {
  if (showChangeDetailsInSafeMode_ == value) return;
  showChangeDetailsInSafeMode_ = value;
  Q_EMIT flagsChanged();
}

bool HistoryViewModel::derivationRunning() const { return job_ && job_->running(); }

QString HistoryViewModel::historyDerivationToken() const {
  // The same text that an empty snapshot list yields, so having no state and having no snapshots
  // count as the same input.
  if (!state_) return QStringLiteral("0|0|0");
  // The qualification is needed: inside the class the member of the same name hides the free
  // function.
  return qtext(halvern_ui::historyDerivationToken(state_->historySnapshots()));
}

HistoryContentFace HistoryViewModel::face() const {
  HistoryFaceInputs inputs;
  inputs.derivedIsLoading = derivedIsLoading_;
  inputs.hasFrictionSamples = !derived_.hostFrictionSamples.empty();
  if (state_) {
    inputs.historyIsLoading = state_->historyIsLoading();
    inputs.hasSnapshots = !state_->historySnapshots().empty();
    inputs.hasLoadError = state_->historyLoadError().has_value();
  }
  return historyContentFace(inputs);
}

QString HistoryViewModel::contentFace() const { return faceName(face()); }

// Without a state the buttons count as enabled, so the actions behind them test for a state
// themselves.
bool HistoryViewModel::buttonsEnabled() const {
  return !state_ || (!state_->historyIsLoading() && !state_->historyIsLoadingMore());
}

// The fixed sentence stands in until the state reports a status of its own.
QString HistoryViewModel::loadingDescription() const {
  if (state_ && state_->historyLoadStatus()) return qtext(*state_->historyLoadStatus());
  return QStringLiteral("Preparing the local history store and loading recent samples first.");
}

QString HistoryViewModel::loadingSummaryLine() const {
  if (!state_ || !state_->historyRangeSummary()) return {};
  return qtext(historyLoadingSummaryLine(*state_->historyRangeSummary()));
}

QString HistoryViewModel::unavailableDescription() const {
  if (!state_ || !state_->historyLoadError()) return {};
  return qtext(*state_->historyLoadError());
}

// The descriptors point into the sample vectors of derived_, so they must be used before derived_
// is next replaced. Count and newest host come from the state's current list and can be ahead of
// the samples while a derivation runs.
std::vector<HistoryGraphDescriptor> HistoryViewModel::graphDescriptors() const {
  const SnapshotList* snapshots = state_ ? &state_->historySnapshots() : nullptr;
  const bool any = snapshots != nullptr && !snapshots->empty();
  return historyGraphDescriptors(derived_, range_, any ? snapshots->size() : 0, any ? &snapshots->back().host : nullptr);
}

// Builds the graph list anew and publishes it only if something differs, so calling it often does
// not make the charts redraw.
void HistoryViewModel::refreshGraphs() {
  QVariantList out;
  // The samples are copied into the QVariant, so the published graphs no longer depend on derived_
  // after this loop.
  for (const auto& graph : graphDescriptors()) {
    out.push_back(QVariantMap{{"title", qtext(graph.title)},
                              {"subtitle", qtext(graph.subtitle)},
                              {"samples", QVariant::fromValue(doubles(*graph.samples))},
                              {"tone", static_cast<int>(toneColour(graph.tone))},
                              {"format", static_cast<int>(graph.format)}});
  }
  QList<qreal> times;
  times.reserve(static_cast<qsizetype>(derived_.hostSampleTimestamps.size()));
  // A double holds whole numbers exactly up to 2^53, far above present-day epoch milliseconds, so
  // no time is rounded.
  for (const std::uint64_t millis : derived_.hostSampleTimestamps) times.push_back(static_cast<double>(millis));
  if (out == graphs_ && times == graphTimestamps_) return;
  graphs_ = std::move(out);
  graphTimestamps_ = std::move(times);
  Q_EMIT graphsChanged();
}

// With no settings attached safe mode counts as on, so entity details stay hidden until a setting
// says otherwise.
bool HistoryViewModel::safeMode() const { return !settings_ || settings_->operatorSafeModeEnabled(); }

QString HistoryViewModel::recurringCaption() const {
  const auto snapshots = state_ ? static_cast<std::int64_t>(state_->historySnapshots().size()) : 0;
  return qtext(historySafeModeCaption(static_cast<std::int64_t>(derived_.historicalEntities.size()), snapshots));
}

QString HistoryViewModel::showAllText() const {
  return qtext(historyShowAllText(static_cast<std::int64_t>(derived_.historicalEntities.size())));
}

// Zero here means the entities are hidden or there are none; rebuildBlocks then adds no entity
// rows and no button to show all.
std::size_t HistoryViewModel::shownEntityCount() const {
  if (safeMode() && !showEntityDetailsInSafeMode_) return 0;
  return historyShownEntityCount(derived_.historicalEntities.size(), showAllEntities_);
}

HistoryLoadMoreFace HistoryViewModel::loadMoreRow() const {
  if (!state_) return HistoryLoadMoreFace::none;
  return historyLoadMoreFace(state_->historyIsLoadingMore(), state_->historyHasMore());
}

QString HistoryViewModel::loadMoreFace() const {
  switch (loadMoreRow()) {
    case HistoryLoadMoreFace::progress: return QStringLiteral("progress");
    case HistoryLoadMoreFace::button: return QStringLiteral("button");
    case HistoryLoadMoreFace::none: return QStringLiteral("none");
  }
  return QStringLiteral("none");
}

std::vector<HistoryCoverageRow> HistoryViewModel::coverage() const {
  HistoryCoverageInputs inputs;
  inputs.range = range_;
  if (state_) {
    const auto& snapshots = state_->historySnapshots();
    inputs.loadedCount = snapshots.size();
    // This is a borrowed pointer into the state, good for the call to historyCoverageRows below
    // and not to be kept.
    if (state_->historyRangeSummary()) inputs.summary = &*state_->historyRangeSummary();
    // The first and last loaded times are fallbacks for a missing range summary, and they rely on
    // the state's list running from oldest to newest.
    if (!snapshots.empty()) {
      inputs.oldestLoadedMillis = snapshots.front().captured_at_millis;
      inputs.newestLoadedMillis = snapshots.back().captured_at_millis;
    }
    inputs.lastLoadDurationMillis = state_->historyLastLoadDurationMillis();
  }
  return historyCoverageRows(inputs);
}

QVariantList HistoryViewModel::coverageRows() const {
  QVariantList out;
  for (const auto& row : coverage()) out.push_back(QVariantMap{{"label", qtext(row.label)}, {"value", qtext(row.value)}});
  return out;
}

QString HistoryViewModel::loadStatusText() const {
  if (!state_ || !state_->historyLoadStatus()) return {};
  return qtext(*state_->historyLoadStatus());
}

// The format arrives from the UI as a plain number, so it is clamped to the four known formats
// before the cast: 7 becomes 3 and -1 becomes 0.
QString HistoryViewModel::formatGraphValue(int format, double value) const {
  return qtext(formatHistoryValue(static_cast<HistoryValueFormat>(std::clamp(format, 0, 3)), value));
}

// Collects all that the change notes and the comparison show into one map, then compares it with
// the last one, so one signal covers all of it and an unchanged result sends none. Keys that
// depend on a state or a diff are simply absent without one.
void HistoryViewModel::refreshComparison() {
  QVariantMap next;
  QVariantList notes;
  for (const auto& row : historyChangeNoteRows(derived_.changeSummaries, timeLabel_)) {
    notes.push_back(QVariantMap{{"id", qtext(row.id)}, {"name", qtext(row.name)}, {"time", qtext(row.time)},
                                {"summary", qtext(row.summary)}});
  }
  next.insert("changeNotes", notes);
  next.insert("changeNotesCaption", qtext(historyChangeNotesCaption(derived_.changeSummaries.size())));
  next.insert("spanLabel", qtext(historyRangeSpanLabel(range_)));
  QStringList options;
  for (const auto& choice : derived_.compareChoices) options.push_back(qtext(choice.label));
  next.insert("options", options);
  // Maps a capture time to its position in the options list, with -1 for a time that is unset or
  // no longer among the choices.
  const auto indexOf = [&](const OptionalMillis& millis) {
    const auto found = historyCompareIndex(derived_.compareChoices, millis);
    return found ? static_cast<int>(*found) : -1;
  };
  const bool loading = state_ && state_->historySnapshotDiffIsLoading();
  // A pointer into the state's own report, which avoids a copy and is used only within this call.
  const SnapshotDiffReportModel* diff =
      state_ && state_->historySnapshotDiff() ? &*state_->historySnapshotDiff() : nullptr;
  const HistoryComparisonFace face = historyComparisonFace(loading, diff != nullptr);
  next.insert("face", face == HistoryComparisonFace::loading ? QStringLiteral("loading")
                      : face == HistoryComparisonFace::diff  ? QStringLiteral("diff")
                                                             : QStringLiteral("message"));
  if (state_) {
    next.insert("beforeIndex", indexOf(state_->historyCompareBeforeMillis()));
    next.insert("afterIndex", indexOf(state_->historyCompareAfterMillis()));
    next.insert("message", qtext(historyComparisonMessage(state_->historySnapshotDiffError())));
  } else {
    next.insert("message", qtext(historyComparisonMessage(std::nullopt)));
  }
  // The details depend on there being a diff, not on the face, so a diff still held during a
  // reload is filled in too.
  if (diff != nullptr) {
    next.insert("hostSummary", qtext(diff->summary.hostSummary));
    next.insert("entitySummary", qtext(diff->summary.entitySummary));
    QVariantList cards;
    for (const auto& card : historyDeltaCards(*diff, derived_.hostFrictionSamples)) {
      cards.push_back(QVariantMap{{"title", qtext(card.title)},
                                  {"tone", static_cast<int>(toneColour(trendMetricTone(card.style)))},
                                  {"samples", QVariant::fromValue(QList<qreal>{card.delta.before, card.delta.after})},
                                  {"deltaLabel", qtext(card.deltaLabel())},
                                  {"rangeLabel", qtext(card.rangeLabel())}});
    }
    next.insert("cards", cards);
    next.insert("times", qtext(historyDiffTimesLabel(*diff, timeLabel_)));
    QVariantList entities;
    // Long reports are cut to a fixed number of rows; the smaller of the two counts keeps the loop
    // inside the list when there are fewer entities.
    const std::size_t shown = std::min(diff->entities.size(), kHistoryEntityDeltaRows);
    for (std::size_t i = 0; i < shown; ++i) {
      const auto& entity = diff->entities[i];
      entities.push_back(QVariantMap{{"entityId", qtext(entity.entityId)},
                                     {"displayName", qtext(entity.displayName)},
                                     {"summary", qtext(historyEntityDeltaSummary(entity))},
                                     {"recentChange", qtext(entity.recentChangeSummary.value_or(std::string()))}});
    }
    next.insert("entities", entities);
  }
  if (next == comparison_) return;
  comparison_ = std::move(next);
  Q_EMIT comparisonChanged();
}

// The index refers to the options list from refreshComparison, which has the same order as
// compareChoices. An index of -1, meaning no selection, is ignored, and the other end of the
// comparison is passed back unchanged.
void HistoryViewModel::setCompareBefore(int index) {
  if (!state_ || index < 0 || static_cast<std::size_t>(index) >= derived_.compareChoices.size()) return;
  state_->setHistoryComparison(derived_.compareChoices[static_cast<std::size_t>(index)].millis,
                               state_->historyCompareAfterMillis());
}

void HistoryViewModel::setCompareAfter(int index) {
  if (!state_ || index < 0 || static_cast<std::size_t>(index) >= derived_.compareChoices.size()) return;
  state_->setHistoryComparison(state_->historyCompareBeforeMillis(),
                               derived_.compareChoices[static_cast<std::size_t>(index)].millis);
}

void HistoryViewModel::focusInMonitor(const QString& entityId) {
  if (state_) state_->focusEntityInMonitor(entityId.toStdString());
}

// Called when the page comes into view. The flag is set first, so that a snapshot change raised by
// the state calls below already counts as shown in followSnapshots.
void HistoryViewModel::appear() {
  shown_ = true;
  if (state_) {
    state_->setHistoryWindow(historyRangeRawValue(range_));
    state_->setHistoryVisible(true);
  }
  // This runs without comparing tokens: disappear may have cancelled a job whose token is already
  // stored in keyedToken_, and followSnapshots would then see no difference and not start it
  // again.
  recomputeDerivedContent();
}

// With the flag off, followSnapshots refreshes the page but starts no derivation, so no new job
// replaces the one cancelled here until the page appears again.
void HistoryViewModel::disappear() {
  shown_ = false;
  if (state_) state_->setHistoryVisible(false);
  if (job_) job_->cancel();
}

// Accepts just the preset values in seconds: 21600 selects six hours, while 7200 matches no preset
// and changes nothing. Choosing the present range again is ignored too, which keeps the expanded
// sections open.
void HistoryViewModel::setRange(double seconds) {
  const auto preset = historyRangePresetFromRawValue(seconds);
  if (!preset || *preset == range_) return;
  range_ = *preset;
  Q_EMIT rangeChanged();
  if (state_) state_->setHistoryWindow(historyRangeRawValue(range_));
  // The old flags are read before the reset so that one signal is sent for all three, and none if
  // they were already off.
  const bool flagsWereSet = showAllEntities_ || showEntityDetailsInSafeMode_ || showChangeDetailsInSafeMode_;
  showAllEntities_ = false;
  showEntityDetailsInSafeMode_ = false;
  showChangeDetailsInSafeMode_ = false;
  if (flagsWereSet) Q_EMIT flagsChanged();
  // The span label appears in the graphs and the comparison, so both are refreshed at once, while
  // the derived samples remain those of the loaded snapshots.
  contentInputsChanged();
}

void HistoryViewModel::reload() {
  if (state_ && buttonsEnabled()) state_->loadHistory(true);
}

void HistoryViewModel::loadMore() {
  if (state_) state_->loadMoreHistory();
}

void HistoryViewModel::confirmClear() {
  // Closes the dialog before the state is told to clear, so signals raised by the clearing find it
  // already closed.
  setShowClearHistoryConfirmation(false);
  if (state_) state_->clearHistory();
}

// Starts a new derivation for the present snapshots, or clears the content at once when there are
// none. The token is stored in both cases, so a repeated signal for the same list does not start
// the work again.
void HistoryViewModel::recomputeDerivedContent() {
  const QString token = historyDerivationToken();
  keyedToken_ = token;
  job_->cancel();
  // Shared ownership keeps this list alive for the worker even if the state moves on to another
  // one.
  std::shared_ptr<const SnapshotList> snapshots =
      state_ ? state_->sharedHistorySnapshots() : std::make_shared<const SnapshotList>();
  if (snapshots->empty()) {
    derivedIsLoading_ = false;
    derived_ = HistoryDerivedContent::empty();
    contentInputsChanged();
    return;
  }
  // derived_ is left as it was, so a page that already has samples goes on showing them during the
  // work; the loading face appears only when there are none yet.
  derivedIsLoading_ = true;
  // The clock is started once and left running. Each derivation keeps its own start reading, so a
  // later one does not disturb the timing of an earlier one.
  if (!clock_.isValid()) clock_.start();
  const std::int64_t started = clock_.nsecsElapsed();
  const std::size_t count = snapshots->size();
  // The work captures the list and the label by value and uses no member of this object, so it can
  // run on another thread. The completion callback does use this object.
  job_->start(
      token, [snapshots, label = timeLabel_] { return buildHistoryDerivedContent(*snapshots, label); },
      [this, count, started](HistoryDerivedContent content) { applyDerived(std::move(content), count, started); });
  // The snapshots may have changed: the graphs read their count and newest host.
  contentInputsChanged();
}

// Takes over a finished derivation. The content is stored and the loading flag cleared before the
// refresh, because face and the graphs read both.
void HistoryViewModel::applyDerived(HistoryDerivedContent content, std::size_t snapshotCount,
                                    std::int64_t startedNanos) {
  derived_ = std::move(content);
  derivedIsLoading_ = false;
  // The span runs from before the job was started to this point, so it includes any wait in the
  // executor. A difference of 2500000 ns is reported as 2.5 ms.
  const double millis = static_cast<double>(clock_.nsecsElapsed() - startedNanos) / 1e6;
  // A derivation that ends while resting is kept and shown with the catch-up.
  if (gate_.pass()) contentInputsChanged();
  // The diagnostics are recorded whether or not the gate let the refresh through.
  if (state_) {
    state_->recordHistoryDerivedDiagnostics(millis, static_cast<qint64>(snapshotCount),
                                            static_cast<qint64>(derived_.historicalEntities.size()),
                                            static_cast<qint64>(derived_.changeSummaries.size()));
  }
}

// Hands the gate two callbacks: one announces the change, the other catches up on what was held
// back. The catch-up goes through followSnapshots, so snapshots that arrived in the meantime are
// derived as well.
void HistoryViewModel::setResting(bool resting) {
  gate_.setResting(resting, [this] { Q_EMIT restingChanged(); }, [this] { followSnapshots(); });
}

void HistoryViewModel::snapshotsChanged() {
  if (gate_.pass()) followSnapshots();
}

void HistoryViewModel::followSnapshots() {
  // recomputeDerivedContent ends with its own refresh, hence the return. With an unchanged token,
  // or while the page is not shown, the refresh below is enough.
  if (shown_ && historyDerivationToken() != keyedToken_) {
    recomputeDerivedContent();
    return;
  }
  contentInputsChanged();
}

// The caches are brought up to date before observedChanged sends pageChanged, so a handler of that
// signal reads new graphs and comparison data.
void HistoryViewModel::contentInputsChanged() {
  refreshGraphs();
  refreshComparison();
  observedChanged();
}

void HistoryViewModel::observedChanged() {
  rebuildBlocks();
  Q_EMIT pageChanged();
}

// Lists the blocks the page should have now and lets the model work out the row edits. Kind and id
// together are a block's key, so they have to stay the same from one call to the next for a row to
// be kept.
void HistoryViewModel::rebuildBlocks() {
  using Block = HistoryBlocksModel::Block;
  std::vector<Block> next;
  next.push_back({"title", "title", {}});
  next.push_back({"controls", "controls", {}});
  const HistoryContentFace current = face();
  // While loading or unavailable the page is just the title, the controls and one block for the
  // face; apply removes the rest.
  if (current != HistoryContentFace::blocks) {
    next.push_back({faceName(current), faceName(current), {}});
    blocks_.apply(std::move(next));
    return;
  }
  next.push_back({"hostTrend", "hostTrend", {}});
  next.push_back({"diff", "diff", {}});
  const std::size_t shown = shownEntityCount();
  // The button appears when the entities are visible, not yet expanded and more than the preview
  // shows; at exactly the preview count there is nothing more to show.
  const bool showAllButton = shown > 0 && !showAllEntities_ && derived_.historicalEntities.size() > kHistoryEntityPreviewCount;
  // The "last" flag marks the final row of the recurring section, and exactly one row carries it:
  // the header when no entity is shown, the button when there is one, otherwise the final entity.
  next.push_back({"recurring", "recurring", {{"last", shown == 0}}});
  for (std::size_t i = 0; i < shown; ++i) {
    const auto& entity = derived_.historicalEntities[i];
    next.push_back({"entity", qtext(entity.id),
                    {{"name", qtext(entity.name)},
                     {"average", qtext(historyEntityAverageText(entity))},
                     {"detail", qtext(historyEntityDetailText(entity))},
                     {"last", i + 1 == shown && !showAllButton}}});
  }
  if (showAllButton) next.push_back({"showAll", "showAll", {{"last", true}}});
  next.push_back({"changes", "changes", {}});
  if (loadMoreRow() != HistoryLoadMoreFace::none) next.push_back({"loadMore", "loadMore", {}});
  next.push_back({"coverage", "coverage", {}});
  blocks_.apply(std::move(next));
}

}  // namespace halvern_ui
