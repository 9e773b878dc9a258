// The History page's work over 240 snapshots of 400 make_entity fixtures of six
// components, each snapshot with its own capture time, friction and rates:
//   BM_DeriveHistory/240        buildHistoryDerivedContent of the 240 snapshots
//   BM_HistoryDescriptors/240   the five graph descriptors, every recurring row's two
//                               lines and the coverage rows over that result
//   BM_SnapshotsCopy/240        one deep copy of the 240 snapshots (what a run would pay
//                               if it copied its input instead of sharing it)
// The ratios against the copy are printed after the runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "halvern/ffi/records.h"
#include "halvern/model/testing/entity_fixtures.h"
#include "halvern/ui/historyview/history_derived.h"
#include "halvern/ui/historyview/history_view_texts.h"
#include "timing_reporter.h"

namespace {

using halvern_model::SystemSnapshot;

constexpr std::size_t kEntities = 400;
// The registered names below spell this number out as "/240", so a change here has to be made
// there and in printRatios too.
constexpr std::size_t kSnapshots = 240;

// Builds the input from s and seed alone, so every run derives from equal data. Snapshots are
// appended in ascending capture time, which lets front() and back() serve as the oldest and the
// newest.
std::vector<SystemSnapshot> makeSnapshots() {
  std::vector<SystemSnapshot> snapshots;
  snapshots.reserve(kSnapshots);
  for (std::size_t s = 0; s < kSnapshots; ++s) {
    SystemSnapshot snapshot;
    snapshot.sequence = 1000 + s;
    // Steps of 15 s: 240 snapshots span 239 * 15 = 3585 s, just under an hour.
    snapshot.captured_at_millis = 1'700'000'000'000 + s * 15'000;
    snapshot.host.cpu_percent = static_cast<float>(10 + s % 60);
    snapshot.host.memory_total_bytes = 32ull << 30;
    // Cycles through seven levels from 12 GiB to 13.5 GiB in steps of 256 MiB.
    snapshot.host.memory_used_bytes = (12ull << 30) + (s % 7) * (256ull << 20);
    snapshot.host.swap_used_bytes = (s % 3) << 28;
    snapshot.host.network_receive_bps = 100'000 + s * 900;
    snapshot.host.network_send_bps = 20'000 + s * 100;
    snapshot.host.wakeups_per_second = static_cast<float>(200 + s % 50);
    snapshot.host.gpu_percent = static_cast<float>(s % 40);
    for (std::uint32_t seed = 0; seed < kEntities; ++seed) {
      auto entity = halvern_model::testing::make_entity(seed, 6);
      // Each entity's score climbs by one per snapshot and wraps from 89 to 0, so the ranking by
      // friction shifts over time while the vector stays in seed order. Seed 10 starts at 70 and
      // is back at 0 in snapshot 20.
      entity.friction.total_score = static_cast<float>((seed * 7 + s) % 90);
      entity.metrics.cpu_percent = static_cast<float>((seed + s) % 120);
      entity.metrics.network_receive_bps = seed * 512 + s;
      // Writes a summary for 10 or 11 of the 400 entities in a snapshot, and for a given entity
      // once every 37 snapshots. The snapshot index makes the text differ each time.
      if ((seed + s) % 37 == 0) entity.recent_change_summary = "cpu rose after restart " + std::to_string(s);
      snapshot.entities.push_back(std::move(entity));
    }
    snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

// Built on the first call and then shared by the benchmarks. Callers fetch it before their timed
// loop, so building it is not measured.
const std::vector<SystemSnapshot>& snapshots() {
  static const std::vector<SystemSnapshot> all = makeSnapshots();
  return all;
}

// Its initializer calls snapshots(), so that vector is complete first and is destroyed after this
// content.
const halvern_ui::HistoryDerivedContent& derived() {
  static const halvern_ui::HistoryDerivedContent content = halvern_ui::buildHistoryDerivedContent(snapshots());
  return content;
}

void BM_DeriveHistory(benchmark::State& state) {
  const auto& input = snapshots();
  // The derived content is a temporary, so each iteration pays for building it and for freeing it.
  for (auto _ : state) benchmark::DoNotOptimize(halvern_ui::buildHistoryDerivedContent(input));
}

void BM_HistoryDescriptors(benchmark::State& state) {
  const auto& input = snapshots();
  const auto& content = derived();
  // Fixed store figures for the coverage rows; only the count in range and the two end times
  // follow the input.
  halvern_ffi::HistoryRangeSummary summary;
  summary.range_count = kSnapshots;
  summary.snapshot_count = 5000;
  summary.store_bytes = 300ull << 20;
  summary.oldest_millis = input.front().captured_at_millis;
  summary.newest_millis = input.back().captured_at_millis;
  for (auto _ : state) {
    auto graphs = halvern_ui::historyGraphDescriptors(content, halvern_ui::HistoryRangePreset::last24Hours,
                                                      input.size(), &input.back().host);
    // Summing the text lengths gives the loop a result to keep, so the strings can't be dropped as
    // unused work.
    std::size_t bytes = 0;
    for (const auto& entity : content.historicalEntities) {
      bytes += halvern_ui::historyEntityAverageText(entity).size() + halvern_ui::historyEntityDetailText(entity).size();
    }
    halvern_ui::HistoryCoverageInputs coverage;
    coverage.range = halvern_ui::HistoryRangePreset::last24Hours;
    coverage.loadedCount = input.size();
    // Holds a pointer to the local above, which is declared outside the loop and so outlives every
    // coverage.
    coverage.summary = &summary;
    coverage.lastLoadDurationMillis = 12.6;
    auto rows = halvern_ui::historyCoverageRows(coverage);
    benchmark::DoNotOptimize(graphs.data());
    benchmark::DoNotOptimize(rows.data());
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_SnapshotsCopy(benchmark::State& state) {
  const auto& input = snapshots();
  for (auto _ : state) {
    std::vector<SystemSnapshot> copy = input;
    benchmark::DoNotOptimize(copy.data());
  }
}

// The names are set by hand because no Arg() is registered that would add the "/240".
BENCHMARK(BM_DeriveHistory)->Name("BM_DeriveHistory/240")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryDescriptors)->Name("BM_HistoryDescriptors/240")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotsCopy)->Name("BM_SnapshotsCopy/240")->Unit(benchmark::kMillisecond);

// Looks times up by name, so these strings have to match the registered ones exactly. Both rows
// share the copy as their reference.
void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {
      {"BM_DeriveHistory/240", "BM_SnapshotsCopy/240"},
      {"BM_HistoryDescriptors/240", "BM_SnapshotsCopy/240"},
  };
  halvern_bench::print_ratios(seconds, "the derivation and the descriptors against a deep copy of their snapshots:",
                              rows);
}

}  // namespace

int main(int argc, char** argv) {
  // Created before the benchmarks run and alive until main returns, so the halvern_ui calls have
  // an application object; no event loop is started.
  QCoreApplication application(argc, argv);
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
