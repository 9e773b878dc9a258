// Reads of the history store: pages (bounds, cursors across equal capture times,
// quarantine of rows that no longer decode, failures and their events), the query plan,
// and the range summary with the files' sizes and times.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "halvern/model/json_reader.h"
#include "halvern/model/json_text.h"
#include "halvern/persistence/persistence.h"
#include "halvern/time/time.h"
#include "support/history_fixtures.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_persistence {
namespace {

using namespace halvern_persistence::testing;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_platform::testing::TempTree;

HistoryStore open_read_store(const TempTree& dir) {
  auto store = HistoryStore::open(dir.at("history.db"), 1);
  if (!store) throw std::runtime_error(store.error());
  return std::move(*store);
}

std::vector<std::uint64_t> times_of(const std::vector<halvern_model::SystemSnapshot>& page) {
  std::vector<std::uint64_t> out;
  for (const auto& s : page) out.push_back(s.captured_at_millis);
  return out;
}

std::vector<std::uint8_t> blob_of(const halvern_model::SystemSnapshot& s) {
  return halvern_model::encode_stored_snapshot(s);
}

// A store with diagnostics attached and the migration report already gone.
struct ReadsFixture {
  TempTree dir;
  HistoryStore store = open_read_store(dir);
  RecordedDiagnostics diagnostics;
  ReadsFixture() {
    store.set_diagnostics(diagnostics.store);
    diagnostics.sink = std::make_shared<halvern_diagnostics::RecordingSink>();
    diagnostics.store.set_sink(diagnostics.sink);
  }
  void store_times(const std::vector<std::uint64_t>& times) {
    for (auto t : times) store.store_immediately(snapshot_at(t, t));
  }
};

TEST(HistoryPages, BoundsLimitsAndOrder) {
  ReadsFixture f;
  f.store_times({100, 200, 300, 400, 500});  // handed off, not yet flushed: the read flushes
  struct Case {
    std::string name;
    std::uint64_t start, end;
    std::optional<HistoryCursor> before;
    std::uint32_t limit;
    std::vector<std::uint64_t> times;
  };
  const std::vector<Case> cases = {
      {"whole range, oldest first", 0, 1000, std::nullopt, 10, {100, 200, 300, 400, 500}},
      {"both ends included", 200, 400, std::nullopt, 10, {200, 300, 400}},
      {"the limit keeps the newest", 0, 1000, std::nullopt, 2, {400, 500}},
      {"limit 0 reads one", 0, 1000, std::nullopt, 0, {500}},
      {"a time bound excludes its own time", 0, 1000, HistoryCursor::before_millis(400), 10,
       {100, 200, 300}},
      {"a bound above the end keeps the end", 0, 300, HistoryCursor::before_millis(900), 10,
       {100, 200, 300}},
      {"empty range", 600, 900, std::nullopt, 10, {}},
      {"start above end", 400, 200, std::nullopt, 10, {}},
      {"times past the i64 range", 0, UINT64_MAX, HistoryCursor::before_millis(UINT64_MAX), 10,
       {100, 200, 300, 400, 500}},
  };
  for (const auto& c : cases) {
    auto page = f.store.load_range_page(c.start, c.end, c.before, c.limit);
    ASSERT_TRUE(page) << c.name << ": " << page.error();
    EXPECT_EQ(times_of(page->snapshots), c.times) << c.name;
  }
  auto recent = f.store.load_range(0, 1000);
  ASSERT_TRUE(recent);
  EXPECT_EQ(times_of(*recent), (std::vector<std::uint64_t>{100, 200, 300, 400, 500}));

  auto empty = f.store.load_range_page(600, 900, std::nullopt, 10);
  auto loaded = f.diagnostics.events_of("history-loaded");
  ASSERT_FALSE(loaded.empty());
  const auto& last = loaded.back();
  EXPECT_EQ(last.level, DiagnosticsLevel::Info);
  EXPECT_EQ(last.message, "Loaded persisted history range.");
  std::vector<std::string> keys;
  for (const auto& field : last.fields) keys.push_back(field.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"start_millis", "end_millis", "loaded_count",
                                            "quarantined_rows", "store_bytes", "wal_bytes",
                                            "pending_writes"}));
  EXPECT_EQ(field_of(last, "start_millis"), "600");
  EXPECT_EQ(field_of(last, "loaded_count"), "0");
  EXPECT_EQ(field_of(last, "quarantined_rows"), "0");
}

