// The history documents: the diff in both writers (its host map sorted, its own keys in
// declaration order), the percent-change rule, markers from events, the empty reboot
// report, the store-health defaults, and answers built from a real history store and
// from this machine's boot session.
#include "halvern/mcp/reports/history_documents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "halvern/collector/readers/environment.h"
#include "halvern/model/json_reader.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "halvern/persistence/history_store.h"
#include "halvern/platform/testing/temp_tree.h"
#include "halvern/platform/text.h"
#include "writer_checks.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using testing::written;

// Checks the history reports as exact JSON text and the functions that fill them from diagnostics
// events, a store summary or boot data. One record can have two layouts: the direct writer keeps
// keys in declaration order, while the value form, streamed or built as a tree, sorts them. The
// assertions here fix at compile time which records have which writer. Most tests compare whole
// strings, so adding, renaming or reordering a field means changing the expected text. Those that
// use a real store or this machine's boot session compare with values computed at run time and
// read the text back.
static_assert(DirectWriterRecord<SnapshotDiffReport>);
static_assert(!DirectWriterRecord<InvestigationBundleReport>);  // value-only, nests a diff
static_assert(!DirectWriterRecord<RebootReport>);
// Having no direct writer does not leave the bundle without output: it is still written through
// the value form.
static_assert(ValueBuilderRecord<InvestigationBundleReport>);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SnapshotDiff, HostMapSortedInBothWritersWhileOwnKeysKeepTheirOrder) {
  SnapshotDiffReport diff;
  diff.before_snapshot_millis = 1000;
  diff.after_snapshot_millis = 2000;
  // Only the shutdown after is set; the one before stays empty and must be written as null, not
  // left out.
  diff.after_previous_shutdown = RebootCauseSnapshot{"diagnostics", "panic", "d", 5};
  diff.summary = {"h", std::string(kNoEntityDeltas)};
  // Inserted against byte order; the map gives its keys sorted.
  diff.host["wakeups_per_second"] = metric_delta(10, 5);
  diff.host["swap_used_bytes"] = metric_delta(0, 0);
  diff.host["memory_used_bytes"] = metric_delta(100, 150);
  diff.host["cpu_percent"] = metric_delta(0, 12.5);
  // A reading JSON cannot hold is written as 0 (and its percent change is none).
  diff.host["compressed_memory_bytes"] = metric_delta(kNaN, 1);

  // The map sorts the metric names in either layout. Only the keys inside each metric differ:
  // before, after, delta here, and after, before, delta in the sorted text below.
  const std::string host =
      R"("host":{"compressed_memory_bytes":{"before":0.0,"after":1.0,"delta":0.0,"percent_change":null},)"
      R"("cpu_percent":{"before":0.0,"after":12.5,"delta":12.5,"percent_change":null},)"
      R"("memory_used_bytes":{"before":100.0,"after":150.0,"delta":50.0,"percent_change":50.0},)"
      R"("swap_used_bytes":{"before":0.0,"after":0.0,"delta":0.0,"percent_change":null},)"
      R"("wakeups_per_second":{"before":10.0,"after":5.0,"delta":-5.0,"percent_change":-50.0}})";
  const std::string sorted_host =
      R"("host":{"compressed_memory_bytes":{"after":1.0,"before":0.0,"delta":0.0,"percent_change":null},)"
      R"("cpu_percent":{"after":12.5,"before":0.0,"delta":12.5,"percent_change":null},)"
      R"("memory_used_bytes":{"after":150.0,"before":100.0,"delta":50.0,"percent_change":50.0},)"
      R"("swap_used_bytes":{"after":0.0,"before":0.0,"delta":0.0,"percent_change":null},)"
      R"("wakeups_per_second":{"after":5.0,"before":10.0,"delta":-5.0,"percent_change":-50.0}})";
  const auto text = written(diff);
  // The report's own keys are not in alphabetical order here, which is what sets this text apart
  // from the value form.
  EXPECT_EQ(text.direct,
            R"({"before_snapshot_millis":1000,"after_snapshot_millis":2000,)"
            R"("crossed_boot_boundary":false,"before_boot_id":null,"after_boot_id":null,)"
            R"("before_boot_time_millis":null,"after_boot_time_millis":null,)"
            R"("before_previous_shutdown":null,"after_previous_shutdown":{"source":"diagnostics",)"
            R"("code":"panic","detail":"d","observed_at_millis":5},"summary":{"host_summary":"h",)"
            R"("entity_summary":"No entity deltas were available for the selected window."},)" +
                host + R"(,"entities":[]})");
  const std::string value =
      R"({"after_boot_id":null,"after_boot_time_millis":null,"after_previous_shutdown":{)"
      R"("code":"panic","detail":"d","observed_at_millis":5,"source":"diagnostics"},)"
      R"("after_snapshot_millis":2000,"before_boot_id":null,"before_boot_time_millis":null,)"
      R"("before_previous_shutdown":null,"before_snapshot_millis":1000,)"
      R"("crossed_boot_boundary":false,"entities":[],)" +
      sorted_host +
      R"(,"summary":{"entity_summary":"No entity deltas were available for the selected window.",)"
      R"("host_summary":"h"}})";
  // The streamed text and the tree must agree byte for byte, so both are held against the same
  // string.
  EXPECT_EQ(text.streamed, value);
  EXPECT_EQ(text.tree, value);
  // Parsing the direct text also shows that it is well-formed JSON, with none of the five metrics
  // lost.
  EXPECT_EQ(halvern_model::Json::parse(text.direct)["host"].size(), 5u);
}

