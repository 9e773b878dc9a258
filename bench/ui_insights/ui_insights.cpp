// The origin classifier and the operator insights over one snapshot of 2 000 entities of
// six components each, with Linux executables, command lines, parents and users:
//   BM_ProcessOrigin/2000         processOrigin(processOriginSignals(e)) of every entity
//   BM_LocaleLowerBaseline/2000   QLocale::toLower of every text the classifier lower-cases
//   BM_Recommendations/2000       buildOperatorRecommendations of the snapshot
//   BM_BurdenLeaders/2000         buildBurdenLeaders of the snapshot
//   BM_EntityPassBaseline/2000    one pass over the entities summing memory and wakeups
// The ratios against the baselines of the same run are printed after the runs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLocale>
#include <QString>

#include <array>
#include <string>
#include <vector>

#include "halvern/model/testing/entity_fixtures.h"
#include "halvern/ui/mainlistview/process_origin.h"
#include "halvern/ui/operatorinsights/operator_insights.h"
#include "timing_reporter.h"

namespace {

using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;

// The pointers refer to string literals, so rows can be copied freely and own nothing.
struct LinuxProcess {
  const char* exe;
  const char* command;
  const char* parent;
  const char* user;
};
// Six rows match the six components per entity: whatever row an entity starts at, its components
// use each row exactly once.
constexpr std::array<LinuxProcess, 6> kProcesses{{
    {"/usr/lib/firefox/firefox", "/usr/lib/firefox/firefox -contentproc -childID 4 -isForBrowser",
     "gnome-shell (pid 1800)", "alice"},
    {"/usr/bin/python3", "/usr/bin/python3 /usr/share/x/applet.py --tray", "systemd (pid 1500)",
     "alice"},
    {"/usr/sbin/sshd", "sshd: alice [priv]", "systemd (pid 1)", "root"},
    {"/home/alice/.local/bin/pipx", "/home/alice/.local/bin/pipx run black .", "bash (pid 412)",
     "alice"},
    {"/usr/lib/systemd/systemd-journald", "/usr/lib/systemd/systemd-journald", "systemd (pid 1)",
     "root"},
    {"/usr/share/code/code", "/usr/share/code/code --type=renderer --enable-crash-reporter",
     "code (pid 2200)", "alice"},
}};

SystemSnapshot linuxSnapshot(std::size_t count) {
  SystemSnapshot snapshot;
  // 13 of 16 GiB in use is 81.25 % of the host's memory.
  snapshot.host.memory_total_bytes = 16ull << 30;
  snapshot.host.memory_used_bytes = 13ull << 30;
  snapshot.host.wakeups_per_second = 2000;
  for (std::uint32_t seed = 0; seed < count; ++seed) {
    EntitySnapshot e = halvern_model::testing::make_entity(seed, 6);
    // The same row that slot 0 receives below, so the entity's executable is also its first
    // component's.
    const auto& lead = kProcesses[seed % kProcesses.size()];
    e.executable_path = lead.exe;
    // Seeds divisible by 3 keep the id the fixture gave them, 667 of 2 000. As 3 divides the table
    // size, those entities always start at row 0 or row 3.
    if (seed % 3 != 0) e.bundle_id.reset();
    for (std::uint32_t slot = 0; slot < e.components.size(); ++slot) {
      // Rotates the table by the seed: seed 4 gives its components rows 4, 5, 0, 1, 2, 3.
      const auto& p = kProcesses[(seed + slot) % kProcesses.size()];
      auto& c = e.components[slot];
      c.executable_path = p.exe;
      c.command_line = p.command;
      c.parent_summary = p.parent;
      c.user = p.user;
    }
    // Adds one recommendation to 40 of 2 000 entities, at seeds 0, 50, 100 and so on.
    if (seed % 50 == 0)
      e.recommendations.push_back({"Restart " + e.display_name, "It leaks.", {}, {}, {}, {}});
    snapshot.entities.push_back(std::move(e));
  }
  return snapshot;
}

void BM_ProcessOrigin(benchmark::State& state, std::size_t count) {
  const auto snapshot = linuxSnapshot(count);
  for (auto _ : state) {
    for (const auto& entity : snapshot.entities) {
      // Collecting the signals is timed together with the classification, as the baseline collects
      // them in its loop too.
      benchmark::DoNotOptimize(halvern_ui::processOrigin(halvern_ui::processOriginSignals(entity)));
    }
  }
}

// The texts the classifier lower-cases, each through the default QLocale and back to UTF-8.
void BM_LocaleLowerBaseline(benchmark::State& state, std::size_t count) {
  const auto snapshot = linuxSnapshot(count);
  for (auto _ : state) {
    // Created once per iteration and reused for all texts, so its construction hardly weighs on
    // the figure.
    const QLocale locale;
    // A text goes from UTF-8 to QString, is lower-cased and goes back, so the figure includes both
    // conversions.
    auto lower = [&](const std::string& text) {
      benchmark::DoNotOptimize(locale.toLower(QString::fromStdString(text)).toStdString());
    };
    for (const auto& entity : snapshot.entities) {
      const auto signals = halvern_ui::processOriginSignals(entity);
      lower(signals.displayName);
      // An absent optional costs nothing here, so entities whose bundle id was reset add one text
      // fewer.
      if (signals.bundleId) lower(*signals.bundleId);
      if (signals.executablePath) lower(*signals.executablePath);
      // Pointers let one loop walk all the lists without copying them. A list added to the
      // classifier's lower-casing has to be added here too, or the ratio compares different work.
      for (const auto* list :
           {&signals.executablePaths, &signals.commandLines, &signals.parentSummaries,
            &signals.launchedBy, &signals.provenanceLabels, &signals.provenanceKinds,
            &signals.adapterKinds}) {
        for (const auto& text : *list) lower(text);
      }
    }
  }
}

void BM_Recommendations(benchmark::State& state, std::size_t count) {
  // Snapshot, lag metrics and diagnostics are prepared before the loop, so building the
  // recommendations is all that is timed.
  const auto snapshot = linuxSnapshot(count);
  halvern_bindings::RuntimeLagMetrics runtime;
  runtime.engine_tick_millis = 45;
  halvern_bindings::DiagnosticsOverview diagnostics;
  diagnostics.warn_count = 120;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        halvern_ui::buildOperatorRecommendations(snapshot, diagnostics, std::nullopt, runtime));
  }
}

