// Persisted history in the History view: the window load and its texts, older pages up
// to the cap, the window, the comparison, the recently finished processes and clearing.
#include <gtest/gtest.h>

#include "test_support.h"

namespace halvern_ui::testing {
namespace {

using Summary = halvern_bindings::HistoryRangeSummary;
using SummaryResult = halvern_bindings::HistoryRangeSummaryResult;
using PageResult = halvern_bindings::HistoryPageLoadResult;
using JsonQueryResult = halvern_bindings::JsonQueryResult;

// The fake engine with scripted history answers: a summary result and pages that, when
// set, replace the stored history's own, and engine calls that take time.
class HistoryEngine final : public FakeMonitorEngine {
 public:
  // The base runs first even when its answer is thrown away, because it records the call and the
  // tests count calls with callsOf. Unlike the pages, the scripted summary stays in force for
  // every later call.
  HistoryRangeSummaryResult historyRangeSummaryResult(std::uint64_t start, std::uint64_t end) override {
    auto result = FakeMonitorEngine::historyRangeSummaryResult(start, end);
    if (summaryResult) return *summaryResult;
    return result;
  }
  // Scripted pages are used up one a call, front first; when none is left the stored history
  // answers again. The clock moves inside the call, so the state measures pageTime as the time the
  // page took.
  HistoryPageLoadResult loadHistoryPageResult(std::uint64_t start, std::uint64_t end,
                                              const std::optional<std::uint64_t>& before,
                                              std::uint32_t limit) override {
    auto result = FakeMonitorEngine::loadHistoryPageResult(start, end, before, limit);
    if (clock != nullptr) clock->advance(pageTime);
    if (!pages.empty()) {
      result = pages.front();
      pages.erase(pages.begin());
    }
    return result;
  }
  // The hook runs once: exchange empties duringDiff before calling it, so a hook may set another.
  // It runs after the answer is made and before the state gets it, which is where a change of the
  // pair overtakes a request.
  JsonQueryResult diffSnapshotsJson(std::uint64_t before, std::uint64_t after, const std::vector<std::string>& ids,
                                    std::uint32_t limit) override {
    auto result = FakeMonitorEngine::diffSnapshotsJson(before, after, ids, limit);
    if (auto hook = std::exchange(duringDiff, nullptr)) hook();
    return result;
  }
  std::optional<SummaryResult> summaryResult;
  std::vector<PageResult> pages;
  // Not owned. While it is null page loads take no time, as in the tests that build a Rig
  // directly; historyRig sets it.
  halvern_platform::ManualClock* clock = nullptr;
  std::chrono::nanoseconds pageTime{12'600'000};  // 12.6 ms
  std::function<void()> duringDiff;
};

using Rig = StateRig<HistoryEngine>;

Summary summaryOf(std::uint64_t rangeCount) {
  Summary summary;
  summary.store_bytes = 4096;
  summary.wal_bytes = 512;
  summary.snapshot_count = rangeCount;
  summary.range_count = rangeCount;
  return summary;
}

// count stored snapshots, one per 10 s up to a minute ago, sequences 1000 + i.
std::vector<SystemSnapshot> storedHistory(std::size_t count) {
  // Oldest first. With count 500, i = 499 lies 60 s before now and i = 0 another 4,990 s earlier,
  // which is outside the default window of an hour. The unsigned count - 1 - i cannot wrap, as the
  // body runs only for i below count.
  std::vector<SystemSnapshot> out;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(snapshotOf(1000 + i, kNowMillis - 60'000 - 10'000 * (count - 1 - i), 1));
  }
  return out;
}

// The lambda fills the engine's answers while the rig is built; the clock is tied on afterwards,
// since it belongs to the rig. The rig sits on the heap, so the engine's raw pointer to the clock
// stays good when the unique_ptr is returned.
std::unique_ptr<Rig> historyRig(std::size_t stored, std::optional<std::uint64_t> rangeCount = std::nullopt) {
  auto rig = std::make_unique<Rig>([&](HistoryEngine& engine) {
    engine.answers.history = storedHistory(stored);
    engine.answers.rangeSummary = summaryOf(rangeCount.value_or(stored));
  });
  rig->engine->clock = &rig->clock;
  return rig;
}

// Runs the queued steps, those the engine's time puts a little later included.
void settle(Rig& rig) { rig.scheduler.advance(100ms); }

void showHistory(Rig& rig) {
  rig.state->setHistoryVisible(true);
  settle(rig);
}

// The limits of the page requests in call order, from the fourth argument; an unexpected or
// missing request shows as a different list.
std::vector<std::uint32_t> pageLimits(const FakeMonitorEngine& engine) {
  std::vector<std::uint32_t> out;
  for (const auto& call : engine.callsOf("loadHistoryPageResult")) out.push_back(std::get<std::uint32_t>(call.arguments.at(3)));
  return out;
}

std::vector<std::string> fieldKeys(const DiagnosticsEvent& event) {
  std::vector<std::string> out;
  for (const auto& field : event.fields) out.push_back(field.key);
  return out;
}

// The first field with the key wins, and a missing one gives a text that no expected value here
// equals, so the comparison fails with a readable message.
std::string fieldValue(const DiagnosticsEvent& event, const std::string& key) {
  for (const auto& field : event.fields) {
    if (field.key == key) return field.value;
  }
  return "<absent>";
}

// ---- The window load and its texts ------------------------------------------------------

TEST(HistoryWindowLoad, ErrorAndStatusTexts) {
  // A row without a page scripts none: there the load must end at the summary, which pageAsked
  // checks by counting the requests.
  struct Row {
    const char* name;
    std::optional<SummaryResult> summary;
    std::optional<PageResult> page;
    OptionalText error;
    std::string status;
    bool pageAsked;
    bool hasMore = false;  // a summary with more samples than retained
  };
  const auto snapshotsOf = [](std::size_t n) {
    PageResult page;
    for (std::size_t i = 0; i < n; ++i) page.snapshots.push_back(snapshotOf(10 + i, kNowMillis - 1000 * (i + 1)));
    return page;
  };
  const std::vector<Row> rows = {
      {"summary error", SummaryResult{std::nullopt, std::string("database is locked")}, std::nullopt,
       "Failed to summarize persisted history: database is locked", "History checked in 0 ms.", false},
      {"no summary", SummaryResult{}, std::nullopt, "Persisted history is unavailable for the selected range.",
       "History checked in 0 ms.", false},
      {"empty range", SummaryResult{summaryOf(0), std::nullopt}, std::nullopt,
       "No persisted history in the selected range yet.", "History checked in 0 ms.", false},
      {"unreadable page", SummaryResult{summaryOf(5), std::nullopt}, PageResult{},
       "Persisted history exists in this range, but no readable snapshots were returned.",
       "Loaded 0 of 5 persisted samples in 13 ms.", true, true},
      {"page error", SummaryResult{summaryOf(5), std::nullopt}, PageResult{{}, std::string("disk I/O error")},
       "Failed to load persisted history: disk I/O error", "Loaded 0 of 5 persisted samples in 13 ms.", true, true},
      {"empty page error text", SummaryResult{summaryOf(5), std::nullopt}, PageResult{{}, std::string()},
       "Persisted history exists in this range, but no readable snapshots were returned.",
       "Loaded 0 of 5 persisted samples in 13 ms.", true, true},
      {"loaded", SummaryResult{summaryOf(3), std::nullopt}, snapshotsOf(3), std::nullopt,
       "Loaded 3 of 3 persisted samples in 13 ms.", true},
  };
  // The rig stores nothing, so what appears comes from the row's own answers. Of the two engine
  // calls only the page request takes time, hence 0 ms where none is made and 13 ms (12.6 rounded)
  // elsewhere. An empty page error counts as no error here and the load goes on to find the page
  // empty, while loadMoreHistory takes an empty message for a failure.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto rig = historyRig(0);
    rig->engine->summaryResult = row.summary;
    if (row.page) rig->engine->pages = {*row.page};
    rig->state->setHistoryVisible(true);
    // Flag and text must be there before a queued step has run, hence the checks ahead of settle.
    EXPECT_TRUE(rig->state->historyIsLoading());
    EXPECT_EQ(rig->state->historyLoadStatus(), "Preparing local history\u2026");
    settle(*rig);
    EXPECT_FALSE(rig->state->historyIsLoading());
    EXPECT_EQ(rig->state->historyLoadError(), row.error);
    EXPECT_EQ(rig->state->historyLoadStatus(), row.status);
    EXPECT_EQ(rig->engine->callsOf("loadHistoryPageResult").size(), row.pageAsked ? 1u : 0u);
    EXPECT_EQ(rig->state->historyRangeSummary(), row.summary->summary);
    EXPECT_EQ(rig->state->historyStoreSummary(), row.summary->summary);
    // True where the summary counts 5 samples and none were loaded, also after a failed page, so
    // older ones can still be asked for.
    EXPECT_EQ(rig->state->historyHasMore(), row.hasMore);
  }
}

