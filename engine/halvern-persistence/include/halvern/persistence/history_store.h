// halvern/persistence/history_store.h
//
// The history store: a bounded history of published snapshots in one SQLite file
// ("history.db" in the data folder), readable across restarts. Two connections work
// on the file under WAL: the store's read connection, used by its owner, and the
// writer thread's own (history_writer.h), which runs every change.
//
//   auto store = HistoryStore::open(history_database_path(process_environment()), 5);
//   if (!store) report(store.error());         // the engine runs without history
//   store->set_diagnostics(diagnostics);       // reports a one-time migration
//   store->maybe_store(snapshot);              // every 5th call queues a copy
//
// The store has one owner at a time; it is not safe to call from two threads at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "halvern/diagnostics/log_file.h"
#include "halvern/diagnostics/store.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/persistence/history_writer.h"
#include "halvern/persistence/sqlite.h"

namespace halvern_persistence {

inline constexpr std::string_view kHistoryDatabaseFileName = "history.db";
// Envelope version of every blob this system writes, and the rows' format_version.
inline constexpr std::uint16_t kSnapshotBlobVersion = 2;
// Store commands allowed to wait for the writer; further hand-offs are refused.
inline constexpr std::uint64_t kMaxPendingWrites = 64;

inline constexpr std::string_view kWriteBackpressureEvent = "history-write-backpressure";
inline constexpr std::string_view kDeferredWriteBackpressureEvent =
    "history-deferred-write-backpressure";

// data_folder(environment) / "history.db".
std::filesystem::path history_database_path(
    const halvern_diagnostics::EnvironmentLookup& environment);

// The one-time switch of an existing file to incremental auto-vacuum.
struct AutoVacuumMigration {
  std::uint64_t store_bytes_before = 0;  // 0 when the size could not be read
  std::uint64_t store_bytes_after = 0;
  std::uint64_t elapsed_millis = 0;
  friend bool operator==(const AutoVacuumMigration&, const AutoVacuumMigration&) = default;
};

// Applies the journal, sync, busy-timeout and auto-vacuum settings and the schema to
// one open connection. Returns the migration when the file was not yet in incremental
// auto-vacuum mode; errors are the failing step's prefix ("WAL: ", "synchronous: ",
// "busy_timeout: ", "auto_vacuum query: ", "auto_vacuum set: ",
// "auto_vacuum migration VACUUM: ", "schema: ") and SQLite's message. path serves only
// to measure the file around the migration.
std::expected<std::optional<AutoVacuumMigration>, std::string> configure_connection(
    SqliteConnection& db, const std::filesystem::path& path);

// The blob envelope: version 2 as two little-endian bytes, then the compact binary
// snapshot; one allocation of the exact size.
std::vector<std::uint8_t> encode_snapshot_blob(const halvern_model::SystemSnapshot& snapshot);

// Reads a row's blob: format_version 2 or more skips a two-byte prefix unexamined,
// lower versions hold the binary snapshot from the first byte. Errors start
// "enveloped snapshot: " or "plain snapshot: " and carry the decoder's text.
std::expected<halvern_model::SystemSnapshot, std::string> decode_snapshot_blob(
    std::span<const std::uint8_t> blob, std::int64_t format_version);

class HistoryStore {
 public:
  // Opens (creating, mode 0600, with missing folders 0700) the database at path,
  // configures the read connection, and starts the writer thread once its own
  // connection is ready. A store_every_n of 0 counts as 1. Errors: "open <path>: ..."
  // for a file that cannot be created or opened (a link, a FIFO or a folder in the
  // database's or its -wal/-shm files' place included), "not a history database:
  // <path>" for another program's database (left as it is, mode included), the
  // configuration texts above, or the writer's failure to open or configure its
  // connection.
  static std::expected<HistoryStore, std::string> open(const std::filesystem::path& path,
                                                       std::uint32_t store_every_n);

  HistoryStore(HistoryStore&&) noexcept = default;
  HistoryStore& operator=(HistoryStore&&) noexcept = default;
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;
  // Waits for every queued write, stops the writer thread, closes both connections.
  ~HistoryStore() = default;

  // Attaches (or replaces) the diagnostics store; the first call reports a migration
  // that open performed ("history-migration-applied").
  void set_diagnostics(halvern_diagnostics::DiagnosticsStore diagnostics);

  // Queues a copy of every store_every_n-th snapshot.
  void maybe_store(const halvern_model::SystemSnapshot& snapshot);
  // Queues a copy now (a snapshot whose store was deferred).
  void store_immediately(const halvern_model::SystemSnapshot& snapshot);
  // Copies and queues the snapshot unless 64 writes are pending; a refusal copies
  // nothing and is reported as a warn event of event_type.
  void enqueue_store(const halvern_model::SystemSnapshot& snapshot, std::string_view event_type);

  std::uint64_t pending_writes() const { return writer_.pending_writes(); }
  // Blocks until the writer has run every command sent so far.
  WriterReply flush() { return writer_.flush(); }
  // Deletes every snapshot and quarantine row; reports "history-cleared" on success.
  WriterReply clear_all();

  // Absolute path of the database file.
  const std::filesystem::path& path() const { return path_; }
  std::uint32_t store_every_n() const { return store_every_n_; }
  HistoryWriter& writer() { return writer_; }
  // The owner's connection, for reads, quarantine moves and maintenance.
  SqliteConnection& read_connection() { return read_; }
  const std::optional<halvern_diagnostics::DiagnosticsStore>& diagnostics() const {
    return diagnostics_;
  }

 private:
  HistoryStore() = default;

  std::filesystem::path path_;
  // Declared before the writer so it closes after the writer thread has been joined.
  SqliteConnection read_;
  HistoryWriter writer_;
  std::optional<AutoVacuumMigration> pending_migration_;
  std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics_;
  std::uint32_t store_every_n_ = 1;
  std::uint32_t store_counter_ = 0;
};

}  // namespace halvern_persistence
