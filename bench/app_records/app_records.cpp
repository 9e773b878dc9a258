// A generated snapshot of 400 entities with six components each, on the application's
// side of the interface: its lenient lift from a library buffer (and the same read from
// the bytes in place), beside memcpy of the same bytes and the codec's strict read; then
// interfaceEqual of two decoded equal copies beside the defaulted operator==, the same
// with 5 % of the texts in NFD form on one side, and the hash. The run ends with ratios
// against the baselines measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "halvern/bindings/engine_buffer.h"
#include "halvern/bindings/engine_value_converter.h"
#include "halvern/bindings/interface_equality.h"
#include "halvern/bindings/records.h"
#include "halvern/ffi/codec.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "memcpy_baseline.h"
#include "timing_reporter.h"

namespace {

using halvern_bindings::EngineValueConverter;
using halvern_bindings::SystemSnapshot;

const std::vector<std::uint8_t>& lowered() {
  static const auto bytes =
      halvern_ffi::lower(halvern_model::testing::make_snapshot(400, 6)).value();
  return bytes;
}

SystemSnapshot decode(const std::vector<std::uint8_t>& bytes) {
  return halvern_ffi::lift<SystemSnapshot>(bytes, halvern_ffi::BoolPolicy::Lenient).value();
}

// Calls f on every text of value, nested ones included.
template <class T, class F>
void visitTexts(T& value, F& f) {
  if constexpr (std::same_as<T, std::string>) {
    f(value);
  } else if constexpr (halvern_model::ModelOptional<T>) {
    if (value) visitTexts(*value, f);
  } else if constexpr (halvern_model::ModelList<T>) {
    for (auto& item : value) visitTexts(item, f);
  } else if constexpr (halvern_model::ModelRecord<T>) {
    halvern_model::detail::for_each_field<T>(
        [&](const auto& field) { visitTexts(value.*(field.member), f); });
  }
}

// Two decoded copies: every 20th text ends in "é", precomposed on one side and as "e"
// with U+0301 on the other.
struct NfdPair {
  SystemSnapshot composed;
  SystemSnapshot decomposed;
  std::size_t texts = 0;
  std::size_t changed = 0;
};

const NfdPair& nfdPair() {
  static const NfdPair pair = [] {
    SystemSnapshot composed = decode(lowered());
    SystemSnapshot decomposed = composed;
    std::vector<std::string*> left;
    std::vector<std::string*> right;
    auto collect_left = [&](std::string& text) { left.push_back(&text); };
    auto collect_right = [&](std::string& text) { right.push_back(&text); };
    visitTexts(composed, collect_left);
    visitTexts(decomposed, collect_right);
    NfdPair out;
    out.texts = left.size();
    for (std::size_t i = 0; i < left.size(); i += 20) {
      *left[i] += "\xC3\xA9";
      *right[i] += "e\xCC\x81";
      ++out.changed;
    }
    // Decoded again, so that neither side shares the layout of a copy.
    out.composed = decode(halvern_ffi::lower(composed).value());
    out.decomposed = decode(halvern_ffi::lower(decomposed).value());
    return out;
  }();
  return pair;
}

const SystemSnapshot& firstCopy() {
  static const SystemSnapshot s = decode(lowered());
  return s;
}

const SystemSnapshot& secondCopy() {
  static const SystemSnapshot s = decode(lowered());
  return s;
}

void BM_Memcpy(benchmark::State& state) {
  halvern_bench::copy_bytes(state, lowered());
}
BENCHMARK(BM_Memcpy);

void BM_StrictRead(benchmark::State& state) {
  for (auto _ : state) {
    auto value = halvern_ffi::lift<SystemSnapshot>(lowered(), halvern_ffi::BoolPolicy::Strict);
    if (!value) {
      state.SkipWithError(value.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(value->entities.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lowered().size()));
}
BENCHMARK(BM_StrictRead);

// A fresh library buffer per iteration, made outside the timed part; the lift reads it in
// place and hands it back.
void BM_LenientLift(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const EngineBuffer buffer =
        halvern_bindings::demandSuccess(halvern_bindings::engineBufferFromBytes(lowered()));
    state.ResumeTiming();
    auto value = EngineValueConverter<SystemSnapshot>::lift(buffer);
    if (!value) {
      state.SkipWithError(value.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(value->entities.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lowered().size()));
}
BENCHMARK(BM_LenientLift);

void BM_LenientRead(benchmark::State& state) {
  for (auto _ : state) {
    halvern_bindings::EngineByteReader reader(lowered());
    auto value = EngineValueConverter<SystemSnapshot>::read(reader);
    if (!value || !reader.atEnd()) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(value->entities.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lowered().size()));
}
BENCHMARK(BM_LenientRead);

void BM_DefaultedEqual(benchmark::State& state) {
  const SystemSnapshot& a = firstCopy();
  const SystemSnapshot& b = secondCopy();
  for (auto _ : state) {
    bool equal = a == b;
    benchmark::DoNotOptimize(equal);
    if (!equal) state.SkipWithError("copies differ");
  }
}
BENCHMARK(BM_DefaultedEqual);

void BM_InterfaceEqual(benchmark::State& state) {
  const SystemSnapshot& a = firstCopy();
  const SystemSnapshot& b = secondCopy();
  for (auto _ : state) {
    bool equal = halvern_bindings::interfaceEqual(a, b);
    benchmark::DoNotOptimize(equal);
    if (!equal) state.SkipWithError("copies differ");
  }
}
BENCHMARK(BM_InterfaceEqual);

void BM_InterfaceEqualNfd5(benchmark::State& state) {
  const NfdPair& pair = nfdPair();
  for (auto _ : state) {
    bool equal = halvern_bindings::interfaceEqual(pair.composed, pair.decomposed);
    benchmark::DoNotOptimize(equal);
    if (!equal) state.SkipWithError("canonically equal copies compare unequal");
  }
  state.counters["texts"] = static_cast<double>(pair.texts);
  state.counters["nfd"] = static_cast<double>(pair.changed);
}
BENCHMARK(BM_InterfaceEqualNfd5);

void BM_InterfaceHash(benchmark::State& state) {
  const SystemSnapshot& a = firstCopy();
  for (auto _ : state) {
    std::size_t hash = halvern_bindings::interfaceHash(a);
    benchmark::DoNotOptimize(hash);
  }
}
BENCHMARK(BM_InterfaceHash);

void print_ratios(const halvern_bench::Seconds& seconds) {
  const auto at = [&](const char* name) { return halvern_bench::seconds_of(seconds, name); };
  const double memcpy_time = at("BM_Memcpy");
  const double strict = at("BM_StrictRead");
  const double lift = at("BM_LenientLift");
  const double read = at("BM_LenientRead");
  const double defaulted = at("BM_DefaultedEqual");
  const double equal = at("BM_InterfaceEqual");
  const double nfd = at("BM_InterfaceEqualNfd5");
  const double hash = at("BM_InterfaceHash");
  std::printf("snapshot bytes %zu\n", lowered().size());
  if (memcpy_time > 0 && strict > 0 && lift > 0 && read > 0) {
    std::printf("lenient lift %.3f ms  lenient read %.3f ms  strict read %.3f ms  memcpy %.4f ms\n",
                lift * 1e3, read * 1e3, strict * 1e3, memcpy_time * 1e3);
    std::printf(
        "ratio lift/memcpy %.1f  ratio lift/strict read %.2f  ratio read/strict read %.2f\n",
        lift / memcpy_time, lift / strict, read / strict);
  }
  if (defaulted > 0 && equal > 0 && nfd > 0) {
    std::printf("interfaceEqual %.3f ms  operator== %.3f ms  with 5%% NFD %.3f ms  hash %.3f ms\n",
                equal * 1e3, defaulted * 1e3, nfd * 1e3, hash * 1e3);
    std::printf("ratio interfaceEqual/operator== %.2f  ratio 5%% NFD/interfaceEqual %.2f\n",
                equal / defaulted, nfd / equal);
  }
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