TEST(HistoryWindowLoad, FirstPageOfTheNewestAscendingWithItsEvent) {
  auto rig = historyRig(500);
  showHistory(*rig);
  const auto& loaded = rig->state->historySnapshots();
  // The first page asks for 48: of the stored indexes 0 to 499 the newest are 452 to 499, which
  // are sequences 1452 to 1499.
  ASSERT_EQ(loaded.size(), 48u);
  EXPECT_EQ(loaded.front().sequence, 1452u);
  EXPECT_EQ(loaded.back().sequence, 1499u);
  EXPECT_TRUE(std::is_sorted(loaded.begin(), loaded.end(),
                             [](const auto& a, const auto& b) { return a.captured_at_millis < b.captured_at_millis; }));
  EXPECT_TRUE(rig->state->historyHasMore());
  EXPECT_EQ(rig->state->historyLoadStatus(), "Loaded 48 of 500 persisted samples in 13 ms.");
  EXPECT_NEAR(rig->state->historyLastLoadDurationMillis(), 12.6, 1e-6);
  EXPECT_EQ(rig->state->historyUiDiagnostics().snapshotCount, 48);
  EXPECT_EQ(rig->state->historyUiDiagnostics().entityCount, 48);
  EXPECT_NEAR(rig->state->historyUiDiagnostics().pageDecodeDurationMillis, 12.6, 1e-6);
  EXPECT_EQ(pageLimits(*rig->engine), std::vector<std::uint32_t>{48});
  const auto events = recordedEvents(*rig->engine);
  ASSERT_FALSE(events.empty());
  const auto& event = events.back();
  EXPECT_EQ(event.event_type, "history-ui-load-completed");
  EXPECT_EQ(event.subsystem, DiagnosticsSubsystem::Persistence);
  EXPECT_EQ(event.message, "Loaded persisted history into the History view.");
  EXPECT_FALSE(event.sensitive);
  EXPECT_EQ(fieldKeys(event), (std::vector<std::string>{"duration_millis", "page_decode_millis", "loaded_count",
                                                         "entity_count", "range_count", "store_bytes", "wal_bytes",
                                                         "retained_cap"}));
  EXPECT_EQ(fieldValue(event, "duration_millis"), "12.6");
  EXPECT_EQ(fieldValue(event, "loaded_count"), "48");
  EXPECT_EQ(fieldValue(event, "range_count"), "500");
  EXPECT_EQ(fieldValue(event, "store_bytes"), "4096");
  EXPECT_EQ(fieldValue(event, "retained_cap"), "240");
}

