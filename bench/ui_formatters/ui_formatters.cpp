// bench/ui_formatters: 100 000 display texts per iteration, over values spread from a few
// bytes to petabytes and ages from under a second to months:
//   BM_BinaryTexts      MonitorByteFormatters::binary() of each byte count
//   BM_RateTexts        MonitorByteFormatters::rate() of each byte count
//   BM_AgeLabels        ageLabel of each start against one now
//   BM_ToCharsBytes     std::to_chars of the same byte counts, each into a string
//   BM_ToCharsAges      std::to_chars of the same ages in milliseconds, each into a string
// The ratios against std::to_chars are printed last.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "timing_reporter.h"

namespace {

constexpr std::size_t kTexts = 100'000;
constexpr std::uint64_t kNowMillis = 1'700'000'000'000;

// Spread evenly over the exponent, so every unit and digit count is met: a fixed
// generator, the same numbers on every run.
std::vector<std::uint64_t> spread(double maxExponent) {
  std::vector<std::uint64_t> values;
  values.reserve(kTexts);
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < kTexts; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const double fraction = static_cast<double>(seed >> 11) / static_cast<double>(1ull << 53);
    values.push_back(static_cast<std::uint64_t>(std::exp2(fraction * maxExponent)));
  }
  return values;
}

const std::vector<std::uint64_t>& byteCounts() {
  static const auto values = spread(52);  // up to 4 PiB
  return values;
}

// Ages in milliseconds, up to about 100 days.
const std::vector<std::uint64_t>& ages() {
  static const auto values = spread(33);
  return values;
}

void formatterTexts(benchmark::State& state, const halvern_ui::ByteCountFormatter& formatter) {
  for (auto _ : state) {
    for (const std::uint64_t bytes : byteCounts()) {
      std::string text = formatter.format(bytes);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTexts));
}

void BM_BinaryTexts(benchmark::State& state) { formatterTexts(state, halvern_ui::MonitorByteFormatters::binary()); }
void BM_RateTexts(benchmark::State& state) { formatterTexts(state, halvern_ui::MonitorByteFormatters::rate()); }

void BM_AgeLabels(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::uint64_t age : ages()) {
      std::string text = halvern_ui::ageLabel(kNowMillis - age, kNowMillis);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTexts));
}

void toCharsTexts(benchmark::State& state, const std::vector<std::uint64_t>& values) {
  for (auto _ : state) {
    for (const std::uint64_t value : values) {
      char buffer[24];
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
      std::string text(buffer, end);
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTexts));
}

void BM_ToCharsBytes(benchmark::State& state) { toCharsTexts(state, byteCounts()); }
void BM_ToCharsAges(benchmark::State& state) { toCharsTexts(state, ages()); }

BENCHMARK(BM_BinaryTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RateTexts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgeLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToCharsAges)->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {{"BM_BinaryTexts", "BM_ToCharsBytes"},
                                          {"BM_RateTexts", "BM_ToCharsBytes"},
                                          {"BM_AgeLabels", "BM_ToCharsAges"}};
  halvern_bench::print_ratios(seconds, "100 000 texts, against std::to_chars of the same numbers:", rows);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
