// The agent presentation over make_entity fixtures of ten components, one in seven an
// AI agent with engine-like badges (lineage, states, a session, a runtime) and, for every
// second agent, a Tarnel session component naming its provider:
//   BM_RuntimeBadges/1000      agentRuntimeBadges of 1 000 entities (the monitor rows)
//   BM_GroupsAndTrends/400     buildRuntimeGroups, buildBurdenLeaders and
//                              buildHistoricalGroupTrends over 240 snapshots of 400 entities
//   BM_StableSortBaseline/N    one stable sort of the same entities by friction
// The ratios of each against the baseline of the same size are printed after the runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "halvern/model/testing/entity_fixtures.h"
#include "halvern/ui/agents/agent_groups.h"
#include "halvern/ui/agents/agent_presentation.h"
#include "timing_reporter.h"

namespace {

using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;

constexpr const char* kProviders[] = {"claude", "codex", "aider", "ollama", "gemini"};

std::vector<EntitySnapshot> entities(std::size_t count) {
  std::vector<EntitySnapshot> out;
  out.reserve(count);
  for (std::uint32_t seed = 0; seed < count; ++seed) {
    EntitySnapshot e = halvern_model::testing::make_entity(seed, 10);
    e.badges = {"user-launch", "desktop-launch", "systemd-managed"};
    if (seed % 7 == 0) {
      e.entity_kind = halvern_model::EntityKind::AiAgent;
      const std::string provider = kProviders[seed % 5];
      e.badges.insert(e.badges.end(), {"ai-agent", "shell-tree", "tarnel-live", "at-prompt",
                                       "ai-session:" + std::to_string(seed), provider, "esf-lineage"});
      auto& session = e.components[seed % 10];
      session.adapter_context.emplace();
      session.adapter_context->kind = seed % 2 == 0 ? halvern_model::AdapterContextKind::TarnelSession
                                                    : halvern_model::AdapterContextKind::DockerContainer;
      session.title = provider + " · task " + std::to_string(seed);
      session.adapter_context->repo_root = "/home/dev/repo" + std::to_string(seed % 3);
      for (auto& c : e.components) c.cwd = "/home/dev/repo" + std::to_string(seed % 3) + "/src";
    }
    e.metrics.cpu_percent = static_cast<float>(seed % 17);
    e.metrics.energy_nj_per_s = 1e6 * (seed % 11);
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<EntitySnapshot> agentsOf(const std::vector<EntitySnapshot>& list) {
  std::vector<EntitySnapshot> out;
  std::copy_if(list.begin(), list.end(), std::back_inserter(out),
               [](const EntitySnapshot& e) { return e.entity_kind == halvern_model::EntityKind::AiAgent; });
  return out;
}

void BM_RuntimeBadges(benchmark::State& state, std::size_t count) {
  const auto input = entities(count);
  for (auto _ : state) {
    for (const auto& entity : input) benchmark::DoNotOptimize(halvern_ui::agents::agentRuntimeBadges(entity));
  }
}

void BM_GroupsAndTrends(benchmark::State& state, std::size_t count) {
  const auto input = entities(count);
  const auto agents = agentsOf(input);
  std::vector<SystemSnapshot> history(240);
  for (auto& snapshot : history) snapshot.entities = input;
  for (auto _ : state) {
    const auto groups = halvern_ui::agents::buildRuntimeGroups(agents);
    benchmark::DoNotOptimize(halvern_ui::agents::buildBurdenLeaders(agents));
    benchmark::DoNotOptimize(halvern_ui::agents::buildHistoricalGroupTrends(groups, history));
  }
}

void BM_StableSortBaseline(benchmark::State& state, std::size_t count) {
  const auto input = entities(count);
  for (auto _ : state) {
    auto sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(), [](const EntitySnapshot& a, const EntitySnapshot& b) {
      return a.friction.total_score > b.friction.total_score;
    });
    benchmark::DoNotOptimize(sorted.data());
  }
}

// Named per size: the reporter keys its figures by the registered name.
BENCHMARK_CAPTURE(BM_RuntimeBadges, 1000, 1000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GroupsAndTrends, 400, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StableSortBaseline, 400, 400)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StableSortBaseline, 1000, 1000)->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {
      {"BM_RuntimeBadges/1000", "BM_StableSortBaseline/1000"},
      {"BM_GroupsAndTrends/400", "BM_StableSortBaseline/400"},
  };
  halvern_bench::print_ratios(seconds, "against one stable sort of the same entities by friction:", rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // the collator reads the locale
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
