// The investigation bundle over the fake data source: its window, its reads in order,
// its sections and the caveats that stand in for every read that fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/mcp/reports/history.h"
#include "halvern/mcp/reports/snapshot_findings.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/tools/decode.h"
#include "halvern/mcp/tools/investigation.h"
#include "halvern/model/json_parse.h"
#include "halvern/model/testing/snapshot_fixtures.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_model::Json;
using testing::FakeDataSource;
namespace bundle = tools::investigation;

// Snapshot and event times are counted in milliseconds, so each window below is built by adding or
// subtracting multiples of this.
constexpr std::uint64_t kMinute = 60'000;
// Expected whenever the page read yields no snapshot, whether the store was empty or the read
// failed. The fixture starts with no stored history, so most tests see this caveat.
constexpr const char* kNoHistory = "No persisted snapshots were available inside the investigation window.";

// ---- The window -----------------------------------------------------------------------

struct WindowCase {
  const char* name;
  // Raw JSON as a client would send it. The test decodes it first, so a row also depends on how
  // absent fields are decoded.
  Json arguments;
  // Start, end and length in whole minutes, in the order the rows list them.
  bundle::InvestigationWindow expected;
};

TEST(InvestigationWindow, FromTheArgumentsAndTheCaptureTime) {
  // Not a whole number of minutes: c / kMinute rounds down to 29,416,666, the length the
  // saturating row expects.
  constexpr std::uint64_t c = 1'765'000'000'000ull;
  // Three rows hide some arithmetic. A start 150,000 ms back is 2.5 minutes and reports 2. An end
  // at 100 with the default 30 minutes would start 1,799,900 ms before zero, so the start stops at
  // 0 and the 100 ms span, zero whole minutes, is raised to 1. The largest minute count times
  // 60,000 does not fit in 64 bits; it has to stick at the top instead of wrapping, or the start
  // would land at an arbitrary time instead of 0.
  const std::vector<WindowCase> cases = {
      {"no arguments: 30 minutes before the capture", Json::object(), {c - 30 * kMinute, c, 30}},
      {"only a start ends at the capture", {{"start_millis", c - 90 * kMinute}}, {c - 90 * kMinute, c, 90}},
      {"a start wins over the minutes", {{"start_millis", c - 3 * kMinute}, {"window_minutes", 50}},
       {c - 3 * kMinute, c, 3}},
      {"a reversed pair is swapped", {{"start_millis", c}, {"end_millis", c - 2 * kMinute}}, {c - 2 * kMinute, c, 2}},
      {"0 minutes is one minute", {{"window_minutes", 0}}, {c - kMinute, c, 1}},
      {"equal ends report one minute", {{"start_millis", c - 5}, {"end_millis", c - 5}}, {c - 5, c - 5, 1}},
      {"minutes are whole, rounded down", {{"start_millis", c - 150'000}}, {c - 150'000, c, 2}},
      {"a start before the epoch becomes 0", {{"end_millis", 100}}, {0, 100, 1}},
      {"the product saturates", {{"window_minutes", std::numeric_limits<std::uint64_t>::max()}}, {0, c, c / kMinute}},
  };
  for (const auto& test : cases) {
    // Decoding goes through the tool's own argument type, so the rows cover its defaults as well
    // as the window arithmetic.
    auto args = tools::decode_tool_args<bundle::tool_investigation_bundle::Args>(test.arguments);
    // A fatal check, because the next line dereferences the result.
    ASSERT_TRUE(args) << test.name;
    EXPECT_EQ(bundle::investigation_window(*args, c), test.expected) << test.name;
  }
}

// A snapshot's identity here is its sequence and its time together: (2, 10) stays beside (1, 10)
// because the sequence differs, and (2, 20) stays beside (2, 10) because the time does. Seven
// entries shrink to four.
TEST(InvestigationWindow, CollapsesRunsOfTheSameStoredSnapshot) {
  const auto at = [](std::uint64_t sequence, std::uint64_t time) {
    halvern_model::SystemSnapshot s;
    s.sequence = sequence;
    s.captured_at_millis = time;
    return s;
  };
  std::vector<halvern_model::SystemSnapshot> snapshots = {at(1, 10), at(1, 10), at(2, 10), at(2, 20),
                                                          at(2, 20), at(2, 20), at(1, 10)};
  bundle::collapse_repeated_snapshots(snapshots);
  // Reduced to the two identifying fields, so the comparison ignores the rest of each snapshot.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
  for (const auto& s : snapshots) kept.emplace_back(s.sequence, s.captured_at_millis);
  // Only neighbours collapse; the same snapshot later on is kept.
  EXPECT_EQ(kept, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 10}, {2, 10}, {2, 20}, {1, 10}}));
}

