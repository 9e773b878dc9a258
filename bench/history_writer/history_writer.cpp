// The history writer's throughput for the generated 400-entity snapshot (400 entities,
// six components each, about 2.3 MB enveloped), beside the physical reference: the same
// enveloped blob INSERTed with one prepared statement on a bare connection (WAL and
// synchronous NORMAL, the store's durability, but no auto-vacuum), in the same run.
// The writer's rate counts the owner's deep copy and hand-off, the envelope encoding
// and the insert on the writer thread, and the flush after every 32 hand-offs; the run
// ends with the writer's rate as a ratio of the raw rate. The copy, the encoding and
// store_snapshot without the thread are measured on their own, to show where the
// difference goes.
//
//   history_writer --benchmark_min_time=3            # files under $TMPDIR, else /tmp
//   TMPDIR=/dev/shm history_writer                   # without the disk
//
// Both tables are emptied now and then, outside the timed part, so the file stays
// small; the temporary folder is removed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "temp_folder.h"
#include "timing_reporter.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/persistence/persistence.h"

namespace {

using namespace halvern_persistence;

constexpr int kBatch = 32;      // hand-offs per flush, under the 64-write limit
constexpr int kEmptyEvery = 8;  // iterations between two clean-ups of the file

const halvern_model::SystemSnapshot& snapshot() {
  static const auto s = halvern_model::testing::make_snapshot(400, 6);
  return s;
}

using halvern_bench::TempFolder;

void BM_RawInsert(benchmark::State& state) {
  TempFolder folder;
  sqlite3* db = nullptr;
  const auto path = (folder.path() / "raw.db").string();
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
               "CREATE TABLE snapshots (id INTEGER PRIMARY KEY AUTOINCREMENT, "
               "captured_at_millis INTEGER NOT NULL, sequence INTEGER NOT NULL, "
               "format_version INTEGER NOT NULL DEFAULT 1, json_blob TEXT, binary_blob BLOB);"
               "CREATE INDEX idx_snapshots_time ON snapshots(captured_at_millis);",
               nullptr, nullptr, nullptr);
  const auto blob = halvern_model::encode_stored_snapshot(snapshot());
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO snapshots (captured_at_millis, sequence, format_version, "
                     "binary_blob) VALUES (?1, ?2, ?3, ?4)",
                     -1, &insert, nullptr);
  std::int64_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i, ++n) {
      sqlite3_bind_int64(insert, 1, 1'765'000'000'000 + n);
      sqlite3_bind_int64(insert, 2, n);
      sqlite3_bind_int64(insert, 3, 2);
      sqlite3_bind_blob64(insert, 4, blob.data(), blob.size(), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) {
        state.SkipWithError(sqlite3_errmsg(db));
        break;
      }
      sqlite3_reset(insert);
    }
    if (n % (kBatch * kEmptyEvery) == 0) {
      state.PauseTiming();
      sqlite3_exec(db, "DELETE FROM snapshots; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr,
                   nullptr);
      state.ResumeTiming();
    }
  }
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetBytesProcessed(state.iterations() * kBatch * static_cast<std::int64_t>(blob.size()));
  state.counters["blob_bytes"] = static_cast<double>(blob.size());
  state.counters["inserts_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate);
}

void BM_WriterStore(benchmark::State& state) {
  TempFolder folder;
  auto store = HistoryStore::open(folder.path() / "history.db", 1);
  if (!store) {
    state.SkipWithError(store.error().c_str());
    return;
  }
  std::int64_t n = 0;
  auto s = snapshot();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i, ++n) {
      s.captured_at_millis = 1'765'000'000'000 + static_cast<std::uint64_t>(n);
      s.sequence = static_cast<std::uint64_t>(n);
      store->store_immediately(s);
    }
    if (auto flushed = store->flush(); !flushed) {
      state.SkipWithError(flushed.error().c_str());
      break;
    }
    if (n % (kBatch * kEmptyEvery) == 0) {
      state.PauseTiming();
      (void)store->clear_all();
      (void)store->read_connection().exec("PRAGMA wal_checkpoint(TRUNCATE);");
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["snapshots_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kBatch), benchmark::Counter::kIsRate);
}

// The parts of the writer's cost that the raw INSERT does not pay: the owner's deep copy
// at hand-off, and the envelope encoding on the writer thread.
void BM_SnapshotCopy(benchmark::State& state) {
  for (auto _ : state) {
    halvern_model::SystemSnapshot copy = snapshot();
    benchmark::DoNotOptimize(copy.entities.data());
  }
}

void BM_EnvelopeEncode(benchmark::State& state) {
  for (auto _ : state) {
    auto blob = halvern_model::encode_stored_snapshot(snapshot());
    benchmark::DoNotOptimize(blob.data());
  }
}

// store_snapshot on a connection with the store's settings, without the thread.
void BM_StoreSnapshotDirect(benchmark::State& state) {
  TempFolder folder;
  const auto path = folder.path() / "direct.db";
  auto db = SqliteConnection::open_file(path);
  if (!db || !configure_connection(*db, path)) {
    state.SkipWithError("could not open the database");
    return;
  }
  SqliteStatement insert;
  std::int64_t n = 0;
  auto s = snapshot();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i, ++n) {
      s.captured_at_millis = 1'765'000'000'000 + static_cast<std::uint64_t>(n);
      if (!store_snapshot(*db, insert, s)) state.SkipWithError("insert failed");
    }
    if (n % (kBatch * kEmptyEvery) == 0) {
      state.PauseTiming();
      (void)db->exec("DELETE FROM snapshots; PRAGMA wal_checkpoint(TRUNCATE);");
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_StoreSnapshotDirect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SnapshotCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnvelopeEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriterStore)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each run as usual and, once both have run, the writer's rate over the raw rate.
void print_ratios(const halvern_bench::Seconds& seconds) {
  const double raw = halvern_bench::seconds_of(seconds, "BM_RawInsert");
  const double writer = halvern_bench::seconds_of(seconds, "BM_WriterStore");
  if (raw <= 0 || writer <= 0) return;
  const double raw_rate = kBatch / raw;
  const double writer_rate = kBatch / writer;
  std::printf("history writer: %.0f snapshots/s, raw INSERT: %.0f blobs/s, ratio writer/raw: %.3f\n",
              writer_rate, raw_rate, writer_rate / raw_rate);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
