// The writer thread and its hand-off: every-Nth storing, the 64-write limit, command
// order, the exact effects of prune, keep-latest, trim and clear, their failure texts,
// and dropping a store with writes still queued.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/persistence/persistence.h"
#include "support/history_fixtures.h"

namespace halvern_persistence {
namespace {

using namespace halvern_persistence::testing;
using halvern_platform::testing::TempTree;

// The error text of a failed request, "" on success.
template <class R>
std::string error_of(const R& result) {
  // Requests succeed with different value types, such as a row count from prune, so this is a
  // template; an unexpected success compares as "" against the expected text and fails the check.
  return result ? std::string() : result.error();
}

// Throws instead of using ASSERT, which needs a function returning void; GoogleTest reports the
// exception as a failure of the calling test.
HistoryStore open_store(const TempTree& dir, std::uint32_t every_n = 1) {
  auto store = HistoryStore::open(dir.at("history.db"), every_n);
  if (!store) throw std::runtime_error(store.error());
  return std::move(*store);
}

TEST(HistoryWriter, MaybeStoreQueuesEveryNthSnapshot) {
  struct Case {
    std::uint32_t every_n;
    int calls;
    std::int64_t rows;
  };
  const std::vector<Case> cases = {
      {5, 4, 0}, {5, 5, 1}, {5, 9, 1}, {5, 10, 2}, {1, 3, 3}, {0, 3, 3},
  };
  for (const auto& c : cases) {
    // Declared before the store, so it is destroyed after it and the directory outlives the
    // connection to its database.
    TempTree dir;
    auto store = open_store(dir, c.every_n);
    // An interval of 0 reads back as 1, which is why the cases {0, 3, 3} and {1, 3, 3} expect the
    // same rows.
    EXPECT_EQ(store.store_every_n(), std::max<std::uint32_t>(c.every_n, 1));
    // The sequence is the 1-based call number, so a kept row tells which call stored it; the check
    // for 5 below relies on this.
    for (int i = 0; i < c.calls; ++i) store.maybe_store(snapshot_at(1000 + i, i + 1));
    // Rows are inserted on the writer thread, so counting them before the flush returns would race
    // with it.
    ASSERT_TRUE(store.flush());
    SideConnection side(store.path());
    EXPECT_EQ(side.count("snapshots"), c.rows) << "every " << c.every_n << ", " << c.calls;
    // The kept rows are the 5th, 10th, ... calls.
    if (c.every_n == 5 && c.rows > 0) {
      EXPECT_EQ(side.integers("SELECT sequence FROM snapshots ORDER BY id").front(), 5);
    }
  }
}

TEST(HistoryWriter, StoreImmediatelyLeavesTheEveryNthCountAlone) {
  TempTree dir;
  auto store = open_store(dir, 3);
  store.maybe_store(snapshot_at(1, 1));
  store.maybe_store(snapshot_at(2, 2));
  // Calls 1 and 2 raise the count to 2 and this one must leave it there, so snapshot 4 completes
  // the three. If this call advanced or reset the count, snapshot 4 would not be stored and only
  // sequence 3 would remain.
  store.store_immediately(snapshot_at(3, 3));
  store.maybe_store(snapshot_at(4, 4));  // still the third maybe_store
  ASSERT_TRUE(store.flush());
  SideConnection side(store.path());
  EXPECT_EQ(side.integers("SELECT sequence FROM snapshots ORDER BY id"),
            (std::vector<std::int64_t>{3, 4}));
}

TEST(HistoryWriter, SixtyFourPendingWritesRefuseTheNextHandOffWithOneEvent) {
  struct Case {
    bool deferred;
    std::string event_type;
  };
  for (const auto& c : {Case{false, "history-write-backpressure"},
                        Case{true, "history-deferred-write-backpressure"}}) {
    TempTree dir;
    // With an interval of 1 each maybe_store hands off its snapshot, so both cases reach the limit
    // after the same number of calls.
    auto store = open_store(dir, 1);
    RecordedDiagnostics diagnostics;
    store.set_diagnostics(diagnostics.store);
    diagnostics.sink = std::make_shared<halvern_diagnostics::RecordingSink>();
    // The member and the store's sink must be changed together: the store emits into one, while
    // count() and events_of() read the other. The fresh sink starts at 0 events, which the exact
    // counts below need.
    diagnostics.store.set_sink(diagnostics.sink);  // past the migration report
    auto hand_off = [&](std::uint64_t i) {
      auto s = snapshot_at(10'000 + i, i);
      c.deferred ? store.store_immediately(s) : store.maybe_store(s);
    };

    // Holding the lock makes the pending counts exact, because no insert can finish. The steps up
    // to the release must fit in the writer's busy wait of up to 5000 ms, or an insert would fail
    // and lower the count.
    WriteLock lock(store.path());  // the writer's first insert waits for this
    for (std::uint64_t i = 1; i <= 63; ++i) hand_off(i);
    // The snapshot whose insert is waiting still counts as pending, so the number is 63 whether or
    // not the writer has already taken it from the queue.
    EXPECT_EQ(store.pending_writes(), 63u);
    hand_off(64);  // 63 pending: accepted
    EXPECT_EQ(store.pending_writes(), 64u);
    EXPECT_EQ(diagnostics.sink->count(), 0u);
    hand_off(65);  // 64 pending: refused
    EXPECT_EQ(store.pending_writes(), 64u);
    // Must come before the flush below, which is answered only after the waiting inserts have run.
    lock.release();

    auto refused = diagnostics.events_of(c.event_type);
    ASSERT_EQ(refused.size(), 1u) << c.event_type;
    EXPECT_EQ(diagnostics.sink->count(), 1u);
    EXPECT_EQ(refused[0].level, halvern_diagnostics::DiagnosticsLevel::Warn);
    EXPECT_EQ(refused[0].subsystem, halvern_diagnostics::DiagnosticsSubsystem::Persistence);
    EXPECT_EQ(refused[0].message,
              "Skipped a persisted history write because the writer queue is backed up.");
    ASSERT_EQ(refused[0].fields.size(), 1u);
    EXPECT_EQ(refused[0].fields[0].key, "pending_writes");
    // The reported value is the number pending when the write was refused, without the refused
    // one: 64, not 65.
    EXPECT_EQ(refused[0].fields[0].value, "64");

    ASSERT_TRUE(store.flush());
    EXPECT_EQ(store.pending_writes(), 0u);
    SideConnection side(store.path());
    EXPECT_EQ(side.count("snapshots"), 64);
    // Together with the count of 64 this shows that the refused snapshot 65 is dropped for good
    // and not queued again once there is room.
    EXPECT_EQ(side.integer("SELECT MAX(sequence) FROM snapshots"), 64);
  }
}

TEST(HistoryWriter, FlushIsAnsweredOnlyAfterEveryEarlierStore) {
  TempTree dir;
  auto store = open_store(dir, 1);
  WriteLock lock(store.path());
  for (std::uint64_t i = 1; i <= 10; ++i) store.maybe_store(snapshot_at(i, i));
  ASSERT_EQ(store.pending_writes(), 10u);  // none has run: the first insert is waiting
  // Runs on its own thread because the flush cannot be answered while the lock is held. It may
  // enter the queue before or after the release; both ways the ten stores are ahead of it, so the
  // result does not depend on timing.
  auto flushed = std::async(std::launch::async, [&] { return store.writer().flush(); });
  lock.release();
  ASSERT_TRUE(flushed.get());
  EXPECT_EQ(store.pending_writes(), 0u);
  SideConnection side(store.path());
  EXPECT_EQ(side.integers("SELECT sequence FROM snapshots ORDER BY id"),
            (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(HistoryWriter, DroppingTheStoreWritesEveryQueuedSnapshot) {
  TempTree dir;
  // Kept outside the block because the store is already gone when the file is read.
  const auto path = dir.at("history.db");
  {
    auto store = open_store(dir, 1);
    {
      // The inner block releases the lock before the store is destroyed, so the queued inserts can
      // go through during the drop. No flush is called, so the 20 rows must come from the drop
      // itself.
      WriteLock lock(path);
      for (std::uint64_t i = 1; i <= 20; ++i) store.maybe_store(snapshot_at(i, i));
      ASSERT_EQ(store.pending_writes(), 20u);
    }
  }  // dropped while the writer has most of the 20 still queued
  SideConnection side(path);
  EXPECT_EQ(side.count("snapshots"), 20);
}

// ---- Prune, keep-latest, trim, clear ---------------------------------------------------

// Rows (captured_at_millis) in insertion order, so ids run 1, 2, 3, ...
void fill(HistoryStore& store, const std::vector<std::int64_t>& snapshot_times,
          const std::vector<std::int64_t>& quarantine_times) {
  // Goes around the every-Nth count, so each time gives one row. The flush comes only after the
  // loop, so a list longer than 64 could have snapshots refused.
  for (auto t : snapshot_times) store.store_immediately(snapshot_at(static_cast<std::uint64_t>(t)));
  ASSERT_TRUE(store.flush());
  SideConnection side(store.path());
  for (auto t : quarantine_times) {
    // These rows are inserted directly with a NULL snapshot_id, so they refer to no snapshot and
    // the two tables can be checked independently.
    side.exec(
        "INSERT INTO snapshot_quarantine (snapshot_id, captured_at_millis, sequence, "
        "format_version, quarantined_at_millis, reason) VALUES (NULL, " +
        std::to_string(t) + ", 1, 2, 5, 'damaged')");
  }
}

TEST(HistoryWriter, PruneDeletesRowsStrictlyBeforeTheCutoffInBothTables) {
  TempTree dir;
  auto store = open_store(dir);
  fill(store, {100, 200, 300, 150}, {100, 200, 250});
  // The row at 150 was inserted last, with id 4, so its deletion shows that the cutoff is compared
  // with the capture time and not with insertion order. Rows at exactly 200 stay.
  auto deleted = store.writer().prune(200);
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_EQ(*deleted, 3u);  // 100 and 150 from snapshots, 100 from quarantine
  SideConnection side(store.path());
  EXPECT_EQ(side.integers("SELECT captured_at_millis FROM snapshots ORDER BY id"),
            (std::vector<std::int64_t>{200, 300}));
  EXPECT_EQ(side.integers("SELECT captured_at_millis FROM snapshot_quarantine ORDER BY id"),
            (std::vector<std::int64_t>{200, 250}));
}

TEST(HistoryWriter, KeepLatestKeepsTheNewestByTimeThenHigherId) {
  struct Case {
    std::uint64_t keep;
    std::uint64_t deleted;
    std::vector<std::int64_t> remaining_ids;
  };
  // ids 1..5 at times 100, 300, 300, 200, 50.
  const std::vector<Case> cases = {
      {0, 4, {3}},  // 0 counts as 1; of the equal times the higher id stays
      {1, 4, {3}},
      {2, 3, {2, 3}},
      {3, 2, {2, 3, 4}},
      {5, 0, {1, 2, 3, 4, 5}},
      {UINT64_MAX, 0, {1, 2, 3, 4, 5}},
  };
  // Newest first, the ids rank 3, 2, 4, 1, 5. Keeping 2 leaves ids 3 and 2, and keeping 3 adds id
  // 4. UINT64_MAX does not fit SQLite's signed 64-bit integers, yet must still keep all five.
  for (const auto& c : cases) {
    TempTree dir;
    auto store = open_store(dir);
    fill(store, {100, 300, 300, 200, 50}, {100, 300, 300, 200, 50});
    auto snapshots = store.writer().prune_keep_latest(c.keep);
    ASSERT_TRUE(snapshots) << snapshots.error();
    EXPECT_EQ(*snapshots, c.deleted) << "keep " << c.keep;
    SideConnection side(store.path());
    EXPECT_EQ(side.integers("SELECT id FROM snapshots ORDER BY id"), c.remaining_ids)
        << "keep " << c.keep;
    // Pruning snapshots by count must leave quarantine alone, unlike prune with a cutoff, which
    // deletes from both tables.
    EXPECT_EQ(side.count("snapshot_quarantine"), 5);

    // Both tables were filled with the same times, so the same expected ids and counts serve for
    // the trim.
    auto quarantine = store.writer().trim_quarantine_keep_latest(c.keep);
    ASSERT_TRUE(quarantine) << quarantine.error();
    EXPECT_EQ(*quarantine, c.deleted) << "trim " << c.keep;
    EXPECT_EQ(side.integers("SELECT id FROM snapshot_quarantine ORDER BY id"), c.remaining_ids)
        << "trim " << c.keep;
    EXPECT_EQ(side.integers("SELECT id FROM snapshots ORDER BY id"), c.remaining_ids);
  }
}

TEST(HistoryWriter, ClearEmptiesBothTablesZeroesPendingAndReports) {
  for (bool empty : {false, true}) {
    TempTree dir;
    auto store = open_store(dir);
    if (!empty) fill(store, {100, 200}, {100});
    RecordedDiagnostics diagnostics;
    store.set_diagnostics(diagnostics.store);
    auto cleared = store.clear_all();
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(store.pending_writes(), 0u);
    SideConnection side(store.path());
    EXPECT_EQ(side.count("snapshots"), 0);
    EXPECT_EQ(side.count("snapshot_quarantine"), 0);
    auto events = diagnostics.events_of("history-cleared");
    // The event is expected even when there was nothing to delete. Filtering by type keeps other
    // events emitted into this sink out of the count.
    ASSERT_EQ(events.size(), 1u) << (empty ? "empty store" : "filled store");
    EXPECT_EQ(events[0].level, halvern_diagnostics::DiagnosticsLevel::Warn);
    EXPECT_EQ(events[0].message, "Cleared persisted history and quarantine rows.");
    EXPECT_TRUE(events[0].fields.empty());
  }
}

TEST(HistoryWriter, StatementFailuresReachTheRequesterAndTheWriterGoesOn) {
  enum class Op { Prune, KeepLatest, Trim, Clear };
  struct Case {
    std::string dropped_table;
    Op op;
    std::string expected_prefix;
    // With quarantine dropped, prune(300) first deletes the snapshots at 100 and 200 and then
    // fails, leaving 1; clear has already emptied snapshots, leaving 0; trim touches no snapshots,
    // leaving 3. -1 marks the cases where the snapshots table itself is gone and cannot be
    // counted.
    std::int64_t snapshots_after;  // autocommit: an earlier statement's work stays
  };
  const std::vector<Case> cases = {
      {"snapshots", Op::Prune, "prune: ", -1},
      {"snapshots", Op::KeepLatest, "prune keep latest: ", -1},
      {"snapshots", Op::Clear, "clear snapshots: ", -1},
      {"snapshot_quarantine", Op::Prune, "prune: ", 1},
      {"snapshot_quarantine", Op::Trim, "trim quarantine keep latest: ", 3},
      {"snapshot_quarantine", Op::Clear, "clear quarantine: ", 0},
  };
  for (const auto& c : cases) {
    TempTree dir;
    auto store = open_store(dir);
    fill(store, {100, 200, 300}, {});
    RecordedDiagnostics diagnostics;
    store.set_diagnostics(diagnostics.store);
    SideConnection side(store.path());
    // Dropped through another connection while the store is open, so the failure arises in the
    // request below and not when the store opens.
    side.exec("DROP TABLE " + c.dropped_table);

    std::string error;
    switch (c.op) {
      case Op::Prune:
        error = error_of(store.writer().prune(300));
        break;
      case Op::KeepLatest:
        error = error_of(store.writer().prune_keep_latest(1));
        break;
      case Op::Trim:
        error = error_of(store.writer().trim_quarantine_keep_latest(1));
        break;
      case Op::Clear:
        error = error_of(store.clear_all());
        break;
    }
    const std::string label = c.dropped_table + " / " + c.expected_prefix;
    // The whole text is compared, so the prefix must name the statement that failed and the rest
    // must be SQLite's own message.
    EXPECT_EQ(error, c.expected_prefix + "no such table: " + c.dropped_table) << label;
    if (c.snapshots_after >= 0) {
      EXPECT_EQ(side.count("snapshots"), c.snapshots_after) << label;
    }
    EXPECT_EQ(diagnostics.events_of("history-cleared").size(), 0u) << label;

    // A failed insert is counted; the pending counter still comes down.
    store.store_immediately(snapshot_at(400));
    // A successful flush means the queue was worked through, not that the inserts succeeded: where
    // snapshots was dropped, this insert has just failed.
    EXPECT_TRUE(store.flush()) << label;
    EXPECT_EQ(store.pending_writes(), 0u) << label;
  }
}

TEST(HistoryWriter, FailedInsertsIntoAReadOnlyDatabaseAreCountedAndReported) {
  TempTree dir;
  const auto path = dir.at("history.db");
  { open_store(dir); }  // the file exists with its schema, in WAL mode
  // SQLite picks the default VFS when a connection opens, so this must exist before the store.
  // Being declared first, it is also destroyed after it.
  WriterThreadVfs vfs;
  // Read at the moment a file is opened, so it has to be set before open_store.
  vfs.read_only_database = true;
  auto store = open_store(dir);
  RecordedDiagnostics diagnostics;
  store.set_diagnostics(diagnostics.store);

  store.store_immediately(snapshot_at(1000, 7));
  store.store_immediately(snapshot_at(2000, 8));
  ASSERT_TRUE(store.flush());
  EXPECT_EQ(store.failed_writes(), 2u);
  EXPECT_EQ(store.pending_writes(), 0u);
  auto failed = diagnostics.events_of("history-write-failed");
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0].level, halvern_diagnostics::DiagnosticsLevel::Error);
  EXPECT_EQ(failed[0].subsystem, halvern_diagnostics::DiagnosticsSubsystem::Persistence);
  std::vector<std::string> keys;
  for (const auto& f : failed[0].fields) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"captured_at_millis", "sequence", "failed_writes",
                                            "error"}));
  EXPECT_EQ(field_of(failed[0], "captured_at_millis"), "1000");
  EXPECT_EQ(field_of(failed[0], "sequence"), "7");
  // The field carries the running total at the time of each failure, so the two events show 1 and
  // then 2.
  EXPECT_EQ(field_of(failed[0], "failed_writes"), "1");
  EXPECT_EQ(field_of(failed[1], "failed_writes"), "2");
  EXPECT_EQ(field_of(failed[0], "error"), "insert: attempt to write a readonly database");
  // This opens on the test's thread, so the VFS passes its flags through unchanged although the
  // read-only setting is still on.
  SideConnection side(path);
  EXPECT_EQ(side.count("snapshots"), 0);
}

TEST(HistoryWriter, RequestsToAWriterWithoutAThreadFailWithTheClosedChannelText) {
  HistoryWriter writer;
  // The part after the prefix is the same text as kSendClosedError in channel.h, so a change of
  // wording there must be matched here.
  const std::string closed = "history writer queue: sending on a closed channel";
  EXPECT_EQ(error_of(writer.flush()), closed);
  EXPECT_EQ(error_of(writer.prune(1)), closed);
  EXPECT_EQ(error_of(writer.prune_keep_latest(1)), closed);
  EXPECT_EQ(error_of(writer.trim_quarantine_keep_latest(1)), closed);
  EXPECT_EQ(error_of(writer.clear()), closed);
  // A lost hand-off keeps its raise, so a dead writer ends in backpressure.
  EXPECT_FALSE(writer.send_store(snapshot_at(1)));
  // Pending is raised before the hand-off and not lowered when it fails, so it stays at 1;
  // failed_writes stays at 0 because no insert was tried.
  EXPECT_EQ(writer.pending_writes(), 1u);
  EXPECT_EQ(writer.failed_writes(), 0u);
}

}  // namespace
}  // namespace halvern_persistence
