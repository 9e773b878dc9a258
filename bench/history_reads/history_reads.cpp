// Reading the history store, beside the physical reference: the same rows read by one
// prepared statement on a plain connection (same WHERE, order and limit; blob bytes
// touched but not decoded), in the same run. Two files are built once, outside the
// timed part:
//   - a week of 2 s snapshots as the store keeps them (every fifth: 60 480 rows 10 s
//     apart, each the small generated snapshot make_snapshot(1, 2)), inserted in one
//     transaction;
//   - 500 rows of the generated 400-entity snapshot (make_snapshot(400, 6), about
//     2.3 MB enveloped).
// Timed, each store read beside its bare SELECT: the newest page of 500, a page of 500
// from mid-week by cursor, load_range over one hour (360 rows), range_summary over the
// week (COUNT, MIN and MAX for the bare one), and the page of 500 large snapshots. The
// store's figures include its writer flush, the decoding and the load event (a
// diagnostics store is attached, as in the engine). The run ends with each store time
// as a ratio of its bare time.
//
//   history_reads                      # files under $TMPDIR, else /tmp (about 1.2 GB)
//   TMPDIR=/dev/shm history_reads      # without the disk
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "history_file.h"
#include "temp_folder.h"
#include "timing_reporter.h"
#include "halvern/persistence/persistence.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace {

using namespace halvern_persistence;

constexpr std::int64_t kWeekStart = 1'765'000'000'000;
constexpr std::int64_t kStep = 10'000;  // every fifth 2 s snapshot
constexpr std::int64_t kWeekRows = 60'480;
constexpr std::int64_t kLargeRows = 500;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::uint32_t kPage = 500;

using halvern_bench::TempFolder;

// Fills the file (rows * snapshot, each re-timed and re-numbered), then opens the store on
// it with a diagnostics store attached, as in the engine.
std::unique_ptr<HistoryStore> build_store(const std::filesystem::path& path,
                                          halvern_model::SystemSnapshot snapshot,
                                          std::int64_t rows) {
  halvern_bench::fill_history_file(
      path, rows,
      [](halvern_model::SystemSnapshot& s, std::int64_t i) {
        s.captured_at_millis = static_cast<std::uint64_t>(kWeekStart + i * kStep);
        s.sequence = static_cast<std::uint64_t>(5 * (i + 1));
      },
      std::move(snapshot));
  auto store = HistoryStore::open(path, 5);
  if (!store) throw std::runtime_error(store.error());
  auto owned = std::make_unique<HistoryStore>(std::move(*store));
  owned->set_diagnostics(halvern_diagnostics::DiagnosticsStore());
  return owned;
}

struct Files {
  TempFolder folder;
  std::unique_ptr<HistoryStore> week;
  std::unique_ptr<HistoryStore> large;
  sqlite3* bare_week = nullptr;
  sqlite3* bare_large = nullptr;

  Files() {
    week = build_store(folder.path() / "week.db", halvern_model::testing::make_snapshot(1, 2),
                       kWeekRows);
    large = build_store(folder.path() / "large.db",
                        halvern_model::testing::make_snapshot(400, 6), kLargeRows);
    sqlite3_open_v2((folder.path() / "week.db").c_str(), &bare_week, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3_open_v2((folder.path() / "large.db").c_str(), &bare_large, SQLITE_OPEN_READONLY,
                    nullptr);
  }
  ~Files() {
    sqlite3_close_v2(bare_week);
    sqlite3_close_v2(bare_large);
    week.reset();
    large.reset();
  }
};

Files& files() {
  static Files f;
  return f;
}

constexpr const char* kBarePage =
    "SELECT id, captured_at_millis, sequence, format_version, binary_blob, json_blob "
    "FROM snapshots WHERE captured_at_millis >= ?1 AND captured_at_millis <= ?2 "
    "ORDER BY captured_at_millis DESC, id DESC LIMIT ?3";
constexpr const char* kBarePageBefore =
    "SELECT id, captured_at_millis, sequence, format_version, binary_blob, json_blob "
    "FROM snapshots WHERE captured_at_millis >= ?1 AND captured_at_millis <= ?2 "
    "AND (captured_at_millis < ?3 OR id < ?4) "
    "ORDER BY captured_at_millis DESC, id DESC LIMIT ?5";

// Steps a bound statement to its end, touching every blob byte count; the rows read.
std::int64_t drain(sqlite3_stmt* stmt, std::int64_t& bytes) {
  std::int64_t rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const void* blob = sqlite3_column_blob(stmt, 4);
    benchmark::DoNotOptimize(blob);
    bytes += sqlite3_column_bytes(stmt, 4);
    ++rows;
  }
  sqlite3_reset(stmt);
  return rows;
}

void bare_page(benchmark::State& state, sqlite3* db, std::int64_t start, std::int64_t end,
               const HistoryCursor* before) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, before ? kBarePageBefore : kBarePage, -1, &stmt, nullptr);
  std::int64_t rows = 0, bytes = 0;
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, start);
    if (before) {
      sqlite3_bind_int64(stmt, 2, std::min(end, before->captured_at_millis));
      sqlite3_bind_int64(stmt, 3, before->captured_at_millis);
      sqlite3_bind_int64(stmt, 4, before->id);
      sqlite3_bind_int64(stmt, 5, kPage);
    } else {
      sqlite3_bind_int64(stmt, 2, end);
      sqlite3_bind_int64(stmt, 3, kPage);
    }
    rows = drain(stmt, bytes);
  }
  sqlite3_finalize(stmt);
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(bytes);
}

