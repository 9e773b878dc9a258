// The history database file: settings and schema of a new file, the one-time
// migration of an older one, the blob envelope, open failures (including a writer that
// cannot open its own connection) and the file's privacy.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "halvern/model/binary.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/persistence/persistence.h"
#include "support/history_fixtures.h"

namespace halvern_persistence {
namespace {

using namespace halvern_persistence::testing;
using halvern_platform::testing::TempTree;

struct ColumnInfo {
  std::string name;
  std::string type;
  bool not_null;
  std::optional<std::string> default_value;
  bool primary_key;
  friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
};

std::vector<ColumnInfo> columns_of(SideConnection& side, const std::string& table) {
  auto stmt = side.connection().prepare(
      "SELECT name, type, \"notnull\", dflt_value, pk "
      "FROM pragma_table_info(?1) ORDER BY cid");
  EXPECT_TRUE(stmt);
  stmt->bind_text(1, table);
  std::vector<ColumnInfo> out;
  while (*stmt->step()) {
    out.push_back(
        {stmt->column_text(0), stmt->column_text(1), stmt->column_int64(2) != 0,
         stmt->column_is_null(3) ? std::nullopt : std::optional<std::string>(stmt->column_text(3)),
         stmt->column_int64(4) != 0});
  }
  return out;
}

TEST(HistoryDatabase, NewFileHasWalIncrementalVacuumAndTheSchema) {
  TempTree dir;
  const std::filesystem::path path = dir.at("data/Halvern/history.db");
  const mode_t old_umask = ::umask(022);  // SQLite alone would create 0644 files
  auto store = HistoryStore::open(path, 5);
  ::umask(old_umask);
  ASSERT_TRUE(store) << store.error();

  SideConnection side(path);
  EXPECT_EQ(side.text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(side.integer("PRAGMA auto_vacuum"), 2);
  EXPECT_EQ(columns_of(side, "snapshots"),
            (std::vector<ColumnInfo>{{"id", "INTEGER", false, std::nullopt, true},
                                     {"captured_at_millis", "INTEGER", true, std::nullopt, false},
                                     {"sequence", "INTEGER", true, std::nullopt, false},
                                     {"format_version", "INTEGER", true, "1", false},
                                     {"json_blob", "TEXT", false, std::nullopt, false},
                                     {"binary_blob", "BLOB", false, std::nullopt, false}}));
  EXPECT_EQ(
      columns_of(side, "snapshot_quarantine"),
      (std::vector<ColumnInfo>{{"id", "INTEGER", false, std::nullopt, true},
                               {"snapshot_id", "INTEGER", false, std::nullopt, false},
                               {"captured_at_millis", "INTEGER", true, std::nullopt, false},
                               {"sequence", "INTEGER", true, std::nullopt, false},
                               {"format_version", "INTEGER", false, std::nullopt, false},
                               {"quarantined_at_millis", "INTEGER", true, std::nullopt, false},
                               {"reason", "TEXT", true, std::nullopt, false},
                               {"json_blob", "TEXT", false, std::nullopt, false},
                               {"binary_blob", "BLOB", false, std::nullopt, false}}));
  EXPECT_EQ(side.text("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND "
                      "name = 'idx_snapshots_time'"),
            "snapshots");
  EXPECT_EQ(side.integer("SELECT COUNT(*) FROM pragma_index_info('idx_snapshots_time') "
                         "WHERE name = 'captured_at_millis'"),
            1);
  EXPECT_EQ(side.integer("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                         "tbl_name = 'snapshot_quarantine'"),
            0);

  // Snapshots carry paths and window titles: folder and files are the user's alone.
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.string() + "-wal"), 0600u);
  EXPECT_EQ(mode_of(path.string() + "-shm"), 0600u);

  // A new file starts in SQLite's default mode too, so it reports the switch once.
  RecordedDiagnostics diagnostics;
  store->set_diagnostics(diagnostics.store);
  store->set_diagnostics(diagnostics.store);
  auto migrations = diagnostics.events_of("history-migration-applied");
  ASSERT_EQ(migrations.size(), 1u);
  EXPECT_EQ(migrations[0].level, halvern_diagnostics::DiagnosticsLevel::Info);
  EXPECT_EQ(migrations[0].subsystem, halvern_diagnostics::DiagnosticsSubsystem::Persistence);
  EXPECT_EQ(migrations[0].message, "Converted history store to auto_vacuum=INCREMENTAL.");
  std::vector<std::string> keys;
  for (const auto& f : migrations[0].fields) keys.push_back(f.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"store_bytes_before", "store_bytes_after",
                                            "bytes_reclaimed", "elapsed_millis"}));
  // Switching to WAL wrote the header page before the size was taken; the rebuilt file
  // is no smaller, so nothing counts as reclaimed.
  EXPECT_EQ(field_of(migrations[0], "store_bytes_before"), "4096");
  EXPECT_EQ(field_of(migrations[0], "bytes_reclaimed"), "0");
}

