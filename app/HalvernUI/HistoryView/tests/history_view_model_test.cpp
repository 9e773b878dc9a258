// The History page's view model over the real application state and the fake engine, with
// the derivation held until the test runs it: the appearance and range calls, the faces,
// the recurring list, the load-more row, the coverage, the guards on late results, the
// diagnostics event and a confirmed clear. The page's texts as tables.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <functional>
#include <string>
#include <vector>

#include "halvern/ui/historyview/history_derived.h"
#include "halvern/ui/historyview/history_view_model.h"
#include "halvern/ui/historyview/history_view_texts.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui {
namespace {

using halvern_ui::testing::StateRig;
using halvern_ui::testing::kNowMillis;

// Holds the work instead of running it, so a test can replace the snapshots or leave the page
// while a derivation is pending. The number of held tasks also tells how many jobs were started.
class HistoryModelExecutor final : public JobExecutor {
 public:
  void run(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  // Runs the held work, then delivers its results.
  void finish() {
    // The list is emptied before its tasks run. A task that queued another would add to the new
    // list, not to the one being walked, and that work would wait for the next finish().
    for (auto& task : std::exchange(tasks, {})) task();
    // A result comes back as a posted event, so running the task alone applies nothing. A result
    // that is out of date by then is dropped at this step.
    QCoreApplication::sendPostedEvents();
  }
  std::vector<std::function<void()>> tasks;
};

// Builds samples whose ranking is known beforehand. With three entities and the default friction
// the scores are 13, 12 and 11, so entity-0 ranks first and the highest index last.
SystemSnapshot historyModelSnapshot(std::uint64_t sequence, std::size_t entities, float friction = 10) {
  SystemSnapshot snapshot;
  snapshot.sequence = sequence;
  // Samples lie one second apart from a minute before now: sequence 1 is 59 s old and sequence 48
  // is 12 s old. From 60 on they would no longer lie in the past.
  snapshot.captured_at_millis = kNowMillis - 60'000 + sequence * 1000;
  snapshot.host.cpu_percent = 20;
  for (std::size_t i = 0; i < entities; ++i) {
    halvern_model::EntitySnapshot entity;
    entity.entity_id = "entity-" + std::to_string(i);
    entity.display_name = "Entity " + std::to_string(i);
    entity.friction.total_score = friction + static_cast<float>(entities - i);
    // A single entity carries a note, so a list of these snapshots yields one change summary
    // however long it is.
    entity.recent_change_summary = i == 0 ? std::optional<std::string>("changed") : std::nullopt;
    snapshot.entities.push_back(std::move(entity));
  }
  return snapshot;
}

// firstSequence shifts both ends of the list, which changes the derivation token even when the
// count stays the same.
SnapshotList historyModelSnapshots(std::size_t count, std::size_t entities, std::uint64_t firstSequence = 1) {
  SnapshotList out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(historyModelSnapshot(firstSequence + i, entities));
  return out;
}

// The engine records other events too; filtering by type leaves one entry for each derivation that
// was applied.
std::vector<halvern_bindings::DiagnosticsEvent> historyDerivedEvents(const StateRig<>& rig) {
  std::vector<halvern_bindings::DiagnosticsEvent> out;
  for (auto& event : halvern_ui::testing::recordedEvents(*rig.engine)) {
    if (event.event_type == "history-ui-derived-completed") out.push_back(event);
  }
  return out;
}

// Kinds in page order from top to bottom, so a test can compare the layout as a whole.
std::vector<QString> historyBlockKinds(HistoryViewModel& model) {
  std::vector<QString> kinds;
  for (const auto& block : model.blocks()->blocks()) kinds.push_back(block.kind);
  return kinds;
}

std::size_t historyCount(const std::vector<QString>& kinds, const char* kind) {
  return static_cast<std::size_t>(std::count(kinds.begin(), kinds.end(), QString(kind)));
}

// Member order matters. The settings are built from the rig's defaults, so the rig comes first,
// and the model comes last so that it is destroyed while the state, settings and executor it uses
// still exist.
struct HistoryModelRig {
  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  HistoryModelExecutor executor;
  HistoryViewModel model;

