// The analysis blocks' texts: a root branch's lines, the fact
// sheet's rows and conditions, driver names and signed deltas (also under a decimal-comma
// locale), event times, the block states' order, the process-tree capsules and caps, and
// the memory and wakeup lines.
#include <gtest/gtest.h>

#include <clocale>

#include "halvern/platform/testing/scoped_environment.h"
#include "halvern/ui/agents/agent_presentation.h"
#include "halvern/ui/entitydetail/detail_analysis.h"
#include "halvern/ui/testing/scoped_locale.h"

namespace halvern_ui {
namespace {

using halvern_bindings::AttributionConfidence;
using halvern_bindings::EntitySnapshot;
using halvern_bindings::ProvenanceKind;
using halvern_bindings::ProvenanceSnapshot;

// Builds snapshots and reports by hand, passes them to the functions that turn them into display
// texts, and compares the results exactly, with no window or engine. Many cases sit on an edge: a
// rounding tie, an empty but present string, or a list longer than its cap. The locale and time
// tests also change process-wide state, namely the default QLocale, the C locale and environment
// variables, and put it back so that later tests are not affected.
QString utf8(const char* text) { return QString::fromUtf8(text); }

TEST(DetailAnalysisRootCard, LinesWithAndWithoutBadges) {
  ProcessTreeNodeReportModel node;
  node.title = "chromium";
  // 12.25 is exact in binary, so one decimal is a true tie and printf rounds it to the even digit,
  // 12.2. A value such as 12.3 would not show which rounding is used.
  node.subtreeCpuPercent = 12.25f;
  node.subtreeProcessCount = 3;
  // 3 MB plus half a MB in units of 1024, which gives "3.5 MB" below.
  node.subtreeMemoryBytes = 3ull * 1024 * 1024 + 512 * 1024;
  auto lines = rootCardLines(node);
  EXPECT_EQ(lines.title, utf8("chromium"));
  EXPECT_EQ(lines.cpuText, utf8("12.2% CPU")) << "printf rounding of the widened float";
  EXPECT_EQ(lines.countLine, utf8("3 processes \u00b7 3.5 MB subtree memory"));
  EXPECT_FALSE(lines.hasBadges);

  node.badges = {"A", "B"};
  lines = rootCardLines(node);
  EXPECT_TRUE(lines.hasBadges);
  EXPECT_EQ(lines.badgeLine, utf8("A \u00b7 B"));

  ProcessTreeNodeReportModel idle;
  lines = rootCardLines(idle);
  EXPECT_EQ(lines.cpuText, utf8("0.0% CPU"));
  // Only the start is compared, which leaves the wording for zero bytes open here.
  EXPECT_TRUE(lines.countLine.startsWith(utf8("0 processes \u00b7 "))) << lines.countLine.toStdString();
}

TEST(DetailAnalysisStackCard, QueueBeforeThreadAndTheFirstThreeFrames) {
  SampledStackReportModel stack;
  stack.threadLabel = "main";
  stack.queueLabel = "com.example.io";
  stack.sampleCount = 42;
  stack.classification = "io-wait";
  stack.topFrames = {"a", "b", "c", "d", "e"};
  auto lines = agents::sampledStackLines(stack);
  EXPECT_EQ(lines.title, utf8("com.example.io"));
  EXPECT_EQ(lines.sampleText, utf8("42 samples"));
  EXPECT_EQ(lines.frames, utf8("a \u2192 b \u2192 c"));
  // With no queue the title falls back to the thread label, and with no frames the flag tells the
  // card to leave out the frame line.
  stack.queueLabel.reset();
  stack.topFrames.clear();
  lines = agents::sampledStackLines(stack);
  EXPECT_EQ(lines.title, utf8("main"));
  EXPECT_FALSE(lines.hasFrames);
}

// Gives the titles in row order, so one comparison covers the order, the missing rows and the
// surplus ones.
std::vector<std::string> factTitles(const std::vector<DetailLine>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.title.toStdString());
  return out;
}

// Returns the value of the first row with this title. The "<absent>" marker keeps a missing row
// apart from a row whose value is empty, as the launch lineage has below.
QString factValue(const std::vector<DetailLine>& rows, const char* title) {
  for (const auto& row : rows) {
    if (row.title == QLatin1String(title)) return row.value;
  }
  return utf8("<absent>");
}

TEST(DetailAnalysisFactSheet, RowsInOrderWithTheirConditions) {
  EntitySnapshot bare;
  bare.entity_kind = halvern_bindings::EntityKind::TerminalSession;
  auto rows = factSheetRows(bare);
  // Rows such as the executable stay and show a fallback when their value is missing, while the
  // attribution rule, launch lineage and app version drop out.
  EXPECT_EQ(factTitles(rows), (std::vector<std::string>{"Entity type", "Provenance", "Attribution confidence", "Executable",
                                                    "Frontmost", "Active window", "Network", "Wakeups"}));
  EXPECT_EQ(factValue(rows, "Entity type"), utf8("terminalSession")) << "the case name, not a label";
  EXPECT_EQ(factValue(rows, "Provenance"), utf8("Unknown"));
  EXPECT_EQ(factValue(rows, "Attribution confidence"), utf8("Unknown"));
  EXPECT_EQ(factValue(rows, "Executable"), utf8("Unknown"));
  EXPECT_EQ(factValue(rows, "Frontmost"), utf8("No"));
  EXPECT_EQ(factValue(rows, "Active window"), utf8("None detected"));
  EXPECT_EQ(factValue(rows, "Wakeups"), utf8("0.0/s"));

  EntitySnapshot full = bare;
  // The rule is left empty here and the launcher summary is set to an empty string below. The two
  // are treated differently: the rule's row is hidden, the lineage row is kept.
  full.primary_provenance = ProvenanceSnapshot{ProvenanceKind::ServiceManager, "", "", AttributionConfidence::Medium};
  full.launcher_summary = "";
  full.executable_path = "/usr/bin/<b>x</b>";
  full.app_version = "1.2";
  full.metrics.is_foreground = true;
  full.active_window_title = "Inbox — Mail";
  // The network row shows the sum of both directions: 1024 + 512 = 1536 bytes per second, rounded
  // to "2 KB/s". Receiving alone would read 1 KB/s.
  full.metrics.network_receive_bps = 1024;
  full.metrics.network_send_bps = 512;
  rows = factSheetRows(full);
  EXPECT_EQ(factTitles(rows), (std::vector<std::string>{"Entity type", "Provenance", "Attribution confidence",
                                                    "Launch lineage", "Executable", "App version", "Frontmost",
                                                    "Active window", "Network", "Wakeups"}))
      << "an empty rule hides its row; an empty lineage still shows";
  EXPECT_EQ(factValue(rows, "Provenance"), utf8("systemd-managed service"));
  EXPECT_EQ(factValue(rows, "Attribution confidence"), utf8("Medium"));
  EXPECT_EQ(factValue(rows, "Launch lineage"), utf8(""));
  EXPECT_EQ(factValue(rows, "Executable"), utf8("/usr/bin/<b>x</b>"));
  EXPECT_EQ(factValue(rows, "Frontmost"), utf8("Yes"));
  EXPECT_EQ(factValue(rows, "Network"), utf8("2 KB/s"));

  // A rule that is not empty adds a row at index 3 and moves the lineage to index 4.
  full.primary_provenance->rule = "shell lineage";
  full.primary_provenance->confidence = AttributionConfidence::High;
  rows = factSheetRows(full);
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[3].title, utf8("Attribution rule")) << "between confidence and lineage";
  EXPECT_EQ(rows[3].value, utf8("shell lineage"));
  EXPECT_EQ(rows[4].title, utf8("Launch lineage"));
  EXPECT_EQ(factValue(rows, "Attribution confidence"), utf8("High"));
}

