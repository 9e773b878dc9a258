// The diagnostics and export tools over the fake data source: their reads in order,
// their windows and defaults, and the first failing read ending the call.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "halvern/mcp/reports/anomaly_explanations.h"
#include "halvern/mcp/reports/diagnostics_summary.h"
#include "halvern/mcp/reports/export.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/recommendations.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/tools/diagnostics.h"
#include "halvern/mcp/tools/exports.h"
#include "halvern/model/json_parse.h"
#include "halvern/model/testing/snapshot_fixtures.h"
#include "tool_outcomes.h"

namespace halvern_mcp {
namespace {

using halvern_diagnostics::DiagnosticsEvent;
using halvern_diagnostics::DiagnosticsLevel;
using halvern_diagnostics::DiagnosticsSubsystem;
using halvern_mcp::testing::structured_result;
using halvern_mcp::testing::tool_error_text;
using halvern_model::Json;
using testing::FakeDataSource;

// 72 × 60 × 60 × 1000 milliseconds, the history window the tools use when the caller names none.
constexpr std::uint64_t kHours72 = 259'200'000;

// The level is fixed at Warn, and the message contains "happened", which the summary test searches
// for; changing either alters what that test matches.
DiagnosticsEvent event_of(std::string id, std::uint64_t time, DiagnosticsSubsystem subsystem, std::string type) {
  DiagnosticsEvent event;
  event.id = std::move(id);
  event.timestamp_millis = time;
  event.level = DiagnosticsLevel::Warn;
  event.subsystem = subsystem;
  event.event_type = std::move(type);
  event.message = "something happened at " + std::to_string(time);
  return event;
}

// Gives each test a server over a fake source that the test also holds, so it can change data,
// plant failures and read the log of calls between tool calls.
class DiagnosticsTools : public ::testing::Test {
 protected:
  DiagnosticsTools() {
    source->snapshot = halvern_model::testing::make_snapshot(6, 2);
    // The snapshot's capture time serves as the clock, so the expected windows are exact and do
    // not depend on when the test runs.
    now = source->snapshot.captured_at_millis;
    source->overview.ring_capacity = 2000;
    // These counts are set by hand to agree with the four events below; they do not follow when a
    // test adds or clears events.
    source->overview.current_size = 4;
    source->overview.warn_count = 4;
    // Oldest first and one second apart, with two events in each of two subsystems. Answers come
    // newest first, so diag-4 leads, and a bound of now - 3500 drops only diag-1.
    source->events = {event_of("diag-1", now - 4000, DiagnosticsSubsystem::Collector, "sample-failed"),
                      event_of("diag-2", now - 3000, DiagnosticsSubsystem::AdapterVsCode, "adapter-refresh-failed"),
                      event_of("diag-3", now - 2000, DiagnosticsSubsystem::Collector, "sample-failed"),
                      event_of("diag-4", now - 1000, DiagnosticsSubsystem::AdapterVsCode, "adapter-refresh-failed")};
  }

  // A failed read still yields an outcome with a value, marked as an error and carrying the
  // source's text; a refused argument gives no value at all. The ASSERT leaves only this helper,
  // so the calling test runs on after it.
  static void expect_tool_error(const ToolCallOutcome& outcome, const std::string& text) {
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(outcome->text, text);
    EXPECT_FALSE(outcome->has_structured_content());
  }

  // Must stay declared before the server: members are initialised in declaration order, and the
  // server's initialiser uses this pointer.
  std::shared_ptr<FakeDataSource> source = std::make_shared<FakeDataSource>();
  HalvernMcpServer server{source};
  std::uint64_t now = 0;
};

// ---- Recommendations and anomaly explanations --------------------------------------------

TEST_F(DiagnosticsTools, RecommendationsReadTheLast72Hours) {
  auto outcome = server.tool_recommendations(Json::object());
  const std::string window = std::to_string(now - kHours72) + "," + std::to_string(now);
  // The snapshot has to be read first, because its capture time fixes both ends of the history
  // window.
  EXPECT_EQ(source->calls(), (std::vector<std::string>{"latest_snapshot", "diagnostics_overview",
                                                       "latest_runtime_lag_metrics",
                                                       "history_range_summary(" + window + ")"}));
  // Built with the same report function the tool relies on, so this checks the inputs and the
  // default limit of 10 rather than the advice itself.
  const tools::diagnostics::tool_recommendations::Response expected{
      .captured_at_millis = now,
      .recommendations = reports::diagnostics::build_recommendations(
          source->snapshot, source->overview, source->lag_metrics, history_summary_response(source->summary), 10)};
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, tool_json(expected));
  // Guards against the comparison above passing on two empty lists.
  EXPECT_FALSE(expected.recommendations.empty());

