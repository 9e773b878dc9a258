#include "halvern/persistence/history_store.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "halvern/diagnostics/event.h"
#include "history_internal.h"
#include "halvern/platform/private_file.h"

namespace halvern_persistence {

namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;

constexpr const char* kSchemaSql =
    "CREATE TABLE IF NOT EXISTS snapshots ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "captured_at_millis INTEGER NOT NULL, "
    "sequence INTEGER NOT NULL, "
    "format_version INTEGER NOT NULL DEFAULT 1, "
    "json_blob TEXT, "
    "binary_blob BLOB);"
    "CREATE TABLE IF NOT EXISTS snapshot_quarantine ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "snapshot_id INTEGER, "
    "captured_at_millis INTEGER NOT NULL, "
    "sequence INTEGER NOT NULL, "
    "format_version INTEGER, "
    "quarantined_at_millis INTEGER NOT NULL, "
    "reason TEXT NOT NULL, "
    "json_blob TEXT, "
    "binary_blob BLOB);"
    "CREATE INDEX IF NOT EXISTS idx_snapshots_time ON snapshots(captured_at_millis);";

// Upgrades files made before the column existed; fails harmlessly everywhere else.
constexpr const char* kAddFormatVersionSql =
    "ALTER TABLE snapshots ADD COLUMN format_version INTEGER NOT NULL DEFAULT 1";

constexpr std::int64_t kIncrementalAutoVacuum = 2;

using detail::file_size_or_zero;
using detail::with_prefix;

enum class HistoryFormat {
  Ours,        // the store's tables, or no schema at all yet (a new or empty file)
  Foreign,     // a schema without the store's tables: another program's database
  Unreadable,  // SQLite could not read the schema (not a database, locked, ...)
};

// Looks at the schema without changing anything in the file.
[[nodiscard]] HistoryFormat check_history_format(SqliteConnection& db) {
  // Waiting out another connection's lock here is better than reading it as unreadable.
  (void)db.exec("PRAGMA busy_timeout=5000");
  const auto objects = db.query_int64("SELECT COUNT(*) FROM sqlite_master");
  if (!objects) return HistoryFormat::Unreadable;
  if (*objects == 0) return HistoryFormat::Ours;
  const auto snapshots = db.query_int64(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'snapshots'");
  if (!snapshots) return HistoryFormat::Unreadable;
  return *snapshots > 0 ? HistoryFormat::Ours : HistoryFormat::Foreign;
}

}  // namespace

namespace detail {

std::string open_error_text(const std::filesystem::path& path, std::string_view reason) {
  return "open " + halvern_diagnostics::path_text(path) + ": " + std::string(reason);
}

}  // namespace detail

std::filesystem::path history_database_path(
    const halvern_diagnostics::EnvironmentLookup& environment) {
  return halvern_diagnostics::data_folder(environment) / kHistoryDatabaseFileName;
}

// ---- Connection settings -------------------------------------------------------------

std::expected<std::optional<AutoVacuumMigration>, std::string> configure_connection(
    SqliteConnection& db, const std::filesystem::path& path) {
  if (auto r = db.exec("PRAGMA journal_mode=WAL"); !r) {
    return std::unexpected(with_prefix("WAL: ", r.error()));
  }
  if (auto r = db.exec("PRAGMA synchronous=NORMAL"); !r) {
    return std::unexpected(with_prefix("synchronous: ", r.error()));
  }
  if (auto r = db.exec("PRAGMA busy_timeout=5000"); !r) {
    return std::unexpected(with_prefix("busy_timeout: ", r.error()));
  }
  auto mode = db.query_int64("PRAGMA auto_vacuum");
  if (!mode) return std::unexpected(with_prefix("auto_vacuum query: ", mode.error()));

  std::optional<AutoVacuumMigration> migration;
  if (*mode != kIncrementalAutoVacuum) {
    AutoVacuumMigration m;
    m.store_bytes_before = file_size_or_zero(path);
    const auto started = std::chrono::steady_clock::now();
    if (auto r = db.exec("PRAGMA auto_vacuum=INCREMENTAL"); !r) {
      return std::unexpected(with_prefix("auto_vacuum set: ", r.error()));
    }
    // The mode of a file that already has pages only changes with a full rebuild.
    if (auto r = db.exec("VACUUM;"); !r) {
      return std::unexpected(with_prefix("auto_vacuum migration VACUUM: ", r.error()));
    }
    const auto elapsed = std::chrono::steady_clock::now() - started;
    m.elapsed_millis = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    m.store_bytes_after = file_size_or_zero(path);
    migration = m;
  }

  if (auto r = db.exec(kSchemaSql); !r) return std::unexpected(with_prefix("schema: ", r.error()));
  (void)db.exec(kAddFormatVersionSql);
  return migration;
}

// ---- HistoryStore ----------------------------------------------------------------------

std::expected<HistoryStore, std::string> HistoryStore::open(const std::filesystem::path& path,
                                                            std::uint32_t store_every_n) {
  if (path.empty()) return std::unexpected(detail::open_error_text(path, "the path is empty"));
  // Resolved once, so a later change of working folder cannot move the file, and so the
  // name SQLite sees is a plain absolute path (never a "file:" URI).
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected(detail::open_error_text(path, ec.message()));

  // The file is made (or found) a regular file inside its folder before SQLite opens it
  // by name: a link in its place is never followed, a FIFO never waited on. The
  // descriptor is closed before SQLite opens the file: closing it later would drop the
  // record locks SQLite holds on it for this process, and another program opening the
  // file could then take the write-ahead log away or reset its shared index under the
  // store (its next write faulted on the truncated index).
  auto folder = halvern_platform::PrivateFolder::create(absolute.parent_path());
  if (!folder) return std::unexpected(detail::open_error_text(absolute, folder.error()));
  const std::string name = absolute.filename().string();
  if (auto file = folder->open_file(name, halvern_platform::FileAccess::ReadWrite,
                                    halvern_platform::IfMissing::Create);
      !file) {
    return std::unexpected(detail::open_error_text(absolute, file.error()));
  }
  // SQLite opens its -wal and -shm files by name too, and reads them even to look at
  // the schema.
  for (const char* suffix : {"-wal", "-shm"}) {
    if (auto regular = folder->require_regular_if_present(name + suffix); !regular) {
      std::filesystem::path side_file = absolute;
      side_file += suffix;
      return std::unexpected(detail::open_error_text(side_file, regular.error()));
    }
  }

  auto read = SqliteConnection::open_file(absolute);
  if (!read) return std::unexpected(detail::open_error_text(absolute, read.error()));

  // Another program's database is refused and left exactly as it is; only the store's
  // own file is narrowed and configured. A file SQLite cannot read at all is left to
  // the configuration, which names the failing step.
  const auto format = check_history_format(*read);
  if (format == HistoryFormat::Foreign) {
    return std::unexpected("not a history database: " +
                           halvern_diagnostics::path_text(absolute));
  }
  const auto narrow = [&]() -> std::expected<void, std::string> {
    if (auto narrowed = folder->narrow_if_present(name); !narrowed) {
      return std::unexpected(detail::open_error_text(absolute, narrowed.error()));
    }
    // SQLite gives new -wal and -shm files the database's mode; older ones may be wider.
    for (const char* suffix : {"-wal", "-shm"}) {
      if (auto narrowed = folder->narrow_if_present(name + suffix); !narrowed) {
        std::filesystem::path side_file = absolute;
        side_file += suffix;
        return std::unexpected(detail::open_error_text(side_file, narrowed.error()));
      }
    }
    return {};
  };
  std::expected<std::optional<AutoVacuumMigration>, std::string> migration;
  if (format == HistoryFormat::Unreadable) {
    migration = configure_connection(*read, absolute);
    if (!migration) return std::unexpected(std::move(migration.error()));
    if (auto narrowed = narrow(); !narrowed) return std::unexpected(narrowed.error());
  } else {
    if (auto narrowed = narrow(); !narrowed) return std::unexpected(narrowed.error());
    migration = configure_connection(*read, absolute);
    if (!migration) return std::unexpected(std::move(migration.error()));
  }

  auto writer = HistoryWriter::spawn(absolute);
  if (!writer) return std::unexpected(std::move(writer.error()));

  HistoryStore store;
  store.path_ = absolute;
  store.read_ = std::move(*read);
  store.writer_ = std::move(*writer);
  store.pending_migration_ = *migration;
  store.store_every_n_ = std::max<std::uint32_t>(store_every_n, 1);
  return store;
}

void HistoryStore::set_diagnostics(halvern_diagnostics::DiagnosticsStore diagnostics) {
  writer_.set_diagnostics(diagnostics);  // copies share one store
  diagnostics_ = std::move(diagnostics);
  const auto migration = std::exchange(pending_migration_, std::nullopt);
  if (!migration) return;
  const std::uint64_t reclaimed = migration->store_bytes_before > migration->store_bytes_after
                                      ? migration->store_bytes_before - migration->store_bytes_after
                                      : 0;
  diagnostics_->emit(
      DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Persistence,
                                "history-migration-applied",
                                "Converted history store to auto_vacuum=INCREMENTAL.")
          .field("store_bytes_before", migration->store_bytes_before)
          .field("store_bytes_after", migration->store_bytes_after)
          .field("bytes_reclaimed", reclaimed)
          .field("elapsed_millis", migration->elapsed_millis)
          .build());
}

