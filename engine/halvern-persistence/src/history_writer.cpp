/*
 * Runs one thread per HistoryWriter that owns its own SQLite connection and carries out history
 * commands in the order the channel delivers them. Snapshots are handed over without waiting for
 * the write, while flush, prune, trim and clear carry a reply channel and block until the thread
 * answers or the channel closes. Both sides share the backlog count, the count of lost snapshots
 * and the diagnostics sink. spawn returns a writer only after the thread has configured its
 * connection, and stop lets queued work finish before it joins the thread.
 */
#include "halvern/persistence/history_writer.h"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "halvern/diagnostics/event.h"
#include "halvern/diagnostics/log_file.h"
#include "halvern/persistence/history_store.h"
#include "halvern/platform/saturating.h"
#include "history_internal.h"

namespace halvern_persistence {

// Held by shared_ptr on both sides, so it outlives whichever ends first. The counters guard no
// other data, which is why relaxed ordering is enough for them.
struct WriterShared {
  // Snapshots handed over and not yet finished, including the one being written. HistoryStore
  // compares it with kMaxPendingWrites before handing over another.
  std::atomic<std::uint64_t> pending{0};
  std::atomic<std::uint64_t> failed_writes{0};
  std::mutex diagnostics_mutex;  // guards diagnostics only
  // Empty until set_diagnostics is called; a write that fails before then is counted but emits no
  // event.
  std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics;
};

namespace {

using halvern_platform::kReceiveClosedError;
using halvern_platform::kSendClosedError;
using halvern_platform::make_channel;
using halvern_platform::Sender;

constexpr std::string_view kQueuePrefix = "history writer queue: ";

// json_blob is not listed, so it stays NULL in rows written here.
constexpr const char* kInsertSql =
    "INSERT INTO snapshots (captured_at_millis, sequence, format_version, binary_blob) "
    "VALUES (?1, ?2, ?3, ?4)";
// The comparison is strict: a row captured exactly at the cutoff stays.
constexpr const char* kPruneSnapshotsSql = "DELETE FROM snapshots WHERE captured_at_millis < ?1";
constexpr const char* kPruneQuarantineSql =
    "DELETE FROM snapshot_quarantine WHERE captured_at_millis < ?1";
// Ranks rows newest first, with the higher id winning a tie, skips the first ?1 and deletes the
// rest. LIMIT -1 means no limit and is there because SQLite accepts OFFSET only after a LIMIT.
// With 5 rows and ?1 = 2, the 3 oldest go.
constexpr const char* kKeepLatestSnapshotsSql =
    "DELETE FROM snapshots WHERE id IN (SELECT id FROM snapshots "
    "ORDER BY captured_at_millis DESC, id DESC LIMIT -1 OFFSET ?1)";
constexpr const char* kKeepLatestQuarantineSql =
    "DELETE FROM snapshot_quarantine WHERE id IN (SELECT id FROM snapshot_quarantine "
    "ORDER BY captured_at_millis DESC, id DESC LIMIT -1 OFFSET ?1)";
constexpr const char* kClearSnapshotsSql = "DELETE FROM snapshots";
constexpr const char* kClearQuarantineSql = "DELETE FROM snapshot_quarantine";

using detail::saturating_i64;
using detail::with_prefix;

// Lowers the counter by one, held at 0 so a stray decrement never wraps it into a
// permanent backpressure.
void lower_pending(std::atomic<std::uint64_t>& pending) {
  std::uint64_t current = pending.load(std::memory_order_relaxed);
  // A failed exchange reloads current, so the check against 0 is repeated on the fresh value.
  while (current > 0 &&
         !pending.compare_exchange_weak(current, current - 1, std::memory_order_relaxed)) {
  }
}

// Raises a counter by one, held at its largest value.
std::uint64_t raise_saturating(std::atomic<std::uint64_t>& counter) {
  std::uint64_t current = counter.load(std::memory_order_relaxed);
  while (!counter.compare_exchange_weak(current, halvern_platform::saturating_increment(current),
                                        std::memory_order_relaxed)) {
  }
  // current still holds the value before the exchange, so the sum is formed again: 4 is replaced
  // by 5 and 5 is returned, even if another thread has raised the counter since.
  return halvern_platform::saturating_increment(current);
}

// A snapshot that could not be stored is lost for good: count it where the engine can
// see it, and say why.
void report_failed_write(WriterShared& shared, const halvern_model::SystemSnapshot& snapshot,
                         const std::string& error) {
  // Counted before anything that can return early or throw, so the loss shows in failed_writes
  // even without an event.
  const std::uint64_t failed = raise_saturating(shared.failed_writes);
  std::optional<halvern_diagnostics::DiagnosticsStore> diagnostics;
  {
    // Only the copy is made under the lock; emitting happens after its release, so a slow emit
    // does not hold up set_diagnostics.
    std::lock_guard lock(shared.diagnostics_mutex);
    diagnostics = shared.diagnostics;
  }
  if (!diagnostics) return;
  diagnostics->emit(
      halvern_diagnostics::DiagnosticsEvent::builder(
          halvern_diagnostics::DiagnosticsLevel::Error,
          halvern_diagnostics::DiagnosticsSubsystem::Persistence, kWriteFailedEvent,
          "Failed to write a snapshot to the persisted history.")
          .field("captured_at_millis", snapshot.captured_at_millis)
          .field("sequence", snapshot.sequence)
          .field("failed_writes", failed)
          .field("error", error)
          .build());
}

// ---- Writer thread -------------------------------------------------------------------

class WriterSession {
 public:
  WriterSession(SqliteConnection db, std::shared_ptr<WriterShared> shared)
      : db_(std::move(db)), shared_(std::move(shared)) {}

