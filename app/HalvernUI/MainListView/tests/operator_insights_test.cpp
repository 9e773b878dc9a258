// Operator insights over record fixtures and a hand-set clock: the pressure band, each
// recommendation's thresholds, the ranking, the burden leaders and the capability texts.
#include <gtest/gtest.h>

#include <QLocale>

#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "entity_fixtures.h"
#include "halvern/ui/operatorinsights/operator_insights.h"
#include "halvern/ui/testing/scoped_locale.h"

namespace halvern_ui {
namespace {

using halvern_bindings::CapabilityKind;
using halvern_bindings::CapabilitySnapshot;
using halvern_bindings::CapabilityState;
using halvern_bindings::DiagnosticsOverview;
using halvern_bindings::HistoryRangeSummary;
using halvern_bindings::RuntimeLagMetrics;
using halvern_bindings::SystemSnapshot;
using testing::EntityFixture;
using InsightSeverity = OperatorSeverity;

constexpr std::uint64_t kInsightsMiB = 1024ull * 1024;
// Milliseconds since the epoch. Holding the time fixed makes the ages in the diagnostics cases
// exact, so 30 and 31 minutes stay on their own sides of the limit however long the test runs.
constexpr std::uint64_t kInsightsNow = 1'760'000'000'000;
constexpr float kInsightsNaN = std::numeric_limits<float>::quiet_NaN();

// Sets the clock in its constructor, so even a const object already stands at kInsightsNow and can
// be handed on as it is.
class OperatorInsightsClock {
 public:
  OperatorInsightsClock() { clock.set_realtime(std::chrono::milliseconds(kInsightsNow)); }
  halvern_platform::ManualClock clock;
};

// A total of 1000 bytes lets the used bytes be read as thousandths: 750 is a share of 0.75. Left
// at their default, they raise no memory row.
SystemSnapshot insightsSnapshot(std::vector<halvern_bindings::EntitySnapshot> entities = {}) {
  SystemSnapshot snapshot;
  snapshot.host.memory_total_bytes = 1000;
  snapshot.entities = std::move(entities);
  return snapshot;
}

// The rows of a snapshot with nothing else raising one.
std::vector<OperatorRecommendationSummary> recommendationsFor(
    const SystemSnapshot& snapshot, const DiagnosticsOverview& diagnostics = {},
    const std::optional<HistoryRangeSummary>& history = {}, const RuntimeLagMetrics& runtime = {}) {
  // The sources after the snapshot default to empty ones, so a test that fills one of them gets
  // rows from that source alone and can assert a size of 1.
  const OperatorInsightsClock now;
  return buildOperatorRecommendations(snapshot, diagnostics, history, runtime, now.clock);
}

TEST(OperatorInsightsSeverity, RawValuesAndTheHostPressureBand) {
  // Raw values 0 to 2 map to a severity; a number outside them gives an empty optional instead of
  // an enum value that does not exist. The ranking relies on the order info, warning, critical.
  EXPECT_EQ(operatorSeverityFromRawValue(0), InsightSeverity::info);
  EXPECT_EQ(operatorSeverityFromRawValue(2), InsightSeverity::critical);
  EXPECT_FALSE(operatorSeverityFromRawValue(3).has_value());
  EXPECT_FALSE(operatorSeverityFromRawValue(-1).has_value());
  EXPECT_LT(InsightSeverity::info, InsightSeverity::warning);
  EXPECT_LT(InsightSeverity::warning, InsightSeverity::critical);
  EXPECT_EQ(operatorSeverityRawValue(InsightSeverity::warning), 1);

  struct Case {
    std::uint64_t total, used, compressed, swap;
    InsightSeverity band;
  };
  // One byte in 1000 separates the rows around 0.75 and 0.88. Compressed memory has its limits at
  // 0.05 and 0.12, swap at 0.02 and 0.08. With a total of 0 the divisor is 1, so 1 used byte makes
  // a full share and critical, while 0 bytes give 0 and info rather than NaN.
  const std::vector<Case> cases = {
      {1000, 749, 0, 0, InsightSeverity::info},    {1000, 750, 0, 0, InsightSeverity::warning},
      {1000, 879, 0, 0, InsightSeverity::warning}, {1000, 880, 0, 0, InsightSeverity::critical},
      {1000, 0, 50, 0, InsightSeverity::warning},  {1000, 0, 120, 0, InsightSeverity::critical},
      {1000, 0, 0, 20, InsightSeverity::warning},  {1000, 0, 0, 80, InsightSeverity::critical},
      {0, 1, 0, 0, InsightSeverity::critical},     {1, 0, 0, 0, InsightSeverity::info},
      {0, 0, 0, 0, InsightSeverity::info},
  };
  for (const auto& c : cases) {
    halvern_bindings::HostSnapshot host;
    host.memory_total_bytes = c.total;
    host.memory_used_bytes = c.used;
    host.compressed_memory_bytes = c.compressed;
    host.swap_used_bytes = c.swap;
    EXPECT_EQ(operatorHostPressureBand(host), c.band)
        << c.total << " " << c.used << " " << c.compressed << " " << c.swap;
  }
}

TEST(OperatorRecommendations, HostMemoryAndWakeups) {
  auto memory = insightsSnapshot();
  // 750 of 1000 sits exactly on the warning limit. The snapshot has no entities, so the action
  // falls back to a fixed sentence instead of an empty list of names.
  memory.host.memory_used_bytes = 750;
  auto rows = recommendationsFor(memory);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(
      rows[0],
      (OperatorRecommendationSummary{
          "host-memory", "Reduce memory pressure",
          "Compression and swap are already active. Work the biggest resident groups down first.",
          "No dominant group is currently identified.", InsightSeverity::warning}));
  memory.host.memory_used_bytes = 880;
  memory.entities = {EntityFixture("a", "small").metrics(0, 10),
                     EntityFixture("b", "big").metrics(0, 20)};
  // This entity now has the figures 10 and 30 and ranks by 30, ahead of big with 20. By the first
  // figure alone the order would be big, small.
  memory.entities[0].metrics.memory_physical_footprint_bytes = 30;  // the larger figure counts
  rows = recommendationsFor(memory);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].severity, InsightSeverity::critical);
  EXPECT_EQ(rows[0].action, "small, big");