  // A reference time inside the first 72 hours reads from the epoch.
  source->snapshot.captured_at_millis = 5000;
  source->clear_calls();
  ASSERT_TRUE(server.tool_recommendations({{"limit", 1}}));
  // 5000 is less than 72 hours in milliseconds, so an unsigned subtraction would wrap to a huge
  // start; the window is held at 0 instead.
  EXPECT_EQ(source->calls().back(), "history_range_summary(0,5000)");
}

TEST_F(DiagnosticsTools, RecommendationsEndAtTheFirstFailingRead) {
  // The position counts from zero, so 1 to 3 fail the overview, the lag metrics and the history
  // read in turn; the snapshot read at position 0 is not tried here.
  for (std::size_t failing = 1; failing <= 3; ++failing) {
    source->fail_call = failing;
    source->fail_call_error = "persisted history store is not open";
    // Without this the log would still hold the calls of the previous round and the size check
    // below would be off.
    source->clear_calls();
    expect_tool_error(server.tool_recommendations(Json::object()), "persisted history store is not open");
    // The failing read is logged too: a failure at position 1 leaves two calls, and nothing is
    // read after it.
    EXPECT_EQ(source->calls().size(), failing + 1);
  }
}

TEST_F(DiagnosticsTools, ExplanationsTreatLimit0As1ButKeepAZeroWindow) {
  // Two entities get a change summary, so there are two candidates and the limit of one has
  // something to cut.
  source->snapshot.entities[0].recent_change_summary = "restarted";
  source->snapshot.entities[1].recent_change_summary = "grew";
  auto outcome = server.tool_explain_anomalies({{"limit", 0}, {"window_minutes", 0}});
  // The two zeros are treated differently: the limit becomes 1, while the window is passed on as 0
  // minutes.
  const tools::diagnostics::tool_explain_anomalies::Response expected{
      .captured_at_millis = now,
      .explanations = reports::diagnostics::build_anomaly_explanations(source->snapshot, {}, 1, 0)};
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, tool_json(expected));
  EXPECT_EQ(expected.explanations.size(), 1u);
  // A single read is enough; the explanations come from the snapshot alone and not from history.
  EXPECT_EQ(source->calls(), std::vector<std::string>{"latest_snapshot"});

  // The window is minutes before the capture; an overflowing product reaches the epoch.
  outcome = server.tool_explain_anomalies(
      {{"entity_ids", {"entity:2"}}, {"window_minutes", std::numeric_limits<std::uint64_t>::max()}});
  // Naming an entity narrows the answer to it, and the limit, now left out, falls back to 10.
  const std::vector<std::string> ids = {"entity:2"};
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, tool_json(tools::diagnostics::tool_explain_anomalies::Response{
                          .captured_at_millis = now,
                          .explanations = reports::diagnostics::build_anomaly_explanations(
                              source->snapshot, ids, 10, std::numeric_limits<std::uint64_t>::max())}));
}

// ---- Diagnostics queries, summary and overview -----------------------------------------

TEST_F(DiagnosticsTools, QueryAnswersAnArrayAsPrettyTextWithoutStructuredContent) {
  // With no arguments the query goes out with limit 0, which the log shows unchanged; one event
  // still comes back, the newest.
  auto outcome = server.tool_query_diagnostics(Json::object());
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->is_error);
  EXPECT_FALSE(outcome->has_structured_content());
  EXPECT_EQ(source->calls(), std::vector<std::string>{"query_diagnostics(limit=0,level=none,subsystem=none,"
                                                      "search=none,since=none,persisted=false)"});
  auto events = halvern_model::parse_json_limited(outcome->text);
  ASSERT_TRUE(events) << outcome->text;
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ((*events)[0]["id"], "diag-4");
  // The text must match byte for byte, indentation included, and a single event is still wrapped
  // in an array.
  EXPECT_EQ(outcome->text, halvern_model::to_json_value_text(std::vector{source->events[3]},
                                                              halvern_model::JsonLayout::Indented));

  // Far beyond the size where an object would get the size note, the text stays whole.
  for (int i = 0; i < 200; ++i)
    source->events.push_back(event_of("bulk-" + std::to_string(i), now - 10'000 - i, DiagnosticsSubsystem::Ui, "x"));
  // 500 exceeds the 204 events held, four from the fixture and 200 added here, so the limit drops
  // none of them.
  outcome = server.tool_query_diagnostics({{"limit", 500}});
  ASSERT_TRUE(outcome);
  EXPECT_GT(outcome->text.size(), 4 * kToolTextLimit);
  // Parsing the text again shows that it was not cut in the middle, which the length alone would
  // not prove.
  events = halvern_model::parse_json_limited(outcome->text);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), 204u);
  EXPECT_FALSE(outcome->has_structured_content());

  source->events.clear();
  outcome = server.tool_query_diagnostics(Json::object());
  ASSERT_TRUE(outcome);
  // No matches is a normal answer, an empty array, and not an error.
  EXPECT_EQ(outcome->text, "[]");
}

