// BM_RedactedExport   build_export_query_response at the redacted tier: snapshot,
//                     history (20 snapshots) and diagnostics, through the fake source
// BM_SnapshotJson     export_snapshot_json of the same 21 snapshots (the baseline)
#include <benchmark/benchmark.h>

#include <iostream>

#include "timing_reporter.h"
#include "halvern/mcp/reports/export.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace {

using namespace halvern_mcp::reports::exports;

halvern_mcp::testing::FakeDataSource& source() {
  // The fake holds a mutex, so it is filled in place.
  static halvern_mcp::testing::FakeDataSource fake;
  // The lambda runs once, when this static is initialised, and its bool exists only for that. Both
  // benchmarks therefore see the same 21 snapshots.
  static const bool filled = [] {
    fake.snapshot = halvern_model::testing::make_snapshot(400, 6);
    for (std::uint64_t i = 0; i < 20; ++i) {
      auto s = fake.snapshot;
      // Entries step back 10 s at a time, newest first: i = 0 lies 10 000 ms before the current
      // snapshot and i = 19 lies 200 000 ms before it. Only the time differs; the entities are
      // equal.
      s.captured_at_millis -= (i + 1) * 10'000;
      fake.history.push_back(std::move(s));
    }
    return true;
  }();
  (void)filled;
  return fake;
}

void BM_RedactedExport(benchmark::State& state) {
  auto& fake = source();
  // The window reaches 1 000 000 ms back, well past the oldest entry at 200 000 ms, and the limit
  // of 20 equals the number of entries, so neither cuts the history short. Changing the count or
  // the step in source() means checking both, or the baseline of 21 snapshots no longer fits.
  const ExportQueryRequest request{.entity_ids = {},
                                   .start_millis = fake.snapshot.captured_at_millis - 1'000'000,
                                   .end_millis = fake.snapshot.captured_at_millis,
                                   .diagnostics_limit = 50,
                                   .history_limit = 20,
                                   .privacy_tier = halvern_mcp::ExportPrivacyTier::Redacted,
                                   .include_snapshot = true,
                                   .include_history = true,
                                   .include_diagnostics = true};
  for (auto _ : state) {
    auto payload = build_export_query_response(fake, fake.snapshot, request);
    if (!payload) state.SkipWithError(payload.error().c_str());
    benchmark::DoNotOptimize(payload);
    // Done in every iteration, so that calls noted by the fake do not pile up over a long run. It
    // falls inside the timing.
    fake.clear_calls();
  }
}

void BM_SnapshotJson(benchmark::State& state) {
  auto& fake = source();
  for (auto _ : state) {
    // One current snapshot plus 20 from the history. The sizes are summed only so that each text
    // has a use and its making cannot be dropped.
    std::size_t bytes = halvern_model::export_snapshot_json(fake.snapshot).size();
    for (const auto& s : fake.history) bytes += halvern_model::export_snapshot_json(s).size();
    benchmark::DoNotOptimize(bytes);
  }
}

BENCHMARK(BM_RedactedExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnapshotJson)->Unit(benchmark::kMillisecond);

void print_ratios(const halvern_bench::Seconds& seconds) {
  const double exported = halvern_bench::seconds_of(seconds, "BM_RedactedExport") * 1e3;
  const double baseline = halvern_bench::seconds_of(seconds, "BM_SnapshotJson") * 1e3;
  // The export may cost more than the plain JSON of the same data; the ratio shows how much. A
  // baseline of 0 prints 0 instead of dividing by it.
  std::cout << "redacted export / snapshot JSON of 21 snapshots: " << (baseline > 0 ? exported / baseline : 0.0)
            << "\nredacted export per call: " << exported << " ms\nsnapshot JSON x21 per call: " << baseline
            << " ms\n";
}

}  // namespace

int main(int argc, char** argv) {
  // print_ratios looks the times up by benchmark name, so renaming a benchmark function means
  // changing the string there too.
  halvern_bench::TimingReporter reporter(print_ratios, benchmark::ConsoleReporter::OO_Tabular);
  return halvern_bench::run_benchmarks(argc, argv, reporter);
}
