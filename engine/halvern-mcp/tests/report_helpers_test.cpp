// The shared report helpers and the four findings: thresholds on both sides, the
// exact texts, and the monitor's own entities kept out of the leader lists.
#include <gtest/gtest.h>

// The cases name only the members that matter; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "halvern/mcp/reports/findings.h"
#include "halvern/mcp/reports/report_helpers.h"
#include "halvern/platform/clock.h"
#include "halvern/time/time.h"

namespace halvern_mcp {
namespace {

using halvern_model::EntitySnapshot;
using halvern_model::SystemSnapshot;
using enum halvern_policy::SeverityBand;

constexpr std::uint64_t kGiB = 1073741824ull;
constexpr std::uint64_t kMiB = 1048576ull;
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();

// Wakeups come before memory here, and friction last. The helper of the same name in the shared
// test support takes its numbers in another order, so calls cannot be copied between the two
// without reordering them.
EntitySnapshot entity(std::string id, std::string name, float wakeups, std::uint64_t memory,
                      float friction = 0) {
  EntitySnapshot e;
  e.entity_id = std::move(id);
  e.display_name = std::move(name);
  e.metrics.wakeups_per_second = wakeups;
  e.metrics.memory_resident_bytes = memory;
  e.friction.total_score = friction;
  return e;
}

TEST(ReportTexts, BytesDurationsAndNumbers) {
  // Units step by 1024 although they are labelled KB, MB and so on; below 1024 the count prints
  // whole, without decimals. TB is the largest unit, so 2048 TB stays in TB instead of moving up.
  const std::vector<std::pair<std::uint64_t, std::string>> bytes{
      {0, "0 B"},          {1023, "1023 B"},           {1024, "1.00 KB"},
      {1536, "1.50 KB"},   {1048576, "1.00 MB"},       {kGiB * 3 / 2, "1.50 GB"},
      {kGiB * 1024, "1.00 TB"}, {kGiB * 1024 * 2048, "2048.00 TB"}};
  for (const auto& [n, text] : bytes) EXPECT_EQ(format_bytes(n), text) << n;
  // The unit changes exactly at 1000 ms, 60000 ms and 3600000 ms. From seconds upward there is one
  // decimal: 5400000 / 3600000 gives 1.5 h.
  const std::vector<std::pair<std::uint64_t, std::string>> durations{
      {0, "0 ms"}, {999, "999 ms"}, {1000, "1.0 s"}, {2500, "2.5 s"}, {60000, "1.0 min"},
      {3600000, "1.0 h"}, {5400000, "1.5 h"}};
  for (const auto& [n, text] : durations) EXPECT_EQ(format_duration_millis(n), text) << n;
  // NaN prints as zero in both number helpers, so no report text can contain "nan" through them. A
  // half rounds away from zero (2.5 gives 3), and a small negative that rounds to zero loses its
  // minus sign.
  EXPECT_EQ(whole_number_text(kNanF), "0");
  EXPECT_EQ(whole_number_text(2.5), "3");
  EXPECT_EQ(whole_number_text(-0.2), "0");
  EXPECT_EQ(decimals_text(kNanF, 1), "0.0");
}

TEST(ReportTexts, BurdenLabels) {
  const auto a = entity("a", "Editor", 12.6f, 1536);
  const auto b = entity("b", "Shell", 0.4f, 512);
  // The labels are built through pointers, so a and b have to outlive this list.
  const std::vector<const EntitySnapshot*> both{&a, &b};
  EXPECT_EQ(format_entity_burden_labels(both, BurdenLabelKind::Memory),
            "Editor (1.50 KB), Shell (512 B)");
  // Rates are rounded to whole numbers: 12.6 gives 13 and 0.4 gives 0. An entity whose rate rounds
  // to 0 is still listed.
  EXPECT_EQ(format_entity_burden_labels(both, BurdenLabelKind::Wakeups), "Editor (13/s), Shell (0/s)");
  EXPECT_EQ(format_entity_burden_labels({}, BurdenLabelKind::Memory), "");
}

TEST(ReportHelpers, MonitorEntityIsHalvernInAnyCase) {
  // Either the id or the name is enough, and the word may stand anywhere inside: the first case
  // matches through the path in the id alone, the second through the name alone. "Halver tools"
  // lacks the final letter and does not match.
  EXPECT_TRUE(is_halvern_entity(entity("process:/opt/HALVERN/x", "x", 0, 0)));
  EXPECT_TRUE(is_halvern_entity(entity("x", "Halvern Monitor", 0, 0)));
  EXPECT_FALSE(is_halvern_entity(entity("halver", "Halver tools", 0, 0)));
}

TEST(ReportHelpers, GroupValues) {
  // Values are trimmed, including Unicode spaces, then ASCII letters are lowercased, and names of
  // init, login and launcher processes become empty so that they form no group. Trimming and
  // folding come first, which is why "  LaunchD  " is recognised. The match covers the whole name:
  // systemd is dropped, systemd-journald is kept. One literal is split before "Caf" because C, a
  // and f are hex digits and would otherwise be read as part of the preceding \x80 escape.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
      {std::nullopt, ""},
      {"  \t ", ""},
      {"\xc2\xa0\xe2\x80\x83", ""},  // no-break and em spaces only
      {"  LaunchD  ", ""},
      {"  Code Helper  ", "code helper"},
      {"\xe3\x80\x80" "Caf\xc3\x89\xc2\xa0", "caf\xc3\x89"},  // only ASCII letters fold
      {"systemd", ""}, {"INIT", ""}, {"kthreadd", ""}, {"dbus-daemon", ""}, {"dbus-broker", ""},
      {"gdm-session-worker", ""}, {"sddm", ""}, {"lightdm", ""}, {"login", ""},
      {"xpcproxy", ""}, {"loginwindow", ""}, {"kernel_task", ""}, {"runningboardd", ""},
      {"systemd-journald", "systemd-journald"}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(normalized_group_value(value), expected) << value.value_or("<none>");
  }
}

TEST(ReportHelpers, CapabilityLabelsAndStatusItem) {
  using halvern_model::CapabilityState;
  struct Row {
    CapabilityState state;
    const char* action;
    const char* op;
    SeverityBand severity;
  };
  // Severity follows what an operator has to do: only a denied capability is critical and a
  // requested one warns. Unknown and unavailable stay at Info, so a capability the host does not
  // offer raises no alarm.
  const std::vector<Row> rows{{CapabilityState::Unknown, "Refresh status", "Not checked", Info},
                              {CapabilityState::Granted, "Healthy", "Ready", Info},
                              {CapabilityState::Denied, "Grant access", "Missing access", Critical},
                              {CapabilityState::Requested, "Complete setup", "Pending", Warning},
                              {CapabilityState::Unavailable, "No action", "Not available", Info}};
  for (const auto& row : rows) {
    halvern_model::CapabilitySnapshot c;
    c.kind = halvern_model::CapabilityKind::DockerSocket;
    c.state = row.state;
    c.detail = "d";
    c.last_updated_millis = 7;
    EXPECT_EQ(capability_action_label(c), row.action);
    EXPECT_EQ(capability_operator_label(c), row.op);
    // The item has to carry the same two labels as the single-label functions. The kind is the
    // enumerator's name as text, and the update time passes through unchanged.
    const auto item = capability_status_item(c);
    EXPECT_EQ(item.action_label, row.action);
    EXPECT_EQ(item.operator_label, row.op);
    EXPECT_EQ(item.kind, "DockerSocket");
    EXPECT_EQ(item.severity, row.severity);
    EXPECT_EQ(item.last_updated_millis, 7u);
  }
}

TEST(ReportHelpers, SelfRuntimeDetailByRequestRate) {
  // The same record is changed step by step, so every check below depends on the values set before
  // it. Moving or removing a step changes what the later ones prove.
  halvern_model::RuntimeLagMetrics m;
  m.self_cpu_percent = 1.25f;
  m.self_memory_bytes = 1536;
  m.self_wakeups_per_second = 41.6f;
  const std::string base = "Halvern self telemetry is CPU 1.2%, memory 1.50 KB, wakeups 42/s, MCP ";
  const std::string burst =
      " MCP pressure currently looks like a short active-agent audit burst, not sustained helper "
      "pressure; watch it if clients/helpers stay elevated.";
  const std::string sustained =
      " MCP pressure looks sustained because request rate is elevated without a short-burst "
      "helper/client profile.";
  // Below 10 req/s the text ends after the figures. From 10.0 on a sentence about MCP pressure
  // follows, and with no helpers set it is the short-burst one.
  m.mcp_requests_per_second = 9.9f;
  EXPECT_EQ(self_runtime_recommendation_detail(m), base + "9.9 req/s.");
  m.mcp_requests_per_second = 10.0f;
  EXPECT_EQ(self_runtime_recommendation_detail(m), base + "10.0 req/s." + burst);
  // Four helpers turn the burst into sustained pressure at an unchanged request rate.
  m.mcp_helper_count = 4;
  EXPECT_EQ(self_runtime_recommendation_detail(m), base + "10.0 req/s." + sustained);
  // Three helpers are below that limit, so here it is the age of 900000 ms (15 minutes) that makes
  // the pressure count as sustained.
  m.mcp_helper_count = 3;
  m.oldest_mcp_helper_age_millis = 900000;
  EXPECT_EQ(self_runtime_recommendation_detail(m), base + "10.0 req/s." + sustained);
  // The age is reset first so that it cannot be the cause again; what remains is the higher rate
  // together with one stale helper.
  m.oldest_mcp_helper_age_millis = 0;
  m.mcp_requests_per_second = 25.0f;
  m.stale_mcp_helper_count = 1;
  EXPECT_EQ(self_runtime_recommendation_detail(m), base + "25.0 req/s." + sustained);
  // A NaN rate prints as 0.0 and adds no pressure sentence, even though the stale helper from the
  // previous step is still set.
  m.mcp_requests_per_second = kNanF;
  EXPECT_EQ(self_runtime_recommendation_detail(m), base + "0.0 req/s.");
}

TEST(ReportHelpers, ClockBeforeTheEpochGivesNoTimeAndCurrentErrors) {
  halvern_platform::ManualClock clock;
  clock.set_realtime(std::chrono::milliseconds(-5000));
  // Declared after the clock so that it is destroyed first and the override never refers to a dead
  // clock. Later set_realtime calls on the same clock take effect through it.
  halvern_time::ScopedClock use(clock);
  // A time before 1970 cannot be given as an unsigned count of milliseconds, so there is no
  // current time. The error's age is then unknown, and it is reported as current instead of being
  // hidden.
  EXPECT_EQ(current_unix_millis(), std::nullopt);
  halvern_diagnostics::DiagnosticsOverview o;
  o.last_error_message = "disk full";
  o.last_error_millis = 1'765'000'000'000ull;
  EXPECT_EQ(diagnostics_active_error_message(o), "disk full");
  // An error counts as active for up to 600000 ms (ten minutes), end included: at an age of 600001
  // ms it is gone, at exactly 600000 ms it is still shown.
  clock.set_realtime(std::chrono::milliseconds(1'765'000'600'001ll));
  EXPECT_EQ(current_unix_millis(), 1'765'000'600'001ull);
  EXPECT_EQ(diagnostics_active_error_message(o), std::nullopt);
  clock.set_realtime(std::chrono::milliseconds(1'765'000'600'000ll));
  EXPECT_EQ(diagnostics_active_error_message(o), "disk full");
}

TEST(Rankings, PointersIntoTheSnapshotCutAndFiltered) {
  SystemSnapshot s;
  s.entities = {entity("a", "A", 0, 0, 1), entity("b", "B", 3, 10, 5), entity("c", "C", 9, 0, 5)};
  // A limit of 0 is raised to 1. B and C tie at friction 5, and B wins because it comes first in
  // the snapshot. The result points into s.entities, so it is valid only while that vector is
  // neither changed nor destroyed.
  const auto top = top_entities(s, 0);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0], &s.entities[1]);  // a pointer into the snapshot, ties in snapshot order
  EXPECT_EQ(top_entities(s, 10).size(), 3u);
  const auto memory = top_memory_entities(s, 10);
  ASSERT_EQ(memory.size(), 1u);  // zero memory is not ranked
  EXPECT_EQ(memory[0]->entity_id, "b");
  // A has no wakeups and is left out, and C (9) now precedes B (3), so each ranking uses its own
  // metric and not friction.
  const auto wakeups = top_wakeup_entities(s, 10);
  ASSERT_EQ(wakeups.size(), 2u);
  EXPECT_EQ(wakeups[0]->entity_id, "c");
  EXPECT_TRUE(top_entities(SystemSnapshot{}, 3).empty());
}

