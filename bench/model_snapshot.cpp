// A generated snapshot of 400 entities with six components each: size pass, stored
// encode and decode, JSON text export and value document build plus print, each beside
// memcpy of the encoded bytes in the same run. The stored encode must allocate once.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memcpy_baseline.h"
#include "halvern/model/model.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace {
std::atomic<std::size_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// GCC pairs the library's operator new with these frees once both are inlined, although
// the operator new above (malloc) replaces it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace halvern_model;

const SystemSnapshot& snapshot() {
  static const SystemSnapshot s = halvern_model::testing::make_snapshot(400, 6);
  return s;
}

const std::vector<std::uint8_t>& stored() {
  static const auto blob = encode_stored_snapshot(snapshot());
  return blob;
}

void BM_Memcpy(benchmark::State& state) { halvern_bench::copy_bytes(state, stored()); }
BENCHMARK(BM_Memcpy);

void BM_SizePass(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(binary_size(snapshot()));
}
BENCHMARK(BM_SizePass);

void BM_StoredEncode(benchmark::State& state) {
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocations.load(std::memory_order_relaxed);
    auto blob = encode_stored_snapshot(snapshot());
    allocations = g_allocations.load(std::memory_order_relaxed) - before;
    benchmark::DoNotOptimize(blob.data());
    if (blob.capacity() != blob.size()) state.SkipWithError("encode did not size exactly");
  }
  if (allocations != 1) state.SkipWithError("stored encode made more than one allocation");
  state.counters["allocations"] = static_cast<double>(allocations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stored().size()));
}
BENCHMARK(BM_StoredEncode);

void BM_StoredDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto back = decode_stored_snapshot(stored(), 2);
    if (!back) state.SkipWithError(back.error().c_str());
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stored().size()));
}
BENCHMARK(BM_StoredDecode);

void BM_JsonTextExport(benchmark::State& state) {
  std::size_t n = 0;
  for (auto _ : state) {
    std::string text = export_snapshot_json(snapshot());
    n = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_bytes"] = static_cast<double>(n);
}
BENCHMARK(BM_JsonTextExport);

void BM_ValueDocumentBuildAndPrint(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = print_json(to_json_value(snapshot()));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ValueDocumentBuildAndPrint);

}  // namespace

BENCHMARK_MAIN();
