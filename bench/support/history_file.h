// bench/support/history_file.h
//
// Fills a history database the way the store keeps it, fast: the store creates the
// schema, then one transaction on a plain connection inserts every encoded row.
//
//   halvern_bench::fill_history_file(path, rows, [](auto& snapshot, std::int64_t i) {
//     snapshot.captured_at_millis = start + i * step;
//   }, make_snapshot(300, 2));
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "halvern/persistence/persistence.h"

namespace halvern_bench {

inline void check_sqlite(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// Inserts rows copies of snapshot, each changed by vary(snapshot, i) before encoding.
// The schema comes from opening a store on path once (rows written every 5th).
template <class Vary>
void fill_history_file(const std::filesystem::path& path, std::int64_t rows, Vary vary,
                       halvern_model::SystemSnapshot snapshot) {
  {
    auto store = halvern_persistence::HistoryStore::open(path, 5);
    if (!store) throw std::runtime_error(store.error());
  }
  sqlite3* db = nullptr;
  check_sqlite(sqlite3_open(path.c_str(), &db), db, "open");
  check_sqlite(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* insert = nullptr;
  check_sqlite(sqlite3_prepare_v2(db,
                                  "INSERT INTO snapshots (captured_at_millis, sequence, format_version, "
                                  "binary_blob) VALUES (?1, ?2, 2, ?3)",
                                  -1, &insert, nullptr),
               db, "prepare");
  for (std::int64_t i = 0; i < rows; ++i) {
    vary(snapshot, i);
    const auto blob = halvern_model::encode_stored_snapshot(snapshot);
    sqlite3_bind_int64(insert, 1, static_cast<std::int64_t>(snapshot.captured_at_millis));
    sqlite3_bind_int64(insert, 2, static_cast<std::int64_t>(snapshot.sequence));
    sqlite3_bind_blob64(insert, 3, blob.data(), blob.size(), SQLITE_STATIC);
    check_sqlite(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  check_sqlite(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), db,
               "commit");
  sqlite3_close_v2(db);
}

}  // namespace halvern_bench
