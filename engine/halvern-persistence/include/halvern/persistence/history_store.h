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
//   auto recent = store->load_range(now - 3'600'000, now);
//   auto report = store->maintain_with_policy(HistoryMaintenancePolicy{});
//
// The store has one owner at a time; it is not safe to call from two threads at once.
#pragma once

#include <atomic>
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
#include "halvern/persistence/history_records.h"
#include "halvern/persistence/history_writer.h"
#include "halvern/persistence/sqlite.h"

namespace halvern_persistence {

inline constexpr std::string_view kHistoryDatabaseFileName = "history.db";
// Store commands allowed to wait for the writer; further hand-offs are refused.
inline constexpr std::uint64_t kMaxPendingWrites = 64;

inline constexpr std::string_view kWriteBackpressureEvent = "history-write-backpressure";
inline constexpr std::string_view kDeferredWriteBackpressureEvent =
    "history-deferred-write-backpressure";

// data_folder(environment) / "history.db".
std::filesystem::path history_database_path(
    const halvern_diagnostics::EnvironmentLookup& environment);

// Modification time of a file in whole milliseconds since the epoch (the u64 maximum
// beyond it); nothing when it cannot be read or lies before the epoch.
std::optional<std::uint64_t> file_modified_millis(const std::filesystem::path& path);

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
[[nodiscard]] std::expected<std::optional<AutoVacuumMigration>, std::string> configure_connection(
    SqliteConnection& db, const std::filesystem::path& path);

// The engine keeps every fifth published snapshot.
inline constexpr std::uint32_t kEngineStoreEveryN = 5;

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
  [[nodiscard]] static std::expected<HistoryStore, std::string> open(const std::filesystem::path& path,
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
  // Snapshots the writer failed to insert since the store opened (each also reported
  // as a "history-write-failed" event); for the engine's runtime metrics.
  std::uint64_t failed_writes() const { return writer_.failed_writes(); }
  // Blocks until the writer has run every command sent so far.
  [[nodiscard]] WriterReply flush() { return writer_.flush(); }
  // Deletes every snapshot and quarantine row; reports "history-cleared" on success.
  [[nodiscard]] WriterReply clear_all();

  // ---- Reads (history_reads.cpp) ----
  //
  // Each read first flushes the writer, so it sees every snapshot handed off before it.
  // Times are Unix milliseconds, held at the i64 maximum.

  // The newest 500 snapshots of [start, end], oldest first.
  [[nodiscard]] std::expected<std::vector<halvern_model::SystemSnapshot>, std::string>
  load_range(std::uint64_t start_millis, std::uint64_t end_millis);

  // One snapshot per hour of [start, end]: the first row of each captured_at_millis /
  // 3600000 bucket by (captured_at_millis, id), for the newest max(max_points, 1)
  // buckets, oldest first. Spans longer than the newest 500 rows reach back as far as
  // the store keeps. A bucket whose first row does not decode is left out (the paged
  // reads move such rows aside); no event. Errors: the flush's text, or "prepare: ",
  // "query: ", "row: " with SQLite's text.
  [[nodiscard]] std::expected<std::vector<halvern_model::SystemSnapshot>, std::string>
  load_hourly(std::uint64_t start_millis, std::uint64_t end_millis, std::uint32_t max_points);

  // Up to max(limit, 1) rows of [start, end] older than `before` (all of the range when
  // absent), newest first by (captured_at_millis, id), returned oldest first. A row that
  // fails to decode moves to the quarantine table (reported once, then never read
  // again); a row with neither blob is skipped and kept. Every call reports a load
  // event. Errors: the flush's text, or "prepare: ", "query: ", "row: ",
  // "quarantine insert: ", "quarantine delete: " with SQLite's text; moves made before
  // a failure stay.
  [[nodiscard]] std::expected<HistoryPage, std::string> load_range_page(
      std::uint64_t start_millis, std::uint64_t end_millis, std::optional<HistoryCursor> before,
      std::uint32_t limit);

  // Counts of the range and of both tables, file sizes and times, pending writes. No
  // event. Errors: "range summary: ", "snapshot count: ", "quarantine count: ".
  [[nodiscard]] std::expected<HistoryRangeSummary, std::string> range_summary(
      std::uint64_t start_millis, std::uint64_t end_millis);

  HistoryFileSizes store_file_sizes() const;
  // Free pages of the database ("pragma freelist_count: " on failure).
  [[nodiscard]] std::expected<std::uint64_t, std::string> freelist_pages();

  // ---- Maintenance (history_maintenance.cpp) ----
  //
  // A run reports itself as a HistoryMaintenanceReport; every deletion is its own
  // writer request, so a cancelled or failed run keeps the work done before it stopped.
  // The cancel flag belongs to the caller, which may raise it from any thread; while a
  // batch runs, a watcher thread interrupts it within about 20 ms.

  // Checkpoint, optimize, incremental vacuum; when aggressive, a full VACUUM if much of
  // the file is free. Emits "history-maintained" unless cancelled.
  [[nodiscard]] std::expected<HistoryMaintenanceReport, std::string> maintain_storage(
      bool aggressive);
  // Retention, triggers, caps and storage steps; emits "history-retention-maintained"
  // unless cancelled.
  [[nodiscard]] std::expected<HistoryMaintenanceReport, std::string> maintain_with_policy(
      const HistoryMaintenancePolicy& policy);
  [[nodiscard]] std::expected<HistoryMaintenanceReport, std::string>
  maintain_with_policy_cancellable(const HistoryMaintenancePolicy& policy,
                                   const std::atomic<bool>& cancel);
  // The two runs with an optional flag (nullptr: not cancellable).
  [[nodiscard]] std::expected<HistoryMaintenanceReport, std::string> maintain_storage_inner(
      bool aggressive, const std::atomic<bool>* cancel);
  [[nodiscard]] std::expected<HistoryMaintenanceReport, std::string> maintain_with_policy_inner(
      const HistoryMaintenancePolicy& policy, const std::atomic<bool>* cancel);
  // Runs a batch of fixed statements on the read connection, watched by the flag when
  // one is given. True when it was cancelled (before it started, or interrupted); a
  // failure that is not a cancellation reads "<label>: " and SQLite's text.
  [[nodiscard]] std::expected<bool, std::string> execute_batch_cancellable(
      const char* sql, const std::atomic<bool>* cancel, std::string_view label);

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

  // Moves a row that failed to decode into the quarantine table: an insert, then the
  // delete from snapshots, two autocommit statements.
  [[nodiscard]] std::expected<void, std::string> quarantine_row(const StoredSnapshotRow& row,
                                                                std::string_view reason);
  void emit_load_event(std::uint64_t start_millis, std::uint64_t end_millis,
                       std::uint64_t loaded_count, std::uint64_t quarantined_rows,
                       const std::optional<std::string>& quarantine_reason,
                       const std::optional<std::string>& error) const;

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
