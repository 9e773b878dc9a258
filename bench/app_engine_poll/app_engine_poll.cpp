// One engine of libhalvern_ffi.so in a temporary home, polled for a snapshot newer than
// any it has: through EngineBridge::latestSnapshotIfNewer, and as the bare export
// sequence from C (clone, call, free of the 1-byte result). The difference is what the
// bindings add to each refresh that finds nothing new. The run ends with the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "halvern/bindings/engine_call.h"
#include "halvern/bindings/monitor_engine.h"
#include "halvern/bridge/engine/engine_bridge.h"
#include "halvern/ffi/halvern_ffi.h"
#include "halvern/ffi/records.h"
#include "temp_folder.h"
#include "timing_reporter.h"

namespace {

// Newer than nothing the engine can publish: every poll finds no change.
constexpr std::uint64_t kNoChange = std::numeric_limits<std::uint64_t>::max();

// The engine and the bridge over one handle, so both sequences reach the same object.
struct Fixture {
  halvern_bench::TempFolder home;
  void* handle = nullptr;
  std::unique_ptr<halvern_bridge::EngineBridge> bridge;

  Fixture() {
    const std::string root = home.path().string();
    for (const auto& [name, folder] : {std::pair{"HOME", ""},
                                       {"XDG_DATA_HOME", "/data"},
                                       {"XDG_CONFIG_HOME", "/config"},
                                       {"XDG_CACHE_HOME", "/cache"},
                                       {"XDG_STATE_HOME", "/state"}}) {
      ::setenv(name, (root + folder).c_str(), 1);
    }
    handle = halvern_bindings::makeEngineCall([](EngineCallStatus* status) {
      return halvern_ffi_fn_constructor_monitorengine_new(status);
    });
    auto engine = std::make_unique<halvern_bindings::MonitorEngine>(
        halvern_bindings::MonitorEngine::unsafeFromRawPointer,
        halvern_bindings::makeEngineCall([&](EngineCallStatus* status) {
          return halvern_ffi_fn_clone_monitorengine(handle, status);
        }));
    bridge = std::make_unique<halvern_bridge::EngineBridge>(std::move(engine));
    // Ticks an hour apart from the next one on, so the engine's own work stays out of
    // the timings.
    bridge->configureRuntimeCollection(false, false, 3'600'000, 3'600'000, 3'600'000, 3'600'000,
                                       3'600'000);
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  ~Fixture() {
    bridge.reset();
    EngineCallStatus status{};
    halvern_ffi_fn_free_monitorengine(handle, &status);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_BridgeNoChange(benchmark::State& state) {
  auto& bridge = *fixture().bridge;
  for (auto _ : state) {
    auto result = bridge.latestSnapshotIfNewer(kNoChange);
    if (!result || result->has_value()) state.SkipWithError("the poll found a change");
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_BridgeNoChange);

void BM_ExportNoChange(benchmark::State& state) {
  void* handle = fixture().handle;
  for (auto _ : state) {
    EngineCallStatus status{};
    const EngineBuffer result = halvern_ffi_fn_method_monitorengine_latest_snapshot_if_newer(
        halvern_ffi_fn_clone_monitorengine(handle, &status), kNoChange, &status);
    if (status.code != 0 || result.len != 1 || result.data[0] != 0) {
      state.SkipWithError("the export found a change");
    }
    halvern_ffi_enginebuffer_free(result, &status);
  }
}
BENCHMARK(BM_ExportNoChange);

void print_ratios(const halvern_bench::Seconds& seconds) {
  const double bridge = halvern_bench::seconds_of(seconds, "BM_BridgeNoChange");
  const double bare = halvern_bench::seconds_of(seconds, "BM_ExportNoChange");
  if (bridge <= 0 || bare <= 0) return;
  std::printf("no-change poll: bridge %.3f us  bare exports %.3f us  bindings' own %.3f us\n",
              bridge * 1e6, bare * 1e6, (bridge - bare) * 1e6);
  std::printf("ratio bridge/bare exports %.2f\n", bridge / bare);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios);
  const int result = halvern_bench::run_benchmarks(argc, argv, reporter);
  return result;
}
