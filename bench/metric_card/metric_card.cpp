// bench/metric_card: one sparkline of 150 samples per iteration (a history card's worth):
//   BM_SparklineGeometry   normalizedSamples, then sparklinePoints and sparklineFill in a frame
//   BM_CopyAndSort         a copy of the same doubles, sorted
// The ratio against the copy and sort is printed last.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "halvern/ui/metriccard/sparkline.h"
#include "timing_reporter.h"

namespace {

constexpr std::size_t kSamples = 150;

// A load curve with noise from a fixed generator: the same numbers on every run.
const std::vector<double>& samples() {
  static const std::vector<double> values = [] {
    std::vector<double> out;
    out.reserve(kSamples);
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < kSamples; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      const double noise = static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
      out.push_back(40 + 30 * std::sin(static_cast<double>(i) / 9.0) + 20 * noise);
    }
    return out;
  }();
  return values;
}

void BM_SparklineGeometry(benchmark::State& state) {
  const QRectF frame(0, 0, 268, 34);
  for (auto _ : state) {
    const auto normalized = halvern_ui::normalizedSamples(samples());
    const auto line = halvern_ui::sparklinePoints(normalized, frame);
    const auto area = halvern_ui::sparklineFill(normalized, frame);
    benchmark::DoNotOptimize(line.data());
    benchmark::DoNotOptimize(area.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
}

void BM_CopyAndSort(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> copy = samples();
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSamples));
}

BENCHMARK(BM_SparklineGeometry);
BENCHMARK(BM_CopyAndSort);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {{"BM_SparklineGeometry", "BM_CopyAndSort"}};
  halvern_bench::print_ratios(seconds, "150 samples, against copying and sorting them:", rows);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
