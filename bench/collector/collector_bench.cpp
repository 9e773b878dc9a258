// One collection pass (discovery tick, counter tick, steady tick) on this machine
// with 1000 extra sleeping child processes, each reported beside the physical
// reference measured in the same iterations: opening and reading /proc/<pid>/stat
// and /proc/<pid>/status for every pid, with no parsing. The "x_bare" counter is
// the ratio of the two, which holds on a noisy machine where the times do not.
//
//   build/rel/bench/collector/collector --benchmark_min_time=2
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "halvern/collector/collector.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChildren = 1000;

// Sleeping children for the whole run; killed and reaped at exit.
class Children {
 public:
  Children() {
    const char* argv[] = {"sleep", "3600", nullptr};
    for (int i = 0; i < kChildren; ++i) {
      pid_t pid = -1;
      if (posix_spawnp(&pid, "sleep", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
          0) {
        std::fprintf(stderr, "could not start child %d\n", i);
        break;
      }
      pids_.push_back(pid);
    }
  }
  ~Children() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  [[nodiscard]] std::size_t count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

Children& children() {
  static Children instance;
  return instance;
}

// The reference: list /proc, then open, read and close stat and status of every
// pid into one buffer. Returns the time it took.
double bare_proc_reads_seconds() {
  static std::vector<char> buffer(1 << 16);
  const auto start = Clock::now();
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fdopendir(dup(proc));
  std::vector<std::string> pids;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') pids.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::size_t bytes = 0;
  for (const std::string& pid : pids) {
    for (const char* file : {"/stat", "/status"}) {
      const std::string path = pid + file;
      const int fd = openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      const ssize_t n = read(fd, buffer.data(), buffer.size());
      if (n > 0) bytes += static_cast<std::size_t>(n);
      close(fd);
    }
  }
  close(proc);
  benchmark::DoNotOptimize(bytes);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

halvern_collector::CollectorSources bench_sources() {
  halvern_collector::CollectorSources sources;
  sources.host.smartctl_path = "";  // the disk probe's tool is not what is measured
  sources.host.bus_timeout = std::chrono::milliseconds(200);
  return sources;
}

enum class Tick { Discovery, Counter, Steady };

bool is(const halvern_collector::RawSnapshot& raw, Tick kind) {
  switch (kind) {
    case Tick::Discovery:
      return raw.discovery_scan;
    case Tick::Counter:
      return raw.sampled_rusage && !raw.discovery_scan;
    case Tick::Steady:
      return !raw.sampled_rusage && !raw.discovery_scan;
  }
  return false;
}

// Runs the collector's natural cadence and times only the ticks of one kind; each
// iteration also times one bare pass right after, for the ratio.
void collect_tick(benchmark::State& state, Tick kind) {
  const std::size_t extra = children().count();
  halvern_collector::Collector collector(bench_sources());
  double tick_total = 0, bare_total = 0;
  double refresh_ms = 0, sampling_ms = 0, other_ms = 0;
  std::size_t processes = 0;
  for (auto _ : state) {
    for (;;) {
      const auto start = Clock::now();
      const halvern_collector::RawSnapshot raw = collector.collect();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (!is(raw, kind)) continue;
      state.SetIterationTime(seconds);
      tick_total += seconds;
      processes = raw.processes.size();
      refresh_ms += raw.process_refresh_millis;
      sampling_ms += raw.process_sampling_millis;
      other_ms += raw.host_refresh_millis + raw.environment_refresh_millis +
                  raw.storage_refresh_millis + raw.post_process_millis;
      break;
    }
    bare_total += bare_proc_reads_seconds();
  }
  state.counters["processes"] = static_cast<double>(processes);
  state.counters["extra_children"] = static_cast<double>(extra);
  const auto n = static_cast<double>(state.iterations());
  state.counters["table_refresh_ms"] = refresh_ms / n;
  state.counters["sampling_ms"] = sampling_ms / n;
  state.counters["host_ms"] = other_ms / n;
  state.counters["bare_ms"] = bare_total / static_cast<double>(state.iterations()) * 1e3;
  state.counters["x_bare"] = bare_total > 0 ? tick_total / bare_total : 0;
}

void BM_BareProcStatAndStatusReads(benchmark::State& state) {
  (void)children();
  for (auto _ : state) state.SetIterationTime(bare_proc_reads_seconds());
}

void BM_CollectDiscoveryTick(benchmark::State& state) {
  collect_tick(state, Tick::Discovery);
}
void BM_CollectCounterTick(benchmark::State& state) {
  collect_tick(state, Tick::Counter);
}
void BM_CollectSteadyTick(benchmark::State& state) {
  collect_tick(state, Tick::Steady);
}

BENCHMARK(BM_BareProcStatAndStatusReads)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectDiscoveryTick)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectCounterTick)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectSteadyTick)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
