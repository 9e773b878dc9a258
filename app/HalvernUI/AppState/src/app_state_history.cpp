// Persisted history in the History view: the window load, older pages up to a cap, the
// comparison of two samples, the recently finished processes and the deletion.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_set>

#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/records.h"
#include "halvern/platform/clock.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/format/fixed_number.h"
#include "halvern/ui/reports/report_decoding.h"

namespace halvern_ui {
namespace {

// Loads samples in two scheduled turns: the first queries the engine, the second applies the
// result to the state. The sample list is kept in ascending capture time, and the code relies on
// its front being the oldest and its back the newest. A window load stores the range bounds that
// older pages reuse, and both kinds of load share one task slot, so starting one cancels the
// other's token. After the list changes, the comparison pair is repaired first and the difference
// requested second. Timings and counts go into diagnostics summaries and events along the way.
constexpr std::uint32_t kComparisonLimit = 12;
// Applied after sorting by last sighting, so the 25 most recent processes remain.
constexpr std::size_t kRecentlyFinishedLimit = 25;
constexpr std::uint32_t kClearedDiagnosticsLimit = 500;
constexpr const char* kCappedText =
    "Loaded history is capped at 240 retained samples to protect UI memory.";

DiagnosticsField field(std::string key, std::string value) {
  return DiagnosticsField{std::move(key), std::move(value)};
}
DiagnosticsField millisField(std::string key, double millis) { return field(std::move(key), formatFixed(millis, 1)); }
// A template because the callers pass differing integer types, such as std::size_t, qint64 and
// std::uint64_t; std::to_string then picks the matching overload without a narrowing conversion.
template <class Count>
DiagnosticsField countField(std::string key, Count count) {
  return field(std::move(key), std::to_string(count));
}

// The stable sort keeps samples with equal capture times in the order in which they arrived.
void sortByCaptureTime(SnapshotList& snapshots) {
  std::stable_sort(snapshots.begin(), snapshots.end(), [](const SystemSnapshot& a, const SystemSnapshot& b) {
    return a.captured_at_millis < b.captured_at_millis;
  });
}

qint64 entityTotal(const SnapshotList& snapshots) {
  qint64 total = 0;
  for (const auto& snapshot : snapshots) total += static_cast<qint64>(snapshot.entities.size());
  return total;
}

// "History checked in 12 ms." without a summary or an empty range, else "Loaded 48 of 500
// persisted samples in 12 ms.".
std::string loadStatusText(const OptionalHistoryRangeSummary& summary, std::size_t retained, double durationMillis) {
  if (!summary || summary->range_count == 0) return "History checked in " + formatFixed(durationMillis, 0) + " ms.";
  return "Loaded " + std::to_string(retained) + " of " + std::to_string(summary->range_count) +
         " persisted samples in " + formatFixed(durationMillis, 0) + " ms.";
}

}  // namespace

// Showing the view forces a load whatever the reload interval says. Hiding it cancels pending work
// but keeps the samples already loaded.
void AppState::setHistoryVisible(bool visible) {
  plain_.historyVisible = visible;
  if (visible) {
    loadHistory(true);
    return;
  }
  if (plain_.historyLoadTask) plain_.historyLoadTask->cancel();
  if (plain_.historyDiffTask) plain_.historyDiffTask->cancel();
  // The flags are reset here because a turn that finds its token cancelled returns without
  // clearing them; the loading indicators would otherwise stay on.
  setHistoryIsLoading(false);
  setHistoryIsLoadingMore(false);
  setHistorySnapshotDiffIsLoading(false);
}

// While the view is hidden the new window is just stored, and the forced load on showing the view
// picks it up.
void AppState::setHistoryWindow(double seconds) {
  // NaN and anything up to 300 s become 300; an infinite window reaches back to 1970.
  plain_.historyWindowSeconds = std::isnan(seconds) || seconds <= kMinimumHistoryWindowSeconds
                                    ? kMinimumHistoryWindowSeconds
                                    : std::min(seconds, kMaximumHistoryWindowSeconds);
  if (plain_.historyVisible) loadHistory(true);
}

// Without force, the load needs a visible view and an elapsed reload interval. With force, both
// checks are skipped, but the load time is still recorded, so the next unforced call waits a full
// interval.
void AppState::loadHistory(bool force) {
  const Date current = now();
  if (!force) {
    if (!plain_.historyVisible) return;
    // A negative distance, as after the clock was set back, also fails this test and skips the
    // load.
    if (!(secondsBetween(plain_.lastHistoryLoadDate, current) >= AppStatePlainFields::historyReloadInterval)) {
      return;
    }
  }
  plain_.lastHistoryLoadDate = current;
  // The later of clock and current snapshot is used, so a snapshot stamped ahead of the clock
  // still falls inside the range.
  const std::uint64_t end = std::max(halvern_platform::unix_millis(clock_), snapshot_.captured_at_millis);
  const double span = plain_.historyWindowSeconds * 1000;
  // The comparison is made in double before the cast, because converting an oversized double to an
  // integer is undefined and the subtraction would wrap below zero. A 300 s window is 300000 ms:
  // with an end of 1000000 the start is 700000, and with an end of 200000 it is 0.
  const std::uint64_t start =
      span >= static_cast<double>(end) ? 0 : end - static_cast<std::uint64_t>(span);
  // Kept so that older pages are requested for this same range, even though the clock has moved on
  // by then.
  plain_.historyRangeEndMillis = end;
  plain_.historyRangeStartMillis = start;
  if (plain_.historyLoadTask) plain_.historyLoadTask->cancel();
  setHistoryIsLoading(true);
  setHistoryIsLoadingMore(false);
  setHistoryLoadStatus(std::string("Preparing local history\u2026"));
  setHistoryLoadError(std::nullopt);

  MainThreadTask task(scheduler_);
  // The token is stored before the turn is queued, so a call that comes before the turn runs can
  // already cancel it.
  plain_.historyLoadTask = task.token();
  task.nextTurn(this, [start, end](AppState& state, const CancelToken& token) {
    // Cancelled before it began: the engine is not asked at all.
    if (token.cancelled()) return;
    const double t0 = state.steadySeconds();
    auto summaryResult = state.bridge_.historyRangeSummaryResult(start, end);
    if (token.cancelled()) return;
    halvern_bindings::HistoryPageLoadResult page;
    double pageMillis = 0;
    // The page is requested just when the summary succeeded and counts at least one sample.
    // Otherwise the page stays empty without an error, and the apply step explains the empty list
    // from the summary.
    if (!summaryResult.error_message && summaryResult.summary && summaryResult.summary->range_count != 0) {
      const double pageStart = state.steadySeconds();
      page = state.bridge_.loadHistoryPageResult(start, end, std::nullopt,
                                                 AppStatePlainFields::historyInitialPageSize);
      pageMillis = (state.steadySeconds() - pageStart) * 1000;
    }
    sortByCaptureTime(page.snapshots);
    // The shared pointer lets the const lambda below move the page out, since its constness does
    // not reach the object pointed to. It also spares a copy of the samples if the callable itself
    // is copied.
    auto outcome = std::make_shared<halvern_bindings::HistoryPageLoadResult>(std::move(page));
    MainThreadTask apply(state.scheduler_);
    // The start time travels along, so the reported duration includes the wait for this second
    // turn; the page time covers the bridge call alone.
    apply.nextTurn(&state, [t0, pageMillis, summaryResult = std::move(summaryResult), outcome](
                               AppState& owner, const CancelToken&) {
      owner.applyHistoryWindowLoad(t0, pageMillis, summaryResult, std::move(*outcome));
    });
  });
}

// Replaces the list, also when the summary or page failed. The list is stored before the entity
// total and the comparison are worked out, because both read it back from the state.
void AppState::applyHistoryWindowLoad(double t0, double pageMillis,
                                      const halvern_bindings::HistoryRangeSummaryResult& summaryResult,
                                      halvern_bindings::HistoryPageLoadResult page) {
  SnapshotList retained = std::move(page.snapshots);
  const auto cap = static_cast<std::size_t>(AppStatePlainFields::historyMaxRetainedSamples);
  // The samples are in ascending time, so erasing from the front drops the oldest. With a cap of
  // 240 and 250 samples, the first 10 go.
  if (retained.size() > cap) retained.erase(retained.begin(), retained.end() - static_cast<std::ptrdiff_t>(cap));
  const OptionalHistoryRangeSummary& summary = summaryResult.summary;
  setHistoryRangeSummary(summary);
  setHistoryStoreSummary(summary);
  // Taken before the list is moved into the setter, after which the local vector can no longer be
  // counted.
  const std::size_t retainedCount = retained.size();
  setHistorySnapshots(std::move(retained));
  const double duration = (steadySeconds() - t0) * 1000;
  setHistoryLastLoadDurationMillis(duration);
  const qint64 entities = entityTotal(historySnapshots());
  // Starts from the current summary so that the derived-summary figures recorded elsewhere survive
  // this update.
  HistoryUiDiagnosticsSummary diagnostics = historyUiDiagnostics_;
  diagnostics.updatedAt = now();
  diagnostics.pageDecodeDurationMillis = pageMillis;
  diagnostics.snapshotCount = static_cast<std::int64_t>(retainedCount);
  diagnostics.entityCount = entities;
  setHistoryUiDiagnostics(diagnostics);
  // More is offered while there is room under the cap and the range holds more than was loaded.
  // Without a summary the range count is unknown, so nothing more is offered.
  setHistoryHasMore(summary && retainedCount < cap && retainedCount < summary->range_count);

  OptionalText error;
  const std::string summaryError = summaryResult.error_message.value_or("");
  const std::string pageError = page.error_message.value_or("");
  // The first matching cause wins: a summary failure hides a page failure, and either is shown
  // even if some samples arrived. An empty range is reported through the same text, although
  // nothing failed.
  if (!summaryError.empty()) {
    error = "Failed to summarize persisted history: " + summaryError;
  } else if (!pageError.empty()) {
    error = "Failed to load persisted history: " + pageError;
  } else if (retainedCount != 0) {
    error = std::nullopt;
  } else if (!summary) {
    error = "Persisted history is unavailable for the selected range.";
  } else if (summary->range_count != 0) {
    error = "Persisted history exists in this range, but no readable snapshots were returned.";
  } else {
    error = "No persisted history in the selected range yet.";
  }
  setHistoryLoadError(error);
  resetHistoryComparisonIfNeeded();
  refreshHistorySnapshotDiff(kComparisonLimit);
  setHistoryLoadStatus(loadStatusText(summary, retainedCount, duration));
  setHistoryIsLoading(false);
  recordAppDiagnosticsEvent(
      DiagnosticsLevel::Info, "history-ui-load-completed", "Loaded persisted history into the History view.",
      std::nullopt,
      {millisField("duration_millis", duration), millisField("page_decode_millis", pageMillis),
       countField("loaded_count", retainedCount), countField("entity_count", entities),
       countField("range_count", summary ? summary->range_count : 0),
       countField("store_bytes", summary ? summary->store_bytes : 0),
       countField("wal_bytes", summary ? summary->wal_bytes : 0),
       countField("retained_cap", AppStatePlainFields::historyMaxRetainedSamples)},
      false, DiagnosticsSubsystem::Persistence);
}

// Ignored while either kind of load is marked as running. That keeps repeated requests, for
// instance from scrolling, from restarting the page already on its way.
void AppState::loadMoreHistory() {
  if (!plain_.historyVisible || historyIsLoading_ || historyIsLoadingMore_ || !historyHasMore_ ||
      historySnapshots().empty()) {
    return;
  }
  // The list is sorted, so its front is the oldest loaded sample and marks where the older page
  // has to continue.
  const std::uint64_t before = historySnapshots().front().captured_at_millis;
  const auto loaded = static_cast<qint64>(historySnapshots().size());
  if (loaded >= AppStatePlainFields::historyMaxRetainedSamples) {
    setHistoryHasMore(false);
    setHistoryLoadStatus(std::string(kCappedText));
    return;
  }
  setHistoryIsLoadingMore(true);
  setHistoryLoadStatus(std::string("Loading older persisted samples\u2026"));
  if (plain_.historyLoadTask) plain_.historyLoadTask->cancel();
  // The page is cut to the room left under the cap. With 230 samples loaded and a cap of 240, at
  // most 10 are requested. The check above guarantees that the difference is positive, so the cast
  // cannot wrap.
  const auto limit = static_cast<std::uint32_t>(
      std::min<qint64>(AppStatePlainFields::historyLoadMorePageSize,
                       AppStatePlainFields::historyMaxRetainedSamples - loaded));
  const std::uint64_t start = plain_.historyRangeStartMillis;
  const std::uint64_t end = plain_.historyRangeEndMillis;

  MainThreadTask task(scheduler_);
  plain_.historyLoadTask = task.token();
  task.nextTurn(this, [start, end, before, limit](AppState& state, const CancelToken& token) {
    if (token.cancelled()) return;
    const double t0 = state.steadySeconds();
    auto page = state.bridge_.loadHistoryPageResult(start, end, before, limit);
    const double pageMillis = (state.steadySeconds() - t0) * 1000;
    if (token.cancelled()) return;
    auto outcome = std::make_shared<halvern_bindings::HistoryPageLoadResult>(std::move(page));
    MainThreadTask apply(state.scheduler_);
    apply.nextTurn(&state, [t0, pageMillis, outcome](AppState& owner, const CancelToken&) {
      owner.applyHistoryPage(t0, pageMillis, std::move(*outcome));
    });
  });
}

// Merges an older page into the list. On an error the loaded samples and the offer of more both
// stay, so the user can try again.
void AppState::applyHistoryPage(double t0, double pageMillis, halvern_bindings::HistoryPageLoadResult page) {
  if (page.error_message) {
    setHistoryLoadError("Failed to load older persisted samples: " + *page.error_message);
    setHistoryLoadStatus(std::string("Older persisted samples could not be loaded."));
    setHistoryIsLoadingMore(false);
    return;
  }
  // Samples are matched by sequence number and not by time, since distinct samples may share a
  // capture time. This removes any overlap between the page and the loaded list.
  std::unordered_set<std::uint64_t> sequences;
  for (const auto& snapshot : historySnapshots()) sequences.insert(snapshot.sequence);
  SnapshotList merged;
  for (auto& snapshot : page.snapshots) {
    if (!sequences.contains(snapshot.sequence)) merged.push_back(std::move(snapshot));
  }
  const std::size_t added = merged.size();
  // Older samples go in front, and the stable sort then leaves them ahead of loaded ones with the
  // same time.
  merged.insert(merged.end(), historySnapshots().begin(), historySnapshots().end());
  sortByCaptureTime(merged);
  setHistorySnapshots(std::move(merged));
  const double duration = (steadySeconds() - t0) * 1000;
  setHistoryLastLoadDurationMillis(duration);
  const std::size_t loaded = historySnapshots().size();
  const qint64 entities = entityTotal(historySnapshots());
  HistoryUiDiagnosticsSummary diagnostics = historyUiDiagnostics_;
  diagnostics.updatedAt = now();
  diagnostics.pageDecodeDurationMillis = pageMillis;
  diagnostics.snapshotCount = static_cast<std::int64_t>(loaded);
  diagnostics.entityCount = entities;
  setHistoryUiDiagnostics(diagnostics);
  const auto cap = static_cast<std::size_t>(AppStatePlainFields::historyMaxRetainedSamples);
  const std::uint64_t rangeCount = historyRangeSummary_ ? historyRangeSummary_->range_count : 0;
  // The test for added samples stops the paging when a page brings nothing new. The oldest time
  // would be unchanged, so the next request would ask for the same page again.
  setHistoryHasMore(loaded < rangeCount && added > 0 && loaded < cap);
  setHistoryIsLoadingMore(false);
  setHistoryLoadError(std::nullopt);
  resetHistoryComparisonIfNeeded();
  refreshHistorySnapshotDiff(kComparisonLimit);
  recordAppDiagnosticsEvent(
      DiagnosticsLevel::Info, "history-ui-load-more-completed",
      "Appended older persisted history samples into the History view.", std::nullopt,
      {millisField("duration_millis", duration), millisField("page_decode_millis", pageMillis),
       countField("loaded_count", loaded), countField("entity_count", entities), countField("added_count", added)},
      false, DiagnosticsSubsystem::Persistence);
  // The cap message takes precedence over the others. Moving samples out of the page leaves the
  // vector's length as it was, so testing it for emptiness still tells a page of duplicates from
  // an empty one.
  if (loaded >= cap) {
    setHistoryLoadStatus(std::string(kCappedText));
  } else if (!page.snapshots.empty() && added > 0) {
    setHistoryLoadStatus(loadStatusText(historyRangeSummary_, loaded, duration) + " Older samples appended.");
  } else if (!page.snapshots.empty()) {
    setHistoryLoadStatus(std::string("No additional unique persisted samples were returned for this range."));
  } else {
    setHistoryLoadStatus(std::string("Reached the beginning of readable persisted history for this range."));
  }
}

// Keeps each chosen time that is still in the list and replaces a missing one with the oldest or
// newest sample. An empty list clears both. With a single sample both ends get the same time,
// which the refresh treats as nothing to compare.
void AppState::resetHistoryComparisonIfNeeded() {
  std::unordered_set<std::uint64_t> times;
  for (const auto& snapshot : historySnapshots()) times.insert(snapshot.captured_at_millis);
  const OptionalMillis oldest =
      historySnapshots().empty() ? OptionalMillis() : OptionalMillis(historySnapshots().front().captured_at_millis);
  const OptionalMillis newest =
      historySnapshots().empty() ? OptionalMillis() : OptionalMillis(historySnapshots().back().captured_at_millis);
  if (!historyCompareBeforeMillis_ || !times.contains(*historyCompareBeforeMillis_)) {
    setHistoryCompareBeforeMillis(oldest);
  }
  if (!historyCompareAfterMillis_ || !times.contains(*historyCompareAfterMillis_)) {
    setHistoryCompareAfterMillis(newest);
  }
  // Puts a reversed choice in order: before 5000 and after 2000 become 2000 and 5000. The copy is
  // needed because the first setter overwrites the value that the second one needs.
  if (historyCompareBeforeMillis_ && historyCompareAfterMillis_ &&
      *historyCompareAfterMillis_ < *historyCompareBeforeMillis_) {
    const OptionalMillis before = historyCompareBeforeMillis_;
    setHistoryCompareBeforeMillis(historyCompareAfterMillis_);
    setHistoryCompareAfterMillis(before);
  }
}

void AppState::setHistoryComparison(const OptionalMillis& beforeMillis, const OptionalMillis& afterMillis) {
  setHistoryCompareBeforeMillis(beforeMillis);
  setHistoryCompareAfterMillis(afterMillis);
  refreshHistorySnapshotDiff(kComparisonLimit);
}

void AppState::refreshHistorySnapshotDiff(std::uint32_t limit) {
  // Cancelled ahead of the checks below, so a request for an earlier pair cannot fill in a result
  // after the selection has become unusable.
  if (plain_.historyDiffTask) plain_.historyDiffTask->cancel();
  plain_.historyDiffTask.reset();
  const bool twoLoaded = historySnapshots().size() >= 2;
  if (!historyCompareBeforeMillis_ || !historyCompareAfterMillis_ ||
      *historyCompareBeforeMillis_ == *historyCompareAfterMillis_) {
    setHistorySnapshotDiffIsLoading(false);
    setHistorySnapshotDiff(std::nullopt);
    // The hint appears just when two samples are loaded. With fewer there is nothing to choose
    // from, so the error stays empty.
    setHistorySnapshotDiffError(twoLoaded ? OptionalText("Select two different persisted samples to compare.")
                                          : std::nullopt);
    return;
  }
  // The engine gets the earlier time first whichever way round the pair was chosen. Swapping the
  // two ends therefore describes the same comparison, and the check in the result handler treats
  // it as such.
  const std::uint64_t lo = std::min(*historyCompareBeforeMillis_, *historyCompareAfterMillis_);
  const std::uint64_t hi = std::max(*historyCompareBeforeMillis_, *historyCompareAfterMillis_);
  setHistorySnapshotDiffIsLoading(true);
  setHistorySnapshotDiffError(std::nullopt);
  MainThreadTask task(scheduler_);
  plain_.historyDiffTask = task.token();
  task.nextTurn(this, [lo, hi, limit](AppState& state, const CancelToken& token) {
    if (token.cancelled()) return;
    auto result = state.bridge_.diffSnapshotsJSON(lo, hi, {}, limit);
    if (token.cancelled()) return;
    const auto& before = state.historyCompareBeforeMillis_;
    const auto& after = state.historyCompareAfterMillis_;
    // A result for a pair that has changed meanwhile is dropped.
    if (!before || !after || std::min(*before, *after) != lo || std::max(*before, *after) != hi) return;
    state.setHistorySnapshotDiff(decodeJsonQueryResult<SnapshotDiffReportModel>(result));
    // The general fallback text is passed just when at least two samples are still loaded at this
    // point.
    state.setHistorySnapshotDiffError(jsonQueryErrorMessage(
        result, state.historySnapshots().size() >= 2 ? std::optional<std::string_view>(kSnapshotDiffFallback)
                                                    : std::nullopt));
    state.setHistorySnapshotDiffIsLoading(false);
  });
}

// Looks for processes seen in the persisted window but absent from the current snapshot. The
// snapshot is copied into the turn, so the end of the window and the set of running processes come
// from the same sample even if a newer one arrives first.
void AppState::refreshRecentlyFinished(std::uint64_t windowMinutes) {
  MainThreadTask task(scheduler_);
  task.nextTurn(this, [copy = snapshot_, windowMinutes](AppState& state, const CancelToken&) {
    const std::uint64_t end = copy.captured_at_millis;
    // Beyond the 64-bit range the window simply starts at 0.
    const std::uint64_t span =
        windowMinutes > end / 60'000 ? end : windowMinutes * 60'000;
    const auto loaded = state.bridge_.loadHistoryRange(end - span, end);
    std::unordered_set<std::uint32_t> running;
    for (const auto& entity : copy.entities) {
      for (const auto& component : entity.components) {
        // Components of any kind count as running here, whereas adapter contexts are left out when
        // sightings are collected below.
        if (component.process_id) running.insert(*component.process_id);
      }
    }
    // Holds one sighting per process id, the latest one. Being an ordered map, it yields ids in
    // ascending order, which the stable sort keeps for processes last seen at the same time.
    std::map<std::uint32_t, FinishedProcessModel> sightings;
    for (const auto& snapshot : loaded) {
      for (const auto& entity : snapshot.entities) {
        for (const auto& component : entity.components) {
          if (component.kind == halvern_model::ComponentKind::AdapterContext || !component.process_id) continue;
          const std::uint32_t pid = *component.process_id;
          const auto found = sightings.find(pid);
          // On an equal time the sighting met first stays.
          if (found != sightings.end() && found->second.lastSeenMillis >= snapshot.captured_at_millis) continue;
          sightings[pid] = FinishedProcessModel{pid,
                                                component.title,
                                                entity.display_name,
                                                component.cpu_percent,
                                                component.memory_bytes,
                                                component.user,
                                                component.start_time_millis,
                                                snapshot.captured_at_millis};
        }
      }
    }
    FinishedProcessList finished;
    for (auto& [pid, model] : sightings) {
      if (!running.contains(pid)) finished.push_back(std::move(model));
    }
    std::stable_sort(finished.begin(), finished.end(), [](const auto& a, const auto& b) {
      return a.lastSeenMillis > b.lastSeenMillis;
    });
    if (finished.size() > kRecentlyFinishedLimit) finished.resize(kRecentlyFinishedLimit);
    state.setRecentlyFinished(finished);
  });
}

void AppState::recordHistoryDerivedDiagnostics(double durationMillis, qint64 snapshotCount,
                                               qint64 recurringEntityCount, qint64 changeSummaryCount) {
  // Works on a copy of the current summary, so the page timing and entity count from the last load
  // are preserved. The snapshot count is replaced by the caller's figure.
  HistoryUiDiagnosticsSummary diagnostics = historyUiDiagnostics_;
  diagnostics.updatedAt = now();
  diagnostics.snapshotCount = snapshotCount;
  diagnostics.derivedSummaryBuildDurationMillis = durationMillis;
  diagnostics.recurringEntityCount = recurringEntityCount;
  diagnostics.changeSummaryCount = changeSummaryCount;
  setHistoryUiDiagnostics(diagnostics);
  recordAppDiagnosticsEvent(DiagnosticsLevel::Info, "history-ui-derived-completed",
                            "Built History tab derived summaries off the main render path.", std::nullopt,
                            {millisField("duration_millis", durationMillis), countField("snapshot_count", snapshotCount),
                             countField("recurring_entity_count", recurringEntityCount),
                             countField("change_summary_count", changeSummaryCount)});
}

void AppState::recordTimelinePayloadDiagnostics(double durationMillis, qint64 totalEventCount,
                                                qint64 filteredEventCount, qint64 visibleEventCount,
                                                bool safeModeEnabled) {
  // Begins with a fresh summary, unlike the History figures, because this one call supplies the
  // whole set of values that it reports.
  TimelinePayloadDiagnosticsSummary diagnostics;
  diagnostics.updatedAt = now();
  diagnostics.totalEventCount = totalEventCount;
  diagnostics.filteredEventCount = filteredEventCount;
  diagnostics.visibleEventCount = visibleEventCount;
  diagnostics.filterDurationMillis = durationMillis;
  diagnostics.safeModeEnabled = safeModeEnabled;
  setTimelinePayloadDiagnostics(diagnostics);
  recordAppDiagnosticsEvent(DiagnosticsLevel::Info, "timeline-ui-filter-completed",
                            "Computed the Timeline tab payload on a background task.", std::nullopt,
                            {millisField("duration_millis", durationMillis),
                             countField("total_event_count", totalEventCount),
                             countField("filtered_event_count", filteredEventCount),
                             countField("visible_event_count", visibleEventCount),
                             field("safe_mode_enabled", safeModeEnabled ? "true" : "false")});
}

// The store is cleared first. If that fails, the error is returned and set as the last error, and
// the displayed history stays as it is. On success the view's values are reset and no value is
// returned.
OptionalText AppState::clearHistory() {
  if (auto error = bridge_.clearHistory()) {
    setLastError(*error);
    return error;
  }
  setHistorySnapshots({});
  // The load error carries this notice, as it does for an empty range, so the empty view has an
  // explanation.
  setHistoryLoadError(std::string("Persisted history was cleared."));
  setHistoryRangeSummary(std::nullopt);
  setHistoryStoreSummary(std::nullopt);
  setHistoryMaintenanceReport(std::nullopt);
  setHistoryHasMore(false);
  setHistoryLoadStatus(std::nullopt);
  setHistoryLastLoadDurationMillis(0);
  setHistoryUiDiagnostics(HistoryUiDiagnosticsSummary::empty());
  setHistorySnapshotDiffIsLoading(false);
  setHistorySnapshotDiff(std::nullopt);
  setHistorySnapshotDiffError(std::nullopt);
  setHistoryCompareBeforeMillis(std::nullopt);
  setHistoryCompareAfterMillis(std::nullopt);
  // A comparison still waiting for its turn then finds its token cancelled and does not query the
  // engine.
  if (plain_.historyDiffTask) plain_.historyDiffTask->cancel();
  plain_.historyDiffTask.reset();
  setTimelinePayloadDiagnostics(TimelinePayloadDiagnosticsSummary::empty());
  // The diagnostics are loaded again without persisted entries, limited to 500.
  halvern_bindings::DiagnosticsQuery query;
  query.limit = kClearedDiagnosticsLimit;
  query.include_persisted = false;
  loadDiagnosticsQuery(query, true);
  return std::nullopt;
}

}  // namespace halvern_ui
