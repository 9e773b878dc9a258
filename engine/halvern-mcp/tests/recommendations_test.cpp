/*
 * Checks how measurements of the host and of the monitor itself turn into recommendation items,
 * and how metric values and their shifts become text. Tests that need only lag metrics go through
 * from_lag and look an item up by title with severity_of; the others build a snapshot and read
 * items by position, so the sort order is part of what they check. Limits are probed with values
 * at and just below them, and expected texts are literals, so a change of wording or rounding in a
 * shared helper shows up here. Each test builds its own inputs and depends on no other test.
 */
#include "halvern/mcp/reports/recommendations.h"

#include <gtest/gtest.h>

#include <limits>

#include "findings_test_support.h"
#include "halvern/mcp/reports/metric_value.h"
#include "halvern/mcp/reports/report_helpers.h"

namespace halvern_mcp {
namespace {

using halvern_model::RuntimeLagMetrics;
using halvern_model::SystemSnapshot;
using reports::diagnostics::build_recommendations;
using reports::diagnostics::entity_metric_drivers;
using reports::diagnostics::host_load_detail;
using reports::diagnostics::push_driver;
using reports::process::format_metric_value;
using testing::entity;
using testing::kGiB;
using testing::kMiB;

// Leaves the snapshot, diagnostics and history inputs empty, so whatever comes back stems from the
// lag metrics. The limit of 10 is far above the number of items these cases produce, so nothing is
// cut.
std::vector<RecommendationItem> from_lag(const RuntimeLagMetrics& lag) {
  return build_recommendations({}, {}, lag, {}, 10);
}

// Returns the severity of the first item whose title matches exactly, or nullopt when there is
// none. A table row can therefore expect "no item" and "item with this severity" through the same
// comparison.
std::optional<SeverityBand> severity_of(const std::vector<RecommendationItem>& items,
                                        std::string_view title) {
  for (const auto& i : items) {
    if (i.title == title) return i.severity;
  }
  return std::nullopt;
}

TEST(Recommendations, HelperThresholds) {
  // The helper count warns from 4 and turns critical from 8. A stale helper is critical by itself:
  // the last row has one helper in all, far below the count limit.
  const struct {
    std::uint32_t helpers, stale;
    std::optional<SeverityBand> expected;
  } cases[] = {{3, 0, std::nullopt},
               {4, 0, SeverityBand::Warning},
               {7, 0, SeverityBand::Warning},
               {8, 0, SeverityBand::Critical},
               {1, 1, SeverityBand::Critical}};
  for (const auto& c : cases) {
    RuntimeLagMetrics lag;
    lag.mcp_helper_count = c.helpers;
    lag.stale_mcp_helper_count = c.stale;
    const auto items = from_lag(lag);
    EXPECT_EQ(severity_of(items, "Clean up stale MCP helper processes"), c.expected)
        << c.helpers << "/" << c.stale;
  }
  // The stale helper is counted within the four, so the detail reads "4 ... 1 of them" and not
  // five in total. This item describes a group of processes and names no entity, hence the empty
  // entity_id.
  RuntimeLagMetrics lag;
  lag.mcp_helper_count = 4;
  lag.stale_mcp_helper_count = 1;
  const auto items = from_lag(lag);
  EXPECT_EQ(items[0].detail, "4 helper processes are currently visible, 1 of them older than 15 minutes.");
  EXPECT_EQ(items[0].source, "mcp");
  EXPECT_FALSE(items[0].entity_id.has_value());
}

TEST(Recommendations, ObserverOverheadLevels) {
  // Each row isolates one limit or one combination. The "quiet" row holds CPU, wakeups and request
  // rate just under their warning limits at once, which shows that near misses do not add up.
  // Request rate needs company to rise: 25 req/s alone warns and becomes critical with four
  // clients, while 10 req/s needs a helper aged 900000 ms (15 minutes) to warn; 3 clients and
  // 899999 ms are not enough.
  const struct {
    const char* name;
    float cpu;
    std::uint64_t memory;
    float wakeups, rps;
    std::uint32_t clients;
    std::uint64_t oldest_age;
    std::optional<SeverityBand> expected;
  } cases[] = {
      {"quiet", 9.9f, 0, 299, 9.9f, 0, 0, std::nullopt},
      {"cpu 10", 10.0f, 0, 0, 0, 0, 0, SeverityBand::Warning},
      {"cpu 9.9 with 300 wakeups", 9.9f, 0, 300, 0, 0, 0, SeverityBand::Warning},
      {"cpu 25", 25.0f, 0, 0, 0, 0, 0, SeverityBand::Critical},
      {"memory 384 MiB", 0, 384 * kMiB, 0, 0, 0, 0, SeverityBand::Warning},
      {"memory 768 MiB", 0, 768 * kMiB, 0, 0, 0, 0, SeverityBand::Critical},
      {"wakeups 1000", 0, 0, 1000, 0, 0, 0, SeverityBand::Critical},
      {"25 rps alone", 0, 0, 0, 25.0f, 0, 0, SeverityBand::Warning},
      {"25 rps four clients", 0, 0, 0, 25.0f, 4, 0, SeverityBand::Critical},
      {"10 rps alone", 0, 0, 0, 10.0f, 3, 899999, std::nullopt},
      {"10 rps old helper", 0, 0, 0, 10.0f, 0, 900000, SeverityBand::Warning},
  };
  for (const auto& c : cases) {
    RuntimeLagMetrics lag;
    lag.self_cpu_percent = c.cpu;
    lag.self_memory_bytes = c.memory;
    lag.self_wakeups_per_second = c.wakeups;
    lag.mcp_requests_per_second = c.rps;
    lag.mcp_active_client_count = c.clients;
    lag.oldest_mcp_helper_age_millis = c.oldest_age;
    const auto items = from_lag(lag);
    EXPECT_EQ(severity_of(items, "Reduce Halvern observer overhead"), c.expected) << c.name;
    // Source and detail are read only when an item is expected, because back() on an empty vector
    // is undefined behaviour. The detail is compared with the shared helper's own result, so its
    // wording is pinned down in that helper's tests and not here.
    if (c.expected) {
      EXPECT_EQ(items.back().source, "halvern-self") << c.name;
      EXPECT_EQ(items.back().detail, self_runtime_recommendation_detail(lag)) << c.name;
    }
  }
}

TEST(Recommendations, HostItemsKeepTheirFixedSeverities) {
  SystemSnapshot s;
  s.host.memory_total_bytes = 100;
  s.host.memory_used_bytes = 95;  // critical finding
  s.host.compressed_memory_bytes = 2 * kGiB;
  s.host.wakeups_per_second = 30000.0f;  // critical finding, warning item
  // The monitor's entity holds the largest memory and wakeup figures on purpose: if it were not
  // filtered out, it would be named ahead of Alpha in both texts. The numbers after the name are
  // score, memory and wakeups, in that order.
  s.entities = {entity("halvern-core", "Halvern", 0, 4 * kGiB, 900),
                entity("a", "Alpha", 0, kGiB, 50)};
  RuntimeLagMetrics lag;
  // These figures stay below every observer overhead limit, so no third item joins the two host
  // items. They also exercise rounding in the text: 1.25 prints as 1.2, 7.6 as 8 and 1536 bytes as
  // 1.50 KB.
  lag.self_cpu_percent = 1.25f;
  lag.self_memory_bytes = 1536;
  lag.self_wakeups_per_second = 7.6f;
  lag.mcp_requests_per_second = 2.0f;
  const auto items = build_recommendations(s, {}, lag, {}, 10);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].severity, SeverityBand::Critical);
  EXPECT_EQ(items[0].title, "Reduce current memory pressure");
  EXPECT_EQ(items[0].detail,
            "Compression (2.00 GB) and swap (0 B) are elevated. Start with external memory "
            "leaders: Alpha (1.00 GB). Halvern self is CPU 1.2%, memory 1.50 KB, wakeups 8/s.");
  EXPECT_EQ(items[0].entity_id, "a");
  EXPECT_EQ(items[1].severity, SeverityBand::Warning);
  EXPECT_EQ(items[1].detail,
            "Host wakeups are 30000/s. Start with external wakeup leaders: Alpha (50/s). Halvern "
            "self wakeups are 8/s with MCP 2.0 req/s.");

