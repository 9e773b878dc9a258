// bench/support/timing_reporter.h
//
// The console table of Google Benchmark, then the lines a benchmark prints from its
// own figures (ratios against the baseline measured in the same run).
//
//   halvern_bench::TimingReporter reporter([](const halvern_bench::Seconds& seconds) {
//     std::printf("ratio %.2f\n", seconds.at("BM_Fast") / seconds.at("BM_Baseline"));
//   });
//   return halvern_bench::run_benchmarks(argc, argv, reporter);
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvern_bench {

// Wall seconds per iteration of each finished benchmark, by its function name.
using Seconds = std::map<std::string, double, std::less<>>;

// The figure of name, 0 when it did not run.
inline double seconds_of(const Seconds& seconds, std::string_view name) {
  const auto found = seconds.find(name);
  return found == seconds.end() ? 0.0 : found->second;
}

class TimingReporter : public benchmark::ConsoleReporter {
 public:
  explicit TimingReporter(std::function<void(const Seconds&)> summary,
                          OutputOptions options = OO_Defaults)
      : ConsoleReporter(options), summary_(std::move(summary)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      seconds_[run.run_name.function_name] =
          run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    summary_(seconds_);
  }

 private:
  std::function<void(const Seconds&)> summary_;
  Seconds seconds_;
};

// One line per benchmark and its baseline, when both ran: its time in the unit (scale per
// second: "ms" with 1e3) and the ratio.
//   const halvern_bench::RatioRow rows[] = {{"BM_Fast/400", "BM_Sort/400"}};
//   print_ratios(seconds, "against one sort:", rows);
struct RatioRow {
  const char* name;
  const char* baseline;
};
inline void print_ratios(const Seconds& seconds, const char* heading, std::span<const RatioRow> rows,
                         double scale = 1e3, const char* unit = "ms") {
  std::printf("\n%s\n", heading);
  for (const auto& [name, baseline] : rows) {
    const double base = seconds_of(seconds, baseline);
    const double value = seconds_of(seconds, name);
    if (base <= 0 || value <= 0) continue;
    std::printf("  %-24s %9.3f %s  %8.3fx\n", name, value * scale, unit, value / base);
  }
}

inline int run_benchmarks(int argc, char** argv, TimingReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace halvern_bench
