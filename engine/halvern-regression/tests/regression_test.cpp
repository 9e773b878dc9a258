/*
 * Drives the regression rules through detect_regressions with synthetic snapshots, and tests the
 * median helper directly. Short sample lists are expanded into snapshots at a fixed start time, so
 * day boundaries and expected medians can be worked out by hand. Two parameterized suites take one
 * rule each; their samples leave out the data the other rule needs, so exactly one finding or none
 * is expected. The remaining tests cover ordering, grouping by bundle and input that gives nothing
 * to judge.
 */
#include "halvern/regression/regression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;
using halvern_model::TimelineSeverity;
using halvern_regression::detect_regressions;
using halvern_regression::median;
using halvern_regression::RegressionFinding;
using halvern_regression::RegressionKind;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t kDay = 86'400'000;
constexpr std::uint64_t kHour = 3'600'000;
constexpr std::uint64_t kMib = 1024 * 1024;
// A fixed, arbitrary midnight (UTC) so day buckets are easy to reason about.
constexpr std::uint64_t kStart = 20'000 * kDay;

// The defaults let a test name only the fields it cares about. A sample without a version or
// memory figure cannot trigger the rule that depends on it.
struct Sample {
  std::uint64_t at_millis = 0;
  std::optional<std::string> version = std::nullopt;
  float cpu = 0;
  std::uint64_t memory = 0;
  bool foreground = false;
};

EntitySnapshot app(const std::string& bundle, const Sample& s, std::string name = "Editor") {
  EntitySnapshot e;
  e.entity_id = "bundle-path:" + bundle;
  e.display_name = std::move(name);
  e.bundle_id = bundle;
  e.app_version = s.version;
  e.metrics.cpu_percent = s.cpu;
  e.metrics.memory_resident_bytes = s.memory;
  e.metrics.is_foreground = s.foreground;
  return e;
}

// One snapshot per sample, each holding the one application.
std::vector<SystemSnapshot> series_of(const std::string& bundle,
                                      const std::vector<Sample>& samples) {
  std::vector<SystemSnapshot> out;
  // Snapshots come out in sample order with no sorting, so a test controls the order that
  // detection sees.
  for (const Sample& s : samples) {
    SystemSnapshot snap;
    snap.captured_at_millis = s.at_millis;
    snap.entities.push_back(app(bundle, s));
    out.push_back(std::move(snap));
  }
  return out;
}

// Memory samples: one list of MiB figures per day, spread over the day's hours.
std::vector<Sample> memory_days(const std::vector<std::vector<std::uint64_t>>& days) {
  std::vector<Sample> out;
  for (std::size_t d = 0; d < days.size(); ++d) {
    for (std::size_t i = 0; i < days[d].size(); ++i) {
      // Sample i of day d falls i hours after that day's midnight, so a day can hold up to 24
      // figures before they spill into the next. {{200}, {250}} gives 200 MiB at kStart and 250
      // MiB 24 hours later. No version is set, which keeps the idle CPU rule silent.
      out.push_back({.at_millis = kStart + d * kDay + i * kHour, .memory = days[d][i] * kMib});
    }
  }
  return out;
}

// Background CPU samples an hour apart from `from`, all with one version.
std::vector<Sample> cpu_run(std::uint64_t from, std::optional<std::string> version,
                            std::vector<float> cpu, bool foreground = false) {
  std::vector<Sample> out;
  for (std::size_t i = 0; i < cpu.size(); ++i) {
    // Memory stays at 0, so the memory rule stops at its check of the first day's median and only
    // the CPU rule can report.
    out.push_back({.at_millis = from + i * kHour,
                   .version = version,
                   .cpu = cpu[i],
                   .foreground = foreground});
  }
  return out;
}

std::vector<Sample> join(std::vector<std::vector<Sample>> parts) {
  std::vector<Sample> out;
  // Parts are appended as listed, not merged by time.
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<std::string> messages(const std::vector<RegressionFinding>& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f.message);
  return out;
}