TEST_F(DiagnosticsTools, QueryFiltersBySubsystemNameAndRefusesAnUnknownOne) {
  auto outcome = server.tool_query_diagnostics({{"subsystem", "adapter-vs-code"}, {"limit", 10}});
  ASSERT_TRUE(outcome);
  auto events = halvern_model::parse_json_limited(outcome->text);
  ASSERT_TRUE(events);
  std::vector<std::string> ids;
  for (const auto& event : *events) ids.push_back(event["id"]);
  // The order matters as well as the filter: newest first, the reverse of how the fixture stores
  // them.
  EXPECT_EQ(ids, (std::vector<std::string>{"diag-4", "diag-2"}));

  source->clear_calls();
  // Lacks the second hyphen of the accepted name. It is refused as invalid parameters instead of
  // being ignored, which would have returned events from every subsystem.
  outcome = server.tool_query_diagnostics({{"subsystem", "adapter-vscode"}});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error()["code"], kInvalidParams);
  // The arguments are checked before the source is touched.
  EXPECT_TRUE(source->calls().empty());

  // Errors set by name hit that read wherever it comes in the sequence, unlike the failures set by
  // position.
  source->errors["query_diagnostics"] = "engine lock poisoned";
  expect_tool_error(server.tool_query_diagnostics(Json::object()), "engine lock poisoned");
}

TEST_F(DiagnosticsTools, SummaryDefaultsMergeTheLogAndKeep25Groups) {
  auto outcome = server.tool_diagnostics_summary(Json::object());
  // The query limit of 5000 bounds the events read, while the 25 checked below bounds the groups
  // reported; they are separate settings.
  EXPECT_EQ(source->calls(), (std::vector<std::string>{"diagnostics_overview",
                                                       "query_diagnostics(limit=5000,level=none,subsystem=none,"
                                                       "search=none,since=none,persisted=true)"}));
  const auto report = structured_result(outcome);
  EXPECT_EQ(report["limit"], 25u);
  EXPECT_EQ(report["include_persisted"], true);
  EXPECT_EQ(report["event_count"], 4u);
  EXPECT_EQ(report["groups"].size(), 2u);
}

TEST_F(DiagnosticsTools, SummaryPassesItsFiltersAndGroupLimit) {
  // The limit applies to groups and the query limit to events, and the two differ here so that a
  // mix-up would show.
  const Json arguments = {{"limit", 0},        {"query_limit", 3},       {"since_millis", now - 3500},
                          {"include_persisted", false}, {"minimum_level", "warn"}, {"search", "happened"}};
  auto outcome = server.tool_diagnostics_summary(arguments);
  // Checked before the direct query further down, since that one is logged as well and would
  // become the last call.
  EXPECT_EQ(source->calls().back(), "query_diagnostics(limit=3,level=warn,subsystem=none,search=happened,since=" +
                                        std::to_string(now - 3500) + ",persisted=false)");
  // The report echoes the caller's group limit of 0, not the 3 used for reading; the builder then
  // raises it to 1.
  halvern_diagnostics::DiagnosticsQuery echoed{.limit = 0,
                                               .minimum_level = DiagnosticsLevel::Warn,
                                               .subsystem = std::nullopt,
                                               .search = "happened",
                                               .since_millis = now - 3500,
                                               .include_persisted = false};
  // Repeats the tool's own read to get the same events: diag-2, diag-3 and diag-4 fall after the
  // bound.
  auto events = source->query_diagnostics({.limit = 3,
                                           .minimum_level = DiagnosticsLevel::Warn,
                                           .subsystem = std::nullopt,
                                           .search = "happened",
                                           .since_millis = now - 3500,
                                           .include_persisted = false});
  ASSERT_TRUE(events);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome,
            tool_json(reports::diagnostics::build_diagnostics_summary_report(source->overview, *events, echoed)));
  // The three events form two groups, one for each subsystem, and the group limit keeps one.
  EXPECT_EQ(structured_result(outcome)["groups"].size(), 1u);

  source->errors["diagnostics_overview"] = "engine lock poisoned";
  source->clear_calls();
  expect_tool_error(server.tool_diagnostics_summary(Json::object()), "engine lock poisoned");
  // The overview is read first, so its failure means the events are never queried.
  EXPECT_EQ(source->calls().size(), 1u);
}

