// The persisted-history reports against a fake store: paging, reboot sessions and
// boundaries, the snapshot diff, and the data-quality and store-health audits.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/platform/clock.h"
#include "halvern/time/time.h"

namespace {

namespace history = halvern_mcp::reports::history;
using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_model::BootSessionSnapshot;
using halvern_model::EntitySnapshot;
using halvern_model::RebootCauseSnapshot;
using halvern_model::SystemSnapshot;
using halvern_mcp::HistorySummaryResponse;
using halvern_mcp::testing::FakeDataSource;
using halvern_policy::SeverityBand;

// Used as an open range end and as an interval, so sums and products built on it must saturate
// instead of wrapping.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Builds a stored snapshot with just the fields these tests read. With neither boot argument the
// boot session stays unset, which differs from a session whose fields are empty: boot key and
// session tests rely on having no session at all.
SystemSnapshot snap(std::uint64_t sequence, std::uint64_t at, std::optional<std::string> boot_id = {},
                    std::optional<std::uint64_t> boot_time = {}) {
  SystemSnapshot s;
  s.sequence = sequence;
  s.captured_at_millis = at;
  if (boot_id || boot_time) {
    s.host.boot_session = BootSessionSnapshot{};
    s.host.boot_session->boot_id = boot_id;
    s.host.boot_session->boot_time_millis = boot_time;
  }
  return s;
}

// The display name is derived from the id but differs from it, so a summary that printed the id in
// place of the name would fail its text check. The id is used twice, so it is copied, not moved.
EntitySnapshot entity(std::string id, float friction, float wakeups = 0) {
  EntitySnapshot e;
  e.entity_id = id;
  e.display_name = "name-" + id;
  e.friction.total_score = friction;
  e.metrics.wakeups_per_second = wakeups;
  return e;
}

// An empty id is the default on purpose: events without an id can be told apart just by their
// content, which the duplicate test depends on.
DiagnosticsEvent event(std::string type, std::uint64_t at, std::string id = {}, std::string message = "m",
                       std::vector<std::pair<std::string, std::string>> fields = {}) {
  DiagnosticsEvent e;
  e.id = std::move(id);
  e.event_type = std::move(type);
  e.timestamp_millis = at;
  e.message = std::move(message);
  for (auto& [k, v] : fields) e.fields.push_back({k, v});
  return e;
}

// Keeps just the paging requests, in the order made, so diagnostics queries recorded by the same
// source don't disturb the counts and argument checks.
std::vector<std::string> page_calls(const FakeDataSource& source) {
  std::vector<std::string> out;
  for (const auto& call : source.calls())
    if (call.starts_with("load_history_page")) out.push_back(call);
  return out;
}

// ---- Loading -----------------------------------------------------------------------

TEST(HistoryLoading, MaxCountZeroReadsNothing) {
  FakeDataSource source;
  // The store holds a row inside the range, so an empty result can come just from the zero limit,
  // and the empty call list proves the store was not asked.
  source.history = {snap(1, 10)};
  auto loaded = history::load_history_snapshots_raw(source, 0, 100, 0);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->empty());
  EXPECT_TRUE(source.calls().empty());
}

TEST(HistoryLoading, PagesAreAppendedWholeAndSortedOldestFirst) {
  FakeDataSource source;
  // Times run from 1000 to 3990 in steps of 10. The first page takes the 256 newest rows, indexes
  // 44 to 299, so its oldest time is 1440. The next request passes 1441, one past it, because that
  // bound is exclusive; the row at 1440 is therefore read twice and must be dropped once for the
  // total to stay 300. The second page holds 45 rows, short of 256, and no third request follows.
  for (std::uint64_t i = 0; i < 300; ++i) source.history.push_back(snap(i + 1, 1000 + i * 10));
  auto loaded = history::load_history_snapshots_raw(source, 0, kMax, 2048);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 300u);
  for (std::size_t i = 0; i < 300; ++i) EXPECT_EQ((*loaded)[i].sequence, i + 1);
  // The second page starts at the first page's oldest millisecond (1000 + 44 * 10).
  EXPECT_EQ(page_calls(source), (std::vector<std::string>{
                                    fmt::format("load_history_page(0,{},none,256)", kMax),
                                    fmt::format("load_history_page(0,{},1441,256)", kMax)}));

  FakeDataSource many;
  for (std::uint64_t i = 0; i < 1000; ++i) many.history.push_back(snap(i + 1, 1000 + i));
  // The limit of 10 decides when to stop asking for pages; it does not trim the result. One full
  // page already exceeds it, so all 256 rows come back, sequences 745 to 1000. Callers must expect
  // more rows than they asked for.
  auto newest = history::load_history_snapshots_raw(many, 0, kMax, 10);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 256u);
  EXPECT_EQ(newest->front().sequence, 745u);
  EXPECT_EQ(newest->back().sequence, 1000u);
  EXPECT_EQ(page_calls(many).size(), 1u);
}

TEST(HistoryLoading, NoRowIsLostAtAPageBoundary) {
  FakeDataSource source;
  // 100 newer snapshots, then 200 sharing one millisecond, then one a millisecond
  // before it: the first page ends inside the shared millisecond.
  for (std::uint64_t i = 0; i < 100; ++i) source.history.push_back(snap(1000 + i, 5000 + i));
  // With the extra copy added below, 201 rows share time 4000. The first page holds the 100 newer
  // rows and 156 of these, so the next page has to start inside the same millisecond to reach the
  // other 45.
  for (std::uint64_t i = 0; i < 200; ++i) source.history.push_back(snap(500 + i, 4000));
  source.history.push_back(snap(499, 3999));
  // A stored copy of one snapshot in the shared millisecond stays a copy.
  source.history.push_back(snap(699, 4000));
  auto loaded = history::load_history_snapshots_raw(source, 0, 10000, 2048);
  ASSERT_TRUE(loaded);
  // 100 newer + 201 shared + 1 older = 302. The second page brings 202 rows, of which 156 were
  // already loaded and 46 are new: 256 + 46 = 302. Dropping repeats by sequence alone would also
  // lose the stored copy of 699 and give 301.
  EXPECT_EQ(loaded->size(), 302u);
  EXPECT_EQ(loaded->front().sequence, 499u);
  auto quality = history::build_history_data_quality_report(*loaded, 0, 10000, 1);
  // Of the 201 rows at 4000, each one after the first counts as a duplicate, hence 200.
  EXPECT_EQ(quality.duplicate_timestamp_count, 200u);
}

