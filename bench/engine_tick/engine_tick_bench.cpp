// The engine tick's cost on this machine loaded to about 1100 processes with sleeping
// children: process CPU time (getrusage user + sys, so the history writer and every
// other thread of the process count) and wall time per tick over whole 30-tick
// cadence cycles after a warm-up cycle, the discovery tick alone, and the stage
// times, beside top -b -d 2's CPU per refresh over the same window and the bare
// open-and-read stat floor. The ratios hold on a noisy machine where times do not:
//   x_top    cycle average CPU / top's CPU per refresh   (goal: at most 0.5)
//   x_floor  cycle average CPU / open-and-read floor     (goal: at most 1.5)
// and the engine's VmRSS after 100 ticks beside top's.
//
//   build/release/bench/engine_tick/engine_tick
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>

#include "halvern/core/engine/tick.h"
#include "halvern/persistence/history_store.h"
#include "machine_load.h"
#include "timing_reporter.h"

namespace {

using namespace halvern_core::engine;

constexpr std::size_t kProcesses = 1100;
constexpr int kCycles = 2;
constexpr int kTicksPerCycle = 30;
constexpr int kTotalTicks = 100;
constexpr auto kTickSpacing = std::chrono::milliseconds(300);

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Stages {
  double collect = 0, identity = 0, attribution = 0, friction = 0, enrich = 0, history = 0,
         persist = 0;
  int ticks = 0;
  void add(const halvern_model::RuntimeLagMetrics& m) {
    collect += m.collect_millis;
    identity += m.identity_millis;
    attribution += m.attribution_millis;
    friction += m.friction_millis;
    enrich += m.enrich_millis;
    history += m.history_millis;
    persist += m.persist_millis;
    ++ticks;
  }
};

void BM_EngineTickBesideTop(benchmark::State& state) {
  const halvern_bench::SleepingChildren children(kProcesses);
  for (auto _ : state) {
    char folder_template[] = "/tmp/halvern-engine-tick-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (folder == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    SlotContext context{
        .running = std::make_shared<std::atomic<bool>>(true),
        .state = std::make_shared<Guarded<EngineState>>(),
        .diagnostics = halvern_diagnostics::DiagnosticsStore(),
        .adapters = halvern_core::adapters::AdapterManager(
            std::make_shared<halvern_core::adapters::AdapterStateCell>(),
            std::make_shared<const halvern_core::adapters::registry::AdapterRegistry>(
                halvern_core::adapters::registry::AdapterRegistry::AdapterList{})),
        .wake = std::make_shared<std::atomic<bool>>(false),
        .history_store =
            std::make_shared<Guarded<std::optional<halvern_persistence::HistoryStore>>>(),
        .telemetry = std::make_shared<Guarded<halvern_telemetry::TelemetryExporter>>(
            halvern_telemetry::OtlpConfig{}),
        .cancel = std::make_shared<std::atomic<bool>>(false),
        .generation = std::make_shared<std::atomic<std::uint64_t>>(1),
        .run_generation = 1,
    };
    auto store = halvern_persistence::HistoryStore::open(std::string(folder) + "/history.db", 5);
    if (!store) {
      state.SkipWithError(store.error().c_str());
      return;
    }
    context.history_store->with([&](auto& slot) { slot.emplace(std::move(*store)); });

    halvern_bench::TopBeside top;
    TickRunner runner(context);
    int ticks = 0;
    const auto lag = [&] { return context.state->lock()->lag_metrics; };

    // The warm-up cycle; its first tick is the discovery tick, measured alone.
    double discovery_cpu = 0, discovery_wall = 0;
    for (int k = 0; k < kTicksPerCycle; ++k, ++ticks) {
      const double cpu = process_cpu_seconds();
      const double wall = wall_seconds();
      (void)runner.tick();
      if (k == 0) {
        discovery_cpu = process_cpu_seconds() - cpu;
        discovery_wall = wall_seconds() - wall;
      }
      std::this_thread::sleep_for(kTickSpacing);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    double cpu_total = 0, wall_total = 0;
    Stages stages;
    std::size_t processes = 0, entities = 0;
    top.begin_window();
    for (int k = 0; k < kCycles * kTicksPerCycle; ++k, ++ticks) {
      const double cpu = process_cpu_seconds();
      const double wall = wall_seconds();
      (void)runner.tick();
      wall_total += wall_seconds() - wall;
      cpu_total += process_cpu_seconds() - cpu;
      stages.add(lag());
      std::this_thread::sleep_for(kTickSpacing);
    }
    const double top_per_refresh = top.end_window();
    for (; ticks < kTotalTicks; ++ticks) {
      (void)runner.tick();
      std::this_thread::sleep_for(kTickSpacing);
    }
    {
      const auto snapshot = context.state->lock()->latest_snapshot;
      entities = snapshot->entities.size();
    }
    processes = halvern_bench::count_processes();
    const std::uint64_t rss_engine = halvern_bench::resident_bytes(getpid());
    const std::uint64_t rss_top = halvern_bench::resident_bytes(top.pid());
    const halvern_bench::Floors floors = halvern_bench::measure_floors(10);

    const int n = kCycles * kTicksPerCycle;
    const double avg_cpu_ms = cpu_total / n * 1e3;
    state.SetIterationTime(cpu_total / n);
    state.counters["cpu_ms"] = avg_cpu_ms;
    state.counters["wall_ms"] = wall_total / n * 1e3;
    state.counters["discovery_cpu_ms"] = discovery_cpu * 1e3;
    state.counters["discovery_wall_ms"] = discovery_wall * 1e3;
    const double sn = stages.ticks ? stages.ticks : 1;
    state.counters["collect_ms"] = stages.collect / sn;
    state.counters["identity_ms"] = stages.identity / sn;
    state.counters["attribution_ms"] = stages.attribution / sn;
    state.counters["friction_ms"] = stages.friction / sn;
    state.counters["enrich_ms"] = stages.enrich / sn;
    state.counters["history_ms"] = stages.history / sn;
    state.counters["persist_ms"] = stages.persist / sn;
    state.counters["top_ms_per_refresh"] = top_per_refresh * 1e3;
    state.counters["top_window_s"] = top.window_seconds();
    state.counters["x_top"] = top_per_refresh > 0 ? avg_cpu_ms / (top_per_refresh * 1e3) : 0;
    state.counters["floor_open_read_stat_ms"] = floors.open_read_stat * 1e3;
    state.counters["x_floor"] =
        floors.open_read_stat > 0 ? avg_cpu_ms / (floors.open_read_stat * 1e3) : 0;
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["entities"] = static_cast<double>(entities);
    state.counters["children"] = static_cast<double>(children.spawned());
    state.counters["rss_engine_mib"] = static_cast<double>(rss_engine) / (1 << 20);
    state.counters["rss_top_mib"] = static_cast<double>(rss_top) / (1 << 20);

    context.history_store->with([](auto& slot) { slot.reset(); });
    std::remove((std::string(folder) + "/history.db").c_str());
    std::remove((std::string(folder) + "/history.db-wal").c_str());
    std::remove((std::string(folder) + "/history.db-shm").c_str());
    rmdir(folder);
  }
}

BENCHMARK(BM_EngineTickBesideTop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter([](const halvern_bench::Seconds&) {
    std::printf("goals: x_top <= 0.5, x_floor <= 1.5 (cycle average process CPU per tick)\n");
  });
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