  // Only the monitor carries load: the wording without leaders, the monitor's id.
  s.entities = {entity("halvern-core", "Halvern", 0, 4 * kGiB, 900)};
  // The host fields are unchanged, so both items still appear; only the leader wording and the id
  // differ. With no external leader the id falls back to the monitor's entity.
  const auto monitor_only = build_recommendations(s, {}, lag, {}, 10);
  EXPECT_NE(monitor_only[0].detail.find("No non-Halvern memory leader is visible in the current "
                                        "snapshot; inspect host-level pressure and only then "
                                        "Halvern self."),
            std::string::npos);
  EXPECT_EQ(monitor_only[0].entity_id, "halvern-core");
  EXPECT_EQ(monitor_only[1].entity_id, "halvern-core");
  // Without entities there is nothing to point at, yet the memory item remains because it comes
  // from the host totals and not from the entity list.
  s.entities.clear();
  EXPECT_FALSE(build_recommendations(s, {}, lag, {}, 10)[0].entity_id.has_value());
}

TEST(Recommendations, StoreDiagnosticsEntitiesOrderAndLimit) {
  SystemSnapshot s;
  auto a = entity("a", "Alpha", 30.0f);
  a.anomaly_detected = true;
  // An entity contributes its first two recommendations. The third title is chosen to expose a
  // missing cut: "Third step" would sort before "Zeta step" and push it out of the five that are
  // returned.
  a.recommendations = {{"Zeta step", "z", {}, std::string("suspend"), 4242u, std::string("worker")},
                       {"Alpha step", "a", {}, {}, {}, {}},
                       {"Third step", "dropped", {}, {}, {}, {}}};
  s.entities = {entity("b", "Beta", 1.0f), a};
  HistorySummaryResponse summary;
  summary.wal_bytes = 32 * kMiB;
  summary.quarantine_count = 3;
  halvern_diagnostics::DiagnosticsOverview overview;
  overview.error_count = 10;
  overview.warn_count = 4;
  RuntimeLagMetrics lag;
  lag.mcp_helper_count = 4;

  const auto items = build_recommendations(s, overview, lag, summary, 5);
  std::vector<std::string> titles;
  for (const auto& i : items) titles.push_back(i.title);
  // Titles come back in alphabetical order, although Alpha lists "Zeta step" first and the helper,
  // store and diagnostics items come from separate inputs.
  EXPECT_EQ(titles, (std::vector<std::string>{"Alpha step", "Clean up stale MCP helper processes",
                                              "Keep the persisted history store under control",
                                              "Reduce diagnostics churn", "Zeta step"}));
  // The WAL alone triggers this item: the store size is left at 0, and 3 quarantined rows are far
  // below the count of 64 that raises a finding.
  EXPECT_EQ(items[2].detail, "The history store is 0 B with 32.00 MB WAL and 3 quarantined rows.");
  EXPECT_EQ(items[3].detail, "4 warnings and 10 errors are currently retained in the diagnostics ring.");
  const auto& zeta = items[4];
  EXPECT_EQ(zeta.severity, SeverityBand::Warning);
  EXPECT_EQ(zeta.source, "Alpha");
  EXPECT_EQ(zeta.entity_id, "a");
  EXPECT_EQ(zeta.suggested_action, "suspend");
  EXPECT_EQ(zeta.target_pid, 4242u);
  EXPECT_EQ(zeta.target_label, "worker");

  // The limit cuts after sorting, so the front of the ordered list survives. A limit of 0 is
  // raised to 1 and still yields one item.
  const auto two = build_recommendations(s, overview, lag, summary, 2);
  EXPECT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].title, "Alpha step");
  EXPECT_EQ(build_recommendations(s, overview, lag, summary, 0).size(), 1u);
}

