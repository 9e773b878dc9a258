// The collector's CPU time per tick on this machine loaded to about 1100 processes
// with sleeping children: steady, counter and discovery ticks and the average over
// whole 30-tick cadence cycles, beside what top -b -d 2 spends per refresh in the
// same seconds and the bare floors of reading /proc measured in the same run. The
// ratios hold on a noisy machine where the times do not:
//   x_top          cycle average / top's CPU per refresh     (goal: at most 0.35)
//   steady_x_floor steady tick / open-and-read stat floor    (goal: at most 1.0)
// And what the idle check saves (stat and io not read again for a single-threaded
// process that has not run): two collectors, one with the check and one without,
// tick in turns over the same processes, on the 1100 sleepers and on a desktop's mix
// of threaded, waking and sleeping processes:
//   x_idle         cycle average with the check / without    (kept only below 1 on both)
//
//   build/release/bench/collector/collector
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "halvern/collector/collector.h"
#include "machine_load.h"

namespace {

constexpr std::size_t kProcesses = 1100;
constexpr int kCycles = 2;
constexpr int kTicksPerCycle = 30;
constexpr auto kTickSpacing = std::chrono::milliseconds(300);

halvern_collector::CollectorSources bench_sources() {
  halvern_collector::CollectorSources sources;
  sources.host.smartctl_path = "";  // the disk probe's tool is not what is measured
  sources.host.bus_timeout = std::chrono::milliseconds(200);
  return sources;
}

struct Kind {
  double cpu = 0;
  double table_ms = 0, sampling_ms = 0, host_ms = 0;
  int ticks = 0;
  void add(double seconds, const halvern_collector::RawSnapshot& raw) {
    cpu += seconds;
    table_ms += raw.process_refresh_millis;
    sampling_ms += raw.process_sampling_millis;
    host_ms += raw.host_refresh_millis + raw.environment_refresh_millis +
               raw.storage_refresh_millis + raw.post_process_millis;
    ++ticks;
  }
  [[nodiscard]] double ms() const { return ticks ? cpu / ticks * 1e3 : 0; }
  void report(benchmark::State& state, const char* name) const {
    const double n = ticks ? ticks : 1;
    state.counters[std::string(name) + "_ms"] = ms();
    state.counters[std::string(name) + "_table_ms"] = table_ms / n;
    state.counters[std::string(name) + "_sampling_ms"] = sampling_ms / n;
    state.counters[std::string(name) + "_host_ms"] = host_ms / n;
  }
};

void BM_CollectorCadenceBesideTop(benchmark::State& state) {
  const halvern_bench::SleepingChildren children(kProcesses);
  for (auto _ : state) {
    halvern_bench::TopBeside top;
    halvern_collector::Collector collector(bench_sources());
    // One cycle unmeasured: the first scan opens every process's files, the steady
    // state begins after it. top starts up meanwhile.
    for (int k = 0; k < kTicksPerCycle; ++k) (void)collector.collect();
    std::this_thread::sleep_for(std::chrono::seconds(3));

    Kind steady, counter, discovery, all;
    std::size_t processes = 0;
    top.begin_window();
    for (int k = 0; k < kCycles * kTicksPerCycle; ++k) {
      const double start = halvern_bench::thread_cpu_seconds();
      const halvern_collector::RawSnapshot raw = collector.collect();
      const double spent = halvern_bench::thread_cpu_seconds() - start;
      processes = raw.processes.size();
      all.add(spent, raw);
      if (raw.discovery_scan) {
        discovery.add(spent, raw);
      } else if (raw.sampled_rusage) {
        counter.add(spent, raw);
      } else {
        steady.add(spent, raw);
      }
      std::this_thread::sleep_for(kTickSpacing);
    }
    const double top_per_refresh = top.end_window();
    const halvern_bench::Floors floors = halvern_bench::measure_floors(10);

    state.SetIterationTime(all.cpu);
    steady.report(state, "steady");
    counter.report(state, "counter");
    discovery.report(state, "discovery");
    state.counters["cycle_avg_ms"] = all.ms();
    state.counters["top_ms_per_refresh"] = top_per_refresh * 1e3;
    state.counters["top_window_s"] = top.window_seconds();
    state.counters["x_top"] = top_per_refresh > 0 ? all.ms() / (top_per_refresh * 1e3) : 0;
    state.counters["floor_list_ms"] = floors.list_proc * 1e3;
    state.counters["floor_open_read_stat_ms"] = floors.open_read_stat * 1e3;
    state.counters["floor_pread_stat_ms"] = floors.pread_held_stat * 1e3;
    state.counters["floor_pread_io_ms"] = floors.pread_held_io * 1e3;
    state.counters["floor_pread_status_ms"] = floors.pread_held_status * 1e3;
    state.counters["floor_pread_thread_status_ms"] = floors.pread_thread_status * 1e3;
    state.counters["floor_pread_thread_schedstat_ms"] = floors.pread_thread_schedstat * 1e3;
    state.counters["steady_x_floor"] =
        floors.open_read_stat > 0 ? steady.ms() / (floors.open_read_stat * 1e3) : 0;
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["pids"] = static_cast<double>(floors.pids);
    state.counters["threads"] = static_cast<double>(floors.threads);
    state.counters["children"] = static_cast<double>(children.spawned());
    state.counters["rss_bench_mib"] =
        static_cast<double>(halvern_bench::resident_bytes(getpid())) / (1 << 20);
    state.counters["rss_top_mib"] =
        static_cast<double>(halvern_bench::resident_bytes(top.pid())) / (1 << 20);
  }
}

BENCHMARK(BM_CollectorCadenceBesideTop)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_IdleCheck(benchmark::State& state) {
  const bool desktop = state.range(0) == 1;
  std::optional<halvern_bench::SleepingChildren> sleepers;
  std::optional<halvern_bench::DesktopMix> mix;
  if (desktop) {
    mix.emplace(400);
  } else {
    sleepers.emplace(kProcesses);
  }
  for (auto _ : state) {
    halvern_collector::CollectorSources plain = bench_sources();
    plain.idle_check = false;
    halvern_collector::Collector with(bench_sources());
    halvern_collector::Collector without(std::move(plain));
    for (int k = 0; k < kTicksPerCycle; ++k) {
      (void)with.collect();
      (void)without.collect();
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    Kind with_all, without_all, with_steady, without_steady, with_counter, without_counter;
    double idle_share = 0;
    int steady_ticks = 0;
    std::size_t processes = 0;
    const auto timed = [](halvern_collector::Collector& c, double& spent) {
      const double start = halvern_bench::thread_cpu_seconds();
      halvern_collector::RawSnapshot raw = c.collect();
      spent = halvern_bench::thread_cpu_seconds() - start;
      return raw;
    };
    for (int k = 0; k < kCycles * kTicksPerCycle; ++k) {
      double a = 0, b = 0;
      // Turns alternate, so neither collector always reads right after the other.
      const bool first = k % 2 == 0;
      halvern_collector::RawSnapshot ra, rb;
      if (first) {
        ra = timed(with, a);
        rb = timed(without, b);
      } else {
        rb = timed(without, b);
        ra = timed(with, a);
      }
      processes = ra.processes.size();
      with_all.add(a, ra);
      without_all.add(b, rb);
      if (!ra.discovery_scan && !ra.sampled_rusage) {
        with_steady.add(a, ra);
        without_steady.add(b, rb);
        idle_share += ra.process_refresh_pid_count
                          ? static_cast<double>(ra.process_refresh_idle_count) /
                                ra.process_refresh_pid_count
                          : 0;
        ++steady_ticks;
      } else if (!ra.discovery_scan) {
        with_counter.add(a, ra);
        without_counter.add(b, rb);
      }
      std::this_thread::sleep_for(kTickSpacing);
    }
    state.SetIterationTime(with_all.cpu);
    state.counters["with_cycle_ms"] = with_all.ms();
    state.counters["without_cycle_ms"] = without_all.ms();
    state.counters["x_idle"] = without_all.ms() > 0 ? with_all.ms() / without_all.ms() : 0;
    state.counters["with_steady_ms"] = with_steady.ms();
    state.counters["without_steady_ms"] = without_steady.ms();
    state.counters["with_counter_ms"] = with_counter.ms();
    state.counters["without_counter_ms"] = without_counter.ms();
    state.counters["idle_share"] = steady_ticks ? idle_share / steady_ticks : 0;
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["threads"] = static_cast<double>(mix ? mix->threads() : sleepers->spawned());
  }
  state.SetLabel(desktop ? "desktop mix" : "sleepers");
}

BENCHMARK(BM_IdleCheck)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
