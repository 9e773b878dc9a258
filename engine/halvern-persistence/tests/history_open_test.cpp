// What HistoryStore::open accepts in the database's place: another program's SQLite
// file is refused untouched, and links and FIFOs are never followed or waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "halvern/persistence/persistence.h"
#include "halvern/platform/command_runner.h"
#include "support/history_fixtures.h"

namespace halvern_persistence {
namespace {

using namespace halvern_persistence::testing;
using halvern_platform::testing::TempTree;

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HistoryOpen, AnotherProgramsDatabaseIsRefusedAndLeftUntouched) {
  TempTree dir;
  const std::filesystem::path path = dir.at("history.db");
  run_sqlite3_tool(path,
                   "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                   "INSERT INTO notes (body) VALUES ('keep me');");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  const std::string before = bytes_of(path);

  auto store = HistoryStore::open(path, 5);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), "not a history database: " + path.string());
  EXPECT_EQ(bytes_of(path), before);  // no WAL switch, no vacuum, no tables
  EXPECT_EQ(mode_of(path), 0644u);    // not narrowed either
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
  SideConnection side(path);
  EXPECT_EQ(side.text("PRAGMA journal_mode"), "delete");
  EXPECT_EQ(side.integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'snapshots'"), 0);
}

// An empty file, or one that holds the store's table, is the store's own.
TEST(HistoryOpen, EmptyFilesAndTheStoresOwnFilesAreAccepted) {
  TempTree dir;
  make_file_with_mode(dir.at("empty.db"), 0644, 0);
  auto empty = HistoryStore::open(dir.at("empty.db"), 5);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(mode_of(dir.at("empty.db")), 0600u);

  run_sqlite3_tool(dir.at("own.db"),
                   "CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "captured_at_millis INTEGER NOT NULL, sequence INTEGER NOT NULL, "
                   "json_blob TEXT, binary_blob BLOB);");
  auto own = HistoryStore::open(dir.at("own.db"), 5);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(mode_of(dir.at("own.db")), 0600u);
}

TEST(HistoryOpen, LinksAndFifosInTheDatabasesPlaceAreRefused) {
  TempTree dir;
  const std::filesystem::path path = dir.at("data/history.db");
  std::filesystem::create_directories(path.parent_path());
  const std::filesystem::path outside = dir.at("outside.db");
  run_sqlite3_tool(outside, "CREATE TABLE snapshots (id INTEGER PRIMARY KEY);");
  ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  const std::string outside_bytes = bytes_of(outside);
  const std::filesystem::path never_created = dir.at("never-created.db");
  const struct {
    const char* what;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"link", [&] { std::filesystem::create_symlink(outside, path); },
       "Too many levels of symbolic links (os error 40)"},
      {"dangling link", [&] { std::filesystem::create_symlink(never_created, path); },
       "Too many levels of symbolic links (os error 40)"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    c.make();
    auto store = HistoryStore::open(path, 5);
    ASSERT_FALSE(store) << c.what;
    EXPECT_EQ(store.error(), "open " + path.string() + ": " + c.reason) << c.what;
  }
  EXPECT_EQ(bytes_of(outside), outside_bytes);
  EXPECT_EQ(mode_of(outside), 0644u);
  EXPECT_FALSE(std::filesystem::exists(never_created));

  // A link in place of the write-ahead log would take the history's pages elsewhere.
  std::filesystem::remove(path);
  run_sqlite3_tool(path, "CREATE TABLE snapshots (id INTEGER PRIMARY KEY);");
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string side = path.string() + suffix;
    std::filesystem::create_symlink(outside, side);
    auto store = HistoryStore::open(path, 5);
    ASSERT_FALSE(store) << suffix;
    EXPECT_EQ(store.error(),
              "open " + side + ": Too many levels of symbolic links (os error 40)");
    std::filesystem::remove(side);
  }
  EXPECT_EQ(bytes_of(outside), outside_bytes);
  EXPECT_EQ(mode_of(outside), 0644u);
}

// What the sqlite3 tool prints for sql on the file, as another program reading it.
std::string sqlite3_tool_output(const std::filesystem::path& path, const std::string& sql) {
  auto tool = halvern_platform::find_program("sqlite3");
  if (!tool) return "the sqlite3 tool is not installed";
  halvern_platform::SystemCommandRunner runner;
  auto out = runner.run({.argv = {*tool, path.string(), sql}});
  if (!out) return out.error().message;
  return out->stdout_text;
}

// Another program that opens and closes the file while the store has it (the sqlite3
// tool, a backup) finds the store's locks in place, as at every start after the first,
// when the file is the store's own: it neither resets the shared index of the write-ahead
// log nor checkpoints and removes the log, and what the store writes next is kept.
TEST(HistoryOpen, AnotherProgramReadingTheOpenStoreLeavesItsLogInPlace) {
  TempTree dir;
  const std::filesystem::path path = dir.at("history.db");
  {
    auto first = HistoryStore::open(path, 1);
    ASSERT_TRUE(first) << first.error();
    first->store_immediately(snapshot_at(1'000, 1));
    ASSERT_TRUE(first->flush());
  }
  auto store = HistoryStore::open(path, 1);
  ASSERT_TRUE(store) << store.error();
  store->store_immediately(snapshot_at(2'000, 2));
  ASSERT_TRUE(store->flush());
  ASSERT_TRUE(std::filesystem::exists(path.string() + "-wal"));

  EXPECT_EQ(sqlite3_tool_output(path, "SELECT COUNT(*) FROM snapshots;"), "2\n");
  EXPECT_TRUE(std::filesystem::exists(path.string() + "-wal")) << "the other program took the store's log away";
  store->store_immediately(snapshot_at(3'000, 3));
  ASSERT_TRUE(store->flush());
  EXPECT_EQ(sqlite3_tool_output(path, "SELECT COUNT(*) FROM snapshots;"), "3\n") << "the store's last write is lost";
}

}  // namespace
}  // namespace halvern_persistence