void store_page(benchmark::State& state, HistoryStore& store, std::int64_t start,
                std::int64_t end, std::optional<HistoryCursor> before) {
  std::size_t rows = 0;
  for (auto _ : state) {
    auto page = store.load_range_page(static_cast<std::uint64_t>(start),
                                      static_cast<std::uint64_t>(end), before, kPage);
    if (!page) {
      state.SkipWithError(page.error().c_str());
      return;
    }
    rows = page->snapshots.size();
    benchmark::DoNotOptimize(page->snapshots.data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}

constexpr std::int64_t kWeekEnd = kWeekStart + (kWeekRows - 1) * kStep;
// The row in the middle of the week: a cursor as the previous page would hand it out.
const HistoryCursor kMidWeek{kWeekStart + (kWeekRows / 2) * kStep, kWeekRows / 2 + 1};

void BM_Store_NewestPage(benchmark::State& state) {
  store_page(state, *files().week, 0, kWeekEnd, std::nullopt);
}
void BM_Bare_NewestPage(benchmark::State& state) {
  bare_page(state, files().bare_week, 0, kWeekEnd, nullptr);
}
void BM_Store_MidWeekCursorPage(benchmark::State& state) {
  store_page(state, *files().week, 0, kWeekEnd, kMidWeek);
}
void BM_Bare_MidWeekCursorPage(benchmark::State& state) {
  bare_page(state, files().bare_week, 0, kWeekEnd, &kMidWeek);
}
void BM_Store_LoadRangeHour(benchmark::State& state) {
  auto& store = *files().week;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto hour = store.load_range(kWeekEnd - kHour + 1, kWeekEnd);
    if (!hour) {
      state.SkipWithError(hour.error().c_str());
      return;
    }
    rows = hour->size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
void BM_Bare_LoadRangeHour(benchmark::State& state) {
  bare_page(state, files().bare_week, kWeekEnd - kHour + 1, kWeekEnd, nullptr);
}
void BM_Store_RangeSummaryWeek(benchmark::State& state) {
  auto& store = *files().week;
  for (auto _ : state) {
    auto summary = store.range_summary(kWeekStart, kWeekEnd);
    if (!summary) {
      state.SkipWithError(summary.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(summary->range_count);
  }
}
void BM_Bare_RangeSummaryWeek(benchmark::State& state) {
  sqlite3* db = files().bare_week;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT COUNT(*), MIN(captured_at_millis), MAX(captured_at_millis) FROM "
                     "snapshots WHERE captured_at_millis >= ?1 AND captured_at_millis <= ?2",
                     -1, &stmt, nullptr);
  for (auto _ : state) {
    sqlite3_bind_int64(stmt, 1, kWeekStart);
    sqlite3_bind_int64(stmt, 2, kWeekEnd);
    sqlite3_step(stmt);
    benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}
void BM_Store_LargePage(benchmark::State& state) {
  store_page(state, *files().large, 0, INT64_MAX, std::nullopt);
}
void BM_Bare_LargePage(benchmark::State& state) {
  bare_page(state, files().bare_large, 0, INT64_MAX, nullptr);
}

// Where a store page's time goes: decoding one stored blob of each size, and dropping
// the decoded snapshot again.
void decode_one(benchmark::State& state, const halvern_model::SystemSnapshot& snapshot) {
  const auto blob = halvern_model::encode_stored_snapshot(snapshot);
  for (auto _ : state) {
    auto decoded = halvern_model::decode_stored_snapshot(blob, 2);
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["blob_bytes"] = static_cast<double>(blob.size());
}
void BM_DecodeOneSmall(benchmark::State& state) {
  decode_one(state, halvern_model::testing::make_snapshot(1, 2));
}
void BM_DecodeOneLarge(benchmark::State& state) {
  decode_one(state, halvern_model::testing::make_snapshot(400, 6));
}

BENCHMARK(BM_DecodeOneSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOneLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bare_NewestPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Store_NewestPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_MidWeekCursorPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Store_MidWeekCursorPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_LoadRangeHour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Store_LoadRangeHour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bare_RangeSummaryWeek)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Store_RangeSummaryWeek)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Bare_LargePage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Store_LargePage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints each run as usual and, at the end, every store read's time per iteration as a
// ratio of its bare SELECT's.
// Each read runs as BM_Store_<read> through the store and BM_Bare_<read> as a bare SELECT.
void print_ratios(const halvern_bench::Seconds& seconds) {
  constexpr std::string_view kStore = "BM_Store_";
  for (const auto& [name, store_seconds] : seconds) {
    if (!name.starts_with(kStore)) continue;
    const std::string read = name.substr(kStore.size());
    const double bare = halvern_bench::seconds_of(seconds, "BM_Bare_" + read);
    if (bare <= 0) continue;
    std::printf("%-22s store %10.3f ms  bare %10.3f ms  ratio store/bare %8.2f\n", read.c_str(),
                store_seconds * 1e3, bare * 1e3, store_seconds / bare);
  }
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
