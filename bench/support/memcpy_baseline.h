// bench/support/memcpy_baseline.h
//
// The plain copy of the bytes an encoder produces: the floor its ratio is taken against.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace halvern_bench {

inline void copy_bytes(benchmark::State& state, std::span<const std::uint8_t> source) {
  std::vector<std::uint8_t> destination(source.size());
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

}  // namespace halvern_bench
