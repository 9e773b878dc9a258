/*
 * Builds small system snapshots by hand and checks what is derived from them: host alerts, ranked
 * findings and the list of recent changes. Tables put values on both sides of each threshold, and
 * golden tests pin whole documents as JSON text. The builders get their whole input as arguments,
 * so each test sets up its own snapshot and shares no state with the others. Many checks index
 * into the result, so they also depend on the order in which it is sorted.
 */
#include "halvern/mcp/reports/snapshot_findings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "findings_test_support.h"
#include "halvern/mcp/reports/report_writer.h"

namespace halvern_mcp {
namespace {

using halvern_model::SystemSnapshot;
using halvern_model::TimelineSeverity;
using reports::snapshot::build_host_alerts;
using reports::snapshot::build_recent_changes;
using reports::snapshot::build_top_findings;
using testing::entity;
using testing::kGiB;
using testing::timeline_event;

// Fills in the host figures alone; entities and timeline stay empty until a test adds them. The
// first four parameters have the same type, so swapped arguments still compile. The default wakeup
// rate of 0 keeps the wakeup alert out of the memory tests.
SystemSnapshot host(std::uint64_t used, std::uint64_t total, std::uint64_t compressed,
                    std::uint64_t swap, float wakeups = 0) {
  SystemSnapshot s;
  s.host.memory_used_bytes = used;
  s.host.memory_total_bytes = total;
  s.host.compressed_memory_bytes = compressed;
  s.host.swap_used_bytes = swap;
  s.host.wakeups_per_second = wakeups;
  return s;
}

// An empty `expected` means that no alert may be raised at all.
struct MemoryCase {
  const char* name;
  std::uint64_t used, total, compressed, swap;
  std::optional<SeverityBand> expected;
};

TEST(HostAlerts, MemoryThresholds) {
  // Thresholds are inclusive and each measure is enough on its own. The compressed and swap rows
  // use 0 of 100 bytes, so the ratio adds nothing: one byte under 4 GiB compressed is silent, 4
  // GiB warns and 6 GiB is critical. A total of zero gives no ratio and so no alert, even with 5
  // bytes in use.
  const MemoryCase cases[] = {
      {"ratio below 0.8", 79, 100, 0, 0, std::nullopt},
      {"ratio 0.8", 80, 100, 0, 0, SeverityBand::Warning},
      {"ratio 0.9", 90, 100, 0, 0, SeverityBand::Critical},
      {"zero total", 5, 0, 0, 0, std::nullopt},
      {"compressed under 4 GiB", 0, 100, 4 * kGiB - 1, 0, std::nullopt},
      {"compressed 4 GiB", 0, 100, 4 * kGiB, 0, SeverityBand::Warning},
      {"compressed 6 GiB", 0, 100, 6 * kGiB, 0, SeverityBand::Critical},
      {"swap under 8 GiB", 0, 100, 0, 8 * kGiB - 1, std::nullopt},
      {"swap 8 GiB", 0, 100, 0, 8 * kGiB, SeverityBand::Warning},
      {"swap 16 GiB", 0, 100, 0, 16 * kGiB, SeverityBand::Critical},
  };
  for (const auto& c : cases) {
    const auto alerts = build_host_alerts(host(c.used, c.total, c.compressed, c.swap), 3);
    if (!c.expected) {
      EXPECT_TRUE(alerts.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(alerts.size(), 1u) << c.name;
    EXPECT_EQ(alerts[0].id, "host-memory-pressure") << c.name;
    EXPECT_EQ(alerts[0].severity, *c.expected) << c.name;
    // The metrics carry the raw byte count, not the rounded figure of the detail text.
    EXPECT_EQ(alerts[0].metrics["swap_used_bytes"], c.swap) << c.name;
  }
}

TEST(HostAlerts, WakeupThresholds) {
  // Both limits are inclusive here as well. NaN is false in each ordered comparison, so it reaches
  // no threshold and raises nothing.
  const struct {
    float rate;
    std::optional<SeverityBand> expected;
  } cases[] = {{11999.9f, std::nullopt},
               {12000.0f, SeverityBand::Warning},
               {24999.0f, SeverityBand::Warning},
               {25000.0f, SeverityBand::Critical},
               {std::numeric_limits<float>::quiet_NaN(), std::nullopt}};
  for (const auto& c : cases) {
    // Memory is kept at 0 of 100 so that an alert in the result can only be the wakeup one.
    const auto alerts = build_host_alerts(host(0, 100, 0, 0, c.rate), 1);
    ASSERT_EQ(alerts.size(), c.expected ? 1u : 0u) << c.rate;
    if (c.expected) {
      EXPECT_EQ(alerts[0].severity, *c.expected) << c.rate;
    }
  }
}

TEST(HostAlerts, ExternalLeadersComeFirstAndLimitZeroNamesOne) {
  SystemSnapshot s = host(90, 100, 0, 0);
  // Halvern uses by far the most memory but must not be named while other groups are visible. Of
  // those, Beta with 3 GiB comes before Alpha with 2 GiB, although Alpha is listed first.
  s.entities = {entity("halvern-core", "Halvern", 0, 9 * kGiB), entity("a", "Alpha", 0, 2 * kGiB),
                entity("b", "Beta", 0, 3 * kGiB)};
  // A limit of 0 is treated as 1, so the alert still names its largest external leader.
  auto alerts = build_host_alerts(s, 0);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].entity_ids, (std::vector<std::string>{"b"}));
  EXPECT_EQ(alerts[0].detail,
            "90 B used of 100 B, 0 B compressed, 0 B swap. Top current groups: external leaders "
            "Beta (3.00 GB).");

  alerts = build_host_alerts(s, 5);
  // There is room for five, but halvern-core stays out: it is not used to fill up a list that has
  // external leaders.
  EXPECT_EQ(alerts[0].entity_ids, (std::vector<std::string>{"b", "a"}));
}

TEST(HostAlerts, MonitorOnlyLeadersAndNoLeaders) {
  // 90 of 100 bytes and 13000 wakeups trip both alerts. The memory alert comes first, and the
  // indexes below rely on that.
  SystemSnapshot s = host(90, 100, 0, 0, 13000.0f);
  // The idle entity has neither memory nor wakeups, so it does not count as a leader, which leaves
  // Halvern as the one to name.
  s.entities = {entity("halvern-core", "Halvern", 0, kGiB, 500), entity("idle", "Idle")};
  auto alerts = build_host_alerts(s, 2);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].entity_ids, (std::vector<std::string>{"halvern-core"}));
  EXPECT_NE(alerts[0].detail.find(
                "Top current groups: no non-Halvern leader visible; current leaders Halvern "
                "(1.00 GB)."),
            std::string::npos);
  EXPECT_EQ(alerts[1].detail,
            "Host wakeups are 13000/s. No non-Halvern wakeup leader is visible; Halvern leads at "
            "500/s, so check self telemetry and MCP request rate.");
  EXPECT_EQ(alerts[1].metrics["leader_wakeups_per_second"], 500.0);

