// build_process_tree_report over make_snapshot(5000, 3), rewired into one parent chain:
// entity i's process names entity i - 1's process as its parent, its command names its
// own process, and the entities are listed child before parent with the seed last, so
// taken sweep by sweep each sweep lets one entity join (5 000 sweeps):
//
//   BM_ProcessTree      the report of the seed, grouping all 5 000 entities
//   BM_ProcessTreeJson  the same report written as compact JSON
//   BM_ParentMapOnly    one pass over the same components that only reads each parent
//                       pid and builds the parent map, the floor of any tree
//
// The ratios to the parent-map pass and the JSON size are printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "timing_reporter.h"
#include "halvern/mcp/reports/process/process_facts.h"
#include "halvern/mcp/reports/process/process_tree/process_tree.h"
#include "halvern/mcp/reports/report_writer.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace {

namespace tree = halvern_mcp::reports::process::process_tree;
using halvern_model::ComponentKind;

constexpr std::uint32_t kEntities = 5000;

const halvern_model::SystemSnapshot& snapshot() {
  static const auto s = [] {
    auto made = halvern_model::testing::make_snapshot(kEntities, 3);
    const auto summary = [](std::uint32_t pid) { return "worker (pid " + std::to_string(pid) + ")"; };
    for (std::uint32_t i = 0; i < kEntities; ++i) {
      auto& components = made.entities[i].components;
      components[0].parent_summary =
          i == 0 ? summary(1) : summary(*made.entities[i - 1].components[0].process_id);
      components[1].parent_summary = summary(*components[0].process_id);
    }
    std::reverse(made.entities.begin(), made.entities.end());
    return made;
  }();
  return s;
}

const std::string& seed_id() {
  static const std::string id = snapshot().entities.back().entity_id;
  return id;
}

std::size_t json_bytes = 0;

void BM_ProcessTree(benchmark::State& state) {
  for (auto _ : state) {
    auto report = tree::build_process_tree_report(snapshot(), seed_id());
    if (!report || report->expanded_entity_ids.size() != kEntities) {
      state.SkipWithError("the tree did not group every entity");
      break;
    }
    benchmark::DoNotOptimize(report);
  }
}

void BM_ProcessTreeJson(benchmark::State& state) {
  for (auto _ : state) {
    auto report = tree::build_process_tree_report(snapshot(), seed_id());
    if (!report) {
      state.SkipWithError("the tree failed");
      break;
    }
    std::string text = halvern_mcp::report_json_text(*report);
    json_bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["json_bytes"] = static_cast<double>(json_bytes);
}

void BM_ParentMapOnly(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<std::uint32_t, std::vector<const halvern_model::ComponentSnapshot*>> parents;
    for (const auto& entity : snapshot().entities) {
      for (const auto& component : entity.components) {
        if (component.kind == ComponentKind::AdapterContext) continue;
        if (const auto parent = halvern_mcp::reports::process::extract_parent_pid(component.parent_summary)) {
          parents[*parent].push_back(&component);
        }
      }
    }
    benchmark::DoNotOptimize(parents);
  }
}

BENCHMARK(BM_ProcessTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessTreeJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParentMapOnly)->Unit(benchmark::kMillisecond);

void print_ratios(const halvern_bench::Seconds& seconds) {
  const double tree_ms = halvern_bench::seconds_of(seconds, "BM_ProcessTree") * 1e3;
  const double json_ms = halvern_bench::seconds_of(seconds, "BM_ProcessTreeJson") * 1e3;
  const double map_ms = halvern_bench::seconds_of(seconds, "BM_ParentMapOnly") * 1e3;
  std::cout << "process tree per call:            " << tree_ms << " ms (goal < 200)\n"
            << "process tree / parent map only:   " << (map_ms > 0 ? tree_ms / map_ms : 0.0) << "\n"
            << "tree and JSON / parent map only:  " << (map_ms > 0 ? json_ms / map_ms : 0.0) << "\n"
            << "JSON size:                        " << json_bytes << " bytes\n";
}

}  // namespace

int main(int argc, char** argv) {
  (void)seed_id();  // the snapshot is made before any timing starts
  halvern_bench::TimingReporter reporter(print_ratios, benchmark::ConsoleReporter::OO_Tabular);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