void BM_BurdenLeaders(benchmark::State& state, std::size_t count) {
  const auto snapshot = linuxSnapshot(count);
  for (auto _ : state) benchmark::DoNotOptimize(halvern_ui::buildBurdenLeaders(snapshot));
}

void BM_EntityPassBaseline(benchmark::State& state, std::size_t count) {
  const auto snapshot = linuxSnapshot(count);
  for (auto _ : state) {
    // The sums start afresh in each iteration, and both are handed to DoNotOptimize; without that
    // the compiler could remove the pass.
    std::uint64_t memory = 0;
    double wakeups = 0;
    for (const auto& entity : snapshot.entities) {
      memory += entity.metrics.memory_resident_bytes;
      wakeups += entity.metrics.wakeups_per_second;
    }
    benchmark::DoNotOptimize(memory);
    benchmark::DoNotOptimize(wakeups);
  }
}

// Named per size: the reporter keys its figures by the registered name.
BENCHMARK_CAPTURE(BM_ProcessOrigin, 2000, 2000)->Unit(benchmark::kMillisecond);
// The first 2000 becomes the name's suffix, giving "BM_LocaleLowerBaseline/2000", and the second
// is passed as count. Change them together, along with the rows in printRatios.
BENCHMARK_CAPTURE(BM_LocaleLowerBaseline, 2000, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Recommendations, 2000, 2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BurdenLeaders, 2000, 2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EntityPassBaseline, 2000, 2000)->Unit(benchmark::kMicrosecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const halvern_bench::RatioRow origin[] = {
      {"BM_ProcessOrigin/2000", "BM_LocaleLowerBaseline/2000"}};
  halvern_bench::print_ratios(seconds,
                              "against lower-casing the same texts through QLocale:", origin);
  const halvern_bench::RatioRow insights[] = {
      {"BM_Recommendations/2000", "BM_EntityPassBaseline/2000"},
      {"BM_BurdenLeaders/2000", "BM_EntityPassBaseline/2000"}};
  // The factor 1e6 turns seconds into microseconds, matching the unit these benchmarks are
  // registered with.
  halvern_bench::print_ratios(seconds, "against one pass over the entities:", insights, 1e6, "us");
}

}  // namespace

int main(int argc, char** argv) {
  // Constructed before any benchmark runs and alive until main returns, so Qt code in the
  // benchmarks runs with an application object.
  QCoreApplication application(argc, argv);
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
