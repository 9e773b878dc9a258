// The current-snapshot answer of make_snapshot(400, 6): SnapshotEnvelope::updated (its
// input copy made outside the timing) and the compact value text, beside memcpy of the
// same byte count, export_snapshot_json and the document route (build the document,
// then print it). The ratios to the export and to memcpy are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <map>
#include <string>

#include "timing_reporter.h"
#include "halvern/mcp/reports/snapshot_documents.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace {

using halvern_mcp::SnapshotEnvelope;

// Built once and shared by every benchmark as const; whoever needs to give a snapshot away must
// copy it first.
const halvern_model::SystemSnapshot& snapshot() {
  static const auto s = halvern_model::testing::make_snapshot(400, 6);
  return s;
}

// Made with the same arguments as the timed envelope (false, 0), so its size serves both as the
// byte count for memcpy and as the expected size of the answer.
const std::string& answer_text() {
  static const std::string text =
      halvern_mcp::report_value_text(SnapshotEnvelope::updated(snapshot(), false, 0));
  return text;
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& source = answer_text();
  // Allocated and filled once before the loop, so only the copying is timed.
  std::string destination(source.size(), '\0');
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), source.size());
    benchmark::DoNotOptimize(destination.data());
    // Makes the compiler treat the written bytes as observed; otherwise it could drop copies that
    // nothing reads.
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(source.size());
}

void BM_ExportSnapshotJson(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = halvern_model::export_snapshot_json(snapshot());
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_EnvelopeValueText(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The envelope takes its snapshot by move, so each iteration needs a fresh copy. Making it
    // while the timer is paused keeps the copy out of the result.
    state.PauseTiming();
    halvern_model::SystemSnapshot copy = snapshot();
    state.ResumeTiming();
    const auto envelope = SnapshotEnvelope::updated(std::move(copy), false, 0);
    std::string text = halvern_mcp::report_value_text(envelope);
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  // Compares the last iteration's text with the shared answer. A different size would mean that
  // the memcpy baseline no longer moves the same number of bytes. The call sits after the loop, so
  // building the answer is not timed.
  if (bytes != answer_text().size()) state.SkipWithError("answer text changed size");
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_DocumentRoute(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    halvern_model::SystemSnapshot copy = snapshot();
    state.ResumeTiming();
    const auto envelope = SnapshotEnvelope::updated(std::move(copy), false, 0);
    // The only step that differs from BM_EnvelopeValueText: a whole document is built in memory
    // and then printed, instead of the text being asked for directly.
    std::string text = halvern_model::print_json(halvern_mcp::report_value(envelope));
    benchmark::DoNotOptimize(text.data());
  }
}

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExportSnapshotJson)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopeValueText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DocumentRoute)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration to print the ratios once all have run.
void print_ratios(const halvern_bench::Seconds& seconds) {
  const double text = halvern_bench::seconds_of(seconds, "BM_EnvelopeValueText");
  // Value text time over the named benchmark's time: 3 ms against 2 ms gives 1.5. A time of 0
  // gives 0.0 instead of a division by zero. The last line printed is the other way round, so
  // there a figure above 1 means the document route is slower.
  auto ratio = [&](const char* name) {
    const double other = halvern_bench::seconds_of(seconds, name);
    return other > 0 ? text / other : 0.0;
  };
  std::cout << "envelope value text / export_snapshot_json: " << ratio("BM_ExportSnapshotJson")
            << " (goal <= 2)\n"
            << "envelope value text / memcpy of its bytes:   " << ratio("BM_Memcpy") << "\n"
            << "document route / envelope value text:        "
            << (text > 0 ? halvern_bench::seconds_of(seconds, "BM_DocumentRoute") / text : 0.0)
            << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  halvern_bench::TimingReporter reporter(print_ratios, benchmark::ConsoleReporter::OO_Tabular);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
