// The AI tab's derivation over make_entity fixtures of ten components, 60 of 400 of them
// AI agents with engine-like badges, a provider and, for every second one, a Tarnel
// session naming it:
//   BM_DeriveAiAgents/400   deriveAiAgents of the snapshot with 240 history snapshots of
//                           the same 400 entities
//   BM_SumNewestCpu/24      CPU summed over every entity of the newest 24 snapshots
//   BM_SnapshotCopy/400     one deep copy of the current snapshot
// The ratios of the derivation against each baseline are printed after the runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <vector>

#include "halvern/model/testing/entity_fixtures.h"
#include "halvern/ui/aiagents/ai_agents_derived.h"
#include "timing_reporter.h"

namespace {

using halvern_model::SystemSnapshot;

// The registered names and the "60 of 400" below carry this number as text, so they must change
// with it.
constexpr std::size_t kEntities = 400;
// Must be at least 24, since BM_SumNewestCpu subtracts that from the unsigned size.
constexpr std::size_t kHistory = 240;
constexpr const char* kRuntimes[] = {"claude", "codex", "aider", "ollama", "gemini", "cursor-agent"};

SystemSnapshot currentSnapshot() {
  SystemSnapshot snapshot;
  snapshot.sequence = 1;
  snapshot.captured_at_millis = 1'700'000'000'000;
  snapshot.host.memory_total_bytes = 32ull << 30;
  snapshot.host.gpu_memory_bytes = 6ull << 30;
  std::size_t agents = 0;
  for (std::uint32_t seed = 0; seed < kEntities; ++seed) {
    auto entity = halvern_model::testing::make_entity(seed, 10);
    entity.badges = {"user-launch", "systemd-managed"};
    // The periods 23, 13 and 9 share no factor and multiply to 2691, so no two of the 400 entities
    // have the same three figures, though each figure alone has many ties.
    entity.metrics.cpu_percent = static_cast<float>(seed % 23);
    entity.metrics.energy_nj_per_s = 2e6 * (seed % 13);
    entity.friction.total_score = static_cast<float>(seed % 9);
    // Seeds 0, 1 and 2 of each run of twenty: 20 runs of 3 agents.
    if (seed % 20 < 3) {  // 60 of 400
      // Counted before use, so the first agent is number 1 and takes "codex"; number 6 wraps round
      // to "claude".
      ++agents;
      const std::string runtime = kRuntimes[agents % 6];
      entity.entity_kind = halvern_model::EntityKind::AiAgent;
      entity.badges.insert(entity.badges.end(), {"ai-agent", "shell-tree", runtime, "ai-session:" + std::to_string(seed)});
      // Agents 5, 10 and so on up to 60: twelve of them.
      if (agents % 5 == 0) entity.badges.emplace_back("approval-needed");
      // Agent seeds end in 0, 1 or 2, so the session sits in one of the first three components.
      auto& context = entity.components[seed % 10];
      context.adapter_context.emplace();
      context.adapter_context->kind = agents % 2 == 0 ? halvern_model::AdapterContextKind::TarnelSession
                                                      : halvern_model::AdapterContextKind::VsCodeWorkspace;
      context.title = runtime + " · task " + std::to_string(seed);
      // Four folders with 15 agents each; the loop below gives every component the same folder, so
      // the context and the working folders agree.
      context.adapter_context->repo_root = "/home/dev/repo" + std::to_string(agents % 4);
      for (auto& component : entity.components) component.cwd = "/home/dev/repo" + std::to_string(agents % 4);
      entity.agent_cost.emplace();
      entity.agent_cost->cost_usd = 0.01f * static_cast<float>(seed);
      // The ull factor keeps the product in 64 bits: the last agent, seed 382, reaches 382 000 000
      // 000.
      entity.agent_cost->session_energy_nj = 1'000'000'000ull * seed;
    }
    snapshot.entities.push_back(std::move(entity));
  }
  // Runs after the entities are in place because it reads them by index. The highest are 39 * 9 =
  // 351 and 39 * 7 = 273, so fewer than 352 entities would read past the end.
  for (int i = 0; i < 40; ++i) {
    halvern_model::TimelineEvent event;
    event.id = "event-" + std::to_string(i);
    event.category = halvern_model::TimelineCategory::Lifecycle;
    event.title = snapshot.entities[static_cast<std::size_t>(i * 9)].display_name + " session ended";
    event.entity_id = snapshot.entities[static_cast<std::size_t>(i * 7)].entity_id;
    snapshot.timeline.push_back(std::move(event));
  }
  return snapshot;
}

// Built on the first call and shared by the benchmarks, which fetch it before their timed loops so
// that building it is not measured.
const SystemSnapshot& current() {
  static const SystemSnapshot snapshot = currentSnapshot();
  return snapshot;
}

const std::vector<SystemSnapshot>& history() {
  // 240 full copies, 96 000 entities in all, held until the program ends. They share one sequence
  // number and one capture time.
  static const std::vector<SystemSnapshot> snapshots(kHistory, current());
  return snapshots;
}

void BM_DeriveAiAgents(benchmark::State& state) {
  const auto& snapshot = current();
  const auto& past = history();
  for (auto _ : state) benchmark::DoNotOptimize(halvern_ui::agents::deriveAiAgents(snapshot, past));
}

void BM_SumNewestCpu(benchmark::State& state) {
  const auto& past = history();
  for (auto _ : state) {
    double sum = 0;
    // Indexes 216 to 239, so each pass adds 24 * 400 = 9600 values.
    for (std::size_t i = past.size() - 24; i < past.size(); ++i) {
      for (const auto& entity : past[i].entities) sum += entity.metrics.cpu_percent;
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_SnapshotCopy(benchmark::State& state) {
  const auto& snapshot = current();
  for (auto _ : state) {
    // The copy is also destroyed inside the loop, so its release counts in the time.
    SystemSnapshot copy = snapshot;
    benchmark::DoNotOptimize(copy.entities.data());
  }
}

// These names replace the function names in the results, and printRatios looks its figures up by
// the same strings; change both together.
BENCHMARK(BM_DeriveAiAgents)->Name("BM_DeriveAiAgents/400")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumNewestCpu)->Name("BM_SumNewestCpu/24")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotCopy)->Name("BM_SnapshotCopy/400")->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow rows[] = {
      {"BM_DeriveAiAgents/400", "BM_SumNewestCpu/24"},
      {"BM_DeriveAiAgents/400", "BM_SnapshotCopy/400"},
  };
  halvern_bench::print_ratios(seconds, "the derivation against a CPU sum over 24 snapshots, then a snapshot copy:",
                              rows);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);  // the collator reads the locale
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
