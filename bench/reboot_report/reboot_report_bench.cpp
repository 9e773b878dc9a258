// The reboot report over 2 303 stored snapshots of 300 entities (three boot sessions),
// read through a real engine's data source from a database in a temporary folder, beside
// the same newest-first page reads with every page dropped at once. Both decode every
// row; the report's extra is keeping its small view of each snapshot and the sessions.
// Peak resident memory of each, above what the process held before, is a counter.
//
//   reboot_report                      # files under $TMPDIR, else /tmp (about 0.7 GB)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "halvern/ffi/data_source.h"
#include "halvern/mcp/reports/history.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/persistence/persistence.h"
#include "history_file.h"
#include "temp_folder.h"
#include "timing_reporter.h"

namespace {

namespace history = halvern_mcp::reports::history;

constexpr std::uint64_t kStart = 1'765'000'000'000;
constexpr std::uint64_t kStep = 10'000;
constexpr std::uint64_t kRows = 2'303;
constexpr std::uint64_t kRowsPerBoot = 800;

using halvern_bench::TempFolder;

// Each boot session holds kRowsPerBoot rows.
void fill_store(const std::filesystem::path& path) {
  halvern_bench::fill_history_file(
      path, static_cast<std::int64_t>(kRows),
      [](halvern_model::SystemSnapshot& snapshot, std::int64_t row) {
        const auto i = static_cast<std::uint64_t>(row);
        snapshot.captured_at_millis = kStart + i * kStep;
        snapshot.sequence = 5 * (i + 1);
        const std::uint64_t boot = i / kRowsPerBoot;
        halvern_model::BootSessionSnapshot session;
        session.boot_id = "boot-" + std::to_string(boot);
        session.boot_time_millis = kStart + boot * kRowsPerBoot * kStep;
        snapshot.host.boot_session = session;
      },
      halvern_model::testing::make_snapshot(300, 2));
}

struct Fixture {
  TempFolder folder;
  halvern_ffi::SharedEngineMutex engine;
  std::unique_ptr<halvern_ffi::MonitorEngineDataSource> source;

  Fixture() {
    halvern_core::engine::EngineOptions options;
    options.environment = [home = folder.path().string()](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME" || name == "HOME") return home;
      return std::nullopt;
    };
    fill_store(halvern_persistence::history_database_path(options.environment));
    engine = std::make_shared<halvern_ffi::EngineMutex>(std::move(options));
    source = std::make_unique<halvern_ffi::MonitorEngineDataSource>(engine);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

constexpr std::uint64_t kEnd = kStart + kRows * kStep;

// VmHWM and VmRSS of this process in KiB.
std::uint64_t status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stoull(line.substr(key.size() + 1));
  }
  return 0;
}

// Resets the peak so the next reading of VmHWM is this benchmark's own.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_RebootReport(benchmark::State& state) {
  const auto& source = *fixture().source;
  std::size_t sessions = 0;
  reset_peak();
  const std::uint64_t before = status_kib("VmRSS:");
  for (auto _ : state) {
    auto report = history::build_reboot_report(source, kStart, kEnd);
    if (!report) {
      state.SkipWithError(report.error().c_str());
      return;
    }
    sessions = report->sessions.size();
    benchmark::DoNotOptimize(report);
  }
  state.counters["sessions"] = static_cast<double>(sessions);
  state.counters["peak_MiB"] = static_cast<double>(status_kib("VmHWM:") - before) / 1024.0;
}

// The report's page walk with each page dropped: newest first, every next page bounded
// at the previous page's oldest millisecond + 1, until 2048 rows or a short page.
void BM_PageReads(benchmark::State& state) {
  const auto& source = *fixture().source;
  std::size_t rows = 0;
  reset_peak();
  const std::uint64_t before = status_kib("VmRSS:");
  for (auto _ : state) {
    rows = 0;
    std::optional<std::uint64_t> bound;
    while (rows < history::kRebootReportSnapshots) {
      auto page = source.load_history_page(kStart, kEnd, bound, history::kHistoryPageLimit);
      if (!page || page->empty()) break;
      rows += page->size();
      bound = page->back().captured_at_millis + 1;
      if (page->size() < history::kHistoryPageLimit) break;
      // The bound re-reads the oldest millisecond; rows are 10 s apart, so one repeats.
      --rows;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["peak_MiB"] = static_cast<double>(status_kib("VmHWM:") - before) / 1024.0;
}

BENCHMARK(BM_PageReads)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RebootReport)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  fixture();
  halvern_bench::TimingReporter reporter([](const halvern_bench::Seconds& seconds) {
    const double pages = halvern_bench::seconds_of(seconds, "BM_PageReads");
    const double report = halvern_bench::seconds_of(seconds, "BM_RebootReport");
    if (pages > 0 && report > 0) {
      std::printf("reboot report %.1f ms, page reads %.1f ms: ratio %.2f\n", report * 1e3, pages * 1e3,
                  report / pages);
    }
  });
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