// The monitor's own entity has the highest rate, and four others follow. That shows both rules at
// once: the monitor is skipped among the external leaders, and the fourth, Chat, is cut from the
// three that are named.
SystemSnapshot wakeup_snapshot(float host_wakeups) {
  SystemSnapshot s;
  s.host.wakeups_per_second = host_wakeups;
  s.entities = {entity("process:halvern", "halvern", 900, 0), entity("e1", "Editor", 400.4f, 0),
                entity("e2", "Shell", 200, 0), entity("e3", "Mail", 100, 0),
                entity("e4", "Chat", 50, 0)};
  return s;
}

TEST(Findings, WakeupThresholdsAndLeaders) {
  EXPECT_EQ(wakeup_finding(wakeup_snapshot(11999.9f)), std::nullopt);
  // A NaN rate gives no finding rather than a warning with a meaningless number.
  EXPECT_EQ(wakeup_finding(wakeup_snapshot(kNanF)), std::nullopt);
  const auto warning = wakeup_finding(wakeup_snapshot(12000.0f));
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->severity, Warning);
  EXPECT_EQ(warning->id, "host-wakeups");
  EXPECT_EQ(warning->title, "Wakeups are high");
  EXPECT_EQ(warning->source, "host");
  // The detail names the overall leader, the monitor included, while the recommendation and the
  // ids below list external entities only.
  EXPECT_EQ(warning->detail, "Host wakeups are 12000/s. halvern leads at 900/s.");
  EXPECT_EQ(warning->recommendation,
            "Start with external wakeup leaders: Editor (400/s), Shell (200/s), Mail (100/s). "
            "Then inspect Halvern self telemetry if wakeups remain elevated.");
  EXPECT_EQ(warning->entity_ids, (std::vector<std::string>{"e1", "e2", "e3"}));
  EXPECT_EQ(wakeup_finding(wakeup_snapshot(25000.0f))->severity, Critical);

  // resize(1) keeps just the monitor's entity, and the one added matches by name in another case,
  // so no external leader is left. The ids then hold the top monitor entity alone, not x.
  SystemSnapshot only_monitor = wakeup_snapshot(13000.0f);
  only_monitor.entities.resize(1);
  only_monitor.entities.push_back(entity("x", "HALVERN helper", 5, 0));
  const auto f = wakeup_finding(only_monitor);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->recommendation->starts_with("No non-Halvern wakeup leader is visible"));
  EXPECT_EQ(f->entity_ids, std::vector<std::string>{"process:halvern"});

  // With no entities the "leads at" sentence disappears and the id list is empty, but the finding
  // stands because it rests on the host rate.
  SystemSnapshot no_entities;
  no_entities.host.wakeups_per_second = 12500.0f;
  const auto bare = wakeup_finding(no_entities);
  EXPECT_EQ(bare->detail, "Host wakeups are 12500/s.");
  EXPECT_TRUE(bare->entity_ids.empty());
}