TEST(DetailAnalysisFactSheet, WakeupRates) {
  // One decimal is kept at 99.9 and dropped at 100, so 312.6 rounds to 313.
  const std::pair<float, const char*> cases[] = {{99.9f, "99.9/s"}, {100, "100/s"}, {0, "0.0/s"}, {312.6f, "313/s"}};
  for (const auto& [rate, expected] : cases) EXPECT_EQ(wakeupRateText(rate), expected) << rate;
}

TEST(DetailAnalysisAnomaly, DriverNamesAndDeltas) {
  // Each underscore becomes one space, so a double underscore leaves two. The rest of a word is
  // lowered, so "MEMORY" becomes "Memory", and an empty name stays empty.
  const std::pair<const char*, const char*> names[] = {
      {"cpu_percent", "Cpu Percent"}, {"wakeups_per_second", "Wakeups Per Second"}, {"gpu", "Gpu"},
      {"MEMORY__bytes", "Memory  Bytes"}, {"", ""}};
  for (const auto& [metric, name] : names) EXPECT_EQ(driverMetricName(metric), name) << metric;
  // The sign comes from the delta before rounding: -0.04 keeps its minus as "-0.0", while zero
  // takes a plus. 12.25 is again a tie that goes to the even digit.
  const std::pair<double, const char*> deltas[] = {{-0.04, "-0.0"}, {0, "+0.0"}, {12.25, "+12.2"}, {-3.5, "-3.5"}};
  for (const auto& [delta, text] : deltas) EXPECT_EQ(signedDelta(delta), text) << delta;
}

