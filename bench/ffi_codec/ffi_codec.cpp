// A generated snapshot of 400 entities with six components each, lowered into engine
// interface bytes, beside memcpy of as many bytes and the stored encoding of the same
// snapshot in the same run. The lower must allocate once. The run ends with the
// lower's time as a ratio of each baseline's.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "timing_reporter.h"
#include "memcpy_baseline.h"
#include "halvern/ffi/codec.h"
#include "halvern/model/system_snapshot.h"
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
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using halvern_model::SystemSnapshot;

const SystemSnapshot& snapshot() {
  static const SystemSnapshot s = halvern_model::testing::make_snapshot(400, 6);
  return s;
}

const std::vector<std::uint8_t>& lowered() {
  static const auto bytes = halvern_ffi::lower(snapshot()).value();
  return bytes;
}

void BM_Memcpy(benchmark::State& state) { halvern_bench::copy_bytes(state, lowered()); }
BENCHMARK(BM_Memcpy);

void BM_StoredEncode(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto blob = halvern_model::encode_stored_snapshot(snapshot());
    size = blob.size();
    benchmark::DoNotOptimize(blob.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_StoredEncode);

void BM_Lower(benchmark::State& state) {
  std::size_t allocations = 0;
  for (auto _ : state) {
    const std::size_t before = g_allocations.load(std::memory_order_relaxed);
    auto bytes = halvern_ffi::lower(snapshot());
    allocations = g_allocations.load(std::memory_order_relaxed) - before;
    if (!bytes) {
      state.SkipWithError(bytes.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(bytes->data());
    if (bytes->capacity() != bytes->size()) state.SkipWithError("lower did not size exactly");
  }
  if (allocations != 1) state.SkipWithError("lower made more than one allocation");
  state.counters["allocations"] = static_cast<double>(allocations);
  state.counters["bytes"] = static_cast<double>(lowered().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lowered().size()));
}
BENCHMARK(BM_Lower);

// Prints each run as usual and, at the end, the lower's time per iteration as a ratio
// of memcpy's and of the stored encoding's.
void print_ratios(const halvern_bench::Seconds& seconds) {
  const double lower = halvern_bench::seconds_of(seconds, "BM_Lower");
  const double memcpy_time = halvern_bench::seconds_of(seconds, "BM_Memcpy");
  const double stored = halvern_bench::seconds_of(seconds, "BM_StoredEncode");
  if (lower <= 0 || memcpy_time <= 0 || stored <= 0) return;
  std::printf("lower %.3f ms  memcpy %.3f ms  stored encode %.3f ms\n", lower * 1e3,
              memcpy_time * 1e3, stored * 1e3);
  std::printf("ratio lower/memcpy %.2f  ratio lower/stored encode %.2f\n", lower / memcpy_time,
              lower / stored);
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
