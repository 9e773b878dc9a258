// The snapshot, host and entity-family tools over the fake data source: what each reads,
// in which order, and what it answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "halvern/mcp/reports/snapshot_findings.h"
#include "halvern/mcp/server/server.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/testing/snapshot_builders.h"
#include "halvern/mcp/tools/snapshot.h"
#include "halvern/model/json_parse.h"
#include "halvern/model/json_value_text.h"

namespace halvern_mcp {
namespace {

using halvern_model::CapabilityHealth;
using halvern_model::CapabilityKind;
using halvern_model::CapabilitySnapshot;
using halvern_model::CapabilityState;
using halvern_model::EntitySnapshot;
using halvern_model::Json;
using testing::entity_of;
using testing::FakeDataSource;
using testing::snapshot_of;

// The capture time in milliseconds since the epoch. It is large enough that taking away a few
// hours or three days leaves a positive time, so cases about clamping at 0 have to set their own
// capture time or ask for a huge window.
constexpr std::uint64_t kCapturedAt = 1'700'000'000'000;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so need
// a void function. Text that does not parse marks the test failed and yields a default Json, so
// the caller's own comparisons still run.
Json parse(const std::string& text) {
  auto parsed = halvern_model::parse_json_limited(text);
  EXPECT_TRUE(parsed) << text;
  return parsed ? *parsed : Json();
}

Json json_args(const char* text) { return parse(text); }

// The defaults leave the state as the only thing that varies, so a test names a health, a detail
// or an update time only when its outcome depends on it.
CapabilitySnapshot capability(CapabilityKind kind, CapabilityState state,
                              CapabilityHealth health = CapabilityHealth::Configured, std::string detail = {},
                              std::uint64_t last_updated_millis = 0) {
  // The initialiser is positional, so its order must follow the field order of CapabilitySnapshot.
  return {kind, state, health, std::move(detail), last_updated_millis};
}

EntitySnapshot entity(std::string id, float friction = 0, std::uint32_t process_count = 1) {
  auto e = entity_of(std::move(id), "Entity", {});
  // Built from e.entity_id because id was moved from on the line above. The id "high" gives the
  // display name "high app".
  e.display_name = e.entity_id + " app";
  e.friction.total_score = friction;
  e.metrics.process_count = process_count;
  return e;
}

// gtest builds a new fixture for each test, so the snapshot, the injected errors and the call log
// start fresh every time. Within one test they carry over, which is why loops rebuild the snapshot
// or clear the log where it matters.
class SnapshotTools : public ::testing::Test {
 protected:
  // The structured content of a success; fails the test for anything else.
  Json structured(const ToolCallOutcome& outcome) {
    EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().dump());
    // The EXPECT above does not stop the function, so this return is what keeps the lines below
    // from dereferencing an outcome that holds no value.
    if (!outcome) return Json();
    EXPECT_FALSE(outcome->is_error) << outcome->text;
    EXPECT_TRUE(outcome->has_structured_content());
    // Parsing the text again makes later comparisons structural: key order and spacing do not
    // count. A test that cares about the exact bytes compares structured_content itself.
    return parse(outcome->structured_content);
  }
  // The text of a tool error; fails the test for anything else.
  std::string error_text(const ToolCallOutcome& outcome) {
    // A tool error is still a reply with a value, marked by is_error. An outcome without a value
    // is a different kind of failure and does not pass here.
    EXPECT_TRUE(outcome.has_value());
    if (!outcome) return {};
    EXPECT_TRUE(outcome->is_error) << outcome->text;
    EXPECT_FALSE(outcome->has_structured_content());
    return outcome->text;
  }