  // False when the loop must end.
  bool execute(HistoryCommand& command) {
    // The type held by the variant picks the run overload, so a new command type does not compile
    // until it has one.
    return std::visit([&](auto& c) { return run(c); }, command);
  }

 private:
  // Returns true even after a failure: a bad write costs one snapshot, not the thread. Exceptions
  // stop here because one that escaped would reach writer_main and end the loop.
  bool run(history_command::Store& c) {
    std::optional<std::string> error;
    try {
      if (auto stored = store_snapshot(db_, insert_, c.snapshot); !stored) {
        error = std::move(stored.error());
      }
    } catch (const std::exception& e) {
      error = with_prefix("insert: ", e.what());
    } catch (...) {
      error = "insert: failed";
    }
    if (error) {
      try {
        report_failed_write(*shared_, c.snapshot, *error);
      } catch (...) {
        // The count is already raised; an event that cannot be built is not worth the
        // writer thread.
      }
    }
    // Lowered after success and failure alike; skipping it on one path would leave the backlog
    // count too high.
    lower_pending(shared_->pending);
    c.snapshot = {};  // free the copy before waiting for the next command
    return true;
  }

  bool run(history_command::Flush& c) {
    // Nothing is left to do here, since the stores queued earlier have already run. The reply is a
    // success even if some of them failed; those show only in failed_writes.
    c.reply.send(WriterReply{});
    return true;
  }

  // The reply is the sum over both tables, so 3 snapshots and 2 quarantine rows give 5. The
  // deletes are separate statements: an error from the second does not bring back rows the first
  // removed.
  bool run(history_command::Prune& c) {
    c.reply.send(guarded("prune: ", [&]() -> WriterCountReply {
      auto first = delete_with(kPruneSnapshotsSql, c.cutoff_millis);
      if (!first) return first;
      auto second = delete_with(kPruneQuarantineSql, c.cutoff_millis);
      if (!second) return second;
      return *first + *second;
    }));
    return true;
  }

  bool run(history_command::PruneKeepLatest& c) {
    c.reply.send(guarded("prune keep latest: ", [&]() {
      // SQLite takes a signed 64-bit value. A plain cast of a huge keep could turn negative, which
      // SQLite treats as offset 0, and every row would be deleted.
      return delete_with(kKeepLatestSnapshotsSql, saturating_i64(c.keep));
    }));
    return true;
  }

  bool run(history_command::TrimQuarantineKeepLatest& c) {
    c.reply.send(guarded("trim quarantine keep latest: ", [&]() {
      return delete_with(kKeepLatestQuarantineSql, saturating_i64(c.keep));
    }));
    return true;
  }

  bool run(history_command::Clear& c) {
    // Starts out as success; only a failing step replaces it. Quarantine is not touched when
    // clearing the snapshots fails.
    WriterReply reply;
    try {
      if (auto done = db_.exec(kClearSnapshotsSql); !done) {
        reply = std::unexpected(with_prefix("clear snapshots: ", done.error()));
      } else if (auto rest = db_.exec(kClearQuarantineSql); !rest) {
        reply = std::unexpected(with_prefix("clear quarantine: ", rest.error()));
      }
    } catch (const std::exception& e) {
      reply = std::unexpected(with_prefix("clear snapshots: ", e.what()));
    }
    // Stores queued behind this command may still lower the count afterwards; lower_pending stops
    // at 0, so they cannot wrap it.
    shared_->pending.store(0, std::memory_order_relaxed);
    c.reply.send(std::move(reply));
    return true;
  }

  bool run(history_command::Shutdown&) { return false; }

