// The monitor list's model over make_entity fixtures of six components, linked into
// parent chains (every entity but each fourth started by the one before it, same user,
// nearly the same start) and named like browsers for one in five:
//   BM_GroupAndSort/N        buildEntityGroups, then sortGroups by friction
//   BM_FilterCold/N          filterEntities of "cpu>5 chrome /chrom(e|ium)/i", a new cache
//   BM_FilterWarm/N          the same with the cache of the same sequence
//   BM_RunawayPattern/400    "/(a+)+$/" with one entity in ten named "aaa…a!"
//   BM_RowPresenters/300     entityRowData of 300 entities
//   BM_StableSortBaseline/N  one stable sort of the same entities by friction
// The ratios of each against the baseline of the same size are printed after the runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "halvern/model/testing/entity_fixtures.h"
#include "halvern/ui/mainlistview/entity_row_presenter.h"
#include "halvern/ui/mainlistview/monitor_list_model.h"
#include "halvern/ui/mainlistview/monitor_search.h"
#include "timing_reporter.h"

namespace {

using halvern_model::EntitySnapshot;

std::vector<EntitySnapshot> entities(std::size_t count, bool runaway = false) {
  std::vector<EntitySnapshot> out;
  out.reserve(count);
  for (std::uint32_t seed = 0; seed < count; ++seed) {
    EntitySnapshot e = halvern_model::testing::make_entity(seed, 6);
    for (std::uint32_t slot = 0; slot < e.components.size(); ++slot) {
      auto& c = e.components[slot];
      c.process_id = 10 + seed * 8 + slot;
      c.parent_summary = seed % 4 == 0 ? "systemd (pid 1)" : "parent (pid " + std::to_string(10 + (seed - 1) * 8) + ")";
      c.cwd = "/home/dev/p" + std::to_string(seed);
    }
    if (seed % 5 == 0) e.display_name = seed % 10 == 0 ? "Google Chrome " + std::to_string(seed) : "Chromium";
    if (runaway && seed % 10 == 0) e.display_name = std::string(28, 'a') + "!";
    e.metrics.cpu_percent = static_cast<float>(seed % 17);
    out.push_back(std::move(e));
  }
  return out;
}

void BM_GroupAndSort(benchmark::State& state, std::size_t count) {
  const auto input = entities(count);
  for (auto _ : state) {
    auto groups = halvern_ui::buildEntityGroups(input);
    halvern_ui::sortGroups(groups, halvern_ui::SortKey::friction);
    benchmark::DoNotOptimize(groups.data());
  }
}

void BM_FilterCold(benchmark::State& state, std::size_t count) {
  const auto input = entities(count);
  for (auto _ : state) {
    halvern_ui::EntitySearchCache cache;
    auto kept = halvern_ui::filterEntities(input, "cpu>5 chrome /chrom(e|ium)/i", {.cache = &cache, .sequence = 1});
    benchmark::DoNotOptimize(kept.data());
  }
}

void BM_FilterWarm(benchmark::State& state, std::size_t count) {
  const auto input = entities(count);
  halvern_ui::EntitySearchCache cache;
  (void)halvern_ui::filterEntities(input, "chrome", {.cache = &cache, .sequence = 1});
  for (auto _ : state) {
    auto kept = halvern_ui::filterEntities(input, "cpu>5 chrome /chrom(e|ium)/i", {.cache = &cache, .sequence = 1});
    benchmark::DoNotOptimize(kept.data());
  }
}

void BM_RunawayPattern(benchmark::State& state, std::size_t count) {
  const auto input = entities(count, true);
  for (auto _ : state) {
    auto kept = halvern_ui::filterEntities(input, "/(a+)+$/");
    benchmark::DoNotOptimize(kept.data());
  }
}

void BM_RowPresenters(benchmark::State& state, std::size_t count) {
  const auto input = entities(count);
  for (auto _ : state) {
    for (const auto& entity : input) benchmark::DoNotOptimize(halvern_ui::entityRowData(entity, 1'760'000'500'000ull));
  }
}

void BM_StableSortBaseline(benchmark::State& state, std::size_t count) {
  const auto input = entities(count);
  for (auto _ : state) {
    auto sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(), [](const EntitySnapshot& a, const EntitySnapshot& b) {
      return halvern_ui::compareEntities(a, b, halvern_ui::SortKey::friction);
    });
    benchmark::DoNotOptimize(sorted.data());
  }
}

// Named per size: the reporter keys its figures by the registered name.
BENCHMARK_CAPTURE(BM_GroupAndSort, 400, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GroupAndSort, 2000, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterCold, 400, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterCold, 2000, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterWarm, 400, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterWarm, 2000, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunawayPattern, 400, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RowPresenters, 300, 300)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StableSortBaseline, 300, 300)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StableSortBaseline, 400, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StableSortBaseline, 2000, 2000)->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {
      {"BM_GroupAndSort/400", "BM_StableSortBaseline/400"},   {"BM_GroupAndSort/2000", "BM_StableSortBaseline/2000"},
      {"BM_FilterCold/400", "BM_StableSortBaseline/400"},     {"BM_FilterCold/2000", "BM_StableSortBaseline/2000"},
      {"BM_FilterWarm/400", "BM_StableSortBaseline/400"},     {"BM_FilterWarm/2000", "BM_StableSortBaseline/2000"},
      {"BM_RunawayPattern/400", "BM_StableSortBaseline/400"}, {"BM_RowPresenters/300", "BM_StableSortBaseline/300"},
  };
  halvern_bench::print_ratios(seconds, "against one stable sort of the same entities by friction:", rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // the collator reads the system locale
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
