// Maintenance of the history store: retention, row caps, checkpoint and vacuum, each
// run reported as a HistoryMaintenanceReport and, when it finished, as an event.
#include <chrono>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/persistence/history_store.h"
#include "halvern/platform/saturating.h"
#include "halvern/time/time.h"
#include "history_internal.h"

namespace halvern_persistence {

namespace {

using detail::saturating_i64;
using detail::with_prefix;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCheckpointBatch =
    "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA optimize; PRAGMA incremental_vacuum;";
constexpr std::string_view kCheckpointLabel = "checkpoint history store";
constexpr std::string_view kVacuumLabel = "vacuum history store";

// A larger WAL puts the vacuum off: in WAL mode VACUUM writes the rebuilt database through the log
// and would make it larger still.
constexpr std::uint64_t kVacuumMaxWalBytes = 67'108'864;           // 64 MiB
// The ratio and the byte floor below must both be met: a small file that is half empty is left as
// it is, and so is a huge one with a low share of free pages.
constexpr double kVacuumMinFreeRatio = 0.25;
constexpr std::uint64_t kVacuumMinReclaimableBytes = 134'217'728;  // 128 MiB
// Used twice: size pressure applies above this count, and the cap it then computes does not go
// below it, so size pressure leaves at least 120 snapshots however large the file is.
constexpr std::uint64_t kSizePressureMinRows = 120;
constexpr std::uint64_t kWarnWalBytes = 33'554'432;  // 32 MiB, whatever the policy says
constexpr std::uint64_t kWarnElapsedMillis = 5'000;
// Bounds two delays: how late a raised flag is noticed, and how long the watcher's destructor
// waits for its thread to wake.
constexpr auto kWatcherPoll = std::chrono::milliseconds(20);

using halvern_time::kMillisPerHour;

// A null flag stands for a run that cannot be cancelled.
bool raised(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load();
}

// The steady clock does not run backwards, so the difference is not negative and the cast to
// unsigned keeps its value.
std::uint64_t elapsed_since(Clock::time_point started) {
  const auto elapsed = Clock::now() - started;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Rows older than the window, measured back from the newest row but never from a time
// after now: one row stamped in the future by a wrong clock must not make every real
// row look old.
std::int64_t retention_cutoff(std::int64_t newest, std::uint64_t window_millis) {
  const std::int64_t now = saturating_i64(halvern_time::now_millis());
  // The window may be anything up to the u64 maximum, so the difference is taken in 128 bits. With
  // newest at 5000, now at 4000 and a window of 1000 the cutoff is 3000; a window of 9000 would
  // give -5000 and is held at 0.
  const __int128 cutoff = static_cast<__int128>(std::min(newest, now)) - window_millis;
  return cutoff > 0 ? static_cast<std::int64_t>(cutoff) : 0;
}

// Joins reasons with commas in the order they arise, as in "store-bytes,wal-bytes". A string still
// empty at the end becomes an absent reason in the report.
void add_reason(std::string& reasons, std::string_view reason) {
  if (!reasons.empty()) reasons += ',';
  reasons += reason;
}

// What the storage step of a later stage adds to the run's report; the "before" sizes
// stay those of the first step.
void merge_storage_step(HistoryMaintenanceReport& report, const HistoryMaintenanceReport& step) {
  // These two flags tell whether it happened in any step of the run, so a later step without a
  // vacuum does not hide an earlier one. The cancel flag and the sizes describe the latest step.
  report.checkpointed = report.checkpointed || step.checkpointed;
  report.vacuumed = report.vacuumed || step.vacuumed;
  report.cancelled = step.cancelled;
  report.store_bytes_after = step.store_bytes_after;
  report.wal_bytes_after = step.wal_bytes_after;
}

// Interrupts the read connection while a batch runs once the cancel flag is raised.
// SQLite drops an interrupt that falls between two statements of a batch, so it is
// repeated every poll until the batch is over.
class BatchWatcher {
 public:
  // The thread uses both references, so the connection and the flag must outlive the watcher. It
  // starts in the constructor body, after done_ has been initialised.
  BatchWatcher(const SqliteConnection& db, const std::atomic<bool>& cancel) {
    try {
      thread_ = std::thread([this, &db, &cancel] {
        while (!done_.load()) {
          if (cancel.load()) db.interrupt();
          std::this_thread::sleep_for(kWatcherPoll);
        }
      });
    } catch (const std::system_error&) {
      // No thread: the batch runs unwatched and the flag is looked at after it.
    }
  }
  // The join is what ends the interrupts: once it returns, the thread no longer touches the
  // connection or the flag. The thread may be asleep, so this can wait for about one poll even
  // after a very short batch.
  ~BatchWatcher() {
    done_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // The thread holds the address of this object, so a copied or moved watcher would leave it
  // reading the wrong done_.
  BatchWatcher(const BatchWatcher&) = delete;
  BatchWatcher& operator=(const BatchWatcher&) = delete;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

// Weighs both the share of free pages and the bytes they stand for. With 100 of 400 pages free the
// ratio is 0.25: a store of 512 MiB has 128 MiB to reclaim and just passes, while one of 400 MiB
// has 100 MiB and does not.
bool should_vacuum(std::int64_t page_count, std::int64_t free_pages, std::uint64_t store_bytes,
                   std::uint64_t wal_bytes) {
  // A page count of zero would otherwise be the divisor below.
  if (page_count < 1 || wal_bytes > kVacuumMaxWalBytes) return false;
  const double free_ratio =
      static_cast<double>(std::max<std::int64_t>(free_pages, 0)) / static_cast<double>(page_count);
  if (free_ratio < kVacuumMinFreeRatio) return false;
  const double reclaimable = free_ratio * static_cast<double>(store_bytes);
  // Converting a double beyond the u64 range is undefined behaviour, so it is clamped first. As a
  // double the literal rounds to 2^64, and >= catches that value too.
  const std::uint64_t reclaimable_bytes =
      reclaimable >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                            : static_cast<std::uint64_t>(reclaimable);
  return reclaimable_bytes >= kVacuumMinReclaimableBytes;
}

// Scales the row count by target size over actual size, as if rows were equally large: 1000 rows
// in 400 MiB with a target of 100 MiB give 250. The result is raised to 120 if lower, then held to
// one less than the count, so 50 rows give 49 and a caller that applies the cap has a row to
// delete.
std::uint64_t size_pressure_snapshot_cap(std::uint64_t final_count,
                                         std::uint64_t target_store_bytes,
                                         std::uint64_t store_bytes_after) {
  if (final_count == 0) return 0;
  // The product of two u64 values can need 128 bits. An actual size of zero skips the division and
  // leaves the product as the share.
  const unsigned __int128 product =
      static_cast<unsigned __int128>(final_count) * target_store_bytes;
  const unsigned __int128 share =
      store_bytes_after == 0 ? product : product / store_bytes_after;
  const std::uint64_t scaled = share > std::numeric_limits<std::uint64_t>::max()
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : static_cast<std::uint64_t>(share);
  return std::min(final_count - 1, std::max(kSizePressureMinRows, scaled));
}

// Returns true if the batch was cancelled, false if it ran to its end, and an error for another
// failure. A flag raised too late to stop the last statement does not turn a completed batch into
// a cancelled one.
std::expected<bool, std::string> HistoryStore::execute_batch_cancellable(
    const char* sql, const std::atomic<bool>* cancel, std::string_view label) {
  if (raised(cancel)) return true;
  std::expected<void, std::string> outcome;
  {
    std::optional<BatchWatcher> watcher;
    // A run without a flag starts no thread.
    if (cancel != nullptr) watcher.emplace(read_, *cancel);
    outcome = read_.exec(sql);
  }  // the watcher has ended: no interrupt can reach a later statement's start
  if (outcome) return false;
  // An interrupted statement comes back as an error, so a failure while the flag is up is taken as
  // the cancel and its text is dropped.
  if (raised(cancel)) return true;
  return std::unexpected(with_prefix(with_prefix(label, ": "), outcome.error()));
}

// Aggressive means that a vacuum may be considered; should_vacuum still decides.
std::expected<HistoryMaintenanceReport, std::string> HistoryStore::maintain_storage(
    bool aggressive) {
  return maintain_storage_inner(aggressive, nullptr);
}

std::expected<HistoryMaintenanceReport, std::string> HistoryStore::maintain_with_policy(
    const HistoryMaintenancePolicy& policy) {
  return maintain_with_policy_inner(policy, nullptr);
}

// The flag may be raised from another thread during the run. It is not used after the return,
// because each watcher joins its thread before its batch call ends.
std::expected<HistoryMaintenanceReport, std::string>
HistoryStore::maintain_with_policy_cancellable(const HistoryMaintenancePolicy& policy,
                                               const std::atomic<bool>& cancel) {
  return maintain_with_policy_inner(policy, &cancel);
}

std::expected<HistoryMaintenanceReport, std::string> HistoryStore::maintain_storage_inner(
    bool aggressive, const std::atomic<bool>* cancel) {
  const auto started = Clock::now();
  if (auto flushed = writer_.flush(); !flushed) return std::unexpected(std::move(flushed.error()));
  const auto before = store_file_sizes();

  HistoryMaintenanceReport report;
  report.store_bytes_before = before.store_bytes;
  report.wal_bytes_before = before.wal_bytes;
  // In a policy run this text is replaced by the reasons that run collected.
  if (aggressive) report.aggressive_reason = "manual-request";
  // A run that stops early reports the files as they are now.
  auto stopped = [&](bool checkpointed) {
    const auto now = store_file_sizes();
    report.store_bytes_after = now.store_bytes;
    report.wal_bytes_after = now.wal_bytes;
    report.checkpointed = checkpointed;
    report.vacuumed = false;
    report.cancelled = true;
    report.elapsed_millis = elapsed_since(started);
    return report;
  };

  // Nothing has run yet, so the sizes just measured serve as the after values too.
  if (raised(cancel)) {
    report.store_bytes_after = before.store_bytes;
    report.wal_bytes_after = before.wal_bytes;
    report.cancelled = true;
    report.elapsed_millis = elapsed_since(started);
    return report;
  }

  auto checkpoint = execute_batch_cancellable(kCheckpointBatch, cancel, kCheckpointLabel);
  if (!checkpoint) return std::unexpected(std::move(checkpoint.error()));
  // The batch counts as a whole: cancelled in one of its later statements, it is reported as not
  // checkpointed.
  if (*checkpoint) return stopped(false);

  bool vacuumed = false;
  if (aggressive) {
    // Both counts are read after the batch, whose incremental vacuum may already have given free
    // pages back.
    auto pages = read_.query_int64("PRAGMA page_count");
    if (!pages) return std::unexpected(with_prefix("pragma page_count: ", pages.error()));
    auto free_pages = read_.query_int64("PRAGMA freelist_count");
    if (!free_pages) {
      return std::unexpected(with_prefix("pragma freelist_count: ", free_pages.error()));
    }
    // Measured again because the checkpoint may have shrunk the WAL; the earlier figure could hold
    // the vacuum back for a log that is gone.
    const auto sizes = store_file_sizes();
    if (should_vacuum(*pages, *free_pages, sizes.store_bytes, sizes.wal_bytes)) {
      // The checkpoint batch is complete from here on, so a cancel still reports it as done.
      if (raised(cancel)) return stopped(true);
      auto vacuum = execute_batch_cancellable("VACUUM;", cancel, kVacuumLabel);
      if (!vacuum) return std::unexpected(std::move(vacuum.error()));
      if (*vacuum) return stopped(true);
      vacuumed = true;
    }
  }

  const auto after = store_file_sizes();
  report.store_bytes_after = after.store_bytes;
  report.wal_bytes_after = after.wal_bytes;
  report.checkpointed = true;
  report.vacuumed = vacuumed;
  report.pruned_rows = 0;
  report.cancelled = false;
  report.elapsed_millis = elapsed_since(started);
  // Cancelled and failed steps have returned by now, hence the fixed values for checkpointed and
  // cancelled. A policy run emits this once per finished storage step, besides its own event.
  if (diagnostics_) {
    diagnostics_->emit(DiagnosticsEvent::builder(DiagnosticsLevel::Info,
                                                 DiagnosticsSubsystem::Persistence,
                                                 "history-maintained",
                                                 "Ran persisted history maintenance.")
                           .field("aggressive", aggressive)
                           .field("checkpointed", true)
                           .field("vacuumed", vacuumed)
                           .field("store_bytes_before", report.store_bytes_before)
                           .field("wal_bytes_before", report.wal_bytes_before)
                           .field("store_bytes_after", report.store_bytes_after)
                           .field("wal_bytes_after", report.wal_bytes_after)
                           .field("cancelled", false)
                           .field("elapsed_millis", report.elapsed_millis)
                           .build());
  }
  return report;
}

// The order of stages is retention, first storage step, emergency retention, snapshot caps,
// quarantine cap. Emergency retention and the snapshot caps judge by the sizes the latest storage
// step left. Deletions already made are not undone here by a later cancel or error: a cancel
// returns their count in the report, an error returns its text alone.
std::expected<HistoryMaintenanceReport, std::string> HistoryStore::maintain_with_policy_inner(
    const HistoryMaintenancePolicy& policy, const std::atomic<bool>* cancel) {
  using halvern_platform::saturating_add;
  const auto started = Clock::now();
  if (auto flushed = writer_.flush(); !flushed) return std::unexpected(std::move(flushed.error()));
  const auto start_sizes = store_file_sizes();

  // The report until the first storage step replaces it.
  HistoryMaintenanceReport report;
  report.store_bytes_before = report.store_bytes_after = start_sizes.store_bytes;
  report.wal_bytes_before = report.wal_bytes_after = start_sizes.wal_bytes;
  std::string reasons;
  std::uint64_t pruned = 0;
  // Needed after each storage step as well as at the end: a step's report carries its own elapsed
  // time, a zero row count and perhaps "manual-request", which give way here to the values of the
  // whole run.
  auto finish_fields = [&]() {
    report.pruned_rows = pruned;
    report.aggressive_reason =
        reasons.empty() ? std::nullopt : std::optional<std::string>(reasons);
    report.elapsed_millis = elapsed_since(started);
  };
  // The report built so far, with what has been deleted and why.
  auto cancelled = [&]() {
    finish_fields();
    report.cancelled = true;
    return report;
  };
  if (raised(cancel)) return cancelled();

  auto quarantine_count = read_.query_int64("SELECT COUNT(*) FROM snapshot_quarantine");
  if (!quarantine_count) {
    return std::unexpected(with_prefix("quarantine count: ", quarantine_count.error()));
  }
  auto snapshot_count = read_.query_int64("SELECT COUNT(*) FROM snapshots");
  if (!snapshot_count) {
    return std::unexpected(with_prefix("snapshot count: ", snapshot_count.error()));
  }
  // MAX over an empty table is NULL and arrives as an empty optional; both retention stages are
  // then skipped.
  auto newest = read_.query_optional_int64("SELECT MAX(captured_at_millis) FROM snapshots");
  if (!newest) return std::unexpected(with_prefix("max captured_at_millis: ", newest.error()));
  // These counts stay as they were at the start: the triggers, the quarantine cap and the final
  // event use them even after rows have gone.
  const std::uint64_t start_quarantine = std::max<std::int64_t>(*quarantine_count, 0);
  const std::uint64_t start_snapshots = std::max<std::int64_t>(*snapshot_count, 0);

  // Retention.
  if (*newest) {
    const std::int64_t cutoff = retention_cutoff(**newest, policy.retention_window_millis);
    // The flag is looked at before the delete, since prune is not given it.
    if (raised(cancel)) return cancelled();
    auto deleted = writer_.prune(cutoff);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    pruned = *deleted;
    // A pass that deleted nothing leaves no reason. The window is written in whole hours, so a
    // part of an hour is dropped.
    if (*deleted > 0) {
      add_reason(reasons, "retention-window>" +
                              std::to_string(policy.retention_window_millis / kMillisPerHour) +
                              "h");
    }
  }

  // Triggers, from the sizes and counts taken before the retention.
  bool aggressive = false;
  auto trigger = [&](bool holds, std::string_view reason) {
    if (!holds) return;
    aggressive = true;
    add_reason(reasons, reason);
  };
  // These tests use >=, so a store exactly at its target triggers an aggressive step, whereas the
  // later stages use > and leave it alone.
  trigger(start_sizes.store_bytes >= policy.target_store_bytes, "store-bytes");
  trigger(start_sizes.wal_bytes >= policy.target_wal_bytes, "wal-bytes");
  trigger(start_snapshots >= policy.aggressive_snapshot_count, "snapshot-count");
  trigger(start_quarantine >= policy.aggressive_quarantine_rows, "quarantine-rows");

  // The first storage step.
  {
    auto step = maintain_storage_inner(aggressive, cancel);
    if (!step) return std::unexpected(std::move(step.error()));
    // The step's report replaces the first one, so from here the "before" sizes are those measured
    // after the retention delete.
    report = std::move(*step);
    finish_fields();
    if (report.cancelled) return report;
  }
  // Another storage step after a later deletion, merged into the report.
  auto storage_again = [&]() -> std::expected<void, std::string> {
    // Passes true whatever the triggers said, so that pages freed by a later deletion are weighed
    // for a vacuum.
    auto step = maintain_storage_inner(true, cancel);
    if (!step) return std::unexpected(std::move(step.error()));
    merge_storage_step(report, *step);
    finish_fields();
    return {};
  };

  // Emergency retention while the file stays too large.
  if (report.store_bytes_after > policy.emergency_store_bytes && *newest) {
    const std::int64_t cutoff =
        retention_cutoff(**newest, policy.emergency_retention_window_millis);
    if (raised(cancel)) return cancelled();
    auto deleted = writer_.prune(cutoff);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    if (*deleted > 0) {
      pruned = saturating_add(pruned, *deleted);
      add_reason(reasons, "emergency-retention");
    }
    // Runs even if no row was deleted: the first step may not have been aggressive, and this one
    // may vacuum.
    if (auto again = storage_again(); !again) return std::unexpected(std::move(again.error()));
    if (report.cancelled) return report;
  }

  // Snapshot caps.
  auto final_count = read_.query_int64("SELECT COUNT(*) FROM snapshots");
  if (!final_count) {
    return std::unexpected(with_prefix("snapshot count after maintenance: ", final_count.error()));
  }
  const std::uint64_t count = std::max<std::int64_t>(*final_count, 0);
  const bool size_pressure =
      count > kSizePressureMinRows && report.store_bytes_after > policy.target_store_bytes;
  const std::uint64_t pressure_cap =
      size_pressure
          ? size_pressure_snapshot_cap(count, policy.target_store_bytes, report.store_bytes_after)
          : 0;
  // A store within these limits may hold more than target_snapshot_count rows; that target applies
  // once a size or the count has gone over.
  const bool over_target = report.store_bytes_after > policy.target_store_bytes ||
                           report.wal_bytes_after > policy.target_wal_bytes ||
                           count > policy.aggressive_snapshot_count;
  const bool over_target_count = over_target && count > policy.target_snapshot_count;
  // The policy's target wins when both caps apply: with 5000 rows, a target of 2000 and a scaled
  // cap of 1250, 2000 rows are kept.
  const std::uint64_t keep = over_target_count ? policy.target_snapshot_count : pressure_cap;
  // keep lies below count in either case: over_target_count requires it, and the scaled cap is at
  // most count - 1.
  if ((size_pressure || over_target_count) && count > keep) {
    // Deleting down to the cap is never left half-done by a cancel.
    auto deleted = writer_.prune_keep_latest(keep);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    pruned = saturating_add(pruned, *deleted);
    // If the two caps happen to be equal, the size reason is the one given.
    add_reason(reasons, size_pressure && keep == pressure_cap ? "size-pressure-snapshot-cap"
                                                              : "target-snapshot-cap");
    if (auto again = storage_again(); !again) return std::unexpected(std::move(again.error()));
    if (report.cancelled) return report;
  } else if (count > policy.hard_snapshot_cap) {
    // Reached when neither cap above applied; the hard cap bounds the row count whatever the file
    // sizes are.
    if (raised(cancel)) return cancelled();
    auto deleted = writer_.prune_keep_latest(policy.hard_snapshot_cap);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    pruned = saturating_add(pruned, *deleted);
    add_reason(reasons, "snapshot-hard-cap");
    if (auto again = storage_again(); !again) return std::unexpected(std::move(again.error()));
    if (report.cancelled) return report;
  }

  // Quarantine cap.
  if (start_quarantine > policy.hard_quarantine_cap) {
    if (raised(cancel)) return cancelled();
    auto deleted = writer_.trim_quarantine_keep_latest(policy.hard_quarantine_cap);
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    pruned = saturating_add(pruned, *deleted);
    add_reason(reasons, "quarantine-hard-cap");
  }

  finish_fields();
  // Rows in quarantine at the start are enough for a warning, even if they have just been trimmed.
  // The last test wants a WAL that is large and has not shrunk: with a WAL target of 64 MiB, 40
  // MiB before and after warns, while 90 MiB brought down to 40 MiB does not by itself.
  const bool warn = report.wal_bytes_after > policy.target_wal_bytes ||
                    report.elapsed_millis >= kWarnElapsedMillis || report.cancelled ||
                    start_quarantine > 0 ||
                    (report.wal_bytes_after >= kWarnWalBytes &&
                     report.wal_bytes_after >= report.wal_bytes_before);
  // Cancelled and failed runs have returned earlier, without this event.
  if (diagnostics_) {
    diagnostics_->emit(
        DiagnosticsEvent::builder(warn ? DiagnosticsLevel::Warn : DiagnosticsLevel::Info,
                                  DiagnosticsSubsystem::Persistence,
                                  "history-retention-maintained",
                                  "Applied persisted history retention and maintenance policy.")
            .field("store_bytes_before", report.store_bytes_before)
            .field("wal_bytes_before", report.wal_bytes_before)
            .field("store_bytes_after", report.store_bytes_after)
            .field("wal_bytes_after", report.wal_bytes_after)
            .field("pruned_rows", report.pruned_rows)
            .field("checkpointed", report.checkpointed)
            .field("vacuumed", report.vacuumed)
            .field("cancelled", report.cancelled)
            .field("elapsed_millis", report.elapsed_millis)
            .field("snapshot_count", start_snapshots)
            .field("quarantine_count", start_quarantine)
            .field("aggressive_reason", report.aggressive_reason.value_or("none"))
            .build());
  }
  return report;
}

}  // namespace halvern_persistence
