// The History page's comparison and change notes through its view model, over the real
// application state and the fake engine: the hint with one sample, the message for equal
// picks, the picked times reaching the engine in order, the cards a host map gives, six of
// ten entity rows, choices sharing a time, the jump to the Monitor, and the notes' caption.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <functional>
#include <string>
#include <vector>

#include "halvern/ui/historyview/history_view_model.h"
#include "halvern/ui/settings/settings_store.h"
#include "test_support.h"

namespace halvern_ui {
namespace {

using halvern_ui::testing::StateRig;
using halvern_ui::testing::kNowMillis;

// Holds the view model's background work until a test lets it run, so each step between a pick and
// its result can be observed. ComparisonRig loads canned history and a canned diff into the fake
// engine, makes the model appear and settles it. The tests then pick samples through the model and
// compare what it shows with the calls the engine recorded. A pick made after that takes effect
// only at the next settle().
class ComparisonExecutor final : public JobExecutor {
 public:
  void run(std::function<void()> task) override { tasks.push_back(std::move(task)); }
  void finish() {
    // The exchange empties the member before the loop starts, so a task that calls run() appends
    // to a fresh vector and not to the one being iterated. Such a task waits for the next
    // finish().
    for (auto& task : std::exchange(tasks, {})) task();
    // Delivers what the tasks posted to objects of this thread without running an event loop, so
    // queued results have landed when finish() returns.
    QCoreApplication::sendPostedEvents();
  }
  std::vector<std::function<void()>> tasks;
};

// Entities differ only in id, name and the change summary. Just entity 0 has a summary, with
// markup in it to show that the text passes unchanged; the others carry null, which the model
// reads as an empty string.
std::string comparisonEntityJson(int i) {
  // The delta is computed from the two values, so 1 and 3.5 give 2.5, and percent_change stays
  // null.
  const auto delta = [](double before, double after) {
    return R"({"before":)" + std::to_string(before) + R"(,"after":)" + std::to_string(after) + R"(,"delta":)" +
           std::to_string(after - before) + R"(,"percent_change":null})";
  };
  return R"({"entity_id":"entity-)" + std::to_string(i) + R"(","display_name":"Entity )" + std::to_string(i) +
         R"(","before_present":true,"after_present":true,"friction":)" + delta(1, 3.5) +
         R"(,"cpu_percent":)" + delta(5, 15) + R"(,"memory_bytes":)" + delta(0, 1048576) +
         R"(,"memory_physical_footprint_bytes":)" + delta(0, 0) + R"(,"wakeups_per_second":)" + delta(2, 5) +
         R"(,"process_count":)" + delta(1, 1) + R"(,"recent_change_summary":)" +
         (i == 0 ? std::string(R"("<b>restarted</b>")") : std::string("null")) + "}";
}

std::string comparisonDiffJson(std::uint64_t before, std::uint64_t after, int entities, bool memory) {
  // Each host key can yield one card, so leaving out memory_used_bytes is how a test gets a diff
  // without a Memory card.
  std::string host = R"("cpu_percent":{"before":10,"after":15,"delta":5,"percent_change":50},)"
                     R"("wakeups_per_second":{"before":90,"after":240,"delta":150,"percent_change":null})";
  if (memory) host += R"(,"memory_used_bytes":{"before":1024,"after":2048,"delta":1024,"percent_change":100})";
  std::string list;
  // The comma goes before each entity but the first, so zero entities give a valid empty array.
  for (int i = 0; i < entities; ++i) list += (i > 0 ? "," : "") + comparisonEntityJson(i);
  return R"({"before_snapshot_millis":)" + std::to_string(before) + R"(,"after_snapshot_millis":)" +
         std::to_string(after) + R"(,"summary":{"host_summary":"CPU rose","entity_summary":"<i>ten changed</i>"},)"
         R"("host":{)" + host + R"(},"entities":[)" + list + "]}";
}