  struct Case {
    float host;
    std::optional<InsightSeverity> severity;
  };
  // NaN ranks after every rate; equal rates keep their order; three names at most.
  auto wakeups = insightsSnapshot(
      {EntityFixture("n", "nan").metrics(0, 0, kInsightsNaN),
       EntityFixture("b", "b").metrics(0, 0, 5), EntityFixture("c", "c").metrics(0, 0, 10),
       EntityFixture("d", "d").metrics(0, 0, 10), EntityFixture("e", "e").metrics(0, 0, 1)});
  // A NaN host rate fails both threshold comparisons and raises no row. Among the entities, c and
  // d with 10 come first, then b with 5; e with 1 is fourth and is cut. NaN needs a rule of its
  // own because it compares false with any number, which breaks the ordering a sort relies on.
  for (const auto& c : std::vector<Case>{{1499.9f, std::nullopt},
                                         {1500, InsightSeverity::warning},
                                         {2999.9f, InsightSeverity::warning},
                                         {3000, InsightSeverity::critical},
                                         {kInsightsNaN, std::nullopt}}) {
    wakeups.host.wakeups_per_second = c.host;
    rows = recommendationsFor(wakeups);
    if (!c.severity) {
      EXPECT_TRUE(rows.empty()) << c.host;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.host;
    EXPECT_EQ(rows[0].id, "host-wakeups");
    EXPECT_EQ(rows[0].title, "Reduce wakeup-heavy workloads");
    EXPECT_EQ(rows[0].detail,
              "Wakeups are high enough to hurt battery life and foreground responsiveness.");
    EXPECT_EQ(rows[0].action, "c, d, b");
    EXPECT_EQ(rows[0].severity, *c.severity) << c.host;
  }
  // Leaves the NaN entity alone in the list. Ranking last does not remove it, so it is still
  // named.
  wakeups.entities.resize(1);
  wakeups.host.wakeups_per_second = 1500;
  EXPECT_EQ(recommendationsFor(wakeups)[0].action, "nan");
}

TEST(OperatorRecommendations, HistoryStore) {
  struct Case {
    std::optional<HistoryRangeSummary> history;
    std::optional<InsightSeverity> severity;
    std::string detail;
  };
  auto store = [](std::uint64_t bytes, std::uint64_t wal, std::uint64_t quarantined) {
    HistoryRangeSummary h;
    h.store_bytes = bytes;
    h.wal_bytes = wal;
    h.quarantine_count = quarantined;
    return std::optional<HistoryRangeSummary>(h);
  };
  // One of the three figures is enough. Warning starts at 512 MiB of store, 32 MiB of WAL or 64
  // quarantined rows, critical at 1024 MiB, 128 MiB or 128 rows. The severity compares bytes while
  // the text rounds: one byte under 1024 MiB prints as 1 GB and is still a warning.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, ""},
      {store(512 * kInsightsMiB - 1, 32 * kInsightsMiB - 1, 63), std::nullopt, ""},
      {store(512 * kInsightsMiB, 0, 0), InsightSeverity::warning,
       "512 MB DB, 0 MB WAL, 0 quarantined rows."},
      {store(0, 32 * kInsightsMiB, 0), InsightSeverity::warning,
       "0 MB DB, 32 MB WAL, 0 quarantined rows."},
      {store(0, 0, 64), InsightSeverity::warning, "0 MB DB, 0 MB WAL, 64 quarantined rows."},
      {store(1024 * kInsightsMiB - 1, 128 * kInsightsMiB - 1, 127), InsightSeverity::warning,
       "1 GB DB, 128 MB WAL, 127 quarantined rows."},
      {store(1024 * kInsightsMiB, 0, 0), InsightSeverity::critical,
       "1 GB DB, 0 MB WAL, 0 quarantined rows."},
      {store(0, 128 * kInsightsMiB, 0), InsightSeverity::critical,
       "0 MB DB, 128 MB WAL, 0 quarantined rows."},
      {store(0, 0, 128), InsightSeverity::critical, "0 MB DB, 0 MB WAL, 128 quarantined rows."},
  };
  for (const auto& c : cases) {
    const auto rows = recommendationsFor(insightsSnapshot(), {}, c.history);
    if (!c.severity) {
      EXPECT_TRUE(rows.empty()) << c.detail;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.detail;
    EXPECT_EQ(
        rows[0],
        (OperatorRecommendationSummary{
            "history-store", "Keep the history store bounded", c.detail,
            "Trim retention or let Halvern compact the store before History becomes slow again.",
            *c.severity}));
  }
}

TEST(OperatorRecommendations, DiagnosticsAgainstTheClock) {
  constexpr std::uint64_t minute = 60'000;
  struct Case {
    const char* what;
    std::uint32_t errors, warnings;
    // Unsigned milliseconds, so for an error in the future a plain now minus then would wrap
    // around to a huge age and look old. The critical expected in that case needs it to be treated
    // as recent.
    std::optional<std::uint64_t> lastError;
    std::optional<InsightSeverity> severity;
  };
  // Warnings raise a row from 100 on, a single error at once. The age of the last error then sets
  // the severity: up to 30 minutes is critical, 31 is a warning. A missing time counts as recent,
  // but 0 is taken as a real and very old time.
  const std::vector<Case> cases = {
      {"99 warnings", 0, 99, std::nullopt, std::nullopt},
      {"100 warnings", 0, 100, std::nullopt, InsightSeverity::warning},
      {"an error 31 minutes old", 1, 0, kInsightsNow - 31 * minute, InsightSeverity::warning},
      {"an error 30 minutes old", 1, 0, kInsightsNow - 30 * minute, InsightSeverity::critical},
      {"an error 29 minutes old", 1, 0, kInsightsNow - 29 * minute, InsightSeverity::critical},
      {"an error of unknown time", 1, 0, std::nullopt, InsightSeverity::critical},
      {"an error in the future", 1, 0, kInsightsNow + 31 * minute, InsightSeverity::critical},
      {"an error at time 0", 2, 7, 0, InsightSeverity::warning},
  };
  for (const auto& c : cases) {
    DiagnosticsOverview diagnostics;
    diagnostics.error_count = c.errors;
    diagnostics.warn_count = c.warnings;
    diagnostics.last_error_millis = c.lastError;
    const auto rows = recommendationsFor(insightsSnapshot(), diagnostics);
    if (!c.severity) {
      EXPECT_TRUE(rows.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0].id, "diagnostics");
    EXPECT_EQ(rows[0].title, "Reduce diagnostics noise");
    EXPECT_EQ(rows[0].detail, std::to_string(c.warnings) + " warnings and " +
                                  std::to_string(c.errors) + " errors are currently retained.");
    EXPECT_EQ(rows[0].action,
              "Collapse repeated warnings into counters or health state so the retained stream "
              "stays operator-grade.");
    EXPECT_EQ(rows[0].severity, *c.severity) << c.what;
  }
}

TEST(OperatorRecommendations, HalvernsOwnOverhead) {
  struct Case {
    const char* what;
    RuntimeLagMetrics runtime;
    std::optional<InsightSeverity> severity;
  };
  // Collect and history times stay at 4 and 0.25. They appear in the detail text, and the
  // severities below do not depend on them.
  auto lag = [](float tick, float render, std::uint32_t helpers, std::uint32_t stale) {
    RuntimeLagMetrics r;
    r.engine_tick_millis = tick;
    r.snapshot_to_render_millis = render;
    r.mcp_helper_count = helpers;
    r.stale_mcp_helper_count = stale;
    r.collect_millis = 4;
    r.history_millis = 0.25f;
    return r;
  };
  // The tick warns at 40 ms and is critical at 100, the render at 60 and 120, and helpers warn at
  // four. One stale helper among the four lifts that warning to critical. The quiet case stays
  // just under the warning limits.
  const std::vector<Case> cases = {
      {"quiet", lag(39.9f, 59.9f, 3, 0), std::nullopt},
      {"a 40 ms tick", lag(40, 0, 0, 0), InsightSeverity::warning},
      {"a 60 ms render", lag(0, 60, 0, 0), InsightSeverity::warning},
      {"four helpers", lag(0, 0, 4, 0), InsightSeverity::warning},
      {"a 100 ms tick", lag(100, 0, 0, 0), InsightSeverity::critical},
      {"a 120 ms render", lag(0, 120, 0, 0), InsightSeverity::critical},
      {"four helpers, one stale", lag(0, 0, 4, 1), InsightSeverity::critical},
  };
  for (const auto& c : cases) {
    const auto rows = recommendationsFor(insightsSnapshot(), {}, {}, c.runtime);
    if (!c.severity) {
      EXPECT_TRUE(rows.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(rows.size(), 1u) << c.what;
    EXPECT_EQ(rows[0].id, "runtime");
    EXPECT_EQ(rows[0].title, "Investigate Halvern self-overhead");
    EXPECT_EQ(rows[0].action,
              "Keep history maintenance and collection work under the current target cadence.");
    EXPECT_EQ(rows[0].severity, *c.severity) << c.what;
  }
  // Both roundings go down: 40.05f is stored as about 40.0499992, and 0.25 is an exact tie that
  // goes to the even digit, 0.2. Rounding halves up would print 0.3.
  const auto rows = recommendationsFor(insightsSnapshot(), {}, {}, lag(40.05f, 0, 0, 0));
  EXPECT_EQ(rows[0].detail, "tick 40.0 ms · collect 4.0 ms · history 0.2 ms");
}

TEST(OperatorRecommendations, RankedBySeverityThenScalarTitlesFiveAtMost) {
  // The same word in two encodings, the single code point U+00C9 or an E followed by the combining
  // accent U+0301. The strings differ as bytes, so comparing titles still tells which one came
  // first.
  const std::string precomposed = "\u00c9clair";
  const std::string decomposed = "E\u0301clair";
  // An entity's recommendations rank as info; anomaly_detected raises them to warning, as beta
  // shows below.
  auto advised = [](const char* id, std::vector<std::string> titles, bool anomaly = false) {
    auto e = EntityFixture(id, std::string("name of ") + id);
    for (const auto& title : titles)
      e.entity.recommendations.push_back({title, "detail of " + title, {}, {}, {}, {}});
    e.entity.anomaly_detected = anomaly;
    return halvern_bindings::EntitySnapshot(e);
  };
  auto titles = [](const std::vector<OperatorRecommendationSummary>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.title);
    return out;
  };
  // Upper case before lower case, "É" after both; the two spellings of "Éclair" compose
  // alike and keep their order.
  auto infos =
      insightsSnapshot({advised("a", {decomposed, "alpha"}), advised("b", {precomposed, "Zeta"})});
  auto rows = recommendationsFor(infos);
  // Z is 0x5A, a is 0x61 and É is U+00C9, which gives this order. Without composing, the
  // decomposed title would begin with a plain E, 0x45, and come before Zeta. The two composed
  // titles are equal, so entity a's stays ahead of b's.
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"Zeta", "alpha", decomposed, precomposed}));
  // The id joins entity id and title, so the same advice on two entities keeps separate ids. The
  // entity's name becomes the action.
  EXPECT_EQ(rows[0], (OperatorRecommendationSummary{"entity-b-Zeta", "Zeta", "detail of Zeta",
                                                    "name of b", InsightSeverity::info}));

  auto busy = insightsSnapshot({advised("a", {decomposed, "alpha"}),
                                advised("b", {precomposed, "Zeta"}), advised("c", {"beta"}, true)});
  busy.host.wakeups_per_second = 3000;
  DiagnosticsOverview diagnostics;
  diagnostics.warn_count = 100;
  rows = recommendationsFor(busy, diagnostics);
  // Seven rows compete: one critical, two warnings and four infos. Among the warnings an
  // upper-case R sorts before a lower-case b. The cut to five comes after the ranking and drops
  // both spellings of Éclair.
  EXPECT_EQ(titles(rows),
            (std::vector<std::string>{"Reduce wakeup-heavy workloads", "Reduce diagnostics noise",
                                      "beta", "Zeta", "alpha"}));
  EXPECT_EQ(rows[2].severity, InsightSeverity::warning);
}

