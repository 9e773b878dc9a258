// Test helpers: temporary history databases, a side connection to inspect them, the
// sqlite3 tool for files made the way older versions made them, and a VFS that fails
// chosen file opens.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/store.h"
#include "halvern/diagnostics/testing/recording_sink.h"
#include "halvern/persistence/persistence.h"
#include "halvern/platform/command_runner.h"
#include "halvern/platform/testing/temp_tree.h"

namespace halvern_persistence::testing {

// A small snapshot with the given capture time and sequence.
inline halvern_model::SystemSnapshot snapshot_at(std::uint64_t captured_at_millis,
                                                 std::uint64_t sequence = 1) {
  halvern_model::SystemSnapshot s;
  s.captured_at_millis = captured_at_millis;
  s.sequence = sequence;
  s.host.cpu_percent = 12.5f;
  s.host.memory_total_bytes = 16ull << 30;
  return s;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Creates a file of `size` zero bytes with exactly this mode, whatever the umask.
inline void make_file_with_mode(const std::filesystem::path& path, mode_t mode,
                                std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::fchmod(fd, mode), 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ::close(fd);
}

// A second connection on the file, for looking at what the store wrote and for
// changing the file behind its back.
class SideConnection {
 public:
  explicit SideConnection(const std::filesystem::path& path) {
    auto db = SqliteConnection::open_file(path);
    if (!db) throw std::runtime_error("side connection: " + db.error());
    db_ = std::move(*db);
    // The store's writer may still hold the write lock for a moment after a flush
    // (a checkpoint); wait for it rather than fail.
    if (auto busy = db_.exec("PRAGMA busy_timeout=5000"); !busy) {
      throw std::runtime_error("side connection: " + busy.error());
    }
  }

  std::int64_t integer(const std::string& sql) {
    auto value = db_.query_int64(sql);
    if (!value) throw std::runtime_error(sql + ": " + value.error());
    return *value;
  }

  std::string text(const std::string& sql) {
    auto stmt = db_.prepare(sql);
    if (!stmt) throw std::runtime_error(sql + ": " + stmt.error());
    auto row = stmt->step();
    if (!row || !*row) throw std::runtime_error(sql + ": no row");
    return stmt->column_text(0);
  }

  std::vector<std::int64_t> integers(const std::string& sql) {
    auto stmt = db_.prepare(sql);
    if (!stmt) throw std::runtime_error(sql + ": " + stmt.error());
    std::vector<std::int64_t> out;
    for (;;) {
      auto row = stmt->step();
      if (!row) throw std::runtime_error(sql + ": " + row.error());
      if (!*row) return out;
      out.push_back(stmt->column_int64(0));
    }
  }

  void exec(const std::string& sql) {
    if (auto done = db_.exec(sql.c_str()); !done) {
      throw std::runtime_error(sql + ": " + done.error());
    }
  }

  std::int64_t count(const std::string& table) { return integer("SELECT COUNT(*) FROM " + table); }

  // Writes a row the way no current writer would: any version, either blob or none.
  // Returns its id.
  std::int64_t insert_row(std::int64_t captured_at_millis, std::int64_t format_version,
                          std::optional<std::vector<std::uint8_t>> binary_blob,
                          std::optional<std::string> json_blob = std::nullopt,
                          std::int64_t sequence = 1) {
    auto stmt = db_.prepare(
        "INSERT INTO snapshots (captured_at_millis, sequence, format_version, json_blob, "
        "binary_blob) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!stmt) throw std::runtime_error("insert_row: " + stmt.error());
    stmt->bind_int64(1, captured_at_millis);
    stmt->bind_int64(2, sequence);
    stmt->bind_int64(3, format_version);
    if (json_blob) {
      stmt->bind_text(4, *json_blob);
    } else {
      stmt->bind_null(4);
    }
    if (binary_blob) {
      stmt->bind_blob(5, *binary_blob);
    } else {
      stmt->bind_null(5);
    }
    if (auto done = stmt->run(); !done) throw std::runtime_error("insert_row: " + done.error());
    return integer("SELECT last_insert_rowid()");
  }

  SqliteConnection& connection() { return db_; }

 private:
  SqliteConnection db_;
};

// Holds the database's write lock until released, so the writer thread's next
// statement waits in its busy handler (up to 5000 ms) and hand-offs pile up.
class WriteLock {
 public:
  explicit WriteLock(const std::filesystem::path& path) : side_(path) {
    side_.exec("BEGIN IMMEDIATE");
  }
  ~WriteLock() { release(); }
  void release() {
    if (held_) side_.exec("ROLLBACK");
    held_ = false;
  }

 private:
  SideConnection side_;
  bool held_ = true;
};

// Runs the sqlite3 command-line tool on a file with one batch of SQL.
inline void run_sqlite3_tool(const std::filesystem::path& path, const std::string& sql) {
  auto tool = halvern_platform::find_program("sqlite3");
  ASSERT_TRUE(tool) << "the sqlite3 tool is not installed";
  halvern_platform::SystemCommandRunner runner;
  auto out = runner.run({.argv = {*tool, path.string(), sql}});
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_TRUE(out->status.success()) << out->status.text() << ": " << out->stderr_text;
}

inline std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Counts every emit of the diagnostics store, coalesced or not.
struct RecordedDiagnostics {
  halvern_diagnostics::DiagnosticsStore store;
  std::shared_ptr<halvern_diagnostics::RecordingSink> sink =
      std::make_shared<halvern_diagnostics::RecordingSink>();
  RecordedDiagnostics() { store.set_sink(sink); }

  std::vector<halvern_diagnostics::DiagnosticsEvent> events_of(std::string_view type) const {
    std::vector<halvern_diagnostics::DiagnosticsEvent> out;
    for (const auto& entry : sink->entries()) {
      if (entry.event.event_type == type) out.push_back(entry.event);
    }
    return out;
  }
};

inline std::string field_of(const halvern_diagnostics::DiagnosticsEvent& event,
                            std::string_view key) {
  for (const auto& f : event.fields) {
    if (f.key == key) return f.value;
  }
  return "<missing>";
}

// Becomes SQLite's default VFS while alive and fails the Nth open of a given kind of
// file (SQLITE_OPEN_MAIN_DB, SQLITE_OPEN_WAL) with SQLITE_CANTOPEN; everything else
// goes to the real VFS.
class FailingOpenVfs {
 public:
  FailingOpenVfs(int kind, int fail_at) : kind_(kind), fail_at_(fail_at) {
    real_ = sqlite3_vfs_find(nullptr);
    shim_ = *real_;
    shim_.zName = "halvern-test-failing-open";
    shim_.pAppData = this;
    shim_.pNext = nullptr;
    shim_.xOpen = &FailingOpenVfs::open;
    sqlite3_vfs_register(&shim_, 1);
  }
  ~FailingOpenVfs() {
    sqlite3_vfs_unregister(&shim_);
    sqlite3_vfs_register(real_, 1);
  }
  FailingOpenVfs(const FailingOpenVfs&) = delete;
  FailingOpenVfs& operator=(const FailingOpenVfs&) = delete;

 private:
  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    auto* self = static_cast<FailingOpenVfs*>(vfs->pAppData);
    if ((flags & self->kind_) != 0 && ++self->seen_ == self->fail_at_) return SQLITE_CANTOPEN;
    return self->real_->xOpen(self->real_, name, file, flags, out_flags);
  }

  int kind_;
  int fail_at_;
  std::atomic<int> seen_{0};
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs shim_{};
};

// Becomes SQLite's default VFS while alive and changes what the writer thread (named
// "history-writer") sees; everything else goes to the real VFS unchanged. Create it
// before the store, so the writer's connection uses it, and keep it past the store.
class WriterThreadVfs {
 public:
  WriterThreadVfs() {
    real_ = sqlite3_vfs_find(nullptr);
    shim_ = *real_;
    shim_.zName = "halvern-test-writer-thread";
    shim_.pAppData = this;
    shim_.pNext = nullptr;
    shim_.xOpen = &WriterThreadVfs::open;
    shim_.xSleep = &WriterThreadVfs::sleep;
    sqlite3_vfs_register(&shim_, 1);
  }
  ~WriterThreadVfs() {
    sqlite3_vfs_unregister(&shim_);
    sqlite3_vfs_register(real_, 1);
  }
  WriterThreadVfs(const WriterThreadVfs&) = delete;
  WriterThreadVfs& operator=(const WriterThreadVfs&) = delete;

  // The writer's database file opens read-only, as on a read-only file system.
  std::atomic<bool> read_only_database{false};
  // Runs on the writer thread the first time it waits for a lock; set before it can.
  std::function<void()> on_first_lock_wait;

 private:
  static bool on_writer_thread() {
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return std::string_view(name) == "history-writer";
  }
  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                  int* out_flags) {
    auto* self = static_cast<WriterThreadVfs*>(vfs->pAppData);
    if (self->read_only_database && (flags & SQLITE_OPEN_MAIN_DB) != 0 && on_writer_thread()) {
      flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    return self->real_->xOpen(self->real_, name, file, flags, out_flags);
  }
  static int sleep(sqlite3_vfs* vfs, int microseconds) {
    auto* self = static_cast<WriterThreadVfs*>(vfs->pAppData);
    if (self->on_first_lock_wait && on_writer_thread() && !self->waited_.exchange(true)) {
      self->on_first_lock_wait();
    }
    return self->real_->xSleep(self->real_, microseconds);
  }

  std::atomic<bool> waited_{false};
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs shim_{};
};

}  // namespace halvern_persistence::testing