TEST_F(DiagnosticsTools, OverviewIsTheStoresOverview) {
  source->overview.persisted_path = "/tmp/diagnostics.ndjson";
  auto outcome = server.tool_diagnostics_overview();
  ASSERT_TRUE(outcome);
  // The tool adds nothing of its own: the answer is the source's overview turned into JSON.
  EXPECT_EQ(*outcome, tool_json(source->overview));
  EXPECT_EQ(structured_result(outcome)["persisted_path"], "/tmp/diagnostics.ndjson");
  // Whatever the call carries as arguments is not looked at.
  for (const Json& arguments : {Json(42), Json::array({1}), Json(nullptr), Json("x"), Json({{"limit", -1}})}) {
    auto dispatched = server.dispatch_tool("halvern_diagnostics_overview", arguments);
    ASSERT_TRUE(dispatched) << arguments;
    // Numbers, arrays, null, strings and a negative limit must all give the same answer as the
    // direct call, so none of them may be refused.
    EXPECT_EQ(*dispatched, *outcome) << arguments;
  }
  source->errors["diagnostics_overview"] = "engine lock poisoned";
  expect_tool_error(server.tool_diagnostics_overview(), "engine lock poisoned");
}

// ---- Support-bundle manifest -------------------------------------------------------------

TEST_F(DiagnosticsTools, ManifestListsFiveSectionsAtTheRedactedTierByDefault) {
  auto outcome = server.tool_support_bundle_manifest(Json::object());
  // The snapshot comes first because its capture time ends the history window. The events are
  // limited to 1500 here, not the summary's 5000, and include the persisted ones.
  EXPECT_EQ(source->calls(), (std::vector<std::string>{
                                 "latest_snapshot", "diagnostics_overview", "latest_runtime_lag_metrics",
                                 "history_range_summary(" + std::to_string(now - kHours72) + "," +
                                     std::to_string(now) + ")",
                                 "query_diagnostics(limit=1500,level=none,subsystem=none,search=none,since=none,"
                                 "persisted=true)"}));
  const auto manifest = structured_result(outcome);
  EXPECT_EQ(manifest["privacy_tier"], "redacted");
  std::vector<std::string> names;
  std::uint64_t total = 0;
  for (const auto& section : manifest["sections"]) {
    names.push_back(section["name"]);
    EXPECT_EQ(section["redacted"], true);
    total += section["estimated_bytes"].get<std::uint64_t>();
  }
  // Section order is fixed and differs from read order: the lag metrics are read after the
  // overview but listed before it.
  EXPECT_EQ(names, (std::vector<std::string>{"current_snapshot", "runtime_lag", "diagnostics_overview",
                                             "history_summary", "diagnostics_events"}));
  // The total must equal the sum over the listed sections, so a new section has to be counted in
  // both places.
  EXPECT_EQ(manifest["total_estimated_bytes"], total);
  EXPECT_EQ(manifest["redaction_notes"], Json(reports::exports::privacy_tier_notes(ExportPrivacyTier::Redacted)));
}

TEST_F(DiagnosticsTools, ManifestAtFullWithAnOverflowingWindow) {
  // The largest hour count overflows when turned into milliseconds; the window must then reach
  // back to 0 and not wrap round to some arbitrary start.
  auto outcome = server.tool_support_bundle_manifest(
      {{"privacy_tier", "full"}, {"history_window_hours", std::numeric_limits<std::uint64_t>::max()},
       {"diagnostics_limit", 2}});
  EXPECT_EQ(source->calls().at(3), "history_range_summary(0," + std::to_string(now) + ")");
  // The comma is part of the search so that a limit such as 20 would not match.
  EXPECT_NE(source->calls().at(4).find("limit=2,"), std::string::npos);
  const auto manifest = structured_result(outcome);
  EXPECT_EQ(manifest["privacy_tier"], "full");
  ASSERT_EQ(manifest["sections"].size(), 5u);
  for (const auto& section : manifest["sections"]) EXPECT_EQ(section["redacted"], false);
  EXPECT_EQ(manifest["redaction_notes"], Json(reports::exports::privacy_tier_notes(ExportPrivacyTier::Full)));

  // Positions 1 to 4 are the overview, the lag metrics, the history and the events; each failure
  // ends the call with no partial manifest.
  for (std::size_t failing = 1; failing <= 4; ++failing) {
    source->fail_call = failing;
    source->fail_call_error = "engine lock poisoned";
    source->clear_calls();
    expect_tool_error(server.tool_support_bundle_manifest(Json::object()), "engine lock poisoned");
    EXPECT_EQ(source->calls().size(), failing + 1);
  }
}