TEST(HistoryLoading, EndsOnAnEmptyOrUnchangedPageAndPassesErrors) {
  FakeDataSource at_zero;
  // Two rows sit at time 0, the lowest possible value, and three rows don't fill a page, so one
  // request must be enough.
  at_zero.history = {snap(1, 0), snap(2, 0), snap(3, 5)};
  auto loaded = history::load_history_snapshots_raw(at_zero, 0, 10, 2048);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->size(), 3u);
  EXPECT_EQ(page_calls(at_zero).size(), 1u);

  // More than a page in one millisecond: the second page adds nothing and ends it.
  FakeDataSource crowded;
  // All rows share time 7, so the second request, bounded at 8, returns the same 256 rows. The
  // bound can't move lower while that millisecond fills a page; without a stop on a page that adds
  // nothing, the same request would repeat forever. The result stays at 256 of the 300 rows.
  for (std::uint64_t i = 0; i < 300; ++i) crowded.history.push_back(snap(i, 7));
  auto cut = history::load_history_snapshots_raw(crowded, 0, 10, 2048);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 256u);
  EXPECT_EQ(page_calls(crowded).size(), 2u);

  // A store failure must come back with its text unchanged, and not as an empty history, although
  // a matching row exists.
  for (const std::string error : {"engine lock poisoned", "persisted history store is not open"}) {
    FakeDataSource failing;
    failing.history = {snap(1, 1)};
    failing.errors["load_history_page"] = error;
    auto failed = history::load_history_snapshots_raw(failing, 0, 10, 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), error);
  }
}

TEST(HistoryLoading, BootKeyPrefersTheIdOverTheTime) {
  EXPECT_EQ(history::snapshot_boot_key(snap(1, 1, "A", 5)), "A");
  // Without an id the boot time becomes the key, as decimal text, so both kinds of key are
  // compared as strings.
  EXPECT_EQ(history::snapshot_boot_key(snap(1, 1, std::nullopt, 5)), "5");
  EXPECT_EQ(history::snapshot_boot_key(snap(1, 1)), std::nullopt);
}

// ---- Reboot diagnostics and shutdown cause ------------------------------------------

TEST(RebootDiagnostics, QueriesEveryTypeDropsLateEventsAndDuplicates) {
  FakeDataSource source;
  // Found by its own type and by the search for "system-wake-marker" (its message).
  source.events = {event("system-sleep-marker", 100, "diag-1", "before system-wake-marker"),
                   event("system-wake-marker", 200, "diag-2"), event("system-wake-marker", 900, "diag-3"),
                   event("tick-over-budget", 50, "", "slow"), event("tick-over-budget", 50, "", "slow")};
  // The recorded queries carry a start but no end, so the upper bound of 500 has to be applied to
  // the results afterwards. That is what removes the event at 900.
  auto events = history::load_reboot_diagnostics(source, 0, 500);
  ASSERT_TRUE(events);
  // Five events are stored and three remain: diag-3 is too late, diag-1 is matched by two searches
  // but kept once by its id, and the two events without an id have equal content and fold into
  // one. The rest is sorted by time: 50, 100, 200.
  ASSERT_EQ(events->size(), 3u);
  EXPECT_EQ((*events)[0].timestamp_millis, 50u);
  EXPECT_EQ((*events)[1].id, "diag-1");
  EXPECT_EQ((*events)[2].id, "diag-2");
  const auto calls = source.calls();
  // Each event type gets its own search. The limits differ by type: 256 for the first query and
  // 2048 for the last.
  ASSERT_EQ(calls.size(), 10u);
  EXPECT_EQ(calls.front(),
            "query_diagnostics(limit=256,level=none,subsystem=none,search=boot-session-observed,"
            "since=0,persisted=true)");
  EXPECT_EQ(calls.back(),
            "query_diagnostics(limit=2048,level=none,subsystem=none,search=tick-over-budget,since=0,"
            "persisted=true)");

  // One failing query fails the whole load, so a caller never takes partial diagnostics for a
  // complete set.
  source.errors["query_diagnostics"] = "engine lock poisoned";
  auto failed = history::load_reboot_diagnostics(source, 0, 500);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "engine lock poisoned");
}

