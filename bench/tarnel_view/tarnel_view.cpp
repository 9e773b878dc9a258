// The Tarnel tab's derivation over make_entity fixtures of ten components; one entity in
// seven is an agent with a Tarnel session component and the "tarnel-live" badge, and each
// of 30 session records links four entities (one of them twice):
//   BM_DeriveTarnel/400        deriveTarnel: entity, sessions, selection, branches,
//                              comparison of two of 24 snapshots, advice, timeline, forensics
//   BM_StableSortBaseline/400  one stable sort of the same entities by friction
// The ratio against the baseline is printed after the runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <string>
#include <vector>

#include "halvern/model/testing/entity_fixtures.h"
#include "halvern/ui/tarnel/tarnel_derived.h"
#include "timing_reporter.h"

namespace {

using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;
namespace tarnel = halvern_ui::tarnel;

constexpr std::size_t kEntities = 400;

std::vector<EntitySnapshot> entities() {
  std::vector<EntitySnapshot> out;
  out.reserve(kEntities);
  for (std::uint32_t seed = 0; seed < kEntities; ++seed) {
    EntitySnapshot e = halvern_model::testing::make_entity(seed, 10);
    if (seed == 0) e.entity_id = "bundle-path:/opt/tarnel";
    if (seed % 7 == 1) {
      e.entity_kind = halvern_model::EntityKind::AiAgent;
      e.badges = {"tarnel-live", "claude", "ai-session:s" + std::to_string(seed)};
      auto& session = e.components[seed % 10];
      session.adapter_context.emplace();
      session.adapter_context->kind = halvern_model::AdapterContextKind::TarnelSession;
      session.adapter_context->session_id = "s" + std::to_string(seed);
      session.adapter_context->app_version = "1.8";
      session.title = "claude · task " + std::to_string(seed);
    }
    e.metrics.cpu_percent = static_cast<float>(seed % 17);
    e.friction.total_score = static_cast<float>(seed % 23);
    out.push_back(std::move(e));
  }
  return out;
}

SystemSnapshot snapshot() {
  SystemSnapshot s;
  s.sequence = 1000;
  s.captured_at_millis = 1'700'000'000'000;
  s.entities = entities();
  for (int i = 0; i < 30; ++i) {
    auto& record = s.tarnel_sessions.emplace_back();
    record.id = "tab:" + std::to_string(i);
    record.title = "Tab " + std::to_string(30 - i);
    record.status = i % 5 == 0 ? "approval-needed" : "running";
    record.git_branch = "main";
    record.run_count = static_cast<std::uint32_t>(i);
    for (int k : {0, 1, 2, 0}) record.linked_entity_ids.push_back(s.entities[(i * 13 + k * 7) % kEntities].entity_id);
  }
  for (int i = 0; i < 50; ++i) {
    auto& event = s.timeline.emplace_back();
    event.id = "event-" + std::to_string(i);
    event.timestamp_millis = 1'700'000'000'000 - static_cast<std::uint64_t>(i % 9) * 1000;
    event.entity_id = s.entities[static_cast<std::size_t>(i * 8) % kEntities].entity_id;
    event.title = i % 4 == 0 ? "Tarnel tab opened" : "CPU spike";
  }
  auto& capability = s.capabilities.emplace_back();
  capability.kind = halvern_model::CapabilityKind::Tarnel;
  return s;
}

void BM_DeriveTarnel(benchmark::State& state) {
  const SystemSnapshot current = snapshot();
  std::vector<SystemSnapshot> history(24, current);
  for (std::size_t i = 0; i < history.size(); ++i) history[i].captured_at_millis = 1'699'999'000'000 + i * 1000;
  tarnel::ProcessTreeReports trees;
  auto& root = trees["bundle-path:/opt/tarnel"].roots.emplace_back();
  root.children.resize(12);
  for (std::size_t i = 0; i < root.children.size(); ++i) root.children[i].subtreeMemoryBytes = i * 4096;
  const tarnel::MemoryBreakdownReports breakdowns;
  const tarnel::TarnelViewState view{history.front().captured_at_millis, history.back().captured_at_millis, "tab:3"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarnel::deriveTarnel({current, history, trees, breakdowns, view}));
  }
}

void BM_StableSortBaseline(benchmark::State& state) {
  const auto input = entities();
  for (auto _ : state) {
    auto sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(), [](const EntitySnapshot& a, const EntitySnapshot& b) {
      return a.friction.total_score > b.friction.total_score;
    });
    benchmark::DoNotOptimize(sorted.data());
  }
}

BENCHMARK(BM_DeriveTarnel)->Name("BM_DeriveTarnel/400")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortBaseline)->Name("BM_StableSortBaseline/400")->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {{"BM_DeriveTarnel/400", "BM_StableSortBaseline/400"}};
  halvern_bench::print_ratios(seconds, "against one stable sort of the same entities by friction:", rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // the collator reads the locale
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
