// bench/monitor_cards: the overview's cards for each new snapshot, with 240 history
// snapshots loaded (each card's history series walks the last 150):
//   BM_MonitorCardDescriptors   the seven descriptors: values, tones, subtitles, series
//   BM_HostFieldsBaseline       one loop over the last 150 snapshots reading the host
//                               fields the cards read, summed
// The ratio against the bare loop is printed last.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/ui/mainlistview/monitor_metric_cards.h"
#include "timing_reporter.h"

namespace {

using halvern_model::SystemSnapshot;

// Must be no smaller than kMonitorHistoryWindow, because the baseline takes that many snapshots
// from the end with last(), which is undefined on a shorter span.
constexpr std::size_t kHistory = 240;

// A host that moves from one snapshot to the next, with a live trend of 30 samples.
SystemSnapshot snapshotAt(std::uint64_t i) {
  SystemSnapshot s = halvern_model::testing::make_snapshot(40, 2);
  s.sequence = i;
  auto& h = s.host;
  // A whole number from 0 to 12, so the casts back to an integer below lose nothing. Snapshot 20
  // has wave 7: 48 percent CPU and 12 GiB plus 7 times 256 MiB, or 13.75 GiB, of memory in use.
  const auto wave = static_cast<float>(i % 13);
  h.cpu_percent = 20 + wave * 4;
  h.memory_total_bytes = 32ull << 30;
  // Peaks at 15 GiB for wave 12, which stays below the 32 GiB total.
  h.memory_used_bytes = (12ull << 30) + (static_cast<std::uint64_t>(wave) << 28);
  h.swap_used_bytes = static_cast<std::uint64_t>(wave) << 26;
  h.compressed_memory_bytes = static_cast<std::uint64_t>(wave) << 27;
  h.disk_read_bps = static_cast<std::uint64_t>(wave) << 20;
  h.disk_write_bps = static_cast<std::uint64_t>(wave) << 19;
  h.network_receive_bps = static_cast<std::uint64_t>(wave) << 18;
  h.network_send_bps = static_cast<std::uint64_t>(wave) << 17;
  h.wakeups_per_second = 400 + wave * 90;
  // Zero for waves 0 to 6, then 21 to 36, so the history holds both idle and busy GPU readings.
  h.gpu_percent = wave > 6 ? wave * 3 : 0;
  h.gpu_memory_bytes = 1ull << 30;
  auto& t = s.host_trend;
  for (int k = 0; k < 30; ++k) {
    // Sample k of snapshot i equals sample k - 1 of snapshot i + 1, so the trend slides by one
    // sample per snapshot. It repeats after 11 steps and the host values after 13, so the two are
    // not in step.
    const auto w = static_cast<float>((i + static_cast<std::uint64_t>(k)) % 11);
    t.machine_friction.push_back(20 + w);
    t.cpu_percent.push_back(20 + w * 4);
    t.memory_pressure_score.push_back(40 + w);
    t.disk_activity_bps.push_back(static_cast<std::uint64_t>(w) << 20);
    t.network_activity_bps.push_back(static_cast<std::uint64_t>(w) << 18);
    t.wakeups_per_second.push_back(400 + w * 90);
    t.gpu_percent.push_back(w * 3);
    t.gpu_memory_bytes.push_back(1ull << 30);
  }
  return s;
}

const std::vector<SystemSnapshot>& history() {
  static const std::vector<SystemSnapshot> loaded = [] {
    std::vector<SystemSnapshot> out;
    for (std::uint64_t i = 0; i < kHistory; ++i) out.push_back(snapshotAt(i));
    return out;
  }();
  return loaded;
}

// A ring of new snapshots, made before the timing.
const std::vector<SystemSnapshot>& arrivals() {
  static const std::vector<SystemSnapshot> next = [] {
    std::vector<SystemSnapshot> out;
    // Sequences 240 to 255, following on from the last loaded snapshot, 239.
    for (std::uint64_t i = 0; i < 16; ++i) out.push_back(snapshotAt(kHistory + i));
    return out;
  }();
  return next;
}

void BM_MonitorCardDescriptors(benchmark::State& state) {
  // Both fixtures are built here, ahead of the loop, so their cost stays out of the timing.
  const auto& loaded = history();
  const auto& next = arrivals();
  std::size_t i = 0;
  for (auto _ : state) {
    // Wraps to the first arrival after 16 passes. The arrivals are never added to the loaded
    // history, so its length is the same on every pass.
    auto cards = halvern_ui::monitorMetricCardDescriptors(next[i++ % next.size()], loaded);
    benchmark::DoNotOptimize(cards.data());
  }
}

void BM_HostFieldsBaseline(benchmark::State& state) {
  // The span refers to the static vector behind history(), so it stays valid for the whole run.
  const auto window = std::span(history()).last(halvern_ui::kMonitorHistoryWindow);
  for (auto _ : state) {
    double sum = 0;
    for (const auto& s : window) {
      const auto& h = s.host;
      sum += h.cpu_percent + h.wakeups_per_second + h.gpu_percent;
      // Added up as 64-bit integers and converted once; the fixture's sums are tens of GiB, far
      // from overflow.
      sum += static_cast<double>(h.memory_used_bytes + h.memory_total_bytes + h.swap_used_bytes +
                                 h.compressed_memory_bytes + h.disk_read_bps + h.disk_write_bps +
                                 h.network_receive_bps + h.network_send_bps + h.gpu_memory_bytes);
    }
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(BM_MonitorCardDescriptors)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostFieldsBaseline)->Unit(benchmark::kMicrosecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  // These names must match the registered benchmarks, since the reporter keys its figures by name.
  const halvern_bench::RatioRow rows[] = {{"BM_MonitorCardDescriptors", "BM_HostFieldsBaseline"}};
  halvern_bench::print_ratios(seconds, "against one loop reading the host fields of the last 150 snapshots:", rows,
                              1e6, "us");
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