TEST(HistoryWindowLoad, EqualCaptureTimesKeepTheEnginesOrder) {
  auto rig = historyRig(0);
  rig->engine->summaryResult = SummaryResult{summaryOf(3), std::nullopt};
  PageResult page;
  // Two samples share a time and come from the engine as 3, 2, with 1 older. A stable sort by time
  // gives 1, 3, 2; reversing the page would give 1, 2, 3.
  page.snapshots = {snapshotOf(3, kNowMillis - 1000), snapshotOf(2, kNowMillis - 1000), snapshotOf(1, kNowMillis - 5000)};
  rig->engine->pages = {page};
  showHistory(*rig);
  std::vector<std::uint64_t> sequences;
  for (const auto& snapshot : rig->state->historySnapshots()) sequences.push_back(snapshot.sequence);
  EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 3, 2}));
}

// ---- Older pages ----------------------------------------------------------------------

TEST(HistoryLoadMore, PagesOf96BeforeTheOldestUpToTheCap) {
  auto rig = historyRig(500);
  showHistory(*rig);
  // Copied before more is loaded, since the front changes with the older samples; the next request
  // must name this time as its upper bound.
  const std::uint64_t oldest = rig->state->historySnapshots().front().captured_at_millis;
  rig->state->loadMoreHistory();
  EXPECT_TRUE(rig->state->historyIsLoadingMore());
  EXPECT_EQ(rig->state->historyLoadStatus(), "Loading older persisted samples\u2026");
  settle(*rig);
  const auto calls = rig->engine->callsOf("loadHistoryPageResult");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::get<std::optional<std::uint64_t>>(calls[1].arguments.at(2)), oldest);
  EXPECT_EQ(std::get<std::uint32_t>(calls[1].arguments.at(3)), 96u);
  EXPECT_EQ(std::get<std::uint64_t>(calls[1].arguments.at(0)), rig->state->plainFields().historyRangeStartMillis);
  EXPECT_EQ(rig->state->historySnapshots().size(), 144u);
  EXPECT_FALSE(rig->state->historyIsLoadingMore());
  EXPECT_EQ(rig->state->historyLoadStatus(), "Loaded 144 of 500 persisted samples in 13 ms. Older samples appended.");
  const auto event = recordedEvents(*rig->engine).back();
  EXPECT_EQ(event.event_type, "history-ui-load-more-completed");
  EXPECT_EQ(event.subsystem, DiagnosticsSubsystem::Persistence);
  EXPECT_EQ(fieldKeys(event), (std::vector<std::string>{"duration_millis", "page_decode_millis", "loaded_count",
                                                         "entity_count", "added_count"}));
  EXPECT_EQ(fieldValue(event, "added_count"), "96");

  // 56 more make 200; the next page then asks for the 40 left under the cap.
  PageResult fiftySix;
  // After 48 + 96 = 144 samples the oldest one held is index 500 - 144 = 356, so the page runs
  // from 355 down to 300 and repeats none. A page shorter than the 96 asked for does not end the
  // history: historyHasMore stays true at 200.
  const auto& stored = rig->engine->answers.history;
  for (std::size_t i = 0; i < 56; ++i) fiftySix.snapshots.push_back(stored[355 - i]);
  rig->engine->pages = {fiftySix};
  rig->state->loadMoreHistory();
  settle(*rig);
  EXPECT_EQ(rig->state->historySnapshots().size(), 200u);
  EXPECT_TRUE(rig->state->historyHasMore());
  rig->state->loadMoreHistory();
  settle(*rig);
  // The last limit is the smaller of 96 and 240 - 200 = 40. At 240 there is no more to ask for,
  // although the range counts 500, and the next loadMoreHistory sends no request.
  EXPECT_EQ(pageLimits(*rig->engine), (std::vector<std::uint32_t>{48, 96, 96, 40}));
  EXPECT_EQ(rig->state->historySnapshots().size(), 240u);
  EXPECT_FALSE(rig->state->historyHasMore());
  EXPECT_EQ(rig->state->historyLoadStatus(),
            "Loaded history is capped at 240 retained samples to protect UI memory.");
  rig->state->loadMoreHistory();
  settle(*rig);
  EXPECT_EQ(pageLimits(*rig->engine).size(), 4u);
}

