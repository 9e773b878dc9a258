// Reads of the history store: pages of a range with quarantine of rows that no longer
// decode, the range summary, file sizes and times, and the free-page count.
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <utility>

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

// Reads a time range as pages of snapshots, as one point per hour, or as a summary of counts,
// times and file sizes. These three flush the writer first and then query through read_. The paged
// read moves a row that does not decode into the quarantine table, so it also changes the store,
// and it reports its outcome as an event; the hourly read skips such a row and leaves it. Queries
// walk from the newest row back so that a limit keeps the newest, and the result is reversed to
// run oldest first. Range bounds are inclusive at both ends.
constexpr std::uint32_t kLoadRangeLimit = 500;

// Newest first by (captured_at_millis, id); the time index holds the row id after the
// time, so both orders walk it without a sort.
constexpr std::string_view kPageSql =
    "SELECT id, captured_at_millis, sequence, format_version, binary_blob, json_blob "
    "FROM snapshots WHERE captured_at_millis >= ?1 AND captured_at_millis <= ?2 "
    "ORDER BY captured_at_millis DESC, id DESC LIMIT ?3";
// Rows older than a cursor. ?2 is bound to min(end, cursor time), so the OR reads as
// "earlier time, or the cursor's time and a lower id", and SQLite seeks the index
// straight to the cursor instead of walking every newer row.
constexpr std::string_view kPageBeforeSql =
    "SELECT id, captured_at_millis, sequence, format_version, binary_blob, json_blob "
    "FROM snapshots WHERE captured_at_millis >= ?1 AND captured_at_millis <= ?2 "
    "AND (captured_at_millis < ?3 OR id < ?4) "
    "ORDER BY captured_at_millis DESC, id DESC LIMIT ?5";

// The first row of each hour by (time, id), for the newest ?3 hours of the range.
constexpr std::string_view kHourlySql =
    "SELECT id, captured_at_millis, format_version, binary_blob, json_blob FROM ("
    "SELECT id, captured_at_millis, format_version, binary_blob, json_blob, "
    "ROW_NUMBER() OVER (PARTITION BY captured_at_millis / 3600000 "
    "ORDER BY captured_at_millis, id) AS rank_in_hour "
    "FROM snapshots WHERE captured_at_millis >= ?1 AND captured_at_millis <= ?2) "
    "WHERE rank_in_hour = 1 ORDER BY captured_at_millis DESC, id DESC LIMIT ?3";

// Keeps both stored forms as they were and adds when and why the row was set aside.
constexpr std::string_view kQuarantineInsertSql =
    "INSERT INTO snapshot_quarantine (snapshot_id, captured_at_millis, sequence, "
    "format_version, quarantined_at_millis, reason, json_blob, binary_blob) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// Run after the insert above has succeeded, never before it.
constexpr std::string_view kQuarantineDeleteSql = "DELETE FROM snapshots WHERE id = ?1";

// An aggregate without GROUP BY gives exactly one row, even for an empty range, where the count is
// 0 and both times are NULL.
constexpr std::string_view kRangeSummarySql =
    "SELECT COUNT(*), MIN(captured_at_millis), MAX(captured_at_millis) FROM snapshots "
    "WHERE captured_at_millis >= ?1 AND captured_at_millis <= ?2";

// A bare cast would turn a negative value into a huge count; here it becomes 0.
std::uint64_t count_of(std::int64_t value) {
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

// The quarantine reason of a blob that does not decode names the form it was read as.
std::expected<halvern_model::SystemSnapshot, std::string> decode_blob(
    std::span<const std::uint8_t> blob, std::int64_t format_version) {
  auto decoded = halvern_model::decode_stored_snapshot(blob, format_version);
  if (decoded) return decoded;
  // A version equal to the constant already counts as enveloped.
  const std::string_view prefix = format_version >= halvern_model::kStoredSnapshotFormatVersion
                                      ? "enveloped snapshot: "
                                      : "plain snapshot: ";
  return std::unexpected(with_prefix(prefix, decoded.error()));
}

}  // namespace

// Gives no value if the file cannot be examined, as when there is no WAL file, or if its time lies
// before 1970.
std::optional<std::uint64_t> file_modified_millis(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  // Seconds and whole milliseconds are added in 128 bits, so the product cannot overflow before
  // the clamp below: 12 s and 345,678,901 ns give 12345.
  const unsigned __int128 millis =
      static_cast<unsigned __int128>(st.st_mtim.tv_sec) * 1000u +
      static_cast<unsigned __int128>(st.st_mtim.tv_nsec / 1'000'000);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return millis > kMax ? kMax : static_cast<std::uint64_t>(millis);
}