TEST(Median, OfOddEvenAndEmptyListsWithoutReordering) {
  const std::vector<double> even = {4, 1, 3, 2};
  // Sorted, the list is 1, 2, 3, 4 and the middle pair averages 2.5. The next line shows that the
  // sorting was done on a copy.
  EXPECT_DOUBLE_EQ(median(even), 2.5);
  EXPECT_THAT(even, ElementsAre(4, 1, 3, 2));
  EXPECT_DOUBLE_EQ(median(std::vector<double>{5, 1, 3}), 3);
  EXPECT_DOUBLE_EQ(median(std::vector<double>{}), 0);
  EXPECT_DOUBLE_EQ(median(std::vector<double>{7}), 7);
}

TEST(Median, LeavesOutValuesThatCannotBeOrdered) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Without the NaNs 1, 3 and 5 remain, so the middle is 3. A list of nothing but NaN counts as
  // empty and gives 0.
  EXPECT_DOUBLE_EQ(median(std::vector<double>{nan, 5, nan, 1, 3}), 3);
  EXPECT_DOUBLE_EQ(median(std::vector<double>{nan}), 0);
}

// One row of the memory table: a list of MiB figures per day and the message expected. No message
// means that no finding may appear.
struct MemoryCase {
  const char* name;
  std::vector<std::vector<std::uint64_t>> days_mib;
  std::optional<std::string> message;
};

// GoogleTest finds this overload through the argument's type and prints the case name in place of
// a dump of the object.
void PrintTo(const MemoryCase& c, std::ostream* os) {
  *os << c.name;
}

class MemoryCreep : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(MemoryCreep, FromDailyMedians) {
  const MemoryCase& c = GetParam();
  const auto findings =
      detect_regressions(series_of("com.example.editor", memory_days(c.days_mib)));
  if (!c.message) {
    EXPECT_THAT(findings, IsEmpty());
    return;
  }
  // The fatal assertion ends the test here when the count is wrong, so findings[0] is not read
  // from an empty vector.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].kind, RegressionKind::MemoryCreep);
  EXPECT_EQ(findings[0].severity, TimelineSeverity::Warning);
  EXPECT_EQ(findings[0].bundle_id, "com.example.editor");
  EXPECT_EQ(findings[0].message, *c.message);
}

