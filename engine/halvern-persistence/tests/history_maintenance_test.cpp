// Maintenance of the history store: the VACUUM decision and the size-pressure cap as
// tables, policy runs with small thresholds (reasons, deletions, event levels), a row
// from a wrong clock, cancellation before, between and during steps, and one real file
// of about 400 MB that is rebuilt only when enough of it is free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "halvern/model/json_reader.h"
#include "halvern/model/json_text.h"
#include "halvern/persistence/persistence.h"
#include "halvern/time/time.h"
#include "support/history_fixtures.h"

namespace halvern_persistence {
namespace {

using namespace halvern_persistence::testing;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_platform::testing::TempTree;

// Milliseconds, the unit of now_millis and of the captured_at_millis column.
constexpr std::uint64_t kHour = 3'600'000;
constexpr std::uint64_t kMiB = 1u << 20;

// Keeps the fields in the order they were added, so the comparisons below fix the order of an
// event's fields as well as their names.
std::vector<std::string> keys_of(const halvern_diagnostics::DiagnosticsEvent& event) {
  std::vector<std::string> keys;
  for (const auto& f : event.fields) keys.push_back(f.key);
  return keys;
}

// Member order matters: dir must exist before store opens a file in it, and it is destroyed after
// the store. The sink is attached in the constructor, so events from the runs under test land in
// diagnostics.sink.
struct Fixture {
  TempTree dir;
  HistoryStore store = open();
  RecordedDiagnostics diagnostics;
  Fixture() {
    store.set_diagnostics(diagnostics.store);
    diagnostics.sink = std::make_shared<halvern_diagnostics::RecordingSink>();
    diagnostics.store.set_sink(diagnostics.sink);
  }
  HistoryStore open() {
    auto s = HistoryStore::open(dir.at("history.db"), 1);
    // Throws because this runs from a member initializer and returns a value, where the fatal
    // ASSERT macros cannot be used.
    if (!s) throw std::runtime_error(s.error());
    return std::move(*s);
  }
  // Snapshot rows at the given times (ids in this order), then quarantine rows.
  void fill(const std::vector<std::uint64_t>& times, std::uint64_t quarantine_rows = 0,
            std::uint64_t quarantine_time = 0) {
    // Snapshots go through the store's own writer. The flush after every 32nd row and after the
    // last one bounds the queue and reports write errors, so the rows are stored before the side
    // connection opens.
    for (std::size_t i = 0; i < times.size(); ++i) {
      store.store_immediately(snapshot_at(times[i], times[i]));
      // Stay under the 64 hand-offs the writer queue takes.
      if (i % 32 == 31 || i + 1 == times.size()) {
        if (auto flushed = store.flush(); !flushed) throw std::runtime_error(flushed.error());
      }
    }
    SideConnection side(store.path());
    // Quarantine rows are written with plain SQL past the store, one millisecond apart from
    // quarantine_time on.
    for (std::uint64_t i = 0; i < quarantine_rows; ++i) {
      side.exec(
          "INSERT INTO snapshot_quarantine (snapshot_id, captured_at_millis, sequence, "
          "quarantined_at_millis, reason) VALUES (NULL, " +
          std::to_string(quarantine_time + i) + ", 1, 1, 'damaged')");
    }
  }
  // Opens a new connection for each count, so it sees what has been committed to the file and not
  // the store's own view.
  std::int64_t count(const std::string& table) { return SideConnection(store.path()).count(table); }
};

// Gives n times one minute apart, oldest first, the last one a minute before now. With n = 200 the
// oldest is 3 h 20 min back, inside the 12 h window, so the time-based retention leaves these rows
// to the caps.
std::vector<std::uint64_t> recent(std::uint64_t now, int n) {
  std::vector<std::uint64_t> out;
  for (int i = 0; i < n; ++i) out.push_back(now - 60'000 * static_cast<std::uint64_t>(n - i));
  return out;
}

TEST(HistoryMaintenanceRules, VacuumDecision) {
  const std::uint64_t gib = 1024 * kMiB;
  struct Case {
    std::string name;
    std::int64_t pages, free_pages;
    std::uint64_t store_bytes, wal_bytes;
    bool vacuum;
  };
  // The free bytes are the free share of the pages applied to the file size. 40 % of 400,000,000
  // is 160,000,000, above 128 MiB (134,217,728), while 20 % is 80,000,000, below it. For 4 pages
  // with 1 free, taking 4 bytes off 512 MiB takes exactly one byte off the quarter. Both limits
  // are inclusive: 128 MiB free is enough, and a WAL of 64 MiB is still accepted.
  const std::vector<Case> cases = {
      {"40% of 400 MB free", 100'000, 40'000, 400'000'000, 0, true},
      {"20% of 400 MB free", 100'000, 20'000, 400'000'000, 0, false},
      {"a quarter of 512 MiB is exactly 128 MiB", 4, 1, 512 * kMiB, 0, true},
      {"one byte short of 128 MiB", 4, 1, 512 * kMiB - 4, 0, false},
      {"a WAL of exactly 64 MiB", 10, 5, gib, 64 * kMiB, true},
      {"a WAL above 64 MiB", 10, 5, gib, 64 * kMiB + 1, false},
      {"no pages", 0, 0, gib, 0, false},
      {"negative free pages read 0", 10, -5, gib, 0, false},
      {"all free", 10, 10, 128 * kMiB, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_vacuum(c.pages, c.free_pages, c.store_bytes, c.wal_bytes), c.vacuum)
        << c.name;
  }
}

TEST(HistoryMaintenanceRules, SizePressureCap) {
  struct Case {
    std::uint64_t count, target, size, keep;
  };
  // The expected cap is count * target / size, rounded down and not below 120. 200 * 399 / 400 is
  // 199.5 and gives 199; 121 * 400 / 401 is about 120.7 and gives 120; 1000 * 1 / 805,306,368 is 0
  // and is raised to 120. In the last case the product is 2^80, yet the result must be exactly
  // 2^39.
  const std::vector<Case> cases = {
      {1000, 402'653'184, 805'306'368, 500},  // 768 MiB against 384 MiB: half stays
      {1000, 1, 805'306'368, 120},            // never below 120
      {121, 400, 401, 120},                   // and never all of them
      {200, 399, 400, 199},
      // count * target needs more than 64 bits
      {1ull << 40, 1ull << 40, 1ull << 41, 1ull << 39},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(size_pressure_snapshot_cap(c.count, c.target, c.size), c.keep)
        << c.count << " rows, " << c.size << " bytes";
  }
}

// Pins the names, order and text of both events on a run that has nothing to delete. Renaming or
// reordering a field in the store breaks this test.
TEST(HistoryMaintenance, EmptyDatabaseWithTheDefaultPolicy) {
  Fixture f;
  auto report = f.store.maintain_with_policy(HistoryMaintenancePolicy{});
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->checkpointed);
  EXPECT_FALSE(report->vacuumed);
  EXPECT_FALSE(report->cancelled);
  EXPECT_EQ(report->pruned_rows, 0u);
  EXPECT_FALSE(report->aggressive_reason);

  const auto& entries = f.diagnostics.sink->entries();
  // One policy run logs two events: the storage step's first, then the summary of the whole
  // policy.
  ASSERT_EQ(entries.size(), 2u);
  const auto& storage = entries[0].event;
  EXPECT_EQ(storage.event_type, "history-maintained");
  EXPECT_EQ(storage.level, DiagnosticsLevel::Info);
  EXPECT_EQ(storage.message, "Ran persisted history maintenance.");
  EXPECT_EQ(keys_of(storage),
            (std::vector<std::string>{"aggressive", "checkpointed", "vacuumed",
                                      "store_bytes_before", "wal_bytes_before",
                                      "store_bytes_after", "wal_bytes_after", "cancelled",
                                      "elapsed_millis"}));
  EXPECT_EQ(field_of(storage, "aggressive"), "false");
  EXPECT_EQ(field_of(storage, "checkpointed"), "true");
  EXPECT_EQ(field_of(storage, "cancelled"), "false");

  const auto& policy = entries[1].event;
  EXPECT_EQ(policy.event_type, "history-retention-maintained");
  EXPECT_EQ(policy.level, DiagnosticsLevel::Info);
  EXPECT_EQ(policy.message, "Applied persisted history retention and maintenance policy.");
  EXPECT_EQ(keys_of(policy),
            (std::vector<std::string>{"store_bytes_before", "wal_bytes_before",
                                      "store_bytes_after", "wal_bytes_after", "pruned_rows",
                                      "checkpointed", "vacuumed", "cancelled", "elapsed_millis",
                                      "snapshot_count", "quarantine_count",
                                      "aggressive_reason"}));
  EXPECT_EQ(field_of(policy, "pruned_rows"), "0");
  // The report leaves the reason empty when the run is not aggressive, whereas the event spells it
  // "none".
  EXPECT_EQ(field_of(policy, "aggressive_reason"), "none");
  EXPECT_EQ(field_of(policy, "store_bytes_after"), std::to_string(report->store_bytes_after));

  // The report is a declared record.
  const auto text = halvern_model::to_json_text(*report, halvern_model::JsonLayout::Compact);
  // A round trip through JSON must give an equal report, including the empty optional reason.
  EXPECT_EQ(halvern_model::from_json_text<HistoryMaintenanceReport>(text), *report);

  // An aggressive storage run says so; a plain one never rebuilds the file.
  auto manual = f.store.maintain_storage(true);
  ASSERT_TRUE(manual);
  EXPECT_EQ(manual->aggressive_reason, "manual-request");
  EXPECT_EQ(field_of(f.diagnostics.events_of("history-maintained").back(), "aggressive"), "true");
}

// Each case fills a fresh store, runs one policy and checks the report, the rows left in the file
// and the logged events against each other. The thresholds are lowered so that a handful of rows
// crosses them, and fields a case does not set keep their defaults.
TEST(HistoryMaintenance, ReasonsDeletionsAndLevels) {
  const std::uint64_t now = halvern_time::now_millis();
  struct Case {
    std::string name;
    HistoryMaintenancePolicy policy;
    std::vector<std::uint64_t> times;
    std::uint64_t quarantine_rows;
    std::uint64_t quarantine_time;
    std::string reason;  // "none" when not aggressive
    // Snapshot and quarantine deletions added together: the first case loses three snapshots and
    // one quarantine row, which makes 4.
    std::uint64_t pruned;
    std::int64_t snapshots_left;
    std::int64_t quarantine_left;
    // Warn is expected in the two cases that start with quarantine rows, Info in the others.
    DiagnosticsLevel level;
    // How many history-maintained events the run logs. The cases that delete by a snapshot cap or
    // by emergency retention expect a second storage step; window retention and quarantine
    // trimming make do with one.
    std::size_t storage_steps;
  };
  // Three of the five rows lie more than 12 h back, so the default window removes them and keeps
  // the last two.
  std::vector<std::uint64_t> old_and_new = {now - 20 * kHour, now - 14 * kHour,
                                            now - 13 * kHour, now - kHour, now};
  std::vector<Case> cases;
  cases.push_back({"retention, quarantine rows older than the cutoff too",
                   HistoryMaintenancePolicy{}, old_and_new, 1, now - 15 * kHour,
                   "retention-window>12h", 4, 2, 0, DiagnosticsLevel::Warn, 1});
  {
    HistoryMaintenancePolicy p;
    // 60 rows against a target of 20 leave 20 and delete 40. The count is above the hard cap of 50
    // too, but only the target cap appears in the reasons.
    p.target_snapshot_count = 20;
    p.aggressive_snapshot_count = 30;
    p.hard_snapshot_cap = 50;
    cases.push_back({"snapshot count over target", p, recent(now, 60), 0, 0,
                     "snapshot-count,target-snapshot-cap", 40, 20, 0, DiagnosticsLevel::Info,
                     2});
  }
  {
    HistoryMaintenancePolicy p;
    // Only the hard cap is lowered, so 15 rows shrink to 10 and the reason names that cap alone.
    p.hard_snapshot_cap = 10;
    cases.push_back({"hard cap when the target cap does not apply", p, recent(now, 15), 0, 0,
                     "snapshot-hard-cap", 5, 10, 0, DiagnosticsLevel::Info, 2});
  }
  {
    HistoryMaintenancePolicy p;
    p.target_store_bytes = 1;  // every file is over target: size pressure keeps 120
    cases.push_back({"size pressure", p, recent(now, 200), 0, 0,
                     "store-bytes,size-pressure-snapshot-cap", 80, 120, 0,
                     DiagnosticsLevel::Info, 2});
  }
  {
    HistoryMaintenancePolicy p;
    // The rows 5 h and 4 h old go and the one 2 h old stays, so the emergency window is shorter
    // than the normal 12 h, which would have kept all four.
    p.emergency_store_bytes = 1;  // every file stays above it
    cases.push_back({"emergency retention", p,
                     {now - 5 * kHour, now - 4 * kHour, now - 2 * kHour, now}, 0, 0,
                     "emergency-retention", 2, 2, 0, DiagnosticsLevel::Info, 2});
  }
  // 130 quarantine rows are cut to 128. They are dated from now on, so their age cannot be what
  // removes them.
  cases.push_back({"quarantine over its caps", HistoryMaintenancePolicy{}, {now}, 130, now,
                   "quarantine-rows,quarantine-hard-cap", 2, 1, 128, DiagnosticsLevel::Warn, 1});

  for (const auto& c : cases) {
    Fixture f;
    f.fill(c.times, c.quarantine_rows, c.quarantine_time);
    auto report = f.store.maintain_with_policy(c.policy);
    ASSERT_TRUE(report) << c.name << ": " << report.error();
    // Several reasons are joined with commas in a fixed order, so the whole string is compared.
    EXPECT_EQ(report->aggressive_reason.value_or("none"), c.reason) << c.name;
    EXPECT_EQ(report->pruned_rows, c.pruned) << c.name;
    EXPECT_TRUE(report->checkpointed) << c.name;
    EXPECT_FALSE(report->cancelled) << c.name;
    EXPECT_EQ(f.count("snapshots"), c.snapshots_left) << c.name;
    EXPECT_EQ(f.count("snapshot_quarantine"), c.quarantine_left) << c.name;

    const auto storage = f.diagnostics.events_of("history-maintained");
    ASSERT_EQ(storage.size(), c.storage_steps) << c.name;
    // Later storage steps are aggressive; the report's "before" is the first step's.
    EXPECT_EQ(field_of(storage.front(), "store_bytes_before"),
              std::to_string(report->store_bytes_before))
        << c.name;
    EXPECT_EQ(field_of(storage.back(), "store_bytes_after"),
              std::to_string(report->store_bytes_after))
        << c.name;
    if (c.storage_steps > 1) {
      EXPECT_EQ(field_of(storage.back(), "aggressive"), "true") << c.name;
    }

    const auto policy = f.diagnostics.events_of("history-retention-maintained");
    ASSERT_EQ(policy.size(), 1u) << c.name;
    EXPECT_EQ(policy[0].level, c.level) << c.name;
    EXPECT_EQ(field_of(policy[0], "aggressive_reason"), c.reason) << c.name;
    EXPECT_EQ(field_of(policy[0], "pruned_rows"), std::to_string(c.pruned)) << c.name;
    // The event carries the counts from before the deletions: the first case logs 5 snapshots
    // although 2 are left, and the last logs 130 quarantine rows although 128 are.
    EXPECT_EQ(field_of(policy[0], "snapshot_count"), std::to_string(c.times.size())) << c.name;
    EXPECT_EQ(field_of(policy[0], "quarantine_count"), std::to_string(c.quarantine_rows))
        << c.name;
  }
}

// The retention cutoff has to come from the clock, not from the newest row. Counted back from the
// row dated 30 days ahead, a 12 h window would delete the three real rows as well.
TEST(HistoryMaintenance, ARowFromAWrongClockLeavesTheRealRowsAlone) {
  const std::uint64_t now = halvern_time::now_millis();
  Fixture f;
  f.fill({now - 20 * kHour, now - 2 * kHour, now - kHour, now + 30 * 24 * kHour});
  auto report = f.store.maintain_with_policy(HistoryMaintenancePolicy{});
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->pruned_rows, 1u);  // only the row older than 12 h before now
  SideConnection side(f.store.path());
  // Ordering by id gives the insertion order, so this checks which rows survived and not just how
  // many.
  EXPECT_EQ(side.integers("SELECT captured_at_millis FROM snapshots ORDER BY id"),
            (std::vector<std::int64_t>{static_cast<std::int64_t>(now - 2 * kHour),
                                       static_cast<std::int64_t>(now - kHour),
                                       static_cast<std::int64_t>(now + 30 * 24 * kHour)}));
}

// With the flag already up, both entry points return a successful report marked cancelled, with
// equal sizes before and after, and log no event.
TEST(HistoryMaintenance, CancelledBeforeTheRun) {
  Fixture f;
  // These times lie just after the epoch, far outside the 12 h window, so any retention pass would
  // delete both rows. The count of 2 at the end shows that none ran.
  f.fill({1000, 2000});
  const std::atomic<bool> cancel{true};
  auto policy_run = f.store.maintain_with_policy_cancellable(HistoryMaintenancePolicy{}, cancel);
  ASSERT_TRUE(policy_run) << policy_run.error();
  EXPECT_TRUE(policy_run->cancelled);
  EXPECT_FALSE(policy_run->checkpointed);
  EXPECT_EQ(policy_run->pruned_rows, 0u);
  EXPECT_FALSE(policy_run->aggressive_reason);
  EXPECT_EQ(policy_run->store_bytes_before, policy_run->store_bytes_after);
  EXPECT_EQ(policy_run->wal_bytes_before, policy_run->wal_bytes_after);

  auto storage_run = f.store.maintain_storage_inner(true, &cancel);
  ASSERT_TRUE(storage_run);
  EXPECT_TRUE(storage_run->cancelled);
  // The storage run names its reason even when cancelled, because it follows from the argument;
  // the policy run above had not yet found one.
  EXPECT_EQ(storage_run->aggressive_reason, "manual-request");
  EXPECT_EQ(f.diagnostics.sink->count(), 0u);
  EXPECT_EQ(f.count("snapshots"), 2);
}

TEST(HistoryMaintenance, CancelledBetweenStepsKeepsThePrunedRowsAndReasons) {
  const std::uint64_t now = halvern_time::now_millis();
  std::atomic<bool> cancel{false};
  std::promise<void> writer_waiting;
  WriterThreadVfs vfs;
  // The writer's retention delete waits for the lock below; the flag goes up while it
  // waits, so the run stops right after the retention.
  vfs.on_first_lock_wait = [&] {
    // The flag goes up before the promise is fulfilled. The main thread releases the lock only
    // after the promise, so the delete cannot finish while the flag is still down.
    cancel = true;
    writer_waiting.set_value();
  };
  // Declared after vfs, so the hook is in place before the store opens and outlives it.
  Fixture f;
  f.fill({now - 20 * kHour, now - 14 * kHour, now - 13 * kHour, now - kHour, now});

  // Taken only after fill, whose own writes need the database; from here on the next write has to
  // wait.
  WriteLock lock(f.store.path());
  // The run needs its own thread because it blocks on the lock that this thread holds.
  auto run = std::async(std::launch::async, [&] {
    return f.store.maintain_with_policy_cancellable(HistoryMaintenancePolicy{}, cancel);
  });
  writer_waiting.get_future().wait();
  lock.release();
  auto report = run.get();
  ASSERT_TRUE(report) << report.error();
  EXPECT_TRUE(report->cancelled);
  EXPECT_FALSE(report->checkpointed);
  // The delete that was already under way completes and is reported, even though the run counts as
  // cancelled and logs no event.
  EXPECT_EQ(report->pruned_rows, 3u);
  EXPECT_EQ(report->aggressive_reason, "retention-window>12h");
  EXPECT_EQ(f.diagnostics.sink->count(), 0u);
  EXPECT_EQ(f.count("snapshots"), 2);
}

TEST(HistoryMaintenance, ALongBatchIsInterruptedByTheFlag) {
  Fixture f;
  // Counting to 10^9 one row at a time takes minutes; only the interrupt ends it early.
  constexpr const char* kLongBatch =
      "SELECT 1; WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
      "WHERE i < 1000000000) SELECT count(*) FROM c; SELECT 2;";
  std::atomic<bool> cancel{false};
  std::thread raiser([&] {
    // Gives the batch time to get past its first short statement and into the long one, so that
    // the flag interrupts running SQL instead of stopping the batch up front.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  auto outcome = f.store.execute_batch_cancellable(kLongBatch, &cancel, "long batch");
  // Joined before the assertion, since ASSERT_TRUE returns on failure and destroying a joinable
  // thread ends the process.
  raiser.join();
  ASSERT_TRUE(outcome) << outcome.error();
  // Cancellation is a successful outcome with the value true; the error side is kept for SQL that
  // fails.
  EXPECT_TRUE(*outcome);

  // The connection is usable afterwards: no interrupt is left over for the next one.
  EXPECT_TRUE(f.store.freelist_pages());
  auto plain = f.store.execute_batch_cancellable("SELECT 1;", &cancel, "plain");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(*plain) << "a raised flag cancels before anything runs";
  // The flag has to come down first, or the next batch would be cancelled before its SQL could
  // fail.
  cancel = false;
  auto failed = f.store.execute_batch_cancellable("SELECT * FROM nowhere;", &cancel, "lookup");
  ASSERT_FALSE(failed);
  // The error is the caller's label followed by SQLite's own message.
  EXPECT_EQ(failed.error(), "lookup: no such table: nowhere");
  // A null flag means the batch cannot be cancelled, so it runs to its end and gives false.
  auto done = f.store.execute_batch_cancellable("SELECT 1;", nullptr, "plain");
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done);
  EXPECT_EQ(f.diagnostics.sink->count(), 0u);
}

// A file of about 400 MB whose free pages incremental vacuum cannot return (another
// tool switched it to auto_vacuum=NONE): 20 % free is left alone, a cancelled run
// leaves it as it was, and 40 % free is rebuilt.
TEST(HistoryMaintenance, ALargeFileIsVacuumedOnlyWhenMuchOfItIsFree) {
  Fixture f;
  SideConnection side(f.store.path());
  // An existing database takes on a change to auto_vacuum=NONE only when it is rebuilt, hence the
  // VACUUM. Turning synchronous off saves the disk syncs while the large file is written.
  side.exec("PRAGMA synchronous=OFF; PRAGMA auto_vacuum=NONE; VACUUM;");
  // 400 blobs of 1,000,000 bytes make about 400 MB, written in one transaction.
  side.exec(
      "CREATE TABLE filler (x BLOB); BEGIN; "
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 400) "
      "INSERT INTO filler SELECT zeroblob(1000000) FROM c; COMMIT;");
  // Drops 80 of the 400 rows. The roughly 80,000,000 bytes this frees are below the 128 MiB that a
  // rebuild needs.
  side.exec("DELETE FROM filler WHERE rowid % 5 = 0");  // 20 %

  auto fifth = f.store.maintain_storage(true);
  ASSERT_TRUE(fifth) << fifth.error();
  EXPECT_FALSE(fifth->vacuumed);
  EXPECT_TRUE(fifth->checkpointed);
  // The freed pages stay inside the file, so its size hardly changes.
  EXPECT_GT(fifth->store_bytes_after, 390'000'000u);

  // Another 80 rows go, which makes about 160,000,000 free bytes, now above 128 MiB. The delete
  // also writes to the log, so the log is not empty when the thread below starts to watch it.
  side.exec("DELETE FROM filler WHERE rowid % 5 = 1");  // 40 %
  // Raised once the checkpoint has truncated the log: the run stops in one of its
  // batches or just before the VACUUM, and reports nothing.
  std::atomic<bool> cancel{false};
  std::thread raiser([&] {
    const auto wal = f.store.path().string() + "-wal";
    std::error_code ec;
    // Size 0 means the checkpoint has truncated the log. A failed size query sets ec and ends the
    // loop too, so the thread does not spin on a missing file.
    while (std::filesystem::file_size(wal, ec) != 0 && !ec) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    cancel = true;
  });
  // A fresh sink leaves the event of the first run behind, so the count of 0 below speaks for the
  // cancelled run alone.
  f.diagnostics.sink = std::make_shared<halvern_diagnostics::RecordingSink>();
  f.diagnostics.store.set_sink(f.diagnostics.sink);
  auto stopped = f.store.maintain_storage_inner(true, &cancel);
  raiser.join();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_TRUE(stopped->cancelled);
  EXPECT_FALSE(stopped->vacuumed);
  EXPECT_EQ(f.diagnostics.sink->count(), 0u);
  // Pages are still on the free list, so the cancelled run did not rebuild the file.
  EXPECT_GT(side.integer("PRAGMA freelist_count"), 0);

  // The same request without a flag now rebuilds the file. The 240 remaining rows take about
  // 240,000,000 bytes, hence the limit of 260,000,000, and a rebuilt file has no free pages.
  auto forty = f.store.maintain_storage(true);
  ASSERT_TRUE(forty) << forty.error();
  EXPECT_TRUE(forty->vacuumed);
  EXPECT_LT(forty->store_bytes_after, 260'000'000u);
  EXPECT_EQ(side.integer("PRAGMA freelist_count"), 0);
  EXPECT_EQ(field_of(f.diagnostics.events_of("history-maintained").back(), "vacuumed"), "true");
}

}  // namespace
}  // namespace halvern_persistence