TEST(RebootDiagnostics, ShutdownCauseFromEvents) {
  // A missing code is a valid outcome: the cause is still reported, with its detail text, when no
  // code can be read from it.
  struct Case {
    std::vector<DiagnosticsEvent> events;
    std::optional<std::string> code;
    std::string detail;
  };
  // The code is the trimmed text between the first colon and the next one or the end: "cause: -128
  // :x" gives "-128", while "x:  :y" has only blanks there and gives none. A panic marker has no
  // detail field here, so its code is the fixed word "panic" and its message serves as the detail.
  const std::vector<Case> cases = {
      {{event("system-previous-shutdown-cause", 10, "", "msg", {{"detail", "label: 5"}})}, "5", "label: 5"},
      {{event("system-previous-shutdown-cause", 10, "", "msg", {{"detail", "cause: -128 :x"}})},
       "-128",
       "cause: -128 :x"},
      {{event("system-previous-shutdown-cause", 10, "", "msg", {{"detail", "no colon"}})},
       std::nullopt,
       "no colon"},
      {{event("system-previous-shutdown-cause", 10, "", "msg", {{"detail", "x:  :y"}})}, std::nullopt, "x:  :y"},
      {{event("system-panic-marker", 10, "", "kernel panic")}, "panic", "kernel panic"},
      // The latest wins; on a tie the later in the list.
      {{event("system-panic-marker", 20, "", "p"),
        event("system-previous-shutdown-cause", 20, "", "s", {{"detail", "a:3"}}),
        event("system-panic-marker", 5, "", "old")},
       "3",
       "a:3"},
  };
  for (const auto& c : cases) {
    auto cause = history::extract_previous_shutdown_from_events(c.events, 0, 100);
    // Printing the detail names the failing row, since the loop gives no other hint of which case
    // was running.
    ASSERT_TRUE(cause) << c.detail;
    EXPECT_EQ(cause->source, "diagnostics");
    EXPECT_EQ(cause->code, c.code) << c.detail;
    EXPECT_EQ(cause->detail, c.detail);
  }
  // The range includes its end at 100, so the panic at 101 is one past it. The wake marker lies
  // inside the range but is not a kind of event that states a cause.
  const std::vector<DiagnosticsEvent> outside = {event("system-panic-marker", 101),
                                                 event("system-wake-marker", 50)};
  EXPECT_FALSE(history::extract_previous_shutdown_from_events(outside, 0, 100));
}

// ---- Reboot report -----------------------------------------------------------------

TEST(RebootReport, SessionsBoundariesAndWindows) {
  FakeDataSource source;
  // Large enough that going back an hour or half an hour from it stays above zero, so this test
  // exercises the windows without touching saturation.
  const std::uint64_t t = 10'000'000;
  source.history = {snap(1, t, "A"), snap(2, t + 10, "A"), snap(2, t + 10, "A"),  // a stored copy
                    snap(1, t + 100, "B"), snap(5, t + 200, "A")};
  // Seven entities on the first snapshot after the reboot, more than the five the boundary keeps.
  for (int i = 0; i < 7; ++i) source.history[3].entities.push_back(entity(std::to_string(i), 1));
  const std::uint64_t p = t + 10;  // the last snapshot before the first reboot
  source.events = {
      event("tick-over-budget", p - 5, "diag-1"),                      // an incident before P
      event("tick-over-budget", p + 5, "diag-2"),                      // after P: in neither list
      event("system-wake-marker", p + 5, "diag-3"),                    // a marker
      event("system-wake-marker", p - 1'800'000, "diag-4"),            // the window's first edge
      event("system-wake-marker", p - 1'800'001, "diag-5"),            // just outside
      event("system-panic-marker", p + 50, "diag-6", "kernel panic"),  // the cause of reboot 1
  };
  // The range starts at t, yet the report must still find the marker half an hour before P, which
  // lies outside the range. That works because diagnostics are loaded from an earlier start than
  // the snapshots.
  auto report = history::build_reboot_report(source, t, t + 1000);
  ASSERT_TRUE(report) << report.error();
  // The keys run A, B, A. Sessions are unbroken runs and not groups by key, so the return to A
  // opens a third session, and three sessions have two boundaries between them.
  EXPECT_EQ(report->session_count, 3u);
  EXPECT_EQ(report->boundary_count, 2u);
  // Three rows are stored for the first run, but the exact copy of sequence 2 is not counted
  // again.
  EXPECT_EQ(report->sessions[0].snapshot_count, 2u);
  EXPECT_EQ(report->sessions[0].boot_id, "A");
  EXPECT_EQ(report->sessions[2].first_sequence, 5u);
  const auto& first = report->boundaries[0];
  EXPECT_EQ(first.before_snapshot_millis, p);
  // From the last snapshot before the reboot, t + 10, to the first one after it, t + 100.
  EXPECT_EQ(first.gap_millis, 90u);
  // These snapshots carry no boot time, so the capture time of the first snapshot after the reboot
  // stands in for the moment of detection.
  EXPECT_EQ(first.reboot_detected_at_millis, t + 100);
  EXPECT_EQ(first.after_boot_id, "B");
  EXPECT_EQ(first.after_top_entities.size(), 5u);
  ASSERT_TRUE(first.previous_shutdown);
  EXPECT_EQ(first.previous_shutdown->code, "panic");
  // Markers come out oldest first. The event at exactly P - 1,800,000 is in and the one a
  // millisecond earlier is out, so the window includes its first edge. The panic event appears
  // here as well as being the shutdown cause: one use does not consume it.
  std::vector<std::string> markers;
  for (const auto& m : first.correlated_markers) markers.push_back(fmt::format("{}@{}", m.event_type, m.timestamp_millis));
  EXPECT_EQ(markers, (std::vector<std::string>{fmt::format("system-wake-marker@{}", p - 1'800'000),
                                               fmt::format("system-wake-marker@{}", p + 5),
                                               fmt::format("system-panic-marker@{}", p + 50)}));
  // Incidents have to come before the last snapshot of the old session. The budget event at P + 5
  // falls between the two snapshots and is left out, while the marker at the same time is kept
  // above.
  ASSERT_EQ(first.pre_reboot_incidents.size(), 1u);
  EXPECT_EQ(first.pre_reboot_incidents[0].timestamp_millis, p - 5);
  // The diagnostics start an hour before the range.
  EXPECT_NE(source.calls().back().find(fmt::format("since={}", t - 3'600'000)), std::string::npos);
}