// MediansOfEachDay has medians 200, 255 and 300, so the extremes of 10 and 5000 have no effect.
// RiseBelow64Mib reaches the ratio of 1.5 exactly but gains only 50 MiB, while
// RatioBelowOneAndAHalf gains 400 MiB at a ratio of 1.4. TwoDaysHoweverSteep goes from 100 to a
// median of 4050 and fails only on the number of days. Case names become part of the test names,
// so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryCreep,
    ::testing::Values(
        MemoryCase{"ExactlyHalfAgainAndAHundredMib",
                   {{200}, {250}, {300}},
                   "Memory crept from ~200 MB to ~300 MB over 3 days — possible leak."},
        // Each day is judged by its median, not by its extremes.
        MemoryCase{"MediansOfEachDay",
                   {{100, 200, 900}, {10, 250, 260, 900}, {290, 300, 5000}},
                   "Memory crept from ~200 MB to ~300 MB over 3 days — possible leak."},
        MemoryCase{"FourDays",
                   {{200}, {210}, {220}, {400}},
                   "Memory crept from ~200 MB to ~400 MB over 4 days — possible leak."},
        MemoryCase{"RiseBelow64Mib", {{100}, {130}, {150}}, std::nullopt},
        MemoryCase{"RatioBelowOneAndAHalf", {{1000}, {1100}, {1400}}, std::nullopt},
        MemoryCase{"TwoDaysHoweverSteep", {{100}, {100, 8000}}, std::nullopt},
        MemoryCase{"FirstDayNotSampled", {{0}, {250}, {3000}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryCreepDays, AreUtcCalendarDaysNotSpansOf24Hours) {
  // Three samples within 26 hours across two midnights are three days; four samples
  // spread over nearly 48 hours inside two calendar days are two.
  const std::uint64_t late = kStart + 23 * kHour;
  // The samples fall at 23:00 on the first day, 01:00 on the second and 01:00 on the third.
  const auto three_days =
      series_of("b", {{.at_millis = late, .memory = 200 * kMib},
                      {.at_millis = late + 2 * kHour, .memory = 250 * kMib},
                      {.at_millis = late + kDay + 2 * kHour, .memory = 300 * kMib}});
  EXPECT_THAT(messages(detect_regressions(three_days)),
              ElementsAre("Memory crept from ~200 MB to ~300 MB over 3 days — possible leak."));

  // The last sample is in the final millisecond of the second day. Medians of 100 and 900 MiB
  // would pass both growth limits, so the day count alone prevents a finding.
  const auto two_days =
      series_of("b", {{.at_millis = kStart, .memory = 100 * kMib},
                      {.at_millis = kStart + 20 * kHour, .memory = 100 * kMib},
                      {.at_millis = kStart + kDay, .memory = 900 * kMib},
                      {.at_millis = kStart + 2 * kDay - 1, .memory = 900 * kMib}});
  EXPECT_THAT(detect_regressions(two_days), IsEmpty());
}

// One row of the idle CPU table. As with the memory cases, a missing message means no finding is
// expected.
struct IdleCase {
  const char* name;
  std::vector<Sample> samples;
  std::optional<std::string> message;
};

void PrintTo(const IdleCase& c, std::ostream* os) {
  *os << c.name;
}

class IdleCpuAfterUpdate : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleCpuAfterUpdate, FromBackgroundMedians) {
  const IdleCase& c = GetParam();
  const auto findings = detect_regressions(series_of("com.example.editor", c.samples));
  if (!c.message) {
    EXPECT_THAT(findings, IsEmpty());
    return;
  }
  // Requiring exactly one finding also shows that the memory rule adds none for samples with no
  // memory figures.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].kind, RegressionKind::IdleCpuUpdate);
  EXPECT_EQ(findings[0].message, *c.message);
}

constexpr std::uint64_t kT1 = kStart;
// Run starts lie ten hours apart, so an hourly run of up to ten samples ends before the next start
// and the runs do not interleave by accident.
constexpr std::uint64_t kT2 = kStart + 10 * kHour;
constexpr std::uint64_t kT3 = kStart + 20 * kHour;

// DoubledAboveTwoPercent has medians 1.2 and 2.4 and meets the ratio exactly; doubling changes
// only the binary exponent, so 2.4f is precisely twice 1.2f. ForegroundSamplesLeftOutOfBothSides
// keeps 1, 1, 1 before and 3, 3, 3 after, once the 50 and the two zeros are gone.
// UnversionedPointsFillTheLists has one versioned and two unversioned points on each side, just
// reaching the minimum of three. In UnreadableCpuFiguresAreLeftOut the NaN leaves two samples
// before the change, which is too few.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdleCpuAfterUpdate,
    ::testing::Values(
        IdleCase{"DoubledAboveTwoPercent",
                 join({cpu_run(kT1, "1.0", {1.2f, 1.0f, 1.4f}),
                       cpu_run(kT2, "2.0", {2.4f, 2.4f, 2.5f})}),
                 "Idle CPU rose from ~1.2% to ~2.4% after updating from 1.0 to 2.0."},
        IdleCase{"DoubledButBelowTwoPercent",
                 join({cpu_run(kT1, "1.0", {0.9f, 0.9f, 0.9f}),
                       cpu_run(kT2, "2.0", {1.9f, 1.9f, 1.9f})}),
                 std::nullopt},
        IdleCase{"AboveTwoButNotDoubled",
                 join({cpu_run(kT1, "1.0", {2.0f, 2.0f, 2.0f}),
                       cpu_run(kT2, "2.0", {3.9f, 3.9f, 3.9f})}),
                 std::nullopt},
        IdleCase{"NoIdleCpuBefore",
                 join({cpu_run(kT1, "1.0", {0, 0, 0}), cpu_run(kT2, "2.0", {9, 9, 9})}),
                 std::nullopt},
        IdleCase{"AfterSamplesAllForeground",
                 join({cpu_run(kT1, "1.0", {1, 1, 1}), cpu_run(kT2, "2.0", {3, 3, 3}, true),
                       cpu_run(kT3, "2.0", {9, 9, 9}, true)}),
                 std::nullopt},
        IdleCase{"ForegroundSamplesLeftOutOfBothSides",
                 join({cpu_run(kT1, "1.0", {1, 1, 1}), cpu_run(kT1 + 5 * kHour, "1.0", {50}, true),
                       cpu_run(kT2, "2.0", {3, 3}), cpu_run(kT2 + 2 * kHour, "2.0", {0, 0}, true),
                       cpu_run(kT3, "2.0", {3})}),
                 "Idle CPU rose from ~1.0% to ~3.0% after updating from 1.0 to 2.0."},
        IdleCase{"TwoSamplesAfterAreTooFew",
                 join({cpu_run(kT1, "1.0", {1, 1, 1}), cpu_run(kT2, "2.0", {5, 5})}), std::nullopt},
        IdleCase{"NoVersionChange",
                 join({cpu_run(kT1, "1.0", {1, 1, 1}), cpu_run(kT2, "1.0", {5, 5, 5})}),
                 std::nullopt},
        // Points without a version neither start a run nor break one, but their CPU counts.
        IdleCase{
            "UnversionedPointsDoNotInterruptARun",
            join({cpu_run(kT1, std::nullopt, {1, 1}), cpu_run(kT2, "1.0", {1, 1}),
                  cpu_run(kT3, std::nullopt, {5, 5, 5}), cpu_run(kT3 + 5 * kHour, "1.0", {5})}),
            std::nullopt},
        IdleCase{"UnversionedPointsFillTheLists",
                 join({cpu_run(kT1, "1.0", {1}), cpu_run(kT1 + kHour, std::nullopt, {1, 1}),
                       cpu_run(kT2, "2.0", {4}), cpu_run(kT2 + kHour, std::nullopt, {4, 4})}),
                 "Idle CPU rose from ~1.0% to ~4.0% after updating from 1.0 to 2.0."},
        // Judged on the second change: the 1.0 and 2.0 points together form the before
        // list (median 1.5); judged on the first the medians would be 1.0 and 3.5.
        IdleCase{"SecondOfTwoChangesIsJudged",
                 join({cpu_run(kT1, "1.0", {1, 1, 1}), cpu_run(kT2, "2.0", {2, 2, 2}),
                       cpu_run(kT3, "3.0", {5, 5, 5})}),
                 "Idle CPU rose from ~1.5% to ~5.0% after updating from 2.0 to 3.0."},
        // A return to the old version is a change like any other.
        IdleCase{"RollbackIsAChange",
                 join({cpu_run(kT1, "2.0", {1, 1, 1}), cpu_run(kT2, "1.0", {3, 3, 3})}),
                 "Idle CPU rose from ~1.0% to ~3.0% after updating from 2.0 to 1.0."},
        IdleCase{"UnreadableCpuFiguresAreLeftOut",
                 join({cpu_run(kT1, "1.0", {1, 1, std::numeric_limits<float>::quiet_NaN()}),
                       cpu_run(kT2, "2.0", {3, 3, 3})}),
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetectRegressions, JudgesPointsInTimeOrderWhateverTheSnapshotOrder) {
  auto snapshots =
      series_of("b", join({cpu_run(kT1, "1.0", {1, 1, 1}), cpu_run(kT2, "2.0", {3, 3, 3})}));
  // Read in this order without sorting, the change would run from 2.0 to 1.0 at kT1 plus two
  // hours. Only two points lie before that time, so there would be no finding at all.
  std::reverse(snapshots.begin(), snapshots.end());
  EXPECT_THAT(messages(detect_regressions(snapshots)),
              ElementsAre("Idle CPU rose from ~1.0% to ~3.0% after updating from 1.0 to 2.0."));
}

TEST(DetectRegressions, OrdersByBundleThenKindAndNamesTheLastDisplayName) {
  // "Zed" sorts before "alpha" in byte order; "alpha" regresses both ways.
  std::vector<SystemSnapshot> snapshots;
  // Seven samples over three days: three on 1.0, three on 2.0 a day later and one more on the
  // third day. That satisfies the CPU rule's three samples on each side and the memory rule's
  // three days.
  const auto alpha =
      join({cpu_run(kStart, "1.0", {1, 1, 1}), cpu_run(kStart + kDay, "2.0", {3, 3, 3}),
            cpu_run(kStart + 2 * kDay, "2.0", {3})});
  for (std::size_t i = 0; i < alpha.size(); ++i) {
    SystemSnapshot snap;
    snap.captured_at_millis = alpha[i].at_millis;
    Sample s = alpha[i];
    // The index ranges match the days of the samples, so the daily medians are 200, 250 and 300
    // MiB.
    s.memory = (i < 3 ? 200 : i < 6 ? 250 : 300) * kMib;
    // Only the final snapshot carries the new name, yet both findings for this bundle must show
    // it.
    snap.entities.push_back(app("alpha", s, i + 1 == alpha.size() ? "Alpha 2" : "Alpha"));
    // This entity's memory climbs from 100 to 3100 MiB, enough for a finding if it were grouped.
    // Without a bundle identifier it must be skipped, which the count of three findings confirms.
    EntitySnapshot no_bundle;
    no_bundle.entity_id = "process:42";
    no_bundle.metrics.memory_resident_bytes = (100 + 500 * i) * kMib;
    snap.entities.push_back(no_bundle);
    // Integer division by 3 gives 0, 1 and 2 for the three days, so Zed goes from 100 through 200
    // to 300 MiB. It has no version and so can only yield a memory finding.
    Sample z{.at_millis = s.at_millis, .memory = (100 + 100 * (i / 3)) * kMib};
    snap.entities.push_back(app("Zed", z, "Zed"));
    snapshots.push_back(std::move(snap));
  }

  // The second argument is far earlier than any sample and must not influence the result.
  const auto findings = detect_regressions(snapshots, 123);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0].bundle_id, "Zed");
  EXPECT_EQ(findings[0].kind, RegressionKind::MemoryCreep);
  EXPECT_EQ(findings[0].message,
            "Memory crept from ~100 MB to ~300 MB over 3 days — possible leak.");
  EXPECT_EQ(findings[1].bundle_id, "alpha");
  EXPECT_EQ(findings[1].display_name, "Alpha 2");
  EXPECT_EQ(findings[1].kind, RegressionKind::MemoryCreep);
  EXPECT_EQ(findings[2].bundle_id, "alpha");
  EXPECT_EQ(findings[2].display_name, "Alpha 2");
  EXPECT_EQ(findings[2].kind, RegressionKind::IdleCpuUpdate);
  EXPECT_EQ(halvern_regression::kind_name(findings[2].kind), "idle-cpu-update");
}

