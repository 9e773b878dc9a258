// The self runtime watch on a settable clock, and the self memory attribution.
#include "halvern/mcp/reports/runtime/self_runtime_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "halvern/mcp/reports/process/memory/self_memory_attribution.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/platform/clock.h"

namespace halvern_mcp::reports::runtime {
namespace {

using namespace std::chrono_literals;
using halvern_model::RuntimeLagMetrics;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The wall clock at the start of each test, in milliseconds; expected sample times are written as
// offsets from it.
constexpr std::uint64_t kStart = 1'700'000'000'000ull;

// Runs the watch without waiting. The sleep function given to it records the span, puts the next
// prepared reading in the source and moves the manual clock on, so a ten-second watch takes no
// real time and gives the same samples on each run.
class SelfWatch : public ::testing::Test {
 protected:
  SelfWatch() {
    // The wall clock dates the samples. The monotonic clock gets a very different value, so mixing
    // up the two would show in the expected times.
    clock.set_realtime(milliseconds(kStart));
    clock.set_monotonic(5s);
  }

  // Leaves the region breakdown off, so these tests do not depend on the memory map of the test
  // process. The first reading is whatever source.lag_metrics holds before the call.
  DataResult<SelfRuntimeWatchReport> watch(std::uint64_t seconds, std::uint64_t interval) {
    return build_self_runtime_watch_report(source, seconds, interval, false, 1, clock, [this](nanoseconds span) {
      sleeps.push_back(std::chrono::duration_cast<milliseconds>(span));
      // The engine moves on while the watch sleeps.
      if (next_lag < lags.size()) source.lag_metrics = lags[next_lag++];
      // Without this step the clock would stand still during the watch and the sample times would
      // never move on.
      clock.advance(span);
    });
  }

  testing::FakeDataSource source;
  halvern_platform::ManualClock clock;
  // Grows over all calls of watch() in a test, so a test that watches twice has to clear it in
  // between.
  std::vector<milliseconds> sleeps;
  std::vector<RuntimeLagMetrics> lags;  // the readings after each sleep
  // Index of the next reading to hand out. Once the list is used up, the source keeps its last
  // reading.
  std::size_t next_lag = 0;
};

TEST_F(SelfWatch, OneSecondAtAQuarterSecondGivesFiveSamples) {
  const auto report = watch(1, 250);
  ASSERT_TRUE(report) << report.error();
  // Samples are taken at both ends: 0, 250, 500, 750 and 1000 ms make five samples with four
  // sleeps between them.
  ASSERT_EQ(report->samples.size(), 5u);
  EXPECT_EQ(report->sample_count, 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(report->samples[i].observed_at_millis, kStart + 250 * i);
  EXPECT_EQ(sleeps, (std::vector<milliseconds>{250ms, 250ms, 250ms, 250ms}));
  EXPECT_EQ(report->started_at_millis, kStart);
  EXPECT_EQ(report->ended_at_millis, kStart + 1000);
  EXPECT_EQ(report->duration_seconds, 1u);
  EXPECT_EQ(report->interval_millis, 250u);
  // One metrics read per sample and nothing else: with the breakdown off, the watch does not ask
  // the source for a snapshot.
  EXPECT_EQ(source.calls(), std::vector<std::string>(5, "latest_runtime_lag_metrics"));
}

TEST_F(SelfWatch, SleepsNeverPassTheDuration) {
  // An interval longer than the duration: one sample at the start, one at the end.
  auto report = watch(1, 5000);
  // The 5000 ms interval is cut to the 1000 ms duration, so the watch still ends on time and still
  // has a closing sample.
  ASSERT_TRUE(report);
  EXPECT_EQ(report->samples.size(), 2u);
  EXPECT_EQ(sleeps, (std::vector<milliseconds>{1000ms}));

  // The last sleep is cut to what is left.
  sleeps.clear();
  // Samples at 0, 400, 800 and 1000 ms. A full third interval would end at 1200 ms, past the
  // duration.
  report = watch(1, 400);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->samples.size(), 4u);
  EXPECT_EQ(sleeps, (std::vector<milliseconds>{400ms, 400ms, 200ms}));

  // No duration: the one sample taken at once.
  sleeps.clear();
  // Zero is a valid duration: the first sample comes before any check of the time left, so the
  // report is never without one.
  report = watch(0, 250);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->samples.size(), 1u);
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(SelfWatch, AFailingReadEndsTheWatchWithItsError) {
  // The failing call is counted from zero: reads 0 and 1 succeed and the third fails, which is why
  // two sleeps are recorded.
  source.fail_call = 2;
  source.fail_call_error = "engine lock poisoned";
  const auto report = watch(10, 250);
  // The samples already taken are given up; the caller gets the source's error text unchanged
  // instead of a partial report.
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error(), "engine lock poisoned");
  EXPECT_EQ(sleeps.size(), 2u);
}

TEST_F(SelfWatch, SamplesTakeTheLaterOfTheClockAndTheUpdate) {
  // The update time lies 90 seconds ahead of the clock and wins. In the five-sample test the clock
  // is the later one and the sample times follow it instead.
  source.lag_metrics.updated_at_millis = kStart + 90000;
  source.lag_metrics.engine_tick_millis = 12.5f;
  source.lag_metrics.mcp_helper_count = 3;
  const auto report = watch(0, 250);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->samples[0].observed_at_millis, kStart + 90000);
  EXPECT_EQ(report->samples[0].engine_tick_millis, 12.5f);
  EXPECT_EQ(report->samples[0].mcp_helper_count, 3u);
}