TEST(HistoryLoadMore, DuplicateEmptyAndFailedPages) {
  struct Row {
    const char* name;
    PageResult page;
    std::string status;
    OptionalText error;
    bool hasMore;
    std::size_t loaded;
  };
  // The same samples the rig stores, so indexes 452 to 459 are among the 48 newest that are loaded
  // first. Their copies are moved 5,000 s back and still count as duplicates: identity does not
  // rest on the capture time.
  const auto loadedFirst = storedHistory(500);
  PageResult duplicates;
  for (std::size_t i = 452; i < 460; ++i) {
    auto copy = loadedFirst[i];
    copy.captured_at_millis -= 5'000'000;  // older, but the same samples
    duplicates.snapshots.push_back(copy);
  }
  const std::vector<Row> rows = {
      {"duplicates", duplicates, "No additional unique persisted samples were returned for this range.", std::nullopt,
       false, 48},
      {"empty", PageResult{}, "Reached the beginning of readable persisted history for this range.", std::nullopt,
       false, 48},
      {"error", PageResult{{}, std::string("disk I/O error")}, "Older persisted samples could not be loaded.",
       "Failed to load older persisted samples: disk I/O error", true, 48},
      {"empty error", PageResult{{}, std::string()}, "Older persisted samples could not be loaded.",
       "Failed to load older persisted samples: ", true, 48},
  };
  // Duplicates and an empty page both end the history for this range, with different texts. A
  // failure keeps historyHasMore true, so the page can be asked for again, and an empty error
  // message is a failure too, which leaves the text ending in a colon and a space.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto rig = historyRig(500);
    showHistory(*rig);
    rig->engine->pages = {row.page};
    const auto eventsBefore = recordedEvents(*rig->engine).size();
    rig->state->loadMoreHistory();
    settle(*rig);
    EXPECT_EQ(rig->state->historyLoadStatus(), row.status);
    EXPECT_EQ(rig->state->historyLoadError(), row.error);
    EXPECT_EQ(rig->state->historyHasMore(), row.hasMore);
    EXPECT_EQ(rig->state->historySnapshots().size(), row.loaded);
    EXPECT_FALSE(rig->state->historyIsLoadingMore());
    // A failed page records nothing.
    EXPECT_EQ(recordedEvents(*rig->engine).size() - eventsBefore, row.error ? 0u : 1u);
  }
}

