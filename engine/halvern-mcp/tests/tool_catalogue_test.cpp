/*
 * Pins down what clients see of the tool catalogue and checks that the server acts as the
 * catalogue says. The first tests compare the tools/list reply with a golden JSON file and check
 * rules on that file, such as order, required fields, bounds and enumeration names. The dispatch
 * tests start from tool_descriptors(): a name must lead to its own handler, unknown names and
 * undecodable arguments must be answered without reading the engine, and an advertised bound must
 * be the one enforced. The last test searches definitions and answers for macOS terms. A fake data
 * source takes the engine's place and records the calls made to it.
 */
#include "halvern/mcp/tools/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "halvern/diagnostics/event.h"
#include "halvern/mcp/reports/process/process_action/planning.h"
#include "halvern/mcp/reports/self_observation_documents.h"
#include "halvern/mcp/testing/fake_data_source.h"
#include "halvern/mcp/testing/mac_terms.h"
#include "halvern/mcp/testing/snapshot_builders.h"
#include "halvern/model/json_value.h"

namespace halvern_mcp::tools {
namespace {

using halvern_model::Json;
using testing::FakeDataSource;

// Looks below the directory in HALVERN_FIXTURES or, when that is not set, below "fixtures" in the
// working directory. A file that cannot be opened is reported with its path and gives an empty
// text.
std::string read_fixture(const std::string& relative) {
  const char* root = std::getenv("HALVERN_FIXTURES");
  const std::string path = std::string(root != nullptr ? root : "fixtures") + "/" + relative;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Takes off one final newline at most, so a file ending in "}" and a newline equals a reply
  // ending in "}". A second newline would remain and show up as a difference.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Keeps the order of enum_variants(). JSON arrays compare element by element, so a schema has to
// list the same names in the same order.
template <class E>
Json enum_names() {
  Json names = Json::array();
  for (const auto& variant : halvern_model::enum_variants<E>()) names.push_back(std::string(variant.json_name));
  return names;
}

// GoogleTest builds a new fixture for each test, so the server, the source and the parsed golden
// reply are not shared between tests.
class Catalogue : public ::testing::Test {
 protected:
  std::string list_reply() {
    auto response = server.handle_message(Json::parse(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"));
    EXPECT_TRUE(response);
    auto encoded = encode_response(*response);
    EXPECT_TRUE(encoded);
    // A reply that could not be encoded becomes an empty text, which then also fails the
    // comparison with the golden bytes.
    return encoded.value_or("");
  }

  // The definition of the named tool in the golden reply.
  const Json& golden_tool(const std::string& name) {
    for (const auto& tool : golden["result"]["tools"]) {
      if (tool["name"] == name) return tool;
    }
    // The function has to return a reference to something, so an unknown name is recorded as a
    // failure and the whole document is returned. A reference that is returned points into golden
    // and lives as long as the fixture.
    ADD_FAILURE() << name;
    return golden;
  }

  // Declared before the server on purpose: members are initialized in declaration order, and the
  // server's initializer uses this pointer.
  std::shared_ptr<FakeDataSource> source = std::make_shared<FakeDataSource>();
  HalvernMcpServer server{source};
  Json golden = Json::parse(read_fixture("tools/tools_list.json"));
};

// The golden bytes were checked once against the published tool tables; a change to any
// name, description or schema shows up here.
TEST_F(Catalogue, ToolsListIsTheGoldenReplyByteForByte) {
  const std::string first = list_reply();
  EXPECT_EQ(first, read_fixture("tools/tools_list.json"));
  // A second request must give the same bytes, so the reply may not depend on what the server has
  // answered before.
  EXPECT_EQ(list_reply(), first);
  // tool_definitions() is compared without the JSON-RPC envelope around it, as printed text, so
  // the order and form of its contents count too.
  EXPECT_EQ(halvern_model::print_json(tool_definitions()), halvern_model::print_json(golden["result"]["tools"]));
}

TEST_F(Catalogue, GoldenReplyHoldsTheCatalogueRules) {
  // The order is part of the rule: tools[i] is compared with names[i], so a tool that moves fails
  // even though its name is still there.
  const std::vector<std::string> names = {
      "halvern_current_snapshot", "halvern_host_summary", "halvern_entity_details", "halvern_runtime_lag",
      "halvern_watch_self", "halvern_runtime_burst_explanation", "halvern_diff_snapshots", "halvern_reboot_report",
      "halvern_explain_anomalies", "halvern_entity_process_tree", "halvern_top_findings", "halvern_host_alerts",
      "halvern_investigation_bundle", "halvern_entity_group_tree", "halvern_ai_runtime_report",
      "halvern_recent_changes", "halvern_capability_status", "halvern_history_summary", "halvern_history_page",
      "halvern_history_store_health", "halvern_history_data_quality", "halvern_memory_breakdown",
      "halvern_profile_entity", "halvern_wakeup_attribution", "halvern_process_inspect",
      "halvern_process_open_resources", "halvern_process_sample", "halvern_process_action",
      "halvern_process_action_history", "halvern_diagnostics_overview", "halvern_diagnostics_summary",
      "halvern_query_diagnostics", "halvern_support_bundle_manifest", "halvern_recommendations",
      "halvern_session_health", "halvern_export_query"};
  const Json& tools = golden["result"]["tools"];
  // Fatal, because the loop below indexes both lists up to names.size().
  ASSERT_EQ(tools.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(tools[i]["name"], names[i]) << i;

  // A tool without arguments still advertises "properties", as an empty object, but leaves out
  // "required" altogether and does not send an empty list.
  for (const char* bare : {"halvern_runtime_lag", "halvern_capability_status", "halvern_diagnostics_overview"}) {
    const Json& schema = golden_tool(bare)["inputSchema"];
    EXPECT_EQ(schema["properties"], Json::object()) << bare;
    EXPECT_FALSE(schema.contains("required")) << bare;
  }

  EXPECT_EQ(golden_tool("halvern_process_action")["inputSchema"]["required"], Json::parse(R"(["pid","action"])"));
  EXPECT_EQ(golden_tool("halvern_diff_snapshots")["inputSchema"]["required"],
            Json::parse(R"(["before_millis","after_millis"])"));
  EXPECT_EQ(golden_tool("halvern_history_page")["inputSchema"]["required"],
            Json::parse(R"(["start_millis","end_millis"])"));

  // Every integer advertises its minimum, 0 included; only these have no maximum.
  const std::set<std::string> unbounded = {"last_sequence", "entity_limit", "start_millis",  "end_millis",
                                           "before_millis", "after_millis", "since_millis",  "pid",
                                           "before_millis_exclusive"};
  std::set<std::string> with_default;
  for (const auto& tool : tools) {
    const std::string name = tool["name"];
    const Json& schema = tool["inputSchema"];
    EXPECT_EQ(schema["type"], "object") << name;
    EXPECT_EQ(schema["additionalProperties"], false) << name;
    for (const auto& [key, property] : schema["properties"].items()) {
      // Noted before integers are singled out, so a default on a boolean counts as well.
      if (property.contains("default")) with_default.insert(name);
      if (property["type"] != "integer") continue;
      ASSERT_TRUE(property.contains("minimum")) << name << "." << key;
      // entity_limit is the one listed key whose rule depends on the tool. In
      // halvern_current_snapshot it must have no maximum; in any other tool, listed becomes false
      // and a maximum is required.
      const bool current_snapshot_limit = name == "halvern_current_snapshot" && key == "entity_limit";
      const bool listed = unbounded.contains(key) && (key != "entity_limit" || current_snapshot_limit);
      // Compares two booleans, so it fails both ways: when an unlisted integer lacks a maximum and
      // when a listed one gains one.
      EXPECT_EQ(!property.contains("maximum"), listed) << name << "." << key;
    }
  }
  // A minimum of 0 has to be written out and must not be dropped as if none had been given.
  EXPECT_EQ(golden_tool("halvern_current_snapshot")["inputSchema"]["properties"]["last_sequence"]["minimum"], 0);
  // Only these two tools advertise defaults. Others apply them without saying so in the schema:
  // halvern_recommendations decodes {} with a limit of 10.
  EXPECT_EQ(with_default, (std::set<std::string>{"halvern_watch_self", "halvern_runtime_burst_explanation"}));

  // The advertised names are the ones the decoder accepts.
  for (const char* diagnostics : {"halvern_diagnostics_summary", "halvern_query_diagnostics"}) {
    const Json& properties = golden_tool(diagnostics)["inputSchema"]["properties"];
    EXPECT_EQ(properties["subsystem"]["enum"], enum_names<halvern_diagnostics::DiagnosticsSubsystem>());
    EXPECT_EQ(properties["minimum_level"]["enum"], enum_names<halvern_diagnostics::DiagnosticsLevel>());
  }
  const Json subsystems = golden_tool("halvern_query_diagnostics")["inputSchema"]["properties"]["subsystem"]["enum"];
  // Clients must see the spelling with both hyphens, since the decoder refuses "adapter-vscode" as
  // an unknown variant.
  EXPECT_NE(std::find(subsystems.begin(), subsystems.end(), "adapter-vs-code"), subsystems.end());
  for (const char* exporting : {"halvern_support_bundle_manifest", "halvern_export_query"}) {
    EXPECT_EQ(golden_tool(exporting)["inputSchema"]["properties"]["privacy_tier"]["enum"],
              enum_names<ExportPrivacyTier>());
  }
}

// The builders write a key only when its argument is given. uint takes the name, then minimum,
// maximum and default, so uint("n", 1, 9, 3) has all three, while uint("n", 0) has the minimum
// alone.
TEST(CatalogueBuilders, SchemasTakeOnlyWhatIsGiven) {
  EXPECT_EQ(uint("n", 0).schema, Json::parse(R"({"minimum":0,"type":"integer"})"));
  EXPECT_EQ(uint("n", 1, 9, 3).schema, Json::parse(R"({"default":3,"maximum":9,"minimum":1,"type":"integer"})"));
  EXPECT_EQ(boolean("b").schema, Json::parse(R"({"type":"boolean"})"));
  // A default of false must still be written: it is not the same as having no default, which the
  // line above covers.
  EXPECT_EQ(boolean("b", false).schema, Json::parse(R"({"default":false,"type":"boolean"})"));
  const ToolProperty described = string("s").described("d");
  EXPECT_EQ(described.schema, Json::parse(R"({"description":"d","type":"string"})"));
  EXPECT_FALSE(described.required);
  // A property is optional until as_required() is applied; the line before checks the starting
  // state.
  EXPECT_TRUE(described.as_required().required);

  const ToolDescriptor bare{"t", "d", {}, &HalvernMcpServer::tool_runtime_lag};
  EXPECT_EQ(halvern_model::print_json(bare.definition()),
            R"({"description":"d","inputSchema":{"additionalProperties":false,"properties":{},"type":"object"},"name":"t"})");
}

// Each row of the catalogue runs the handler its name says.
TEST(CatalogueDispatch, EveryToolRunsItsOwnHandler) {
  using S = HalvernMcpServer;
  // Listed in catalogue order, because the loop below compares by index. A new tool needs its
  // entry here at the same position as in the catalogue.
  const std::vector<std::pair<std::string, ToolHandler>> expected = {
      {"halvern_current_snapshot", &S::tool_current_snapshot},
      {"halvern_host_summary", &S::tool_host_summary},
      {"halvern_entity_details", &S::tool_entity_details},
      {"halvern_runtime_lag", &S::tool_runtime_lag},
      {"halvern_watch_self", &S::tool_watch_self},
      {"halvern_runtime_burst_explanation", &S::tool_runtime_burst_explanation},
      {"halvern_diff_snapshots", &S::tool_diff_snapshots},
      {"halvern_reboot_report", &S::tool_reboot_report},
      {"halvern_explain_anomalies", &S::tool_explain_anomalies},
      {"halvern_entity_process_tree", &S::tool_entity_process_tree},
      {"halvern_top_findings", &S::tool_top_findings},
      {"halvern_host_alerts", &S::tool_host_alerts},
      {"halvern_investigation_bundle", &S::tool_investigation_bundle},
      {"halvern_entity_group_tree", &S::tool_entity_group_tree},
      {"halvern_ai_runtime_report", &S::tool_ai_runtime_report},
      {"halvern_recent_changes", &S::tool_recent_changes},
      {"halvern_capability_status", &S::tool_capability_status},
      {"halvern_history_summary", &S::tool_history_summary},
      {"halvern_history_page", &S::tool_history_page},
      {"halvern_history_store_health", &S::tool_history_store_health},
      {"halvern_history_data_quality", &S::tool_history_data_quality},
      {"halvern_memory_breakdown", &S::tool_memory_breakdown},
      {"halvern_profile_entity", &S::tool_profile_entity},
      {"halvern_wakeup_attribution", &S::tool_wakeup_attribution},
      {"halvern_process_inspect", &S::tool_process_inspect},
      {"halvern_process_open_resources", &S::tool_process_open_resources},
      {"halvern_process_sample", &S::tool_process_sample},
      {"halvern_process_action", &S::tool_process_action},
      {"halvern_process_action_history", &S::tool_process_action_history},
      {"halvern_diagnostics_overview", &S::tool_diagnostics_overview},
      {"halvern_diagnostics_summary", &S::tool_diagnostics_summary},
      {"halvern_query_diagnostics", &S::tool_query_diagnostics},
      {"halvern_support_bundle_manifest", &S::tool_support_bundle_manifest},
      {"halvern_recommendations", &S::tool_recommendations},
      {"halvern_session_health", &S::tool_session_health},
      {"halvern_export_query", &S::tool_export_query},
  };
  const auto descriptors = tool_descriptors();
  ASSERT_EQ(descriptors.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(descriptors[i].name, expected[i].first);
    // Compares the handlers without calling them. Two rows with swapped handlers would keep
    // correct names and fail only here.
    EXPECT_TRUE(descriptors[i].handler == expected[i].second) << expected[i].first;
    // A tool takes arguments exactly when it advertises at least one property, so neither an
    // unadvertised argument nor an advertised one that is ignored gets through.
    EXPECT_EQ(descriptors[i].handler.takes_arguments(), !descriptors[i].properties.empty()) << expected[i].first;
  }
}

// Case, a leading or trailing space and the empty name all count as differences; nothing is
// trimmed or folded before the lookup.
TEST(CatalogueDispatch, NamesMatchByteForByte) {
  auto source = std::make_shared<FakeDataSource>();
  HalvernMcpServer server{source};
  for (const char* name : {"HALVERN_RUNTIME_LAG", "Halvern_runtime_lag", " halvern_runtime_lag",
                           "halvern_runtime_lag ", "", "halvern_nope"}) {
    // The pid is a text on purpose. An unknown name has to be answered as such, with no complaint
    // about the arguments.
    const auto outcome = server.dispatch_tool(name, Json::parse(R"({"pid":"x"})"));
    ASSERT_TRUE(outcome) << name;
    // An unknown tool is a normal result with is_error set, whereas undecodable arguments come
    // back as a JSON-RPC error in the failed outcome.
    EXPECT_TRUE(outcome->is_error);
    EXPECT_EQ(outcome->text, std::string("Unknown tool: ") + name);
  }
  EXPECT_TRUE(source->calls().empty());
}

// Undecodable arguments are answered before the engine is read; tools without arguments
// never look at them.
TEST(CatalogueDispatch, ArgumentsReachOnlyToolsThatTakeThem) {
  auto source = std::make_shared<FakeDataSource>();
  source->snapshot.sequence = 7;  // no tool waits for a first snapshot
  HalvernMcpServer server{source};
  for (const auto& descriptor : tool_descriptors()) {
    const std::string name(descriptor.name);
    if (!descriptor.handler.takes_arguments()) continue;
    // null decodes into none of the records, not even those whose fields are all optional, so one
    // value serves for all these tools.
    const auto outcome = server.dispatch_tool(name, Json(nullptr));
    ASSERT_FALSE(outcome) << name;
    const std::string record = name == "halvern_query_diagnostics" ? "DiagnosticsQuery" : "Args";
    EXPECT_EQ(halvern_model::print_json(outcome.error()),
              R"({"code":-32602,"message":"invalid tool arguments: invalid type: null, expected struct )" + record +
                  R"("})")
        << name;
  }
  // Checked before the tools without arguments run, because those may read the engine and add
  // calls of their own.
  EXPECT_TRUE(source->calls().empty());

  for (const char* bare : {"halvern_runtime_lag", "halvern_capability_status", "halvern_diagnostics_overview"}) {
    for (const char* arguments : {"null", "[1,2]", R"("x")", R"({"limit":-1,"unknown":true})"}) {
      EXPECT_TRUE(server.dispatch_tool(bare, Json::parse(arguments))) << bare << " " << arguments;
    }
  }
}

// For every bounded argument (integers with a minimum or maximum, lists with maxItems,
// also inside the objects of a list): the value at the bound is inside the schema, one
// step beyond is outside it, and the nice range the schema advertises is the one the
// action refuses beyond.
TEST(CatalogueDispatch, EveryAdvertisedBoundIsTheOneEnforced) {
  // Counts the refused probes only, since check returns early for the accepted ones. An integer
  // with both a minimum and a maximum adds two.
  std::size_t bounds = 0;
  for (const auto& tool : tool_descriptors()) {
    const std::string name(tool.name);
    // `key` set to `value` inside arguments that hold only it (or, for a nested property,
    // the one list element that holds it).
    const auto check = [&](const std::string& where, const Json& arguments, bool refused, const std::string& words) {
      const auto refusal = argument_bounds_refusal(tool, arguments);
      EXPECT_EQ(refusal.has_value(), refused) << name << " " << arguments.dump();
      if (!refused) return;
      EXPECT_EQ(*refusal, words) << name << " " << where;
      ++bounds;
    };
    // Probes each bound twice, at the bound and one step beyond. For limits of -20 and 19, the
    // values -20 and 19 pass, -21 must be "below the minimum -20" and 20 "above the maximum 19".
    // wrap puts the value at its place in the arguments, so the same code serves top-level and
    // nested integers.
    const auto integer_bounds = [&](const std::string& key, const Json& schema, const auto& wrap) {
      if (schema["type"] != "integer") return;
      if (schema.contains("minimum")) {
        // Signed, because the step below a minimum of 0 is -1, which an unsigned type would turn
        // into a huge number.
        const std::int64_t minimum = schema["minimum"].get<std::int64_t>();
        check(key, wrap(Json(minimum)), false, "");
        check(key, wrap(Json(minimum - 1)), true,
              key + " " + std::to_string(minimum - 1) + " is below the minimum " + std::to_string(minimum));
      }
      if (schema.contains("maximum")) {
        const std::int64_t maximum = schema["maximum"].get<std::int64_t>();
        check(key, wrap(Json(maximum)), false, "");
        check(key, wrap(Json(maximum + 1)), true,
              key + " " + std::to_string(maximum + 1) + " is above the maximum " + std::to_string(maximum));
      }
    };
    for (const auto& property : tool.properties) {
      const std::string key(property.name);
      const Json& schema = property.schema;
      integer_bounds(key, schema, [&](Json value) { return Json{{key, std::move(value)}}; });
      if (schema["type"] != "array") continue;
      const Json& items = schema["items"];
      // A plain element for filling lists. It is meant to break no bound itself, so that only the
      // number of items, or the one field replaced below, decides the outcome.
      const Json element = items["type"] == "object" ? Json{{"pid", 2}} : Json("e");
      if (schema.contains("maxItems")) {
        const std::size_t most = schema["maxItems"].get<std::size_t>();
        check(key, Json{{key, Json(std::vector<Json>(most, element))}}, false, "");
        // One item more than allowed. The message gives both numbers: with a maximum of 2, the
        // list "holds 3 items, more than the maximum 2".
        check(key, Json{{key, Json(std::vector<Json>(most + 1, element))}}, true,
              key + " holds " + std::to_string(most + 1) + " items, more than the maximum " + std::to_string(most));
      }
      if (!items.contains("properties")) continue;
      for (const auto& [inner, inner_schema] : items["properties"].items()) {
        // The refusal must name the place inside the list: for a field pid in a list
        // expected_targets the path reads "expected_targets[0].pid".
        integer_bounds(key + "[0]." + inner, inner_schema, [&](Json value) {
          // Works on a copy, so each nested field is probed with the other fields of the element
          // unchanged.
          Json one = element;
          one[inner] = std::move(value);
          return Json{{key, Json::array({one})}};
        });
      }
    }
  }
  // Guards against a loop that finds nothing to probe: with no bounds in the schemas, every check
  // above would pass without having run.
  EXPECT_GE(bounds, 60u) << "every bounded argument of the catalogue was probed";

  // The nice range is the action's own: what the catalogue admits the action takes.
  namespace actions = reports::process::process_action;
  // Held in a variable because the iterators found below point into it and are used until the end
  // of the test.
  const auto tools = tool_descriptors();
  const auto action = std::find_if(tools.begin(), tools.end(), [](const auto& t) { return t.name == "halvern_process_action"; });
  ASSERT_NE(action, tools.end());
  const auto restore = std::find_if(action->properties.begin(), action->properties.end(),
                                    [](const auto& p) { return p.name == "restore_nice_value"; });
  ASSERT_NE(restore, action->properties.end());
  const auto lowest = restore->schema["minimum"].get<std::int32_t>();
  const auto highest = restore->schema["maximum"].get<std::int32_t>();
  // Pins the numbers themselves. The checks after it only show that the catalogue and the action
  // agree, which they could also do on a different range.
  EXPECT_EQ(std::pair(lowest, highest), std::pair(-20, 19));
  EXPECT_FALSE(actions::restore_nice_value_refusal(lowest));
  EXPECT_FALSE(actions::restore_nice_value_refusal(highest));
  // One step outside at either end, -21 and 20, must be refused by the action's own check, so the
  // schema is neither wider nor narrower than the action.
  EXPECT_TRUE(actions::restore_nice_value_refusal(lowest - 1));
  EXPECT_TRUE(actions::restore_nice_value_refusal(highest + 1));
  // Arguments as an array are left to the tool's own decoding and clamps.
  EXPECT_FALSE(argument_bounds_refusal(*action, Json::parse(R"([2,"normal-priority",true,null,null,[],20])")));
}

// What an AI client reads, every tool's definition and its answer on a fixture engine
// (no integration granted, SMART absent), names no macOS facility.
TEST(CatalogueTexts, NoDefinitionOrAnswerNamesTheMac) {
  using testing::mac_terms_in;
  // Tests the search itself first, since an empty result below means something only if the search
  // can find a term. "unsigned" and "FullDiskAccess" must not count, and the terms found do not
  // come back in the order of the text.
  EXPECT_EQ(mac_terms_in("an Energy Impact of 3, unsigned, FullDiskAccess, ANE"),
            (std::vector<std::string>{"ANE", "Energy Impact"}));
  auto source = std::make_shared<FakeDataSource>();
  // The entity is called app-1 because the arguments below ask for that id, so tools that look up
  // an entity have one to describe.
  source->snapshot = testing::snapshot_of(
      {testing::entity_of("app-1", "Editor", {testing::process_component(4242, "editor")})}, 1'700'000'000'000, 7);
  // Gives every capability kind an unavailable entry, so answers that report on capabilities have
  // to word each of them.
  for (const auto& variant : halvern_model::enum_variants<halvern_model::CapabilityKind>()) {
    source->snapshot.capabilities.push_back({variant.value, halvern_model::CapabilityState::Unavailable,
                                             halvern_model::CapabilityHealth::Configured, "", 0});
  }
  halvern_model::DiskHealthSnapshot disk;
  disk.device_identifier = "sda";
  disk.status = halvern_model::DiskHealthStatus::NotSupported;
  source->snapshot.host.disks.push_back(disk);
  // Copied only after the capabilities and the disk have been added, so the tools that read
  // history see them too.
  source->history = {source->snapshot};
  HalvernMcpServer server{source};
  // No pid and no action: nothing acts on a process.
  const Json arguments = Json::parse(R"({"entity_id":"app-1"})");
  for (const auto& descriptor : tool_descriptors()) {
    const std::string name(descriptor.name);
    EXPECT_EQ(mac_terms_in(halvern_model::print_json(descriptor.definition())), std::vector<std::string>{}) << name;
    // The same arguments go to every tool that takes some. Where a required field such as pid is
    // absent, the tool answers with an error, and that text is searched as well.
    const auto outcome = server.dispatch_tool(name, descriptor.handler.takes_arguments() ? arguments : Json(nullptr));
    // Joins the readable text and the structured content, because a client receives both.
    const std::string answer = outcome ? outcome->text + outcome->structured_content
                                       : halvern_model::print_json(outcome.error());
    // The failure message is cut to 400 characters, while the search covers the whole answer.
    EXPECT_EQ(mac_terms_in(answer), std::vector<std::string>{}) << name << ": " << answer.substr(0, 400);
  }
}

}  // namespace
}  // namespace halvern_mcp::tools
