// halvern/persistence/history_records.h
//
// What the history store hands out besides snapshots: one stored row, the position a
// page read stopped at, a range summary, and the maintenance policy and report. The
// summary and the report are declared records, so the engine interface and the
// reports encode them with the model's encoders.
//
//   auto page = store.load_range_page(start, end, std::nullopt, 100);
//   while (page && page->next) {
//     page = store.load_range_page(start, end, page->next, 100);   // older rows
//   }
//
//   std::string text = halvern_model::to_json_text(*store.range_summary(start, end));
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "halvern/model/record.h"
#include "halvern/model/system_snapshot.h"

namespace halvern_persistence {

// One row of the snapshots table as the page query reads it.
struct StoredSnapshotRow {
  std::int64_t id = 0;
  std::int64_t captured_at_millis = 0;
  std::int64_t sequence = 0;
  std::int64_t format_version = 0;
  std::optional<std::vector<std::uint8_t>> binary_blob;
  std::optional<std::string> json_blob;
  friend bool operator==(const StoredSnapshotRow&, const StoredSnapshotRow&) = default;
};

// A position in the newest-first order of (captured_at_millis, id): a page that starts
// at a cursor holds only rows strictly older than it. Rows sharing a capture time are
// told apart by their id, so no row is skipped or repeated across a page cut.
struct HistoryCursor {
  std::int64_t captured_at_millis = 0;
  std::int64_t id = std::numeric_limits<std::int64_t>::min();

  // Every row captured strictly before the time, whatever its id. Times past the i64
  // range are held at its largest value.
  [[nodiscard]] static HistoryCursor before_millis(std::uint64_t captured_at_millis) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return {static_cast<std::int64_t>(captured_at_millis < kMax ? captured_at_millis : kMax),
            std::numeric_limits<std::int64_t>::min()};
  }
  friend bool operator==(const HistoryCursor&, const HistoryCursor&) = default;
};

// One page of a range, oldest first. `next` is present after a full page (as many rows
// read as the limit, whether returned, quarantined or skipped): the cursor of the
// oldest row read, where the next older page starts. Absent when the range is done.
struct HistoryPage {
  std::vector<halvern_model::SystemSnapshot> snapshots;
  std::optional<HistoryCursor> next;
};

// Sizes of the database file and its "-wal" file, each 0 when missing or unreadable.
struct HistoryFileSizes {
  std::uint64_t store_bytes = 0;
  std::uint64_t wal_bytes = 0;
  friend bool operator==(const HistoryFileSizes&, const HistoryFileSizes&) = default;
};

struct HistoryRangeSummary {
  std::uint64_t range_count = 0;              // rows with start <= captured_at <= end
  std::optional<std::int64_t> oldest_millis;  // absent for an empty range
  std::optional<std::int64_t> newest_millis;
  std::uint64_t snapshot_count = 0;  // every row of snapshots
  std::uint64_t quarantine_count = 0;
  std::uint64_t store_bytes = 0;
  std::uint64_t wal_bytes = 0;
  std::optional<std::uint64_t> store_modified_millis;
  std::optional<std::uint64_t> wal_modified_millis;  // absent without a "-wal" file
  std::uint64_t pending_writes = 0;
  friend bool operator==(const HistoryRangeSummary&, const HistoryRangeSummary&) = default;
};
HALVERN_RECORD(HistoryRangeSummary,
               required("range_count", &Self::range_count),
               none_if_absent("oldest_millis", &Self::oldest_millis),
               none_if_absent("newest_millis", &Self::newest_millis),
               required("snapshot_count", &Self::snapshot_count),
               required("quarantine_count", &Self::quarantine_count),
               required("store_bytes", &Self::store_bytes),
               required("wal_bytes", &Self::wal_bytes),
               none_if_absent("store_modified_millis", &Self::store_modified_millis),
               none_if_absent("wal_modified_millis", &Self::wal_modified_millis),
               required("pending_writes", &Self::pending_writes));

// Retention, triggers and caps of a maintenance run; the defaults are the engine's.
struct HistoryMaintenancePolicy {
  std::uint64_t retention_window_millis = 43'200'000;           // 12 h
  std::uint64_t emergency_retention_window_millis = 10'800'000;  // 3 h
  std::uint64_t target_store_bytes = 402'653'184;               // 384 MiB
  std::uint64_t emergency_store_bytes = 1'073'741'824;          // 1 GiB
  std::uint64_t target_wal_bytes = 33'554'432;                  // 32 MiB
  std::uint64_t target_snapshot_count = 2'000;
  std::uint64_t aggressive_snapshot_count = 3'000;
  std::uint64_t hard_snapshot_cap = 5'000;
  std::uint64_t aggressive_quarantine_rows = 64;
  std::uint64_t hard_quarantine_cap = 128;
  friend bool operator==(const HistoryMaintenancePolicy&, const HistoryMaintenancePolicy&) =
      default;
};

struct HistoryMaintenanceReport {
  std::uint64_t store_bytes_before = 0;  // at the start of the first storage step
  std::uint64_t wal_bytes_before = 0;
  std::uint64_t store_bytes_after = 0;
  std::uint64_t wal_bytes_after = 0;
  bool checkpointed = false;  // the checkpoint batch completed
  bool vacuumed = false;      // a full VACUUM completed
  std::uint64_t pruned_rows = 0;
  // "manual-request" for an aggressive storage run, else the policy's reasons joined
  // with ","; absent when the run was not aggressive.
  std::optional<std::string> aggressive_reason;
  bool cancelled = false;
  std::uint64_t elapsed_millis = 0;
  friend bool operator==(const HistoryMaintenanceReport&, const HistoryMaintenanceReport&) =
      default;
};
HALVERN_RECORD(HistoryMaintenanceReport,
               required("store_bytes_before", &Self::store_bytes_before),
               required("wal_bytes_before", &Self::wal_bytes_before),
               required("store_bytes_after", &Self::store_bytes_after),
               required("wal_bytes_after", &Self::wal_bytes_after),
               required("checkpointed", &Self::checkpointed),
               required("vacuumed", &Self::vacuumed),
               required("pruned_rows", &Self::pruned_rows),
               none_if_absent("aggressive_reason", &Self::aggressive_reason),
               required("cancelled", &Self::cancelled),
               required("elapsed_millis", &Self::elapsed_millis));

// Whether an aggressive storage run rebuilds the file with a full VACUUM: at least one
// page, a WAL of at most 64 MiB, at least a quarter of the pages free, and at least
// 128 MiB reclaimable (the free share of the file size). Negative free counts read 0.
[[nodiscard]] bool should_vacuum(std::int64_t page_count, std::int64_t free_pages,
                                 std::uint64_t store_bytes, std::uint64_t wal_bytes);

// The rows kept under size pressure: min(count - 1, max(120, count * target / size)),
// the product taken in 128 bits. Meant for count > 120 and size > target.
[[nodiscard]] std::uint64_t size_pressure_snapshot_cap(std::uint64_t final_count,
                                                       std::uint64_t target_store_bytes,
                                                       std::uint64_t store_bytes_after);

}  // namespace halvern_persistence
