// halvern/persistence/history_writer.h
//
// The history writer: one thread with its own connection that runs every change to
// the history database, in the order the store's owner asked for them. Snapshots are
// handed off without waiting; every other request blocks until the writer replies.
//
//   auto writer = HistoryWriter::spawn("/home/u/.local/share/Halvern/history.db");
//   writer->send_store(snapshot_copy);          // the writer inserts it later
//   writer->flush();                            // every earlier command has run
//   auto deleted = writer->prune_keep_latest(2000);
//
// A snapshot whose insert fails is counted (failed_writes) and reported as an error
// event; the writer goes on with the next command. Dropping the writer flushes, asks the
// thread to stop and joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "halvern/diagnostics/store.h"
#include "halvern/model/system_snapshot.h"
#include "halvern/platform/channel.h"
#include "halvern/persistence/sqlite.h"

namespace halvern_persistence {

using WriterReply = std::expected<void, std::string>;
using WriterCountReply = std::expected<std::uint64_t, std::string>;

namespace history_command {
// An owned copy of a published snapshot, to be inserted as one row.
struct Store {
  halvern_model::SystemSnapshot snapshot;
};
struct Flush {
  halvern_platform::Sender<WriterReply> reply;
};
// Deletes snapshot and quarantine rows captured strictly before the cutoff.
struct Prune {
  std::int64_t cutoff_millis = 0;
  halvern_platform::Sender<WriterCountReply> reply;
};
// Keeps the newest `keep` snapshot rows (by capture time, then id).
struct PruneKeepLatest {
  std::uint64_t keep = 1;
  halvern_platform::Sender<WriterCountReply> reply;
};
// Keeps the newest `keep` quarantine rows.
struct TrimQuarantineKeepLatest {
  std::uint64_t keep = 1;
  halvern_platform::Sender<WriterCountReply> reply;
};
// Empties both tables and zeroes the pending-writes counter.
struct Clear {
  halvern_platform::Sender<WriterReply> reply;
};
struct Shutdown {};
}  // namespace history_command

using HistoryCommand =
    std::variant<history_command::Store, history_command::Flush, history_command::Prune,
                 history_command::PruneKeepLatest, history_command::TrimQuarantineKeepLatest,
                 history_command::Clear, history_command::Shutdown>;

// Inserts one snapshot row in its blob envelope (format version 2) on the writer's
// connection. `insert` caches the prepared statement across calls; pass an empty one
// the first time. Errors: "serialize snapshot: ..." or "insert: ..." with SQLite's text.
[[nodiscard]] std::expected<void, std::string> store_snapshot(
    SqliteConnection& db, SqliteStatement& insert, const halvern_model::SystemSnapshot& snapshot);

inline constexpr std::string_view kWriteFailedEvent = "history-write-failed";

// State the owner shares with the writer thread: the counters and the diagnostics store
// the thread reports failed inserts to.
struct WriterShared;

class HistoryWriter {
 public:
  // A writer with no thread: every request fails as if the thread had ended.
  HistoryWriter();

  // Starts the writer thread on the database at path (absolute) and waits until it
  // has opened and configured its own connection. A thread that cannot do so ends,
  // and spawn returns its error ("open <path>: ..." or the configuration step's text);
  // a thread that cannot be started gives "history writer thread: ...".
  [[nodiscard]] static std::expected<HistoryWriter, std::string> spawn(
      std::filesystem::path path);

  HistoryWriter(HistoryWriter&& other) noexcept;
  HistoryWriter& operator=(HistoryWriter&& other) noexcept;
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;
  // Flushes, sends Shutdown and joins; returns at once when the thread has ended.
  ~HistoryWriter();

  // Raises the pending-writes counter and queues the copy. False when the thread has
  // ended: the copy is dropped and the counter keeps its raise.
  [[nodiscard]] bool send_store(halvern_model::SystemSnapshot snapshot);

  // Each blocks until the writer has run every command sent before it.
  [[nodiscard]] WriterReply flush();
  [[nodiscard]] WriterCountReply prune(std::int64_t cutoff_millis);
  // A keep of 0 keeps 1.
  [[nodiscard]] WriterCountReply prune_keep_latest(std::uint64_t keep);
  [[nodiscard]] WriterCountReply trim_quarantine_keep_latest(std::uint64_t keep);
  [[nodiscard]] WriterReply clear();

  // Store commands handed off and not yet run (relaxed: a gauge, guards nothing).
  std::uint64_t pending_writes() const;
  // Store commands whose insert failed, since the writer started (saturating).
  std::uint64_t failed_writes() const;
  // Where the thread reports a failed insert ("history-write-failed", error level);
  // replaces an earlier store. Without one, failures are only counted.
  void set_diagnostics(halvern_diagnostics::DiagnosticsStore diagnostics);

 private:
  void stop();

  halvern_platform::Sender<HistoryCommand> sender_;
  std::shared_ptr<WriterShared> shared_;
  std::thread thread_;
};

}  // namespace halvern_persistence
