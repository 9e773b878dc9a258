// The Tarnel session and repository summaries the engine's tick builds under its state
// lock: 400 entities of 8 components each, a cached snapshot of 40 tabs (30 with an AI
// session), 20 sessions (10 of them in no tab) and 3 repositories. The baseline is a
// deep copy of the same entity list in the same run, which the tick makes anyway;
// the ratio is printed at the end.
//
//   tarnel_summaries --benchmark_min_time=1
// Records are built with designated initializers naming only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "timing_reporter.h"
#include "halvern/core/adapters/manager.h"
#include "halvern/core/adapters/tarnel.h"
#include "halvern/model/testing/entity_fixtures.h"

namespace {

using halvern_core::adapters::AdapterManager;
using halvern_core::adapters::AdapterState;
using namespace halvern_core::tarnel;

constexpr std::uint32_t kEntities = 400;
constexpr std::uint32_t kComponents = 8;

std::vector<halvern_model::EntitySnapshot> entities() {
  std::vector<halvern_model::EntitySnapshot> out;
  for (std::uint32_t i = 0; i < kEntities; ++i) {
    auto entity = halvern_model::testing::make_entity(i, kComponents);
    if (i % 20 == 0) entity.badges.push_back("ai-session:session-" + std::to_string(i));
    out.push_back(std::move(entity));
  }
  return out;
}

TarnelSnapshot snapshot() {
  TarnelSnapshot s;
  const char* roots[] = {"/home/dev/work", "/home/dev/work/1", "/srv/other"};
  for (int i = 0; i < 40; ++i) {
    TarnelTab tab;
    tab.tab_id = "tab-" + std::to_string(i);
    tab.title = i % 3 == 0 ? "" : "Tab Título " + std::to_string(i);
    tab.cwd = "/home/dev/work/" + std::to_string(i * 8);
    tab.repo_root = roots[i % 3];
    tab.status = "running";
    tab.window_id = static_cast<std::uint32_t>(i);
    if (i < 30) {
      tab.ai_provider = "claude";
      tab.ai_session_id = "session-" + std::to_string(i < 20 ? i * 20 : i);
      s.runtime_sessions[*tab.ai_session_id].state = i % 4 == 0 ? "" : "running";
      if (i % 7 == 0) s.runtime_sessions[*tab.ai_session_id].pending_approval = TarnelPendingApproval{"allow?"};
      s.tab_statuses[tab.tab_id] = TarnelTabStatus{.title = "", .status = "busy", .is_at_prompt = i % 2 == 0};
    }
    s.tabs.push_back(std::move(tab));
  }
  for (int i = 0; i < 20; ++i) {
    // The first ten share ids with tabs; the rest are detached.
    const std::string id = i < 10 ? "session-" + std::to_string(i * 20) : "detached-" + std::to_string(i);
    s.sessions.push_back(TarnelSession{id, "codex", roots[i % 3], static_cast<std::uint32_t>(i), "today"});
  }
  for (const char* root : roots) s.repo_stats[root] = TarnelRepoStats{10, 2000, 1.25f, 4, {"claude", "codex"}};
  return s;
}

const std::vector<halvern_model::EntitySnapshot>& shared_entities() {
  static const auto list = entities();
  return list;
}

const AdapterManager& shared_manager() {
  static const AdapterManager manager = [] {
    AdapterManager m;
    m.with_state([](AdapterState& s) { s.tarnel_snapshot = snapshot(); });
    return m;
  }();
  return manager;
}

void BM_Baseline_EntityCopy(benchmark::State& state) {
  const auto& list = shared_entities();
  for (auto _ : state) {
    auto copy = list;
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_TarnelSummaries(benchmark::State& state) {
  const auto& list = shared_entities();
  const auto& manager = shared_manager();
  std::size_t count = 0;
  for (auto _ : state) {
    auto sessions = halvern_core::adapters::tarnel_session_summaries(manager, list);
    auto repos = halvern_core::adapters::ai_repo_summaries(manager);
    count = sessions.size() + repos.size();
    benchmark::DoNotOptimize(sessions.data());
    benchmark::DoNotOptimize(repos.data());
  }
  state.counters["summaries"] = static_cast<double>(count);
}

BENCHMARK(BM_Baseline_EntityCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TarnelSummaries)->Unit(benchmark::kMicrosecond);

// Prints the runs as usual, then the summaries' time as a ratio of the copy's.
void print_ratios(const halvern_bench::Seconds& seconds) {
  const double copy = halvern_bench::seconds_of(seconds, "BM_Baseline_EntityCopy");
  const double summaries = halvern_bench::seconds_of(seconds, "BM_TarnelSummaries");
  if (copy <= 0 || summaries <= 0) return;
  std::printf("summaries %10.1f us  entity copy %10.1f us  ratio summaries/copy %6.3f\n",
              summaries * 1e6, copy * 1e6, summaries / copy);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