// Metrics that are not set are written in full as zeros with a null percentage. process_count goes
// from 0 to 3, so it has a delta but no percentage either.
TEST(SnapshotDiff, EntityDeltaInTableOrder) {
  SnapshotEntityDelta entity;
  entity.entity_id = "e";
  entity.display_name = "E";
  entity.after_present = true;
  entity.process_count = metric_delta(0, 3);
  entity.recent_change_summary = "new";
  const std::string zero = R"({"before":0.0,"after":0.0,"delta":0.0,"percent_change":null})";
  EXPECT_EQ(report_json_text(entity),
            R"({"entity_id":"e","display_name":"E","before_present":false,"after_present":true,)"
            R"("friction":)" +
                zero + R"(,"cpu_percent":)" + zero + R"(,"memory_bytes":)" + zero +
                R"(,"memory_physical_footprint_bytes":)" + zero + R"(,"wakeups_per_second":)" +
                zero +
                R"(,"process_count":{"before":0.0,"after":3.0,"delta":3.0,"percent_change":null},)"
                R"("recent_change_summary":"new"})");
}

// The percentage is delta / |before| * 100. From -12 to -6 the delta is 6, giving 50; dividing by
// the signed -12 would give -50 and call a rise a fall. It is left out when |before| is below
// kPercentChangeFloor, and a value exactly at the floor still gets one: floor to twice the floor
// is 100.
TEST(SnapshotDiff, MetricDeltaTable) {
  struct Case {
    double before;
    double after;
    double delta;
    std::optional<double> percent;
  };
  const Case cases[] = {
      {0, 5, 5, std::nullopt},
      {-0.0, 5, 5, std::nullopt},
      {1e-17, 1, 1 - 1e-17, std::nullopt},                                       // below the floor
      {kPercentChangeFloor, 2 * kPercentChangeFloor, kPercentChangeFloor, 100},  // at it
      {-12, -6, 6, 50},  // |before|, not before
      {-12, -18, -6, -50},
      {4, 5, 1, 25},
      {200, 0, -200, -100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.before) + " -> " + ::testing::PrintToString(c.after));
    const auto d = metric_delta(c.before, c.after);
    EXPECT_EQ(d.before, c.before);
    EXPECT_EQ(d.after, c.after);
    // Exact comparison works because the table's values give results without rounding trouble;
    // where an expected delta is itself computed, as in 1 - 1e-17, it rounds the same way.
    EXPECT_EQ(d.delta, c.delta);
    EXPECT_EQ(d.percent_change, c.percent);
  }
  // Kept out of the table because NaN is not equal to itself, so EXPECT_EQ on before would fail
  // even for a correct result.
  EXPECT_FALSE(metric_delta(kNaN, 1).percent_change);
}

DiagnosticsEvent event_with(DiagnosticsLevel level,
                            std::vector<halvern_diagnostics::DiagnosticsField> fields) {
  auto event = DiagnosticsEvent::builder(level, DiagnosticsSubsystem::AdapterTarnel,
                                         "system-panic-marker", "Panic seen.")
                   .timestamp_millis(77)
                   .build();
  // The list is set after build, so the marker is read from exactly the fields of the table row,
  // in their order and with repeated keys intact.
  event.fields = std::move(fields);
  return event;
}