// The host figures are parameters while the entities are fixed, so a threshold case can vary the
// pressure without touching the leaders. The monitor is the largest at 9 GiB and must not show up
// among the external ones.
SystemSnapshot memory_snapshot(std::uint64_t used, std::uint64_t total, std::uint64_t swap,
                               std::uint64_t compressed) {
  SystemSnapshot s;
  s.host.memory_used_bytes = used;
  s.host.memory_total_bytes = total;
  s.host.swap_used_bytes = swap;
  s.host.compressed_memory_bytes = compressed;
  s.entities = {entity("h", "Halvern", 0, 9 * kGiB), entity("a", "Browser", 0, 2 * kGiB),
                entity("b", "Editor", 0, kGiB)};
  return s;
}

TEST(Findings, MemoryPressureThresholdsAndLeaders) {
  struct Row {
    std::uint64_t used, total, swap, compressed;
    std::optional<SeverityBand> severity;
  };
  // Each of the three measures is enough by itself: used memory from 80% and 90% of the total,
  // swap from 8 and 16 GiB, compressed memory from 4 and 6 GiB. The last row sits one byte under
  // two warning limits at once and shows that near misses do not combine.
  const std::vector<Row> rows{
      {79, 100, 0, 0, std::nullopt},
      {80, 100, 0, 0, Warning},
      {5, 0, 0, 0, std::nullopt},  // no total counts as ratio 0
      {90, 100, 0, 0, Critical},
      {0, 100, 8 * kGiB, 0, Warning},
      {0, 100, 16 * kGiB, 0, Critical},
      {0, 100, 0, 4 * kGiB, Warning},
      {0, 100, 0, 6 * kGiB, Critical},
      {0, 100, 8 * kGiB - 1, 4 * kGiB - 1, std::nullopt}};
  for (const auto& row : rows) {
    const auto f = memory_pressure_finding(memory_snapshot(row.used, row.total, row.swap, row.compressed));
    EXPECT_EQ(f ? std::optional(f->severity) : std::nullopt, row.severity) << row.used << "/" << row.total;
  }
  // 8 of 10 GiB is exactly the 80% limit, so the ratio alone raises this finding; the small swap
  // figure is there to show its unit.
  const auto f = memory_pressure_finding(memory_snapshot(8 * kGiB, 10 * kGiB, 1536, 0));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->id, "host-memory-pressure");
  EXPECT_EQ(f->title, "Memory pressure is elevated");
  EXPECT_EQ(f->detail, "8.00 GB used of 10.00 GB, 0 B compressed, 1.50 KB swap.");
  EXPECT_EQ(f->recommendation,
            "Start with external memory leaders: Browser (2.00 GB), Editor (1.00 GB). Then verify "
            "Halvern self telemetry if pressure remains unexplained.");
  EXPECT_EQ(f->entity_ids, (std::vector<std::string>{"a", "b"}));

  SystemSnapshot only_monitor = memory_snapshot(9, 10, 0, 0);
  only_monitor.entities.resize(1);
  const auto g = memory_pressure_finding(only_monitor);
  EXPECT_TRUE(g->recommendation->starts_with("No non-Halvern memory leader is visible"));
  EXPECT_EQ(g->entity_ids, std::vector<std::string>{"h"});
  // These snapshots carry no wakeups, so the host severity comes from memory: 9 of 10 is critical,
  // and without a finding it is Info.
  EXPECT_EQ(host_load_severity(only_monitor), Critical);
  EXPECT_EQ(host_load_severity(memory_snapshot(1, 10, 0, 0)), Info);
}