// ---- Export ------------------------------------------------------------------------------

TEST_F(DiagnosticsTools, ExportWindowsEndAtTheCaptureAndSpan72Hours) {
  struct Case {
    const char* name;
    Json arguments;
    std::uint64_t start;
    std::uint64_t end;
  };
  // Set well before the capture, so a window wrongly measured from the capture would give a
  // different start.
  const std::uint64_t end = now - 1'000'000;
  // A missing end becomes the capture time, and a missing start is counted back from whichever end
  // applies, stopping at 0. For an end of 10 that gives 0 to 10. Given values are neither swapped
  // nor checked against each other.
  const std::vector<Case> cases = {
      {"neither end", Json::object(), now - kHours72, now},
      {"only the end", {{"end_millis", end}}, end - kHours72, end},
      {"only the start", {{"start_millis", now - 5000}}, now - 5000, now},
      {"an end inside the first 72 hours", {{"end_millis", 10}}, 0, 10},
      {"a start after the end passes unchanged", {{"start_millis", 50}, {"end_millis", 10}}, 50, 10},
  };
  for (const auto& test : cases) {
    const auto payload = structured_result(server.tool_export_query(test.arguments));
    EXPECT_EQ(payload["startMillis"], test.start) << test.name;
    EXPECT_EQ(payload["endMillis"], test.end) << test.name;
    EXPECT_EQ(payload["privacyTier"], "redacted") << test.name;
    // The snapshot is part of the export unless the caller turns it off.
    EXPECT_TRUE(payload.contains("snapshot")) << test.name;
  }
}

TEST_F(DiagnosticsTools, ExportHoldsTheHistoryPageAtItsAdvertisedMaximum) {
  const std::string window = std::to_string(now - kHours72) + "," + std::to_string(now);
  // A null limit means the argument is left out, which tests the default; it is not sent as a JSON
  // null.
  struct Case {
    Json limit;
    const char* page;
  };
  // Larger limits are lowered to 500 without an error, 500 and 7 pass unchanged, and a missing one
  // becomes 120.
  for (const auto& test : std::vector<Case>{{100'000, ",none,500)"},
                                            {std::numeric_limits<std::uint32_t>::max(), ",none,500)"},
                                            {500, ",none,500)"},
                                            {7, ",none,7)"},
                                            {nullptr, ",none,120)"}}) {
    Json arguments = {{"include_history", true}, {"include_snapshot", false}};
    if (!test.limit.is_null()) arguments["history_limit"] = test.limit;
    source->clear_calls();
    const auto payload = structured_result(server.tool_export_query(arguments));
    // The history page is the third read of an export with these arguments, and its window is the
    // default 72 hours.
    EXPECT_EQ(source->calls().at(2), "load_history_page(" + window + test.page) << test.limit;
    EXPECT_FALSE(payload.contains("snapshot"));
  }
}

TEST_F(DiagnosticsTools, ExportRunsTheSessionHealthChecksAndReportsReadErrors) {
  const auto payload =
      structured_result(server.tool_export_query({{"include_session_health", true}, {"include_ai_runtime_report", true},
                                           {"privacy_tier", "operator-mode"}}));
  EXPECT_EQ(payload["privacyTier"], "operator-mode");
  // The number and order of the checks are fixed here, so adding one or moving "runtime" from the
  // front means updating this test.
  ASSERT_EQ(payload["sessionHealth"].size(), 7u);
  EXPECT_EQ(payload["sessionHealth"][0]["key"], "runtime");
  EXPECT_TRUE(payload["aiRuntimeReport"]["summary"].is_object());

  source->errors["history_range_summary"] = "persisted history store is not open";
  // A failing history read ends the whole export; no payload comes back without its history
  // section.
  expect_tool_error(server.tool_export_query({{"include_history", true}}), "persisted history store is not open");
}

}  // namespace
}  // namespace halvern_mcp