// ---- The tool -----------------------------------------------------------------------

DiagnosticsEvent event_at(std::string id, std::uint64_t time) {
  // Id and time are the fields the ordering and window checks depend on; level and subsystem keep
  // their defaults.
  DiagnosticsEvent event;
  event.id = std::move(id);
  event.timestamp_millis = time;
  event.event_type = "probe";
  event.message = "probe event";
  return event;
}

// GoogleTest builds a new fixture for each test, so call logs, injected errors and stored history
// do not carry over. The tests keep their own handle on the source and change it after the server
// was built, which is how they steer what the tool reads.
class InvestigationBundle : public ::testing::Test {
 protected:
  InvestigationBundle() {
    source->snapshot = halvern_model::testing::make_snapshot(6, 2);
    // Time in these tests is the live snapshot's capture time, not the wall clock, so expected
    // windows can be computed exactly.
    now = source->snapshot.captured_at_millis;
  }

  // Runs the tool and parses its structured content. Three outcomes count as failures: a request
  // error, a result flagged as an error, and content that does not parse. The checks are EXPECT
  // because GoogleTest's fatal ASSERT macros need a function returning void; a failed call yields
  // an empty Json instead.
  Json bundle_of(const Json& arguments) {
    auto outcome = server.tool_investigation_bundle(arguments);
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return Json();
    EXPECT_FALSE(outcome->is_error) << outcome->text;
    auto report = halvern_model::parse_json_limited(outcome->structured_content);
    EXPECT_TRUE(report) << outcome->text;
    return report ? *report : Json();
  }

  // A copy of the live snapshot under another sequence and time, so stored points hold the same
  // entities and differ just in their identity.
  halvern_model::SystemSnapshot stored(std::uint64_t sequence, std::uint64_t time) const {
    auto s = source->snapshot;
    s.sequence = sequence;
    s.captured_at_millis = time;
    return s;
  }

  // Must be declared before the server: members are initialized in declaration order, and the
  // server's initializer uses this pointer.
  std::shared_ptr<FakeDataSource> source = std::make_shared<FakeDataSource>();
  HalvernMcpServer server{source};
  std::uint64_t now = 0;
};

TEST_F(InvestigationBundle, NoArgumentsReadsTheLastHalfHourInOrder) {
  const auto report = bundle_of(Json::object());
  const std::string start = std::to_string(now - 30 * kMinute);
  const std::string window = start + "," + std::to_string(now);
  // The snapshot has to come first, because its capture time fixes the window the later reads use.
  // The diagnostics query carries a start but no end, so events past the end have to be filtered
  // afterwards. The position of each read in this list is also the call number used by the failure
  // table further down.
  EXPECT_EQ(source->calls(), (std::vector<std::string>{
                                 "latest_snapshot",
                                 "diagnostics_overview",
                                 "history_range_summary(" + window + ")",
                                 "query_diagnostics(limit=128,level=none,subsystem=none,search=none,since=" +
                                     start + ",persisted=true)",
                                 "load_history_page(" + window + ",none,256)",
                             }));
  EXPECT_EQ(report["captured_at_millis"], now);
  EXPECT_EQ(report["window_start_millis"], now - 30 * kMinute);
  EXPECT_EQ(report["window_end_millis"], now);
  EXPECT_EQ(report["window_minutes"], 30u);

  // Expected sections are rebuilt with the same report functions, so what is tested is the inputs
  // and limits the tool passes to them: 5 alerts, 5 entities, 10 findings and 25 changes.
  const auto alerts = reports::snapshot::build_host_alerts(source->snapshot, 5);
  const auto ids = reports::history::select_investigation_entity_ids(source->snapshot, {}, alerts, 5);
  // Guards the tree checks below, which would pass without comparing anything if no entity were
  // selected.
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(report["entity_ids"], Json(ids));
  EXPECT_EQ(report["host_alerts"], halvern_model::to_json_value(alerts));
  EXPECT_EQ(report["top_findings"], halvern_model::to_json_value(reports::snapshot::build_top_findings(
                                       source->snapshot, source->overview, HistorySummaryResponse{}, 10)));
  // The length is handed over in milliseconds, 1,800,000 here, not as the reported 30 minutes.
  EXPECT_EQ(report["recent_changes"],
            halvern_model::to_json_value(reports::snapshot::build_recent_changes(source->snapshot, 30 * kMinute, 25)));
  ASSERT_EQ(report["process_trees"].size(), ids.size());
  // One tree per selected entity, in the same order as the ids.
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(report["process_trees"][i]["root_entity_id"], ids[i]);
  EXPECT_TRUE(report["history_diff"].is_null());
  EXPECT_EQ(report["caveats"], Json::array({kNoHistory}));
}