TEST(HistoryPages, CursorPagingReadsEqualCaptureTimesOnceEach) {
  ReadsFixture f;
  f.store_times({50});
  for (std::uint64_t sequence = 1; sequence <= 5; ++sequence) {
    f.store.store_immediately(snapshot_at(100, sequence));
  }
  f.store_times({150});
  std::vector<std::uint64_t> sequences;
  std::optional<HistoryCursor> cursor;
  int pages = 0;
  do {
    auto page = f.store.load_range_page(0, 1000, cursor, 2);
    ASSERT_TRUE(page) << page.error();
    ASSERT_LE(page->snapshots.size(), 2u);
    // Within a page oldest first; pages run newer to older.
    for (auto it = page->snapshots.rbegin(); it != page->snapshots.rend(); ++it) {
      sequences.push_back(it->sequence);
    }
    if (page->next) {
      ASSERT_TRUE(!cursor || page->next->captured_at_millis < cursor->captured_at_millis ||
                  page->next->id < cursor->id)
          << "a cursor must move to older rows";
    }
    cursor = page->next;
    ASSERT_LT(++pages, 10);
  } while (cursor);
  // Rows of one time come higher id first; ids follow the hand-off order.
  EXPECT_EQ(sequences, (std::vector<std::uint64_t>{150, 5, 4, 3, 2, 1, 50}));
  EXPECT_EQ(pages, 4);  // three full pages, then one of a single row
}

TEST(HistoryPages, DamagedRowsAreQuarantinedOnceJsonRowsReadAndEmptyRowsStay) {
  ReadsFixture f;
  halvern_platform::ManualClock clock;
  clock.set_realtime(std::chrono::milliseconds(1'700'000'123'456));
  halvern_time::ScopedClock use_clock(clock);

  SideConnection side(f.store.path());
  const auto json_snapshot = halvern_model::testing::make_snapshot(2, 1);
  auto json_row = json_snapshot;
  json_row.captured_at_millis = 400;
  side.insert_row(100, 2, blob_of(snapshot_at(100)));
  const auto damaged = side.insert_row(200, 2, std::vector<std::uint8_t>{2, 0, 0xff}, {}, 9);
  side.insert_row(300, 2, blob_of(snapshot_at(300)));
  side.insert_row(400, 1, std::nullopt, halvern_model::export_snapshot_json(json_row));
  const auto neither = side.insert_row(500, 2, std::nullopt, std::nullopt);

  auto page = f.store.load_range_page(0, 1000, std::nullopt, 10);
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(times_of(page->snapshots), (std::vector<std::uint64_t>{100, 300, 400}));
  EXPECT_EQ(page->snapshots[2], json_row);
  EXPECT_FALSE(page->next);

  // The damaged row moved with everything it held; the empty row stayed.
  EXPECT_EQ(side.integers("SELECT id FROM snapshots ORDER BY id").size(), 4u);
  EXPECT_EQ(side.integer("SELECT COUNT(*) FROM snapshots WHERE id = " + std::to_string(neither)),
            1);
  EXPECT_EQ(side.integers("SELECT snapshot_id FROM snapshot_quarantine"),
            (std::vector<std::int64_t>{damaged}));
  EXPECT_EQ(side.integer("SELECT captured_at_millis FROM snapshot_quarantine"), 200);
  EXPECT_EQ(side.integer("SELECT sequence FROM snapshot_quarantine"), 9);
  EXPECT_EQ(side.integer("SELECT format_version FROM snapshot_quarantine"), 2);
  EXPECT_EQ(side.integer("SELECT quarantined_at_millis FROM snapshot_quarantine"),
            1'700'000'123'456);
  EXPECT_EQ(side.integer("SELECT length(binary_blob) FROM snapshot_quarantine"), 3);
  const std::string reason = side.text("SELECT reason FROM snapshot_quarantine");
  EXPECT_EQ(reason.rfind("enveloped snapshot: ", 0), 0u) << reason;

  auto warned = f.diagnostics.events_of("history-loaded-with-quarantine");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, DiagnosticsLevel::Warn);
  EXPECT_EQ(warned[0].message, "Loaded history after quarantining incompatible persisted rows.");
  EXPECT_EQ(field_of(warned[0], "loaded_count"), "3");
  EXPECT_EQ(field_of(warned[0], "quarantined_rows"), "1");
  EXPECT_EQ(field_of(warned[0], "quarantine_reason"), reason);
  EXPECT_EQ(warned[0].fields.back().key, "quarantine_reason");

  // Read again: nothing left to move, a plain load.
  auto again = f.store.load_range_page(0, 1000, std::nullopt, 10);
  ASSERT_TRUE(again);
  EXPECT_EQ(times_of(again->snapshots), (std::vector<std::uint64_t>{100, 300, 400}));
  EXPECT_EQ(f.diagnostics.events_of("history-loaded-with-quarantine").size(), 1u);
  EXPECT_EQ(side.count("snapshot_quarantine"), 1);

  // A JSON row that does not read is moved with the JSON reader's reason.
  side.insert_row(600, 1, std::nullopt, std::string("{\"sequence\": 1}"));
  auto bad_json = f.store.load_range_page(550, 650, std::nullopt, 10);
  ASSERT_TRUE(bad_json);
  EXPECT_TRUE(bad_json->snapshots.empty());
  EXPECT_EQ(side.text("SELECT reason FROM snapshot_quarantine WHERE captured_at_millis = 600")
                .rfind("json deserialize: ", 0),
            0u);
}