TEST(HistoryDatabase, LegacyFileIsMigratedOnceAndItsRowsReadAsPlainSnapshots) {
  TempTree dir;
  const std::filesystem::path path = dir.at("history.db");
  const auto original = snapshot_at(1'700'000'000'000, 77);
  std::vector<std::uint8_t> plain;
  halvern_model::write_binary(original, plain);
  // The layout of files written before format_version existed, in SQLite's default
  // (non-incremental) auto-vacuum mode, with some free pages.
  run_sqlite3_tool(path,
                   "CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "captured_at_millis INTEGER NOT NULL, sequence INTEGER NOT NULL, "
                   "json_blob TEXT, binary_blob BLOB);"
                   "CREATE TABLE filler (x BLOB);"
                   "INSERT INTO filler VALUES (zeroblob(200000));"
                   "DROP TABLE filler;"
                   "INSERT INTO snapshots (captured_at_millis, sequence, binary_blob) "
                   "VALUES (1700000000000, 77, X'" +
                       hex(plain) + "');");
  {
    SideConnection before(path);
    ASSERT_EQ(before.integer("PRAGMA auto_vacuum"), 0);
  }
  const auto bytes_before = std::filesystem::file_size(path);
  // A log left by an earlier run with a wider mode; not empty, so SQLite itself leaves
  // its mode alone (its header is not valid, so it holds no frames).
  make_file_with_mode(path.string() + "-wal", 0644, 100);

  {
    auto store = HistoryStore::open(path, 5);
    ASSERT_TRUE(store) << store.error();
    RecordedDiagnostics diagnostics;
    store->set_diagnostics(diagnostics.store);
    auto migrations = diagnostics.events_of("history-migration-applied");
    ASSERT_EQ(migrations.size(), 1u);
    EXPECT_EQ(field_of(migrations[0], "store_bytes_before"), std::to_string(bytes_before));
    const auto after = std::stoull(field_of(migrations[0], "store_bytes_after"));
    const auto reclaimed = std::stoull(field_of(migrations[0], "bytes_reclaimed"));
    EXPECT_EQ(reclaimed, bytes_before > after ? bytes_before - after : 0);

    EXPECT_EQ(mode_of(path.string() + "-wal"), 0600u);  // the leftover log too
    SideConnection side(path);
    EXPECT_EQ(side.integer("PRAGMA auto_vacuum"), 2);
    EXPECT_EQ(side.integer("SELECT format_version FROM snapshots"), 1);
    {
      auto stmt = side.connection().prepare("SELECT binary_blob, format_version FROM snapshots");
      ASSERT_TRUE(stmt && *stmt->step());
      auto decoded =
          halvern_model::decode_stored_snapshot(stmt->column_blob(0), stmt->column_int64(1));
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, original);
    }  // ends the side connection's read transaction
    // The writer's connection works on the upgraded table.
    store->store_immediately(snapshot_at(1'700'000'005'000, 78));
    ASSERT_TRUE(store->flush());
    EXPECT_EQ(side.integers("SELECT format_version FROM snapshots ORDER BY id"),
              (std::vector<std::int64_t>{1, 2}));
  }
  // The sqlite3 tool made the file 0644; the store narrowed it.
  EXPECT_EQ(mode_of(path), 0600u);

  // Already incremental: no second VACUUM, nothing to report.
  auto again = HistoryStore::open(path, 5);
  ASSERT_TRUE(again) << again.error();
  RecordedDiagnostics diagnostics;
  again->set_diagnostics(diagnostics.store);
  EXPECT_EQ(diagnostics.sink->count(), 0u);
}

