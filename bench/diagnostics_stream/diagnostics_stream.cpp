// The event stream's cost per load and per redraw: 500 events (newest first, runs of one
// to four repeats, a few fields each) folded into clusters, and the row model updated
// from them: from empty (the first load), from the previous load with one new event on
// top and the oldest gone (every 2 s), and from the same events (a redraw). The baseline
// is one copy of the 500 events.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "halvern/ui/diagnostics/event_cluster_model.h"
#include "halvern/ui/diagnostics/event_clusters.h"
#include "timing_reporter.h"

namespace {

using halvern_ui::diagnostics::clusterEvents;
using halvern_ui::diagnostics::DiagnosticsEvent;
using halvern_ui::diagnostics::EventClusterModel;

constexpr std::size_t kEvents = 500;

DiagnosticsEvent eventAt(std::size_t n) {
  DiagnosticsEvent e;
  e.id = "diag-" + std::to_string(n);
  e.timestamp_millis = 1'700'000'000'000 + n * 1000;
  // Runs of 1 to 4 alike events.
  const std::size_t run = (n / 3) % 7;
  e.level = run % 3 == 0 ? halvern_bindings::DiagnosticsLevel::Warn : halvern_bindings::DiagnosticsLevel::Info;
  e.event_type = "snapshot-published-" + std::to_string(run);
  e.message = "Published snapshot with its entities and their attribution " + std::to_string(run);
  e.sequence = n;
  if (run % 2 == 0) e.entity_id = "app:org.example.editor";
  e.fields = {{"entities", std::to_string(200 + n % 30)}, {"tick_ms", "38.4"}, {"path", "/home/user/.local/share"}};
  return e;
}

// Newest first, ending at event `newest`.
std::vector<DiagnosticsEvent> loadEndingAt(std::size_t newest) {
  std::vector<DiagnosticsEvent> out;
  out.reserve(kEvents);
  for (std::size_t i = 0; i < kEvents; ++i) out.push_back(eventAt(newest - i));
  return out;
}

const std::vector<DiagnosticsEvent>& loads(std::size_t which) {
  static const std::vector<DiagnosticsEvent> first = loadEndingAt(10'000);
  static const std::vector<DiagnosticsEvent> next = loadEndingAt(10'001);
  return which == 0 ? first : next;
}

std::string clock(std::uint64_t) { return "22:13:20"; }

void BM_Cluster(benchmark::State& state) {
  for (auto _ : state) {
    auto clusters = clusterEvents(loads(0));
    benchmark::DoNotOptimize(clusters.data());
  }
}

void BM_ClusterAndFirstLoad(benchmark::State& state) {
  for (auto _ : state) {
    EventClusterModel model;
    model.setClusters(clusterEvents(loads(0)), clock);
    benchmark::DoNotOptimize(model.rowCount());
  }
}

void BM_ClusterAndNextLoad(benchmark::State& state) {
  EventClusterModel model;
  model.setClusters(clusterEvents(loads(0)), clock);
  std::size_t turn = 0;
  for (auto _ : state) {
    model.setClusters(clusterEvents(loads(++turn % 2)), clock);
    benchmark::DoNotOptimize(model.rowCount());
  }
}

void BM_ClusterAndRedraw(benchmark::State& state) {
  EventClusterModel model;
  model.setClusters(clusterEvents(loads(0)), clock);
  for (auto _ : state) {
    model.setClusters(clusterEvents(loads(0)), clock);
    benchmark::DoNotOptimize(model.rowCount());
  }
}

void BM_CopyEvents(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<DiagnosticsEvent> copy = loads(0);
    benchmark::DoNotOptimize(copy.data());
  }
}

BENCHMARK(BM_Cluster)->Name("BM_Cluster/500")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClusterAndFirstLoad)->Name("BM_ClusterAndFirstLoad/500")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClusterAndNextLoad)->Name("BM_ClusterAndNextLoad/500")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClusterAndRedraw)->Name("BM_ClusterAndRedraw/500")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyEvents)->Name("BM_CopyEvents/500")->Unit(benchmark::kMicrosecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {
      {"BM_Cluster/500", "BM_CopyEvents/500"},
      {"BM_ClusterAndFirstLoad/500", "BM_CopyEvents/500"},
      {"BM_ClusterAndNextLoad/500", "BM_CopyEvents/500"},
      {"BM_ClusterAndRedraw/500", "BM_CopyEvents/500"},
  };
  halvern_bench::print_ratios(seconds, "the event stream's clusters and rows against one copy of its 500 events:", rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
