// bench/app_refresh: AppState::refresh(false) when the engine has a new snapshot of 400
// entities with 6 components each, and when it has nothing newer, beside a copy of that
// snapshot and an element-by-element comparison of two equal copies.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "halvern/bindings/interface_equality.h"
#include "halvern/bindings/testing/halvern_ffi_stub.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/codec.h"
#include "halvern/ffi/records.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/ui/appstate/app_state.h"
#include "halvern/ui/appstate/permission_source.h"
#include "halvern/ui/mcp/testing/quiet_local_mcp.h"
#include "halvern/ui/settings/user_defaults.h"
#include "app_state_doubles.h"
#include "temp_folder.h"
#include "timing_reporter.h"

namespace {

using halvern_bench::NoPermissions;
using halvern_bench::NoScheduler;

using halvern_model::SystemSnapshot;

// Built on the first call and kept for the whole run, so the later users share one object by
// reference and must copy it before changing anything.
const SystemSnapshot& sample() {
  static const SystemSnapshot snapshot = halvern_model::testing::make_snapshot(400, 6);
  return snapshot;
}

template <class T>
std::vector<std::uint8_t> bytesOf(const T& value) {
  // value() throws if the record does not encode, so a broken fixture stops the run instead of
  // scripting empty bytes.
  return halvern_ffi::lower(value).value();
}

// Only the sequence differs from sample(); the entities and components of any two results are
// equal.
SystemSnapshot withSequence(std::uint64_t sequence) {
  SystemSnapshot snapshot = sample();
  snapshot.sequence = sequence;
  return snapshot;
}

// The stub's answers; two new snapshots that differ in their sequence alternate.
struct Answers {
  // Encoded once and reused, so scripting an answer costs no encoding. The plain snapshot answers
  // latest_snapshot; the if-newer method answers an optional, which is why the arrays below wrap
  // theirs in one.
  std::vector<std::uint8_t> latest = bytesOf(withSequence(1));
  std::vector<std::uint8_t> newer[2] = {bytesOf(std::optional(withSequence(2))),
                                        bytesOf(std::optional(withSequence(3)))};
  std::vector<std::uint8_t> nothing = bytesOf(std::optional<SystemSnapshot>());
  std::vector<std::uint8_t> lag = bytesOf(halvern_model::RuntimeLagMetrics{});
  std::vector<std::uint8_t> overview = bytesOf(halvern_diagnostics::DiagnosticsOverview{});
  std::vector<std::uint8_t> summary = bytesOf(std::optional<halvern_ffi::HistoryRangeSummary>());
};

const Answers& answers() {
  static const Answers a;
  return a;
}

// The callers here pass members of answers(), a static, so the bytes stay in place for as long as
// the stub can be asked.
void put(const char* method, const std::vector<std::uint8_t>& bytes) {
  halvern_ffi_stub_set_result(method, bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

// The stub keeps freed buffers until a reset, which also forgets the script.
void script(const std::vector<std::uint8_t>& ifNewer) {
  // The reset comes first, since it would wipe any answer set before it. For the same reason all
  // five methods are scripted again each time, though only the if-newer answer varies.
  halvern_ffi_stub_reset();
  put("latest_snapshot", answers().latest);
  put("latest_snapshot_if_newer", ifNewer);
  put("latest_runtime_lag_metrics", answers().lag);
  put("diagnostics_overview", answers().overview);
  put("history_range_summary", answers().summary);
}

// Declaration order matters: defaults is built from the path of folder, and state comes last so
// that it is destroyed first, while the bridge, permissions, scheduler and defaults it was built
// with still exist.
struct Rig {
  Rig() {
    // The answers are in place before AppState is constructed over the bridge. This is also why
    // state is an optional: a plain member would be constructed before this body runs.
    script(answers().nothing);
    auto environment = halvern_bench::quietEnvironment(scheduler, defaults);
    environment.localMcp = halvern_ui::testing::quietLocalMcp((folder.path() / "home").string());
    state.emplace(bridge, permissions, std::move(environment));
    // Started before the timing, so each tick's check of the local MCP server is the time
    // comparison it is in the application.
    state->localMcpController().ensureServer(true);
  }
  halvern_bench::TempFolder folder;
  halvern_ui::UserDefaults defaults{folder.path(), [](const std::string&) {}};
  NoPermissions permissions;
  NoScheduler scheduler;
  halvern_bridge::EngineBridge bridge;
  std::optional<halvern_ui::AppState> state;
};

void BM_RefreshNewSnapshot(benchmark::State& state) {
  Rig rig;
  int changes = 0;
  // Connected after the rig is complete, so signals from its construction are not counted. The
  // counter is local and starts at zero each time the library calls the function with another
  // iteration count.
  QObject::connect(&*rig.state, &halvern_ui::AppState::snapshotChanged, [&] { ++changes; });
  std::size_t turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Turns 0, 1, 2 give sequences 2, 3, 2, so each answer differs from the snapshot taken on the
    // turn before. Resetting and refilling the stub happens with the clock stopped.
    script(answers().newer[turn++ % 2]);
    state.ResumeTiming();
    rig.state->refresh(false);
  }
  // One signal per refresh is expected. A refresh that dropped its snapshot would be far cheaper,
  // and its time would pass for that of a full tick.
  if (changes != static_cast<int>(state.iterations())) state.SkipWithError("a new snapshot did not signal");
  state.counters["entities"] = static_cast<double>(rig.state->snapshot().entities.size());
}
BENCHMARK(BM_RefreshNewSnapshot)->Unit(benchmark::kMillisecond);

void BM_RefreshNothingNewer(benchmark::State& state) {
  Rig rig;
  // The same answer serves all iterations, so the loop needs no pause, whose own cost would weigh
  // on a time measured in microseconds.
  script(answers().nothing);
  for (auto _ : state) rig.state->refresh(false);
}
BENCHMARK(BM_RefreshNothingNewer)->Unit(benchmark::kMicrosecond);

void BM_CopySnapshot(benchmark::State& state) {
  for (auto _ : state) {
    // The copy is destroyed at the end of each pass, so the time covers allocating and freeing it.
    SystemSnapshot copy = sample();
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopySnapshot)->Unit(benchmark::kMillisecond);

// Two equal snapshots: the comparison walks every field down to the components.
void BM_CompareEqualSnapshots(benchmark::State& state) {
  // A separate object, so the strings and lists compared are in different storage and their
  // contents have to be read.
  const SystemSnapshot copy = sample();
  for (auto _ : state) {
    bool same = halvern_bindings::interfaceEqual(sample(), copy);
    benchmark::DoNotOptimize(same);
    if (!same) state.SkipWithError("equal copies compared unequal");
  }
}
BENCHMARK(BM_CompareEqualSnapshots)->Unit(benchmark::kMillisecond);

void printRatios(const halvern_bench::Seconds& seconds) {
  const double tick = halvern_bench::seconds_of(seconds, "BM_RefreshNewSnapshot");
  const double idle = halvern_bench::seconds_of(seconds, "BM_RefreshNothingNewer");
  const double copy = halvern_bench::seconds_of(seconds, "BM_CopySnapshot");
  const double compare = halvern_bench::seconds_of(seconds, "BM_CompareEqualSnapshots");
  // All four times are needed. A filtered run prints nothing, and no ratio divides by zero.
  if (tick <= 0 || idle <= 0 || copy <= 0 || compare <= 0) return;
  std::printf("new-snapshot tick %.3f ms  idle tick %.3f us  copy %.3f ms  equal compare %.3f ms\n",
              tick * 1e3, idle * 1e6, copy * 1e3, compare * 1e3);
  // With a tick of 3 ms, a copy of 1 ms and a comparison of 1 ms, the first ratio is 1.50 and the
  // second 3.00.
  std::printf("ratio tick/(copy+compare) %.2f  ratio tick/copy %.2f  ratio idle tick/tick %.5f\n",
              tick / (copy + compare), tick / copy, idle / tick);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(printRatios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