// The reported length is raised to one minute, but recent changes are cut by the real distance
// between the ends, which is 0.
TEST_F(InvestigationBundle, EqualEndsGiveRecentChangesAZeroWindow) {
  const auto report = bundle_of({{"start_millis", now - 5}, {"end_millis", now - 5}});
  EXPECT_EQ(report["window_minutes"], 1u);
  EXPECT_EQ(report["recent_changes"],
            halvern_model::to_json_value(reports::snapshot::build_recent_changes(source->snapshot, 0, 25)));
}

TEST_F(InvestigationBundle, RequestedIdsAreKeptAsGivenAndUnknownOnesBecomeCaveats) {
  // The empty string and the second "a" are dropped and the given order is kept. Ids absent from
  // the snapshot still appear in the report; just their trees are missing.
  auto report = bundle_of({{"entity_ids", {"a", "", "a", "entity:3", "b"}}, {"entity_limit", 5}});
  EXPECT_EQ(report["entity_ids"], Json::array({"a", "entity:3", "b"}));
  ASSERT_EQ(report["process_trees"].size(), 1u);
  EXPECT_EQ(report["process_trees"][0]["root_entity_id"], "entity:3");
  // Caveats follow the order of the work: history first, then one per failed tree in id order.
  EXPECT_EQ(report["caveats"], Json::array({kNoHistory, "Process tree unavailable for entity a: Unknown entity_id: a",
                                            "Process tree unavailable for entity b: Unknown entity_id: b"}));

  // A limit of 0 acts as 1, so the first id survives.
  report = bundle_of({{"entity_ids", {"a", "entity:3", "b"}}, {"entity_limit", 0}});
  EXPECT_EQ(report["entity_ids"], Json::array({"a"}));

  // With trees turned off the unknown ids are not looked up for them, so they leave no caveat.
  report = bundle_of({{"entity_ids", {"a", "b"}}, {"include_process_trees", false}});
  EXPECT_EQ(report["process_trees"], Json::array());
  EXPECT_EQ(report["caveats"], Json::array({kNoHistory}));
}

TEST_F(InvestigationBundle, EventsEndAtTheWindowNewestFirstTiesById) {
  const std::uint64_t end = now - kMinute;
  // With the default 30 minutes counted back from this end, "late" falls 1 ms after the window and
  // "early" one minute before it. The list is deliberately out of time order.
  source->events = {event_at("diag-1", end - 2000), event_at("diag-9", end), event_at("late", end + 1),
                    event_at("diag-10", end), event_at("early", end - 31 * kMinute)};
  const auto ids_of = [](const Json& report) {
    std::vector<std::string> ids;
    for (const auto& event : report["diagnostics"]) ids.push_back(event["id"]);
    return ids;
  };
  const Json window = {{"end_millis", end}};
  Json arguments = window;
  // Ids are compared as text, so "diag-10" comes before "diag-9" at the same timestamp.
  EXPECT_EQ(ids_of(bundle_of(arguments)), (std::vector<std::string>{"diag-10", "diag-9", "diag-1"}));

  // The query's limit counts the late event, which the end filter then drops.
  arguments["diagnostics_limit"] = 2;
  // "late" takes one of the two places and "diag-9" the other, although "diag-10" precedes it by
  // id. The id order is therefore applied to what the query returned, not before its limit.
  EXPECT_EQ(ids_of(bundle_of(arguments)), (std::vector<std::string>{"diag-9"}));
  arguments["diagnostics_limit"] = 0;
  // Cleared so that index 3 below means this run's diagnostics query.
  source->clear_calls();
  // A limit of 0 is sent as 1; "late" uses up that single place and is then dropped, leaving
  // nothing.
  EXPECT_EQ(ids_of(bundle_of(arguments)), std::vector<std::string>{});
  EXPECT_NE(source->calls().at(3).find("limit=1,"), std::string::npos) << source->calls().at(3);
}