TEST(HistoryHourly, TheFirstRowOfEachHourForTheNewestHoursOldestFirst) {
  ReadsFixture f;
  constexpr std::uint64_t kHour = 3'600'000;
  SideConnection side(f.store.path());
  // Ten hours with three rows each, written out of time order; in hour 4 two rows share
  // the earliest time, so the lower id is the one taken.
  std::map<std::uint64_t, std::int64_t> first_id_of_hour;
  for (std::uint64_t hour : {9u, 3u, 0u, 7u, 1u, 8u, 2u, 6u, 4u, 5u}) {
    const std::uint64_t first = hour * kHour + (hour == 4 ? 1'000 : 500);
    first_id_of_hour[hour] = side.insert_row(static_cast<std::int64_t>(first), 2,
                                             blob_of(snapshot_at(first, hour)));
    for (std::uint64_t offset : {kHour - 1, 1'000ul, 500'000ul}) {
      const std::uint64_t t = hour * kHour + offset;
      side.insert_row(static_cast<std::int64_t>(t), 2, blob_of(snapshot_at(t, t)));
    }
  }
  // Hour 6's first row no longer decodes: that hour gives nothing.
  side.exec("UPDATE snapshots SET binary_blob = x'0200ff' WHERE id = " +
            std::to_string(first_id_of_hour[6]));
  // Rows handed to the writer are seen too.
  f.store.store_immediately(snapshot_at(10 * kHour + 7, 10));

  struct Case {
    std::string name;
    std::uint64_t start, end;
    std::uint32_t max_points;
    std::vector<std::uint64_t> hours;
  };
  const std::vector<Case> cases = {
      {"every hour", 0, UINT64_MAX, 400, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10}},
      {"capped to the newest", 0, UINT64_MAX, 3, {8, 9, 10}},
      {"max 0 reads one", 0, UINT64_MAX, 0, {10}},
      {"the range starts inside an hour", 2 * kHour + 600'000, 5 * kHour, 400, {2, 3, 4}},
      {"nothing in range", 20 * kHour, 30 * kHour, 400, {}},
  };
  for (const auto& c : cases) {
    auto points = f.store.load_hourly(c.start, c.end, c.max_points);
    ASSERT_TRUE(points) << c.name << ": " << points.error();
    std::vector<std::uint64_t> hours;
    for (const auto& p : *points) hours.push_back(p.captured_at_millis / kHour);
    EXPECT_EQ(hours, c.hours) << c.name;
    for (const auto& p : *points) {
      const std::uint64_t hour = p.captured_at_millis / kHour;
      // The earliest row of the hour (its sequence is the hour number), or, where the
      // range starts inside the hour, the earliest row inside the range.
      if (c.start <= hour * kHour) {
        EXPECT_EQ(p.sequence, hour) << c.name << " hour " << hour;
      } else {
        EXPECT_GE(p.captured_at_millis, c.start) << c.name;
      }
    }
  }
  // A damaged row is left where it is: the hourly read moves nothing.
  EXPECT_EQ(side.count("snapshot_quarantine"), 0);
}

TEST(HistoryPages, APageOfUnreadableRowsStillGivesACursor) {
  ReadsFixture f;
  SideConnection side(f.store.path());
  side.insert_row(100, 2, blob_of(snapshot_at(100)));
  side.insert_row(200, 2, blob_of(snapshot_at(200)));
  side.insert_row(300, 2, std::vector<std::uint8_t>{1});
  side.insert_row(400, 2, std::nullopt, std::nullopt);
  side.insert_row(500, 2, std::vector<std::uint8_t>{});

  auto first = f.store.load_range_page(0, 1000, std::nullopt, 3);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->snapshots.empty());
  ASSERT_TRUE(first->next);
  EXPECT_EQ(first->next->captured_at_millis, 300);
  auto second = f.store.load_range_page(0, 1000, first->next, 3);
  ASSERT_TRUE(second);
  EXPECT_EQ(times_of(second->snapshots), (std::vector<std::uint64_t>{100, 200}));
  EXPECT_FALSE(second->next);
  EXPECT_EQ(side.count("snapshot_quarantine"), 2);
}