TEST(HistoryDatabase, OpenFailsWithTheStepThatFailed) {
  TempTree dir;
  dir.write("plain-file", "x");
  dir.make_directory("a-folder/history.db");
  dir.write("not-a-database.db", std::string(8192, 'z'));
  struct Case {
    std::string path;
    std::string expected_prefix;
  };
  const std::vector<Case> cases = {
      {"", "open : the path is empty"},
      {dir.at("plain-file/history.db"), "open " + dir.at("plain-file/history.db") + ": "},
      {dir.at("a-folder/history.db"), "open " + dir.at("a-folder/history.db") + ": "},
      {dir.at("not-a-database.db"), "WAL: file is not a database"},
  };
  for (const auto& c : cases) {
    auto store = HistoryStore::open(c.path, 5);
    ASSERT_FALSE(store) << c.path;
    EXPECT_EQ(store.error().substr(0, c.expected_prefix.size()), c.expected_prefix)
        << store.error();
  }
}

TEST(HistoryDatabase, OpenFailsWhenTheWriterCannotOpenOrConfigureItsConnection) {
  TempTree dir;
  const std::filesystem::path path = dir.at("history.db");
  struct Case {
    int kind;
    std::string expected;
  };
  // The read connection opens the file and its log first; the writer's are the second.
  const std::vector<Case> cases = {
      {SQLITE_OPEN_MAIN_DB, "open " + path.string() + ": unable to open database file"},
      {SQLITE_OPEN_WAL, "WAL: unable to open database file"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    std::optional<std::expected<HistoryStore, std::string>> store;
    {
      FailingOpenVfs vfs(c.kind, 2);
      store.emplace(HistoryStore::open(path, 1));
    }
    ASSERT_FALSE(*store) << "a store whose writer has no connection must not open";
    EXPECT_EQ(store->error(), c.expected);
  }
}

TEST(HistoryDatabase, PathIsAPlainFileNameNeverAUri) {
  TempTree dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string name = "file:history.db?mode=memory&cache=shared";
  {
    auto store = HistoryStore::open(name, 1);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(store->path(), std::filesystem::path(dir.path()) / name);
    store->maybe_store(snapshot_at(1000));
  }
  std::filesystem::current_path(previous);
  // The literal name is a real file that holds the row, not a memory database.
  ASSERT_TRUE(std::filesystem::is_regular_file(dir.at(name)));
  SideConnection side(dir.at(name));
  EXPECT_EQ(side.count("snapshots"), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.at("history.db")));
}

// ---- Blob envelope -------------------------------------------------------------------

TEST(SnapshotBlob, EnvelopeIsVersionTwoLittleEndianThenTheBinarySnapshot) {
  const auto snapshot = halvern_model::testing::make_snapshot(3, 2);
  std::vector<std::uint8_t> plain;
  halvern_model::write_binary(snapshot, plain);
  const auto blob = halvern_model::encode_stored_snapshot(snapshot);
  ASSERT_EQ(blob.size(), plain.size() + 2);
  EXPECT_EQ(blob.capacity(), blob.size());  // one allocation of the exact size
  EXPECT_EQ(blob[0], 0x02);
  EXPECT_EQ(blob[1], 0x00);
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), blob.begin() + 2));
}