TEST(DetailAnalysisAnomaly, DeltasStayDecimalPointUnderADecimalCommaLocale) {
  const testing::ScopedLocale german("de_DE");
  // The name is copied into a string because a later setlocale call may overwrite the buffer
  // behind the returned pointer.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  // Qt's default locale and the C locale are separate, and printf takes its decimal point from the
  // C one, so both are switched. If the system has no such locale, the call returns null and
  // changes nothing.
  const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(signedDelta(1.25), "+1.2");
  EXPECT_EQ(wakeupRateText(12.5f), "12.5/s");
  // The C locale belongs to the whole process, so leaving it German would change number formatting
  // in later tests.
  std::setlocale(LC_NUMERIC, previous.c_str());
  // Without a de_DE C locale here, only the Qt default was German.
  static_cast<void>(switched);
}

TEST(DetailAnalysisAnomaly, EventTimeInTheUsersLocaleAsHistoryWritesIt) {
  using halvern_platform::testing::ScopedVariable;
  const ScopedVariable zone("TZ", "UTC");
  // LC_ALL and LC_TIME outrank LANG, so a value inherited from the machine would decide instead of
  // the LANG set below.
  const ScopedVariable all("LC_ALL", std::nullopt);
  const ScopedVariable time("LC_TIME", std::nullopt);
  const ScopedVariable lang("LANG", "de_DE.UTF-8");
  // The locale variables decide, not the default QLocale.
  const testing::ScopedLocale english("en_US");
  // 1,700,000,000 seconds after the epoch is 22:13:20 UTC on 14 November 2023, and the seconds are
  // not shown. The pinned time zone keeps the hour the same on every machine.
  EXPECT_EQ(eventTimeText(1'700'000'000'000), utf8("14.11.2023, 22:13"));
  // Lies over the German LANG until the end of the test. The guards are destroyed in reverse
  // order, so the outer one restores last. The expected text has a narrow no-break space before
  // PM.
  const ScopedVariable american("LANG", "en_US.UTF-8");
  EXPECT_EQ(eventTimeText(1'700'000'000'000), utf8("Nov 14, 2023, 10:13\u202fPM"));
}

TEST(DetailAnalysisAnomaly, TheFirstThreeEventsAndEveryDriver) {
  AnomalyExplanationReport report;
  for (int i = 0; i < 5; ++i) {
    report.supportingEvents.push_back({1'700'000'000'000u + static_cast<std::uint64_t>(i), "warn", "timeline",
                                       std::nullopt, "event " + std::to_string(i), "detail"});
  }
  report.drivers = {{"cpu_percent", 1, 2, 1, "up"}, {"gpu", 0, 0, 0, "flat"}};
  const auto events = anomalyEventRows(report);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].title, utf8("event 2"));
  const auto drivers = anomalyDriverRows(report);
  ASSERT_EQ(drivers.size(), 2u);
  EXPECT_EQ(drivers[1].name, utf8("Gpu"));
  EXPECT_EQ(drivers[1].delta, utf8("+0.0"));
  // With fewer events than the cap of three, the rows are just those present.
  report.supportingEvents.resize(2);
  EXPECT_EQ(anomalyEventRows(report).size(), 2u);
}