// count stored snapshots 10 s apart; friction climbs 20, 26, 32, …; two share a time when asked.
std::vector<SystemSnapshot> comparisonHistory(std::size_t count, bool sharedTime = false) {
  std::vector<SystemSnapshot> out;
  for (std::size_t i = 0; i < count; ++i) {
    // Oldest first, the last one 60 s before kNowMillis: a count of 3 gives 80, 70 and 60 s before
    // it. The unsigned subtraction cannot wrap, as i stays below count.
    std::uint64_t at = kNowMillis - 60'000 - 10'000 * (count - 1 - i);
    // With a count of 4 the ages become 90, 80, 80 and 60 s, so the third sample repeats the
    // second one's time and the list stays in time order.
    if (sharedTime && i == 2) at = out.back().captured_at_millis;
    // The sequence number starts at 2000 and opens the picker label, as in "2001 · t…", which
    // tells two samples of one time apart.
    auto snapshot = halvern_ui::testing::snapshotOf(2000 + i, at, 1);
    snapshot.host.cpu_percent = static_cast<float>(40 + 12 * i);  // host friction 20, 26, 32
    out.push_back(std::move(snapshot));
  }
  return out;
}

// Member order matters: settings reads rig.defaults and so must follow rig, and model comes last
// so that it is destroyed before the executor, settings and state it was handed.
struct ComparisonRig {
  StateRig<> rig;
  SettingsStore settings{*rig.defaults};
  ComparisonExecutor executor;
  HistoryViewModel model;

  // The engine lambda captures these parameters by reference, so it may be called only while this
  // constructor runs.
  explicit ComparisonRig(std::size_t stored, bool sharedTime = false, int entities = 10, bool memory = true)
      : rig([&](halvern_bridge::testing::FakeMonitorEngine& engine) {
          engine.answers.history = comparisonHistory(stored, sharedTime);
          halvern_bindings::HistoryRangeSummary summary;
          summary.range_count = stored;
          summary.snapshot_count = stored;
          engine.answers.rangeSummary = summary;
          const auto& history = engine.answers.history;
          // An empty history has no front or back to take times from, so it gets no canned diff.
          if (!history.empty()) {
            // The reply is stored under the method's name, not its arguments, and carries the
            // first and last times whichever pair is asked for. Tests of a picked pair must
            // therefore look at diffRequests(), not at the times in the reply.
            engine.answers.reports["diffSnapshotsJson"] = halvern_bindings::JsonQueryResult{
                comparisonDiffJson(history.front().captured_at_millis, history.back().captured_at_millis, entities,
                                   memory),
                std::nullopt};
          }
        }) {
    // Set before appear(), so the work that starts there lands in the queue and settle() can
    // finish it.
    model.setExecutor(executor);
    // The last six digits of the time make a label that depends on neither locale nor time zone,
    // and that a test can rebuild from the snapshot.
    model.setTimeLabel([](std::uint64_t millis) { return "t" + std::to_string(millis % 1'000'000); });
    model.setAppStateObject(rig.state.get());
    model.setSettingsObject(&settings);
    model.appear();
    settle();
  }
  // Each round moves the test clock by 100 ms and then runs the queued tasks. A finished task may
  // lead to another timed step, which the next round picks up; hence three rounds and not one.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      rig.scheduler.advance(std::chrono::milliseconds(100));
      executor.finish();
    }
  }
  // The times of each diff request in call order, the one made on loading included. The first two
  // arguments are the earlier and the later time.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> diffRequests() const {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const auto& call : rig.engine->callsOf("diffSnapshotsJson")) {
      out.emplace_back(std::get<std::uint64_t>(call.arguments[0]), std::get<std::uint64_t>(call.arguments[1]));
    }
    return out;
  }
  // Needs at least one diff request, as back() on an empty list is undefined.
  std::uint32_t lastLimit() const {
    return std::get<std::uint32_t>(rig.engine->callsOf("diffSnapshotsJson").back().arguments[3]);
  }
};