TEST_F(InvestigationBundle, TwoStoredSnapshotsGiveTheirDiff) {
  // The repeated sequence 11 must collapse; the diff then runs from the point 20 minutes back to
  // the one 10 minutes back.
  source->history = {stored(10, now - 20 * kMinute), stored(11, now - 10 * kMinute), stored(11, now - 10 * kMinute)};
  auto report = bundle_of(Json::object());
  ASSERT_TRUE(report["history_diff"].is_object());
  EXPECT_EQ(report["history_diff"]["before_snapshot_millis"], now - 20 * kMinute);
  EXPECT_EQ(report["history_diff"]["after_snapshot_millis"], now - 10 * kMinute);
  EXPECT_EQ(report["caveats"], Json::array());

  // Two copies of one snapshot count as one, which leaves nothing to compare and gives a different
  // caveat from an empty window.
  source->history = {stored(11, now - 10 * kMinute), stored(11, now - 10 * kMinute)};
  report = bundle_of(Json::object());
  EXPECT_TRUE(report["history_diff"].is_null());
  EXPECT_EQ(report["caveats"], Json::array({"Only one persisted snapshot was available inside the investigation "
                                            "window; history diff omitted."}));
}

TEST_F(InvestigationBundle, AClosedStoreGivesThreeCaveatsInOrder) {
  // Errors are keyed by the name of the read. A failed page read leaves two caveats, one for the
  // failure and one for the lack of snapshots it causes.
  source->errors["history_range_summary"] = "persisted history store is not open";
  source->errors["load_history_page"] = "persisted history store is not open";
  const auto report = bundle_of({{"include_process_trees", false}});
  EXPECT_EQ(report["caveats"], Json::array({"History summary unavailable: persisted history store is not open",
                                            "Persisted history unavailable: persisted history store is not open",
                                            kNoHistory}));
  // Findings are still built from the live snapshot when the history summary is missing.
  EXPECT_FALSE(report["top_findings"].empty());
}

TEST_F(InvestigationBundle, EachFailingReadBecomesACaveatExceptTheSnapshot) {
  // One event inside the window makes the failure of the diagnostics query visible: the section
  // drops from one entry to none.
  source->events = {event_at("diag-1", now - 1000)};
  struct Failing {
    // Counted from zero in the order of the reads, so 0 is the snapshot and 4 the history page.
    std::size_t call;
    std::vector<std::string> caveats;
  };
  const std::vector<Failing> table = {
      {1, {"Diagnostics overview unavailable: engine lock poisoned", kNoHistory}},
      {2, {"History summary unavailable: engine lock poisoned", kNoHistory}},
      {3, {"Diagnostics events unavailable: engine lock poisoned", kNoHistory}},
      {4, {"Persisted history unavailable: engine lock poisoned", kNoHistory}},
  };
  for (const auto& failing : table) {
    source->fail_call = failing.call;
    source->fail_call_error = "engine lock poisoned";
    // Emptied each round so the size check below counts the reads of this round alone.
    source->clear_calls();
    const auto report = bundle_of({{"include_process_trees", false}});
    EXPECT_EQ(report["caveats"], Json(failing.caveats)) << failing.call;
    EXPECT_EQ(report["diagnostics"].size(), failing.call == 3 ? 0u : 1u) << failing.call;
    // A failed read does not cut the sequence short: all five are attempted in every round.
    EXPECT_EQ(source->calls().size(), 5u) << failing.call;
  }

  // The error text is still set from the loop. Without a snapshot there is nothing to report on,
  // so the tool stops after that read and returns a result flagged as an error, which is not the
  // same as a request error.
  source->fail_call = 0;
  source->clear_calls();
  auto outcome = server.tool_investigation_bundle(Json::object());
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->is_error);
  EXPECT_EQ(outcome->text, "engine lock poisoned");
  EXPECT_EQ(source->calls(), std::vector<std::string>{"latest_snapshot"});
}

TEST_F(InvestigationBundle, UndecodableArgumentsAreARequestErrorBeforeAnyRead) {
  // A string where a list is expected fails to decode. That gives a request error with a code, and
  // even the snapshot is left unread.
  auto outcome = server.tool_investigation_bundle({{"entity_ids", "a"}});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error()["code"], kInvalidParams);
  EXPECT_TRUE(source->calls().empty());
}

}  // namespace
}  // namespace halvern_mcp