// A file that is missing or cannot be measured counts as 0 bytes, so a store without a WAL is not
// an error.
HistoryFileSizes HistoryStore::store_file_sizes() const {
  return {detail::file_size_or_zero(path_), detail::file_size_or_zero(detail::wal_path_of(path_))};
}

// Does not flush the writer first, unlike the range reads, so writes still pending are not forced
// out for this count.
std::expected<std::uint64_t, std::string> HistoryStore::freelist_pages() {
  auto pages = read_.query_int64("PRAGMA freelist_count");
  if (!pages) return std::unexpected(with_prefix("pragma freelist_count: ", pages.error()));
  return count_of(*pages);
}

// Returns what decodes among the newest 500 rows of the range. The page's cursor is dropped, so a
// caller that needs older rows has to use load_range_page. Undecodable rows are quarantined here
// too.
std::expected<std::vector<halvern_model::SystemSnapshot>, std::string> HistoryStore::load_range(
    std::uint64_t start_millis, std::uint64_t end_millis) {
  auto page = load_range_page(start_millis, end_millis, std::nullopt, kLoadRangeLimit);
  if (!page) return std::unexpected(std::move(page.error()));
  return std::move(page->snapshots);
}

// Keeps the first row of each clock hour that lies within the range: rows at 10:05, 10:40 and
// 11:10 give 10:05 and 11:10, but with a start of 10:30 the first point is 10:40. A row that does
// not decode leaves its hour without a point, with no second try at a later row, so the result can
// be shorter than max_points.
std::expected<std::vector<halvern_model::SystemSnapshot>, std::string> HistoryStore::load_hourly(
    std::uint64_t start_millis, std::uint64_t end_millis, std::uint32_t max_points) {
  if (auto flushed = writer_.flush(); !flushed) return std::unexpected(std::move(flushed.error()));
  auto stmt = read_.prepare(kHourlySql);
  if (!stmt) return std::unexpected(with_prefix("prepare: ", stmt.error()));
  stmt->bind_int64(1, saturating_i64(start_millis));
  stmt->bind_int64(2, saturating_i64(end_millis));
  // A limit of 0 is raised to 1, and the unsigned type rules out a negative LIMIT, which SQLite
  // would take as no limit.
  stmt->bind_int64(3, std::max<std::uint32_t>(max_points, 1));

  std::vector<halvern_model::SystemSnapshot> points;
  bool first_step = true;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) {
      // An error of the first step belongs to running the query, a later one to fetching a row.
      return std::unexpected(with_prefix(first_step ? "query: " : "row: ", has_row.error()));
    }
    first_step = false;
    if (!*has_row) break;
    const std::int64_t format_version = stmt->column_int64(2);
    // The binary form wins if both are present; the JSON form is not tried when the blob fails to
    // decode.
    if (!stmt->column_is_null(3)) {
      if (auto decoded = decode_blob(stmt->column_blob(3), format_version)) {
        points.push_back(std::move(*decoded));
      }
    } else if (!stmt->column_is_null(4)) {
      if (auto decoded = halvern_model::decode_snapshot_json_row(stmt->column_text(4))) {
        points.push_back(std::move(*decoded));
      }
    }
  }
  // The query gave the newest hours first so that its limit cuts the oldest ones; callers get them
  // in time order.
  std::reverse(points.begin(), points.end());
  return points;
}