TEST(DetectRegressions, EntitiesSharingABundleInOneSnapshotEachAddAPoint) {
  // Three helper processes of one application per snapshot: enough points for each side.
  std::vector<SystemSnapshot> snapshots(2);
  snapshots[0].captured_at_millis = kT1;
  snapshots[1].captured_at_millis = kT2;
  // All three points of a snapshot share one timestamp. The change is dated kT2, and because only
  // strictly earlier points count as before, the three 2.0 points all fall on the after side.
  for (int i = 0; i < 3; ++i) {
    snapshots[0].entities.push_back(app("b", {.version = "1.0", .cpu = 1}));
    snapshots[1].entities.push_back(app("b", {.version = "2.0", .cpu = 3}));
  }
  EXPECT_THAT(messages(detect_regressions(snapshots)),
              ElementsAre("Idle CPU rose from ~1.0% to ~3.0% after updating from 1.0 to 2.0."));
}

TEST(DetectRegressions, NothingToJudge) {
  // An empty input gives an empty series map, so no rule runs.
  EXPECT_THAT(detect_regressions({}), IsEmpty());
  std::vector<SystemSnapshot> snapshots(3);
  for (std::size_t d = 0; d < 3; ++d) {
    snapshots[d].captured_at_millis = kStart + d * kDay;
    EntitySnapshot e;
    e.entity_id = "process:7";
    // Growth from 100 through 1100 to 2100 MiB over three days would pass every memory limit, so
    // the missing bundle identifier is the only reason for the empty result.
    e.metrics.memory_resident_bytes = (100 + 1000 * d) * kMib;
    snapshots[d].entities.push_back(e);
  }
  EXPECT_THAT(detect_regressions(snapshots), IsEmpty());
}

}  // namespace