TEST_F(SelfWatch, AveragesPeaksAndSummary) {
  // Builds one reading from the four figures that vary. The two constant ones must come out of the
  // averaging unchanged.
  const auto lag = [](float tick, float cpu, float wakeups, std::uint64_t footprint) {
    RuntimeLagMetrics m;
    m.engine_tick_millis = tick;
    m.self_cpu_percent = cpu;
    m.self_wakeups_per_second = wakeups;
    m.self_memory_physical_footprint_bytes = footprint;
    m.collect_millis = 4;
    m.mcp_requests_per_second = 1;
    return m;
  };
  // The first sample reads this; each of the two 500 ms sleeps then brings in one entry of the
  // list, for three samples in all.
  source.lag_metrics = lag(10, 2, 100, 1024);
  lags = {lag(30, 6, std::nanf(""), 3 * 1024 * 1024), lag(20, 4, 350.6f, 2048)};
  const auto report = watch(1, 500);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->samples.size(), 3u);
  // (10 + 30 + 20) / 3 = 20 for the tick and (2 + 6 + 4) / 3 = 4 for the CPU. The highest values
  // sit in the middle sample, so a peak taken from the first or last one would be noticed.
  EXPECT_FLOAT_EQ(report->averages.engine_tick_millis, 20.0f);
  EXPECT_FLOAT_EQ(report->averages.self_cpu_percent, 4.0f);
  EXPECT_FLOAT_EQ(report->averages.collect_millis, 4.0f);
  EXPECT_FLOAT_EQ(report->averages.mcp_requests_per_second, 1.0f);
  // One NaN reading makes the whole average NaN, but the peak passes over it: the summary still
  // reports 350.6 as 351/s.
  EXPECT_TRUE(std::isnan(report->averages.self_wakeups_per_second));
  EXPECT_EQ(report->averages.history_millis, 0.0f);
  // The peak is the middle sample and the current value the last one, so the two must differ here.
  // Sizes are printed in steps of 1024, which makes 3 * 1024 * 1024 bytes "3.00 MB".
  EXPECT_EQ(report->memory.peak_physical_footprint_bytes, 3u * 1024 * 1024);
  EXPECT_EQ(report->memory.current_physical_footprint_bytes, 2048u);
  EXPECT_EQ(report->summary,
            "3 samples: avg tick 20.0 ms, peak tick 30.0 ms, avg CPU 4.0%, peak CPU 6.0%, peak wakeups 351/s, peak "
            "footprint 3.00 MB.");
  // Breakdown off: the memory attribution is still there, without regions.
  EXPECT_EQ(report->memory.caveats, (std::vector<std::string>{std::string(kSelfRegionsSkipped)}));
}

