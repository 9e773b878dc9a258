// A new 400-entity snapshot (make_snapshot(400, 6)) through EngineBridge::
// latestSnapshotIfNewer, with the stub library serving its bytes, beside the codec's bare
// lift of the same bytes. The difference is the bindings' frame, the copy out of the
// library's buffer and its release. The run ends with the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "halvern/bindings/monitor_engine.h"
#include "halvern/bindings/testing/halvern_ffi_stub.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/codec.h"
#include "halvern/ffi/halvern_ffi.h"
#include "halvern/ffi/records.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "timing_reporter.h"

namespace {

using halvern_model::SystemSnapshot;

// The answer to a poll that finds a new snapshot: the present tag, then the snapshot.
const std::vector<std::uint8_t>& answer() {
  static const std::vector<std::uint8_t> bytes = [] {
    SystemSnapshot snapshot = halvern_model::testing::make_snapshot(400, 6);
    return halvern_ffi::lower(std::optional(snapshot)).value();
  }();
  return bytes;
}

// The stub keeps every buffer it freed until a reset; the reset also forgets the script.
void script() {
  halvern_ffi_stub_reset();
  halvern_ffi_stub_set_result("latest_snapshot_if_newer", answer().data(),
                              static_cast<std::int32_t>(answer().size()));
}

void BM_BridgeNewSnapshot(benchmark::State& state) {
  halvern_bridge::EngineBridge bridge;
  for (auto _ : state) {
    state.PauseTiming();
    script();
    state.ResumeTiming();
    auto result = bridge.latestSnapshotIfNewer(0);
    if (!result || !result->has_value()) state.SkipWithError("no snapshot came");
    benchmark::DoNotOptimize(result);
  }
  state.counters["bytes"] = static_cast<double>(answer().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_BridgeNewSnapshot)->Unit(benchmark::kMillisecond);

// What the stub itself spends on the same answer: its copy into a tracked buffer, the
// handle's clone and the buffer's release, without the bindings.
void BM_StubExportNewSnapshot(benchmark::State& state) {
  EngineCallStatus status{};
  void* handle = halvern_ffi_fn_constructor_monitorengine_new(&status);
  for (auto _ : state) {
    state.PauseTiming();
    script();
    state.ResumeTiming();
    const EngineBuffer result = halvern_ffi_fn_method_monitorengine_latest_snapshot_if_newer(
        halvern_ffi_fn_clone_monitorengine(handle, &status), 0, &status);
    if (status.code != 0 || result.len != answer().size()) state.SkipWithError("no snapshot came");
    halvern_ffi_enginebuffer_free(result, &status);
  }
  halvern_ffi_fn_free_monitorengine(handle, &status);
}
BENCHMARK(BM_StubExportNewSnapshot)->Unit(benchmark::kMillisecond);

void BM_CodecLift(benchmark::State& state) {
  for (auto _ : state) {
    auto result = halvern_ffi::lift<std::optional<SystemSnapshot>>(
        answer(), halvern_ffi::BoolPolicy::Lenient);
    if (!result || !result->has_value()) state.SkipWithError("the bytes did not lift");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer().size()));
}
BENCHMARK(BM_CodecLift)->Unit(benchmark::kMillisecond);

void print_ratios(const halvern_bench::Seconds& seconds) {
  const double bridge = halvern_bench::seconds_of(seconds, "BM_BridgeNewSnapshot");
  const double lift = halvern_bench::seconds_of(seconds, "BM_CodecLift");
  const double stub = halvern_bench::seconds_of(seconds, "BM_StubExportNewSnapshot");
  if (bridge <= 0 || lift <= 0 || stub <= 0) return;
  std::printf(
      "new snapshot (%zu bytes): bridge %.3f ms  codec lift %.3f ms  stub export alone %.3f ms\n",
      answer().size(), bridge * 1e3, lift * 1e3, stub * 1e3);
  std::printf("ratio bridge/codec lift %.2f  ratio (bridge - stub export)/codec lift %.2f\n",
              bridge / lift, (bridge - stub) / lift);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