  HistoryModelRig() {
    // The executor and the label go in before the state, so work that the state sets off already
    // uses them.
    model.setExecutor(executor);
    model.setTimeLabel([](std::uint64_t) { return std::string("t"); });
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(&settings);
  }
  // The state's load turns, then the held derivation.
  void settle() {
    // The load comes first because its snapshots are what starts a derivation; finishing first
    // would leave that derivation held.
    rig.scheduler.advance(std::chrono::milliseconds(100));
    executor.finish();
  }
  // Counts loads by their range summary request to the engine.
  std::size_t loads() const { return rig.engine->callsOf("historyRangeSummaryResult").size(); }
};

TEST(HistoryViewModelLifecycle, AppearanceRangeAndDisappearance) {
  HistoryModelRig t;
  auto& state = *t.rig.state;
  state.setHistoryWindow(900);  // another view's window, while none shows
  // Changing the window loads nothing while the page is not visible.
  EXPECT_EQ(t.loads(), 0u);

  t.model.appear();
  // Appearing replaces the 900 left by the other view with the model's own range, which starts at
  // the last hour.
  EXPECT_EQ(state.plainFields().historyWindowSeconds, 3600);
  EXPECT_TRUE(state.plainFields().historyVisible);
  // The flag rises at once, while the engine is first asked when the scheduler runs.
  EXPECT_TRUE(state.historyIsLoading());
  t.rig.scheduler.runDue();
  EXPECT_EQ(t.loads(), 1u) << "the window is set before the view is visible: one forced load";

  // Switched on so that the reset shows: a new range closes the full list and both safe mode
  // disclosures.
  t.model.setShowAllEntities(true);
  t.model.setShowEntityDetailsInSafeMode(true);
  t.model.setShowChangeDetailsInSafeMode(true);
  t.model.setRange(604800);
  EXPECT_EQ(t.model.range(), HistoryRangePreset::last7Days);
  EXPECT_EQ(state.plainFields().historyWindowSeconds, 604800);
  t.rig.scheduler.runDue();
  EXPECT_EQ(t.loads(), 2u);
  EXPECT_FALSE(t.model.showAllEntities());
  EXPECT_FALSE(t.model.showEntityDetailsInSafeMode());
  EXPECT_FALSE(t.model.showChangeDetailsInSafeMode());
  t.model.setRange(12345);  // no preset: nothing
  t.model.setRange(604800);  // unchanged: nothing
  // Runs whatever the two calls above might have queued, so an unchanged count shows that they
  // queued nothing.
  t.rig.scheduler.runDue();
  EXPECT_EQ(t.loads(), 2u);

  // Gone while a derivation runs: loads stop, its result is dropped.
  state.setHistorySnapshots(historyModelSnapshots(3, 2));
  ASSERT_EQ(t.executor.tasks.size(), 1u);
  // Raised by hand to show that disappear() lowers it, although no load is running to do so.
  state.setHistoryIsLoading(true);
  t.model.disappear();
  EXPECT_FALSE(state.plainFields().historyVisible);
  EXPECT_FALSE(state.historyIsLoading());
  t.executor.finish();
  EXPECT_TRUE(t.model.derivedContent().hostFrictionSamples.empty());
  EXPECT_TRUE(historyDerivedEvents(t.rig).empty());
  // An applied result lowers this flag, and here none was applied.
  EXPECT_TRUE(t.model.historyDerivedIsLoading()) << "left as it was";
}

TEST(HistoryViewModelFaces, LoadingErrorsAndDerivations) {
  HistoryModelRig t;
  auto& state = *t.rig.state;
  t.model.appear();
  ASSERT_TRUE(state.historyIsLoading());
  EXPECT_EQ(t.model.face(), HistoryContentFace::loading);
  // Appearing has already set a status text, and the page shows it; without one it falls back to
  // the fixed sentence checked next.
  EXPECT_EQ(t.model.loadingDescription(), QString::fromUtf8("Preparing local history\u2026"));
  EXPECT_TRUE(t.model.loadingSummaryLine().isEmpty());
  state.setHistoryLoadStatus(std::nullopt);
  EXPECT_EQ(t.model.loadingDescription(), "Preparing the local history store and loading recent samples first.");
  // Just the range count is set, so both sizes in the line below are written as zero bytes. Before
  // there is a summary the line is empty.
  halvern_bindings::HistoryRangeSummary summary;
  summary.range_count = 12;
  state.setHistoryRangeSummary(summary);
  EXPECT_EQ(t.model.loadingSummaryLine(),
            QString::fromStdString("12 samples in range \u00B7 store " + MonitorByteFormatters::binary().format(std::uint64_t{0}) +
                                   " \u00B7 WAL " + MonitorByteFormatters::binary().format(std::uint64_t{0})));
  EXPECT_FALSE(t.model.buttonsEnabled());
  EXPECT_EQ(historyBlockKinds(t.model), (std::vector<QString>{"title", "controls", "loading"}));

  // The load ends with an error and nothing loaded.
  t.rig.scheduler.runDue();
  // The load takes more than one turn of the scheduler, and this second one sees it to its end.
  t.rig.scheduler.runDue();
  ASSERT_FALSE(state.historyIsLoading());
  ASSERT_TRUE(state.historyLoadError());
  EXPECT_EQ(t.model.face(), HistoryContentFace::unavailable);
  EXPECT_EQ(t.model.unavailableDescription(), QString::fromStdString(*state.historyLoadError()));
  EXPECT_TRUE(t.model.buttonsEnabled());
  EXPECT_TRUE(t.executor.tasks.empty()) << "nothing loaded: no derivation";

  // A first derivation shows the loading face, then the blocks; the error stays behind
  // them while snapshots are loaded.
  state.setHistorySnapshots(historyModelSnapshots(2, 3));
  EXPECT_TRUE(t.model.historyDerivedIsLoading());
  // The state is no longer loading, yet the page shows the loading face, because there is no
  // earlier content to keep on screen.
  EXPECT_EQ(t.model.face(), HistoryContentFace::loading);
  t.executor.finish();
  EXPECT_FALSE(t.model.historyDerivedIsLoading());
  EXPECT_EQ(t.model.face(), HistoryContentFace::blocks);
  EXPECT_EQ(t.model.derivedContent().hostFrictionSamples.size(), 2u);

  // A later derivation keeps the earlier content on screen until it lands.
  state.setHistorySnapshots(historyModelSnapshots(4, 3));
  EXPECT_TRUE(t.model.historyDerivedIsLoading());
  EXPECT_EQ(t.model.face(), HistoryContentFace::blocks);
  // Still the two samples of the earlier run. New content replaces the old in one step when the
  // result is delivered.
  EXPECT_EQ(t.model.derivedContent().hostFrictionSamples.size(), 2u);
  t.executor.finish();
  EXPECT_EQ(t.model.derivedContent().hostFrictionSamples.size(), 4u);

  // Either load disables both buttons; the load-more row follows the state.
  EXPECT_EQ(t.model.loadMoreRow(), HistoryLoadMoreFace::none);
  state.setHistoryHasMore(true);
  EXPECT_EQ(t.model.loadMoreRow(), HistoryLoadMoreFace::button);
  EXPECT_EQ(historyCount(historyBlockKinds(t.model), "loadMore"), 1u);
  t.model.loadMore();
  ASSERT_TRUE(state.historyIsLoadingMore()) << "the button asks the state for older samples";
  EXPECT_EQ(t.model.loadMoreRow(), HistoryLoadMoreFace::progress);
  EXPECT_FALSE(t.model.buttonsEnabled());
  // The load itself is not run here; lowering the flags by hand is enough to see the buttons and
  // the row follow them.
  state.setHistoryIsLoadingMore(false);
  state.setHistoryHasMore(false);
  EXPECT_TRUE(t.model.buttonsEnabled());
  EXPECT_EQ(historyCount(historyBlockKinds(t.model), "loadMore"), 0u);
  // Nothing in this test touches the safe mode setting, so it is on from the start. The recurring
  // block stays, but without "entity" blocks below it.
  EXPECT_EQ(historyBlockKinds(t.model), (std::vector<QString>{"title", "controls", "hostTrend", "diff", "recurring",
                                                              "changes", "coverage"}))
      << "safe mode keeps the entity rows closed";
}

// Shows the two guards on a derivation: a newer list makes a pending result worthless, and a list
// with the same token starts no run at all. The event count tells applied runs from dropped ones.
TEST(HistoryViewModelDerivation, LateResultsAreDroppedAndEachAppliedRunIsRecorded) {
  HistoryModelRig t;
  auto& state = *t.rig.state;
  t.model.appear();
  t.settle();
  EXPECT_TRUE(t.executor.tasks.empty()) << "empty snapshots start no job";
  EXPECT_TRUE(historyDerivedEvents(t.rig).empty()) << "and record nothing";

  // Replaced while deriving: the first result never shows, the second does.
  state.setHistorySnapshots(historyModelSnapshots(3, 2, 1));
  // The token goes from "3|1|3" to "5|10|14" while the first job is still held.
  state.setHistorySnapshots(historyModelSnapshots(5, 4, 10));
  // Replacing a run does not take its work out of the executor. Both tasks run, and the older
  // result is dropped on delivery.
  EXPECT_EQ(t.executor.tasks.size(), 2u);
  // The token is the count, the first sequence and the last sequence: five samples from 10 to 14.
  EXPECT_EQ(t.model.historyDerivationToken(), "5|10|14");
  t.executor.finish();
  EXPECT_EQ(t.model.derivedContent().hostFrictionSamples.size(), 5u);
  EXPECT_EQ(t.model.derivedContent().historicalEntities.size(), 4u);
  auto events = historyDerivedEvents(t.rig);
  ASSERT_EQ(events.size(), 1u);
  const auto& event = events.front();
  EXPECT_EQ(event.message, "Built History tab derived summaries off the main render path.");
  ASSERT_EQ(event.fields.size(), 4u);
  // Just the key is checked, since the measured time differs from run to run.
  EXPECT_EQ(event.fields[0].key, "duration_millis");
  EXPECT_EQ(event.fields[1].key, "snapshot_count");
  EXPECT_EQ(event.fields[1].value, "5");
  EXPECT_EQ(event.fields[2].key, "recurring_entity_count");
  EXPECT_EQ(event.fields[2].value, "4");
  EXPECT_EQ(event.fields[3].key, "change_summary_count");
  // Five samples carry a note of entity-0, and notes are kept one per entity, so the count is 1
  // and not 5.
  EXPECT_EQ(event.fields[3].value, "1");
  EXPECT_EQ(state.historyUiDiagnostics().recurringEntityCount, 4);

  // Same token (the list replaced by an equal-sized one with the same ends): no new run.
  SnapshotList same = historyModelSnapshots(5, 4, 10);
  // Index 2 is sequence 12, which is neither end, so the token stays "5|10|14" and the changed CPU
  // value starts no derivation.
  same[2].host.cpu_percent = 99;
  state.setHistorySnapshots(same);
  EXPECT_TRUE(t.executor.tasks.empty());

  // A clear empties the list: the content resets at once, nothing more is recorded, and
  // the page shows the notice with the state's text.
  t.model.confirmClear();
  EXPECT_TRUE(t.executor.tasks.empty());
  const auto& cleared = t.model.derivedContent();
  EXPECT_TRUE(cleared.hostFrictionSamples.empty() && cleared.hostSampleTimestamps.empty() &&
              cleared.historicalEntities.empty() && cleared.changeSummaries.empty() && cleared.compareChoices.empty());
  // An empty list has no ends to read, and zeros take their place.
  EXPECT_EQ(t.model.historyDerivationToken(), "0|0|0");
  EXPECT_EQ(t.model.face(), HistoryContentFace::unavailable);
  EXPECT_EQ(t.model.unavailableDescription(), "Persisted history was cleared.");
  EXPECT_EQ(t.rig.engine->callsOf("clearHistory").size(), 1u);
  EXPECT_EQ(historyDerivedEvents(t.rig).size(), 1u);
}

TEST(HistoryViewModelDerivation, TheLoadFlagsRedoNeitherTheGraphsNorTheComparison) {
  HistoryModelRig t;
  auto& state = *t.rig.state;
  // Every time text the comparison writes (a change note's, a choice's) goes through it.
  int labelled = 0;
  // Takes the place of the label set by the rig and counts its calls, so rewritten comparison
  // texts show up even when they come out the same.
  t.model.setTimeLabel([&labelled](std::uint64_t) {
    ++labelled;
    return std::string("t");
  });
  t.model.appear();
  t.settle();
  state.setHistorySnapshots(historyModelSnapshots(3, 2));
  t.executor.finish();
  ASSERT_EQ(t.model.changeNotes().size(), 1);
  // Shows that the counter is really reached. Without this, the equality below would also hold for
  // a label that is not used at all.
  ASSERT_GT(labelled, 0);

  // From here eight values change, six flags and texts of the state, the safe mode setting and the
  // show-all switch, which is where the lower bound of 8 page signals comes from.
  const int before = labelled;
  QSignalSpy page(&t.model, &HistoryViewModel::pageChanged);
  state.setHistoryIsLoading(true);
  state.setHistoryLoadStatus(std::string("Loading"));
  state.setHistoryIsLoadingMore(true);
  state.setHistoryHasMore(true);
  state.setHistoryIsLoadingMore(false);
  state.setHistoryIsLoading(false);
  // Flips the setting instead of giving a fixed value, so it is a real change whatever the setting
  // was.
  t.settings.setOperatorSafeModeEnabled(!t.settings.operatorSafeModeEnabled());
  t.model.setShowAllEntities(true);
  EXPECT_EQ(labelled, before) << "the change notes are not written again for a flag";
  EXPECT_GE(page.count(), 8) << "while the page still follows every flag";
  // The flags end with more samples available and no load running, which is the case for the
  // button.
  EXPECT_EQ(t.model.loadMoreRow(), HistoryLoadMoreFace::button);

  // A new range does redo them.
  t.model.setRange(604800);
  EXPECT_GT(labelled, before);
}

TEST(HistoryViewModelEntities, PreviewShowAllAndSafeMode) {
  HistoryModelRig t;
  auto& state = *t.rig.state;
  // With safe mode on, the page would hold no entity rows to count.
  t.settings.setOperatorSafeModeEnabled(false);
  t.model.appear();
  t.settle();

  // Twelve is the length of the preview. A list of just that length fits in full and needs no
  // button; thirteen is the first that does.
  state.setHistorySnapshots(historyModelSnapshots(2, 12));
  t.executor.finish();
  auto kinds = historyBlockKinds(t.model);
  EXPECT_EQ(historyCount(kinds, "entity"), 12u);
  EXPECT_EQ(historyCount(kinds, "showAll"), 0u);

  // The sample count changes along with the entities because entities are not part of the token.
  // Two samples with 13 entities would keep "2|1|2" and start no derivation.
  state.setHistorySnapshots(historyModelSnapshots(3, 13));
  t.executor.finish();
  kinds = historyBlockKinds(t.model);
  EXPECT_EQ(historyCount(kinds, "entity"), 12u);
  EXPECT_EQ(historyCount(kinds, "showAll"), 1u);
  EXPECT_EQ(t.model.showAllText(), "Show all 13 entities");
  t.model.showAll();
  kinds = historyBlockKinds(t.model);
  EXPECT_EQ(historyCount(kinds, "entity"), 13u);
  EXPECT_EQ(historyCount(kinds, "showAll"), 0u);
  // The rows keep their order and the last closes the group.
  const auto& blocks = t.model.blocks()->blocks();
  // Searches from the end, because other blocks follow the entity rows.
  const auto last = std::find_if(blocks.rbegin(), blocks.rend(), [](const auto& b) { return b.kind == "entity"; });
  EXPECT_TRUE(last->data.value("last").toBool());
  // The highest index has the lowest score, 10 + (13 - 12) = 11 against 23 for entity-0, so it
  // closes the list.
  EXPECT_EQ(last->id, "entity-12");

  // Safe mode: the caption and a closed disclosure instead of the rows.
  t.settings.setOperatorSafeModeEnabled(true);
  EXPECT_EQ(historyCount(historyBlockKinds(t.model), "entity"), 0u);
  EXPECT_EQ(t.model.recurringCaption(), "13 recurring entities derived from 3 persisted samples.");
  // Opening the disclosure shows 13 rows and not 12, as the earlier showAll() still holds.
  t.model.setShowEntityDetailsInSafeMode(true);
  EXPECT_EQ(historyCount(historyBlockKinds(t.model), "entity"), 13u);

  state.setHistorySnapshots(historyModelSnapshots(48, 30));
  t.executor.finish();
  EXPECT_EQ(t.model.recurringCaption(), "30 recurring entities derived from 48 persisted samples.");
}

TEST(HistoryViewModelGraphs, DescriptorsWithAndWithoutSnapshots) {
  HistoryModelRig t;
  // Expected sizes come from the page's own formatters, so this test checks which value is shown
  // and leaves the number format to them.
  const std::string zeroBytes = MonitorByteFormatters::binary().format(std::uint64_t{0});
  const std::string zeroRate = MonitorByteFormatters::rate().format(std::uint64_t{0}) + "/s";
  // The five graphs exist before there is a state load or a sample, with zero peaks in their
  // subtitles.
  auto graphs = t.model.graphDescriptors();
  ASSERT_EQ(graphs.size(), 5u);
  EXPECT_EQ(graphs[0].title, "Friction");
  EXPECT_EQ(graphs[0].subtitle, "last hour");
  EXPECT_EQ(graphs[1].subtitle, "0 persisted samples");
  EXPECT_EQ(graphs[2].subtitle, "peak " + zeroBytes);
  EXPECT_EQ(graphs[3].subtitle, "peak " + zeroRate);
  EXPECT_EQ(graphs[4].subtitle, "NPU unavailable \u00B7 " + zeroBytes + " memory");
  EXPECT_EQ(graphs[4].tone, Tone::gpu);

  t.model.appear();
  t.settle();
  SnapshotList snapshots = historyModelSnapshots(2, 1);
  // The memory peak sits in the older sample, so a subtitle built from the newest sample alone
  // would be wrong.
  snapshots[0].host.memory_used_bytes = 3ull << 30;
  snapshots[1].host.network_receive_bps = 2048;
  snapshots[1].host.ane_percent = 12.5f;
  snapshots[1].host.gpu_memory_bytes = 512ull << 20;
  // Created after the page has settled, so signals from the appearance are not in the count.
  QSignalSpy graphsChanged(&t.model, &HistoryViewModel::graphsChanged);
  t.rig.state->setHistorySnapshots(snapshots);
  // The derivation's input is the state's own list, shared, not a copy; a later list is a
  // new value and the held one stays as it was.
  const auto held = t.rig.state->sharedHistorySnapshots();
  EXPECT_EQ(held.get(), &t.rig.state->historySnapshots());
  t.executor.finish();
  EXPECT_EQ(graphsChanged.count(), 2) << "the CPU card's count, then the derived series";
  t.rig.state->setHistoryIsLoading(true);
  t.rig.state->setHistoryLoadStatus(std::string("Loading"));
  t.rig.state->setHistoryIsLoading(false);
  EXPECT_EQ(graphsChanged.count(), 2) << "the cards are not rebuilt for the loading flags";
  graphs = t.model.graphDescriptors();
  EXPECT_EQ(graphs[1].subtitle, "2 persisted samples");
  EXPECT_EQ(graphs[2].subtitle, "peak " + MonitorByteFormatters::binary().format(std::uint64_t{3} << 30));
  EXPECT_EQ(graphs[3].subtitle, "peak " + MonitorByteFormatters::rate().format(std::uint64_t{2048}) + "/s");
  EXPECT_EQ(graphs[4].subtitle,
            "NPU 12.5% \u00B7 " + MonitorByteFormatters::binary().format(std::uint64_t{512} << 20) + " memory");
  EXPECT_EQ(t.model.graphTimestamps().size(), 2);
  EXPECT_EQ(t.model.graphs().size(), 5);
  // Puts a new list in the state while the old one is still held; the two checks below read the
  // old one to see that it was not changed in place.
  t.rig.state->setHistorySnapshots(historyModelSnapshots(3, 1));
  EXPECT_EQ(held->size(), 2u);
  // 12.5 has an exact binary form, so the floats can be compared with plain equality.
  EXPECT_EQ(held->back().host.ane_percent, 12.5f);
  EXPECT_EQ(t.model.formatGraphValue(static_cast<int>(HistoryValueFormat::percent1), 12.34), "12.3%");
}

TEST(HistoryViewTexts, RowsPresetsAndCoverage) {
  // Filled by position: after id and name come sightings, average friction, peak friction, peak
  // CPU and peak network rate. The CPU peak of 150 shows that the text does not cut values at 100.
  const HistoricalEntitySummary entity{"id", "Name", 5, 12.34, 40, 150, 0};
  EXPECT_EQ(historyEntityAverageText(entity), "avg 12.3");
  EXPECT_EQ(historyEntityDetailText(entity),
            "5 sightings \u00B7 peak friction 40.0 \u00B7 peak CPU 150.0% \u00B7 peak net " +
                MonitorByteFormatters::rate().format(std::uint64_t{0}) + "/s");

  struct Preset {
    double seconds;
    const char* shortLabel;
    const char* span;
  };
  for (const Preset p : {Preset{3600, "1h", "last hour"}, Preset{21600, "6h", "last 6 hours"},
                         Preset{86400, "24h", "last 24 hours"}, Preset{604800, "7d", "last 7 days"}}) {
    const auto preset = historyRangePresetFromRawValue(p.seconds);
    ASSERT_TRUE(preset.has_value()) << p.seconds;
    EXPECT_EQ(historyRangeShortLabel(*preset), p.shortLabel);
    EXPECT_EQ(historyRangeSpanLabel(*preset), p.span);
    EXPECT_EQ(historyRangeRawValue(*preset), p.seconds);
  }
  // A preset needs the exact number of seconds: 3599 and 3600.5 are not rounded to an hour. 1e300
  // fits no integer type, and converting it to one would be undefined, so the comparison has to
  // cope with it as a double.
  for (const double other : {0.0, 3599.0, 3600.5, -3600.0, 1e300}) {
    EXPECT_FALSE(historyRangePresetFromRawValue(other).has_value()) << other;
  }

  const std::string zeroBytes = MonitorByteFormatters::binary().format(std::uint64_t{0});
  const auto stamp = [](std::uint64_t millis) { return "at " + std::to_string(millis); };
  HistoryCoverageInputs bare;
  bare.timeText = stamp;
  // Written as "13 ms" below: the duration is rounded, not cut to 12.
  bare.lastLoadDurationMillis = 12.6;
  EXPECT_EQ(historyCoverageRows(bare),
            (std::vector<HistoryCoverageRow>{{"Range", "last hour"},
                                             {"Loaded samples", "0"},
                                             {"Store size", zeroBytes},
                                             {"WAL size", zeroBytes},
                                             {"Persisted samples", "0"},
                                             {"Quarantine rows", "0"},
                                             {"First sample", "n/a"},
                                             {"Last sample", "n/a"},
                                             {"Last load", "13 ms"}}));
  // Starts as a copy and so keeps the time text and the duration; what differs in the rows comes
  // from the fields set next.
  HistoryCoverageInputs loaded = bare;
  loaded.loadedCount = 3;
  loaded.oldestLoadedMillis = 1000;
  loaded.newestLoadedMillis = 3000;
  auto rows = historyCoverageRows(loaded);
  EXPECT_EQ(rows[1].value, "3");
  EXPECT_EQ(rows[6].value, "at 1000");
  EXPECT_EQ(rows[7].value, "at 3000");
  halvern_bindings::HistoryRangeSummary summary;
  summary.range_count = 9;
  summary.snapshot_count = 40;
  summary.quarantine_count = 2;
  summary.store_bytes = 5ull << 20;
  summary.newest_millis = 9000;
  // The inputs point at the summary and do not own it, so it has to live until the rows are built.
  loaded.summary = &summary;
  rows = historyCoverageRows(loaded);
  // With a summary the row sets the loaded count against the samples in range, 3 of 9. The 40
  // further down counts the whole store.
  EXPECT_EQ(rows[1].value, "3 of 9");
  EXPECT_EQ(rows[2].value, MonitorByteFormatters::binary().format(std::uint64_t{5} << 20));
  EXPECT_EQ(rows[4].value, "40");
  EXPECT_EQ(rows[5].value, "2");
  EXPECT_EQ(rows[6].value, "at 1000") << "the summary has no oldest time";
  // Each time is chosen for itself: the summary's 9000 replaces the loaded 3000, while the first
  // sample keeps the loaded time.
  EXPECT_EQ(rows[7].value, "at 9000");
}

}  // namespace
}  // namespace halvern_ui
