// The engine tick's cost on this machine loaded to about 1100 processes with sleeping
// children: process CPU time (getrusage user + sys, so the history writer and every
// other thread of the process count) and wall time per tick over whole 30-tick
// cadence cycles after a warm-up cycle, beside top -b -d 2's CPU per refresh over the
// same window and the bare open-and-read stat floor. The ratios hold on a noisy
// machine where times do not:
//   x_top        cycle average CPU / top's CPU per refresh          (goal: at most 0.35)
//   x_floor      cycle average CPU / open-and-read floor
//   x_discovery  discovery tick / its own collection, wall          (goal: at most 2)
// Then where each kind of tick goes, stage by stage (the first tick, the discovery
// ticks, the counter ticks and the steady ticks of the measured cycles), and the
// engine's memory after 100 ticks: VmRSS beside top's, RssAnon, the heap in use, and
// what the large owners hold.
//
//   build/release/bench/engine_tick/engine_tick
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "halvern/core/engine/tick.h"
#include "halvern/persistence/history_store.h"
#include "halvern/reputation/dpkg_signing.h"
#include "machine_load.h"
#include "timing_reporter.h"

namespace {

using namespace halvern_core::engine;

// The children are held for the whole benchmark, so the engine, top and the floors all meet the
// same process load.
constexpr std::size_t kProcesses = 1100;
constexpr int kCycles = 2;
constexpr int kTicksPerCycle = 30;
// Covers three phases: 30 warm-up ticks, 2 * 30 = 60 measured ticks, and 10 more that only bring
// the engine's memory to tick 100. Raising kCycles to 3 would already give 120 ticks, and the
// memory heading would then be wrong.
constexpr int kTotalTicks = 100;
constexpr auto kTickSpacing = std::chrono::milliseconds(300);

// RUSAGE_SELF covers the threads of this process but not its children. Only differences between
// two calls are used. A time of 1 s and 250000 us comes out as 1.25.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The steady clock has no fixed zero, so a single reading means nothing; subtract two of them.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double mib(double bytes) { return bytes / (1 << 20); }

// Bytes the allocator has handed out and not had back, every arena.
double heap_in_use() {
  // Large blocks that malloc maps directly are counted in hblkhd and not in uordblks, so both are
  // needed or big buffers would go missing.
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// A field of /proc/self/status in bytes ("RssAnon", "VmRSS"); 0 when missing.
double status_bytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon makes the whole name match: "Rss" alone would otherwise accept the RssAnon line.
    // The file gives kB, and stod skips the leading blanks and stops at the unit, so "RssAnon:
    // 5120 kB" yields 5120 * 1024 = 5242880.
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

// Resident bytes of the mappings that are thread stacks: glibc gives each thread an
// 8 MiB mapping, and the main thread has [stack].
double thread_stack_bytes() {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool stack = false;
  double total = 0;
  while (std::getline(in, line)) {
    unsigned long from = 0, to = 0;
    int used = 0;
    // A mapping's header starts "from-to "; its fields start with a name and a colon.
    if (std::sscanf(line.c_str(), "%lx-%lx %n", &from, &to, &used) == 2 && used > 0) {
      const unsigned long size = to - from;  // the guard page may be a mapping of its own
      // The flag holds for the field lines that follow, until the next header sets it again. The
      // sizes accepted are 8388608 bytes, or 8384512 when one 4096-byte guard page is split off;
      // [stack] counts at whatever size it has.
      stack = size == (8ul << 20) || size == (8ul << 20) - 4096 ||
              line.find("[stack]") != std::string::npos;
      continue;
    }
    if (stack && line.rfind("Rss:", 0) == 0) total += std::stod(line.substr(4)) * 1024;
  }
  return total;
}

// The values index g_stages and kKindNames, so the names must keep this order. kKinds is the count
// and has to stay last; a kind added without a name would leave a null pointer in kKindNames.
enum Kind { kFirst, kDiscovery, kCounter, kSteady, kKinds };
constexpr std::array<const char*, kKinds> kKindNames = {"first", "discovery", "counter", "steady"};

// Running totals for one kind of tick: the stages in wall ms, cpu in process CPU ms. Averages are
// taken only when printing. A new stage needs a line in add and a row in print_stage_table, or its
// time shows up nowhere but in the total.
struct StageSums {
  int ticks = 0;
  double cpu = 0;
  TickStages sum;
  void add(const TickStages& s, double cpu_ms) {
    ++ticks;
    cpu += cpu_ms;
    sum.collect += s.collect;
    sum.gpu_sensors += s.gpu_sensors;
    sum.facts += s.facts;
    sum.identity += s.identity;
    sum.entities += s.entities;
    sum.launchers += s.launchers;
    sum.friction += s.friction;
    sum.packages += s.packages;
    sum.enrichment += s.enrichment;
    sum.history += s.history;
    sum.publish += s.publish;
    sum.persist += s.persist;
    sum.total += s.total;
  }
};

// A tick flagged as both discovery and counter counts as discovery. kFirst is never returned: the
// caller picks it by the tick's position.
Kind kind_of(const TickStages& s) {
  return s.discovery_scan ? kDiscovery : s.counter_tick ? kCounter : kSteady;
}

// Global because the tables are printed from the reporter's callback in main, which is handed only
// the benchmark times. Nothing clears it, so repeated runs in one process would add up here.
std::array<StageSums, kKinds> g_stages;

void print_stage_table() {
  std::printf("\nstage table, wall ms per tick (cpu: process CPU ms per tick)\n");
  std::printf("%-22s", "stage");
  for (const char* name : kKindNames) std::printf("%12s", name);
  std::printf("\n");
  // Each row divides a column's sum by that column's tick count: 600 ms of collection over 2
  // discovery ticks prints 300.000. A kind that never occurred prints 0 instead of dividing by
  // zero.
  const auto row = [](const char* name, auto field) {
    std::printf("%-22s", name);
    for (const StageSums& k : g_stages) {
      std::printf("%12.3f", k.ticks ? field(k) / k.ticks : 0.0);
    }
    std::printf("\n");
  };
  // These are the divisors of the rows below, printed as plain counts. The first column stands for
  // one warm-up tick, and the other three share the 60 measured ticks of a run.
  std::printf("%-22s", "ticks");
  for (const StageSums& k : g_stages) std::printf("%12d", k.ticks);
  std::printf("\n");
  row("collect", [](const StageSums& k) { return k.sum.collect; });
  row("gpu and sensors", [](const StageSums& k) { return k.sum.gpu_sensors; });
  row("facts refresh", [](const StageSums& k) { return k.sum.facts; });
  row("identity", [](const StageSums& k) { return k.sum.identity; });
  row("entity building", [](const StageSums& k) { return k.sum.entities; });
  row("attribution", [](const StageSums& k) { return k.sum.launchers; });
  row("friction", [](const StageSums& k) { return k.sum.friction; });
  row("signing and versions", [](const StageSums& k) { return k.sum.packages; });
  row("enrichment", [](const StageSums& k) { return k.sum.enrichment; });
  row("history", [](const StageSums& k) { return k.sum.history; });
  row("publication", [](const StageSums& k) { return k.sum.publish; });
  row("persistence", [](const StageSums& k) { return k.sum.persist; });
  // Taken from the tick's own total and not added up from the rows above, so the stages need not
  // sum to it.
  row("tick (wall)", [](const StageSums& k) { return k.sum.total; });
  row("tick (cpu)", [](const StageSums& k) { return k.cpu; });
}

// Holds only a pointer to the name, so the text must outlive the table; the callers pass string
// literals. Names indented by two spaces are shown as parts of the heap.
struct MemoryLine {
  const char* name;
  double bytes;
};
std::vector<MemoryLine> g_memory;

void print_memory_table() {
  std::printf("\nmemory after %d ticks, MiB\n", kTotalTicks);
  for (const MemoryLine& line : g_memory) std::printf("%-44s %8.2f\n", line.name, mib(line.bytes));
}

void BM_EngineTickBesideTop(benchmark::State& state) {
  const halvern_bench::SleepingChildren children(kProcesses);
  for (auto _ : state) {
    // mkdtemp writes the final name into this array and returns a pointer to it, so the array must
    // be writable and must live as long as folder is used.
    char folder_template[] = "/tmp/halvern-engine-tick-XXXXXX";
    const char* folder = mkdtemp(folder_template);
    if (folder == nullptr) {
      state.SkipWithError("no temporary folder");
      return;
    }
    // Read before the context exists, so everything the engine allocates comes on top of this
    // figure.
    const double heap_at_start = heap_in_use();
    // The engine starts from fresh state with an empty adapter list. The context is declared
    // before the runner, so it is destroyed after it.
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
    // The store is moved into the shared slot before the first tick, so that tick and the later
    // ones find the same open store.
    context.history_store->with([&](auto& slot) { slot.emplace(std::move(*store)); });

    // Started ahead of the warm-up, so top has had at least 30 * 0.3 + 2 = 11 s to settle when its
    // window opens.
    halvern_bench::TopBeside top;
    TickRunner runner(context);
    int ticks = 0;

    // The warm-up cycle; its first tick (everything read for the first time, the
    // package index built) is measured alone.
    double first_cpu = 0;
    for (int k = 0; k < kTicksPerCycle; ++k, ++ticks) {
      const double cpu = process_cpu_seconds();
      const TickOutcome outcome = runner.tick();
      // Only this tick of the warm-up is recorded; the other 29 appear in no column and no
      // average.
      if (k == 0) {
        first_cpu = (process_cpu_seconds() - cpu) * 1e3;
        g_stages[kFirst].add(outcome.stages, first_cpu);
      }
      std::this_thread::sleep_for(kTickSpacing);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    double cpu_total = 0, wall_total = 0;
    std::size_t processes = 0, entities = 0;
    // The window spans the sleeps too, at least 60 * 0.3 = 18 s, which gives top several 2 s
    // refreshes to average over.
    top.begin_window();
    for (int k = 0; k < kCycles * kTicksPerCycle; ++k, ++ticks) {
      // The wall reading sits inside the CPU reading, and the bookkeeping and the sleep fall
      // outside both.
      const double cpu = process_cpu_seconds();
      const double wall = wall_seconds();
      const TickOutcome outcome = runner.tick();
      wall_total += wall_seconds() - wall;
      const double used = process_cpu_seconds() - cpu;
      cpu_total += used;
      g_stages[kind_of(outcome.stages)].add(outcome.stages, used * 1e3);
      std::this_thread::sleep_for(kTickSpacing);
    }
    const double top_per_refresh = top.end_window();
    // ticks has carried on from the earlier loops and stands at 90 here.
    for (; ticks < kTotalTicks; ++ticks) {
      (void)runner.tick();
      std::this_thread::sleep_for(kTickSpacing);
    }
    // The lock lasts for this statement only. The shared pointer keeps this snapshot alive
    // afterwards.
    std::shared_ptr<const halvern_model::SystemSnapshot> latest = context.state->lock()->latest_snapshot;
    entities = latest->entities.size();
    processes = halvern_bench::count_processes();
    const std::uint64_t rss_engine = halvern_bench::resident_bytes(getpid());
    const std::uint64_t rss_top = halvern_bench::resident_bytes(top.pid());

    // Memory, before anything below allocates.
    const double heap = heap_in_use();
    const double rss_anon = status_bytes("RssAnon");
    const double stack_bytes = thread_stack_bytes();
    // Holds the heap reading before the copy, then the growth: 40 MiB before and 43 MiB after
    // leaves 3. The block frees the copy before the next baseline is read; the history and index
    // figures work the same way.
    double snapshot_bytes = heap_in_use();
    {
      const halvern_model::SystemSnapshot copy = *latest;
      snapshot_bytes = heap_in_use() - snapshot_bytes;
      benchmark::DoNotOptimize(copy.entities.data());
    }
    double history_bytes = heap_in_use();
    {
      // On the heap so that the object's own size counts as well as what it owns. The lock is held
      // until the copy is complete.
      const auto copy = std::make_unique<halvern_history::History>(context.state->lock()->history);
      history_bytes = heap_in_use() - history_bytes;
    }
    double index_bytes = heap_in_use();
    std::size_t indexed_paths = 0;
    {
      halvern_reputation::DpkgSigning signing;
      signing.rebuild_index();
      index_bytes = heap_in_use() - index_bytes;
      indexed_paths = signing.indexed_paths();
    }
    // Must be read while the history store is still open, since its memory is what SQLite is
    // counting.
    const double sqlite_bytes = static_cast<double>(sqlite3_memory_used());
    g_memory.insert(g_memory.begin(),
                    {{"VmRSS", static_cast<double>(rss_engine)},
                     {"VmRSS of top", static_cast<double>(rss_top)},
                     {"RssAnon", rss_anon},
                     {"heap in use", heap},
                     {"  of it, made before the first tick", heap_at_start},
                     {"  one published snapshot (a deep copy)", snapshot_bytes},
                     {"  the history state (a copy)", history_bytes},
                     {"  the package ownership index (rebuilt)", index_bytes},
                     {"  SQLite (its own count)", sqlite_bytes},
                     {"thread stacks, resident", stack_bytes}});
    // Measured after the memory figures so that its own allocations cannot enter them.
    const halvern_bench::Floors floors = halvern_bench::measure_floors(10);

    const int n = kCycles * kTicksPerCycle;
    const double avg_cpu_ms = cpu_total / n * 1e3;
    const StageSums& discovery = g_stages[kDiscovery];
    const StageSums& first = g_stages[kFirst];
    // One iteration runs 60 measured ticks, but the time reported is per tick: 0.9 s of CPU in all
    // gives 0.015 s, shown as 15 ms.
    state.SetIterationTime(cpu_total / n);
    state.counters["cpu_ms"] = avg_cpu_ms;
    state.counters["wall_ms"] = wall_total / n * 1e3;
    state.counters["first_cpu_ms"] = first_cpu;
    state.counters["discovery_cpu_ms"] = discovery.ticks ? discovery.cpu / discovery.ticks : 0;
    // Both sums cover the same ticks, so their ratio equals the ratio of the averages: 90 ms over
    // 60 ms is 1.5. A 0 means there was no collection time to divide by, not a good result.
    state.counters["x_discovery"] =
        discovery.sum.collect > 0 ? discovery.sum.total / discovery.sum.collect : 0;
    state.counters["x_first"] = first.sum.collect > 0 ? first.sum.total / first.sum.collect : 0;
    state.counters["top_ms_per_refresh"] = top_per_refresh * 1e3;
    state.counters["top_window_s"] = top.window_seconds();
    // With 15 ms per tick and 0.05 s per top refresh this is 15 / 50 = 0.3. Here too 0 stands for
    // a missing measurement.
    state.counters["x_top"] = top_per_refresh > 0 ? avg_cpu_ms / (top_per_refresh * 1e3) : 0;
    state.counters["floor_open_read_stat_ms"] = floors.open_read_stat * 1e3;
    state.counters["x_floor"] =
        floors.open_read_stat > 0 ? avg_cpu_ms / (floors.open_read_stat * 1e3) : 0;
    state.counters["processes"] = static_cast<double>(processes);
    state.counters["entities"] = static_cast<double>(entities);
    state.counters["children"] = static_cast<double>(children.spawned());
    state.counters["rss_engine_mib"] = mib(static_cast<double>(rss_engine));
    state.counters["rss_anon_mib"] = mib(rss_anon);
    state.counters["rss_top_mib"] = mib(static_cast<double>(rss_top));
    state.counters["indexed_paths"] = static_cast<double>(indexed_paths);

    latest.reset();
    // The store is destroyed before its files are deleted, and rmdir comes last because it removes
    // only an empty folder. Removing a -wal or -shm file that is not there just fails, and the
    // result is ignored.
    context.history_store->with([](auto& slot) { slot.reset(); });
    std::remove((std::string(folder) + "/history.db").c_str());
    std::remove((std::string(folder) + "/history.db-wal").c_str());
    std::remove((std::string(folder) + "/history.db-shm").c_str());
    rmdir(folder);
  }
}

// The body does its own looping, so one iteration is enough. Manual time keeps the warm-up and the
// sleeps out of the reported figure.
BENCHMARK(BM_EngineTickBesideTop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The times passed in are ignored; the tables come from the globals the benchmark filled. The
  // goals are printed for the reader to compare, and nothing here checks them.
  halvern_bench::TimingReporter reporter([](const halvern_bench::Seconds&) {
    print_stage_table();
    print_memory_table();
    std::printf(
        "goals: x_top <= 0.35 (cycle average process CPU per tick), x_discovery <= 2 (discovery "
        "tick / its collection), RssAnon <= 12 MiB\n");
  });
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
