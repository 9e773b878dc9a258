// The Timeline page's view model over the real application state and the fake engine, with
// the filter pass held until the test runs it: the visible window and the safe mode, the
// resets that only a change of the filters makes, the guards on late and cancelled runs,
// the recently finished refreshes per 30-second slot and the diagnostics event.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <string>
#include <vector>

#include "halvern/ui/settings/settings_store.h"
#include "halvern/ui/timelineview/timeline_view_model.h"
#include "test_support.h"

namespace halvern_ui {
namespace {

using halvern_ui::testing::StateRig;
using halvern_ui::testing::kNowMillis;

// Queues the model's filter work instead of running it, so a test can look at the model between
// the start of a run and its result, and can pick which of two pending runs ends first.
class TimelineModelExecutor final : public JobExecutor {
 public:
  void run(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // Runs the held work in the order given (all by default), then delivers the results.
  void finish() {
    // The queue is emptied before the first task runs, so a task that queues another does not
    // disturb this loop; the new one waits for the next finish().
    for (auto& task : std::exchange(tasks, {})) task();
    QCoreApplication::sendPostedEvents();
  }
  // The other tasks keep their order. The chosen one leaves the queue before it runs, and an index
  // past the end throws from at().
  void finishOnly(std::size_t index) {
    auto task = std::move(tasks.at(index));
    tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(index));
    task();
    QCoreApplication::sendPostedEvents();
  }
  std::vector<std::function<void()>> tasks;
};

// All the events share one timestamp, so the order the tests expect cannot come from differing
// times, only from elsewhere, such as the place in the timeline. Even indices are Info and odd
// ones Warning: of four events, 1 and 3 pass "warning+".
SystemSnapshot timelineSnapshot(std::size_t events, std::uint64_t capturedAt = kNowMillis) {
  SystemSnapshot snapshot;
  snapshot.sequence = 9;
  snapshot.captured_at_millis = capturedAt;
  for (std::size_t i = 0; i < events; ++i) {
    TimelineEvent event;
    event.id = "event-" + std::to_string(i);
    event.timestamp_millis = kNowMillis - 1000;
    event.severity = i % 2 == 0 ? TimelineSeverity::Info : TimelineSeverity::Warning;
    event.title = "Event " + std::to_string(i);
    snapshot.timeline.push_back(std::move(event));
  }
  return snapshot;
}

// The engine also records other diagnostics, so the tests count by event type; an applied filter
// run shows up here as one entry.
std::vector<halvern_bindings::DiagnosticsEvent> timelineFilterEvents(const StateRig<>& rig) {
  std::vector<halvern_bindings::DiagnosticsEvent> out;
  for (auto& event : halvern_ui::testing::recordedEvents(*rig.engine)) {
    if (event.event_type == "timeline-ui-filter-completed") out.push_back(event);
  }
  return out;
}

// The member order matters: settings are built from the rig's defaults, and the model comes last
// so that it is destroyed first, while the state, settings and executor it was given still exist.
struct TimelineModelRig {
  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  TimelineModelExecutor executor;
  TimelineViewModel model;