  s.entities = {entity("idle", "Idle")};
  alerts = build_host_alerts(s, 2);
  EXPECT_TRUE(alerts[0].entity_ids.empty());
  EXPECT_NE(alerts[0].detail.find("Top current groups: none."), std::string::npos);
  EXPECT_TRUE(alerts[1].entity_ids.empty());
  // Without a leader the metric is left out, so a reader cannot mistake it for a measured rate of
  // 0.
  EXPECT_FALSE(alerts[1].metrics.contains("leader_wakeups_per_second"));
  EXPECT_EQ(alerts[1].detail, "Host wakeups are 13000/s with no single entity leader identified.");
}

TEST(HostAlerts, ExternalWakeupLeaderAndNonFiniteRates) {
  // Infinity does compare as above the critical threshold, unlike NaN, so the alert is raised.
  // JSON has no infinity, which is why the metric is null below.
  SystemSnapshot s = host(0, 100, 0, 0, std::numeric_limits<float>::infinity());
  // Xorg is named at 40 wakeups per second although Halvern has 900: being external counts before
  // the rate.
  s.entities = {entity("halvern-core", "Halvern", 0, 0, 900), entity("x", "Xorg", 0, 0, 40)};
  const auto alerts = build_host_alerts(s, 1);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].severity, SeverityBand::Critical);
  EXPECT_EQ(alerts[0].entity_ids, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(alerts[0].metrics["host_wakeups_per_second"].is_null());
  EXPECT_NE(alerts[0].detail.find("External leader Xorg is at 40/s."), std::string::npos);
}