TEST(Findings, DiagnosticsSeverityTitleAndRecommendation) {
  halvern_platform::ManualClock clock;
  // The clock is pinned because the severity depends on the age of the last error. The overview is
  // then changed step by step, and later cases keep the fields set earlier.
  clock.set_realtime(std::chrono::milliseconds(2'000'000'000'000ll));
  halvern_time::ScopedClock use(clock);
  halvern_diagnostics::DiagnosticsOverview o;
  o.error_count = 9;
  o.warn_count = 199;
  EXPECT_EQ(diagnostics_finding(o), std::nullopt);

  // One more error reaches the limit. Without an error time nothing proves that the failures are
  // current, so the counts only warn and the text speaks of stale entries.
  o.error_count = 10;  // no last error time, no persistence error
  auto f = diagnostics_finding(o);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->severity, Warning);
  EXPECT_EQ(f->id, "diagnostics-health");
  EXPECT_EQ(f->title, "Diagnostics signal contains retained noise");
  EXPECT_EQ(f->detail, "199 warnings, 10 errors, 0 persisted events.");
  EXPECT_EQ(f->recommendation,
            "Retained diagnostics are stale; keep them visible for cleanup, but do not treat them "
            "as current failure pressure.");

  // Fifty errors with the last one exactly 600000 ms old still count as current. That makes the
  // finding critical, and the last error message replaces the stock recommendation.
  o.error_count = 50;
  o.last_error_millis = 2'000'000'000'000ull - 600000;
  o.last_error_message = "tick failed";
  f = diagnostics_finding(o);
  EXPECT_EQ(f->severity, Critical);
  EXPECT_EQ(f->title, "Diagnostics signal is active");
  EXPECT_EQ(f->recommendation, "tick failed");

  o.last_error_millis = 2'000'000'000'000ull - 600001;  // old: the counts alone warn
  f = diagnostics_finding(o);
  EXPECT_EQ(f->severity, Warning);
  EXPECT_EQ(f->title, "Diagnostics signal contains retained noise");

  // A persistence error is critical with both counts at zero. Its text is used as the
  // recommendation although the old tick message is still in the record.
  o.error_count = 0;
  o.warn_count = 0;
  o.persistence_error = "log file unwritable";
  f = diagnostics_finding(o);
  EXPECT_EQ(f->severity, Critical);
  EXPECT_EQ(f->title, "Diagnostics signal is active");
  EXPECT_EQ(f->recommendation, "log file unwritable");
}