void HistoryStore::maybe_store(const halvern_model::SystemSnapshot& snapshot) {
  store_counter_ += 1;
  if (store_counter_ < store_every_n_) return;
  store_counter_ = 0;  // restarts even when the hand-off below is refused
  enqueue_store(snapshot, kWriteBackpressureEvent);
}

void HistoryStore::store_immediately(const halvern_model::SystemSnapshot& snapshot) {
  enqueue_store(snapshot, kDeferredWriteBackpressureEvent);
}

void HistoryStore::enqueue_store(const halvern_model::SystemSnapshot& snapshot,
                                 std::string_view event_type) {
  const std::uint64_t pending = writer_.pending_writes();
  if (pending < kMaxPendingWrites) {
    // A send to an ended writer drops the copy; its raise of the counter stays, so a
    // dead writer turns into backpressure after 64 hand-offs.
    (void)writer_.send_store(snapshot);
    return;
  }
  if (!diagnostics_) return;
  diagnostics_->emit(DiagnosticsEvent::builder(
                         DiagnosticsLevel::Warn, DiagnosticsSubsystem::Persistence, event_type,
                         "Skipped a persisted history write because the writer queue is backed up.")
                         .field("pending_writes", pending)
                         .build());
}

WriterReply HistoryStore::clear_all() {
  auto result = writer_.clear();
  if (result && diagnostics_) {
    diagnostics_->emit(DiagnosticsEvent::builder(
                           DiagnosticsLevel::Warn, DiagnosticsSubsystem::Persistence,
                           "history-cleared", "Cleared persisted history and quarantine rows.")
                           .build());
  }
  return result;
}

}  // namespace halvern_persistence