TEST(HostAlerts, DocumentGolden) {
  // 9 of 10 GiB is a ratio of 0.9 and so critical, while 12500 wakeups stay below 25000 and only
  // warn.
  SystemSnapshot s = host(9 * kGiB, 10 * kGiB, 0, 0, 12500.0f);
  // The rate of 300.5 shows up rounded as 301/s in the detail text and exactly in the metrics.
  s.entities = {entity("a", "Alpha", 0, 2 * kGiB, 300.5f)};
  std::string text;
  for (const auto& alert : build_host_alerts(s, 3)) text += report_value_text(alert) + "\n";
  EXPECT_EQ(text,
            R"({"category":"memory-pressure","detail":"9.00 GB used of 10.00 GB, 0 B compressed, 0 B swap. Top current groups: external leaders Alpha (2.00 GB).","entity_ids":["a"],"id":"host-memory-pressure","metrics":{"compressed_memory_bytes":0,"memory_total_bytes":10737418240,"memory_used_bytes":9663676416,"swap_used_bytes":0},"severity":"critical","title":"Host memory pressure is elevated"})"
            "\n"
            R"({"category":"wakeups","detail":"Host wakeups are 12500/s. External leader Alpha is at 301/s.","entity_ids":["a"],"id":"host-wakeup-storm","metrics":{"host_wakeups_per_second":12500.0,"leader_wakeups_per_second":300.5},"severity":"warning","title":"Wakeup rate is high"})"
            "\n");
}

TEST(TopFindings, FrictionFindingsAndOrdering) {
  SystemSnapshot s = host(80, 100, 0, 0);  // warning memory finding
  // Friction 19.99 is just below the 20.0 that makes `hot` critical. The detail text rounds it to
  // 20.0 while the severity stays a warning, so severity has to come from the unrounded score.
  auto noisy = entity("noisy", "Noisy", 19.99f, 3 * 1024 * 1024);
  noisy.metrics.cpu_percent = 12.34f;
  noisy.recent_change_summary = "CPU doubled.";
  // Of several recommendations the first one is used, joined as title, colon and reason; the
  // second must leave no trace.
  noisy.recommendations.push_back({"Pause it", "It spins.", {}, {}, {}, {}});
  noisy.recommendations.push_back({"Second", "ignored", {}, {}, {}, {}});
  // Five candidates, not sorted by friction. Four are taken, so `e5` with the lowest score of 0.1
  // drops out, although the limit of 10 would leave room for it.
  s.entities = {entity("calm", "Calm", 1.0f), noisy, entity("hot", "Hot", 20.0f),
                entity("e4", "Four", 0.5f), entity("e5", "Five", 0.1f)};
  HistorySummaryResponse summary;
  summary.store_bytes = kGiB;  // critical
  const auto findings = build_top_findings(s, {}, summary, 10);
  std::vector<std::string> ids;
  for (const auto& f : findings) ids.push_back(f.id);
  // Four friction findings only; within warning, ids ascend ("entity:" before "host-").
  EXPECT_EQ(ids, (std::vector<std::string>{"entity:hot", "history-store-health", "entity:calm",
                                           "entity:e4", "entity:noisy", "host-memory-pressure"}));
  // The noisy entity, by the order just checked.
  const auto& n = findings[4];
  EXPECT_EQ(n.severity, SeverityBand::Warning);
  EXPECT_EQ(n.title, "Noisy is a top current friction source");
  EXPECT_EQ(n.detail, "12.3% CPU, 3.00 MB resident, friction 20.0. CPU doubled.");
  EXPECT_EQ(n.recommendation, "Pause it: It spins.");
  EXPECT_EQ(n.source, "entity");
  EXPECT_EQ(findings[0].severity, SeverityBand::Critical);
  EXPECT_EQ(findings[2].detail, "0.0% CPU, 0 B resident, friction 1.0. No recent change summary is attached.");
  EXPECT_FALSE(findings[2].recommendation.has_value());

  // As with the host alerts, a limit of 0 still gives one result, the first after sorting.
  const auto one = build_top_findings(s, {}, summary, 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].id, "entity:hot");
}