TEST(HistoryLoadMore, NeedsTheViewAndNoRunningLoad) {
  auto rig = historyRig(500);
  // Force passes over the visibility check. Afterwards neither loadMoreHistory sends a request:
  // the first finds the view hidden, the second finds the window load running that becoming
  // visible has started. A limit of 96 in the list would mean one got through.
  rig->state->loadHistory(true);  // forced while hidden
  settle(*rig);
  ASSERT_EQ(rig->state->historySnapshots().size(), 48u);
  rig->state->loadMoreHistory();  // hidden
  rig->state->setHistoryVisible(true);
  rig->state->loadMoreHistory();  // the window load runs
  settle(*rig);
  EXPECT_EQ(pageLimits(*rig->engine), (std::vector<std::uint32_t>{48, 48}));
}

// ---- The window -----------------------------------------------------------------------

TEST(HistoryWindow, AtLeast300SecondsAndEndingAtTheNewestTime) {
  auto rig = historyRig(0);
  rig->state->setHistoryWindow(60);
  EXPECT_EQ(rig->state->plainFields().historyWindowSeconds, 300);
  EXPECT_TRUE(rig->engine->callsOf("historyRangeSummaryResult").empty());  // hidden: no load
  rig->state->setHistoryVisible(true);
  settle(*rig);
  EXPECT_EQ(rig->state->plainFields().historyRangeEndMillis, kNowMillis);
  EXPECT_EQ(rig->state->plainFields().historyRangeStartMillis, kNowMillis - 300'000);
  // Both windows reach back past time zero; the start stops at 0 instead of wrapping round in an
  // unsigned value.
  for (const double huge : {1e12, std::numeric_limits<double>::infinity()}) {
    rig->state->setHistoryWindow(huge);
    settle(*rig);
    EXPECT_EQ(rig->state->plainFields().historyRangeStartMillis, 0u);
  }
  // NaN compares false with everything, so it needs care in a lower bound: it too ends at 300.
  rig->state->setHistoryWindow(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(rig->state->plainFields().historyWindowSeconds, 300);

  // A snapshot captured after the clock's now moves the end.
  Rig ahead([](HistoryEngine& engine) { engine.publish(snapshotOf(9, kNowMillis + 90'000)); });
  ahead.state->setHistoryVisible(true);
  settle(ahead);
  // The end follows the snapshot 90 s ahead of the clock, and the start is counted from that end:
  // the default window is 3,600 s.
  const auto call = ahead.engine->callsOf("historyRangeSummaryResult").at(0);
  EXPECT_EQ(std::get<std::uint64_t>(call.arguments.at(1)), kNowMillis + 90'000);
  EXPECT_EQ(std::get<std::uint64_t>(call.arguments.at(0)), kNowMillis + 90'000 - 3'600'000);
}

TEST(HistoryWindow, UnforcedLoadsWaitForTheViewAnd20Seconds) {
  auto rig = historyRig(3);
  rig->state->loadHistory(false);
  settle(*rig);
  EXPECT_TRUE(rig->engine->callsOf("historyRangeSummaryResult").empty());
  showHistory(*rig);
  // The view came up 100 ms after kNowMillis.
  rig->clock.set_realtime(std::chrono::milliseconds(kNowMillis + 20'050));
  // The load began at 100 ms, so this is 19,950 ms later and too soon; the attempt at 20,150 is
  // 20,050 ms after it and goes through.
  rig->state->loadHistory(false);
  settle(*rig);
  EXPECT_EQ(rig->engine->callsOf("historyRangeSummaryResult").size(), 1u);
  rig->clock.set_realtime(std::chrono::milliseconds(kNowMillis + 20'150));
  rig->state->loadHistory(false);
  settle(*rig);
  EXPECT_EQ(rig->engine->callsOf("historyRangeSummaryResult").size(), 2u);
}

TEST(HistoryWindow, HidingCancelsTheLoad) {
  auto rig = historyRig(3);
  rig->state->setHistoryVisible(true);
  // Hidden before a queued step has run: the loading flag falls at once, and the steps left in the
  // queue must not reach the engine for a page.
  rig->state->setHistoryVisible(false);
  EXPECT_FALSE(rig->state->historyIsLoading());
  settle(*rig);
  EXPECT_TRUE(rig->state->historySnapshots().empty());
  EXPECT_TRUE(rig->engine->callsOf("loadHistoryPageResult").empty());
}

// ---- The comparison -------------------------------------------------------------------

TEST(HistoryComparison, ResetSwapAndTheDiffRequest) {
  auto rig = historyRig(3);
  // Set before the view is shown, because the finished load starts a comparison by itself.
  rig->engine->answers.reports["diffSnapshotsJson"] =
      JsonQueryResult{std::nullopt, std::string("No persisted snapshots were available for that comparison window.")};
  rig->state->setHistoryVisible(true);
  settle(*rig);  // the load, its outcome and the comparison it starts
  const auto& loaded = rig->state->historySnapshots();
  const std::uint64_t t0 = loaded[0].captured_at_millis;
  const std::uint64_t t1 = loaded[1].captured_at_millis;
  const std::uint64_t t2 = loaded[2].captured_at_millis;
  EXPECT_EQ(rig->state->historyCompareBeforeMillis(), t0);
  EXPECT_EQ(rig->state->historyCompareAfterMillis(), t2);
  auto diff = rig->engine->callsOf("diffSnapshotsJson").back();
  EXPECT_EQ(diff.arguments, (std::vector<FakeMonitorEngine::Argument>{t0, t2, std::vector<std::string>{},
                                                                      std::uint32_t{12}}));
  EXPECT_EQ(rig->state->historySnapshotDiffError(),
            "No persisted snapshots were available for that comparison window.");
  EXPECT_FALSE(rig->state->historySnapshotDiffIsLoading());

  // A reversed pair is swapped; times no longer loaded go back to the ends.
  rig->state->setHistoryCompareBeforeMillis(t2);
  rig->state->setHistoryCompareAfterMillis(t1);
  rig->state->resetHistoryComparisonIfNeeded();
  EXPECT_EQ(rig->state->historyCompareBeforeMillis(), t1);
  EXPECT_EQ(rig->state->historyCompareAfterMillis(), t2);
  rig->state->setHistoryCompareBeforeMillis(t0 - 1);
  rig->state->setHistoryCompareAfterMillis(std::nullopt);
  rig->state->resetHistoryComparisonIfNeeded();
  EXPECT_EQ(rig->state->historyCompareBeforeMillis(), t0);
  EXPECT_EQ(rig->state->historyCompareAfterMillis(), t2);

  // A pair given reversed is asked for in order; neither document nor error: the fallback.
  rig->engine->answers.reports["diffSnapshotsJson"] = JsonQueryResult{};
  rig->state->setHistoryComparison(t2, t1);
  settle(*rig);
  diff = rig->engine->callsOf("diffSnapshotsJson").back();
  EXPECT_EQ(std::get<std::uint64_t>(diff.arguments[0]), t1);
  EXPECT_EQ(std::get<std::uint64_t>(diff.arguments[1]), t2);
  EXPECT_EQ(rig->state->historySnapshotDiffError(), "Persisted diff analysis could not be prepared.");

  // Equal times with two or more loaded: no request, the hint.
  const auto asked = rig->engine->callsOf("diffSnapshotsJson").size();
  rig->state->setHistoryComparison(t1, t1);
  settle(*rig);
  EXPECT_EQ(rig->engine->callsOf("diffSnapshotsJson").size(), asked);
  EXPECT_EQ(rig->state->historySnapshotDiffError(), "Select two different persisted samples to compare.");
  EXPECT_FALSE(rig->state->historySnapshotDiffIsLoading());
}

TEST(HistoryComparison, ASingleSampleAsksNothingAndShowsNothing) {
  auto rig = historyRig(1);
  showHistory(*rig);
  // One sample is both ends of the pair. Equal times send no request, as above, but the hint to
  // choose two different ones is left out, since there is no second one to choose.
  EXPECT_EQ(rig->state->historyCompareBeforeMillis(), rig->state->historyCompareAfterMillis());
  settle(*rig);
  EXPECT_TRUE(rig->engine->callsOf("diffSnapshotsJson").empty());
  EXPECT_EQ(rig->state->historySnapshotDiffError(), std::nullopt);
  EXPECT_EQ(rig->state->historySnapshotDiff(), std::nullopt);
}

TEST(HistoryComparison, AResultForAnOlderPairIsDropped) {
  auto rig = historyRig(3);
  showHistory(*rig);
  settle(*rig);
  const auto& loaded = rig->state->historySnapshots();
  const std::uint64_t t0 = loaded[0].captured_at_millis;
  const std::uint64_t t1 = loaded[1].captured_at_millis;
  const std::uint64_t t2 = loaded[2].captured_at_millis;
  rig->engine->answers.reports["diffSnapshotsJson"] = JsonQueryResult{std::nullopt, std::string("stale")};
  // The pair changes while the engine works on the old one.
  rig->state->setHistoryComparison(t0, t2);
  // Runs inside the engine's answer to (t0, t2). When that answer arrives the pair is (t0, t1), so
  // the message is dropped and, with nothing to settle the current pair, the loading flag stays
  // on. The hook refers to locals of this test and fires within the settle below.
  rig->engine->duringDiff = [&] { rig->state->setHistoryCompareAfterMillis(t1); };
  settle(*rig);
  EXPECT_EQ(rig->state->historySnapshotDiffError(), std::nullopt);
  EXPECT_TRUE(rig->state->historySnapshotDiffIsLoading());
  // Changing the pair before the request runs cancels it.
  const auto asked = rig->engine->callsOf("diffSnapshotsJson").size();
  // The first request is still queued when the second pair arrives, so only the second reaches the
  // engine: one call more, and its answer is taken because the pair still matches.
  rig->state->setHistoryComparison(t0, t1);
  rig->state->setHistoryComparison(t1, t2);
  settle(*rig);
  EXPECT_EQ(rig->engine->callsOf("diffSnapshotsJson").size(), asked + 1);
  EXPECT_EQ(rig->state->historySnapshotDiffError(), "stale");
}

// ---- Recently finished ----------------------------------------------------------------

TEST(HistoryRecentlyFinished, LastSightingsOfProcessesThatEnded) {
  // The data gives 31 candidates: pids 100 to 129 and 500. Pid 7 still runs in the current
  // snapshot, 900 is not of the process kind and 999 lies outside the range. With 25 places, 101
  // to 106 drop out, as 100 was seen again in the last sample.
  Rig rig([](HistoryEngine& engine) {
    SystemSnapshot current = snapshotOf(50, kNowMillis, 1);
    current.entities[0].components.push_back(
        [] { halvern_model::ComponentSnapshot c; c.process_id = 7; return c; }());
    engine.publish(current);
    const auto process = [](std::uint32_t pid, std::string title, float cpu) {
      halvern_model::ComponentSnapshot c;
      c.kind = halvern_model::ComponentKind::Process;
      c.process_id = pid;
      c.title = std::move(title);
      c.cpu_percent = cpu;
      c.user = "alice";
      c.start_time_millis = 111;
      return c;
    };
    std::vector<SystemSnapshot> history;
    // Samples one second apart, from 200 s to 171 s before now; each job starts out in just one of
    // them, while pid 500 is in all.
    for (std::uint32_t i = 0; i < 30; ++i) {
      SystemSnapshot sample = snapshotOf(i, kNowMillis - 200'000 + 1000 * i, 2);
      sample.entities[0].components.push_back(process(100 + i, "job-" + std::to_string(i), 1));
      // The same pid in both entities of one sample: the first met stays.
      sample.entities[0].components.push_back(process(500, "first", 1));
      sample.entities[1].components.push_back(process(500, "second", 2));
      // A running pid, and an adapter context with a pid.
      sample.entities[1].components.push_back(process(7, "old owner of 7", 1));
      auto tab = process(900, "tab", 1);
      tab.kind = halvern_model::ComponentKind::AdapterContext;
      sample.entities[1].components.push_back(tab);
      history.push_back(std::move(sample));
    }
    // An earlier sighting of 100 is replaced by a later one with other figures.
    history[29].entities[0].components.push_back(process(100, "job-0 later", 9.5f));
    // Outside the five minutes.
    SystemSnapshot old = snapshotOf(99, kNowMillis - 400'000, 1);
    old.entities[0].components.push_back(process(999, "long gone", 1));
    // Inserted after history[29] has been used, since it shifts every sample by one place; in
    // front it also keeps the list ordered by time.
    history.insert(history.begin(), old);
    engine.answers.history = std::move(history);
  });
  rig.state->refreshRecentlyFinished(5);
  settle(rig);
  const auto call = rig.engine->callsOf("loadHistoryRange").at(0);
  EXPECT_EQ(std::get<std::uint64_t>(call.arguments[0]), kNowMillis - 300'000);
  EXPECT_EQ(std::get<std::uint64_t>(call.arguments[1]), kNowMillis);
  const auto& finished = rig.state->recentlyFinished();
  ASSERT_EQ(finished.size(), 25u);
  for (const auto& model : finished) {
    EXPECT_NE(model.pid, 7u);
    EXPECT_NE(model.pid, 900u);
    EXPECT_NE(model.pid, 999u);
  }
  for (std::size_t i = 1; i < finished.size(); ++i) EXPECT_GE(finished[i - 1].lastSeenMillis, finished[i].lastSeenMillis);
  // Points into the state's own list, so a result holds only until that list changes.
  const auto find = [&](std::uint32_t pid) -> const FinishedProcessModel* {
    for (const auto& model : finished) {
      if (model.pid == pid) return &model;
    }
    return nullptr;
  };
  const auto* shared = find(500);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->name, "first");
  // The last sample, i = 29, is at now - 171,000 ms. Within it pid 500 occurs in both entities,
  // and the one in the first entity names the process.
  EXPECT_EQ(shared->lastSeenMillis, kNowMillis - 200'000 + 29'000);
  const auto* later = find(100);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->name, "job-0 later");
  EXPECT_FLOAT_EQ(later->lastCpuPercent, 9.5f);
  EXPECT_EQ(later->entityName, "Caf\xC3\xA9 0");
  EXPECT_EQ(later->user, "alice");
  EXPECT_EQ(later->startTimeMillis, 111u);
  // The oldest candidates fall off the list of 25.
  EXPECT_EQ(find(101), nullptr);
}

// ---- Derived summaries and clearing ---------------------------------------------------

TEST(HistoryDiagnostics, DerivedSummariesKeepThePageFigures) {
  auto rig = historyRig(3);
  showHistory(*rig);
  // A duration of 3.25 ms, 3 snapshots, 2 recurring entities and 1 change summary. The call fills
  // in the derived figures and must leave the page figures of the load before it.
  rig->state->recordHistoryDerivedDiagnostics(3.25, 3, 2, 1);
  const auto& figures = rig->state->historyUiDiagnostics();
  EXPECT_EQ(figures.snapshotCount, 3);
  EXPECT_EQ(figures.entityCount, 3);
  EXPECT_NEAR(figures.pageDecodeDurationMillis, 12.6, 1e-6);
  EXPECT_DOUBLE_EQ(figures.derivedSummaryBuildDurationMillis, 3.25);
  EXPECT_EQ(figures.recurringEntityCount, 2);
  const auto event = recordedEvents(*rig->engine).back();
  EXPECT_EQ(event.event_type, "history-ui-derived-completed");
  EXPECT_EQ(event.subsystem, DiagnosticsSubsystem::Ui);
  EXPECT_EQ(event.message, "Built History tab derived summaries off the main render path.");
  // 3.25 is exact in binary and lies midway between two one-decimal texts; it comes out as 3.2,
  // not 3.3.
  EXPECT_EQ(event.fields, (std::vector<DiagnosticsField>{{"duration_millis", "3.2"},
                                                          {"snapshot_count", "3"},
                                                          {"recurring_entity_count", "2"},
                                                          {"change_summary_count", "1"}}));
}

TEST(HistoryClear, FailureChangesNothingSuccessEmptiesAndReloadsDiagnostics) {
  auto rig = historyRig(3);
  showHistory(*rig);
  settle(*rig);
  // The engine's answer is an error text, and an empty one means success. On failure the text goes
  // to lastError and what was loaded stays.
  rig->engine->answers.texts["clearHistory"] = "database is locked";
  rig->state->clearHistory();
  EXPECT_EQ(rig->state->lastError(), "database is locked");
  EXPECT_EQ(rig->state->historySnapshots().size(), 3u);
  EXPECT_TRUE(rig->state->historyRangeSummary().has_value());

  rig->engine->answers.texts["clearHistory"] = "";
  rig->engine->clearCalls();
  rig->state->clearHistory();
  EXPECT_TRUE(rig->state->historySnapshots().empty());
  // The notice of success is shown in the place of the load error, and the status text goes.
  EXPECT_EQ(rig->state->historyLoadError(), "Persisted history was cleared.");
  EXPECT_EQ(rig->state->historyLoadStatus(), std::nullopt);
  EXPECT_FALSE(rig->state->historyRangeSummary() || rig->state->historyStoreSummary() ||
               rig->state->historyMaintenanceReport());
  EXPECT_FALSE(rig->state->historyHasMore());
  EXPECT_EQ(rig->state->historyCompareBeforeMillis(), std::nullopt);
  EXPECT_EQ(rig->state->historyCompareAfterMillis(), std::nullopt);
  EXPECT_EQ(rig->state->historyLastLoadDurationMillis(), 0);
  EXPECT_EQ(rig->state->historyUiDiagnostics().snapshotCount, 0);
  // The diagnostics are reloaded in a queued step, so the query is looked for only after this.
  settle(*rig);
  const auto queries = rig->engine->callsOf("queryDiagnostics");
  ASSERT_FALSE(queries.empty());
  const auto query = std::get<halvern_bindings::DiagnosticsQuery>(queries[0].arguments[0]);
  EXPECT_EQ(query.limit, 500u);
  EXPECT_FALSE(query.include_persisted);
}

}  // namespace
}  // namespace halvern_ui::testing