// The detail is taken from the first field whose key is exactly "detail", with case and length
// both counting. An empty text is still a value, so the marker holds "" and not nullopt; the
// comparison of optionals below keeps the two apart.
TEST(RebootReport, CorrelationMarkerTable) {
  struct Case {
    const char* name;
    DiagnosticsEvent event;
    std::string level;
    std::optional<std::string> detail;
  };
  const Case cases[] = {
      {"first detail wins",
       event_with(DiagnosticsLevel::Warn,
                  {{"reason", "x"}, {"detail", "first"}, {"detail", "second"}}),
       "warn", "first"},
      {"no detail field", event_with(DiagnosticsLevel::Error, {{"error", "e"}}), "error",
       std::nullopt},
      {"keys match exactly",
       event_with(DiagnosticsLevel::Trace, {{"Detail", "x"}, {"details", "y"}}), "trace",
       std::nullopt},
      {"empty detail is a detail", event_with(DiagnosticsLevel::Info, {{"detail", ""}}), "info",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto marker = reboot_correlation_marker(c.event);
    EXPECT_EQ(marker.timestamp_millis, 77u);
    EXPECT_EQ(marker.event_type, "system-panic-marker");
    EXPECT_EQ(marker.message, "Panic seen.");
    EXPECT_EQ(marker.level, c.level);
    EXPECT_EQ(marker.detail, c.detail);
  }
  // Row 1 has no detail field, and the key is still written, as null.
  EXPECT_EQ(report_value_text(reboot_correlation_marker(cases[1].event)),
            R"({"detail":null,"event_type":"system-panic-marker","level":"error",)"
            R"("message":"Panic seen.","timestamp_millis":77})");
}

// A range without sessions still names all its keys: the lists are written as [] and the counts as
// 0, so a reader need not handle absent keys.
TEST(RebootReport, EmptyRangeHasZeroCountsAndEmptyLists) {
  RebootReport report;
  report.range_start_millis = 10;
  report.range_end_millis = 20;
  EXPECT_EQ(report_value_text(report),
            R"({"boundaries":[],"boundary_count":0,"range_end_millis":20,)"
            R"("range_start_millis":10,"session_count":0,"sessions":[]})");
}

// Searches for pieces of the text, so other defaults can change without breaking this. The byte
// limits are 512 MiB and 1 GiB for the store, 32 MiB and 128 MiB for the wal. Each piece depends
// on sorted keys, so a new key that falls inside one breaks the match.
TEST(HistoryStoreHealth, WithoutAuditHasNullDataQualityAndTheSixThresholds) {
  HistoryStoreHealth health;
  const auto text = report_value_text(health);
  EXPECT_NE(text.find(R"("data_quality":null,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("thresholds":{"critical_quarantine_count":256,)"
                      R"("critical_store_bytes":1073741824,"critical_wal_bytes":134217728,)"
                      R"("warning_quarantine_count":64,"warning_store_bytes":536870912,)"
                      R"("warning_wal_bytes":33554432})"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("checkpoint_status":"","estimated_bytes_per_minute":0.0,)"
                      R"("estimated_minutes_to_store_warning":null,)"),
            std::string::npos)
      << text;
}

TEST(HistorySummary, ResponseFromTheStoreSummary) {
  halvern_persistence::HistoryRangeSummary summary;
  summary.range_count = 2;
  summary.oldest_millis = 5;
  // A negative time must become null; turned straight into an unsigned number it would read as a
  // date far in the future. wal_modified_millis is not set at all and ends up null as well.
  summary.newest_millis = -1;  // before the epoch: no value
  summary.snapshot_count = 9;
  summary.quarantine_count = 1;
  summary.store_bytes = 4096;
  summary.wal_bytes = 8;
  summary.store_modified_millis = 11;
  summary.pending_writes = 3;
  EXPECT_EQ(report_value_text(history_summary_response(summary)),
            R"({"newest_millis":null,"oldest_millis":5,"pending_writes":3,"quarantine_count":1,)"
            R"("range_count":2,"snapshot_count":9,"store_bytes":4096,"store_modified_millis":11,)"
            R"("wal_bytes":8,"wal_modified_millis":null})");
}

TEST(HistorySummary, RealStoreRangeSummaryWritesAndReadsBack) {
  // Declared before the store, so it is destroyed after it and the directory outlasts the open
  // database.
  halvern_platform::testing::TempTree dir;
  auto store = halvern_persistence::HistoryStore::open(dir.at("history.db"), 1);
  ASSERT_TRUE(store) << store.error();
  auto snapshot = halvern_model::testing::make_snapshot(2, 1);
  const std::uint64_t first = snapshot.captured_at_millis;
  for (std::uint64_t i = 0; i < 3; ++i) {
    // Gives times first, first + 1000 and first + 2000 with sequences 1 to 3, so the snapshots
    // differ in both.
    snapshot.captured_at_millis = first + i * 1000;
    snapshot.sequence = i + 1;
    store->store_immediately(snapshot);
  }
  // The counts below assume that all three snapshots are in the store, so the flush has to succeed
  // before the summary is read.
  ASSERT_TRUE(store->flush());
  // The range holds the last two of the three.
  auto summary = store->range_summary(first + 500, first + 5000);
  ASSERT_TRUE(summary) << summary.error();
  const auto response = history_summary_response(*summary);
  // snapshot_count covers the whole store and range_count just the window from first + 500 to
  // first + 5000, which leaves out the first snapshot. The oldest and newest times also belong to
  // the window.
  EXPECT_EQ(response.snapshot_count, 3u);
  EXPECT_EQ(response.range_count, 2u);
  EXPECT_EQ(response.oldest_millis, first + 1000);
  EXPECT_EQ(response.newest_millis, first + 2000);
  // The size depends on the store's own file layout, so only a lower bound is checked.
  EXPECT_GT(response.store_bytes, 0u);
  EXPECT_TRUE(response.store_modified_millis);

  const auto text = report_value_text(response);
  EXPECT_EQ(halvern_model::from_json_text<HistorySummaryResponse>(text).value(), response) << text;
}

TEST(RebootReport, SessionFromThisMachinesBootWritesAndReadsBack) {
  // Runs against the real /proc, so it needs a system where a boot id or boot time can be read,
  // and no fixed values can be expected.
  const auto boot = halvern_collector::readers::read_boot_session({});
  ASSERT_TRUE(boot) << "no boot id or boot time readable from /proc";
  RebootSessionReport session;
  session.boot_id = boot->boot_id;
  session.boot_time_millis = boot->boot_time_millis;
  session.previous_shutdown = boot->previous_shutdown;
  session.first_snapshot_millis = 1;
  session.last_snapshot_millis = 2;
  session.snapshot_count = 2;
  session.first_sequence = 5;
  session.last_sequence = 10;

  std::ifstream boot_id_file("/proc/sys/kernel/random/boot_id");
  std::string boot_id;
  // Reads the id a second time, independently of the reader under test, and trims it before
  // comparing. If the file cannot be read, this check is skipped and the rest still runs.
  if (std::getline(boot_id_file, boot_id)) {
    EXPECT_EQ(session.boot_id, std::string(halvern_platform::trim(boot_id)));
  }
  const auto text = report_value_text(session);
  EXPECT_EQ(halvern_model::from_json_text<RebootSessionReport>(text).value(), session) << text;
  // The session may have only a boot time; the optional must be checked before it is dereferenced.
  if (session.boot_id) {
    EXPECT_NE(text.find(R"("boot_id":")" + *session.boot_id + "\""), std::string::npos);
  }
}