TEST(DetailAnalysisStates, EachBlockTriesItsStatesInItsOrder) {
  using S = AnalysisBlockState;
  struct Case {
    bool loading, report, error;
    S anomaly, deep;
  };
  // Loading wins in both blocks. They part in the second case, where a report and an error are
  // both present: the anomaly block keeps showing the report, while the deep card shows the error.
  const Case cases[] = {
      {true, true, true, S::loading, S::loading},  {false, true, true, S::report, S::error},
      {false, false, true, S::error, S::error},    {false, true, false, S::report, S::report},
      {false, false, false, S::none, S::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(anomalyBlockState(c.loading, c.report, c.error), c.anomaly) << c.loading << c.report << c.error;
    EXPECT_EQ(deepCardState(c.loading, c.report, c.error), c.deep) << c.loading << c.report << c.error;
  }
  // This block takes no loading flag, only whether there is a report and whether there is an
  // error.
  EXPECT_EQ(processTreeBlockState(true, true), S::report) << "a stored tree report beats an error";
  EXPECT_EQ(processTreeBlockState(false, true), S::error);
  EXPECT_EQ(processTreeBlockState(false, false), S::none);
}

TEST(DetailAnalysisProcessTree, CapsulesReasonsAndFourRoots) {
  EntityProcessTreeReportModel report;
  report.groupedProcessCount = 12;
  report.expandedProcessCount = 0;
  // Seven roots against a cap of four, so the last one kept is "root 3".
  for (int i = 0; i < 7; ++i) report.roots.push_back({.title = "root " + std::to_string(i)});
  auto lines = processTreeReportLines(report);
  EXPECT_EQ(lines.grouped, "12 grouped");
  EXPECT_EQ(lines.expanded, "0 expanded");
  EXPECT_EQ(lines.reasons, "") << "no reasons, no line";
  ASSERT_EQ(lines.roots.size(), 4u);
  EXPECT_EQ(lines.roots[3].title, utf8("root 3"));
  report.groupingReasons = {"same parent", "shared cgroup"};
  EXPECT_EQ(processTreeReportLines(report).reasons, "same parent \u00b7 shared cgroup");
}

TEST(DetailAnalysisDeep, MemorySummaryRegionsAndCaveats) {
  EntityMemoryBreakdownReportModel memory;
  // 3 << 20 is 3 * 1024 * 1024 bytes, shown as "3 MB" without a decimal.
  memory.residentBytes = 3ull << 20;
  memory.processIds = {4242};
  EXPECT_EQ(memorySummaryLine(memory), "Resident 3 MB across 1 processes.") << "no footprint; plural always";
  memory.physicalFootprintBytes = 5ull << 20;
  memory.processIds = {1, 2};
  EXPECT_EQ(memorySummaryLine(memory), "Resident 3 MB \u00b7 footprint 5 MB across 2 processes.");
  // Ten regions against a cap of six. They come out in the order given, so the last one kept is
  // "region 5".
  for (int i = 0; i < 10; ++i) memory.regions.push_back({.regionType = "region " + std::to_string(i), .residentBytes = 1ull << 20});
  const auto regions = memoryRegionRows(memory);
  ASSERT_EQ(regions.size(), 6u);
  EXPECT_EQ(regions[5].title, utf8("region 5"));
  EXPECT_EQ(regions[5].value, utf8("1 MB"));

  WakeupAttributionReportModel wakeups;
  EXPECT_EQ(wakeupCaveatsLine(wakeups), "");
  wakeups.caveats = {"One.", "Two.", "Three."};
  // The caveats bring their own full stops and are joined by a single space.
  EXPECT_EQ(wakeupCaveatsLine(wakeups), "One. Two. Three.");

  std::vector<std::string> collecting;
  // Built from the cards' own titles, so the comparison also fixes how many cards there are and in
  // which order.
  for (const auto& card : deepAnalysisCards()) collecting.push_back(collectingText(card.title));
  EXPECT_EQ(collecting, (std::vector<std::string>{"Collecting memory breakdown\u2026", "Collecting sampled profile\u2026",
                                                  "Collecting wakeup attribution\u2026"}));
  EXPECT_EQ(deepAnalysisCards().front().buttonTitle, "Capture smaps breakdown");
}

}  // namespace
}  // namespace halvern_ui
