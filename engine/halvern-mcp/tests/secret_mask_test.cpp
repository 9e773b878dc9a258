#include "halvern/mcp/reports/secret_mask.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "halvern/mcp/server/server.h"
#include "halvern/mcp/server/tool_result.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/testing/snapshot_builders.h"
#include "halvern/mcp/tools/catalogue.h"
#include "halvern/model/json_value.h"
#include "process_child.h"

namespace halvern_mcp::reports::secrets {
namespace {

using halvern_model::Json;

TEST(SecretMask, EnvironmentValues) {
  EXPECT_EQ(masked_environment_value("ANTHROPIC_API_KEY", "PLANTED4"), "‹redacted · 8 chars›");
  EXPECT_EQ(masked_environment_value("UPSTREAM", "https://u:p@h/"), "‹redacted · 14 chars›");
  EXPECT_EQ(masked_environment_value("JAVA_OPTS", "-Xmx1g -Dapi.password=x"), "-Xmx1g -Dapi.password=‹redacted›");
  EXPECT_EQ(masked_environment_value("PATH", "/usr/bin:/bin"), std::nullopt);
  EXPECT_EQ(masked_environment_value("GH_AUTH", "‹redacted · 4 chars›"), std::nullopt);
}

// ---- JSON answers ----------------------------------------------------------------------

std::string masked(std::string_view json) {
  auto out = masked_json_text(json);
  EXPECT_TRUE(out) << json;
  return out && *out ? **out : std::string(json);
}

TEST(SecretMaskJson, MasksOnlyCommandLinesUrlsAndEnvironmentValues) {
  struct JsonCase {
    const char* name;
    std::string json;
    std::string shown;
  };
  const std::vector<JsonCase> cases = {
      {"command line and URL keys", R"({"command_line":"a --token=t","url":"https://u:p@h/","cmd":"b --password p"})",
       R"({"command_line":"a --token=‹redacted›","url":"https://u:‹redacted›@h/","cmd":"b --password ‹redacted›"})"},
      {"an argv array is one command line", R"({"args":["x","--password","p","y"]})",
       R"({"args":["x","--password","‹redacted›","y"]})"},
      {"a component's detail", R"({"components":[{"detail":"run --token=t","title":"--token=t"}]})",
       R"({"components":[{"detail":"run --token=‹redacted›","title":"--token=t"}]})"},
      {"other details, messages and titles stay",
       R"({"checks":[{"detail":"run --token=t"}],"message":"--password p","title":"https://u:p@h/"})",
       R"({"checks":[{"detail":"run --token=t"}],"message":"--password p","title":"https://u:p@h/"})"},
      {"environment entries", R"({"environment":[{"key":"API_KEY","value":"abcd"},{"key":"PATH","value":"/bin"}]})",
       R"({"environment":[{"key":"API_KEY","value":"‹redacted · 4 chars›"},{"key":"PATH","value":"/bin"}]})"},
      {"environment_note is no environment", R"({"environment_note":"API_KEY=abc"})", R"({"environment_note":"API_KEY=abc"})"},
      {"a field named command", R"({"fields":[{"key":"command","value":"a --token=t"},{"key":"note","value":"--token=t"}]})",
       R"({"fields":[{"key":"command","value":"a --token=‹redacted›"},{"key":"note","value":"--token=t"}]})"},
      {"escapes decoded and written back", R"({"command":"a\t--token=\"q\" \u00e9"})",
       R"({"command":"a\t--token=‹redacted› é"})"},
      {"pretty text keeps its layout", "{\n  \"url\": \"https://u:p@h/\",\n  \"n\": [1, 2.5e3, true, null]\n}",
       "{\n  \"url\": \"https://u:‹redacted›@h/\",\n  \"n\": [1, 2.5e3, true, null]\n}"},
      {"nested and empty containers", R"([{},[],{"a":{"exec_start":"x --secret s"}}])",
       R"([{},[],{"a":{"exec_start":"x --secret ‹redacted›"}}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(masked(c.json), c.shown) << c.name;

  const auto unchanged = masked_json_text(R"({"command_line":"plain -v","n":1})");
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, std::nullopt);
  for (const char* bad : {"", "{", R"({"a":})", R"({"a":1,})", "[1 2]", R"({"a" 1})", R"("x)", "{} x"}) {
    EXPECT_FALSE(masked_json_text(bad)) << bad;
  }
}

TEST(SecretMaskJson, ToolResults) {
  ToolResult ok = tool_json(Json{{"url", "https://u:p@h/"}});
  mask_tool_result(ok);
  EXPECT_EQ(ok.structured_content, R"({"url":"https://u:‹redacted›@h/"})");
  EXPECT_EQ(ok.text, "{\n  \"url\": \"https://u:‹redacted›@h/\"\n}");

  ToolResult full = tool_json(Json{{"url", "https://u:p@h/"}});
  full.unmasked = true;
  mask_tool_result(full);
  EXPECT_EQ(full.structured_content, R"({"url":"https://u:p@h/"})");

  ToolResult failed = tool_error("no --token=t here");
  mask_tool_result(failed);
  EXPECT_EQ(failed.text, "no --token=t here");

  ToolResult broken;
  broken.text = "Structured result attached (9 bytes JSON).";
  broken.structured_content = R"({"url":)";
  mask_tool_result(broken);
  EXPECT_TRUE(broken.is_error);
  EXPECT_EQ(broken.text, "mask tool result: not JSON at byte 7");
}

// ---- Every tool ------------------------------------------------------------------------

constexpr std::uint64_t kCaptured = 1'700'000'000'000;
const std::vector<std::string> kPlanted = {"PLANTED1", "PLANTED2", "PLANTED3", "PLANTED4"};

halvern_model::SystemSnapshot planted_snapshot(std::uint32_t pid, std::uint64_t captured, std::uint64_t sequence) {
  const std::string line = "halvern_test_child sleep --token=sk-ant-PLANTED1 --password PLANTED2 https://user:PLANTED3@host/";
  testing::ProcessFacts facts;
  facts.executable_path = halvern_platform::testing::beside_this_binary(HALVERN_TEST_CHILD_PATH);
  facts.command_line = line;
  facts.cpu_percent = 50;
  facts.memory_bytes = 1 << 20;
  auto component = testing::process_component(pid, "halvern_test_child", facts);
  component.start_time_millis = captured - 1000;
  auto page = testing::process_component(pid, "Tab 1");
  page.process_id.reset();
  page.kind = halvern_model::ComponentKind::AdapterContext;
  page.detail = "https://user:PLANTED3@host/ · heap 1 MB";
  halvern_model::AdapterContextSnapshot tab;
  tab.kind = halvern_model::AdapterContextKind::ChromiumTab;
  tab.url = "https://user:PLANTED3@host/?token=PLANTED1";
  page.adapter_context = tab;
  auto entity = testing::entity_of("proc:planted", "planted", {component, page});
  return testing::snapshot_of({entity}, captured, sequence);
}

// Every tool's answer through the dispatcher, with secrets planted in the snapshot, its
// history, a diagnostics field and a live child's argv and environment.
TEST(SecretMaskTools, NoAnswerCarriesAPlantedValue) {
  testing::TestChild child(testing::TestChild::Ready{}, "sleep",
                           {"--token=sk-ant-PLANTED1", "--password", "PLANTED2", "https://user:PLANTED3@host/"},
                           {"ANTHROPIC_API_KEY=PLANTED4", "HOME=/root"});
  ASSERT_TRUE(child.started());
  const std::uint32_t pid = child.pid();

  auto source = std::make_shared<testing::FakeDataSource>();
  source->snapshot = planted_snapshot(pid, kCaptured, 9);
  source->history = {planted_snapshot(pid, kCaptured - 60'000, 8), source->snapshot};
  source->summary.snapshot_count = 2;
  source->summary.oldest_millis = kCaptured - 60'000;
  source->summary.newest_millis = kCaptured;
  auto event = halvern_diagnostics::DiagnosticsEvent::builder(halvern_diagnostics::DiagnosticsLevel::Warn,
                                                              halvern_diagnostics::DiagnosticsSubsystem::Collector,
                                                              "process-start", "A process started.")
                   .field("command_line", "halvern_test_child --password PLANTED2")
                   .build();
  event.id = "diag-1";
  event.timestamp_millis = kCaptured - 1000;
  source->events = {event};
  HalvernMcpServer server{source};

  const std::string entity = R"("entity_id":"proc:planted")";
  const std::string p = "\"pid\":" + std::to_string(pid);
  const std::string window = R"("start_millis":0,"end_millis":)" + std::to_string(kCaptured);
  const std::map<std::string, std::string> calls = {
      {"halvern_current_snapshot", "{}"},
      {"halvern_host_summary", "{}"},
      {"halvern_entity_details", "{" + entity + "}"},
      {"halvern_runtime_lag", "{}"},
      {"halvern_watch_self", R"({"duration_seconds":1,"interval_millis":250,"include_memory_breakdown":false})"},
      {"halvern_runtime_burst_explanation", "{}"},
      {"halvern_diff_snapshots", R"({"before_millis":)" + std::to_string(kCaptured - 60'000) +
                                     R"(,"after_millis":)" + std::to_string(kCaptured) + "}"},
      {"halvern_reboot_report", "{" + window + "}"},
      {"halvern_explain_anomalies", "{}"},
      {"halvern_entity_process_tree", "{" + entity + "}"},
      {"halvern_top_findings", "{}"},
      {"halvern_host_alerts", "{}"},
      {"halvern_investigation_bundle", R"({"entity_ids":["proc:planted"],"include_process_trees":true})"},
      {"halvern_entity_group_tree", "{" + entity + "}"},
      {"halvern_ai_runtime_report", "{}"},
      {"halvern_recent_changes", "{}"},
      {"halvern_capability_status", "{}"},
      {"halvern_history_summary", "{" + window + "}"},
      {"halvern_history_page", "{" + window + "}"},
      {"halvern_history_store_health", "{}"},
      {"halvern_history_data_quality", "{}"},
      {"halvern_memory_breakdown", "{" + entity + R"(,"top_regions":2})"},
      {"halvern_profile_entity", "{" + entity + R"(,"duration_seconds":1})"},
      {"halvern_wakeup_attribution", "{" + entity + R"(,"duration_seconds":1})"},
      {"halvern_process_inspect", "{" + p + "}"},
      {"halvern_process_open_resources", "{" + p + R"(,"limit":5})"},
      {"halvern_process_sample", "{" + p + R"(,"duration_seconds":1})"},
      {"halvern_process_action", "{" + p + R"(,"action":"lower-priority"})"},
      {"halvern_process_action_history", "{}"},
      {"halvern_diagnostics_overview", "{}"},
      {"halvern_diagnostics_summary", "{}"},
      {"halvern_query_diagnostics", "{}"},
      {"halvern_support_bundle_manifest", "{}"},
      {"halvern_recommendations", "{}"},
      {"halvern_session_health", "{}"},
      {"halvern_export_query", R"({"privacy_tier":"operator-mode","include_history":true,"include_diagnostics":true,)" +
                                   window + "}"},
  };
  const auto descriptors = tools::tool_descriptors();
  ASSERT_EQ(calls.size(), descriptors.size()) << "a tool without a call here";

  const auto answer = [&](const std::string& name, const std::string& arguments) {
    const auto outcome = server.dispatch_tool(name, Json::parse(arguments));
    return outcome ? tool_result_text(*outcome) : halvern_model::print_json(outcome.error());
  };
  for (const auto& descriptor : descriptors) {
    const std::string name(descriptor.name);
    ASSERT_TRUE(calls.contains(name)) << name;
    const std::string text = answer(name, calls.at(name));
    for (const auto& planted : kPlanted) EXPECT_EQ(text.find(planted), std::string::npos) << name << ": " << text;
  }
  for (const char* tier : {"redacted", "operator-mode"}) {
    const std::string text = answer("halvern_export_query", std::string(R"({"privacy_tier":")") + tier +
                                                               R"(","include_history":true,"include_diagnostics":true,)" +
                                                               window + "}");
    for (const auto& planted : kPlanted) EXPECT_EQ(text.find(planted), std::string::npos) << tier << ": " << text;
  }

  // The values were there to find: the handlers themselves answer with them, and the full
  // export tier, asked for by the user, keeps them.
  const auto direct = server.tool_current_snapshot(Json::object());
  ASSERT_TRUE(direct);
  EXPECT_NE(tool_result_text(*direct).find("PLANTED2"), std::string::npos);
  const std::string full = answer("halvern_export_query", R"({"privacy_tier":"full","include_diagnostics":true})");
  for (const char* planted : {"PLANTED1", "PLANTED2", "PLANTED3"}) EXPECT_NE(full.find(planted), std::string::npos) << planted;
  // The masked answer still tells what runs.
  const std::string details = answer("halvern_entity_details", "{" + entity + "}");
  EXPECT_NE(details.find("halvern_test_child sleep --token=‹redacted› --password ‹redacted› https://user:‹redacted›@host/"),
            std::string::npos)
      << details;
}

}  // namespace
}  // namespace halvern_mcp::reports::secrets
