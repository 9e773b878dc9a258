// buildTree and relatedEntityIndices of the application's process tree over
// make_entity fixtures:
//   BM_BuildTreeBushy        a 500-process family (fan-out 8) spread over 10 entities,
//                            listed last first among 390 others of 6 components
//   BM_BuildTreeChain        the same family as a 200-deep chain, the other 300 hanging
//                            off its links
//   BM_RelatedChain          relatedEntityIndices of a 200-entity launch chain (each
//                            entity's process started by the one before), listed in
//                            reverse so each entity joins only after the next one
//   BM_StableSortBaseline/N  one stable sort of N components by CPU
// The ratios of each against the baseline of its component count are printed after the
// runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "halvern/model/testing/entity_fixtures.h"
#include "halvern/ui/processtreeview/process_tree.h"
#include "timing_reporter.h"

namespace {

using halvern_model::ComponentSnapshot;
using halvern_model::EntitySnapshot;

constexpr std::uint32_t kFamily = 500;
constexpr std::uint32_t kFamilyEntities = 10;
constexpr std::uint32_t kSnapshotEntities = 400;
constexpr std::uint32_t kFirstPid = 100'000;

std::string summary(std::uint32_t pid) { return "worker (pid " + std::to_string(pid) + ")"; }

// parentOf(i): the family index of process i's parent, for i >= 1.
template <class ParentOf>
std::vector<EntitySnapshot> snapshotWithFamily(ParentOf parentOf) {
  std::vector<EntitySnapshot> out;
  for (std::uint32_t e = 0; e < kFamilyEntities; ++e) {
    EntitySnapshot entity = halvern_model::testing::make_entity(e, 0);
    entity.components.clear();
    for (std::uint32_t slot = 0; slot < kFamily / kFamilyEntities; ++slot) {
      const std::uint32_t i = e * (kFamily / kFamilyEntities) + slot;
      ComponentSnapshot c = halvern_model::testing::make_entity(i, 1).components.front();
      c.process_id = kFirstPid + i;
      c.parent_summary = i == 0 ? summary(1) : summary(kFirstPid + parentOf(i));
      c.cpu_percent = static_cast<float>(i % 7);
      entity.components.push_back(std::move(c));
    }
    out.push_back(std::move(entity));
  }
  std::reverse(out.begin(), out.end());  // the seed last
  for (std::uint32_t e = kFamilyEntities; e < kSnapshotEntities; ++e) out.push_back(halvern_model::testing::make_entity(e, 6));
  return out;
}

const std::vector<EntitySnapshot>& bushy() {
  static const auto made = snapshotWithFamily([](std::uint32_t i) { return (i - 1) / 8; });
  return made;
}

const std::vector<EntitySnapshot>& chain() {
  static const auto made = snapshotWithFamily([](std::uint32_t i) { return i < 200 ? i - 1 : i % 200; });
  return made;
}

const std::vector<EntitySnapshot>& launchChain() {
  static const auto made = [] {
    std::vector<EntitySnapshot> out;
    for (std::uint32_t e = 0; e < 200; ++e) {
      EntitySnapshot entity = halvern_model::testing::make_entity(e, 1);
      entity.components.front().process_id = kFirstPid + e;
      entity.components.front().parent_summary = summary(e == 0 ? 1 : kFirstPid + e - 1);
      out.push_back(std::move(entity));
    }
    std::reverse(out.begin(), out.end());
    return out;
  }();
  return made;
}

void BM_BuildTree(benchmark::State& state, const std::vector<EntitySnapshot>& (*entities)()) {
  const auto& all = entities();
  const EntitySnapshot& seed = all[kFamilyEntities - 1];
  std::size_t rows = 0;
  for (auto _ : state) {
    auto built = halvern_ui::buildTree(seed, all, std::span<const EntitySnapshot>(&seed, 1));
    rows = built.size();
    benchmark::DoNotOptimize(built.data());
  }
  if (rows != kFamily) state.SkipWithError("the family did not come out whole");
}

void BM_BuildTreeBushy(benchmark::State& state) { BM_BuildTree(state, bushy); }
void BM_BuildTreeChain(benchmark::State& state) { BM_BuildTree(state, chain); }

void BM_RelatedChain(benchmark::State& state) {
  const auto& all = launchChain();
  const EntitySnapshot& seed = all.back();
  std::size_t related = 0;
  for (auto _ : state) {
    auto found = halvern_ui::relatedEntityIndices(std::span<const EntitySnapshot>(&seed, 1), all);
    related = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  if (related != all.size()) state.SkipWithError("the chain did not come out whole");
}

void BM_StableSortBaseline(benchmark::State& state, std::size_t count) {
  std::vector<ComponentSnapshot> components;
  for (const auto& entity : bushy()) {
    for (const auto& c : entity.components) {
      if (components.size() < count) components.push_back(c);
    }
  }
  for (auto _ : state) {
    auto sorted = components;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ComponentSnapshot& a, const ComponentSnapshot& b) { return a.cpu_percent > b.cpu_percent; });
    benchmark::DoNotOptimize(sorted.data());
  }
}

BENCHMARK(BM_BuildTreeBushy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildTreeChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelatedChain)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StableSortBaseline, 200, 200)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StableSortBaseline, 500, 500)->Unit(benchmark::kMicrosecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {
      {"BM_BuildTreeBushy", "BM_StableSortBaseline/500"},
      {"BM_BuildTreeChain", "BM_StableSortBaseline/500"},
      {"BM_RelatedChain", "BM_StableSortBaseline/200"},
  };
  halvern_bench::print_ratios(seconds, "against one stable sort of the same number of components by CPU:", rows, 1e6, "us");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // the collator reads the system locale
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
