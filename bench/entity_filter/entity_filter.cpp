// build_entity_filter over make_snapshot(2000, 5) (4 of every 5 components are processes
// or commands, so 8 000 evaluations a call; every third component is named as a helper):
//
//   BM_ExampleExpression   cpu > 20 && name.contains("Helper"), compile to report
//   BM_CppPredicate        the same predicate written in C++ over the same components,
//                          gathering the same report
//   BM_NearLimitExpression !(0+0+...+0 != 0): exactly 50 000 operations per evaluation
//
// The ratio of the first two and the near-limit costs per call, per evaluation and per
// operation are printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>

#include "timing_reporter.h"
#include "halvern/mcp/reports/filter/entity_filter.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace {

using halvern_model::ComponentKind;

// The raw string keeps the quotes around Helper without escapes. cpp_predicate spells out the same
// condition by hand, so change both together or BM_ExampleExpression will report a disagreement.
constexpr const char* kExample = R"(cpu > 20 && name.contains("Helper"))";

// Built once, on the first call, and then shared, so each benchmark here filters identical data.
const halvern_model::SystemSnapshot& snapshot() {
  static const auto s = [] {
    auto made = halvern_model::testing::make_snapshot(2000, 5);
    std::uint32_t n = 0;
    for (auto& entity : made.entities) {
      for (auto& component : entity.components) {
        // The counter runs on across entities, so the renamed slot shifts: with five components
        // each, entity 0 has slots 0 and 3 renamed, entity 1 slots 1 and 4, entity 2 slot 2. The
        // number in the title is taken after the increment, so the first one ends in 1 and the
        // next in 4.
        if (n++ % 3 == 0) component.title = "Code Helper (Renderer) " + std::to_string(n);
      }
    }
    return made;
  }();
  return s;
}

// Counts by the same kind test that cpp_predicate skips on. The per-evaluation figures divide by
// this number, so the two tests must stay in step.
std::size_t evaluated_components() {
  std::size_t n = 0;
  for (const auto& entity : snapshot().entities) {
    for (const auto& component : entity.components) n += component.kind != ComponentKind::AdapterContext;
  }
  return n;
}

// 24 999 zeros summed (49 997 operations), compared (2) and negated (1).
std::string near_limit_expression() {
  std::string sum = "0";
  // Adds 24 998 terms to the first zero. The whole expression is true for any component, which is
  // why BM_NearLimitExpression can expect every entity to match.
  for (int i = 1; i < 24999; ++i) sum += "+0";
  return "!(" + sum + " != 0)";
}

// Builds the report the filter should give, in one pass over the components: ids are gathered in
// entity order, pids are put in order at the end.
halvern_mcp::EntityFilterReport cpp_predicate(
    std::span<const halvern_model::EntitySnapshot> entities) {
  halvern_mcp::EntityFilterReport report;
  report.expression = kExample;
  for (const auto& entity : entities) {
    bool matched = false;
    for (const auto& component : entity.components) {
      if (component.kind == ComponentKind::AdapterContext) continue;
      // The comparison is strict, so exactly 20 percent does not match, and the search for Helper
      // is case-sensitive.
      if (!(component.cpu_percent > 20 && component.title.find("Helper") != std::string::npos)) {
        continue;
      }
      // Set rather than pushed, so an entity with several matching components is listed once. The
      // scan goes on after a match because each further match may add a pid.
      matched = true;
      if (component.process_id) report.matched_pids.push_back(*component.process_id);
    }
    if (matched) report.matched_entity_ids.push_back(entity.entity_id);
  }
  std::sort(report.matched_pids.begin(), report.matched_pids.end());
  // std::unique drops only neighbouring duplicates, so the sort has to come first: 12, 7, 12
  // becomes 7, 12, 12 and then 7, 12.
  report.matched_pids.erase(std::unique(report.matched_pids.begin(), report.matched_pids.end()),
                            report.matched_pids.end());
  // This counts entities, not pids or components, while evaluated_entities below includes entities
  // without a match.
  report.matched_count = static_cast<std::uint32_t>(report.matched_entity_ids.size());
  report.evaluated_entities = static_cast<std::uint32_t>(entities.size());
  return report;
}

void BM_ExampleExpression(benchmark::State& state) {
  std::size_t matched = 0;
  for (auto _ : state) {
    auto report = halvern_mcp::build_entity_filter(snapshot().entities, kExample);
    if (!report || report->error) {
      state.SkipWithError("the filter failed");
      break;
    }
    matched = report->matched_pids.size();
    benchmark::DoNotOptimize(report);
  }
  // Checked after the loop, where the timer has stopped, so neither the extra filter call nor the
  // C++ pass adds to the measured time.
  if (auto expected = cpp_predicate(snapshot().entities);
      halvern_mcp::build_entity_filter(snapshot().entities, kExample) != expected) {
    state.SkipWithError("the filter and the C++ predicate disagree");
  }
  state.counters["matched_pids"] = static_cast<double>(matched);
  state.counters["evaluations"] = static_cast<double>(evaluated_components());
}

void BM_CppPredicate(benchmark::State& state) {
  for (auto _ : state) {
    auto report = cpp_predicate(snapshot().entities);
    benchmark::DoNotOptimize(report);
  }
}

void BM_NearLimitExpression(benchmark::State& state) {
  const std::string text = near_limit_expression();
  for (auto _ : state) {
    auto report = halvern_mcp::build_entity_filter(snapshot().entities, text);
    // Since the expression holds everywhere, a lower count would mean that some evaluation was cut
    // short or went wrong.
    if (!report || report->error || report->matched_count != snapshot().entities.size()) {
      state.SkipWithError("the near-limit expression failed");
      break;
    }
    benchmark::DoNotOptimize(report);
  }
  state.counters["evaluations"] = static_cast<double>(evaluated_components());
}

BENCHMARK(BM_ExampleExpression)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CppPredicate)->Unit(benchmark::kMillisecond);
// One call performs 8 000 × 50 000 = 400 million operations, so the longer minimum time gives more
// iterations to average over.
BENCHMARK(BM_NearLimitExpression)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps each benchmark's time per iteration to print the ratios once all have run.
void print_ratios(const halvern_bench::Seconds& seconds) {
  // Milliseconds per call.
  const double example = halvern_bench::seconds_of(seconds, "BM_ExampleExpression") * 1e3;
  const double cpp = halvern_bench::seconds_of(seconds, "BM_CppPredicate") * 1e3;
  const double near_limit = halvern_bench::seconds_of(seconds, "BM_NearLimitExpression") * 1e3;
  // Times are in milliseconds here, so 1e6 turns them into nanoseconds and 1e3 into microseconds.
  // With 8 000 evaluations, 10 ms a call is 1 250 ns per evaluation; a near-limit call of 400 ms
  // is 50 us per evaluation and 1 ns per operation.
  const double evaluations = static_cast<double>(evaluated_components());
  std::cout << "example expression / C++ predicate:     " << (cpp > 0 ? example / cpp : 0.0)
            << "\n"
            << "example expression per call:            " << example << " ms (goal < 10)\n"
            << "example expression per evaluation:      " << example * 1e6 / evaluations
            << " ns\n"
            << "near-limit expression per call:         " << near_limit << " ms\n"
            << "near-limit expression per evaluation:   " << near_limit * 1e3 / evaluations
            << " us\n"
            << "near-limit expression per operation:    "
            << near_limit * 1e6 / (evaluations * 50000) << " ns\n"
            << "near-limit / example expression:        "
            << (example > 0 ? near_limit / example : 0.0) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios, benchmark::ConsoleReporter::OO_Tabular);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