  // Must stay declared before server, since members are initialised in declaration order and
  // server is built from this pointer. Both hold the same object, so what a test changes on source
  // later is what the next tool call reads.
  std::shared_ptr<FakeDataSource> source = std::make_shared<FakeDataSource>();
  HalvernMcpServer server{source};
};

// Keeps the order of the list, so comparing the result checks order and content together. The key
// also serves lists whose items are told apart by "title" or "kind".
std::vector<std::string> ids_of(const Json& list, const char* key = "entity_id") {
  std::vector<std::string> ids;
  for (const auto& item : list) ids.push_back(item[key].get<std::string>());
  return ids;
}

// ---- halvern_host_summary ----------------------------------------------------------

TEST_F(SnapshotTools, HostSummaryTakesTheFirstEntitiesInSnapshotOrder) {
  // Not in friction order: the summary must not sort.
  source->snapshot = snapshot_of({entity("low", 5), entity("high", 90), entity("mid", 40)}, kCapturedAt, 7);
  // Index 1 is "high". It alone gets the optional fields, so the same reply shows how both a
  // filled and an unfilled entity are written.
  source->snapshot.entities[1].recent_change_summary = "CPU doubled";
  source->snapshot.entities[1].badges = {"hot"};
  source->snapshot.entities[1].metrics.memory_resident_bytes = 4096;
  source->snapshot.entities[1].metrics.cpu_percent = 12.5f;
  struct Case {
    const char* arguments;
    std::vector<std::string> ids;
  };
  // A request for 0 is raised to one entity, and a request above the count returns all three.
  // 4000000000 fits an unsigned 32-bit integer but not a signed one, whose maximum is 2147483647.
  const std::vector<Case> cases = {
      {R"({})", {"low", "high", "mid"}},  // the default of 8 is above the count
      {R"({"top_entities":0})", {"low"}},
      {R"({"top_entities":2})", {"low", "high"}},
      {R"({"top_entities":3})", {"low", "high", "mid"}},
      {R"({"top_entities":4000000000})", {"low", "high", "mid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Json summary = structured(server.tool_host_summary(json_args(c.arguments)));
    EXPECT_EQ(ids_of(summary["top_entities"]), c.ids);
    EXPECT_EQ(summary["sequence"], 7u);
    EXPECT_EQ(summary["captured_at_millis"], kCapturedAt);
    EXPECT_TRUE(summary["host"].is_object());
  }
  const Json summary = structured(server.tool_host_summary(json_args(R"({"top_entities":2})")));
  // "low" has no change summary, and the reply gives null for it rather than an empty string.
  EXPECT_EQ(summary["top_entities"][0]["recent_change_summary"], nullptr);
  // Compares the whole object, so adding, dropping or renaming a field of a summary entry fails
  // here. 12.5 and 90 are exact in binary floating point, so equality is reliable.
  EXPECT_EQ(summary["top_entities"][1],
            parse(R"({"badges":["hot"],"cpu_percent":12.5,"display_name":"high app","entity_id":"high",)"
                  R"("friction":90.0,"memory_bytes":4096,"recent_change_summary":"CPU doubled"})"));
}

TEST_F(SnapshotTools, HostSummaryNamesCapabilitiesByDisplayNameAndTheLaterKindWins) {
  struct Case {
    std::vector<CapabilitySnapshot> capabilities;
    const char* states;
  };
  // The reply is an object keyed by kind, so a kind listed twice can appear only once. In the
  // third case FullDiskAccess is Denied first and Granted last with another kind in between, and
  // Granted is reported.
  const std::vector<Case> cases = {
      {{}, R"({})"},
      {{capability(CapabilityKind::FullDiskAccess, CapabilityState::Granted)}, R"({"FullDiskAccess":"Granted"})"},
      {{capability(CapabilityKind::FullDiskAccess, CapabilityState::Denied),
        capability(CapabilityKind::Accessibility, CapabilityState::Unavailable),
        capability(CapabilityKind::FullDiskAccess, CapabilityState::Granted)},
       R"({"Accessibility":"Unavailable","FullDiskAccess":"Granted"})"},
      {{capability(CapabilityKind::DockerSocket, CapabilityState::Granted),
        capability(CapabilityKind::DockerSocket, CapabilityState::Requested)},
       R"({"DockerSocket":"Requested"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.states);
    source->snapshot = snapshot_of({entity("a")});
    source->snapshot.capabilities = c.capabilities;
    EXPECT_EQ(structured(server.tool_host_summary(Json::object()))["capability_states"], parse(c.states));
  }
}

// ---- halvern_entity_details --------------------------------------------------------

TEST_F(SnapshotTools, EntityDetailsMatchesTheIdByteForByte) {
  source->snapshot = snapshot_of({entity("foo", 3), entity("bar", 4)});
  const Json found = structured(server.tool_entity_details(json_args(R"({"entity_id":"bar"})")));
  // The reply has to equal the model's own serialisation of the second entity, so the tool adds no
  // fields and leaves none out. Asking for the second entity also rules out a tool that returns
  // the first one regardless.
  EXPECT_EQ(found, parse(halvern_model::to_json_value_text(source->snapshot.entities[1])));

  struct Case {
    const char* arguments;
    const char* error;
  };
  // Neither case nor surrounding spaces are normalised, and the id is repeated unchanged in the
  // message. For " foo" that gives two spaces after the colon: one from the message and one from
  // the id.
  const std::vector<Case> cases = {
      {R"({"entity_id":"Foo"})", "Unknown entity_id: Foo"},
      {R"({"entity_id":" foo"})", "Unknown entity_id:  foo"},
      {R"({"entity_id":""})", "Unknown entity_id: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(error_text(server.tool_entity_details(json_args(c.arguments))), c.error);
  }
}

// ---- halvern_recent_changes --------------------------------------------------------

TEST_F(SnapshotTools, RecentChangesWindowSaturatesAndEchoesTheMinutes) {
  // The title is copied from the id because the checks below identify changes by title. It reads
  // e.id, as the parameter has already been moved from.
  auto event = [](std::string id, std::uint64_t at) {
    halvern_model::TimelineEvent e;
    e.id = std::move(id);
    e.timestamp_millis = at;
    e.title = e.id;
    return e;
  };
  source->snapshot = snapshot_of({entity("a")}, kCapturedAt);
  source->snapshot.timeline = {event("now", kCapturedAt), event("minute-ago", kCapturedAt - 60'000),
                               event("hour-ago", kCapturedAt - 3'600'000), event("epoch", 5)};
  // Times 60 000 this wraps to 8 384 ms: a wrapping product would show only "now".
  constexpr std::uint64_t kWrapping = 307'445'734'561'826;
  struct Case {
    // A std::string, not a const char* as in the other tables, because one row is concatenated at
    // run time and a pointer into that temporary would dangle.
    std::string arguments;
    std::uint64_t window_minutes;
    std::vector<std::string> titles;
  };
  // The window includes its far edge: with one minute, the event exactly 60 000 ms old is still
  // listed. Without arguments it is 30 minutes, or 1 800 000 ms, which leaves out the event from
  // an hour ago. A limit of 0 still returns one change, the newest.
  const std::vector<Case> cases = {
      {R"({})", 30, {"now", "minute-ago"}},
      {R"({"window_minutes":0})", 0, {"now"}},
      {R"({"window_minutes":1})", 1, {"now", "minute-ago"}},
      {R"({"window_minutes":1,"limit":0})", 1, {"now"}},
      {"{\"window_minutes\":" + std::to_string(kWrapping) + "}", kWrapping, {"now", "minute-ago", "hour-ago", "epoch"}},
      {R"({"window_minutes":18446744073709551615})", std::numeric_limits<std::uint64_t>::max(),
       {"now", "minute-ago", "hour-ago", "epoch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Json reply = structured(server.tool_recent_changes(parse(c.arguments)));
    // The reply repeats the minutes as they were asked for, even when the product in milliseconds
    // was capped.
    EXPECT_EQ(reply["window_minutes"], c.window_minutes);
    EXPECT_EQ(reply["captured_at_millis"], kCapturedAt);
    EXPECT_EQ(ids_of(reply["changes"], "title"), c.titles);
  }
}

// ---- halvern_current_snapshot ------------------------------------------------------

TEST_F(SnapshotTools, CurrentSnapshotPollsBySequence) {
  source->snapshot = snapshot_of({entity("a"), entity("b"), entity("c")}, kCapturedAt, 12);
  struct Case {
    const char* arguments;
    std::optional<std::size_t> entities;  // none: the not-updated answer
    std::vector<std::string> calls;
  };
  // What a client that is already up to date causes: the conditional read finds nothing newer than
  // 12, the full snapshot is read, and the sequence is read last.
  const std::vector<std::string> polled = {"latest_snapshot_if_newer(12)", "latest_snapshot", "latest_sequence"};
  // Without last_sequence one plain read is enough; with an older one the conditional read alone
  // answers. Only when that read brings nothing do the other two follow. They tell a client at 12,
  // which is told nothing changed, from one at 500, which gets the full snapshot. An entity_limit
  // of 0 is raised to 1.
  const std::vector<Case> cases = {
      {R"({})", 3, {"latest_snapshot"}},
      {R"({"entity_limit":0})", 1, {"latest_snapshot"}},
      {R"({"entity_limit":2})", 2, {"latest_snapshot"}},
      {R"({"entity_limit":3})", 3, {"latest_snapshot"}},
      {R"({"entity_limit":99})", 3, {"latest_snapshot"}},
      {R"({"last_sequence":0})", 3, {"latest_snapshot_if_newer(0)"}},
      {R"({"last_sequence":11,"entity_limit":1})", 1, {"latest_snapshot_if_newer(11)"}},
      {R"({"last_sequence":12})", std::nullopt, polled},
      {R"({"last_sequence":12,"entity_limit":1})", std::nullopt, polled},
      // From before an engine restart: the client starts over at once.
      {R"({"last_sequence":500})", 3,
       {"latest_snapshot_if_newer(500)", "latest_snapshot", "latest_sequence"}},
      {R"({"last_sequence":500,"entity_limit":1})", 1,
       {"latest_snapshot_if_newer(500)", "latest_snapshot", "latest_sequence"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The log grows over the whole test, so without this the exact comparison at the end of the
    // loop would include the calls of earlier cases.
    source->clear_calls();
    const auto outcome = server.tool_current_snapshot(json_args(c.arguments));
    const Json reply = structured(outcome);
    if (c.entities) {
      EXPECT_EQ(reply["updated"], true);
      EXPECT_EQ(reply["sequence"], 12u);
      EXPECT_EQ(reply["snapshot"]["sequence"], 12u);
      EXPECT_EQ(reply["snapshot"]["entities"].size(), *c.entities);
    } else {
      // structured() reports a missing value but carries on, so this assertion guards the
      // dereference on the next line by leaving the test.
      ASSERT_TRUE(outcome);
      // Compared as text, not parsed, so this also fixes the key order and shows that a
      // not-updated answer carries no snapshot.
      EXPECT_EQ(outcome->structured_content, R"({"sequence":12,"updated":false})");
    }
    EXPECT_EQ(source->calls(), c.calls);
  }
}

// Covers each read on the polling path. The two rows with last_sequence 12 fail at different steps
// of the same sequence of calls, and in every row the source's text is handed on unchanged.
TEST_F(SnapshotTools, CurrentSnapshotFailsWithTheFailedReadsText) {
  source->snapshot = snapshot_of({entity("a")}, kCapturedAt, 12);
  struct Case {
    const char* arguments;
    const char* failing;
  };
  const std::vector<Case> cases = {
      {R"({})", "latest_snapshot"},
      {R"({"last_sequence":3})", "latest_snapshot_if_newer"},
      {R"({"last_sequence":12})", "latest_snapshot"},
      {R"({"last_sequence":12})", "latest_sequence"},
      {R"({"last_sequence":500})", "latest_sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + " " + c.failing);
    // Assigning the whole map drops the failure of the previous case, so exactly one read fails at
    // a time.
    source->errors = {{c.failing, "engine lock poisoned"}};
    EXPECT_EQ(error_text(server.tool_current_snapshot(json_args(c.arguments))), "engine lock poisoned");
  }
}

// Before the engine's first publication every waiting tool answers from the initial
// snapshot once the wait is over; the lag tool does not wait at all.
TEST_F(SnapshotTools, BeforeTheFirstPublication) {
  // Sequence 0 stands for the state before any publication. The client also sends 0, so nothing is
  // newer and the tool has to wait before it can answer.
  source->snapshot = snapshot_of({entity("a")}, kCapturedAt, 0);
  const auto outcome = server.tool_current_snapshot(json_args(R"({"last_sequence":0})"));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->structured_content, R"({"sequence":0,"updated":false})");
  const auto calls = source->calls();
  // More than one read of the snapshot is the evidence of waiting. The exact number is left open,
  // so the test does not depend on how often the tool polls.
  EXPECT_GT(std::count(calls.begin(), calls.end(), "latest_snapshot"), 1) << "the tool did not wait";
  EXPECT_EQ(calls.back(), "latest_sequence");

  source->clear_calls();
  // A value other than the default, so a reply built from empty metrics would not match.
  source->lag_metrics.bridge_fetch_millis = 3.5;
  const Json lag = structured(server.tool_runtime_lag());
  EXPECT_EQ(lag, parse(halvern_model::to_json_value_text(source->lag_metrics)));
  // The full list of calls: the metrics are read once and no snapshot is touched.
  EXPECT_EQ(source->calls(), (std::vector<std::string>{"latest_runtime_lag_metrics"}));

  source->errors["latest_runtime_lag_metrics"] = "engine lock poisoned";
  EXPECT_EQ(error_text(server.tool_runtime_lag()), "engine lock poisoned");
}

// ---- halvern_capability_status -----------------------------------------------------

TEST_F(SnapshotTools, CapabilityStatusSortsBySeverityThenKindAndCounts) {
  struct Case {
    std::vector<CapabilitySnapshot> capabilities;
    std::vector<std::string> kinds;
    const char* counts;
  };
  // Denied is critical; Requested, and Granted with Degraded health, are warnings; Unavailable,
  // Unknown and Granted with Live health count as ok. The second case lists the kinds out of order
  // and expects one critical, two warnings and three ok, in that order, with names alphabetical
  // inside each group.
  const std::vector<Case> cases = {
      {{}, {}, R"({"critical":0,"ok":0,"warning":0})"},
      {{capability(CapabilityKind::Tarnel, CapabilityState::Granted, CapabilityHealth::Live),
        capability(CapabilityKind::FullDiskAccess, CapabilityState::Granted, CapabilityHealth::Degraded),
        capability(CapabilityKind::ChromiumDebug, CapabilityState::Unknown),
        capability(CapabilityKind::DockerSocket, CapabilityState::Requested),
        capability(CapabilityKind::Accessibility, CapabilityState::Denied),
        capability(CapabilityKind::AppleAutomation, CapabilityState::Unavailable)},
       {"Accessibility", "DockerSocket", "FullDiskAccess", "AppleAutomation", "ChromiumDebug", "Tarnel"},
       R"({"critical":1,"ok":3,"warning":2})"},
      {{capability(CapabilityKind::Accessibility, CapabilityState::Granted, CapabilityHealth::Degraded)},
       {"Accessibility"},
       R"({"critical":0,"ok":0,"warning":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    source->snapshot = snapshot_of({}, kCapturedAt, 3);
    source->snapshot.capabilities = c.capabilities;
    const Json reply = structured(server.tool_capability_status());
    EXPECT_EQ(ids_of(reply["capabilities"], "kind"), c.kinds);
    EXPECT_EQ(reply["counts"], parse(c.counts));
    EXPECT_EQ(reply["captured_at_millis"], kCapturedAt);
  }

  // Reuses the snapshot left by the last pass of the loop and replaces only its capabilities.
  source->snapshot.capabilities = {
      capability(CapabilityKind::FullDiskAccess, CapabilityState::Denied, CapabilityHealth::Cached, "Open settings", 42)};
  // Fixes the full shape of one entry, including the labels that go with a denied capability.
  // Detail and update time come through unchanged.
  EXPECT_EQ(structured(server.tool_capability_status())["capabilities"][0],
            parse(R"({"action_label":"Grant access","detail":"Open settings","health":"Cached",)"
                  R"("kind":"FullDiskAccess","last_updated_millis":42,"operator_label":"Missing access",)"
                  R"("severity":"critical","state":"Denied"})"));
}

// ---- halvern_host_alerts and halvern_top_findings ----------------------------------

TEST_F(SnapshotTools, HostAlertsPassTheEntityCountToTheBuilder) {
  // Nine entities are more than the default of 5, so passing the wrong count can change the
  // result. Each has a different wakeup rate, from 100 for e0 to 900 for e8.
  std::vector<EntitySnapshot> entities;
  for (int i = 0; i < 9; ++i) {
    entities.push_back(entity("e" + std::to_string(i)));
    entities.back().metrics.wakeups_per_second = 100.0f * static_cast<float>(i + 1);
  }
  source->snapshot = snapshot_of(std::move(entities), kCapturedAt);
  // A host-wide rate far above the 4500 that the entities add up to.
  source->snapshot.host.wakeups_per_second = 30'000.0f;
  struct Case {
    const char* arguments;
    std::size_t count;
  };
  // Unlike the host summary, this tool passes a count of 0 on as 0 instead of raising it to 1.
  for (const Case c : {Case{R"({})", 5}, Case{R"({"top_entities":0})", 0}, Case{R"({"top_entities":2})", 2}}) {
    SCOPED_TRACE(c.arguments);
    const Json reply = structured(server.tool_host_alerts(json_args(c.arguments)));
    EXPECT_EQ(reply["captured_at_millis"], kCapturedAt);
    // The expected alerts come from the builder itself, so this tests that the tool hands over the
    // right snapshot and count, not which alerts the builder picks.
    EXPECT_EQ(reply["alerts"],
              parse(halvern_model::to_json_value_text(reports::snapshot::build_host_alerts(source->snapshot, c.count))));
    // Without this the comparison above could pass with two empty lists. It holds for a count of 0
    // too.
    EXPECT_FALSE(reply["alerts"].empty());
  }
}

TEST_F(SnapshotTools, TopFindingsReadTheOverviewThenThreeDaysOfHistory) {
  source->snapshot = snapshot_of({entity("a", 80), entity("b", 30)}, kCapturedAt, 4);
  // A limit of 0 is raised to 1, so one finding comes back although 0 was asked for.
  const Json reply = structured(server.tool_top_findings(json_args(R"({"limit":0})")));
  EXPECT_EQ(reply["captured_at_millis"], kCapturedAt);
  EXPECT_EQ(reply["findings"].size(), 1u);
  // The range ends at the capture time, not the current time, and starts three days earlier: 1 700
  // 000 000 000 less 259 200 000 ms is 1 699 740 800 000.
  EXPECT_EQ(source->calls(),
            (std::vector<std::string>{"latest_snapshot", "diagnostics_overview",
                                      "history_range_summary(1699740800000,1700000000000)"}));

  // A capture less than three days after the epoch starts the range at 0.
  source->snapshot.captured_at_millis = 1000;
  source->clear_calls();
  // Only an upper bound on the default limit; the call made along the way is what the next line
  // checks.
  EXPECT_TRUE(structured(server.tool_top_findings(Json::object()))["findings"].size() <= 10u);
  EXPECT_EQ(source->calls().back(), "history_range_summary(0,1000)");

  for (const char* failing : {"diagnostics_overview", "history_range_summary"}) {
    SCOPED_TRACE(failing);
    source->errors = {{failing, "persisted history store is not open"}};
    EXPECT_EQ(error_text(server.tool_top_findings(Json::object())), "persisted history store is not open");
  }
}

// Every tool that waits for a snapshot hands a failed read back as its error.
TEST_F(SnapshotTools, WaitingToolsFailWithTheSnapshotReadsText) {
  source->snapshot = snapshot_of({entity("a")});
  source->errors["latest_snapshot"] = "engine lock poisoned";
  const Json id = json_args(R"({"entity_id":"a"})");
  // The tools take different arguments, so each is wrapped in a call without parameters and one
  // loop can check them all. A new tool that waits for a snapshot belongs in this list.
  const std::vector<std::function<ToolCallOutcome()>> tools = {
      [&] { return server.tool_host_alerts(Json::object()); },
      [&] { return server.tool_host_summary(Json::object()); },
      [&] { return server.tool_top_findings(Json::object()); },
      [&] { return server.tool_entity_details(id); },
      [&] { return server.tool_recent_changes(Json::object()); },
      [&] { return server.tool_current_snapshot(Json::object()); },
      [&] { return server.tool_capability_status(); },
      [&] { return server.tool_entity_group_tree(id); },
  };
  for (std::size_t i = 0; i < tools.size(); ++i) {
    SCOPED_TRACE(i);
    source->clear_calls();
    EXPECT_EQ(error_text(tools[i]()), "engine lock poisoned");
    // Exactly one call: the failure ends the tool at once, without another attempt and without the
    // later reads, such as the diagnostics overview that the top findings would ask for next.
    EXPECT_EQ(source->calls(), (std::vector<std::string>{"latest_snapshot"}));
  }
}

// ---- halvern_entity_group_tree -----------------------------------------------------

struct Ties {
  // An entry without a value still produces a component, one whose context lacks the field, which
  // is not the same as an empty string. The tests use designated initialisers, which C++ requires
  // in declaration order, so reordering these fields breaks them.
  std::vector<std::optional<std::string>> sessions{};
  std::vector<std::optional<std::string>> repositories{};
  std::vector<std::optional<std::string>> workspaces{};
  std::optional<std::string> hint{};
  std::optional<std::string> launcher{};
};

// One component per value, each with an adapter context holding only that value.
EntitySnapshot tied(std::string id, const Ties& ties, float friction = 0, std::uint32_t process_count = 1) {
  auto e = entity(std::move(id), friction, process_count);
  auto add = [&](auto member, const std::optional<std::string>& value) {
    halvern_model::ComponentSnapshot component;
    // adapter_context is optional and starts out empty, so it must be filled before the next line
    // dereferences it.
    component.adapter_context.emplace();
    (*component.adapter_context).*member = value;
    e.components.push_back(std::move(component));
  };
  for (const auto& v : ties.sessions) add(&halvern_model::AdapterContextSnapshot::session_id, v);
  for (const auto& v : ties.repositories) add(&halvern_model::AdapterContextSnapshot::repo_root, v);
  for (const auto& v : ties.workspaces) add(&halvern_model::AdapterContextSnapshot::workspace_path, v);
  // The hint and the launcher belong to the entity itself, so unlike the ids above they need no
  // component.
  e.grouping_suggestion = ties.hint;
  e.launcher_summary = ties.launcher;
  return e;
}

TEST_F(SnapshotTools, GroupTreeRelatesByTheFirstTieThatHolds) {
  struct Case {
    const char* name;
    Ties root;
    Ties candidate;
    std::optional<std::string> relation;  // none: not in the family
  };
  // Rows with two ties fix the precedence: session before repository, and workspace or hint before
  // launcher. One matching id among several is enough, as with s1 against s2 and s1. Hints must
  // match exactly, while launchers are trimmed and lowered first, so " Systemd" is still excluded.
  // Empty or missing values on both sides never relate two entities.
  const std::vector<Case> cases = {
      {"session and repository", {.sessions = {"s1"}, .repositories = {"/r"}},
       {.sessions = {"s2", "s1"}, .repositories = {"/r"}}, "shared-session"},
      {"repository", {.sessions = {"s1"}, .repositories = {"/r"}}, {.sessions = {"s2"}, .repositories = {"/r"}},
       "shared-repo"},
      {"workspace", {.workspaces = {"/w"}, .launcher = "code"}, {.workspaces = {"/w"}, .launcher = "code"},
       "shared-workspace"},
      {"hint", {.hint = "Build", .launcher = "make"}, {.hint = "Build", .launcher = "make"},
       "shared-grouping-hint"},
      {"hint differing in case", {.hint = "Build"}, {.hint = "build"}, std::nullopt},
      {"empty hints", {.hint = ""}, {.hint = ""}, std::nullopt},
      {"launcher trimmed and lowered", {.launcher = "  Terminal "}, {.launcher = "terminal"}, "shared-launcher"},
      {"launchd", {.launcher = "launchd"}, {.launcher = "launchd"}, std::nullopt},
      {"systemd", {.launcher = "systemd"}, {.launcher = " Systemd"}, std::nullopt},
      {"blank launchers", {.launcher = "  "}, {.launcher = ""}, std::nullopt},
      {"empty ids on both sides", {.sessions = {"", std::nullopt}, .repositories = {""}, .workspaces = {""}},
       {.sessions = {""}, .repositories = {"", std::nullopt}, .workspaces = {""}}, std::nullopt},
      {"session against nothing", {.sessions = {"s1"}}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The process counts 2 and 3 differ, so the total shows who was counted: 5 for both, 2 for the
    // root alone.
    source->snapshot = snapshot_of({tied("root", c.root, 1, 2), tied("other", c.candidate, 1, 3)}, kCapturedAt);
    const Json reply = structured(server.tool_entity_group_tree(json_args(R"({"entity_id":"root"})")));
    // A reference into reply, which must stay a named variable for as long as children is used.
    const Json& children = reply["tree"]["children"];
    if (c.relation) {
      // Stops before children[0] is read from an empty list. It leaves the whole test, so later
      // rows are not run after such a failure.
      ASSERT_EQ(children.size(), 1u);
      EXPECT_EQ(children[0]["relation"], *c.relation);
      EXPECT_EQ(reply["relations"], Json::array({*c.relation}));
      EXPECT_EQ(reply["grouped_process_count"], 5u);
    } else {
      // The root alone.
      EXPECT_TRUE(children.empty());
      EXPECT_EQ(reply["relations"], Json::array());
      EXPECT_EQ(reply["grouped_entity_count"], 1u);
      EXPECT_EQ(reply["grouped_process_count"], 2u);
    }
  }
}

TEST_F(SnapshotTools, GroupTreeOrdersChildrenAndRelations) {
  const Ties root = {.sessions = {"s1"}, .repositories = {"/r"}, .launcher = "Terminal"};
  auto before_root = tied("before", {.launcher = " terminal"}, 40, 3);
  before_root.recent_change_summary = "started";
  // One relative stands before the root and two after it, so the search has to cover the whole
  // snapshot.
  source->snapshot = snapshot_of(
      {before_root, tied("root", root, 10, 2), tied("repo", {.repositories = {"/r"}}, 75, 4),
       tied("root", root, 99, 100),  // a second entity with the root's id
       tied("stranger", {.sessions = {"s9"}}, 80, 7), tied("session", {.sessions = {"s1"}}, 75, 5)},
      kCapturedAt);
  const Json reply = structured(server.tool_entity_group_tree(json_args(R"({"entity_id":"root"})")));
  EXPECT_EQ(reply["root_entity_id"], "root");
  EXPECT_EQ(reply["captured_at_millis"], kCapturedAt);
  EXPECT_EQ(reply["grouped_entity_count"], 4u);
  // Adds up to 14. The second "root" with 100 processes and the unrelated "stranger" with 7 are
  // both left out.
  EXPECT_EQ(reply["grouped_process_count"], 2u + 3u + 4u + 5u);
  // Relations are listed alphabetically, independent of the children, whose order by friction
  // would give repo, session, launcher.
  EXPECT_EQ(reply["relations"], parse(R"(["shared-launcher","shared-repo","shared-session"])"));
  const Json& tree = reply["tree"];
  EXPECT_EQ(tree["relation"], "selected-root");
  // 10 and not 99: when two entities share an id, the first one in the snapshot is the root.
  EXPECT_EQ(tree["friction"], 10.0);
  // 75 (earlier), 75 (later), 40.
  EXPECT_EQ(ids_of(tree["children"]), (std::vector<std::string>{"repo", "session", "before"}));
  // The tree is one level deep: relatives hang directly under the root, and none has children of
  // its own.
  for (const auto& child : tree["children"]) EXPECT_TRUE(child["children"].empty());
  EXPECT_EQ(tree["children"][2],
            parse(R"({"badges":[],"children":[],"cpu_percent":0.0,"display_name":"before app",)"
                  R"("entity_id":"before","friction":40.0,"memory_bytes":0,"process_count":3,)"
                  R"("recent_change_summary":"started","relation":"shared-launcher"})"));

  EXPECT_EQ(error_text(server.tool_entity_group_tree(json_args(R"({"entity_id":"Root"})"))),
            "Unknown entity_id: Root");
}

// NaN compares false with everything, so a plain greater-than on friction would not be a valid
// ordering for a sort. The NaN entity comes first among the children in the snapshot, so ending up
// last shows that it was ranked.
TEST_F(SnapshotTools, GroupTreeFrictionNaNRanksLastAndProcessesSaturate) {
  const Ties shared = {.sessions = {"s"}};
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  source->snapshot = snapshot_of({tied("root", shared, 1, kMax - 1), tied("nan", shared, std::nanf(""), 1),
                                  tied("low", shared, 2, 1), tied("high", shared, 50, 1)});
  const Json reply = structured(server.tool_entity_group_tree(json_args(R"({"entity_id":"root"})")));
  EXPECT_EQ(ids_of(reply["tree"]["children"]), (std::vector<std::string>{"high", "low", "nan"}));
  // JSON has no NaN, so the value appears as null.
  EXPECT_EQ(reply["tree"]["children"][2]["friction"], nullptr);
  // The counts add up to kMax + 2, which would wrap to 1 in 32 bits; the total stops at kMax
  // instead.
  EXPECT_EQ(reply["grouped_process_count"], kMax);
}

}  // namespace
}  // namespace halvern_mcp