TEST(HistoryComparisonModel, OneSampleGivesTheHintAndNoPickers) {
  ComparisonRig t(1);
  EXPECT_EQ(t.model.compareOptions().size(), 1);
  EXPECT_EQ(t.model.comparisonFace(), "message");
  EXPECT_EQ(t.model.comparisonMessage(),
            "Load at least two persisted samples in the selected range to compare before/after changes.");
  // The engine has a diff ready even for one sample, so the empty list shows that the model never
  // asked.
  EXPECT_TRUE(t.diffRequests().empty());
}

TEST(HistoryComparisonModel, TheDiffItsCardsAndRowsAndThePickedTimes) {
  ComparisonRig t(3);
  const auto& loaded = t.rig.state->historySnapshots();
  ASSERT_EQ(loaded.size(), 3u);
  const std::uint64_t t0 = loaded[0].captured_at_millis;
  const std::uint64_t t1 = loaded[1].captured_at_millis;
  const std::uint64_t t2 = loaded[2].captured_at_millis;
  ASSERT_EQ(t.model.comparisonFace(), "diff") << t.model.comparisonMessage().toStdString();
  EXPECT_EQ(t.model.compareOptions().size(), 3);
  // Without a pick the comparison covers the whole range: the oldest sample is Before and the
  // newest is After.
  EXPECT_EQ(t.model.compareBeforeIndex(), 0);
  EXPECT_EQ(t.model.compareAfterIndex(), 2);
  EXPECT_EQ(t.model.diffHostSummary(), "CPU rose");
  EXPECT_EQ(t.model.diffEntitySummary(), "<i>ten changed</i>");
  EXPECT_EQ(t.model.diffTimesLabel(), "t" + QString::number(t0 % 1'000'000) + " \u2192 t" +
                                          QString::number(t2 % 1'000'000));
  const QVariantList cards = t.model.deltaCards();
  // Three host keys plus Friction, which comes from the loaded samples and not from the host map.
  ASSERT_EQ(cards.size(), 4);
  QStringList titles;
  for (const auto& card : cards) titles.push_back(card.toMap().value("title").toString());
  EXPECT_EQ(titles, (QStringList{"Friction", "CPU", "Memory", "Wakeups"}));
  EXPECT_EQ(cards[1].toMap().value("deltaLabel").toString(), "+5.0%");
  const QVariantList rows = t.model.entityDeltas();
  ASSERT_EQ(rows.size(), 6) << "ten deltas, six rows";
  EXPECT_EQ(rows[0].toMap().value("recentChange").toString(), "<b>restarted</b>");
  EXPECT_EQ(rows[1].toMap().value("recentChange").toString(), "");

  // The Friction card spans the range whichever pair is picked.
  const QString frictionDelta = cards[0].toMap().value("deltaLabel").toString();
  const QString frictionRange = cards[0].toMap().value("rangeLabel").toString();

  // After before Before: the engine is still asked for the earlier time first.
  t.model.setCompareAfter(0);
  // No settle between the picks: after the first one both sides hold t0, and only the final pair
  // is meant to reach the engine.
  t.model.setCompareBefore(1);
  t.settle();
  // The state keeps the picks as made, Before t1 and After t0; only the request is put in time
  // order.
  EXPECT_EQ(t.rig.state->historyCompareBeforeMillis(), t1);
  EXPECT_EQ(t.rig.state->historyCompareAfterMillis(), t0);
  EXPECT_EQ(t.diffRequests().back(), std::make_pair(t0, t1));
  // The engine is asked for up to 12 entities although the page shows six rows.
  EXPECT_EQ(t.lastLimit(), 12u);
  EXPECT_EQ(t.model.compareBeforeIndex(), 1);
  EXPECT_EQ(t.model.compareAfterIndex(), 0);
  EXPECT_EQ(t.model.deltaCards()[0].toMap().value("deltaLabel").toString(), frictionDelta);
  EXPECT_EQ(t.model.deltaCards()[0].toMap().value("rangeLabel").toString(), frictionRange);

  // Equal picks: no request, the message.
  const auto asked = t.diffRequests().size();
  // Before is already at index 1, so this makes both sides t1.
  t.model.setCompareAfter(1);
  t.settle();
  EXPECT_EQ(t.diffRequests().size(), asked);
  EXPECT_EQ(t.model.comparisonFace(), "message");
  EXPECT_EQ(t.model.comparisonMessage(), "Select two different persisted samples to compare.");

  // An index beyond the choices changes nothing.
  t.model.setCompareAfter(7);
  t.model.setCompareBefore(-1);
  EXPECT_EQ(t.rig.state->historyCompareAfterMillis(), t1);

  // The jump to the Monitor.
  QSignalSpy focus(t.rig.state.get(), &AppState::monitorFocusEntityIDChanged);
  t.model.focusInMonitor("entity-3");
  EXPECT_EQ(t.rig.state->monitorFocusEntityID(), "entity-3");
  EXPECT_EQ(focus.count(), 1);
}