// Reads one page, newest rows first, going back from the cursor if one is given. To walk a range,
// pass the next of one page as before of the following call until it is empty. A failure returns
// no snapshots, not even those already decoded.
std::expected<HistoryPage, std::string> HistoryStore::load_range_page(
    std::uint64_t start_millis, std::uint64_t end_millis, std::optional<HistoryCursor> before,
    std::uint32_t limit) {
  if (auto flushed = writer_.flush(); !flushed) return std::unexpected(std::move(flushed.error()));
  // With a limit of 0 the row count would equal the limit at once, so at least one row is asked
  // for.
  const std::int64_t row_limit = std::max<std::uint32_t>(limit, 1);

  auto fail = [&](std::string error, std::uint64_t loaded, std::uint64_t quarantined)
      -> std::expected<HistoryPage, std::string> {
    // Failures from the prepare onwards pass through here and leave an error event; a failed flush
    // above returns without one.
    emit_load_event(start_millis, end_millis, loaded, quarantined, std::nullopt, error);
    return std::unexpected(std::move(error));
  };

  auto stmt = read_.prepare(before ? kPageBeforeSql : kPageSql);
  if (!stmt) return fail(with_prefix("prepare: ", stmt.error()), 0, 0);
  const std::int64_t start = saturating_i64(start_millis);
  const std::int64_t end = saturating_i64(end_millis);
  stmt->bind_int64(1, start);
  if (before) {
    // With a cursor at time 1000 and id 7, the page goes on with ids below 7 at time 1000 and then
    // with earlier times, so rows that share a time are neither repeated nor skipped.
    stmt->bind_int64(2, std::min(end, before->captured_at_millis));
    stmt->bind_int64(3, before->captured_at_millis);
    stmt->bind_int64(4, before->id);
    stmt->bind_int64(5, row_limit);
  } else {
    stmt->bind_int64(2, end);
    stmt->bind_int64(3, row_limit);
  }

  HistoryPage page;
  std::uint64_t quarantined = 0;
  std::optional<std::string> first_reason;
  std::int64_t rows_read = 0;
  std::optional<HistoryCursor> oldest_read;
  for (;;) {
    auto has_row = stmt->step();
    if (!has_row) {
      // The first step runs the query; later ones fetch its rows.
      return fail(with_prefix(rows_read == 0 ? "query: " : "row: ", has_row.error()), 0, 0);
    }
    if (!*has_row) break;
    // Counts rows that fail to decode as well, because the query's limit counts them too; the
    // number of snapshots alone could not tell whether the page was full.
    ++rows_read;
    const std::int64_t id = stmt->column_int64(0);
    const std::int64_t captured_at = stmt->column_int64(1);
    const std::int64_t format_version = stmt->column_int64(3);
    // Noted before decoding, so a bad row moves the cursor on as well. The cursor holds plain
    // values, and so it still works after its row has gone to quarantine.
    oldest_read = HistoryCursor{captured_at, id};

    std::optional<std::string> reason;
    // As in the hourly read, the blob is preferred and a failing blob does not fall back to JSON.
    if (!stmt->column_is_null(4)) {
      auto decoded = decode_blob(stmt->column_blob(4), format_version);
      if (decoded) {
        page.snapshots.push_back(std::move(*decoded));
      } else {
        reason = std::move(decoded.error());
      }
    } else if (!stmt->column_is_null(5)) {
      auto decoded = halvern_model::decode_snapshot_json_row(stmt->column_text(5));
      if (decoded) {
        page.snapshots.push_back(std::move(*decoded));
      } else {
        reason = with_prefix("json deserialize: ", decoded.error());
      }
    }
    // A row with neither form holds nothing to read or to set aside: it stays.
    if (!reason) continue;

    // The row gets its own copy of the blob, since memory SQLite hands out for a column is valid
    // only until the statement moves on. Both forms are carried over, including the one that was
    // not tried.
    StoredSnapshotRow row;
    row.id = id;
    row.captured_at_millis = captured_at;
    row.sequence = stmt->column_int64(2);
    row.format_version = format_version;
    if (!stmt->column_is_null(4)) {
      const auto blob = stmt->column_blob(4);
      row.binary_blob.emplace(blob.begin(), blob.end());
    }
    if (!stmt->column_is_null(5)) row.json_blob = stmt->column_text(5);
    // If the move fails, the whole page fails, but rows quarantined earlier in this loop stay
    // moved.
    if (auto moved = quarantine_row(row, *reason); !moved) {
      return fail(std::move(moved.error()), page.snapshots.size(), quarantined);
    }
    quarantined = halvern_platform::saturating_increment(quarantined);
    // The event names the first reason alone; the rest show up just in the count.
    if (!first_reason) first_reason = std::move(reason);
  }
  stmt = SqliteStatement();  // ends the read before the event measures the files

  std::reverse(page.snapshots.begin(), page.snapshots.end());
  // A full page is taken to mean that more may follow. If the range holds exactly as many rows as
  // the limit, the next page comes back empty and without a cursor; with a limit of 3 and one bad
  // row, two snapshots and a cursor are returned.
  if (rows_read == row_limit) page.next = oldest_read;
  emit_load_event(start_millis, end_millis, page.snapshots.size(), quarantined, first_reason,
                  std::nullopt);
  return page;
}

// Moves one row by copying it first and deleting it second: a failed insert leaves the row where
// it was, and a failed delete leaves it in both tables, so it is not lost. Both statements run on
// read_, which therefore has to be able to write.
std::expected<void, std::string> HistoryStore::quarantine_row(const StoredSnapshotRow& row,
                                                              std::string_view reason) {
  {
    auto insert = read_.prepare(kQuarantineInsertSql);
    if (!insert) return std::unexpected(with_prefix("quarantine insert: ", insert.error()));
    insert->bind_int64(1, row.id);
    insert->bind_int64(2, row.captured_at_millis);
    insert->bind_int64(3, row.sequence);
    insert->bind_int64(4, row.format_version);
    insert->bind_int64(5, saturating_i64(halvern_time::now_millis()));
    insert->bind_text(6, reason);
    // An absent form is stored as NULL and not as an empty value, so the copy still tells which
    // forms the row had.
    if (row.json_blob) {
      insert->bind_text(7, *row.json_blob);
    } else {
      insert->bind_null(7);
    }
    if (row.binary_blob) {
      insert->bind_blob(8, *row.binary_blob);
    } else {
      insert->bind_null(8);
    }
    if (auto done = insert->run(); !done) {
      return std::unexpected(with_prefix("quarantine insert: ", done.error()));
    }
  }
  auto remove = read_.prepare(kQuarantineDeleteSql);
  if (!remove) return std::unexpected(with_prefix("quarantine delete: ", remove.error()));
  remove->bind_int64(1, row.id);
  if (auto done = remove->run(); !done) {
    return std::unexpected(with_prefix("quarantine delete: ", done.error()));
  }
  return {};
}