TEST(Findings, HistoryStoreThresholds) {
  struct Row {
    std::uint64_t store, wal, quarantine;
    std::optional<SeverityBand> severity;
  };
  // Store size, WAL size and quarantined rows are judged separately, and each can raise the
  // finding by itself: 512 MiB and 1 GiB, 32 and 128 MiB, 64 and 256 rows.
  const std::vector<Row> rows{{512 * kMiB, 0, 0, Warning},
                              {512 * kMiB - 10486, 0, 0, std::nullopt},  // 511.99 MiB
                              {kGiB, 0, 0, Critical},
                              {0, 32 * kMiB, 0, Warning},
                              {0, 128 * kMiB, 0, Critical},
                              {0, 0, 63, std::nullopt},
                              {0, 0, 64, Warning},
                              {0, 0, 256, Critical}};
  for (const auto& row : rows) {
    HistorySummaryResponse s;
    s.store_bytes = row.store;
    s.wal_bytes = row.wal;
    s.quarantine_count = row.quarantine;
    const auto f = history_store_finding(s);
    EXPECT_EQ(f ? std::optional(f->severity) : std::nullopt, row.severity) << row.store;
  }
  HistorySummaryResponse s;
  s.store_bytes = 512 * kMiB;
  s.quarantine_count = 3;
  const auto f = history_store_finding(s);
  // The detail lists all three measures whichever one raised the finding: here the size did, and 3
  // quarantined rows are shown though they are below their own limit.
  EXPECT_EQ(f->detail, "512.00 MB DB, 0 B WAL, 3 quarantined rows.");
  EXPECT_EQ(f->title, "Persisted history store needs attention");
  EXPECT_EQ(f->source, "history");
  EXPECT_EQ(f->recommendation,
            "Keep retention bounded and investigate quarantined rows before the store becomes "
            "operator-hostile.");
}

}  // namespace
}  // namespace halvern_mcp