TEST(RebootReport, RecordedCauseWinsAndBootTimesKeyWithoutIds) {
  FakeDataSource source;
  source.history = {snap(1, 100, std::nullopt, 10), snap(2, 200, std::nullopt, 11)};
  // Both sources offer a cause at time 150: this one recorded on the later snapshot and the panic
  // event below. The source name "host" shows which one was taken.
  source.history[1].host.boot_session->previous_shutdown = RebootCauseSnapshot{"host", "3", "power", 150};
  source.events = {event("system-panic-marker", 150, "diag-1")};
  auto report = history::build_reboot_report(source, 0, 1000);
  ASSERT_TRUE(report);
  ASSERT_EQ(report->boundary_count, 1u);
  EXPECT_EQ(report->boundaries[0].previous_shutdown->source, "host");
  // The boot time 11 is known here, so it is used in place of the capture time 200.
  EXPECT_EQ(report->boundaries[0].reboot_detected_at_millis, 11u);
  // Saturation at both ends of the diagnostics window.
  source.clear_calls();
  // In unsigned arithmetic, 0 minus an hour would wrap to a huge start and exclude nearly every
  // event. The recorded start must stay 0, and extending an end of kMax must not wrap either.
  ASSERT_TRUE(history::build_reboot_report(source, 0, kMax));
  EXPECT_NE(source.calls().back().find("since=0,"), std::string::npos);
}

TEST(RebootReport, FailuresAndEmptyRange) {
  FakeDataSource empty;
  auto none = history::build_reboot_report(empty, 0, 10);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), history::kNoRebootSnapshots);

  FakeDataSource no_boot;
  // Snapshots without any boot key are still usable history: they form one session with no id.
  // Only a range without snapshots is an error.
  no_boot.history = {snap(1, 1), snap(2, 2)};
  auto one = history::build_reboot_report(no_boot, 0, 10);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->session_count, 1u);
  EXPECT_EQ(one->sessions[0].boot_id, std::nullopt);

  // The diagnostics are needed even when there is no boundary, so their failure fails the report
  // and does not yield one without markers.
  no_boot.errors["query_diagnostics"] = "persisted history store is not open";
  auto failed = history::build_reboot_report(no_boot, 0, 10);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "persisted history store is not open");
}

// ---- Snapshot diff -----------------------------------------------------------------

TEST(SnapshotDiff, SignedTexts) {
  // One decimal place, with a plus sign added for positive values: 2.26 rounds to +2.3. Zero
  // carries no sign.
  EXPECT_EQ(history::format_signed_decimal(2.26, "%"), "+2.3%");
  EXPECT_EQ(history::format_signed_decimal(-3, "%"), "-3.0%");
  EXPECT_EQ(history::format_signed_decimal(0, "%"), "0.0%");

  struct Case {
    double memory_before, memory_after, wakeups_delta;
    std::string memory, wakeups;
  };
  // Host memory is a whole byte count, so only whole deltas reach the memory text.
  const std::vector<Case> cases = {{2000, 464, -12.6, "-1.50 KB", "-13/s"}, {7, 7, 0, "0 B", "0/s"}};
  // In the first case 464 - 2000 = -1536 bytes, and 1536 / 1024 gives -1.50 KB. The wakeup rate
  // before is left at its default, so the later value is itself the delta, and -12.6 rounds to
  // -13.
  for (const auto& c : cases) {
    SystemSnapshot before = snap(1, 1);
    SystemSnapshot after = snap(2, 2);
    before.host.memory_used_bytes = static_cast<std::uint64_t>(c.memory_before);
    after.host.memory_used_bytes = static_cast<std::uint64_t>(c.memory_after);
    after.host.wakeups_per_second = static_cast<float>(c.wakeups_delta);
    auto report = history::build_snapshot_diff_report_with_diagnostics(before, after, {}, 5, {});
    // The comma after the memory text and the space after the wakeups text are part of the search,
    // so a longer unit or extra characters can't pass as a match.
    EXPECT_NE(report.summary.host_summary.find("memory " + c.memory + ","), std::string::npos)
        << report.summary.host_summary;
    EXPECT_NE(report.summary.host_summary.find("wakeups " + c.wakeups + " "), std::string::npos)
        << report.summary.host_summary;
  }
}

TEST(SnapshotDiff, EntitiesAppearDisappearAndOrder) {
  // Both sides share boot id A and differ just in boot time, 5 against 6. That alone counts as a
  // crossing, so the diff checks more than the boot key, which would be "A" on both sides.
  SystemSnapshot before = snap(1, 1000, "A", 5);
  SystemSnapshot after = snap(2, 2000, "A", 6);
  before.entities = {entity("gone", 4), entity("both", 1, 1), entity("dup", 1), entity("dup", 9)};
  after.entities = {entity("both", 3, 9), entity("new", 2), entity("dup", 7)};
  auto report = history::build_snapshot_diff_report_with_diagnostics(before, after, {}, 10, {});
  EXPECT_TRUE(report.crossed_boot_boundary);
  EXPECT_TRUE(report.summary.host_summary.starts_with("Crossed a reboot boundary. "));
  std::vector<std::string> order;
  for (const auto& d : report.entities) order.push_back(d.entity_id);
  // |friction|: gone 4, both 2 (wakeups 8), new 2 (wakeups 0), dup 2 (the later before copy: 9 -> 7).
  EXPECT_EQ(order, (std::vector<std::string>{"gone", "both", "dup", "new"}));
  // An entity missing before takes its name from the later snapshot, and without an earlier value
  // there is no base for a percentage.
  const auto& appeared = report.entities[3];
  EXPECT_FALSE(appeared.before_present);
  EXPECT_EQ(appeared.display_name, "name-new");
  EXPECT_FALSE(appeared.friction.percent_change);
  // "both" and "dup" exist on both sides and count as changed, "new" appeared and "gone"
  // disappeared. The largest shift is the first entry of the ordered list, with the friction delta
  // signed: 0 - 4 = -4.0.
  EXPECT_EQ(report.summary.entity_summary,
            "2 changed, 1 appeared, 1 disappeared. Largest shift: name-gone (friction -4.0).");

  // A limit of 0 is raised to 1. The summary counts just the entities that made the list, so with
  // "gone" alone it reports 0 changed and 0 appeared.
  auto one = history::build_snapshot_diff_report_with_diagnostics(before, after, {}, 0, {});
  ASSERT_EQ(one.entities.size(), 1u);
  EXPECT_TRUE(one.summary.entity_summary.starts_with("0 changed, 0 appeared, 1 disappeared."));

  // Ids given by the caller are not cut by the limit of 1. "nowhere" is on neither side and yields
  // nothing, while "new" yields one entry for each mention, hence 2.
  const std::vector<std::string> ids = {"new", "nowhere", "new"};
  auto requested = history::build_snapshot_diff_report_with_diagnostics(before, after, ids, 1, {});
  EXPECT_EQ(requested.entities.size(), 2u);
  const std::vector<std::string> unknown = {"nowhere"};
  auto nothing = history::build_snapshot_diff_report_with_diagnostics(before, after, unknown, 1, {});
  EXPECT_TRUE(nothing.entities.empty());
  EXPECT_EQ(nothing.summary.entity_summary, "No entity deltas were available for the selected window.");
}

