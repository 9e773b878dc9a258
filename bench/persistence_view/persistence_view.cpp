// The startup-item scanner's content: everything the page draws from a 4 000-item report
// (every kind, risk and scope, an eighth of an unknown kind) and a snapshot of 400 entities
// of six processes, built again for a new snapshot and for a new search text. The baseline
// is one stable sort of the 4 000 items by display name through a collator, ignoring case.
#include <benchmark/benchmark.h>

#include <QCollator>
#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <numeric>
#include <vector>

#include "halvern/ui/persistencescanner/persistence_scanner_logic.h"
#include "scanner_fixtures.h"
#include "timing_reporter.h"

namespace {

using halvern_ui::persistence::buildScannerContent;
using halvern_ui::persistence::PersistenceViewState;

constexpr std::size_t kItems = 4000;

const halvern_ui::PersistenceScanReportModel& report() {
  static const auto value = halvern_ui::persistence::testing::scannerLargeReport(kItems);
  return value;
}

// Two snapshots that differ in every process's load, as consecutive ticks do.
const std::vector<halvern_bindings::SystemSnapshot>& snapshots() {
  static const auto value = [] {
    std::vector<halvern_bindings::SystemSnapshot> out(2, halvern_ui::persistence::testing::scannerLargeSnapshot(400, 6));
    for (auto& entity : out[1].entities) {
      for (auto& component : entity.components) component.cpu_percent += 1;
    }
    out[1].sequence += 1;
    return out;
  }();
  return value;
}

const halvern_ui::persistence::PersistenceChangedIds& changedIds() {
  static const auto value = [] {
    halvern_ui::persistence::PersistenceChangedIds out;
    for (std::size_t i = 0; i < kItems; i += 9) out.insert(report().items[i].id());
    return out;
  }();
  return value;
}

void BM_ContentNewSnapshot(benchmark::State& state) {
  const PersistenceViewState view;
  std::size_t tick = 0;
  for (auto _ : state) {
    auto content = buildScannerContent(report(), snapshots()[tick++ % 2], view, changedIds());
    benchmark::DoNotOptimize(content.allItems.data());
  }
}

void BM_ContentNewSearch(benchmark::State& state) {
  PersistenceViewState views[2];
  views[0].searchText = "systemd";
  views[1].searchText = " Unit 1";
  std::size_t tick = 0;
  for (auto _ : state) {
    auto content = buildScannerContent(report(), snapshots()[0], views[tick++ % 2], changedIds());
    benchmark::DoNotOptimize(content.allItems.data());
  }
}

void BM_CollatorNameSort(benchmark::State& state) {
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const auto& items = report().items;
  for (auto _ : state) {
    std::vector<QString> names;
    names.reserve(items.size());
    for (const auto& item : items) names.push_back(QString::fromStdString(halvern_ui::persistence::displayName(item)));
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return collator.compare(names[a], names[b]) < 0; });
    benchmark::DoNotOptimize(order.data());
  }
}

BENCHMARK(BM_ContentNewSnapshot)->Name("BM_ContentNewSnapshot/4000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContentNewSearch)->Name("BM_ContentNewSearch/4000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollatorNameSort)->Name("BM_CollatorNameSort/4000")->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {
      {"BM_ContentNewSnapshot/4000", "BM_CollatorNameSort/4000"},
      {"BM_ContentNewSearch/4000", "BM_CollatorNameSort/4000"},
  };
  halvern_bench::print_ratios(seconds, "the scanner's content against one collator sort of its items by name:", rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // the collator reads the locale
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