// Several of these records, such as RebootBoundaryReport and HistoryDataQualityReport, have no
// expected text of their own above, so this is their only check here. The types are listed by
// hand: a new history record is covered only once it gets a line.
TEST(HistoryDocuments, StreamedValueTextEqualsTheDocument) {
  using testing::expect_streamed_equals_tree;
  expect_streamed_equals_tree<RebootReport>(30);
  expect_streamed_equals_tree<RebootSessionReport>(20);
  expect_streamed_equals_tree<RebootBoundaryReport>(30);
  expect_streamed_equals_tree<RebootCorrelationMarker>(20);
  expect_streamed_equals_tree<SnapshotDiffReport>(30);
  expect_streamed_equals_tree<SnapshotDiffSummary>(5);
  expect_streamed_equals_tree<SnapshotEntityDelta>(20);
  expect_streamed_equals_tree<SnapshotMetricDelta>(20);
  expect_streamed_equals_tree<HistorySummaryResponse>(20);
  expect_streamed_equals_tree<HistoryStoreHealth>(30);
  expect_streamed_equals_tree<HistoryDataQualityReport>(20);
  expect_streamed_equals_tree<HistoryEfficiencyDiagnostics>(20);
  expect_streamed_equals_tree<InvestigationBundleReport>(20);
}

}  // namespace
}  // namespace halvern_mcp