TEST(HistoryPages, FailuresReportTheErrorAndKeepEarlierMoves) {
  struct Case {
    std::string name;
    std::string sabotage;
    std::string expected_error;
    std::string loaded, quarantined;
  };
  const std::vector<Case> cases = {
      {"prepare", "DROP TABLE snapshots", "prepare: no such table: snapshots", "0", "0"},
      // A view whose time cannot be computed fails when the query first runs.
      {"query",
       "ALTER TABLE snapshots RENAME TO rows_kept; CREATE VIEW snapshots AS SELECT id, "
       "abs(-9223372036854775807 - 1) AS captured_at_millis, sequence, format_version, "
       "json_blob, binary_blob FROM rows_kept",
       "query: integer overflow", "0", "0"},
      // The newest damaged row moves; the next one's insert is refused.
      {"quarantine insert",
       "CREATE TRIGGER refuse BEFORE INSERT ON snapshot_quarantine WHEN NEW.snapshot_id = 2 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "quarantine insert: refused", "1", "1"},
      {"quarantine delete",
       "CREATE TRIGGER refuse BEFORE DELETE ON snapshots WHEN OLD.id = 2 "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "quarantine delete: refused", "1", "1"},
  };
  for (const auto& c : cases) {
    ReadsFixture f;
    SideConnection side(f.store.path());
    side.insert_row(100, 2, blob_of(snapshot_at(100)));    // id 1
    side.insert_row(200, 2, std::vector<std::uint8_t>{1});  // id 2, damaged
    side.insert_row(300, 2, blob_of(snapshot_at(300)));    // id 3
    side.insert_row(400, 2, std::vector<std::uint8_t>{1});  // id 4, damaged
    side.exec(c.sabotage);
    // Any statement makes the read connection see the new schema, so the page's
    // statement fails where it is prepared rather than where it first runs.
    (void)f.store.range_summary(0, 0);

    auto page = f.store.load_range_page(0, 1000, std::nullopt, 10);
    ASSERT_FALSE(page) << c.name;
    EXPECT_EQ(page.error(), c.expected_error) << c.name;
    auto failed = f.diagnostics.events_of("history-load-failed");
    ASSERT_EQ(failed.size(), 1u) << c.name;
    EXPECT_EQ(failed[0].level, DiagnosticsLevel::Error);
    EXPECT_EQ(failed[0].message, "Failed to load persisted history range.");
    EXPECT_EQ(field_of(failed[0], "error"), c.expected_error) << c.name;
    EXPECT_EQ(field_of(failed[0], "loaded_count"), c.loaded) << c.name;
    EXPECT_EQ(field_of(failed[0], "quarantined_rows"), c.quarantined) << c.name;
    EXPECT_EQ(field_of(failed[0], "quarantine_reason"), "<missing>") << c.name;
    if (c.quarantined == "1") {
      EXPECT_EQ(side.integers("SELECT snapshot_id FROM snapshot_quarantine ORDER BY id").front(),
                4)
          << c.name;
    }
  }
  // With the delete refused, the row is now in both tables: the two moves are separate.
  ReadsFixture f;
  SideConnection side(f.store.path());
  side.insert_row(200, 2, std::vector<std::uint8_t>{1});
  side.exec("CREATE TRIGGER refuse BEFORE DELETE ON snapshots BEGIN SELECT RAISE(ABORT, 'no'); END");
  ASSERT_FALSE(f.store.load_range_page(0, 1000, std::nullopt, 10));
  EXPECT_EQ(side.count("snapshots"), 1);
  EXPECT_EQ(side.count("snapshot_quarantine"), 1);
}

TEST(HistoryPages, PageQueriesWalkTheTimeIndexWithoutASort) {
  ReadsFixture f;
  f.store_times({100, 200});
  ASSERT_TRUE(f.store.flush());
  SideConnection side(f.store.path());
  side.exec("ANALYZE");  // plans as a long-lived, optimized file would have them
  const std::vector<std::string> queries = {
      "SELECT id, captured_at_millis, sequence, format_version, binary_blob, json_blob "
      "FROM snapshots WHERE captured_at_millis >= ?1 AND captured_at_millis <= ?2 "
      "ORDER BY captured_at_millis DESC, id DESC LIMIT ?3",
      "SELECT id, captured_at_millis, sequence, format_version, binary_blob, json_blob "
      "FROM snapshots WHERE captured_at_millis >= ?1 AND captured_at_millis <= ?2 "
      "AND (captured_at_millis < ?3 OR id < ?4) "
      "ORDER BY captured_at_millis DESC, id DESC LIMIT ?5",
  };
  for (const auto& query : queries) {
    auto stmt = side.connection().prepare("EXPLAIN QUERY PLAN " + query);
    ASSERT_TRUE(stmt) << stmt.error();
    std::string plan;
    while (*stmt->step()) plan += stmt->column_text(3) + "\n";
    EXPECT_NE(plan.find("USING INDEX idx_snapshots_time (captured_at_millis>? AND "
                        "captured_at_millis<?)"),
              std::string::npos)
        << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  }
}

TEST(HistorySummary, CountsTimesSizesAndNoEvent) {
  ReadsFixture f;
  auto empty = f.store.range_summary(0, 1000);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->range_count, 0u);
  EXPECT_FALSE(empty->oldest_millis);
  EXPECT_FALSE(empty->newest_millis);
  EXPECT_EQ(empty->snapshot_count, 0u);
  EXPECT_EQ(empty->quarantine_count, 0u);
  EXPECT_EQ(empty->pending_writes, 0u);

  f.store_times({100, 200, 300, 900});
  SideConnection side(f.store.path());
  side.exec(
      "INSERT INTO snapshot_quarantine (snapshot_id, captured_at_millis, sequence, "
      "quarantined_at_millis, reason) VALUES (7, 50, 1, 1, 'damaged')");
  auto summary = f.store.range_summary(150, 300);
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->range_count, 2u);
  EXPECT_EQ(summary->oldest_millis, 200);
  EXPECT_EQ(summary->newest_millis, 300);
  EXPECT_EQ(summary->snapshot_count, 4u);
  EXPECT_EQ(summary->quarantine_count, 1u);
  EXPECT_EQ(summary->store_bytes, std::filesystem::file_size(f.store.path()));
  EXPECT_EQ(summary->wal_bytes, std::filesystem::file_size(f.store.path().string() + "-wal"));
  EXPECT_EQ(summary, f.store.range_summary(150, 300));
  struct stat st {};
  ASSERT_EQ(::stat(f.store.path().c_str(), &st), 0);
  EXPECT_EQ(summary->store_modified_millis,
            static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000);
  ASSERT_EQ(::stat((f.store.path().string() + "-wal").c_str(), &st), 0);
  EXPECT_EQ(summary->wal_modified_millis,
            static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000);
  EXPECT_EQ(f.diagnostics.sink->count(), 0u);

  // The record encodes and reads back with the model's encoders.
  const auto text = halvern_model::to_json_text(*summary, halvern_model::JsonLayout::Compact);
  EXPECT_EQ(text.rfind("{\"range_count\":2,\"oldest_millis\":200,", 0), 0u) << text;
  EXPECT_EQ(halvern_model::from_json_text<HistoryRangeSummary>(text), *summary);

  // Failures of the counts name the count.
  side.exec("DROP TABLE snapshot_quarantine");
  auto failed = f.store.range_summary(0, 1000);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "quarantine count: no such table: snapshot_quarantine");
  side.exec("DROP TABLE snapshots");
  EXPECT_EQ(f.store.range_summary(0, 1000).error(), "range summary: no such table: snapshots");
}

TEST(HistorySummary, WithoutAWalFileItsSizeIsZeroAndItHasNoTime) {
  TempTree dir;
  const auto path = dir.at("history.db");
  { auto store = open_read_store(dir); }  // the last connection to close removes the log
  std::optional<std::uint64_t> wal_time;
  {
    auto store = open_read_store(dir);
    std::filesystem::remove(path + "-wal");  // as after a clean close elsewhere
    auto summary = store.range_summary(0, 1000);
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->wal_bytes, 0u);
    EXPECT_FALSE(summary->wal_modified_millis);
    EXPECT_TRUE(summary->store_modified_millis);
    EXPECT_EQ(store.store_file_sizes().wal_bytes, 0u);
    auto free_pages = store.freelist_pages();
    ASSERT_TRUE(free_pages) << free_pages.error();
  }
  EXPECT_FALSE(file_modified_millis(dir.at("missing")));
}

}  // namespace
}  // namespace halvern_persistence