TEST(HistoryComparisonModel, LoadingFaceThenTheDiff) {
  ComparisonRig t(3);
  t.model.setCompareBefore(1);
  // Read before settle(), while the pick's work still waits for the test clock or in the queue;
  // afterwards only the diff could be seen.
  EXPECT_EQ(t.model.comparisonFace(), "loading") << "the request waits for its turn";
  t.settle();
  EXPECT_EQ(t.model.comparisonFace(), "diff");
}

TEST(HistoryComparisonModel, AHostMapWithoutMemoryAndChoicesSharingATime) {
  // Four samples of which the second and third share a time, two entities, and no memory key in
  // the host map.
  ComparisonRig t(4, true, 2, false);
  ASSERT_EQ(t.rig.state->historySnapshots().size(), 4u);
  EXPECT_EQ(t.model.compareOptions().size(), 4) << "both choices of one time are listed";
  EXPECT_EQ(t.model.compareOptions()[1], QString("2001 · t") + QString::number(
      t.rig.state->historySnapshots()[1].captured_at_millis % 1'000'000));
  ASSERT_EQ(t.model.comparisonFace(), "diff");
  EXPECT_EQ(t.model.deltaCards().size(), 3) << "Friction, CPU and Wakeups";
  EXPECT_EQ(t.model.entityDeltas().size(), 2);
  // Picking the second of two choices at one time shows the first of them.
  t.model.setCompareBefore(2);
  t.settle();
  EXPECT_EQ(t.model.compareBeforeIndex(), 1);
}

TEST(HistoryChangeNotesModel, NoneInAndOutOfSafeModeAndTwelveBehindTheDisclosure) {
  ComparisonRig empty(2);
  EXPECT_TRUE(empty.model.changeNotes().isEmpty());
  empty.settings.setOperatorSafeModeEnabled(false);
  EXPECT_TRUE(empty.model.changeNotes().isEmpty());

  ComparisonRig t(2);
  auto snapshots = t.rig.state->historySnapshots();
  // One second after the newest sample, so the list stays in time order.
  auto noted = halvern_ui::testing::snapshotOf(3000, snapshots.back().captured_at_millis + 1000, 1);
  snapshots.push_back(noted);
  // Two notes more than the 12 that are shown, each with its own entity id so that none counts as
  // a repeat.
  for (int i = 0; i < 14; ++i) {
    halvern_model::EntitySnapshot entity;
    entity.entity_id = "noted-" + std::to_string(i);
    entity.display_name = "Noted " + std::to_string(i);
    entity.recent_change_summary = "note " + std::to_string(i);
    snapshots.back().entities.push_back(entity);
  }
  // The notes were added to a copy; the model sees them only once the state is given the new list,
  // and the notes are worked out during the settle.
  t.rig.state->setHistorySnapshots(snapshots);
  t.settle();
  EXPECT_EQ(t.model.changeNotes().size(), 12);
  EXPECT_EQ(t.model.changeNotesCaption(), "12 persisted change summaries are available for this range.");
  // This rig sets neither value, so these are the starting ones: safe mode on and the details
  // closed.
  EXPECT_TRUE(t.model.safeMode());
  EXPECT_FALSE(t.model.showChangeDetailsInSafeMode());
}

}  // namespace
}  // namespace halvern_ui