TEST_F(SelfWatch, PeaksNeverFallBelowZero) {
  // Averages keep their sign and peaks do not: a tick of -3 averages to -3.0 but peaks at 0.0. The
  // NaN CPU figure is printed as 0.0% in both places.
  source.lag_metrics.engine_tick_millis = -3;
  source.lag_metrics.self_cpu_percent = std::nanf("");
  source.lag_metrics.self_wakeups_per_second = -1;
  const auto report = watch(0, 250);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->summary,
            "1 samples: avg tick -3.0 ms, peak tick 0.0 ms, avg CPU 0.0%, peak CPU 0.0%, peak wakeups 0/s, peak "
            "footprint 0 B.");
}

// ---- Memory attribution ------------------------------------------------------------

SelfRuntimeWatchSample footprint_sample(std::uint64_t at, std::uint64_t footprint, std::uint64_t resident = 0) {
  // Fills just the fields the memory attribution is tested on. The resident size is zero unless
  // given.
  SelfRuntimeWatchSample s;
  s.observed_at_millis = at;
  s.self_memory_physical_footprint_bytes = footprint;
  s.self_memory_bytes = resident;
  return s;
}

// Stands in for the region reader. It notes the process ids and the region count of each call, so
// a test can check what was asked for as well as that nothing was asked, and answers with
// `result`, which a test may replace by an error.
struct RecordingReader {
  std::vector<std::vector<std::uint32_t>> pids;
  std::vector<std::uint64_t> keeps;
  DataResult<std::vector<MemoryRegionBreakdown>> result = std::vector<MemoryRegionBreakdown>{
      {.region_type = "heap", .virtual_bytes = 4096, .resident_bytes = 2048, .dirty_bytes = 1024, .swap_bytes = 0}};

  SelfRegionReader reader() {
    // The function returned holds a pointer to this object, so the RecordingReader must outlive
    // the call it is passed to.
    return [this](std::span<const std::uint32_t> p, std::uint64_t keep) {
      // The span only views the caller's memory, so the ids are copied to be compared later.
      pids.emplace_back(p.begin(), p.end());
      keeps.push_back(keep);
      return result;
    };
  }
};

// A fixed id in place of the real one, so the expected lists can be written out and sorted by
// hand.
constexpr std::uint32_t kSelfPid = 4242;