  explicit TimelineModelRig(bool safeMode = true, std::size_t events = 110) {
    // The mode and the timeline are in place before the model is connected, so neither counts as a
    // later change that would start a run or reset the window.
    settings.setOperatorSafeModeEnabled(safeMode);
    rig.state->setSnapshot(timelineSnapshot(events));
    model.setExecutor(executor);
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(&settings);
  }
  // The id continues the numbering, so after 110 events the new one is "event-110". Its title has
  // no "Event" in it, which keeps it out of the search counted further down.
  void appendEvent() {
    SystemSnapshot next = rig.state->snapshot();
    TimelineEvent event;
    event.id = "event-" + std::to_string(next.timeline.size());
    event.title = "Appended";
    next.timeline.push_back(event);
    rig.state->setSnapshot(next);
  }
};

TEST(TimelineViewModelWindow, SafeModeStartsAtAHundredAndLoadOlderShowsTheRest) {
  TimelineModelRig t(true);
  // The state already holds 110 events here; the model shows none of them until appear() starts a
  // run and its result is delivered.
  EXPECT_EQ(t.model.face(), TimelineFace::empty) << "before the first run";
  t.model.appear();
  EXPECT_TRUE(t.model.isFiltering());
  EXPECT_EQ(t.model.face(), TimelineFace::preparing);
  t.executor.finish();
  EXPECT_FALSE(t.model.isFiltering());
  EXPECT_EQ(t.model.eventCountText(), "110 events");
  EXPECT_EQ(t.model.visibleCountText(), "100 of 110 visible");
  EXPECT_TRUE(t.model.rowsCollapsed());
  EXPECT_EQ(t.model.events()->rowCount(), 0) << "collapsed rows are not built";
  // Ten events lie outside the window, yet older ones cannot be loaded while the rows are
  // collapsed; the same question is answered with true once they are expanded.
  EXPECT_FALSE(t.model.canLoadOlder());

  t.model.expandRows();
  EXPECT_TRUE(t.model.rowsShown());
  EXPECT_EQ(t.model.events()->rowCount(), 100);
  EXPECT_EQ(t.model.events()->blocks().front().id, "event-109") << "newest first";
  EXPECT_TRUE(t.model.canLoadOlder());
  t.model.loadOlder();
  EXPECT_EQ(t.model.visibleCountText(), "110 of 110 visible");
  EXPECT_EQ(t.model.events()->rowCount(), 110);
  EXPECT_FALSE(t.model.canLoadOlder());
  // Expanding and loading older only move the window over the list that is already filtered, so
  // they must not queue work.
  EXPECT_TRUE(t.executor.tasks.empty()) << "no new run";

  // Safe mode off, then on again while expanded: collapsed at 100, no run.
  t.settings.setOperatorSafeModeEnabled(false);
  // The limit had been widened to 110; a switch of the mode sets it afresh to the mode's own
  // start, 200 without safe mode and 100 with it.
  EXPECT_EQ(t.model.visibleEventLimit(), 200);
  t.model.expandRows();
  t.settings.setOperatorSafeModeEnabled(true);
  EXPECT_EQ(t.model.visibleEventLimit(), 100);
  EXPECT_FALSE(t.model.expandTimelineRowsInSafeMode());
  EXPECT_TRUE(t.model.rowsCollapsed());
  EXPECT_TRUE(t.executor.tasks.empty());
  EXPECT_FALSE(t.model.filterRunning());
}

TEST(TimelineViewModelWindow, WithoutSafeModeAllShowAtOnce) {
  TimelineModelRig t(false);
  // The window of 200 is larger than the 110 events, so there is nothing older to load and no
  // expanding step is needed.
  EXPECT_EQ(t.model.visibleEventLimit(), 200);
  t.model.appear();
  t.executor.finish();
  EXPECT_EQ(t.model.visibleCountText(), "110 of 110 visible");
  EXPECT_TRUE(t.model.rowsShown());
  EXPECT_EQ(t.model.events()->rowCount(), 110);
  EXPECT_FALSE(t.model.canLoadOlder());
}

TEST(TimelineViewModelWindow, NewEventsKeepTheWidenedWindowANewSearchResetsIt) {
  TimelineModelRig t(true);
  t.model.appear();
  t.executor.finish();
  t.model.expandRows();
  t.model.loadOlder();
  // Loading older took the limit from 100 to 110, the number of events there are, and not to a
  // full further step.
  ASSERT_EQ(t.model.visibleEventLimit(), 110);

  t.appendEvent();
  ASSERT_TRUE(t.model.isFiltering()) << "a changed timeline starts a run";
  t.executor.finish();
  EXPECT_EQ(t.model.filteredEvents().size(), 111u);
  // The window keeps its size and not its contents: with 111 events and a limit of 110, the new
  // event enters at the front and one at the old end falls out.
  EXPECT_EQ(t.model.visibleEventLimit(), 110);
  EXPECT_TRUE(t.model.expandTimelineRowsInSafeMode());
  EXPECT_EQ(t.model.events()->blocks().front().id, "event-110");
  EXPECT_EQ(t.rig.state->timelinePayloadDiagnostics().visibleEventCount, 110);

  // Blanks only: a new token and run, the same query, so nothing is reset or dropped.
  t.model.setSearchText("   ");
  ASSERT_TRUE(t.model.isFiltering());
  t.executor.finish();
  EXPECT_EQ(t.model.filteredEvents().size(), 111u);
  EXPECT_EQ(t.model.visibleEventLimit(), 110);

  // A query that really differs resets the window and collapses the rows, even though the 21
  // matches would fit in either window. The count is 1 + 10 + 10; the appended event does not
  // match.
  t.model.setSearchText("Event 1");
  t.executor.finish();
  EXPECT_EQ(t.model.visibleEventLimit(), 100);
  EXPECT_FALSE(t.model.expandTimelineRowsInSafeMode());
  EXPECT_EQ(t.model.filteredEvents().size(), 21u) << "Event 1, 10-19 and 100-109, case-blind";

  // The search is still set, so both filters apply together. No event has this category, which
  // leaves the list empty while the choice itself is kept.
  t.model.setCategoryFilterText("Thermal");
  t.executor.finish();
  EXPECT_EQ(t.model.categoryButtonText(), "Thermal") << "stays chosen though absent";
  EXPECT_FALSE(t.model.categoryOptions().contains("Thermal"));
  EXPECT_EQ(t.model.face(), TimelineFace::empty);
}

TEST(TimelineViewModelRaces, StaleAndCancelledRunsAreDropped) {
  TimelineModelRig t(false, 4);
  // Two runs are now pending: one from appearing, with no severity limit, and one from the new
  // severity, which supersedes it.
  t.model.appear();
  t.model.setSeverityFilterText("warning+");
  ASSERT_EQ(t.executor.tasks.size(), 2u);
  // The first run, cancelled by the second, finishes first: nothing changes.
  t.executor.finishOnly(0);
  EXPECT_TRUE(t.model.filteredEvents().empty());
  EXPECT_TRUE(t.model.isFiltering()) << "left to the run that replaced it";
  EXPECT_TRUE(timelineFilterEvents(t.rig).empty());
  t.executor.finish();
  EXPECT_EQ(t.model.filteredEvents().size(), 2u);
  EXPECT_FALSE(t.model.isFiltering());
  // The dropped run reported nothing, so the single event belongs to the run whose result was
  // applied.
  EXPECT_EQ(timelineFilterEvents(t.rig).size(), 1u);

  // The view left with a run in flight: its late result is dropped.
  t.model.setSeverityFilterText("critical");
  t.model.disappear();
  t.model.setSeverityFilterText("all");
  t.executor.finish();
  // The count of 2 tells the outcomes apart: an applied "critical" run would leave 0 of the four
  // events, and an applied "all" run would give 4.
  EXPECT_EQ(t.model.filteredEvents().size(), 2u);
  EXPECT_EQ(timelineFilterEvents(t.rig).size(), 1u);
  t.model.setSeverityFilterText("bogus");
  EXPECT_EQ(t.model.severityFilter(), TimelineSeverityFilter::all) << "an unknown raw value is ignored";
}

TEST(TimelineViewModelRecentlyFinished, AtAppearanceAndOncePerThirtySecondSlot) {
  TimelineModelRig t(true, 2);
  auto& state = *t.rig.state;
  const auto calls = [&] {
    // The refresh goes through the scheduler, so its due work has to run before the engine's calls
    // are counted.
    t.rig.scheduler.runDue();
    return t.rig.engine->callsOf("loadHistoryRange").size();
  };
  SystemSnapshot snapshot = state.snapshot();
  // This is the last millisecond of slot 56,666,666. One more gives 56,666,667 × 30,000, the first
  // of the next slot, and a further 29,999 reaches that slot's last millisecond without leaving
  // it.
  snapshot.captured_at_millis = 56'666'666 * 30'000ULL + 29'999;
  state.setSnapshot(snapshot);
  EXPECT_EQ(calls(), 0u) << "not before the view shows";
  t.model.appear();
  EXPECT_EQ(calls(), 1u);
  snapshot.captured_at_millis += 1;  // a new slot
  state.setSnapshot(snapshot);
  EXPECT_EQ(calls(), 2u);
  snapshot.captured_at_millis += 29'999;  // the same slot
  state.setSnapshot(snapshot);
  EXPECT_EQ(calls(), 2u);
  EXPECT_TRUE(t.executor.tasks.size() == 1u) << "the timeline did not change: only the first run";

  FinishedProcessModel finished;
  finished.pid = 4242;
  finished.name = "sleep";
  finished.entityName = "Terminal";
  // 12.25 is exact in binary and lies halfway between two one-decimal values; the row is expected
  // to read 12.2, not 12.3. The memory is 3,670,016 bytes, which is 3.5 × 1,048,576.
  finished.lastCpuPercent = 12.25f;
  finished.lastMemoryBytes = 3 * 1024 * 1024 + 512 * 1024;
  state.setRecentlyFinished({finished});
  const QVariantList rows = t.model.recentlyFinishedRows();
  ASSERT_EQ(rows.size(), 1);
  const QVariantMap row = rows.front().toMap();
  EXPECT_EQ(row["name"].toString(), "sleep");
  EXPECT_EQ(row["line"].toString(), QString::fromUtf8("Terminal \xC2\xB7 PID 4242"));
  EXPECT_EQ(row["figures"].toString(), QString::fromUtf8("3.5 MB \xC2\xB7 12.2%"));
}

TEST(TimelineViewModelDiagnostics, OneEventPerAppliedRunToTheEngineAndTheJournal) {
  TimelineModelRig t(true, 3);
  // Setting up the rig may already have written to the journal, so only the entries from this
  // index on are searched.
  const std::size_t journalBefore = t.rig.journal.entries.size();
  t.model.appear();
  t.executor.finish();
  const auto events = timelineFilterEvents(t.rig);
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events.front();
  EXPECT_EQ(event.id.rfind("ui-", 0), 0u);
  EXPECT_EQ(event.id.size(), 39u);
  EXPECT_EQ(event.level, DiagnosticsLevel::Info);
  EXPECT_EQ(event.subsystem, DiagnosticsSubsystem::Ui);
  EXPECT_EQ(event.message, "Computed the Timeline tab payload on a background task.");
  EXPECT_EQ(event.sequence, std::nullopt);
  EXPECT_EQ(event.entity_id, std::nullopt);
  EXPECT_FALSE(event.sensitive);
  ASSERT_EQ(event.fields.size(), 5u);
  const std::vector<std::string> keys = {"duration_millis", "total_event_count", "filtered_event_count",
                                         "visible_event_count", "safe_mode_enabled"};
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(event.fields[i].key, keys[i]);
  const std::string& duration = event.fields[0].value;
  EXPECT_EQ(duration.find(','), std::string::npos);
  EXPECT_EQ(duration.size() - duration.find('.'), 2u) << duration;
  EXPECT_EQ(event.fields[1].value, "3");
  EXPECT_EQ(event.fields[2].value, "3");
  EXPECT_EQ(event.fields[3].value, "3");
  EXPECT_EQ(event.fields[4].value, "true");

  // The same run also leaves its figures in the application state, which has to agree with the
  // fields sent to the engine.
  const auto& summary = t.rig.state->timelinePayloadDiagnostics();
  EXPECT_TRUE(summary.updatedAt.has_value());
  EXPECT_EQ(summary.totalEventCount, 3);
  EXPECT_EQ(summary.filteredEventCount, 3);
  EXPECT_EQ(summary.visibleEventCount, 3);
  EXPECT_TRUE(summary.safeModeEnabled);

  std::size_t lines = 0;
  for (std::size_t i = journalBefore; i < t.rig.journal.entries.size(); ++i) {
    if (t.rig.journal.entries[i].message.starts_with("timeline-ui-filter-completed")) ++lines;
  }
  EXPECT_EQ(lines, 1u);

  // Changing the mode starts no run by itself, so it is the severity change that reports "false".
  // The three events are Info, Warning and Info, hence 0 critical ones, and the total rises by one
  // only.
  t.settings.setOperatorSafeModeEnabled(false);
  t.model.setSeverityFilterText("critical");
  t.executor.finish();
  const auto after = timelineFilterEvents(t.rig);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.back().fields[2].value, "0");
  EXPECT_EQ(after.back().fields[4].value, "false");
}

}  // namespace
}  // namespace halvern_ui
