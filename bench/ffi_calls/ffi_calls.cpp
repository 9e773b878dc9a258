// The exported functions over an engine whose latest snapshot has 400 entities with six
// components each: a poll that finds nothing newer (clone, call, free of the 1-byte
// result), a full poll, the codec's lower of the same snapshot alone and latest_sequence.
// The run ends with each poll's time as a ratio of its baseline's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "exports_template.h"
#include "halvern/ffi/codec.h"
#include "halvern/ffi/halvern_ffi.h"
#include "halvern/ffi/monitor_engine.h"
#include "halvern/ffi/testing/monitor_engine_probe.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "temp_folder.h"
#include "timing_reporter.h"

namespace {

using halvern_model::SystemSnapshot;

// Must stay above 0: the full poll passes 0 as the sequence it has already seen, and the no-change
// poll passes this value itself.
constexpr std::uint64_t kSequence = 7;

const SystemSnapshot& snapshot() {
  static const SystemSnapshot s = [] {
    SystemSnapshot made = halvern_model::testing::make_snapshot(400, 6);
    // Stamped into the snapshot as well as into the engine's state, so the two agree.
    made.sequence = kSequence;
    return made;
  }();
  return s;
}

// An idle engine over a temporary folder, its latest snapshot the 400-entity one.
struct Fixture {
  // The handle is freed in the destructor's body, which runs before members are destroyed, so the
  // folder outlasts that call.
  halvern_bench::TempFolder folder;
  void* handle = nullptr;

  Fixture() {
    halvern_core::engine::EngineOptions options;
    // The lambda owns a copy of the path and answers just these two names, both with the temporary
    // folder. Other names read as unset, so a lookup through this function does not depend on the
    // machine's real environment.
    options.environment = [home = folder.path().string()](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME" || name == "XDG_DATA_HOME") return home;
      return std::nullopt;
    };
    auto engine = halvern_ffi::MonitorEngine::create(std::move(options));
    if (!engine) throw std::runtime_error(engine.error());
    // Puts the snapshot in place directly instead of waiting for a tick. This has to happen before
    // make_handle, which takes the engine over.
    halvern_ffi::testing::MonitorEngineProbe::hold_engine(**engine, [](halvern_core::engine::Engine& e) {
      auto state = e.state()->lock();
      // The engine gets its own copy, so BM_LowerOnly, which reads snapshot(), and the full poll
      // work on equal but separate objects.
      state->latest_snapshot = std::make_shared<const SystemSnapshot>(snapshot());
      state->sequence = kSequence;
    });
    handle = halvern_ffi::exports::make_handle(std::move(*engine));
  }
  ~Fixture() {
    EngineCallStatus status{0, {0, 0, nullptr}};
    halvern_ffi_fn_free_monitorengine(handle, &status);
  }
};

// One engine serves the three benchmarks that call the exports. They fetch the handle before their
// loops, so creating the engine is not timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Reports a short result but still goes on to free it, so a failed check does not leak the buffer.
void free_result(benchmark::State& state, EngineBuffer buffer, std::uint64_t expected_len_at_least) {
  EngineCallStatus status{0, {0, 0, nullptr}};
  if (buffer.len < expected_len_at_least) state.SkipWithError("the result is shorter than expected");
  halvern_ffi_enginebuffer_free(buffer, &status);
}

void BM_LatestSequence(benchmark::State& state) {
  void* handle = fixture().handle;
  for (auto _ : state) {
    EngineCallStatus status{0, {0, 0, nullptr}};
    // The method is given a fresh clone and the fixture's own handle is only cloned from, so it
    // remains there for later iterations and for the destructor. The clone's cost is part of each
    // measured call.
    const auto sequence = halvern_ffi_fn_method_monitorengine_latest_sequence(
        halvern_ffi_fn_clone_monitorengine(handle, &status), &status);
    if (status.code != 0 || sequence != kSequence) state.SkipWithError("latest_sequence failed");
    benchmark::DoNotOptimize(sequence);
  }
}
BENCHMARK(BM_LatestSequence);

void BM_IfNewerNoChange(benchmark::State& state) {
  void* handle = fixture().handle;
  for (auto _ : state) {
    EngineCallStatus status{0, {0, 0, nullptr}};
    // Asking with the sequence the engine already holds leaves nothing newer to send, hence the
    // 1-byte result checked below.
    const auto result = halvern_ffi_fn_method_monitorengine_latest_snapshot_if_newer(
        halvern_ffi_fn_clone_monitorengine(handle, &status), kSequence, &status);
    if (status.code != 0 || result.len != 1) state.SkipWithError("no-change poll failed");
    free_result(state, result, 1);
  }
}
BENCHMARK(BM_IfNewerNoChange);

void BM_FullPoll(benchmark::State& state) {
  void* handle = fixture().handle;
  // The result may hold no snapshot, which takes 1 byte; with one it is that byte more than the
  // snapshot's encoding. The size is worked out before the loop and so is not timed.
  const auto expected = halvern_ffi::encoded_size(snapshot()).value() + 1;
  for (auto _ : state) {
    EngineCallStatus status{0, {0, 0, nullptr}};
    const auto result = halvern_ffi_fn_method_monitorengine_latest_snapshot_if_newer(
        halvern_ffi_fn_clone_monitorengine(handle, &status), 0, &status);
    if (status.code != 0 || result.len != expected) state.SkipWithError("full poll failed");
    free_result(state, result, expected);
  }
  state.counters["bytes"] = static_cast<double>(expected);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * expected));
}
BENCHMARK(BM_FullPoll);

// The baseline for BM_FullPoll: the same encoding without the handle, the clone or the exported
// call. The bytes are released at the end of each iteration, so their free is timed here too.
void BM_LowerOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = halvern_ffi::lower(snapshot());
    if (!bytes) state.SkipWithError(bytes.error().c_str());
    benchmark::DoNotOptimize(bytes->data());
  }
}
BENCHMARK(BM_LowerOnly);

void print_ratios(const halvern_bench::Seconds& seconds) {
  const double sequence = halvern_bench::seconds_of(seconds, "BM_LatestSequence");
  const double no_change = halvern_bench::seconds_of(seconds, "BM_IfNewerNoChange");
  const double full = halvern_bench::seconds_of(seconds, "BM_FullPoll");
  const double lower = halvern_bench::seconds_of(seconds, "BM_LowerOnly");
  // Nothing is printed unless all four have a time, as the ratios would have no meaning. For
  // example, a full poll of 2.2 ms beside a lower of 2.0 ms prints 1.10, so a tenth is added by
  // everything around the encoding.
  if (sequence <= 0 || no_change <= 0 || full <= 0 || lower <= 0) return;
  std::printf("latest_sequence %.3f us  no-change poll %.3f us  full poll %.3f ms  lower %.3f ms\n", sequence * 1e6,
              no_change * 1e6, full * 1e3, lower * 1e3);
  std::printf("ratio no-change poll/latest_sequence %.2f  ratio full poll/lower %.2f\n", no_change / sequence,
              full / lower);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios);
  const int result = halvern_bench::run_benchmarks(argc, argv, reporter);
  return result;
}