TEST(OperatorBurdenLeaders, RowsValuesAndSeverities) {
  EXPECT_TRUE(buildBurdenLeaders(insightsSnapshot()).empty());

  auto first = EntityFixture("first", "First").metrics(0, 8ull << 30, 2000);
  // Disk adds read and write, 30 + 20 = 50 MiB/s, exactly the warning limit. The network figure
  // set below is one byte under 20 MiB/s, so the next entity takes that row by a single byte.
  first.entity.metrics.disk_read_bps = 30 * kInsightsMiB;
  first.entity.metrics.disk_write_bps = 20 * kInsightsMiB;
  first.entity.metrics.network_receive_bps = 20 * kInsightsMiB - 1;
  auto tie = EntityFixture("tie", "Tie").metrics(0, 8ull << 30, 2000);
  tie.entity.metrics.network_send_bps = 20 * kInsightsMiB;
  // The NaN entity stands first in the list. A search that took the first entry as its best so far
  // and compared with > would not replace it.
  auto snapshot =
      insightsSnapshot({EntityFixture("nan", "NaN").metrics(0, 0, kInsightsNaN), first, tie});
  // 80 of 100 is a share of 0.8, which puts the host in the warning band, the severity expected of
  // the memory leader.
  snapshot.host.memory_total_bytes = 100;
  snapshot.host.memory_used_bytes = 80;
  snapshot.host.wakeups_per_second = 1000;
  const auto leaders = buildBurdenLeaders(snapshot);
  // The rows come in the order memory, wakeups, disk, network. First and Tie are equal at 8 GiB
  // and 2000/s, and on a tie the earlier entity leads.
  ASSERT_EQ(leaders.size(), 4u);
  EXPECT_EQ(leaders[0],
            (BurdenLeaderSummary{"memory", "Memory leader", "first", "First", "8 GB",
                                 "Largest charged memory footprint in the current snapshot.",
                                 InsightSeverity::warning}));
  // A leader at 2000/s on a host at 1000/s is only information; NaN never leads.
  EXPECT_EQ(leaders[1], (BurdenLeaderSummary{"wakeups", "Wakeup leader", "first", "First", "2000/s",
                                             "Top timer and interrupt churn source right now.",
                                             InsightSeverity::info}));
  EXPECT_EQ(leaders[2],
            (BurdenLeaderSummary{"disk", "Disk leader", "first", "First", "50 MB/s",
                                 "Highest read/write throughput among attributed groups.",
                                 InsightSeverity::warning}));
  EXPECT_EQ(leaders[3],
            (BurdenLeaderSummary{"network", "Network leader", "tie", "Tie", "20 MB/s",
                                 "Largest current network mover among attributed groups.",
                                 InsightSeverity::warning}));

  struct Case {
    float entityWakeups, hostWakeups;
    std::uint64_t disk, network;
    std::optional<InsightSeverity> wakeups, diskSeverity, networkSeverity;
  };
  // An entity needs 100 wakeups per second to be listed, and the severity then follows the host's
  // rate: 1500 gives warning, 3000 critical. Disk and network are listed from one byte per second
  // and judged by the leader's own rate; 0 leaves the row out.
  const std::vector<Case> cases = {
      {99.9f, 0, 50 * kInsightsMiB - 1, 1, std::nullopt, InsightSeverity::info,
       InsightSeverity::info},
      {100, 1500, 0, 20 * kInsightsMiB - 1, InsightSeverity::warning, std::nullopt,
       InsightSeverity::info},
      {150, 3000, 1, 0, InsightSeverity::critical, InsightSeverity::info, std::nullopt},
  };
  for (const auto& c : cases) {
    auto only = EntityFixture("only", "Only").metrics(0, 0, c.entityWakeups);
    only.entity.metrics.disk_write_bps = c.disk;
    only.entity.metrics.network_send_bps = c.network;
    auto one = insightsSnapshot({only});
    one.host.wakeups_per_second = c.hostWakeups;
    // Keyed by id, so that a missing row can be told from one with the wrong severity.
    std::map<std::string, InsightSeverity> severities;
    for (const auto& row : buildBurdenLeaders(one)) severities[row.id] = row.severity;
    auto expect = [&](const char* id, std::optional<InsightSeverity> severity) {
      if (severity) {
        // The count has to be checked before the [] below, since operator[] inserts a missing key
        // and the row would then seem to exist.
        EXPECT_EQ(severities.count(id), 1u) << id << " " << c.entityWakeups;
        EXPECT_EQ(severities[id], *severity) << id << " " << c.entityWakeups;
      } else {
        EXPECT_EQ(severities.count(id), 0u) << id << " " << c.entityWakeups;
      }
    };
    // The entity is built with zero memory, so in these cases there is no memory leader.
    expect("memory", std::nullopt);
    expect("wakeups", c.wakeups);
    expect("disk", c.diskSeverity);
    expect("network", c.networkSeverity);
  }
}

