// Encoding throughput of 100 000 CoreLoad values, each beside memcpy of the same number
// of output bytes, so the figure reads as a ratio on a noisy machine.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "halvern/model/model.h"

namespace {

using namespace halvern_model;

// Every call gives the same values: the load runs from 0.0 to 99.9 in steps of 0.1 and the kind
// cycles through 0, 1 and 2. Index 1234 gets load 23.4 and kind 1.
std::vector<CoreLoad> make_loads() {
  std::vector<CoreLoad> loads(100000);
  for (std::uint32_t i = 0; i < loads.size(); ++i) {
    loads[i] = {i, static_cast<float>(i % 1000) / 10.0f, static_cast<CoreKind>(i % 3)};
  }
  return loads;
}

// Built on the first call and then shared by reference, so the encoders and the memcpy sizes rest
// on the same values.
const std::vector<CoreLoad>& loads() {
  static const auto v = make_loads();
  return v;
}

void memcpy_bytes(benchmark::State& state, std::size_t n) {
  std::vector<char> src(n, 'x'), dst(n);
  for (auto _ : state) {
    // Nothing reads dst afterwards; the two calls below keep the compiler from dropping the copy.
    std::memcpy(dst.data(), src.data(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void BM_BinaryEncode(benchmark::State& state) {
  for (auto _ : state) {
    // Starts empty on each pass, so getting its storage is timed along with the encoding.
    std::vector<std::uint8_t> out;
    write_binary(loads(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * binary_size(loads())));
}
BENCHMARK(BM_BinaryEncode);

void BM_MemcpyBinaryBytes(benchmark::State& state) { memcpy_bytes(state, binary_size(loads())); }
BENCHMARK(BM_MemcpyBinaryBytes);

void BM_BinaryDecode(benchmark::State& state) {
  const auto bytes = to_binary(loads());
  for (auto _ : state) {
    // A new span per pass, so each decode starts at the first byte whatever the last one did to
    // its cursor.
    std::span<const std::uint8_t> cursor = bytes;
    auto back = read_binary<std::vector<CoreLoad>>(cursor);
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BinaryDecode);

void BM_JsonTextWrite(benchmark::State& state) {
  // The length is known only once a text exists. Each pass writes the same values, so the last
  // length holds for them all.
  std::size_t n = 0;
  for (auto _ : state) {
    std::string text = to_json_text(loads());
    n = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_JsonTextWrite);

void BM_MemcpyJsonTextBytes(benchmark::State& state) {
  memcpy_bytes(state, to_json_text(loads()).size());
}
BENCHMARK(BM_MemcpyJsonTextBytes);

}  // namespace

BENCHMARK_MAIN();
