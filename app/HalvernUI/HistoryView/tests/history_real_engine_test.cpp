// The History page's view model over libhalvern_ffi.so in a home of its own, ticking every
// 500 ms: the persisted samples reach the graphs, and a confirmed clear empties the store;
// two persisted samples compare through the engine's diff, and a row jumps to the Monitor.
#include <gtest/gtest.h>

#include "halvern/ui/historyview/history_view_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "real_engine_rig.h"

namespace halvern_ui {
namespace {

// Covers the whole way from persisted samples through the state's load and the model's derivation
// to the graphs, then the clear. Three samples at one in five snapshots take about fifteen ticks,
// some 7.5 s at 500 ms; the long limit leaves room for a slow machine.
TEST(HistoryPageRealEngine, PersistedSamplesReachTheGraphsAndClearEmptiesTheStore) {
  halvern_ui::testing::RealEngineStateRig rig;
  rig.bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
  AppState& state = *rig.state;
  SettingsStore settings(rig.defaults);
  // The engine keeps every fifth snapshot; a loaded machine stretches its ticks.
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        // UINT64_MAX / 2 is the largest signed 64-bit value, so the range runs from the epoch to
        // far beyond a real capture time. A missing summary counts as not yet, and the wait goes
        // on.
        const auto summary = rig.bridge.historyRangeSummary(0, UINT64_MAX / 2);
        return summary && summary->range_count >= 3;
      },
      120'000))
      << "the engine persisted fewer than three samples";
  state.refresh(true);

  // Declared after the state and the settings it is handed, so it is destroyed before them.
  HistoryViewModel model;
  model.setAppStateObject(&state);
  model.setSettingsObject(&settings);
  model.appear();
  ASSERT_TRUE(halvern_ui::testing::waitFor([&] {
    // The load has to end before its snapshots can be derived, so a wait on the load flag alone
    // could return with the derived content still empty.
    return !state.historyIsLoading() && !model.historyDerivedIsLoading() && !model.derivationRunning();
  }));
  ASSERT_GE(state.historySnapshots().size(), 3u) << state.historyLoadError().value_or("no error");
  const auto& derived = model.derivedContent();
  ASSERT_EQ(derived.hostSampleTimestamps.size(), state.historySnapshots().size());
  for (std::size_t i = 0; i < derived.hostSampleTimestamps.size(); ++i) {
    // Derived series follow capture time, so equality index by index also shows that the state
    // holds its snapshots oldest first.
    EXPECT_EQ(derived.hostSampleTimestamps[i], state.historySnapshots()[i].captured_at_millis);
  }
  EXPECT_EQ(model.face(), HistoryContentFace::blocks);
  EXPECT_FALSE(derived.historicalEntities.empty()) << "a live host has processes";
  EXPECT_EQ(model.graphs().size(), 5);
  EXPECT_EQ(state.historyUiDiagnostics().snapshotCount, static_cast<std::int64_t>(derived.hostSampleTimestamps.size()));

  // Read before the clear, because the engine goes on ticking and the count has to be compared
  // with a later one.
  const std::uint64_t before = rig.bridge.historyRangeSummary(0, UINT64_MAX / 2)->snapshot_count;
  model.confirmClear();
  EXPECT_EQ(state.lastError(), std::nullopt);
  const auto after = rig.bridge.historyRangeSummary(0, UINT64_MAX / 2);
  ASSERT_TRUE(after.has_value());
  EXPECT_LT(after->snapshot_count, before);
  EXPECT_LE(after->snapshot_count, 1u) << "at most a sample persisted since";
  // Checked without another wait: the state's list and the derived content are empty as soon as
  // confirmClear returns.
  EXPECT_TRUE(state.historySnapshots().empty());
  EXPECT_TRUE(model.derivedContent().hostFrictionSamples.empty());
  EXPECT_EQ(model.face(), HistoryContentFace::unavailable);
  model.disappear();
}

// Two samples are the least that give the comparison a before and an after.
TEST(HistoryPageRealEngine, TwoPersistedSamplesCompareAndARowFocusesTheMonitor) {
  halvern_ui::testing::RealEngineStateRig rig;
  rig.bridge.configureRuntimeCollection(false, false, 500, 500, 500, 5000, 5000);
  AppState& state = *rig.state;
  SettingsStore settings(rig.defaults);
  ASSERT_TRUE(halvern_ui::testing::waitFor(
      [&] {
        const auto summary = rig.bridge.historyRangeSummary(0, UINT64_MAX / 2);
        return summary && summary->range_count >= 2;
      },
      120'000))
      << "the engine persisted fewer than two samples";
  state.refresh(true);

  HistoryViewModel model;
  model.setAppStateObject(&state);
  model.setSettingsObject(&settings);
  model.appear();
  ASSERT_TRUE(halvern_ui::testing::waitFor([&] {
    // The comparison has a loading state of its own, so it is waited for along with the load and
    // the derivation.
    return !state.historyIsLoading() && !model.historyDerivedIsLoading() && !model.derivationRunning() &&
           model.comparisonFace() != "loading";
  }));
  ASSERT_GE(model.compareOptions().size(), 2) << "both pickers fill";
  // The pickers start as far apart as they can: the choices run oldest first, so index 0 is the
  // oldest sample and the last index the newest.
  EXPECT_EQ(model.compareBeforeIndex(), 0);
  EXPECT_EQ(model.compareAfterIndex(), model.compareOptions().size() - 1);
  ASSERT_EQ(model.comparisonFace(), "diff") << model.comparisonMessage().toStdString();
  const QVariantList cards = model.deltaCards();
  ASSERT_GE(cards.size(), 2);
  EXPECT_EQ(cards[0].toMap().value("title").toString(), "Friction");
  EXPECT_EQ(cards[1].toMap().value("title").toString(), "CPU") << "a live host reports its CPU";
  const QVariantList rows = model.entityDeltas();
  ASSERT_FALSE(rows.isEmpty()) << "a live host has processes that changed";
  EXPECT_LE(rows.size(), 6);
  EXPECT_TRUE(model.diffEntitySummary().size() > 0 || model.diffHostSummary().size() > 0);

  // Which row is taken does not matter; the last one exists because the list was found not empty
  // above.
  const QString entity = rows.back().toMap().value("entityId").toString();
  model.focusInMonitor(entity);
  EXPECT_EQ(state.monitorFocusEntityID(), entity.toStdString());
  model.disappear();
}

}  // namespace
}  // namespace halvern_ui