TEST(SelfMemoryAttribution, PeakCurrentAndDeltaFromTheFootprints) {
  testing::FakeDataSource source;
  // The delta is peak minus last: 300 - 200 = 100. In the first case the peak of 300 occurs at
  // times 2 and 3, and the later one dates it. With no samples the sizes are zero and the peak has
  // no time at all, rather than time 0.
  const struct {
    std::vector<SelfRuntimeWatchSample> samples;
    std::uint64_t peak, current;
    std::optional<std::uint64_t> peak_at;
    std::int64_t delta;
  } cases[] = {
      {{footprint_sample(1, 100), footprint_sample(2, 300), footprint_sample(3, 300), footprint_sample(4, 200)},
       300, 200, 3, 100},
      {{footprint_sample(1, 300), footprint_sample(2, 100)}, 300, 100, 1, 200},
      {{footprint_sample(1, 100), footprint_sample(2, 300)}, 300, 300, 2, 0},
      {{}, 0, 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // The reader may be null here because the breakdown is off and it is not called.
    const auto memory = build_self_runtime_memory_attribution(source, c.samples, false, 1, kSelfPid, nullptr);
    EXPECT_EQ(memory.peak_physical_footprint_bytes, c.peak);
    EXPECT_EQ(memory.current_physical_footprint_bytes, c.current);
    EXPECT_EQ(memory.peak_at_millis, c.peak_at);
    EXPECT_EQ(memory.peak_delta_from_current_bytes, c.delta);
  }
  // Footprints of zero with varying resident sizes. The resident peak of 70 is at time 2, yet
  // peak_at_millis follows the footprint.
  const std::vector<SelfRuntimeWatchSample> resident = {footprint_sample(1, 0, 50), footprint_sample(2, 0, 70),
                                                        footprint_sample(3, 0, 60)};
  const auto memory = build_self_runtime_memory_attribution(source, resident, false, 1, kSelfPid, nullptr);
  EXPECT_EQ(memory.peak_resident_bytes, 70u);
  EXPECT_EQ(memory.current_resident_bytes, 60u);
  // Equal zero footprints: the last sample dates the peak.
  EXPECT_EQ(memory.peak_at_millis, 3u);
}

TEST(SelfMemoryAttribution, BreakdownOffReadsNothing) {
  testing::FakeDataSource source;
  RecordingReader regions;
  // The region count of 5 has no effect while the breakdown is off.
  const auto memory = build_self_runtime_memory_attribution(source, {}, false, 5, kSelfPid, regions.reader());
  EXPECT_EQ(memory.self_process_id, kSelfPid);
  EXPECT_EQ(memory.process_ids, (std::vector<std::uint32_t>{kSelfPid}));
  EXPECT_EQ(memory.caveats, (std::vector<std::string>{"VM region breakdown was skipped by request."}));
  EXPECT_TRUE(memory.regions.empty());
  EXPECT_FALSE(memory.self_entity_id);
  EXPECT_EQ(memory.note,
            "Resident bytes come from Halvern self telemetry; physical footprint follows Linux task footprint when "
            "available. VM regions are a point-in-time smaps attribution for the app process or attributed self "
            "entity.");
  // Neither the source nor the reader is touched, so the entity stays unset too; the own process
  // id is the whole list.
  EXPECT_TRUE(source.calls().empty());
  EXPECT_TRUE(regions.pids.empty());
}

TEST(SelfMemoryAttribution, EntityAttributionAndItsCaveats) {
  // Process 17 belongs to both entities, and the wrong one comes first in the snapshot.
  // Attribution must therefore go by the own process id and not by the first entity or a shared
  // helper.
  halvern_model::ComponentSnapshot own;
  own.process_id = kSelfPid;
  halvern_model::ComponentSnapshot helper;
  helper.process_id = 17;
  halvern_model::EntitySnapshot halvern;
  halvern.entity_id = "app:halvern";
  halvern.display_name = "Halvern";
  halvern.components = {own, helper};
  halvern_model::EntitySnapshot other;
  other.entity_id = "other";
  other.components = {helper};

  {  // attributed: the entity's processes are read
    testing::FakeDataSource source;
    source.snapshot.entities = {other, halvern};
    RecordingReader regions;
    const auto memory = build_self_runtime_memory_attribution(source, {}, true, 0, kSelfPid, regions.reader());
    EXPECT_EQ(memory.self_entity_id, "app:halvern");
    EXPECT_EQ(memory.self_display_name, "Halvern");
    // The ids come out in ascending order, although the entity lists its own process before the
    // helper.
    EXPECT_EQ(memory.process_ids, (std::vector<std::uint32_t>{17, kSelfPid}));
    EXPECT_EQ(regions.pids, (std::vector<std::vector<std::uint32_t>>{{17, kSelfPid}}));
    EXPECT_EQ(regions.keeps, (std::vector<std::uint64_t>{1}));  // a count of 0 keeps one type
    EXPECT_TRUE(memory.caveats.empty());
    ASSERT_EQ(memory.regions.size(), 1u);
    EXPECT_EQ(memory.regions[0].region_type, "heap");
  }
  {  // not attributed: the own pid alone
    testing::FakeDataSource source;
    // The snapshot can be read but no entity has the own id. The report then falls back to that
    // one process and says so in a caveat.
    source.snapshot.entities = {other};
    RecordingReader regions;
    const auto memory = build_self_runtime_memory_attribution(source, {}, true, 8, kSelfPid, regions.reader());
    EXPECT_FALSE(memory.self_entity_id);
    EXPECT_EQ(memory.caveats, (std::vector<std::string>{std::string(kSelfNotAttributed)}));
    EXPECT_EQ(regions.pids, (std::vector<std::vector<std::uint32_t>>{{kSelfPid}}));
    EXPECT_EQ(regions.keeps, (std::vector<std::uint64_t>{8}));
    EXPECT_EQ(memory.regions.size(), 1u);
  }
  {  // snapshot unreadable: the regions are still read, for the own pid
    testing::FakeDataSource source;
    source.errors["latest_snapshot"] = "engine lock poisoned";
    RecordingReader regions;
    // Both steps fail here. Neither failure ends the report: each adds its own caveat, in the
    // order of the steps, with the error text inside.
    regions.result = std::unexpected(std::string("Process 4242 exited"));
    const auto memory = build_self_runtime_memory_attribution(source, {}, true, 8, kSelfPid, regions.reader());
    EXPECT_EQ(regions.pids, (std::vector<std::vector<std::uint32_t>>{{kSelfPid}}));
    EXPECT_EQ(memory.caveats,
              (std::vector<std::string>{
                  "Could not load the current snapshot for self entity attribution: engine lock poisoned.",
                  "Could not collect self smaps regions: Process 4242 exited."}));
    EXPECT_TRUE(memory.regions.empty());
  }
}

TEST(SelfMemoryAttribution, JsonOfTheRunningProcessReadsItsOwnRegions) {
  testing::FakeDataSource source;
  source.lag_metrics.self_memory_bytes = 5000;
  source.lag_metrics.self_memory_physical_footprint_bytes = 7000;
  // The JSON function takes no clock and uses the real time. An update time far in the future wins
  // over it, which gives the peak a time the test can know in advance.
  source.lag_metrics.updated_at_millis = 4'000'000'000'000ull;  // later than the wall clock
  const auto text = process::memory::self_memory_attribution_json(source, 0);
  ASSERT_TRUE(text) << text.error();
  const auto json = nlohmann::ordered_json::parse(*text);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  // The parser type keeps the order of the text, so this fixes the order of the keys as well as
  // their names; the default JSON type would sort them.
  EXPECT_EQ(keys, (std::vector<std::string>{"current_resident_bytes", "current_physical_footprint_bytes",
                                            "peak_resident_bytes", "peak_physical_footprint_bytes", "peak_at_millis",
                                            "peak_delta_from_current_bytes", "self_process_id", "self_entity_id",
                                            "self_display_name", "process_ids", "regions", "note", "caveats"}));
  EXPECT_EQ(text->find('\n'), std::string::npos);
  // This path reads the real process, so the expected id has to be the real one too.
  const auto pid = static_cast<std::uint32_t>(::getpid());
  EXPECT_EQ(json["self_process_id"], pid);
  EXPECT_EQ(json["process_ids"], nlohmann::ordered_json::array({pid}));
  EXPECT_EQ(json["current_resident_bytes"], 5000);
  EXPECT_EQ(json["peak_physical_footprint_bytes"], 7000);
  EXPECT_EQ(json["peak_at_millis"], 4'000'000'000'000ull);
  // There is a single sample, which is both the peak and the current value.
  EXPECT_EQ(json["peak_delta_from_current_bytes"], 0);
  // A missing entity is written as null; the key itself stays in the output.
  EXPECT_TRUE(json["self_entity_id"].is_null());
  EXPECT_EQ(json["caveats"], nlohmann::ordered_json::array({std::string(kSelfNotAttributed)}));
  // The test process's own mappings, one region type kept.
  ASSERT_EQ(json["regions"].size(), 1u);
  // The real mappings vary from run to run, so only bounds are checked: something is resident, and
  // no more than is mapped.
  EXPECT_GT(json["regions"][0]["resident_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_GE(json["regions"][0]["virtual_bytes"].get<std::uint64_t>(),
            json["regions"][0]["resident_bytes"].get<std::uint64_t>());

  // Unlike an unreadable snapshot, which becomes a caveat, unreadable metrics leave nothing to
  // report and fail the whole call.
  source.errors["latest_runtime_lag_metrics"] = "engine lock poisoned";
  const auto failed = process::memory::self_memory_attribution_json(source, 3);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "engine lock poisoned");
}

}  // namespace
}  // namespace halvern_mcp::reports::runtime