TEST(SnapshotDiff, SelfDiffAndShutdownWindow) {
  // The same snapshot is passed as both sides, so the deltas are zero and what remains is how zero
  // cases are reported.
  SystemSnapshot only = snap(1, 10'000'000);
  only.host.cpu_percent = 0;
  only.host.memory_used_bytes = 100;
  only.entities = {entity("a", 2)};
  // Four and six minutes after the snapshot. The first event is accepted as the shutdown cause and
  // the second is not, so the window reaches past the capture time but ends before six minutes.
  const std::vector<DiagnosticsEvent> four = {event("system-panic-marker", 10'000'000 + 240'000)};
  const std::vector<DiagnosticsEvent> six = {event("system-panic-marker", 10'000'000 + 360'000)};
  auto report = history::build_snapshot_diff_report_with_diagnostics(only, only, {}, 5, four);
  EXPECT_FALSE(report.crossed_boot_boundary);
  // A percentage needs a base other than zero: CPU at 0 has no percent change, while memory at 100
  // on both sides has one of exactly 0.0.
  EXPECT_FALSE(report.host.at("cpu_percent").percent_change);
  EXPECT_EQ(report.host.at("memory_used_bytes").percent_change, 0.0);
  // An entity present on both sides counts as changed even when its values are equal.
  EXPECT_TRUE(report.summary.entity_summary.starts_with("1 changed,"));
  ASSERT_TRUE(report.before_previous_shutdown);
  EXPECT_EQ(report.before_previous_shutdown->code, "panic");
  EXPECT_FALSE(history::build_snapshot_diff_report_with_diagnostics(only, only, {}, 5, six)
                   .before_previous_shutdown);
}

TEST(SnapshotDiff, ByTimePicksTheNearestAndPassesErrors) {
  FakeDataSource source;
  source.history = {snap(1, 100), snap(2, 150), snap(3, 200), snap(4, 250), snap(9, 250), snap(5, 300)};
  // The two snapshots at 250 are told apart by CPU alone, 10 for the first and 20 for the second,
  // so the host value in the output reveals which was picked.
  source.history[3].host.cpu_percent = 10;
  source.history[4].host.cpu_percent = 20;
  // The before target lies later than the after target. The page request must order them, as 140
  // to 290, but the diff keeps the caller's direction: 290 picks 250 as before and 140 picks 150
  // as after. The snapshot at 300 is nearer to 290, yet it is outside the requested range.
  auto text = history::diff_snapshots_json(source, 290, 140, {}, 5);
  ASSERT_TRUE(text) << text.error();
  const auto json = nlohmann::json::parse(*text);
  EXPECT_EQ(json["before_snapshot_millis"], 250);
  EXPECT_EQ(json["after_snapshot_millis"], 150);
  // No colon is followed by a space, which shows the text is compact JSON without indentation.
  EXPECT_EQ(text->find(": "), std::string::npos);
  EXPECT_EQ(page_calls(source), (std::vector<std::string>{"load_history_page(140,290,none,512)"}));
  // Two snapshots equally near: the first of the page wins.
  EXPECT_EQ(json["host"]["cpu_percent"]["before"], 10.0);

  FakeDataSource empty;
  auto none = history::diff_snapshots_json(empty, 1, 2, {}, 5);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), history::kNoComparisonSnapshots);
  // With snapshots present, the diagnostics lookup comes into play, and its error replaces the
  // whole result.
  source.errors["query_diagnostics"] = "engine lock poisoned";
  EXPECT_EQ(history::diff_snapshots_json(source, 1, 400, {}, 5).error(), "engine lock poisoned");
}

TEST(SnapshotDiff, InvestigationDiffAndEntities) {
  std::vector<std::string> caveats;
  const SystemSnapshot current = snap(9, 900);
  EXPECT_FALSE(history::investigation_history_diff(current, {}, {}, 5, {}, caveats));
  // Two identical rows amount to one snapshot, so this takes the single-snapshot path and not the
  // comparison. Each refusal appends its own caveat to the caller's list, which is never cleared
  // here.
  const std::vector<SystemSnapshot> copies = {snap(1, 100), snap(1, 100)};
  EXPECT_FALSE(history::investigation_history_diff(current, copies, {}, 5, {}, caveats));
  EXPECT_EQ(caveats, (std::vector<std::string>{std::string(history::kNoInvestigationSnapshots),
                                               std::string(history::kSingleInvestigationSnapshot)}));
  // Stored newest first, so the function must not depend on the order of its input. The after side
  // is the current snapshot at 900, not a stored one, and a successful diff adds no caveat.
  const std::vector<SystemSnapshot> backwards = {snap(2, 200), snap(1, 100)};
  auto diff = history::investigation_history_diff(current, backwards, {}, 5, {}, caveats);
  ASSERT_TRUE(diff);
  EXPECT_EQ(diff->after_snapshot_millis, 900u);
  EXPECT_EQ(caveats.size(), 2u);

  // Alerted entities come first, then live ones by falling friction. The empty id is skipped and
  // "x" is kept although it is not among the live entities: mid, x, then high with friction 5
  // fills the limit of 3. A limit of 0 is raised to 1.
  SystemSnapshot live = snap(1, 1);
  live.entities = {entity("low", 1), entity("high", 5), entity("mid", 3)};
  halvern_mcp::HostAlert alert;
  alert.entity_ids = {"", "mid", "x"};
  const std::vector<halvern_mcp::HostAlert> alerts = {alert};
  EXPECT_EQ(history::select_investigation_entity_ids(live, {}, alerts, 3),
            (std::vector<std::string>{"mid", "x", "high"}));
  EXPECT_EQ(history::select_investigation_entity_ids(live, {}, {}, 0), (std::vector<std::string>{"high"}));
  // A usable list from the caller replaces the automatic choice: alerts and live entities don't
  // fill the remaining four places. Empty ids are dropped and repeated ones merged.
  const std::vector<std::string> requested = {"", "a", "a"};
  EXPECT_EQ(history::select_investigation_entity_ids(live, requested, alerts, 5),
            (std::vector<std::string>{"a"}));
}

// ---- Data quality ------------------------------------------------------------------

TEST(HistoryDataQuality, EdgeCases) {
  // The gap threshold is three intervals, and a gap must exceed it: with 10000, a step of 30000
  // passes and 30001 counts. An interval of 0 is treated as 1, so the threshold is 3 and a step of
  // 4 is a gap. A step of a full hour is critical on its own, even when a large interval keeps the
  // gap count at 0.
  struct Case {
    std::string name;
    std::vector<SystemSnapshot> snapshots;
    std::uint64_t interval;
    SeverityBand severity;
    std::uint64_t gaps, duplicates, regressions, resets, boundaries;
  };
  // Sequences rise while the time stands still, so duplicates are the sole finding. 64 rows give
  // 63 duplicates and a warning; one more row gives 64 and turns the report critical.
  const auto same_time = [](int count) {
    std::vector<SystemSnapshot> out;
    for (int i = 0; i < count; ++i) out.push_back(snap(static_cast<std::uint64_t>(i), 500));
    return out;
  };
  // A falling sequence is either a reset or a regression. Drops to 5 or 1 are read as a new
  // stream, as is a drop across a change of boot key, and a reset alone stays at Info. Drops such
  // as 20 to 15 or 10 to 7 within one boot are regressions and critical. Duplicate times need not
  // be adjacent, a step back in time is not a gap, and going from a boot key to none counts as a
  // boundary while none to none does not.
  const std::vector<Case> cases = {
      {"empty", {}, 10000, SeverityBand::Critical, 0, 0, 0, 0, 0},
      {"one", {snap(1, 1)}, 10000, SeverityBand::Warning, 0, 0, 0, 0, 0},
      {"exactly the threshold", {snap(1, 0), snap(2, 30000)}, 10000, SeverityBand::Info, 0, 0, 0, 0, 0},
      {"one past it", {snap(1, 0), snap(2, 30001)}, 10000, SeverityBand::Warning, 1, 0, 0, 0, 0},
      {"reset across a gap", {snap(5, 0), snap(1, 40000)}, 10000, SeverityBand::Warning, 1, 0, 0, 1, 0},
      // Every engine start counts from 1 again; the store keeps every fifth snapshot.
      {"restart after a short pause", {snap(5, 0), snap(10, 10000), snap(5, 20000), snap(10, 30000)},
       10000, SeverityBand::Info, 0, 0, 0, 1, 0},
      {"counting again from 1", {snap(5, 0), snap(1, 10000)}, 10000, SeverityBand::Info, 0, 0, 0, 1, 0},
      // The first run's first write was deferred and stored out of turn (its third); its
      // successor stores its fifth as usual.
      {"restart after a deferred first write", {snap(3, 0), snap(8, 10000), snap(5, 20000), snap(10, 30000)},
       10000, SeverityBand::Info, 0, 0, 0, 1, 0},
      {"restart across a reboot", {snap(5, 0, "A"), snap(10, 10000, "A"), snap(8, 20000, "B")}, 10000,
       SeverityBand::Info, 0, 0, 0, 1, 1},
      {"regression inside one stream", {snap(10, 0), snap(20, 10000), snap(15, 20000)}, 10000,
       SeverityBand::Critical, 0, 0, 1, 0, 0},
      {"regression inside one boot session", {snap(10, 0, "A"), snap(20, 10000, "A"), snap(15, 20000, "A")},
       10000, SeverityBand::Critical, 0, 0, 1, 0, 0},
      {"regression after a restart",
       {snap(50, 0), snap(60, 10000), snap(5, 20000), snap(10, 30000), snap(7, 40000)}, 10000,
       SeverityBand::Critical, 0, 0, 1, 1, 0},
      {"hour gap", {snap(1, 0), snap(2, 3600000)}, 10000000, SeverityBand::Critical, 0, 0, 0, 0, 0},
      {"under an hour", {snap(1, 0), snap(2, 3599999)}, 10000000, SeverityBand::Info, 0, 0, 0, 0, 0},
      {"64 at one time", same_time(64), 1, SeverityBand::Warning, 0, 63, 0, 0, 0},
      {"65 at one time", same_time(65), 1, SeverityBand::Critical, 0, 64, 0, 0, 0},
      {"two pairs apart", {snap(1, 1), snap(2, 2), snap(3, 1), snap(4, 2)}, 10, SeverityBand::Warning, 0, 2, 0, 0, 0},
      {"backwards time", {snap(1, 100000), snap(2, 0), snap(3, 1)}, 1, SeverityBand::Info, 0, 0, 0, 0, 0},
      {"boot keys", {snap(1, 0, "A"), snap(2, 1, "B"), snap(3, 2), snap(4, 3)}, 10, SeverityBand::Info, 0, 0, 0, 0, 2},
      {"interval 0", {snap(1, 0), snap(2, 4)}, 0, SeverityBand::Warning, 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The range is the same for every case although the hour cases hold rows far beyond it: the
    // builder takes the rows as given and does not filter them.
    auto r = history::build_history_data_quality_report(c.snapshots, 0, 100000, c.interval);
    EXPECT_EQ(r.severity, c.severity) << c.name;
    EXPECT_EQ(r.gap_count, c.gaps) << c.name;
    EXPECT_EQ(r.duplicate_timestamp_count, c.duplicates) << c.name;
    EXPECT_EQ(r.sequence_regression_count, c.regressions) << c.name;
    EXPECT_EQ(r.sequence_reset_count, c.resets) << c.name;
    EXPECT_EQ(r.boot_boundary_count, c.boundaries) << c.name;
  }
}

TEST(HistoryDataQuality, TextsAndCoverage) {
  // The summary wording follows the severity. An empty window is critical and leads with
  // regressions, a warning lists duplicates and resets, and Info says that no ordering issues were
  // detected.
  auto empty = history::build_history_data_quality_report({}, 0, 10, 1);
  EXPECT_FALSE(empty.oldest_millis);
  EXPECT_EQ(empty.summary, "0 snapshots sampled; 0 in-stream sequence regression(s), 0 gap(s), largest gap 0 ms.");
  EXPECT_EQ(empty.recommendations.size(), 1u);
  const std::vector<SystemSnapshot> one = {snap(1, 5)};
  auto single = history::build_history_data_quality_report(one, 0, 10, 1);
  EXPECT_EQ(single.summary, "1 snapshots sampled; 0 gap(s), 0 duplicate timestamp(s), 0 sequence reset(s), largest gap 0 ms.");
  // A single snapshot is a warning, but nothing specific was found, so the list falls back to the
  // general sentence.
  EXPECT_EQ(single.recommendations,
            (std::vector<std::string>{"History ordering and coverage look healthy for this window."}));
  const std::vector<SystemSnapshot> gap = {snap(1, 0), snap(2, 30001)};
  // A range from 0 to 0 has no length to divide by, and the coverage is reported as 0.0. Below,
  // rows spanning 30001 ms in a range of 10 are capped at 1.0, and three times kMax saturates at
  // kMax.
  auto gapped = history::build_history_data_quality_report(gap, 0, 0, 10000);
  EXPECT_EQ(gapped.recommendations.front(), "Investigate 1 history coverage gap(s) above 30.0 s.");
  EXPECT_EQ(gapped.coverage_ratio, 0.0);
  EXPECT_EQ(history::build_history_data_quality_report(gap, 0, 10, 10000).coverage_ratio, 1.0);
  EXPECT_EQ(history::build_history_data_quality_report(gap, 0, 10, kMax).gap_threshold_millis, kMax);

  // A restart is told as a reset, never as a regression.
  const std::vector<SystemSnapshot> restarted = {snap(5, 0), snap(10, 10000), snap(5, 20000)};
  // The drop from 10 to 5 is a reset, which leaves the severity at Info. The summary therefore
  // reports no ordering issues, and just the recommendation mentions the restart.
  auto restart = history::build_history_data_quality_report(restarted, 0, 20000, 10000);
  EXPECT_EQ(restart.summary, "3 snapshots sampled; largest gap 10.0 s; no ordering issues detected.");
  EXPECT_EQ(restart.recommendations,
            (std::vector<std::string>{
                "Sequence numbers reset where a new history stream began, which usually indicates an "
                "engine restart or a reboot; correlate with engine diagnostics before treating it as "
                "corruption."}));
  const std::vector<SystemSnapshot> regressed = {snap(10, 0), snap(20, 10000), snap(15, 20000)};
  EXPECT_EQ(history::build_history_data_quality_report(regressed, 0, 20000, 10000).recommendations,
            (std::vector<std::string>{
                "Sequence numbers regressed inside a continuous history stream; audit writer ordering "
                "and flush concurrency."}));
}

// ---- Efficiency and store health ---------------------------------------------------

DiagnosticsEvent maintenance(std::string checkpointed, std::string wal) {
  // The fixed time 77 shows up in the status texts. Both values are passed as text, which lets the
  // cases feed in malformed numbers.
  return event("history-maintained", 77, "", "m", {{"checkpointed", checkpointed}, {"wal_bytes_after", wal}});
}

TEST(HistoryEfficiency, PressuresEstimatesAndCheckpoint) {
  // The clock has to outlive the scope that installs it. Locals are destroyed in reverse order, so
  // it must be declared first.
  halvern_platform::ManualClock clock;
  clock.set_realtime(std::chrono::milliseconds(5000));
  halvern_time::ScopedClock use(clock);

  // The window is 120000 ms, or 2 minutes: 10 rows make 5 per minute, 10240 / 10 gives 1024 bytes
  // per row, and 5 * 1024 gives 5120 bytes per minute. The WAL was modified at 6000, after the
  // clock's 5000, so its age must be held at 0 and not wrap.
  HistorySummaryResponse summary;
  summary.oldest_millis = 0;
  summary.newest_millis = 120000;
  summary.range_count = 10;
  summary.snapshot_count = 10;
  summary.store_bytes = 10240;
  summary.wal_bytes = 100;
  summary.wal_modified_millis = 6000;
  auto r = history::build_history_efficiency_diagnostics(summary, {});
  EXPECT_EQ(r.window_millis, 120000u);
  EXPECT_DOUBLE_EQ(r.write_rate_per_minute, 5.0);
  EXPECT_EQ(r.average_snapshot_bytes, 1024u);
  EXPECT_DOUBLE_EQ(r.estimated_bytes_per_minute, 5120.0);
  EXPECT_EQ(r.wal_age_millis, 0u);
  EXPECT_EQ(r.checkpoint_status, "No checkpoint event found in the selected diagnostics window.");
  EXPECT_EQ(r.recommendations.size(), 1u);  // the WAL is not empty
  EXPECT_EQ(r.severity, SeverityBand::Info);
  EXPECT_EQ(r.summary, "5.0 persisted sample(s)/min, average snapshot 1.00 KB, DB pressure 0%, WAL pressure 0%.");

  struct Case {
    std::vector<DiagnosticsEvent> events;
    std::string status;
  };
  // The checkpoint flag ignores case but accepts just "true", so "yes" counts as no checkpoint.
  // The size may carry a plus sign; a negative or empty one is unknown. In the last case other
  // event types are skipped and the first maintenance event in the list decides, even though a
  // later one reports a checkpoint.
  const std::vector<Case> cases = {
      {{maintenance("TRUE", "0")}, "Checkpointed at 77; WAL after maintenance 0 B."},
      {{maintenance("true", "+2048")}, "Checkpointed at 77; WAL after maintenance 2.00 KB."},
      {{maintenance("true", "-5")}, "Checkpointed at 77; WAL after maintenance unknown."},
      {{maintenance("true", "")}, "Checkpointed at 77; WAL after maintenance unknown."},
      {{maintenance("yes", "0")}, "Maintenance ran at 77 but did not report a checkpoint."},
      {{event("other", 1), maintenance("false", "0"), maintenance("true", "0")},
       "Maintenance ran at 77 but did not report a checkpoint."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(history::build_history_efficiency_diagnostics(summary, c.events).checkpoint_status, c.status);
  }

  // Oldest and newest are equal, so there is no time to derive a rate from and no estimate of when
  // the store fills up. An empty WAL removes the one recommendation seen above, and without a
  // modification time there is no age.
  HistorySummaryResponse flat;
  flat.oldest_millis = flat.newest_millis = 10;
  flat.wal_bytes = 0;
  auto idle = history::build_history_efficiency_diagnostics(flat, {});
  EXPECT_EQ(idle.window_millis, 0u);
  EXPECT_FALSE(idle.estimated_minutes_to_store_warning);
  EXPECT_TRUE(idle.recommendations.empty());
  EXPECT_FALSE(idle.wal_age_millis);

  // 536870912 bytes is 512 MB, exactly the critical limit, and one byte less is a warning. At the
  // limit the time left is 0.0 even though no write rate is known.
  flat.store_bytes = 536870912;
  auto full = history::build_history_efficiency_diagnostics(flat, {});
  EXPECT_EQ(full.severity, SeverityBand::Critical);
  EXPECT_EQ(full.estimated_minutes_to_store_warning, 0.0);
  flat.store_bytes = 536870911;
  EXPECT_EQ(history::build_history_efficiency_diagnostics(flat, {}).severity, SeverityBand::Warning);
  // With the size back at 0, the snapshot count alone drives the severity: 5000 is critical, and
  // 2400 is a warning with its own recommendation.
  flat.store_bytes = 0;
  flat.snapshot_count = 5000;
  EXPECT_EQ(history::build_history_efficiency_diagnostics(flat, {}).severity, SeverityBand::Critical);
  flat.snapshot_count = 2400;
  auto soft = history::build_history_efficiency_diagnostics(flat, {});
  EXPECT_EQ(soft.severity, SeverityBand::Warning);
  EXPECT_EQ(soft.recommendations.back(),
            "Persisted snapshot count is approaching its soft cap; reduce write cadence or trim older samples.");
}

TEST(HistoryStoreHealth, BandsRecommendationsAndPassThrough) {
  HistorySummaryResponse summary;
  summary.store_bytes = 536870912;
  summary.snapshot_count = 3;
  // No data-quality report is passed, so the severity here comes from the store figures alone. The
  // summary struct itself is handed through unchanged as the range.
  auto health = history::build_history_store_health(summary, {event("history-maintained", 5)}, std::nullopt);
  EXPECT_EQ(health.severity, SeverityBand::Critical);  // the efficiency's store pressure is 100
  EXPECT_EQ(health.recommendations.front(),
            "Trim persisted history more aggressively or shorten the default retention window.");
  EXPECT_EQ(health.summary, "512.00 MB DB, 0 B WAL, 3 persisted snapshots, 0 quarantined rows.");
  EXPECT_EQ(health.recent_history_events.size(), 1u);
  EXPECT_EQ(health.range, summary);
  EXPECT_EQ(health.thresholds.at("critical_quarantine_count"), 256u);

  HistorySummaryResponse quiet;
  // Quarantined rows alone can make the store critical, and the limit is inclusive: 256 is enough.
  quiet.quarantine_count = 256;
  EXPECT_EQ(history::build_history_store_health(quiet, {}, std::nullopt).severity, SeverityBand::Critical);

  const std::vector<SystemSnapshot> healthy = {snap(1, 0), snap(2, 1)};
  const std::vector<SystemSnapshot> single = {snap(1, 0)};
  auto info = history::build_history_data_quality_report(healthy, 0, 1, 1);
  auto warning = history::build_history_data_quality_report(single, 0, 1, 1);
  // A data-quality report at Info adds no recommendations, while one at Warning raises the overall
  // severity and passes its own list on, even when that list is just the general sentence.
  EXPECT_TRUE(history::build_history_store_health({}, {}, info).recommendations.empty());
  auto warned = history::build_history_store_health({}, {}, warning);
  EXPECT_EQ(warned.severity, SeverityBand::Warning);
  EXPECT_EQ(warned.recommendations,
            (std::vector<std::string>{"History ordering and coverage look healthy for this window."}));
  ASSERT_TRUE(warned.data_quality);
}

}  // namespace