TEST(OperatorCapabilityTexts, EveryRow) {
  using K = CapabilityKind;
  struct Row {
    K kind;
    std::string granted, denied, requested, other;
  };
  // An empty denied or requested text means the kind has no wording of its own for that state, and
  // the general text in other is expected. The first three kinds have their own wording for both.
  const std::vector<Row> rows = {
      {K::Accessibility, "Focused app and window context can be attributed directly.",
       "Frontmost app and window-title attribution stay degraded.",
       "Halvern is waiting for Linux to grant window information.",
       "Without window information, active window context and deeper UI attribution remain weaker."},
      {K::FullDiskAccess,
       "Disk-backed inspection and richer local context can work without sandboxed blind spots.",
       "Some persisted files and local developer context may remain partially opaque.",
       "Halvern is waiting for file and journal access so persisted context can be read consistently.",
       "Without file and journal access, some repo, browser, and local-state inspection paths stay "
       "limited."},
      {K::AppleAutomation,
       "Automation-backed app context and richer browser/app detail are available.",
       "Automation-driven app context will stay unavailable until Linux grants access.",
       "Halvern is waiting for D-Bus Automation consent.",
       "Without D-Bus Automation, some app-specific context remains shallow."},
      {K::ChromiumDebug, "Chromium pages and tabs can be attributed directly.", "", "",
       "Browser tab and DOM attribution will stay coarse until Chromium debug access is "
       "available."},
      {K::DockerSocket, "Container workloads can be grouped and attributed more precisely.", "", "",
       "Container attribution will stay best-effort until the Docker socket is reachable."},
      {K::PrivilegedHelper, "Privileged helper metrics are available.", "", "",
       "Kernel-adjacent and privileged metrics stay reduced without the helper."},
      {K::Tarnel, "AI session grouping and agent-runtime overlays are live.", "", "",
       "Agentic development sessions will be grouped heuristically until Tarnel is reachable."},
      {K::EndpointSecurity,
       "Process lifecycle and short-lived helper lineage are backed by process-event monitoring.",
       "", "",
       "Short-lived process lineage and exec/fork/exit attribution will stay weaker without "
       "process-event monitoring."},
  };
  for (const auto& row : rows) {
    auto text = [&](CapabilityState state) {
      return capabilityConsequenceText(CapabilitySnapshot{row.kind, state, {}, "", 0});
    };
    const auto name = halvern_bindings::caseName(row.kind);
    EXPECT_EQ(text(CapabilityState::Granted), row.granted) << name;
    EXPECT_EQ(text(CapabilityState::Denied), row.denied.empty() ? row.other : row.denied) << name;
    EXPECT_EQ(text(CapabilityState::Requested), row.requested.empty() ? row.other : row.requested)
        << name;
    EXPECT_EQ(text(CapabilityState::Unknown), row.other) << name;
    EXPECT_EQ(text(CapabilityState::Unavailable), row.other) << name;
  }

  const std::string configure =
      "Configure the local integration endpoint or helper path, then refresh.";
  const std::string install = "Install or launch the backing integration, then refresh.";
  const std::string otherwise =
      "This capability is not available on the current system or configuration.";
  // Unavailable is left to the next table because its advice depends on the detail text. The
  // states here must ignore the detail: "configure it" would otherwise bring up the configure
  // advice.
  const std::vector<std::pair<CapabilityState, std::string>> states = {
      {CapabilityState::Unknown,
       "Request or refresh this capability so Halvern can determine whether richer attribution is "
       "available."},
      {CapabilityState::Granted, "No action needed."},
      {CapabilityState::Denied, "Grant this permission in Linux Settings, then refresh it here."},
      {CapabilityState::Requested,
       "Finish the pending Linux prompt, then refresh this capability."},
  };
  for (const auto& [state, expected] : states) {
    EXPECT_EQ(
        capabilityRemediationText(CapabilitySnapshot{K::Tarnel, state, {}, "configure it", 0}),
        expected);
  }
  // The detail is searched for fragments regardless of case, so "NOT FOUND" and "Not Detected"
  // both lead to the install advice. A text without a known fragment, the empty one included, ends
  // in the general sentence.
  const std::vector<std::pair<std::string, std::string>> details = {
      {"Docker socket NOT FOUND", install},
      {"endpoint configured but closed", configure},  // "configured" holds "configure"
      {"needs a configuration", otherwise},           // "configuration" does not
      {"socket path not set yet", configure},
      {"socket not set", otherwise},  // "set" without the blank after it
      {"Helper Not Detected", install},
      {"", otherwise},
  };
  // Named, so it lasts until the end of the test; a temporary would be gone before the loop
  // starts. The checks below then do not depend on the machine's locale.
  const testing::ScopedLocale english("en_US");
  for (const auto& [detail, expected] : details) {
    EXPECT_EQ(capabilityRemediationText(
                  CapabilitySnapshot{K::DockerSocket, CapabilityState::Unavailable, {}, detail, 0}),
              expected)
        << detail;
  }
}

}  // namespace
}  // namespace halvern_ui
