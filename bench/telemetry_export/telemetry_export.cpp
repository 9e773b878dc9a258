// The metrics document of a generated snapshot of 500 entities (3 030 metrics): build,
// encode, and both, each beside a memcpy of the encoded bytes in the same run.
//
//   telemetry_export --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "halvern/telemetry/document.h"
#include "halvern/telemetry/metrics.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace {

using namespace halvern_telemetry;

// Built on the first call and shared from then on, so all benchmarks here read the same entities.
const halvern_model::SystemSnapshot& snapshot() {
  static const auto s = halvern_model::testing::make_snapshot(500, 3);
  return s;
}

const halvern_model::RuntimeLagMetrics& lag() {
  static const auto l = [] {
    halvern_model::RuntimeLagMetrics m;
    m.engine_tick_millis = 18.5f;
    m.collect_millis = 6.25f;
    m.history_queue_depth = 2;
    m.display_refresh_hz = 60;
    m.input_sample_count = 240;
    return m;
  }();
  return l;
}

// Encodes the document once for its size and for the memcpy source. A wrong metric count or a
// failed encode throws; the static then stays uninitialized and the next call tries again.
const std::string& encoded() {
  static const std::string text = [] {
    const ResourceMetricsEnvelope doc{build_resource_metrics(snapshot(), lag())};
    if (metric_count(doc) != 3030) throw std::logic_error("expected 3030 metrics");
    auto json = encode_compact_json(doc);
    if (!json) throw std::runtime_error(json.error());
    return *json;
  }();
  return text;
}

// Credits the encoded size to each iteration, even for BM_Build, which writes no text, so its
// throughput can be read beside the memcpy. It is called after the timed loop, which keeps a first
// encode by encoded() out of the figure.
void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * encoded().size()));
  state.counters["bytes"] = static_cast<double>(encoded().size());
  state.counters["metrics"] = 3030;
}

void BM_MemcpyEncoded(benchmark::State& state) {
  // Allocated once before the loop, so the iterations time the copy and no allocation.
  std::vector<char> dst(encoded().size());
  for (auto _ : state) {
    std::memcpy(dst.data(), encoded().data(), dst.size());
    benchmark::DoNotOptimize(dst.data());
    // Makes the compiler treat the copied bytes as read, so the memcpy cannot be dropped.
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_MemcpyEncoded);

void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = build_resource_metrics(snapshot(), lag());
    benchmark::DoNotOptimize(doc.data());
  }
  report(state);
}
BENCHMARK(BM_Build);

void BM_Encode(benchmark::State& state) {
  // Built outside the loop, so encoding alone is timed.
  const ResourceMetricsEnvelope doc{build_resource_metrics(snapshot(), lag())};
  for (auto _ : state) {
    auto json = encode_compact_json(doc);
    benchmark::DoNotOptimize(json->data());
  }
  report(state);
}
BENCHMARK(BM_Encode);

// What one export spends before the POST.
void BM_BuildAndEncode(benchmark::State& state) {
  for (auto _ : state) {
    const ResourceMetricsEnvelope doc{build_resource_metrics(snapshot(), lag())};
    auto json = encode_compact_json(doc);
    benchmark::DoNotOptimize(json->data());
  }
  report(state);
}
BENCHMARK(BM_BuildAndEncode);

}  // namespace

BENCHMARK_MAIN();