TEST(TopFindings, DocumentGolden) {
  SystemSnapshot s;
  // Friction 25 lies above the critical limit, and 1536 bytes are printed as 1.50 KB.
  auto e = entity("app", "App", 25.0f, 1536);
  e.metrics.cpu_percent = 50.0f;
  s.entities = {e};
  halvern_diagnostics::DiagnosticsOverview overview;
  // Warnings without a single error: the finding stays a warning and its text speaks of retained
  // noise, not of a current failure.
  overview.warn_count = 200;
  std::string text;
  // The empty history summary and the all-zero host figures add no findings of their own, so just
  // the entity and the diagnostics remain.
  for (const auto& f : build_top_findings(s, overview, {}, 5)) text += report_value_text(f) + "\n";
  EXPECT_EQ(text,
            R"({"detail":"50.0% CPU, 1.50 KB resident, friction 25.0. No recent change summary is attached.","entity_ids":["app"],"id":"entity:app","recommendation":null,"severity":"critical","source":"entity","title":"App is a top current friction source"})"
            "\n"
            R"({"detail":"200 warnings, 0 errors, 0 persisted events.","entity_ids":[],"id":"diagnostics-health","recommendation":"Retained diagnostics are stale; keep them visible for cleanup, but do not treat them as current failure pressure.","severity":"warning","source":"diagnostics","title":"Diagnostics signal contains retained noise"})"
            "\n");
}

TEST(RecentChanges, WindowSourcesAndOrdering) {
  SystemSnapshot s;
  // With a window of 5000 the range starts at 10000 - 5000 = 5000, which keeps the event at 9000
  // and drops the one at 4000.
  s.captured_at_millis = 10'000;
  s.timeline = {
      timeline_event(9'000, TimelineSeverity::Info, "a", "info at 9000"),
      timeline_event(10'000, TimelineSeverity::Info, "a", "info at capture"),
      timeline_event(10'000, TimelineSeverity::Critical, std::nullopt, "critical at capture",
                     halvern_model::TimelineCategory::Host),
      timeline_event(4'000, TimelineSeverity::Warning, "a", "outside window"),
  };
  // The anomaly flag lifts this summary to warning level, so it ranks above the information event
  // of the same time.
  auto flagged = entity("b", "Beta");
  flagged.recent_change_summary = "Memory grew.";
  flagged.anomaly_detected = true;
  auto plain = entity("c", "Gamma");
  plain.recent_change_summary = "New process.";
  // Delta has no change summary and adds nothing. Gamma is placed before Beta so that input order
  // alone cannot produce the expected result.
  s.entities = {plain, flagged, entity("d", "Delta")};

  auto items = build_recent_changes(s, 5'000, 20);
  std::vector<std::string> titles;
  // Newer items come first, and severity decides only between equal times. That is why the event
  // at 9000 is last.
  for (const auto& i : items) titles.push_back(i.title);
  // At the capture time: critical, then warning, then info (timeline before summaries).
  EXPECT_EQ(titles, (std::vector<std::string>{"critical at capture", "Beta changed recently",
                                              "info at capture", "Gamma changed recently",
                                              "info at 9000"}));
  EXPECT_EQ(items[0].source, "timeline:host");
  EXPECT_FALSE(items[0].entity_id.has_value());
  EXPECT_EQ(items[1].source, "entity-summary");
  EXPECT_EQ(items[1].detail, "Memory grew.");
  // A summary has no time of its own and takes the capture time of the snapshot, so no window
  // leaves it out.
  EXPECT_EQ(items[1].timestamp_millis, 10'000u);
  EXPECT_EQ(items[4].source, "timeline:friction");

  // A window of 0 keeps only the events at the capture time, plus every summary.
  items = build_recent_changes(s, 0, 20);
  // Two events at 10000 and two entity summaries.
  EXPECT_EQ(items.size(), 4u);
  // A window longer than the capture time starts at 0.
  EXPECT_EQ(build_recent_changes(s, 1'000'000, 20).size(), 6u);
  // A limit of 0 counts as 1 here too.
  EXPECT_EQ(build_recent_changes(s, 0, 0).size(), 1u);
}

}  // namespace
}  // namespace halvern_mcp