TEST(HostLoadDetail, Sentences) {
  SystemSnapshot s;
  EXPECT_EQ(host_load_detail(s), "No current burden leaders are visible.");
  s.entities = {entity("halvern-a", "Halvern", 9), entity("halvern-b", "Halvern Helper", 5)};
  EXPECT_EQ(host_load_detail(s),
            "No non-Halvern burden leader is visible. Current leaders: Halvern, Halvern Helper.");
  // Leaders are ordered by score and cut to three. The monitor's entities score 9 and 5 but are
  // skipped, leaving D (8), E (2) and C (1); F (0) is the one dropped.
  s.entities.push_back(entity("c", "C", 1));
  s.entities.push_back(entity("d", "D", 8));
  s.entities.push_back(entity("e", "E", 2));
  s.entities.push_back(entity("f", "F", 0));
  EXPECT_EQ(host_load_detail(s), "Top non-Halvern burden leaders: D, E, C.");
}

TEST(MetricValue, Texts) {
  const struct {
    const char* metric;
    double value;
    const char* text;
  } cases[] = {
      {"memory_bytes", 1536.0, "1.50 KB"},
      {"memory_bytes", -1e9, "-953.67 MB"},
      {"memory_bytes", 1023.5, "1.00 KB"},
      {"memory_bytes", std::numeric_limits<double>::quiet_NaN(), "0 B"},
      {"memory_bytes", std::numeric_limits<double>::infinity(), "16777216.00 TB"},
      {"disk_activity_bps", 2048.0, "2.00 KB/s"},
      {"network_activity_bps", -10.0, "-10 B/s"},
      {"cpu_percent", -12.34, "-12.3"},
      {"friction", 7.0, "7.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_metric_value(c.metric, c.value), c.text) << c.metric << " " << c.value;
  }
}

TEST(MetricDrivers, PushDriverRules) {
  std::vector<AnomalyDriver> drivers;
  // A driver compares the last value with the mean of those before it, so an empty or one-element
  // series has nothing to compare and adds nothing. In the third call the mean of 10 and 30 is 20,
  // the same as the last value.
  push_driver(drivers, "cpu_percent", {});
  push_driver(drivers, "cpu_percent", {50.0});
  push_driver(drivers, "cpu_percent", {10.0, 30.0, 20.0});  // last equals the mean
  EXPECT_TRUE(drivers.empty());

  // The mean of 40 and 20 is 30 and the last value is 10, so the delta is after minus before, -20.
  push_driver(drivers, "cpu_percent", {40.0, 20.0, 10.0});
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].before, 30.0);
  EXPECT_EQ(drivers[0].after, 10.0);
  EXPECT_EQ(drivers[0].delta, -20.0);
  EXPECT_EQ(drivers[0].summary, "cpu_percent shifted from 30.0 to 10.0 (delta -20.0).");

  // The mean of 3e9 and 1e9 is 2e9, shown as 1.86 GB. The call appends, so the earlier driver
  // stays at index 0.
  push_driver(drivers, "memory_bytes", {3e9, 1e9, 1e9});
  ASSERT_EQ(drivers.size(), 2u);
  EXPECT_EQ(drivers[1].summary,
            "memory_bytes shifted from 1.86 GB to 953.67 MB (delta -953.67 MB).");
}

TEST(MetricDrivers, SeriesOrderAndFlatSeries) {
  auto e = entity("a", "A");
  // Flat series (friction, memory) and the single wakeup sample give no driver, while a fall to
  // zero, as in the network series, does.
  e.trend.friction = {1.0f, 1.0f};
  e.trend.cpu_percent = {1.0f, 2.0f};
  e.trend.memory_resident_bytes = {100, 100, 100};
  e.trend.wakeups_per_second = {5.0f};
  e.trend.disk_activity_bps = {0, 10};
  e.trend.network_activity_bps = {10, 0};
  const auto drivers = entity_metric_drivers(e);
  std::vector<std::string> metrics;
  for (const auto& d : drivers) metrics.push_back(d.metric);
  // The order is fixed by metric and not by the size of the shift: cpu_percent moves by 1 and
  // still precedes the disk series, which moves by 10.
  EXPECT_EQ(metrics, (std::vector<std::string>{"cpu_percent", "disk_activity_bps",
                                               "network_activity_bps"}));
  EXPECT_EQ(drivers[1].summary, "disk_activity_bps shifted from 0 B/s to 10 B/s (delta 10 B/s).");
}

}  // namespace
}  // namespace halvern_mcp