// An error outranks quarantined rows in the choice of level and event type, yet the quarantined
// count is still reported alongside it.
void HistoryStore::emit_load_event(std::uint64_t start_millis, std::uint64_t end_millis,
                                   std::uint64_t loaded_count, std::uint64_t quarantined_rows,
                                   const std::optional<std::string>& quarantine_reason,
                                   const std::optional<std::string>& error) const {
  // Returns before the files are measured, so a store without diagnostics pays nothing for them.
  if (!diagnostics_) return;
  DiagnosticsLevel level = DiagnosticsLevel::Info;
  std::string_view type = "history-loaded";
  std::string_view message = "Loaded persisted history range.";
  if (error) {
    level = DiagnosticsLevel::Error;
    type = "history-load-failed";
    message = "Failed to load persisted history range.";
  } else if (quarantined_rows > 0) {
    level = DiagnosticsLevel::Warn;
    type = "history-loaded-with-quarantine";
    message = "Loaded history after quarantining incompatible persisted rows.";
  }
  const auto sizes = store_file_sizes();
  auto builder =
      DiagnosticsEvent::builder(level, DiagnosticsSubsystem::Persistence, type, message)
          .field("start_millis", start_millis)
          .field("end_millis", end_millis)
          .field("loaded_count", loaded_count)
          .field("quarantined_rows", quarantined_rows)
          .field("store_bytes", sizes.store_bytes)
          .field("wal_bytes", sizes.wal_bytes)
          .field("pending_writes", pending_writes());
  // These two fields are left out when there is nothing to say, not sent empty.
  if (quarantine_reason) builder.field("quarantine_reason", *quarantine_reason);
  if (error) builder.field("error", *error);
  diagnostics_->emit(std::move(builder).build());
}

// range_count and the two times cover the given range; the snapshot and quarantine counts cover
// their whole tables. Nothing is decoded, so rows that could not be read are counted like the
// others.
std::expected<HistoryRangeSummary, std::string> HistoryStore::range_summary(
    std::uint64_t start_millis, std::uint64_t end_millis) {
  if (auto flushed = writer_.flush(); !flushed) return std::unexpected(std::move(flushed.error()));
  HistoryRangeSummary summary;
  {
    // The block ends this statement before the further counts and file sizes are taken.
    auto stmt = read_.prepare(kRangeSummarySql);
    if (!stmt) return std::unexpected(with_prefix("range summary: ", stmt.error()));
    stmt->bind_int64(1, saturating_i64(start_millis));
    stmt->bind_int64(2, saturating_i64(end_millis));
    auto row = stmt->step();
    if (!row) return std::unexpected(with_prefix("range summary: ", row.error()));
    if (!*row) return std::unexpected(std::string("range summary: the query returned no row"));
    summary.range_count = count_of(stmt->column_int64(0));
    // An empty range gives NULL here, and the field is left unset rather than read as time 0.
    if (!stmt->column_is_null(1)) summary.oldest_millis = stmt->column_int64(1);
    if (!stmt->column_is_null(2)) summary.newest_millis = stmt->column_int64(2);
  }
  auto snapshots = read_.query_int64("SELECT COUNT(*) FROM snapshots");
  if (!snapshots) return std::unexpected(with_prefix("snapshot count: ", snapshots.error()));
  summary.snapshot_count = count_of(*snapshots);
  auto quarantine = read_.query_int64("SELECT COUNT(*) FROM snapshot_quarantine");
  if (!quarantine) return std::unexpected(with_prefix("quarantine count: ", quarantine.error()));
  summary.quarantine_count = count_of(*quarantine);

  // Taken after the queries, so the sizes may already include writes made since the flush.
  const auto sizes = store_file_sizes();
  summary.store_bytes = sizes.store_bytes;
  summary.wal_bytes = sizes.wal_bytes;
  summary.pending_writes = pending_writes();
  summary.store_modified_millis = file_modified_millis(path_);
  // Stays empty when there is no WAL file, which sets that case apart from a WAL of 0 bytes.
  summary.wal_modified_millis = file_modified_millis(detail::wal_path_of(path_));
  return summary;
}

}  // namespace halvern_persistence