TEST(SnapshotBlob, DecodeByRowFormatVersion) {
  const auto snapshot = halvern_model::testing::make_snapshot(2, 1);
  std::vector<std::uint8_t> plain;
  halvern_model::write_binary(snapshot, plain);
  auto with_prefix = [&](std::uint8_t a, std::uint8_t b) {
    std::vector<std::uint8_t> v{a, b};
    v.insert(v.end(), plain.begin(), plain.end());
    return v;
  };
  struct Case {
    std::string name;
    std::vector<std::uint8_t> blob;
    std::int64_t version;
    std::optional<std::string> error_prefix;  // none: decodes to the snapshot
  };
  const std::vector<Case> cases = {
      {"enveloped", with_prefix(2, 0), 2, std::nullopt},
      {"prefix bytes are not examined", with_prefix(0xff, 0x7f), 2, std::nullopt},
      {"later versions are enveloped too", with_prefix(3, 0), 3, std::nullopt},
      {"legacy version 1 is plain", plain, 1, std::nullopt},
      {"version 0 is plain", plain, 0, std::nullopt},
      {"negative version is plain", plain, -4, std::nullopt},
      {"one byte is too short for the envelope", {2}, 2, "enveloped snapshot: "},
      {"empty envelope", {}, 2, "enveloped snapshot: "},
      {"plain bytes read as an envelope lose two bytes", plain, 2, "enveloped snapshot: "},
      {"damaged plain row", {1, 2, 3}, 1, "plain snapshot: "},
  };
  // Each blob is read the way the store reads it: one row, one page; a row that does
  // not decode is set aside with the reason.
  for (const auto& c : cases) {
    TempTree dir;
    auto store = HistoryStore::open(dir.at("history.db"), 1);
    ASSERT_TRUE(store) << store.error();
    {
      SideConnection side(store->path());
      auto insert = side.connection().prepare(
          "INSERT INTO snapshots (captured_at_millis, sequence, format_version, binary_blob) "
          "VALUES (1000, 1, ?1, ?2)");
      ASSERT_TRUE(insert);
      insert->bind_int64(1, c.version);
      insert->bind_blob(2, c.blob);
      ASSERT_TRUE(insert->run());
    }
    auto page = store->load_range_page(0, 2000, std::nullopt, 10);
    ASSERT_TRUE(page) << c.name << ": " << page.error();
    SideConnection side(store->path());
    if (!c.error_prefix) {
      ASSERT_EQ(page->snapshots.size(), 1u) << c.name;
      EXPECT_EQ(page->snapshots[0], snapshot) << c.name;
    } else {
      EXPECT_TRUE(page->snapshots.empty()) << c.name;
      const std::string reason = side.text("SELECT reason FROM snapshot_quarantine");
      EXPECT_EQ(reason.rfind(*c.error_prefix, 0), 0u) << c.name << ": " << reason;
      EXPECT_GT(reason.size(), c.error_prefix->size()) << c.name;
    }
  }
}

TEST(SnapshotBlob, StoredRowHoldsTheEnvelopeAndNoJson) {
  TempTree dir;
  auto store = HistoryStore::open(dir.at("history.db"), 1);
  ASSERT_TRUE(store) << store.error();
  const auto big = halvern_model::testing::make_snapshot(20, 3);
  auto far_future = snapshot_at(UINT64_MAX, UINT64_MAX);
  store->maybe_store(big);
  store->maybe_store(far_future);
  ASSERT_TRUE(store->flush());

  SideConnection side(store->path());
  auto stmt = side.connection().prepare(
      "SELECT captured_at_millis, sequence, format_version, json_blob IS NULL, binary_blob "
      "FROM snapshots ORDER BY id");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_int64(0), static_cast<std::int64_t>(big.captured_at_millis));
  EXPECT_EQ(stmt->column_int64(1), static_cast<std::int64_t>(big.sequence));
  EXPECT_EQ(stmt->column_int64(2), 2);
  EXPECT_EQ(stmt->column_int64(3), 1);
  const auto expected = halvern_model::encode_stored_snapshot(big);
  const auto blob = stmt->column_blob(4);
  EXPECT_TRUE(std::equal(blob.begin(), blob.end(), expected.begin(), expected.end()));
  // Times past the signed range are held at its top, not wrapped to the oldest row.
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->column_int64(0), INT64_MAX);
  EXPECT_EQ(stmt->column_int64(1), INT64_MAX);
}

}  // namespace
}  // namespace halvern_persistence