  // Runs a one-parameter DELETE; the error is SQLite's message, unprefixed.
  WriterCountReply delete_with(const char* sql, std::int64_t value) {
    auto stmt = db_.prepare(sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind_int64(1, value);
    if (auto done = stmt->run(); !done) return std::unexpected(std::move(done.error()));
    // Must be read before another statement changes rows on this connection, as it reports on the
    // latest one only.
    return db_.changes();
  }

  // Puts the operation's name before the error and turns a standard exception into an error reply,
  // so the waiting caller gets a reason and the loop goes on.
  template <class F>
  WriterCountReply guarded(std::string_view prefix, F&& body) {
    try {
      auto result = body();
      if (!result) return std::unexpected(with_prefix(prefix, result.error()));
      return result;
    } catch (const std::exception& e) {
      return std::unexpected(with_prefix(prefix, e.what()));
    }
  }

  // Declared before insert_ on purpose: members are destroyed in reverse order, so the statement
  // is finalized before its connection closes.
  SqliteConnection db_;
  SqliteStatement insert_;
  std::shared_ptr<WriterShared> shared_;
};

using ReadyPromise = std::promise<std::expected<void, std::string>>;

void writer_main(halvern_platform::Receiver<HistoryCommand> commands,
                 std::shared_ptr<WriterShared> shared, std::filesystem::path path,
                 ReadyPromise ready) {
  // Linux allows 15 characters in a thread name; this one has 14. A longer name would be refused
  // and the thread left with its old one.
  pthread_setname_np(pthread_self(), "history-writer");
  // A promise can be fulfilled only once. The flag is set before each set_value so that the
  // handlers below do not try a second time, which would throw out of the thread and end the
  // process.
  bool announced = false;
  try {
    auto db = SqliteConnection::open_file(path);
    if (!db) {
      announced = true;
      ready.set_value(std::unexpected(detail::open_error_text(path, db.error())));
      return;
    }
    // Needed although HistoryStore::open configured the file already: synchronous and busy_timeout
    // belong to a connection, not to the file. A migration reported here is dropped; the store
    // keeps the one from its own connection.
    if (auto configured = configure_connection(*db, path); !configured) {
      announced = true;
      ready.set_value(std::unexpected(std::move(configured.error())));
      return;
    }
    WriterSession session(std::move(*db), std::move(shared));
    announced = true;
    ready.set_value({});
    while (auto command = commands.recv()) {
      if (!session.execute(*command)) break;
    }
  } catch (const std::exception& e) {
    if (!announced) ready.set_value(std::unexpected(with_prefix("history writer: ", e.what())));
  } catch (...) {
    if (!announced) ready.set_value(std::unexpected(std::string("history writer: failed")));
  }
  // Leaving closes the receiver (later sends fail) and then the connection.
}

// The only reply sender travels inside the command. If the command is destroyed unanswered, the
// channel closes and recv returns empty instead of waiting forever. A refused send is reported
// under kQueuePrefix, a lost reply under the operation's own prefix.
template <class Reply, class Command>
Reply request(const Sender<HistoryCommand>& sender, std::string_view prefix, Command command,
              halvern_platform::Receiver<Reply>& replies) {
  if (!sender.send(HistoryCommand(std::move(command)))) {
    return std::unexpected(with_prefix(kQueuePrefix, kSendClosedError));
  }
  auto reply = replies.recv();
  if (!reply) return std::unexpected(with_prefix(prefix, kReceiveClosedError));
  return std::move(*reply);
}

}  // namespace

// ---- store_snapshot --------------------------------------------------------------------

std::expected<void, std::string> store_snapshot(SqliteConnection& db, SqliteStatement& insert,
                                                const halvern_model::SystemSnapshot& snapshot) {
  std::vector<std::uint8_t> blob;
  try {
    blob = halvern_model::encode_stored_snapshot(snapshot);
  } catch (const std::exception& e) {
    return std::unexpected(with_prefix("serialize snapshot: ", e.what()));
  }
  // Prepared on the first store and kept by the caller for later ones. If preparing fails, insert
  // stays empty and the next store tries again.
  if (!insert) {
    auto prepared = db.prepare(kInsertSql);
    if (!prepared) return std::unexpected(with_prefix("insert: ", prepared.error()));
    insert = std::move(*prepared);
  }
  insert.bind_int64(1, saturating_i64(snapshot.captured_at_millis));
  insert.bind_int64(2, saturating_i64(snapshot.sequence));
  insert.bind_int64(3, halvern_model::kStoredSnapshotFormatVersion);
  insert.bind_blob(4, blob);
  // The result is kept until after the reset, so the blob is released on the failure path too.
  auto done = insert.run();
  insert.reset();  // releases the blob binding before the buffer goes
  if (!done) return std::unexpected(with_prefix("insert: ", done.error()));
  return {};
}

// ---- HistoryWriter ---------------------------------------------------------------------

std::expected<HistoryWriter, std::string> HistoryWriter::spawn(std::filesystem::path path) {
  auto [sender, receiver] = make_channel<HistoryCommand>();
  HistoryWriter writer;
  writer.sender_ = std::move(sender);
  ReadyPromise ready;
  // The future has to be taken before the promise moves into the thread.
  auto ready_result = ready.get_future();
  try {
    writer.thread_ = std::thread(writer_main, std::move(receiver), writer.shared_, std::move(path),
                                 std::move(ready));
  } catch (const std::system_error& e) {
    return std::unexpected(with_prefix("history writer thread: ", e.what()));
  }
  // The store is only worth having once the writer can write: wait for its connection.
  auto outcome = ready_result.get();
  // The thread is already on its way out. Joining it here leaves nothing joinable, so the
  // destructor's stop returns at once.
  if (!outcome) {
    writer.thread_.join();
    return std::unexpected(std::move(outcome.error()));
  }
  return writer;
}

HistoryWriter::HistoryWriter() : shared_(std::make_shared<WriterShared>()) {}

// The running thread is not disturbed, as it has its own hold on the shared state. The source is
// left without thread or shared state, so its destructor does nothing and its counters read 0.
HistoryWriter::HistoryWriter(HistoryWriter&& other) noexcept
    : sender_(std::move(other.sender_)),
      shared_(std::move(other.shared_)),
      thread_(std::move(other.thread_)) {}

HistoryWriter& HistoryWriter::operator=(HistoryWriter&& other) noexcept {
  if (this != &other) {
    // Assigning over a std::thread that is still joinable ends the process, so the old thread is
    // finished first.
    stop();
    sender_ = std::move(other.sender_);
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

HistoryWriter::~HistoryWriter() {
  stop();
}

// Blocks until the queue is worked off: the flush waits for the stores before it, then Shutdown
// ends the loop. Both results are ignored because a thread that has already ended still has to be
// joined. A second call returns at the first check.
void HistoryWriter::stop() {
  if (!thread_.joinable()) return;
  (void)flush();
  (void)sender_.send(HistoryCommand(history_command::Shutdown{}));
  thread_.join();
  sender_ = {};
}

bool HistoryWriter::send_store(halvern_model::SystemSnapshot snapshot) {
  // Raised before the send: the thread could otherwise finish the store first, lower a count of 0
  // without effect, and leave the later raise standing for good.
  if (shared_) shared_->pending.fetch_add(1, std::memory_order_relaxed);
  return sender_.send(HistoryCommand(history_command::Store{std::move(snapshot)}));
}

WriterReply HistoryWriter::flush() {
  auto [tx, rx] = make_channel<WriterReply>();
  return request<WriterReply>(sender_,
                              "history writer flush: ", history_command::Flush{std::move(tx)}, rx);
}

WriterCountReply HistoryWriter::prune(std::int64_t cutoff_millis) {
  auto [tx, rx] = make_channel<WriterCountReply>();
  return request<WriterCountReply>(
      sender_, "history writer prune: ", history_command::Prune{cutoff_millis, std::move(tx)}, rx);
}

// A keep of 0 is raised to 1, so the newest snapshot survives this call.
WriterCountReply HistoryWriter::prune_keep_latest(std::uint64_t keep) {
  auto [tx, rx] = make_channel<WriterCountReply>();
  return request<WriterCountReply>(
      sender_, "history writer prune_keep_latest: ",
      history_command::PruneKeepLatest{std::max<std::uint64_t>(keep, 1), std::move(tx)}, rx);
}

WriterCountReply HistoryWriter::trim_quarantine_keep_latest(std::uint64_t keep) {
  auto [tx, rx] = make_channel<WriterCountReply>();
  return request<WriterCountReply>(
      sender_, "history writer trim_quarantine_keep_latest: ",
      history_command::TrimQuarantineKeepLatest{std::max<std::uint64_t>(keep, 1), std::move(tx)},
      rx);
}

// Snapshots handed over before this call are written and then deleted; those handed over after it
// are kept.
WriterReply HistoryWriter::clear() {
  auto [tx, rx] = make_channel<WriterReply>();
  return request<WriterReply>(sender_,
                              "history writer clear: ", history_command::Clear{std::move(tx)}, rx);
}

// A momentary value, since the thread may lower it right after the load. A moved-from writer
// reports 0.
std::uint64_t HistoryWriter::pending_writes() const {
  return shared_ ? shared_->pending.load(std::memory_order_relaxed) : 0;
}

std::uint64_t HistoryWriter::failed_writes() const {
  return shared_ ? shared_->failed_writes.load(std::memory_order_relaxed) : 0;
}

// May be called while the thread is running; a failed write picks up whichever store is set when
// it is reported.
void HistoryWriter::set_diagnostics(halvern_diagnostics::DiagnosticsStore diagnostics) {
  if (!shared_) return;
  std::lock_guard lock(shared_->diagnostics_mutex);
  shared_->diagnostics = std::move(diagnostics);
}

}  // namespace halvern_persistence
