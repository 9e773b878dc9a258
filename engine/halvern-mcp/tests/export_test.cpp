/*
 * Checks the privacy export from the single value up to the whole response. The first tests run
 * export_controlled_value on literal values and compare what a tier leaves of them. The export
 * tests then fill a FakeDataSource with planted documents, hand it to build_export_query_response
 * with a snapshot, a request and a set of report builders, and look at the JSON, the recorded
 * engine calls or the error text. Markers planted in the fixture show what a tier let through. The
 * last test ties the support-bundle size estimates to the same redaction.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "export_fixture.h"
#include "halvern/mcp/reports/export.h"
#include "halvern/mcp/reports/history_documents.h"
#include "halvern/mcp/reports/redaction.h"
#include "halvern/mcp/reports/runtime/ai_runtime_report.h"
#include "halvern/mcp/reports/runtime/session_health.h"
#include "halvern/mcp/reports/support_bundle.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/model/json_value.h"
#include "halvern/model/testing/command_text_fixture.h"
#include "halvern/platform/environment.h"

namespace {

using halvern_mcp::ExportPrivacyTier;
using halvern_mcp::testing::FakeDataSource;
using halvern_model::Json;
using namespace halvern_mcp::reports::exports;
using enum ExportPrivacyTier;

// A fixed clock in milliseconds, so no expectation depends on when the tests run. The fixture
// times are offsets from it: history at kNow - 2000 and kNow - 1000 and events from kNow - 500
// fall inside the ten-second window that all_sections asks for.
constexpr std::uint64_t kNow = 1'765'000'000'000ull;

// ---- Redaction rules -----------------------------------------------------------------

struct RedactionCase {
  // Printed when a row fails, since the rows share one expectation in a loop and the line number
  // alone would not tell them apart.
  const char* name;
  ExportPrivacyTier tier;
  // The key the value is stored under, which picks the rule. With nullopt the value arrives
  // without a key, so an object is judged by its own members, such as a diagnostics field made of
  // "key" and "value".
  std::optional<std::string> key;
  Json value;
  // Compared as JSON, so kind counts as well as text: operator ports must come back as the array
  // [8080], while the redacted tier turns the whole array into one string.
  Json expected;
};

TEST(Redaction, TableOfKeyAndValueRules) {
  const std::vector<RedactionCase> cases = {
      {"ports hidden whole", Redacted, "ports", Json::array({8080, 8443}), "<redacted>"},
      {"null cwd hidden", Redacted, "cwd", nullptr, "<redacted>"},
      {"operator ports numbers kept", OperatorMode, "ports", Json::array({8080}), Json::array({8080})},
      {"operator repo_root paths", OperatorMode, "repo_root", Json::array({"/a/b/c", "/x/y/"}),
       Json::array({"\u2026/c", "\u2026/y"})},
      {"title path", Redacted, "title", "/tmp/report.pdf", "<redacted>"},
      {"title words", Redacted, "title", "plain words", "plain words"},
      {"detail web address mid-text", Redacted, "detail", "see https://example.com", "see https://example.com"},
      {"detail https prefix", Redacted, "detail", "https://example.com/a", "<redacted>"},
      {"operator executable", OperatorMode, "executable_path", "/usr/bin/python3", "\u2026/python3"},
      {"operator empty command", OperatorMode, "command_line", " --flag", "command"},
      {"operator command program", OperatorMode, "command_line", "/usr/bin/node a.js --x", "node"},
      {"operator endpoint no scheme", OperatorMode, "telemetry_endpoint", "collector:4318/v1/metrics",
       "https://collector:4318"},
      {"operator socket address", OperatorMode, "url", "unix:///var/run/docker.sock", "<redacted host>"},
      // Separators no longer hide a key.
      {"operator session_id", OperatorMode, "session_id", "abc", "<redacted>"},
      {"operator sessionId", OperatorMode, "sessionId", "abc", "<redacted>"},
      {"redacted ai_session_id", Redacted, "ai_session_id", "abc", "<redacted>"},
      {"window_title", Redacted, "window_title", "Inbox", "<redacted>"},
      {"operator frontmost_window_title", OperatorMode, "frontmost_window_title", "Inbox", "<redacted>"},
      {"active_window_title", Redacted, "active_window_title", "Inbox", "<redacted>"},
      // A diagnostics field is judged by its own key.
      {"field endpoint", Redacted, std::nullopt, Json{{"key", "endpoint"}, {"value", "collector:4318"}},
       Json{{"key", "endpoint"}, {"value", "<redacted>"}}},
      {"operator field endpoint", OperatorMode, std::nullopt, Json{{"key", "endpoint"}, {"value", "collector:4318"}},
       Json{{"key", "endpoint"}, {"value", "https://collector:4318"}}},
      {"operator field error path", OperatorMode, "fields",
       Json::array({Json{{"key", "error"}, {"value", "connect /home/ann/.tarnel/mcp.sock: refused"}}}),
       Json::array({Json{{"key", "error"}, {"value", "\u2026/mcp.sock: refused"}}})},
      // The user's runtime folder, at both tiers.
      {"runtime folder mid-text", Redacted, "error", "bind at run/x /run/user/1000/app/x failed", "<redacted>"},
      {"operator runtime folder mid-text", OperatorMode, "error", "listen /run/user/1000/halvern/mcp.sock",
       "\u2026/mcp.sock"},
      // Linux homes.
      {"home mid-text", Redacted, "error", "open /home/user/notes.txt failed", "<redacted>"},
      {"root ssh key", Redacted, "detail", "read /root/.ssh/id_rsa", "<redacted>"},
      {"short home form", Redacted, "display_name", "~/code/x", "<redacted>"},
      {"operator short home form", OperatorMode, "display_name", "~/code/x", "\u2026/x"},
      // The engine's session forms.
      {"summary id", Redacted, "id", "session:abc123", "session:<redacted>"},
      {"operator badge", OperatorMode, "badges", Json::array({"ai-session:xyz", "cpu-hot"}),
       Json::array({"ai-session:<redacted>", "cpu-hot"})},
      // Userinfo and secret options.
      {"userinfo mid-text", Redacted, "message", "fetch https://bob:pw@git.example.com/r failed",
       "fetch https://git.example.com/r failed"},
      {"operator url userinfo", OperatorMode, "url", "https://bob:pw@host:8443/x?q=1", "https://host:8443"},
      {"token option", Redacted, "detail", "node s.js --token=abc --port 80", "node s.js --token=<redacted> --port 80"},
      {"operator path keeps option name", OperatorMode, "detail", "/home/u/bin/tool --api-key XYZ",
       "\u2026/tool --api-key <redacted>"},
      {"password option", OperatorMode, "summary", "run -password=pw now", "run -password=<redacted> now"},
      // Sensitive events.
      {"operator sensitive event", OperatorMode, std::nullopt,
       Json{{"sensitive", true},
            {"message", "m"},
            {"fields", Json::array({Json{{"key", "path"}, {"value", "/home/u/x"}}, 5})}},
       Json{{"sensitive", true}, {"message", "<sensitive event>"},
            {"fields", Json::array({Json{{"key", "path"}, {"value", "\u2026/x"}}})}}},
      {"redacted sensitive event", Redacted, std::nullopt,
       Json{{"sensitive", true}, {"message", "m"}, {"fields", Json::array({Json{{"key", "a"}, {"value", "b"}}})}},
       Json{{"sensitive", true}, {"message", "<redacted sensitive event>"}, {"fields", Json::array()}}},
      {"full untouched", Full, "session_id", Json{{"cwd", "/home/u"}, {"url", "https://a:b@c"}},
       Json{{"cwd", "/home/u"}, {"url", "https://a:b@c"}}},
  };
  for (const auto& c : cases) {
    // The view points into c.key, which lives in the table for the whole loop. The empty case must
    // stay nullopt and not become an empty key, because the two could select different rules.
    const std::optional<std::string_view> key = c.key ? std::optional<std::string_view>(*c.key) : std::nullopt;
    // No context is passed, so the home folder of whoever runs the tests plays no part here. Paths
    // such as /home/u and /root must be recognised by their form alone.
    EXPECT_EQ(export_controlled_value(c.value, c.tier, key), c.expected) << c.name;
  }
}

// A home folder outside the usual places can be recognised only when the context carries it. The
// test feeds made-up environments first, so the result does not depend on the machine, and tries
// the real one last.
TEST(Redaction, HomeFolderComesFromTheInjectedEnvironment) {
  const auto environment = [](std::string home) {
    // The lookup captures home by value because it is called after this lambda has returned and
    // its parameter is gone.
    return halvern_platform::EnvironmentLookup(
        [home](std::string_view name) -> std::optional<std::string> {
          // Answers for HOME alone, so a context that took its folder from some other variable
          // would come out empty and fail the checks below.
          if (name == "HOME") return home;
          return std::nullopt;
        });
  };
  // The trailing slash is deliberate: "/srv/ann/" has to be stored as "/srv/ann", so that joining
  // or matching with "/notes.txt" works with a single slash.
  const auto context = redaction_context(environment("/srv/ann/"));
  EXPECT_EQ(context.home, "/srv/ann");
  EXPECT_EQ(export_controlled_value("wrote /srv/ann/notes.txt", Redacted, "detail", context), "<redacted>");
  EXPECT_EQ(export_controlled_value("wrote /srv/ann/notes.txt", OperatorMode, "detail", context),
            "\u2026/notes.txt");
  // The control for the two checks above. The same text passes unchanged without the context,
  // which proves that the home folder, and not a general path rule, caused the hiding.
  EXPECT_EQ(export_controlled_value("wrote /srv/ann/notes.txt", Redacted, "detail"), "wrote /srv/ann/notes.txt");
  // A home of "/" is a prefix of every absolute path and would make the rule fire on all of them,
  // so it counts as no home at all.
  EXPECT_EQ(redaction_context(environment("/")).home, "");
  // A relative folder cannot be matched against absolute paths in text, so it is dropped in the
  // same way.
  EXPECT_EQ(redaction_context(environment("relative/home")).home, "");

  // The user running the tests.
  const auto real = redaction_context(halvern_platform::process_environment());
  // GTEST_SKIP returns from the test at this point. The expectations above have already run, so
  // only the check on the real home is left out on a machine without a usable one.
  if (real.home.empty()) GTEST_SKIP() << "no home folder";
  // The path sits in the middle of the text, which covers the search for the home folder inside a
  // message and not just at its start.
  EXPECT_EQ(export_controlled_value("cache in " + real.home + "/.cache/x", Redacted, "detail", real), "<redacted>");
}

// ---- Window and notes ------------------------------------------------------------------

TEST(ExportWindow, DefaultsFromTheSnapshot) {
  halvern_model::SystemSnapshot snapshot;
  // With neither bound given, the end is the capture time and the start lies 259,200,000 ms, or 72
  // hours, before it: 300,000,000 - 259,200,000 = 40,800,000. The current time is not consulted.
  snapshot.captured_at_millis = 300'000'000;
  const auto w = resolve_export_window(std::nullopt, std::nullopt, snapshot);
  EXPECT_EQ(w.end_millis, 300'000'000u);
  EXPECT_EQ(w.start_millis, 300'000'000u - 259'200'000u);
  // An end of 1000 is smaller than the 72-hour span. The times are unsigned, so a plain
  // subtraction would wrap to a huge start; the expected result is clamped to 0.
  EXPECT_EQ(resolve_export_window(std::nullopt, 1000, snapshot).start_millis, 0u);
  // Explicit bounds pass through as given. A start after the end is neither swapped nor rejected
  // here, so code that uses the window has to cope with start 5000 and end 10.
  const auto inverted = resolve_export_window(5000, 10, snapshot);
  EXPECT_EQ(inverted.start_millis, 5000u);
  EXPECT_EQ(inverted.end_millis, 10u);
}

// The notes are compared in full because they tell the reader of an export what the tier hides. A
// change in tier behaviour that makes one of them untrue needs a change here too.
TEST(PrivacyTierNotes, ExactTexts) {
  EXPECT_EQ(privacy_tier_notes(Redacted), std::vector<std::string>{"Redacted exports hide sensitive paths, URLs, titles, commands, and session identifiers."});
  EXPECT_EQ(privacy_tier_notes(OperatorMode), std::vector<std::string>{"Operator mode keeps structure but sanitizes paths, hosts, commands, and sensitive diagnostics."});
  EXPECT_EQ(privacy_tier_notes(Full), std::vector<std::string>{"Full exports include paths, titles, URLs, commands, and other sensitive fields."});
}

// ---- The export against the fake -------------------------------------------------------

ExportServices stub_services() {
  // Starts from the default services and replaces both builders with ones that ignore their
  // arguments and return planted results. The builders receive data already read, so the engine
  // calls that the export makes for them are still recorded and can still fail.
  ExportServices services;
  services.session_health = [](const auto&, const auto&, const auto&, const auto&, auto, auto)
      -> std::expected<std::vector<halvern_mcp::SessionHealthCheck>, std::string> {
    return export_fixture::planted_health();
  };
  services.ai_runtime_report = [](const auto&, auto)
      -> std::expected<halvern_mcp::reports::runtime::AiRuntimeReportData, std::string> {
    return export_fixture::planted_ai_report();
  };
  return services;
}

// Loads the fake with one consistent set of data. Tests change single members after this call,
// because calling it later would overwrite them.
void fill(FakeDataSource& source) {
  source.snapshot = export_fixture::planted_snapshot(kNow);
  // Stored oldest first. The export lists history newest first, so the element at index 1 here
  // becomes index 0 in the payload.
  source.history = {export_fixture::planted_snapshot(kNow - 2000), export_fixture::planted_snapshot(kNow - 1000)};
  source.events = export_fixture::planted_events(kNow - 500);
  // Set by hand to match the two snapshots above, since the summary is a separate member of the
  // fake and does not follow from the history vector.
  source.summary.range_count = 2;
}

// Turns every section on; tests then switch off what they do not want. The limits 50 and 20 differ
// from each other and from the 64 of the session health queries, so a recorded call shows which
// limit reached it.
ExportQueryRequest all_sections(ExportPrivacyTier tier) {
  return {.entity_ids = {},
          .start_millis = kNow - 10'000,
          .end_millis = kNow,
          .diagnostics_limit = 50,
          .history_limit = 20,
          .privacy_tier = tier,
          .include_snapshot = true,
          .include_history = true,
          .include_diagnostics = true,
          .include_session_health = true,
          .include_ai_runtime_report = true};
}

// Returns the keys in the object's own iteration order and does not sort them, so comparing with a
// literal list checks the order as well as the set of names.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Runs the export twice, with every flag on and then with the snapshot alone. Comparing whole key
// lists catches an extra section as well as a missing one, which lookups by name would not.
TEST(Export, SectionsExactlyPerFlagInByteOrder) {
  FakeDataSource source;
  fill(source);
  auto request = all_sections(Redacted);
  auto payload = build_export_query_response(source, source.snapshot, request, stub_services());
  ASSERT_TRUE(payload) << payload.error();
  EXPECT_EQ(keys_of(*payload), (std::vector<std::string>{"aiRuntimeReport", "diagnostics", "endMillis", "history",
                                                         "privacyTier", "sessionHealth", "snapshot", "startMillis"}));
  EXPECT_EQ((*payload)["privacyTier"], "redacted");
  EXPECT_EQ((*payload)["startMillis"], kNow - 10'000);
  EXPECT_EQ(keys_of((*payload)["history"]), (std::vector<std::string>{"snapshots", "summary"}));
  EXPECT_EQ((*payload)["history"]["snapshots"].size(), 2u);
  // The report's keys are listed in full because historyStatus and historyWarning are part of its
  // shape even when nothing went wrong: the status is then "ok" and the warning is null, not
  // absent.
  EXPECT_EQ(keys_of((*payload)["aiRuntimeReport"]),
            (std::vector<std::string>{"approvals", "burdenLeaders", "delegations", "historicalGroups",
                                      "historyStatus", "historyWarning", "recentChanges", "recommendations",
                                      "runtimeGroups", "summary"}));
  EXPECT_EQ((*payload)["aiRuntimeReport"]["historyStatus"], "ok");
  EXPECT_TRUE((*payload)["aiRuntimeReport"]["historyWarning"].is_null());

  request.include_history = request.include_diagnostics = request.include_ai_runtime_report = false;
  request.include_session_health = false;
  // Drops the calls recorded by the first run. Without this the check for an empty list below
  // would see them and fail.
  source.clear_calls();
  payload = build_export_query_response(source, source.snapshot, request, stub_services());
  ASSERT_TRUE(payload);
  // A section that was not asked for has no key at all, rather than a null or an empty value. The
  // window and the tier are reported regardless of the flags.
  EXPECT_EQ(keys_of(*payload), (std::vector<std::string>{"endMillis", "privacyTier", "snapshot", "startMillis"}));
  // The snapshot comes in as an argument, so an export of it alone has no reason to ask the data
  // source for anything.
  EXPECT_TRUE(source.calls().empty());
}

TEST(Export, CallsInOrderWithTheirArguments) {
  FakeDataSource source;
  fill(source);
  ASSERT_TRUE(build_export_query_response(source, source.snapshot, all_sections(OperatorMode), stub_services()));
  // The start of the window, which is also the since bound of the diagnostics queries. Computing
  // it from kNow keeps the expected calls in step with all_sections.
  const std::string start = std::to_string(kNow - 10'000);
  const std::string window = start + "," + std::to_string(kNow);
  // The first two calls serve the history section and the third the diagnostics section. The next
  // five gather the inputs of session health, which asks for the summary again instead of reusing
  // the first. The last call reads history for the AI report. The test below depends on this
  // order, since it fails calls by position and treats the last one differently.
  EXPECT_EQ(source.calls(),
            (std::vector<std::string>{
                "history_range_summary(" + window + ")",
                "load_history_page(" + window + ",none,20)",
                "query_diagnostics(limit=50,level=none,subsystem=none,search=none,since=" + start + ",persisted=true)",
                "diagnostics_overview",
                "latest_runtime_lag_metrics",
                "history_range_summary(" + window + ")",
                "query_diagnostics(limit=64,level=info,subsystem=none,search=history,since=" + start + ",persisted=true)",
                "query_diagnostics(limit=64,level=info,subsystem=none,search=none,since=" + start + ",persisted=true)",
                "load_history_page(" + window + ",none,20)",
            }));
}

// Finds the number of calls with a clean run, then repeats the export once per call with exactly
// that call failing. A call added to the export is covered without touching the loop, as long as
// the AI report's history read stays last.
TEST(Export, EachFailingCallEndsTheExportWithItsText) {
  FakeDataSource probe;
  fill(probe);
  ASSERT_TRUE(build_export_query_response(probe, probe.snapshot, all_sections(Redacted), stub_services()));
  const auto calls = probe.calls();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    FakeDataSource source;
    fill(source);
    // Selects the failing call by position, counted from zero. Failing by name could not separate
    // the two summary reads or the two history pages, which carry the same arguments.
    source.fail_call = i;
    source.fail_call_error = "engine lock poisoned";
    auto payload = build_export_query_response(source, source.snapshot, all_sections(Redacted), stub_services());
    // With call i failing, i + 1 calls are on record: the failing one is counted and none follows
    // it. For i = 2 that is the summary, the page and the failed query. An export that went on
    // after an error would show more.
    EXPECT_EQ(source.calls().size(), i + 1) << calls[i];
    if (i + 1 == calls.size()) {
      // The AI report's history read degrades instead of failing.
      ASSERT_TRUE(payload) << calls[i];
      EXPECT_EQ((*payload)["aiRuntimeReport"]["historyStatus"], "degraded");
      // The cause is appended to the warning, so a reader of the degraded report still learns why
      // the trends are absent.
      EXPECT_EQ((*payload)["aiRuntimeReport"]["historyWarning"],
                "Historical AI runtime trends are temporarily unavailable: engine lock poisoned");
      EXPECT_TRUE((*payload)["aiRuntimeReport"]["historicalGroups"].is_array());
    } else {
      ASSERT_FALSE(payload) << calls[i];
      EXPECT_EQ(payload.error(), "engine lock poisoned") << calls[i];
    }
  }

  FakeDataSource closed;
  fill(closed);
  // This error is tied to the operation name and hits whichever call to it comes first. The other
  // sections are switched off below, so the one page read left belongs to the history section.
  closed.errors["load_history_page"] = "persisted history store is not open";
  auto request = all_sections(Full);
  request.include_snapshot = request.include_diagnostics = request.include_session_health = false;
  request.include_ai_runtime_report = false;
  auto payload = build_export_query_response(closed, closed.snapshot, request, stub_services());
  // The same operation that merely degrades the AI report is fatal for the history section: there
  // the pages are the content that was asked for.
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error(), "persisted history store is not open");
}

// Leaves out the services argument so that the real builders run, then rebuilds both reports by
// hand from the same source and compares. This guards the wiring, meaning which inputs go to which
// builder, more than the reports themselves.
TEST(Export, DefaultServicesRunTheReportBuilders) {
  FakeDataSource source;
  fill(source);
  // The full tier keeps redaction out of the way, so the sections can be compared directly with
  // the plain JSON of the rebuilt reports.
  const auto request = all_sections(Full);
  auto payload = build_export_query_response(source, source.snapshot, request);
  ASSERT_TRUE(payload) << payload.error();

  // Repeats the first of the two queries that feed session health: events at info level or above
  // that match the history search text, from the start of the window on, persisted ones included.
  const auto history_events = source.query_diagnostics({.limit = kSessionHealthEventLimit,
                                                        .minimum_level = halvern_diagnostics::DiagnosticsLevel::Info,
                                                        .subsystem = std::nullopt,
                                                        .search = std::string(kSessionHealthHistorySearch),
                                                        .since_millis = request.start_millis,
                                                        .include_persisted = true});
  // The second query differs from the first just in having no search text. The two results go into
  // separate parameters of the builder, so their order in the call below matters.
  const auto recent_events = source.query_diagnostics({.limit = kSessionHealthEventLimit,
                                                       .minimum_level = halvern_diagnostics::DiagnosticsLevel::Info,
                                                       .subsystem = std::nullopt,
                                                       .search = std::nullopt,
                                                       .since_millis = request.start_millis,
                                                       .include_persisted = true});
  const auto checks = halvern_mcp::reports::runtime::build_session_health_checks(
      source.snapshot, source.overview, source.lag_metrics, halvern_mcp::history_summary_response(source.summary),
      *history_events, *recent_events);
  EXPECT_EQ((*payload)["sessionHealth"], halvern_model::to_json_value(checks));
  // The order of the checks is part of the output, so the keys are collected in sequence and
  // compared as a list.
  std::vector<std::string> check_keys;
  for (const auto& check : (*payload)["sessionHealth"]) check_keys.push_back(check["key"]);
  EXPECT_EQ(check_keys, (std::vector<std::string>{"runtime", "diagnostics", "history-store", "capabilities",
                                                  "host-load", "mcp", "runtime-bursts"}));

  // Uses the window and limit of the request, as the export does, so both reports are built from
  // the same page of history.
  const auto history = halvern_mcp::reports::runtime::load_ai_runtime_history(source, request.start_millis,
                                                                             request.end_millis, request.history_limit);
  const auto report = halvern_mcp::reports::runtime::build_ai_runtime_report(source.snapshot, history.snapshots);
  EXPECT_EQ((*payload)["aiRuntimeReport"]["summary"], halvern_model::to_json_value(report.summary));
  EXPECT_EQ((*payload)["aiRuntimeReport"]["runtimeGroups"], halvern_model::to_json_value(report.runtime_groups));
}

// A builder set to nullptr must turn into an error that names the section. Calling it would throw
// std::bad_function_call, and returning an empty list would read as a healthy system with nothing
// to report.
TEST(Export, EmptyBuildersFailTheirSectionInsteadOfComingBackEmpty) {
  FakeDataSource source;
  fill(source);
  ExportServices services;
  services.session_health = nullptr;
  services.ai_runtime_report = nullptr;
  auto request = all_sections(Redacted);
  // One report is requested at a time. With both on, the first error would end the export and the
  // second message would go untested.
  request.include_ai_runtime_report = false;
  auto payload = build_export_query_response(source, source.snapshot, request, services);
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error(), kSessionHealthUnavailable);
  request.include_session_health = false;
  request.include_ai_runtime_report = true;
  payload = build_export_query_response(source, source.snapshot, request, services);
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error(), kAiRuntimeReportUnavailable);
}

// The filter has to reach three places: the entities, the timeline, and the snapshot handed to the
// AI report builder. The test looks at all three.
TEST(Export, EntityFilterKeepsThatEntityAndItsEvents) {
  FakeDataSource source;
  fill(source);
  auto snapshot = source.snapshot;
  // Removes the planted timeline so that the counts below depend on the three events added here
  // and nothing else.
  snapshot.timeline.clear();
  for (const char* owner : {"", "entity:1", "entity:2"}) {
    halvern_model::TimelineEvent event;
    event.id = std::string("evt-") + owner;
    // An empty owner leaves entity_id unset, which makes the first event one of the whole system.
    // Setting it to an empty string would be a different case: an event owned by an entity with no
    // name.
    if (*owner) event.entity_id = owner;
    snapshot.timeline.push_back(event);
  }
  auto request = all_sections(Full);
  request.entity_ids = {"entity:1"};
  const std::vector<halvern_model::SystemSnapshot> seen_by_ai;
  auto services = stub_services();
  std::vector<std::string> ai_entities;
  // This builder notes which entities it was given and returns an empty report. It writes through
  // a reference to ai_entities, so that vector has to outlive the export call.
  services.ai_runtime_report = [&](const halvern_model::SystemSnapshot& s, auto)
      -> std::expected<halvern_mcp::reports::runtime::AiRuntimeReportData, std::string> {
    for (const auto& e : s.entities) ai_entities.push_back(e.entity_id);
    return halvern_mcp::reports::runtime::AiRuntimeReportData{};
  };
  auto payload = build_export_query_response(source, snapshot, request, services);
  ASSERT_TRUE(payload);
  const auto& kept = (*payload)["snapshot"];
  ASSERT_EQ(kept["entities"].size(), 1u);
  EXPECT_EQ(kept["entities"][0]["entity_id"], "entity:1");
  // Two of three events stay: the one without an owner and the one of entity:1. The event of
  // entity:2 goes along with its entity.
  ASSERT_EQ(kept["timeline"].size(), 2u);
  EXPECT_EQ(kept["timeline"][0]["id"], "evt-");
  EXPECT_EQ(kept["timeline"][1]["id"], "evt-entity:1");
  EXPECT_EQ(ai_entities, std::vector<std::string>{"entity:1"});
}

// ---- Planted secrets ---------------------------------------------------------------------

void expect_tier_hides_its_plants(const Json& payload, ExportPrivacyTier tier) {
  // Searches the printed text of the whole payload instead of named fields, so a marker that leaks
  // through an unexpected section or key is found as well.
  const std::string printed = halvern_model::print_json(payload);
  for (const auto& plant : export_fixture::plants()) {
    const bool hidden = plant.hidden_at.contains(tier);
    // The comparison works in both directions. A marker must be absent at the tiers listed in
    // hidden_at and present at the others, so redaction that removes too much fails here just like
    // redaction that removes too little.
    EXPECT_EQ(printed.find(plant.marker) == std::string::npos, hidden)
        << plant.marker << " at " << halvern_model::json_name(tier);
  }
}

// A plant that is hidden at no tier has to show up in all three payloads, which is why every
// section is requested: a marker in a section left out would look hidden.
TEST(Export, PlantedSecretsStayHiddenAtTheirTiers) {
  for (auto tier : {Redacted, OperatorMode, Full}) {
    FakeDataSource source;
    fill(source);
    auto payload = build_export_query_response(source, source.snapshot, all_sections(tier), stub_services());
    ASSERT_TRUE(payload) << payload.error();
    expect_tier_hides_its_plants(*payload, tier);
    // The comparisons below are with unredacted documents, so they can hold at the full tier
    // alone.
    if (tier != Full) continue;
    // The full tier is the unredacted documents.
    using halvern_model::to_json_value;
    EXPECT_EQ((*payload)["snapshot"], to_json_value(source.snapshot));
    // Built again with the same time that fill uses, then reversed, because the export lists
    // diagnostics newest first while the fixture returns them oldest first.
    auto newest_first = export_fixture::planted_events(kNow - 500);
    std::reverse(newest_first.begin(), newest_first.end());
    EXPECT_EQ((*payload)["diagnostics"], to_json_value(newest_first));
    EXPECT_EQ((*payload)["history"]["summary"], to_json_value(halvern_mcp::history_summary_response(source.summary)));
    EXPECT_EQ((*payload)["history"]["snapshots"][0], to_json_value(source.history[1]));
    EXPECT_EQ((*payload)["sessionHealth"], to_json_value(export_fixture::planted_health()));
    EXPECT_EQ((*payload)["aiRuntimeReport"]["approvals"], to_json_value(export_fixture::planted_ai_report().approvals));
  }
}

// ---- Command text ----------------------------------------------------------------------

TEST(Redaction, RedactedTierHidesCommandTextInEveryFieldOperatorKeepsItMasked) {
  // The fixture supplies one document and a row for each field of interest, with a JSON pointer to
  // it. The document is redacted once per tier as a whole, so text in one field can be judged with
  // knowledge of command lines found in another.
  const Json document = Json::parse(halvern_model::testing::command_text_document());
  const Json redacted = export_controlled_value(document, Redacted, std::nullopt);
  const Json operator_form = export_controlled_value(document, OperatorMode, std::nullopt);
  for (const auto& row : halvern_model::testing::command_text_rows()) {
    const Json::json_pointer pointer(row.pointer);
    // Rows that are not to be hidden must keep their exact text. That guards plain words which
    // happen to resemble part of a command.
    EXPECT_EQ(redacted.at(pointer), row.redacted_hides ? Json(kRedacted) : document.at(pointer)) << row.pointer;
    EXPECT_EQ(operator_form.at(pointer), document.at(pointer)) << row.pointer;
  }
  // The command_line key has its own rule at the operator tier: the program name stays and the
  // arguments go, even though the rows above keep their text unchanged at this tier.
  EXPECT_EQ(operator_form["entities"][0]["components"][0]["command_line"], "tool16");
  EXPECT_EQ(export_controlled_value(document, Full, std::nullopt), document);
}

// A command can be repeated in an event message, a field or a component detail, where no key marks
// it as one. The test plants two commands, one in the current snapshot and one in the history, and
// checks that the redacted tier hides both wherever they reappear.
TEST(Export, RedactedSectionsHideTheCommandsOfTheSnapshotAndHistory) {
  // Adds a process to the third entity of a planted snapshot. The line goes into detail as well as
  // command_line, so the second gives away that the first is a command. Title and display name
  // hold the bare program name, which must survive.
  const auto with_process = [](std::uint64_t at, std::string line) {
    auto snapshot = export_fixture::planted_snapshot(at);
    halvern_model::ComponentSnapshot process;
    process.title = "tool16";
    process.process_id = 4343;
    process.detail = line;
    process.command_line = line;
    snapshot.entities[2].components.push_back(process);
    snapshot.entities[2].display_name = "tool16";
    return snapshot;
  };
  for (auto tier : {Redacted, OperatorMode}) {
    FakeDataSource source;
    fill(source);
    // The two snapshots carry different last options, so "nightly" can come from the current one
    // alone and "yesterday" from the history or the event field.
    source.snapshot = with_process(kNow, "tool16 -c import time; time.sleep(600) --queue=nightly");
    source.history = {with_process(kNow - 1000, "tool16 --replay=yesterday")};
    using namespace halvern_diagnostics;
    // The message holds the snapshot's command without its last option, and the field holds just
    // the argument of the history's command. Comparing with whole command lines would miss both.
    auto named = DiagnosticsEvent::builder(DiagnosticsLevel::Info, DiagnosticsSubsystem::Engine, "process-started",
                                           "Started tool16 -c import time; time.sleep(600)")
                     .field("arguments_seen", "--replay=yesterday")
                     .build();
    named.id = "diag-9";
    // Newer than the planted events, so this one is expected at index 0 of the diagnostics
    // section. The id check below confirms that before its texts are examined.
    named.timestamp_millis = kNow - 100;
    source.events.push_back(named);
    // The snapshot section keeps the first entity alone: the lines of the others count all the same.
    auto request = all_sections(tier);
    request.entity_ids = {source.snapshot.entities[0].entity_id};
    auto payload = build_export_query_response(source, source.snapshot, request, stub_services());
    ASSERT_TRUE(payload) << payload.error();
    const Json& event = (*payload)["diagnostics"][0];
    ASSERT_EQ(event["id"], "diag-9");
    // The entity filter narrows the snapshot section but not the history pages, so the changed
    // entity is still found at index 2 here.
    const Json& row = (*payload)["history"]["snapshots"][0]["entities"][2];
    const Json& component = row["components"].back();
    if (tier == Redacted) {
      EXPECT_EQ(event["message"], "<redacted>");
      EXPECT_EQ(event["fields"][0]["value"], "<redacted>");
      EXPECT_EQ(component["detail"], "<redacted>");
      EXPECT_EQ(component["title"], "tool16");
      EXPECT_EQ(row["display_name"], "tool16");
      // Covers the rest of the payload, including places where a command could turn up that are
      // not looked at one by one above.
      EXPECT_EQ(halvern_model::print_json(*payload).find("nightly"), std::string::npos);
      EXPECT_EQ(halvern_model::print_json(*payload).find("yesterday"), std::string::npos);
    } else {
      // The operator tier keeps command text in messages and details. The planted lines hold no
      // option of the kind it masks, so they come back unchanged.
      EXPECT_EQ(event["message"], "Started tool16 -c import time; time.sleep(600)");
      EXPECT_EQ(component["detail"], "tool16 --replay=yesterday");
    }
  }
}

// ---- Support-bundle manifest ----------------------------------------------------------

TEST(SupportBundleManifest, BytesAreTheRedactedCompactText) {
  // The manifest promises sizes for a bundle at a given tier, so the estimates must be those of
  // the redacted text. The test works them out separately and compares byte for byte.
  const auto snapshot = export_fixture::planted_snapshot(kNow);
  const auto events = export_fixture::planted_events(kNow);
  // Default values are enough for these three sections, because even an empty document prints to
  // some bytes and the size is computed in the same way.
  const halvern_model::RuntimeLagMetrics lag;
  const halvern_diagnostics::DiagnosticsOverview overview;
  const halvern_mcp::HistorySummaryResponse summary;
  for (auto tier : {Redacted, OperatorMode, Full}) {
    auto manifest = halvern_mcp::reports::diagnostics::build_support_bundle_manifest(tier, snapshot, lag, overview,
                                                                                  summary, events, {});
    ASSERT_TRUE(manifest) << manifest.error();
    ASSERT_EQ(manifest->size(), 5u);
    const auto bytes = [&](const auto& value) {
      return halvern_model::print_json(
                 export_controlled_value(halvern_model::to_json_value(value), tier, std::nullopt))
          .size();
    };
    // The order has to match kSupportBundleSections, since the loop below pairs name, description
    // and size by index.
    const std::vector<std::uint64_t> expected = {bytes(snapshot), bytes(lag), bytes(overview), bytes(summary),
                                                 bytes(events)};
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ((*manifest)[i].name, halvern_mcp::kSupportBundleSections[i].name);
      EXPECT_EQ((*manifest)[i].description, halvern_mcp::kSupportBundleSections[i].description);
      EXPECT_EQ((*manifest)[i].estimated_bytes, expected[i]) << i;
      // The flag is set at the operator tier too, even though that tier keeps part of the
      // sensitive texts.
      EXPECT_EQ((*manifest)[i].redacted, tier != Full);
    }
    // Guards against estimates that ignore the tier. A marker can be longer than what it replaces,
    // "abc" becoming "<redacted>" for one, so the smaller size at the other tiers holds for this
    // planted snapshot and is not a general rule.
    if (tier == Full)
      EXPECT_EQ((*manifest)[0].estimated_bytes, halvern_model::print_json(halvern_model::to_json_value(snapshot)).size());
    else
      EXPECT_LT((*manifest)[0].estimated_bytes,
                halvern_model::print_json(halvern_model::to_json_value(snapshot)).size());
  }
}

}  // namespace
