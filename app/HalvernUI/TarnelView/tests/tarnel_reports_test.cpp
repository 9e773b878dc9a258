// The reports over the Tarnel entity: top branches, the comparison's choices, its
// initialisation (with times no longer loaded) and report, the advice rules at their
// thresholds, the memory region vocabulary, the timeline selection and the forensics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/monitorformatters/monitor_formatters.h"
#include "halvern/ui/tarnel/memory_regions.h"
#include "halvern/ui/tarnel/tarnel_identity.h"
#include "halvern/ui/tarnel/tarnel_reports.h"
#include "tarnel_fixtures.h"

namespace halvern_ui::tarnel {
namespace {

using namespace testing;  // NOLINT: the fixture builders
using Millis = std::optional<std::uint64_t>;

// The id serves twice: the report maps are keyed by it, and it is one of the forms the identity
// table accepts, so findTarnelEntity can find the entity in the timeline test.
constexpr const char* kReportsTarnelId = "bundle-path:/opt/tarnel";

// The subtree figures are set directly and not summed from the children, so a parent's numbers
// need not agree with theirs. The fixed count of 3 reappears in the advice text as "across 3
// processes".
ProcessTreeNodeReportModel reportBranch(std::string title, std::uint64_t memory, float cpu,
                                  std::vector<ProcessTreeNodeReportModel> children = {}) {
  ProcessTreeNodeReportModel node;
  node.title = std::move(title);
  node.subtreeMemoryBytes = memory;
  node.subtreeCpuPercent = cpu;
  node.subtreeProcessCount = 3;
  node.children = std::move(children);
  return node;
}

MemoryRegionBreakdownReportModel reportRegion(std::string type, std::uint64_t resident, std::uint64_t swap = 0) {
  MemoryRegionBreakdownReportModel r;
  r.regionType = std::move(type);
  r.residentBytes = resident;
  r.swapBytes = swap;
  return r;
}

// Expected sentences are built with the application's own formatter, so these tests pin the
// wording and the value passed in, not how bytes are written.
std::string reportBytes(std::uint64_t value) { return MonitorByteFormatters::binary().format(value); }

// Snapshots keep the order of the given times, which need not be sorted, and are numbered from 1
// in that order. A sequence number in a label therefore tells the stored position.
std::vector<SystemSnapshot> reportHistoryAt(std::initializer_list<std::uint64_t> times) {
  std::vector<SystemSnapshot> history;
  std::uint64_t sequence = 0;
  for (const auto millis : times) history.push_back(snapshotOf({}, {}, ++sequence, millis));
  return history;
}

TEST(TarnelViewReports, TopBranchesAreTheFirstRootsChildrenHeaviestFirst) {
  const EntitySnapshot tarnel = Entity(kReportsTarnelId, EntityKind::App);
  EntityProcessTreeReportModel report;
  // Memory decides first and CPU breaks ties. Among the four branches of 20 bytes, the two at 9
  // keep their stored order, 1 follows and NaN goes last; small comes after them despite its CPU
  // of 50. The child of the second root is left out although it is the heaviest.
  report.roots = {reportBranch("root", 999, 99,
                         {reportBranch("small", 10, 50), reportBranch("nan", 20, std::nanf("")), reportBranch("big-cool", 20, 1),
                          reportBranch("big-hot", 20, 9), reportBranch("later-twin", 20, 9)}),
                  reportBranch("second root", 1, 1, {reportBranch("never", 5000, 5)})};
  const ProcessTreeReports reports{{kReportsTarnelId, report}};
  EXPECT_EQ(collect(topBranches(&tarnel, reports), &ProcessTreeNodeReportModel::title),
            (Strings{"big-hot", "later-twin", "big-cool", "nan", "small"}));
  // No entity, no report under its id, and a report without roots each give an empty list.
  EXPECT_TRUE(topBranches(nullptr, reports).empty());
  EXPECT_TRUE(topBranches(&tarnel, {}).empty());
  EXPECT_TRUE(topBranches(&tarnel, {{kReportsTarnelId, EntityProcessTreeReportModel{}}}).empty());
}

TEST(TarnelViewReports, CompareChoicesAndTheirInitialisation) {
  // The labels depend on the locale and the time zone, so both are fixed for the whole test. The
  // guards need names, since an unnamed one would be undone at the end of its own statement.
  const ScopedLocale english("en_US");
  const halvern_platform::testing::ScopedVariable zone("TZ", std::string("UTC"));
  // The oldest time is stored second and the later one twice, so sorting and the order among
  // equals both show. In UTC the times fall at 22:13:20 and 22:14:20, and the label keeps only the
  // minutes.
  auto history = reportHistoryAt({1'700'000'060'999, 1'700'000'000'000, 1'700'000'060'999});
  const auto choices = compareChoices(history);
  ASSERT_EQ(choices.size(), 3u);  // equal times both listed, oldest first, stored order among equals
  EXPECT_EQ(choices[0], (CompareChoice{1'700'000'000'000, 1'700'000'000'000, "2 · Nov 14, 2023, 10:13\u202fPM"}));
  // The two equal times give labels that differ only in the leading sequence number. The gap
  // before PM is a narrow no-break space, so a plain space would not compare equal.
  EXPECT_EQ(choices[1].label, "1 · Nov 14, 2023, 10:14\u202fPM");
  EXPECT_EQ(choices[2].label, "3 · Nov 14, 2023, 10:14\u202fPM");
  EXPECT_TRUE(compareChoices({}).empty());

  struct Case {
    std::string name;
    std::vector<SystemSnapshot> history;
    Millis before, after;
    Millis expectBefore, expectAfter;
    bool changed;
  };
  // A choice survives only when both times are set and both are still loaded; otherwise both are
  // replaced by the oldest and the newest. In the reload row 10 is gone, so 30 becomes 40 although
  // a snapshot with time 30 exists. The same time on both sides is kept here, even though it
  // yields no report.
  const std::vector<Case> cases{
      {"no history leaves both unset", {}, {}, {}, {}, {}, false},
      {"no history clears times no snapshot has", {}, 5, 6, {}, {}, true},
      {"one snapshot: both the same", reportHistoryAt({7}), {}, {}, 7, 7, true},
      {"unset: oldest and newest", reportHistoryAt({30, 10, 20}), {}, {}, 10, 30, true},
      {"only the after time unset: both reset", reportHistoryAt({30, 10, 20}), 20, {}, 10, 30, true},
      {"both chosen and loaded: kept", reportHistoryAt({30, 10, 20}), 20, 20, 20, 20, false},
      {"a reload of the same count without the chosen oldest", reportHistoryAt({20, 30, 40}), 10, 30, 20, 40, true},
      {"the after time no longer loaded", reportHistoryAt({10, 20}), 10, 30, 10, 20, true},
  };
  for (const auto& c : cases) {
    // The function changes both times in place, so it works on copies and the table row stays as
    // written.
    Millis before = c.before;
    Millis after = c.after;
    EXPECT_EQ(initializeComparisonIfNeeded(before, after, c.history), c.changed) << c.name;
    EXPECT_EQ(before, c.expectBefore) << c.name;
    EXPECT_EQ(after, c.expectAfter) << c.name;
  }
}

TEST(TarnelViewReports, CompareReportOfTwoPersistedSnapshots) {
  const EntitySnapshot tarnel = Entity(kReportsTarnelId, EntityKind::App);
  // The first snapshot has two linked entities but no Tarnel; the second has one linked entity,
  // and its disk figures 40 and 2 are reported together as 42. The third shares time 200 with a
  // CPU of 99, which would show up in the report if the last match were taken.
  std::vector<SystemSnapshot> history{
      snapshotOf({Entity("linked").badge("tarnel-live"), Entity("also").session("s"), Entity("plain")}, {}, 1, 100),
      snapshotOf({Entity(kReportsTarnelId, EntityKind::App).metrics(12.5f, 100, 200, 3, 40, 2).friction(4),
                  Entity("linked").badge("tarnel-live")},
                 {}, 2, 200),
      snapshotOf({Entity(kReportsTarnelId, EntityKind::App).metrics(99)}, {}, 3, 200),
  };
  // The entity passed here is given no figures of its own. It has to be present for a report to
  // exist, while the numbers come from the two stored snapshots.
  const auto report = compareReport(100, 200, history, &tarnel);
  ASSERT_TRUE(report);
  // The before side has no Tarnel entity: zeros, its linked entities still counted; the
  // after side is the first snapshot with that time.
  EXPECT_EQ(*report, (CompareReport{100, 200, 0, 12.5, 0, 100, 0, 200, 0, 3, 0, 42, 0, 4, 2, 1}));

  // Each row breaks one condition of the call that succeeded above, and any one of them is enough
  // to leave the report absent.
  const std::vector<std::tuple<std::string, Millis, Millis, const EntitySnapshot*>> absent{
      {"before unset", {}, 200, &tarnel},
      {"after unset", 100, {}, &tarnel},
      {"the same time twice", 200, 200, &tarnel},
      {"a time no snapshot has", 100, 300, &tarnel},
      {"Tarnel not running now", 100, 200, nullptr},
  };
  for (const auto& [name, before, after, entity] : absent) {
    EXPECT_FALSE(compareReport(before, after, history, entity)) << name;
  }
}

TEST(TarnelViewReports, RecommendationRulesAtTheirThresholds) {
  const ScopedLocale english("en_US");
  const auto rules = [](std::uint64_t resident, std::uint64_t branchMemory, std::uint64_t disk,
                        std::vector<MemoryRegionBreakdownReportModel> regions,
                        std::vector<SessionSummary> sessions = {}) {
    // The disk total is split into two figures whose sum is exact even for an odd total such as 20
    // MiB less one byte. The thresholds below therefore test the sum, since neither half reaches
    // the limit alone.
    const EntitySnapshot tarnel = Entity(kReportsTarnelId, EntityKind::App).metrics(0, resident, 0, 0, disk / 2, disk - disk / 2);
    EntityMemoryBreakdownReportModel report;
    report.regions = std::move(regions);
    const std::vector<ProcessTreeNodeReportModel> branches{reportBranch("renderer", branchMemory, 1)};
    return recommendations(&tarnel, branches, {{kReportsTarnelId, report}}, sessions);
  };
  const auto ids = [](const std::vector<TarnelRecommendation>& cards) { return collect(cards, &TarnelRecommendation::id); };

  // Half of 1001 bytes, rounded down, is 500.
  EXPECT_EQ(ids(rules(1001, 500, 0, {})), Strings{});
  EXPECT_EQ(ids(rules(1001, 501, 0, {})), Strings{"branch-memory"});
  // The disk rule includes its limit: 20 MiB fires and one byte less does not. The zero memory
  // figures keep the branch rule quiet, because 0 is not more than half of 0.
  EXPECT_EQ(ids(rules(0, 0, 20 * kMiB - 1, {})), Strings{});
  EXPECT_EQ(ids(rules(0, 0, 20 * kMiB, {})), Strings{"disk-churn"});
  // The swap rule excludes its limit, so exactly 512 MiB gives no card and one byte more does.
  EXPECT_EQ(ids(rules(0, 0, 0, {reportRegion("MALLOC_LARGE", 1, 512 * kMiB)})), Strings{});
  EXPECT_EQ(ids(rules(0, 0, 0, {reportRegion("MALLOC_LARGE", 1, 512 * kMiB + 1)})), Strings{"malloc-large"});
  // Even a huge swap figure does not count under a name in the wrong case. Two lines below, heap
  // does not count either, since it is not a large-allocation region.
  EXPECT_EQ(ids(rules(0, 0, 0, {reportRegion("malloc_large", 1, kMiB * kMiB)})), Strings{});
  EXPECT_EQ(ids(rules(0, 0, 0, {reportRegion("anonymous", 1, 512 * kMiB)})), Strings{});
  EXPECT_EQ(ids(rules(0, 0, 0, {reportRegion("heap", 1, kMiB * kMiB)})), Strings{});
  // The first large-allocation region counts, whichever of the two names it has.
  EXPECT_EQ(ids(rules(0, 0, 0, {reportRegion("heap", 1, kMiB * kMiB), reportRegion("anonymous", 1, 1),
                                reportRegion("MALLOC_LARGE", 1, kMiB * kMiB)})),
            Strings{});

  SessionSummary awaiting;
  awaiting.status = "Awaiting Approval";
  SessionSummary pending;
  // An approval description that is present but empty still marks the session as waiting. Together
  // with the session whose status says so, that makes the 2 in the expected text, and the idle one
  // is not counted.
  pending.pendingApprovalDescription = "";
  SessionSummary idle;
  idle.status = "idle";
  // These inputs trip all four rules at once, which fixes the order of the cards. The heap region
  // in front must be passed over, so the card speaks of anonymous.
  const auto all = rules(1001, 501, 20 * kMiB, {reportRegion("heap", 9, 9), reportRegion("anonymous", 7 * kMiB, 512 * kMiB + 1)},
                         {awaiting, idle, pending});
  ASSERT_EQ(ids(all), (Strings{"branch-memory", "disk-churn", "malloc-large", "approval-queue"}));
  EXPECT_EQ(all[0], (TarnelRecommendation{"branch-memory", "Largest subtree is carrying most of the memory",
                                          "renderer is holding " + reportBytes(501) + " across 3 processes.",
                                          ColourToken::green,
                                          "Check whether this branch is app core, one embedded agent subtree, or "
                                          "retained session state."}));
  EXPECT_EQ(all[1].detail, "Tarnel is currently moving about " + MonitorByteFormatters::rate().format(20 * kMiB) +
                               "/s across the app entity.");
  EXPECT_EQ(all[1].tone, ColourToken::teal);
  EXPECT_EQ(all[2].detail, "anonymous currently has " + reportBytes(512 * kMiB + 1) + " swapped and " + reportBytes(7 * kMiB) +
                               " resident.");
  EXPECT_EQ(all[2].tone, ColourToken::red);
  EXPECT_EQ(all[3].detail, "2 live Tarnel session(s) are waiting on approval.");
  EXPECT_EQ(all[3].tone, ColourToken::orange);
  EXPECT_EQ(all[3].footer, "Resolve blocked sessions before concluding that the app itself is idle or healthy.");

  // Seven of the entity's own: the first six, and no rule's card.
  auto busy = Entity(kReportsTarnelId, EntityKind::App).metrics(0, 0, 0, 0, 20 * kMiB);
  // The disk figure and the waiting session passed below would each trigger a rule by themselves,
  // so the expected list also shows that the entity's own advice leaves neither of them a place.
  for (int i = 0; i < 7; ++i) busy.recommendation("own " + std::to_string(i), "detail");
  const EntitySnapshot crowded = busy;
  const auto own = recommendations(&crowded, {}, {}, std::vector<SessionSummary>{awaiting});
  EXPECT_EQ(ids(own), (Strings{"native-0", "native-1", "native-2", "native-3", "native-4", "native-5"}));
  EXPECT_EQ(own[5].title, "own 5");
  EXPECT_EQ(own[5].tone, ColourToken::orange);
  EXPECT_EQ(own[5].footer, "Derived from the current Tarnel app friction contributors.");
  // Without an entity there is no advice, not even the approval card, although a waiting session
  // is passed.
  EXPECT_TRUE(recommendations(nullptr, {}, {}, std::vector<SessionSummary>{awaiting}).empty());
}

TEST(TarnelViewRegions, OneVocabularyForBothSystems) {
  using enum RegionFamily;
  // Matching respects letter case, and a graphics name may be only part of the type, as in
  // "IOAccelerator (graphics)". Both large-allocation rows are malloc-backed too, while heap is
  // malloc-backed without being a large allocation.
  const std::vector<std::tuple<std::string, bool, bool, bool>> cases{
      // type, large allocation, malloc-backed, graphics-backed
      {"MALLOC_LARGE", true, true, false},
      {"MALLOC_TINY", false, true, false},
      {"malloc_large", false, false, false},
      {"anonymous", true, true, false},
      {"heap", false, true, false},
      {"Heap", false, false, false},
      {"graphics", false, false, true},
      {"IOSurface", false, false, true},
      {"IOAccelerator (graphics)", false, false, true},
      {"CG image", false, false, true},
      {"cg image", false, false, false},
      {"shared memory", false, false, false},
      {"stack", false, false, false},
  };
  for (const auto& [type, large, malloc, graphics] : cases) {
    EXPECT_EQ(isRegion(type, largeAllocation), large) << type;
    EXPECT_EQ(isRegion(type, mallocBacked), malloc) << type;
    EXPECT_EQ(isRegion(type, graphicsBacked), graphics) << type;
  }
  // The malloc-backed sum is 10 + 20 + 40 = 70 and the graphics sum 100 + 1000 = 1100. The first
  // region contains two graphics names but is added once, and code belongs to neither sum.
  const std::vector<MemoryRegionBreakdownReportModel> regions{
      reportRegion("IOSurface IOAccelerator", 100), reportRegion("heap", 10), reportRegion("anonymous", 20), reportRegion("MALLOC_SMALL", 40),
      reportRegion("graphics", 1000), reportRegion("code", 5000)};
  EXPECT_EQ(regionSums(regions), (RegionSums{70, 1100}));
  // The sum stops at the largest 64-bit value. Plain unsigned addition would wrap round to 4 and
  // make a huge figure look tiny.
  EXPECT_EQ(regionSums(std::vector{reportRegion("heap", ~std::uint64_t{0}), reportRegion("anonymous", 5)}).mallocBackedBytes,
            ~std::uint64_t{0});

  EntityMemoryBreakdownReportModel report;
  // Two regions qualify, and the one stored first is returned even though anonymous is larger.
  // Heap stands before both and is skipped.
  report.regions = {reportRegion("heap", 1), reportRegion("MALLOC_LARGE", 2), reportRegion("anonymous", 3)};
  ASSERT_NE(largeAllocationRegion(report), nullptr);
  EXPECT_EQ(largeAllocationRegion(report)->regionType, "MALLOC_LARGE");
  report.regions = {reportRegion("heap", 1)};
  EXPECT_EQ(largeAllocationRegion(report), nullptr);
}

TimelineEvent reportEvent(std::string id, std::uint64_t at, std::optional<std::string> entity, std::string title,
                    TimelineSeverity severity = TimelineSeverity::Info, std::string detail = {}) {
  TimelineEvent e;
  e.id = std::move(id);
  e.timestamp_millis = at;
  e.entity_id = std::move(entity);
  e.title = std::move(title);
  e.severity = severity;
  e.detail = std::move(detail);
  return e;
}

TEST(TarnelViewReports, TimelineEventsAndForensics) {
  const ScopedLocale english("en_US");
  // The fractions show the rounding in the peak text: 7.4 is written as 7% and 2.6 as 3/s. The
  // agent is linked by its badge, so its events count even when their titles do not name Tarnel.
  auto snapshot = snapshotOf({Entity(kReportsTarnelId, EntityKind::App).metrics(7.4f, 3 * kMiB, 0, 2.6f),
                              Entity("agent").badge("tarnel-live"), Entity("unrelated")},
                             {}, 9, 5000);
  // The events are stored out of time order, and two share time 30 to show what happens to ties.
  // The host event and the CPU spike have neither a related entity nor Tarnel in the title.
  snapshot.timeline = {
      reportEvent("lower", 10, std::nullopt, "tarnel tab closed"),
      reportEvent("unrelated", 99, "unrelated", "CPU spike"),
      reportEvent("app", 30, kReportsTarnelId, "Memory grew", TimelineSeverity::Warning, "grew by 1 GB"),
      reportEvent("linked", 30, "agent", "Approval pending", TimelineSeverity::Critical),
      reportEvent("host", 50, std::nullopt, "Host pressure"),
      reportEvent("named", 20, "unrelated", "TARNEL restarted"),
      reportEvent("early", 1, std::nullopt, "Tarnel opened"),
      reportEvent("late", 60, kReportsTarnelId, "Tarnel idle"),
  };
  // The result points into the snapshot, so the timeline is filled in before this and the snapshot
  // is left unchanged afterwards.
  const auto* tarnel = findTarnelEntity(snapshot);
  const auto linked = linkedEntityIds(linkedEntities(snapshot));
  const auto events = tarnelTimelineEvents(snapshot, tarnel, linked);
  // Newest come first and equal times keep their stored order, so app precedes linked. The title
  // is matched in any letter case, which admits named, lower and early.
  EXPECT_EQ(collect(events, &TimelineEvent::id), (Strings{"late", "app", "linked", "named", "lower", "early"}));
  // Without the entity its own events go, unless their titles name Tarnel.
  EXPECT_EQ(collect(tarnelTimelineEvents(snapshot, nullptr, linked), &TimelineEvent::id),
            (Strings{"late", "linked", "named", "lower", "early"}));

  CapabilitySnapshot capability;
  capability.kind = CapabilityKind::Tarnel;
  capability.health = CapabilityHealth::Live;
  capability.detail = "Connected to ~/.tarnel/mcp.sock";
  capability.last_updated_millis = 4000;
  const auto items = forensicsItems(snapshot, tarnel, &capability, events);
  // Seven is the adapter card, the peak card and five events. Six events were passed in, so the
  // oldest, early, is dropped.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0], (ForensicsItem{"adapter-health", "Adapter health", "Connected to ~/.tarnel/mcp.sock",
                                     ColourToken::green, 4000}));
  // An empty trend: the current values.
  EXPECT_EQ(items[1], (ForensicsItem{"recent-peaks", "Recent peak load",
                                     "CPU peaked at 7%, wakeups at 3/s, and resident memory at " + reportBytes(3 * kMiB) +
                                         " in the recent trend window.",
                                     ColourToken::orange, 5000}));
  EXPECT_EQ(collect(items, &ForensicsItem::id),
            (Strings{"adapter-health", "recent-peaks", "late", "app", "linked", "named", "lower"}));
  // This event has no detail of its own, so a general sentence takes its place; the next one keeps
  // its own text.
  EXPECT_EQ(items[2].detail, "Halvern recorded a Tarnel-related event.");
  EXPECT_EQ(items[2].tone, ColourToken::blue);
  EXPECT_EQ(items[3].detail, "grew by 1 GB");
  EXPECT_EQ(items[3].tone, ColourToken::orange);
  EXPECT_EQ(items[4].tone, ColourToken::red);
  EXPECT_EQ(items[4].timestampMillis, 30u);

  // Trend peaks, a NaN never the peak; a degraded adapter warns; no entity, no peaks.
  auto trended = Entity(kReportsTarnelId, EntityKind::App).metrics(1, 1, 0, 1);
  // The NaN stands first on purpose: a maximum that starts from the first value and compares with
  // less-than would never leave it. The peak is 40.6, written as 41%, and the entity's current CPU
  // of 1 is not used.
  trended.entity.trend.cpu_percent = {std::nanf(""), 40.6f, 12};
  trended.entity.trend.wakeups_per_second = {5, 250.4f};
  trended.entity.trend.memory_resident_bytes = {kMiB, 8 * kMiB, 2 * kMiB};
  const EntitySnapshot withTrend = trended;
  capability.health = CapabilityHealth::Cached;
  // With no events passed, only the adapter card and the peak card remain.
  const auto peaks = forensicsItems(snapshot, &withTrend, &capability, {});
  ASSERT_EQ(peaks.size(), 2u);
  EXPECT_EQ(peaks[0].tone, ColourToken::orange);
  EXPECT_EQ(peaks[1].detail, "CPU peaked at 41%, wakeups at 250/s, and resident memory at " + reportBytes(8 * kMiB) +
                                 " in the recent trend window.");
  // A missing capability and a missing entity each drop their card, and the limit of five events
  // stays the same, so the two free places are not filled with early.
  EXPECT_EQ(collect(forensicsItems(snapshot, nullptr, nullptr, events), &ForensicsItem::id),
            (Strings{"late", "app", "linked", "named", "lower"}));
}

}  // namespace
}  // namespace halvern_ui::tarnel
